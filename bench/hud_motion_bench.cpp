// One mouse motion of a long drag across a full world (about 4,000 items) with a selection held:
// the bounded walk the input uses against the plain step-by-step walk, for drags of several lengths,
// pointing at targets and dragging a selection box; and a box drag before anything is selected (the
// second timer still 0), where every step of the walk is taken.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "busy_world.h"
#include "orvane_ui.h"
#include "orvane_ui_event.h"

namespace {

enum { VIEWER_SLOT_OF_PLAYER = 2 };

struct HudBench {
    std::unique_ptr<Orvane> world = busy_world();
    OrvaneUI ui{};
    int viewer = VIEWER_SLOT_OF_PLAYER;

    HudBench(bool box, bool unlit) {
        ui.initialised = 1;
        ui.settings.ui_box = box ? 1 : 0;
        world->time2 = unlit ? 0 : 5;
        // Every planet of the viewer selected by the mouse.
        for (int i = 1; i < world->high_water && !unlit; i++) {
            const Item& item = world->items[i];
            if (item.in_use == 1 && item.has_planet && item.owner_n == viewer) ui.sel[i] = 1;
        }
        OrvaneUIControl& mouse = ui.controls[1];
        mouse.owner = -1;
        mouse.down = 1;
        if (box) {
            mouse.box_state = 1;
            mouse.box_x0 = mouse.box_x1 = 50;
            mouse.box_y0 = mouse.box_y1 = 50;
        }
    }
    // A motion ending at the far end of a diagonal drag of the given length from (50, 50).
    Event motion(float length) const {
        Event e;
        memset(&e, 0, sizeof(e));
        e.type = UI_EVENT_MOTION;
        e.dx = length * 0.8f;
        e.dy = length * 0.6f;
        e.x = 50 + e.dx;
        e.y = 50 + e.dy;
        e.buttons = 1;
        return e;
    }
};

template <bool Bounded, bool Box, bool Unlit = false>
void BM_HudMotion(benchmark::State& state) {
    HudBench bench(Box, Unlit);
    const Event e = bench.motion(static_cast<float>(state.range(0)));
    for (auto _ : state) {
        if (Unlit) {
            // Each time the first motion of a fresh box: nothing selected, the second timer at 0.
            bench.world->time2 = 0;
            memset(bench.ui.sel, 0, sizeof(bench.ui.sel));
        }
        if (Bounded) _ui_event_motion(*bench.world, bench.ui, bench.viewer, 1, 1, e);
        else _ui_event_motion_literal(*bench.world, bench.ui, bench.viewer, 1, 1, e);
        benchmark::DoNotOptimize(bench.ui.controls[1].to);
    }
    state.counters["items"] = bench.world->live_count;
    state.counters["steps"] = std::floor(static_cast<double>(state.range(0)) + 1) + 1;
}

BENCHMARK_TEMPLATE(BM_HudMotion, true, false)->Name("HudMotion/bounded")->Arg(200)->Arg(800)->Arg(1600)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_HudMotion, false, false)->Name("HudMotion/literal")->Arg(200)->Arg(800)->Arg(1600)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_HudMotion, true, true)->Name("HudMotionBox/bounded")->Arg(200)->Arg(800)->Arg(1600)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_HudMotion, false, true)->Name("HudMotionBox/literal")->Arg(200)->Arg(800)->Arg(1600)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_HudMotion, true, true, true)->Name("HudMotionBoxUnlit/bounded")->Arg(200)->Arg(800)->Arg(1600)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_HudMotion, false, true, true)->Name("HudMotionBoxUnlit/literal")->Arg(200)->Arg(800)->Arg(1600)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
