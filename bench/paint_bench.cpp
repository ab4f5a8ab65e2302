// The world frame (needs a display: run under xvfb-run, e.g.
//   LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 640x480x24" build/bench/bench_paint_bench).
// CPU time of sys_paint for 100 planets whose layers reflect fleet lights, 2,000 units and 2,048
// particles at the highest video quality, in a small window so that rasterising does not dominate, and
// the draw calls one frame makes. Pictures come from ORVANE_DATA, else the build's data folder.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "game.h"
#include "orvane_bkgr.h"
#include "orvane_fleet.h"
#include "orvane_paint.h"
#include "orvane_parts.h"
#include "orvane_planet.h"
#include "orvane_planet_paint.h"
#include "ryn_driver.h"
#include "ryn_font.h"
#include "ryn_gfx.h"

namespace {

const int WINDOW = 160;

long g_draw_calls = 0;
decltype(epoxy_glDrawArrays) g_real_draw_arrays = nullptr;

void GLAPIENTRY _counting_draw_arrays(GLenum mode, GLint first, GLsizei count) {
    g_draw_calls++;
    g_real_draw_arrays(mode, first, count);
}

Game* g_game = nullptr;
int g_viewer = 0;

// 100 planets on a 10 x 10 grid, every sphere layer reflecting; 20 fleets of 100 units along their routes.
void build_world(Orvane& world) {
    sys_init(world);
    srand(2024);
    world.bkgr_stars = 1;
    int users[5];
    users[0] = user_init(world, "neutral", 0x888888, 0).n;
    for (int i = 1; i < 5; i++) users[i] = user_init(world, "player", 0x3030ff * i, 0).n;
    world.items[users[1]].has_player = 1;
    g_viewer = users[1];
    int planets[100];
    for (int i = 0; i < 100; i++) {
        float x = (i % 10) * 160.0f + orvane_rand() % 80;
        float y = (i / 10) * 120.0f + orvane_rand() % 60;
        Item& p = planet_init(world, users[i % 5], x, y, 10 + orvane_rand() % 90, 20);
        p.planet_style.layer[0].mode |= 0x1000;
        planets[i] = p.n;
    }
    for (int f = 0; f < 20; f++) {
        int from = planets[orvane_rand() % 100], to = planets[(f * 7 + 1) % 100];
        const Item& a = world.items[from];
        const Item& b = world.items[to];
        double t = (f % 10 + 0.5) / 10;
        float x = static_cast<float>(a.position_x + (b.position_x - a.position_x) * t);
        float y = static_cast<float>(a.position_y + (b.position_y - a.position_y) * t);
        Item& fleet = item_init(world);
        _fleet_init(world, a.owner_n, 100, x, y, to, fleet.n, 100);
    }
    for (int i = 0; i < ORVANE_PARTS; i++) {
        Particle& part = part_init(world);
        strcpy(part.image, "spark");
        part.x = static_cast<float>(orvane_rand() % 1600);
        part.y = static_cast<float>(orvane_rand() % 1200);
        part.size = 8;
        part.alpha = 1;
        part.life = 1e6f;
        part.vx = 10;
        part.angle_rate = 1;
    }
}

void BM_sys_paint(benchmark::State& state) {
    Orvane& world = g_game->world;
    OrvaneUI& ui = g_game->ui;
    int units = 0;
    for (int n = 1; n < world.high_water; n++) units += world.items[n].in_use == 1 && world.items[n].is_unit;
    // One frame untimed: textures and fonts load, the pixel-art cache settles.
    gfx_clear();
    sys_paint(world, ui, g_viewer, 1);
    glFinish();
    long calls_before = g_draw_calls;
    gfx_clear();
    sys_paint(world, ui, g_viewer, 1);
    long calls_per_frame = g_draw_calls - calls_before;
    glFinish();
    for (auto _ : state) {
        sys_paint(world, ui, g_viewer, 1);
        state.PauseTiming();
        glFinish();
        gfx_clear();
        state.ResumeTiming();
    }
    state.counters["draw_calls_per_frame"] = static_cast<double>(calls_per_frame);
    state.counters["units"] = units;
    state.counters["particles"] = world.parts_count;
    state.counters["quality"] = planet_paint_quality();
}
BENCHMARK(BM_sys_paint)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    driver_init(DRIVER_INIT_VIDEO | DRIVER_INIT_TIMER);
    driver_video_init(WINDOW, WINDOW, WINDOW, WINDOW, WINDOW, WINDOW, 0);
    const char* data = getenv("ORVANE_DATA");
    driver_set_altdir(data ? data : "../data");
    std::unique_ptr<Game> game(new Game());
    game_init(*game);
    g_game = game.get();
    game->settings.vsize = WINDOW;
    game->settings.vquality = 3;
    gfx_init();
    font_init();
    gfx_set_size(WINDOW, WINDOW);
    gfx_set_ortho_near_far(-1000, 1000);
    gfx_gl_state_reset();
    gfx_ortho();
    planet_paint_init();
    build_world(game->world);
    glDrawArrays(GL_TRIANGLES, 0, 0);  // resolves epoxy's pointer before it is wrapped
    g_real_draw_arrays = epoxy_glDrawArrays;
    epoxy_glDrawArrays = _counting_draw_arrays;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    epoxy_glDrawArrays = g_real_draw_arrays;
    ui_deinit(game->ui);
    game.reset();
    font_deinit();
    gfx_deinit();
    driver_deinit();
    return 0;
}
