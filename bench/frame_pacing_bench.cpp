// Frame pacing beside an ideal pacer: the game's frames on the driver's clock while a thread of the
// same process sleeps to absolute deadlines 1/60 s apart over the same seconds, so that a busy
// machine slows both alike. Headless (an idle dedicated server) and windowed (the main menu in a
// 480 x 270 window; run under xvfb-run with LIBGL_ALWAYS_SOFTWARE=1, ORVANE_DATA naming the build's
// data folder). Counters, over the seconds from the game's first frame that ended in the limiter's
// sleep to its last: "fps" the game's, "ideal_fps" the pacer's, "vs_ideal" the game's over the pacer's (1 is perfect pacing),
// "p95_ms" and "max_ms" of the game's frame intervals, "busy_ms" the mean frame without the
// limiter's sleep (above 16.67 ms no limiter can hold 60 frames a second).
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "bench_game.h"
#include "display/frame_scenes.h"
#include "game.h"
#include "server_bench_util.h"

namespace {

int64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Wakes at start + k/60 s for k = 1, 2, ... until stopped, noting each wake-up; a late wake-up
// costs nothing, the next deadline stays where it was.
struct IdealPacer {
    std::atomic<bool> stop{false};
    std::vector<int64_t> wakes;
    std::thread thread;
    IdealPacer() {
        wakes.reserve(1 << 16);
        thread = std::thread([this] {
            int64_t start = monotonic_ns();
            for (int64_t k = 1; !stop.load(std::memory_order_relaxed); k++) {
                int64_t due = start + k * 1000000000 / 60;
                timespec at{};
                at.tv_sec = time_t(due / 1000000000);
                at.tv_nsec = long(due % 1000000000);
                while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
                }
                wakes.push_back(monotonic_ns());
            }
        });
    }
    ~IdealPacer() { finish(); }
    void finish() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
};

// The driver's clock, with the time slept in it counted.
struct CountingClock {
    int64_t slept_ns = 0;
    static int ticks(void*) { return driver_timer_get_ticks(); }
    static void delay(void* c, int ms) {
        int64_t start = monotonic_ns();
        driver_timer_delay(ms);
        static_cast<CountingClock*>(c)->slept_ns += monotonic_ns() - start;
    }
    static void reset(void*) { driver_timer_reset_ticks(); }
    static int64_t micros(void*) { return driver_timer_get_micros(); }
    static void delay_micros(void* c, int64_t us) {
        int64_t start = monotonic_ns();
        driver_timer_delay_micros(us);
        static_cast<CountingClock*>(c)->slept_ns += monotonic_ns() - start;
    }
    GameClock clock() { return GameClock{ticks, delay, reset, this, micros, delay_micros}; }
};

// Events counted up to t, the one in progress counted by the share of its interval gone by.
double events_until(const std::vector<int64_t>& times, int64_t t) {
    auto after = std::upper_bound(times.begin(), times.end(), t);
    if (after == times.begin()) return 0;
    double count = double(after - times.begin());
    if (after == times.end()) return count - 1;
    return count + double(t - *(after - 1)) / double(*after - *(after - 1)) - 1;
}

// Events per second over [from, to].
double rate_within(const std::vector<int64_t>& times, int64_t from, int64_t to) {
    if (to <= from) return 0;
    return (events_until(times, to) - events_until(times, from)) / (double(to - from) / 1e9);
}

// Runs a frame of game per iteration beside the ideal pacer and sets the counters.
template <typename Frame>
void paced_run(benchmark::State& state, Game& game, Frame frame) {
    CountingClock counting;
    game.clock = counting.clock();
    // The first frames wait from the set-up and start the limiter's grid: left out of both rates,
    // while the pacer gets going.
    IdealPacer pacer;
    for (int i = 0; i < 3; i++) frame();
    std::vector<int64_t> ends;
    std::vector<bool> slept;  // the frame ended in the limiter's sleep: on its grid, not catching up
    ends.reserve(size_t(state.max_iterations) + 1);
    ends.push_back(monotonic_ns());
    slept.push_back(false);
    counting.slept_ns = 0;
    for (auto _ : state) {
        int64_t before = counting.slept_ns;
        frame();
        ends.push_back(monotonic_ns());
        slept.push_back(counting.slept_ns > before);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the pacer's wakes beyond the last frame
    pacer.finish();
    // From the first frame on the grid to the last, so that a window that starts or ends while the
    // game catches up does not count its frames over too few seconds.
    size_t first = 0, last = ends.size() - 1;
    while (first < last && !slept[first]) first++;
    while (last > first && !slept[last]) last--;
    double seconds = double(ends[last] - ends[first]) / 1e9;
    double fps = seconds > 0 ? double(last - first) / seconds : 0;
    double ideal = rate_within(pacer.wakes, ends[first], ends[last]);
    std::vector<double> intervals;
    for (size_t i = 1; i < ends.size(); i++) intervals.push_back(double(ends[i] - ends[i - 1]) / 1e6);
    std::sort(intervals.begin(), intervals.end());
    state.counters["fps"] = fps;
    state.counters["ideal_fps"] = ideal;
    state.counters["vs_ideal"] = ideal > 0 ? fps / ideal : 0;
    state.counters["p95_ms"] = intervals.empty() ? 0 : intervals[intervals.size() * 95 / 100];
    state.counters["max_ms"] = intervals.empty() ? 0 : intervals.back();
    double frames = double(ends.size() - 1);
    state.counters["busy_ms"] = frames > 0 ? double(ends.back() - ends.front() - counting.slept_ns) / 1e6 / frames : 0;
}

void BM_HeadlessPacing(benchmark::State& state) {
    BenchFolder folder;
    driver_init(DRIVER_INIT_TIMER);
    {
        std::unique_ptr<Game> game(new Game());
        game->headless = 1;
        game_init(*game);
        paced_run(state, *game, [&] {
            game->loop();
            game->paint();
        });
    }
    driver_deinit();
}

void BM_WindowedPacing(benchmark::State& state) {
    BenchGame g(480, 270);  // small, so that drawing takes well under a frame even on a busy machine
    if (!g.game) return state.SkipWithError("no window or no ORVANE_DATA");
    frame_scene_show(*g.game, g.clock, FRAME_SCENE_MENU);
    paced_run(state, *g.game, [&] {
        g.game->loop();
        g.game->paint();
    });
}

// 600 frames: ten seconds.
BENCHMARK(BM_HeadlessPacing)->Iterations(600)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowedPacing)->Iterations(600)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
