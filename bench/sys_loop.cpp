// One simulation step over a busy world: 100 planets and about 3,900 units in flight, the table nearly full;
// and the step over four sizes of the same game, with the exponent of its growth fitted over them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <vector>

#include "busy_world.h"
#include "orvane_loop.h"

namespace {

// The world after its fresh fleets' first pushes.
std::unique_ptr<Orvane> settled_world(int fleets) {
    std::unique_ptr<Orvane> start = busy_world(fleets);
    for (int i = 0; i < 20; i++) sys_loop(*start, 1.0f / 60, 1);
    return start;
}

void BM_SysLoop(benchmark::State& state) {
    std::unique_ptr<Orvane> start = settled_world(30);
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

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t h = v.size() / 2;
    return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

// This thread's CPU time: on a shared machine the wall clock also counts other programs' turns.
double now_us() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

// The four sizes in turn, one second of play each per round, so that a busy machine slows all of them
// alike; the figure of each is the median of its rounds' mean step. The anchor is a plain pass over the
// full world's live items reading their positions, the least any step must do.
void BM_SysLoopGrowth(benchmark::State& state) {
    const int fleets[] = {4, 8, 15, 30};
    const int sizes = 4, rounds = 31;
    std::unique_ptr<Orvane> start[sizes];
    for (int s = 0; s < sizes; s++) start[s] = settled_world(fleets[s]);
    std::unique_ptr<Orvane> world(new Orvane);
    std::vector<double> step_us[sizes], anchor_us;
    for (auto _ : state) {
        for (int r = 0; r < rounds; r++) {
            for (int s = 0; s < sizes; s++) {
                memcpy(world.get(), start[s].get(), sizeof(Orvane));
                double t0 = now_us();
                for (int i = 0; i < 60; i++) sys_loop(*world, 1.0f / 60, 1);
                step_us[s].push_back((now_us() - t0) / 60);
            }
            const Orvane& full = *start[sizes - 1];
            double t0 = now_us();
            for (int i = 0; i < 60; i++) {
                float sum = 0;
                for (int n = 1; n < full.high_water; n++)
                    if (full.items[n].in_use == 1) sum += full.items[n].position_x + full.items[n].position_y;
                benchmark::DoNotOptimize(sum);
            }
            anchor_us.push_back((now_us() - t0) / 60);
        }
    }
    // Least squares of log(time) on log(items).
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int s = 0; s < sizes; s++) {
        double us = median(step_us[s]);
        double x = std::log(static_cast<double>(start[s]->live_count)), y = std::log(us);
        sx += x, sy += y, sxx += x * x, sxy += x * y;
        state.counters["items_" + std::to_string(s)] = start[s]->live_count;
        state.counters["us_" + std::to_string(s)] = us;
    }
    double full_us = median(step_us[sizes - 1]);
    state.counters["exponent"] = (sizes * sxy - sx * sy) / (sizes * sxx - sx * sx);
    state.counters["full_pct_of_frame"] = full_us / (1e6 / 60) * 100;
    state.counters["anchor_scan_us"] = median(anchor_us);
    state.counters["full_x_anchor"] = full_us / median(anchor_us);
}
BENCHMARK(BM_SysLoopGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
