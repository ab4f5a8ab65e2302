// The markup builder on a long page (needs a display: run under xvfb-run): a table of N rows, each
// with text cells, a named image, a nested table, a paragraph, a button and a checkbox. Building should grow linearly
// (compare /200 with /400); one frame of the 200-row page is timed as loop and layout, then paint
// (finished with glFinish), against the 16.7 ms of a 60 Hz frame.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "html2gui.h"
#include "ryn_driver.h"
#include "ryn_font.h"
#include "ryn_gfx.h"

namespace {

const int WINDOW = 720;

std::string page(int rows) {
    std::string s = "<table width=720>";
    for (int i = 0; i < rows; i++) {
        const std::string n = std::to_string(i);
        s += "<tr><td align=left>Player " + n + "</td><td align=right>" + std::to_string(i * 37 % 1000) +
             "</td><td><img src='icon-quit:#888888' width=16/></td>"
             "<td><table><tr><td>wins</td><td>" + n + "</td></tr><tr><td colspan=2>last seen today</td></tr></table></td>"
             "<td><p>Row " + n + " of the page&#10;in two lines</p></td>"
             "<td><input type=button value=Open onclick='open:" + n + "'/></td><td><input type=checkbox value=1 onchange=c/></td></tr>";
    }
    return s + "</table>";
}

void layout(Widget* root) {
    root->loop();
    root->style.loop();
    root->_resize();
}

void BM_Build(benchmark::State& state) {
    const std::string markup = page(int(state.range(0)));
    for (auto _ : state) {
        Widget* root = html2gui(markup, var());
        benchmark::DoNotOptimize(root);
        state.PauseTiming();
        delete root;
        state.ResumeTiming();
    }
    state.counters["rows"] = double(state.range(0));
    state.counters["per_row_us"] = benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate |
                                                                                benchmark::Counter::kInvert);
}
BENCHMARK(BM_Build)->Arg(200)->Arg(400)->Arg(800)->Unit(benchmark::kMillisecond);

void BM_BuildAndLayout(benchmark::State& state) {
    const std::string markup = page(int(state.range(0)));
    for (auto _ : state) {
        Widget* root = html2gui(markup, var());
        layout(root);
        benchmark::DoNotOptimize(root->h);
        state.PauseTiming();
        delete root;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildAndLayout)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);

// One frame's loop and layout of a built page.
void BM_FrameLoopLayout(benchmark::State& state) {
    std::unique_ptr<Widget> root(html2gui(page(int(state.range(0))), var()));
    layout(root.get());
    for (auto _ : state) {
        layout(root.get());
        benchmark::DoNotOptimize(root->h);
    }
}
BENCHMARK(BM_FrameLoopLayout)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);

// One frame's paint of a laid-out page, finished on the GPU.
void BM_FramePaint(benchmark::State& state) {
    std::unique_ptr<Widget> root(html2gui(page(int(state.range(0))), var()));
    layout(root.get());
    for (auto _ : state) {
        gfx_clear();
        root->_paint();
        glFinish();
    }
    state.counters["page_h"] = root->h;
}
BENCHMARK(BM_FramePaint)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    driver_init(DRIVER_INIT_VIDEO | DRIVER_INIT_TIMER);
    driver_video_init(WINDOW, WINDOW, WINDOW, WINDOW, WINDOW, WINDOW, 0);
    const char* data = getenv("ORVANE_DATA");
    driver_set_altdir(data ? data : "../data");
    gfx_init();
    font_init();
    gfx_set_size(WINDOW, WINDOW);
    gfx_gl_state_reset();
    gfx_ortho();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    font_deinit();
    gfx_deinit();
    driver_deinit();
    return 0;
}
