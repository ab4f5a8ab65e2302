// Fuzzes the texts a mod hands to the world: planet style text (JSON of any shape) and item
// queries. A style must leave every name terminated and the third record untouched; a query must
// return ascending, distinct numbers of live searchable items.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "game.h"
#include "mods_api.h"
#include "mods_api_style.h"
#include "orvane_fleet.h"
#include "orvane_planet.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

namespace {

struct Fixture {
    Fixture() : game(new Game()) {
        game_init(*game);
        game->headless = 1;
        api.reset(new ModsAPI(*game));
        int team = api->team_init("team", 0x123456);
        int user = api->user_init("ann", 0xff0000, team);
        int neutral = api->user_init("neutral", 0x808080, 0);
        int a = api->planet_init(user, 10, 10, 10, 50);
        int b = api->planet_init(neutral, 200, 10, 10, 5);
        ::fleet_init(game->world, user, 20, a, b);
        api->item_init();
        api->clip_set(0, 0, 100, 100);
        planet = a;
    }
    std::unique_ptr<Game> game;
    std::unique_ptr<ModsAPI> api;
    int planet = 0;
};

bool terminated(const char* field, size_t width) { return memchr(field, 0, width) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    Orvane& world = fixture.game->world;
    if (data[0] & 1) {
        Item& item = world.items[fixture.planet];
        PlanetLayerFlat kept = item.planet_style.layer2;
        planet_style_set(*fixture.game, item, text);
        const PlanetStyle& style = item.planet_style;
        if (!terminated(style.layer[0].image, 16) || !terminated(style.layer[1].image, 16) ||
            !terminated(style.aura.image, 16) || memcmp(&kept, &style.layer2, sizeof(kept)) != 0 || style.aura.on != 1)
            abort();
        return 0;
    }
    var found = fixture.api->items_find(text);
    int last = 0;
    for (int k = 0; k < found.__len__(); k++) {
        int n = static_cast<int>(found[k].__num__());
        if (n <= last || !item_live(world, n) || !world.items[n].reserved_flag) abort();
        last = n;
    }
    return 0;
}
