// One idle frame of a dedicated server's loop (no mod): its CPU cost against the 16.7 ms frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>
#include <memory>
#include <string>

#include "game.h"

#include "server_bench_util.h"

namespace {

std::unique_ptr<Game> idle_server() {
    std::unique_ptr<Game> game(new Game());
    game->headless = 1;
    game_init(*game);
    return game;
}

// The frame's own work: the clock advances a frame per frame and the limiter's sleep costs nothing.
struct StepClock {
    int now = 0;
    static int ticks(void* c) { return static_cast<StepClock*>(c)->now; }
    static void delay(void*, int) {}
    static void reset(void*) {}
};

void BM_IdleHeadlessFrameWork(benchmark::State& state) {
    BenchFolder folder;
    std::unique_ptr<Game> game = idle_server();
    StepClock clock;
    game->clock = GameClock{StepClock::ticks, StepClock::delay, StepClock::reset, &clock, nullptr, nullptr};
    for (auto _ : state) {
        clock.now += 17;
        game->loop();
        game->paint();
    }
}
BENCHMARK(BM_IdleHeadlessFrameWork)->Unit(benchmark::kMicrosecond);

// Whole frames on the driver's timer: the process CPU time per frame, sleep included, against the
// wall time the limiter holds each frame to. Frame pacing beside its anchor of 60 frames a second
// and 16.67 ms: "fps" over the run and "p95_ms", the 95th percentile of the frame intervals.
void BM_IdleHeadlessFrameOnTheTimer(benchmark::State& state) {
    BenchFolder folder;
    driver_init(DRIVER_INIT_TIMER);
    std::unique_ptr<Game> game = idle_server();
    std::vector<double> intervals;
    auto last = std::chrono::steady_clock::now();
    for (auto _ : state) {
        game->loop();
        game->paint();
        auto now = std::chrono::steady_clock::now();
        intervals.push_back(std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    }
    intervals.erase(intervals.begin());  // the first frame waits from the start of the run
    double seconds = 0;
    for (double ms : intervals) seconds += ms / 1000;
    std::sort(intervals.begin(), intervals.end());
    state.counters["fps"] = seconds > 0 ? double(intervals.size()) / seconds : 0;
    state.counters["p95_ms"] = intervals.empty() ? 0 : intervals[intervals.size() * 95 / 100];
    driver_deinit();
}
BENCHMARK(BM_IdleHeadlessFrameOnTheTimer)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
