// Windowed frame cost on software GL (run under xvfb-run with LIBGL_ALWAYS_SOFTWARE=1; ORVANE_DATA
// names the build's data folder): the main menu, the practice game and a big world (100 more planets,
// 2,000 units) at 1280 x 720, each beside the anchor of one blended full-screen textured quad drawn in
// the same window in the same run. Counters: "frame_ms" a frame (paint and swap, finished, median),
// "vs_quad" its ratio to the anchor's, "shaded_Mpx" the fragments the frame shades (Mesa's occlusion
// counter), "px_vs_quad" their ratio to the anchor's. BM_WindowedPacing runs the menu in a 480 x 270
// window on the real clock: "fps" and "p95_ms" of the frame intervals, beside 60 and 16.67 ms.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "bench_game.h"
#include "display/frame_scenes.h"
#include "ryn_gfx.h"

namespace {

const int W = 1280, H = 720;

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Milliseconds and shaded fragments of one finished frame drawn by draw.
template <typename Fn>
void measure_frame(Fn draw, double* ms, double* fragments) {
    static GLuint query = 0;
    if (!query) glGenQueries(1, &query);
    glFinish();
    auto start = std::chrono::steady_clock::now();
    glBeginQuery(GL_SAMPLES_PASSED, query);
    draw();
    glEndQuery(GL_SAMPLES_PASSED);
    glFinish();
    *ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    GLuint count = 0;
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &count);
    *fragments = count;
}

// The anchor: a cleared screen, one full-screen textured quad blended at half alpha, the swap.
void anchor_frame() {
    gfx_set_size(game_get_sw(), game_get_sh());
    gfx_clear();
    gfx_ortho();
    glColor4f(1, 1, 1, 0.5f);
    gfx_img_blit(gfx_img_load("background01"), 0, 0, float(game_get_sw()), float(game_get_sh()));
    glColor4f(1, 1, 1, 1);
    driver_video_flip();
}

void BM_WindowedFrame(benchmark::State& state) {
    int scene = int(state.range(0));
    BenchGame g(W, H);
    if (!g.game) return state.SkipWithError("no window or no ORVANE_DATA");
    frame_scene_show(*g.game, g.clock, scene);
    std::vector<double> frame_ms, frame_px, quad_ms, quad_px;
    for (auto _ : state) {
        double ms, px;
        measure_frame([&] { g.game->paint(); }, &ms, &px);
        frame_ms.push_back(ms);
        frame_px.push_back(px);
        measure_frame(anchor_frame, &ms, &px);
        quad_ms.push_back(ms);
        quad_px.push_back(px);
        state.SetIterationTime(frame_ms.back() / 1000);
    }
    double f = median(frame_ms), q = median(quad_ms), fp = median(frame_px), qp = median(quad_px);
    state.counters["frame_ms"] = f;
    state.counters["quad_ms"] = q;
    state.counters["vs_quad"] = q > 0 ? f / q : 0;
    state.counters["shaded_Mpx"] = fp / 1e6;
    state.counters["quad_Mpx"] = qp / 1e6;
    state.counters["px_vs_quad"] = qp > 0 ? fp / qp : 0;
    state.SetLabel(frame_scene_name(scene));
}
BENCHMARK(BM_WindowedFrame)->DenseRange(0, FRAME_SCENES - 1)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WindowedPacing(benchmark::State& state) {
    BenchGame g(480, 270);  // small, so that drawing takes well under a frame even on a busy machine
    if (!g.game) return state.SkipWithError("no window or no ORVANE_DATA");
    frame_scene_show(*g.game, g.clock, FRAME_SCENE_MENU);
    g.game->clock = game_driver_clock();
    std::vector<double> intervals;
    auto last = std::chrono::steady_clock::now();
    for (auto _ : state) {
        g.game->loop();
        g.game->paint();
        auto now = std::chrono::steady_clock::now();
        intervals.push_back(std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    }
    intervals.erase(intervals.begin(), intervals.begin() + std::min<size_t>(2, intervals.size()));
    double seconds = 0;
    for (double ms : intervals) seconds += ms / 1000;
    std::sort(intervals.begin(), intervals.end());
    state.counters["fps"] = seconds > 0 ? double(intervals.size()) / seconds : 0;
    state.counters["p95_ms"] = intervals.empty() ? 0 : intervals[intervals.size() * 95 / 100];
}
BENCHMARK(BM_WindowedPacing)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
