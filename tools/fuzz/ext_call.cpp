// Fuzzes the platform requests a mod makes with ov_ext_call (the input's first byte picks the name,
// the rest is the value, JSON for most): whatever the value, the map's items keep finite numbers,
// a link opens only through the engine's checks, and a dedicated server opens nothing.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "builds.h"
#include "fuzz_folder.h"
#include "game.h"
#include "game_settings.h"
#include "orvane.h"

static void _check(bool ok) {
    if (!ok) abort();
}

static int _opened = 0;

// The map as a mod builds it: items with their base positions kept for turning.
static void _map(Orvane& world) {
    sys_init(world);
    for (int k = 0; k < 6; k++) {
        Item& item = item_init(world);
        item.has_xflag = 1;
        item._position_x = item.position_x = 40.0f * k - 100;
        item._position_y = item.position_y = 25.0f * k;
        item.has_planet = k % 2;
        item.ships_production = 3;
        if (k >= 4) {
            item.has_draw = 1;
            item.draw_type = k == 4 ? 'L' : 'T';
            item._draw_x2 = item.draw_x2 = 10;
            item._draw_y2 = item.draw_y2 = -10;
            item._draw_x3 = item.draw_x3 = 5;
            item._draw_y3 = item.draw_y3 = 7;
        }
    }
}

FUZZ_QUIET_START

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* names[] = {"vevira2:map_rotate", "vevira2:rank",       "vevira2:ext:share",
                                  "vevira2:open_url",   "vevira2:iap",        "vevira2:ext:invite",
                                  "vevira2:ads:init",   "vevira2:ads:show",   "vevira2:unknown"};
    if (size < 1 || size > 1 << 16) return 0;
    fuzz_user_folder();
    static Game* game = [] {
        Game* g = new Game();
        game_init(*g);
        // Screens that open a window's drawing are stand-ins here.
        g->view.register_state("menus_webiap", new State(*g));
        settings_set_text(g->settings.web_host, "127.0.0.1:8080");
        settings_set_text(g->settings.user_id, "u1");
        _driver_open_url_hook = [](const char*) { _opened++; };
        return g;
    }();
    Orvane& world = game->world;
    if (world.high_water <= 1 || (data[0] & 0x80)) _map(world);
    game->headless = (data[0] & 0x40) != 0;
    _opened = 0;

    std::string name = names[(data[0] & 0x3f) % (sizeof(names) / sizeof(names[0]))];
    std::string value(reinterpret_cast<const char*>(data + 1), size - 1);
    _check(builds_mods_api_ext_call(*game, name, value).empty());

    if (game->headless) _check(_opened == 0);
    for (int n = 1; n < world.high_water; n++) {
        const Item& item = world.items[n];
        const float numbers[] = {item.position_x, item.position_y, item.draw_x2, item.draw_y2,
                                 item.draw_x3,    item.draw_y3,    item.planet_r, item.image_a};
        for (float f : numbers) _check(std::isfinite(f));
    }
    game->view.clear();
    return 0;
}
