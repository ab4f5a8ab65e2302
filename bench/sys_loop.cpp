// One simulation step over a busy world: 100 planets and about 3,900 units in flight, the table nearly full.
#include <benchmark/benchmark.h>

#include "busy_world.h"
#include "orvane_loop.h"

namespace {

void BM_SysLoop(benchmark::State& state) {
    std::unique_ptr<Orvane> start = busy_world();
    for (int i = 0; i < 20; i++) sys_loop(*start, 1.0f / 60, 1);  // past the fresh fleets' first pushes
    std::unique_ptr<Orvane> world(new Orvane);
    int steps = 0;
    for (auto _ : state) {
        // Back to the busy state every second of play, before the fleets land.
        if (steps++ % 60 == 0) {
            state.PauseTiming();
            memcpy(world.get(), start.get(), sizeof(Orvane));
            state.ResumeTiming();
        }
        sys_loop(*world, 1.0f / 60, 1);
    }
    state.counters["live"] = start->live_count;
}
BENCHMARK(BM_SysLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
