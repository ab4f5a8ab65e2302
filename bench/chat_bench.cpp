// One frame of the play screen's chat with 1,000 lines held (needs a display: run under xvfb-run, e.g.
//   LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1280x800x24" build/bench/bench_chat_bench).
// The log measures every line each frame and draws only what shows; the figure is the CPU time of
// chat_loop, the widgets' loop and the paint of the screen's tree, against the 16.7 ms frame.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "chat.h"
#include "chat_client.h"
#include "chat_widgets.h"
#include "game.h"
#include "mods_api.h"
#include "ryn_driver.h"
#include "ryn_font.h"
#include "ryn_gfx.h"

namespace {

const int WINDOW_W = 1280, WINDOW_H = 720;

Game* g_game = nullptr;

void BM_chat_frame(benchmark::State& state) {
    Game& game = *g_game;
    const int lines = int(state.range(0));
    game.chat->reset();
    const int colors[] = {0xFF4040, 0x40FF40, 0x4080FF, 0x202020, 0xFFFFFF};
    for (int i = 0; i < lines; i++) {
        std::string text = "player" + std::to_string(i % 8) + ": message number " + std::to_string(i);
        if (i % 7 == 0) text += " with a longer tail of words that wraps onto a second row of the chat log now and then";
        game.chat->append(1700000000 + i * 7, colors[i % 5], text, i % 11 == 0 ? 0x202040 : 0);
    }
    Container gui;
    strcpy(game.view.cur, "states_play");
    strcpy(game.view.stack[0], "states_play");
    chat_init(game, gui, 1, 1, 0);
    ChatLog* log = dynamic_cast<ChatLog*>(gui.find("chat"));
    log->change_tabpos(float(game_get_sh() - 176));
    for (auto _ : state) {
        chat_loop(game, gui);
        gui.loop();
        gui.paint();
        state.PauseTiming();
        glFinish();
        gfx_clear();
        state.ResumeTiming();
    }
    state.counters["lines"] = double(game.chat->lines.size());
    chat_deinit(game, gui);
}
BENCHMARK(BM_chat_frame)->Arg(1000)->Arg(100)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    driver_init(DRIVER_INIT_VIDEO | DRIVER_INIT_TIMER);
    driver_video_init(WINDOW_W, WINDOW_H, WINDOW_W, WINDOW_H, WINDOW_W, WINDOW_H, 0);
    const char* data = getenv("ORVANE_DATA");
    driver_set_altdir(data ? data : "../data");
    std::unique_ptr<Game> game(new Game());
    game_init(*game);
    g_game = game.get();
    game->settings.vsize = WINDOW_H;
    gfx_init();
    font_init();
    gfx_set_size(WINDOW_W, WINDOW_H);
    gfx_set_view(0, 0, WINDOW_W, WINDOW_H);
    gfx_gl_state_reset();
    gfx_ortho();
    game->mods = new ModsAPI(*game);
    game->chat = new Chat(*game);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    game.reset();
    font_deinit();
    gfx_deinit();
    driver_deinit();
    return 0;
}
