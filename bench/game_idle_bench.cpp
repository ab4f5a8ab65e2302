// One idle frame of a dedicated server's loop (no mod): its CPU cost against the 16.7 ms frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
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
    game->clock = GameClock{StepClock::ticks, StepClock::delay, StepClock::reset, &clock};
    for (auto _ : state) {
        clock.now += 17;
        game->loop();
        game->paint();
    }
}
BENCHMARK(BM_IdleHeadlessFrameWork)->Unit(benchmark::kMicrosecond);

// Whole frames on the driver's timer: the process CPU time per frame, sleep included, against the
// wall time the limiter holds each frame to.
void BM_IdleHeadlessFrameOnTheTimer(benchmark::State& state) {
    BenchFolder folder;
    driver_init(DRIVER_INIT_TIMER);
    std::unique_ptr<Game> game = idle_server();
    for (auto _ : state) {
        game->loop();
        game->paint();
    }
    driver_deinit();
}
BENCHMARK(BM_IdleHeadlessFrameOnTheTimer)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(120);

}  // namespace

BENCHMARK_MAIN();
