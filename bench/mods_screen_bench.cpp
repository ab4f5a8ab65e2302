// A mod screen rebuilt from its markup, as a mod that sets "html" every second or more often causes:
// about 150 widgets in a scrolling table with a named cell each, the old tree's scroll, focus and
// values saved and put back (keep 1) or not (keep 0). Runs without a window: text measures in no font.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "game.h"
#include "mods_api.h"

namespace {

struct Screen {
    Screen() : game(new Game()) {
        game_init(*game);
        game->mods = new ModsAPI(*game);
        api = game->mods;
        std::string html = "<table>";
        for (int row = 0; row < 24; row++) {
            html += "<tr>";
            for (int col = 0; col < 3; col++) {
                std::string n = std::to_string(row * 3 + col);
                html += "<td name=cell" + n + " width=120 height=30>cell " + n + "</td>";
            }
            html += "</tr>";
        }
        html += "</table>";
        api->params["state"] = var("menu");
        api->params["html"] = var(html);
        api->_gui_init(0);
    }
    int widgets() { return int(api->gui._list_descendants().size()); }

    std::unique_ptr<Game> game;
    ModsAPI* api;
};

void BM_ModScreenRebuild(benchmark::State& state) {
    Screen s;
    const int keep = int(state.range(0));
    Widget* box = s.api->gui.find("_scrollbox");
    if (!box) {
        state.SkipWithError("the table does not scroll");
        return;
    }
    box->set_value_i(200);
    for (auto _ : state) s.api->_gui_init(keep);
    state.counters["widgets"] = s.widgets();
    box = s.api->gui.find("_scrollbox");
    if (keep && (!box || box->get_value_i() != 200)) state.SkipWithError("the scroll was not kept");
}
BENCHMARK(BM_ModScreenRebuild)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
