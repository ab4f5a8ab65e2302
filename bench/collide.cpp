// One collision pass over a busy world: 100 planets and about 3,900 units in flight.
#include <benchmark/benchmark.h>

#include "busy_world.h"
#include "orvane_collide.h"

namespace {

void BM_CollideLoop(benchmark::State& state) {
    std::unique_ptr<Orvane> world = busy_world();
    int units = 0, planets = 0;
    for (int n = 1; n < world->high_water; n++) {
        units += world->items[n].in_use && world->items[n].is_unit;
        planets += world->items[n].in_use && world->items[n].has_planet;
    }
    for (int i = 0; i < 20; i++) collide_loop(*world);  // let the fresh fleets settle first
    for (auto _ : state) collide_loop(*world);
    state.counters["units"] = units;
    state.counters["planets"] = planets;
    state.counters["live"] = world->live_count;
}
BENCHMARK(BM_CollideLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
