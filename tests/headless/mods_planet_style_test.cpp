// Planet style texts into the style block: defaults for empty and non-JSON text, hidden layers,
// flags by presence, texture names and their cut, core truncation, the overdraw layer, the aura
// and its team colour, and the third record that stays as the world left it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "game.h"
#include "mods_api.h"
#include "mods_api_style.h"

namespace {

// The expected values of one drawn layer. The engine's record uses other names: core is compared
// with flag, flags with mode and alpha with level.
struct Layer {
    const char* image;
    int core;
    uint32_t flags;
    float alpha;
};

struct StyleCase {
    const char* name;
    const char* text;
    Layer layer1;  // image null: undrawn (flags 0, the rest unchecked)
    Layer layer2;
    const char* aura;
};

// The bit each drawn layer carries; an undrawn layer has a mode of 0, without any other bits.
const uint32_t DRAWN = 0x1;

// Builds a fresh game with two items, a team and a planet that belongs to it. Their colours
// differ, so a layer that took the team's colour or an aura that took the planet's would show.
class ModsPlanetStyle : public ::testing::Test {
protected:
    void SetUp() override {
        game.reset(new Game());
        game_init(*game);
        // Items are kept by index and looked up again on each use, not held by reference.
        team = ::item_init(game->world).n;
        game->world.items[team].render_color = 0x123456;
        n = ::item_init(game->world).n;
        Item& item = game->world.items[n];
        item.planet_color = 0xABCDEF;
        // This link is how the aura finds its colour: from the planet to its team item, then that
        // item's render_color.
        item.user_team_n = team;
        // The third record as the world might leave it.
        item.planet_style.layer2.color = 0x777777;
        strcpy(item.planet_style.layer2.image, "world-own");
        item.planet_style.layer2.flag = 5;
    }
    Item& item() { return game->world.items[n]; }
    std::unique_ptr<Game> game;
    int team = 0, n = 0;
};

void expect_layer(const PlanetLayer& got, const Layer& want, uint32_t color) {
    if (!want.image) {
        // Only the mode is compared, because the other fields of an undrawn layer carry no
        // promise.
        EXPECT_EQ(got.mode, 0u) << "undrawn";
        return;
    }
    EXPECT_EQ(got.color, color);
    EXPECT_STREQ(got.image, want.image);
    EXPECT_EQ(got.flag, want.core);
    EXPECT_EQ(got.mode, want.flags);
    EXPECT_EQ(got.level, want.alpha);
}

TEST_F(ModsPlanetStyle, Cases) {
    // The result for text without a usable object, and the base from which each key departs.
    const Layer plain{"planet-tex0", 0, DRAWN, 1.0f};
    const Layer none{nullptr, 0, 0, 0};
    // Names are cut to 15 characters with the prefix counted: "planet-" takes 7, so 8 letters of
    // "abcdefghijkl" remain, while an aura has no prefix and keeps 15. Flags and "hidden" go by
    // presence, so false or 0 counts as set. A core is cut toward zero and adds 0x4000: 2.7 gives
    // 2, -2.7 gives -2. The overdraw object is read by the same keys, except for aura and a
    // further overdraw.
    const StyleCase cases[] = {
        {"empty text", "", plain, none, "planet-aura"},
        {"empty object", "{}", plain, none, "planet-aura"},
        {"not JSON", "not json at all", plain, none, "planet-aura"},
        {"a JSON list", "[\"hidden\",\"lighting\"]", plain, none, "planet-aura"},
        {"broken object", "{\"lighting\":1,", plain, none, "planet-aura"},
        {"hidden", "{\"hidden\":1}", none, none, "planet-aura"},
        {"hidden with its aura", "{\"hidden\":0,\"aura\":\"sun-glow\"}", none, none, "sun-glow"},
        {"lighting false still sets the bit", "{\"lighting\":false}", {"planet-tex0", 0, DRAWN | 0x800, 1.0f}, none,
         "planet-aura"},
        {"every flag key",
         "{\"normal\":1,\"addition\":1,\"ambient\":1,\"drawback\":1,\"lighting\":1,\"reflection\":1,\"yaxis\":1,"
         "\"disco\":1}",
         {"planet-tex0", 0, DRAWN | 0x4 | 0x8 | 0x200 | 0x400 | 0x800 | 0x1000 | 0x20000 | 0x200000, 1.0f}, none,
         "planet-aura"},
        {"three-letter texture", "{\"texture\":\"ice\"}", {"planet-ice", 0, DRAWN, 1.0f}, none, "planet-aura"},
        {"twelve-letter texture cut to 15", "{\"texture\":\"abcdefghijkl\"}", {"planet-abcdefgh", 0, DRAWN, 1.0f},
         none, "planet-aura"},
        {"texture path cleaned", "{\"texture\":\"a/b\"}", {"planet-a_b", 0, DRAWN, 1.0f}, none, "planet-aura"},
        {"core 2.7", "{\"core\":2.7}", {"planet-tex0", 2, DRAWN | 0x4000, 1.0f}, none, "planet-aura"},
        {"core -2.7", "{\"core\":-2.7}", {"planet-tex0", -2, DRAWN | 0x4000, 1.0f}, none, "planet-aura"},
        {"huge core saturates", "{\"core\":1e300}", {"planet-tex0", 2147483647, DRAWN | 0x4000, 1.0f}, none,
         "planet-aura"},
        {"alpha", "{\"alpha\":0.25}", {"planet-tex0", 0, DRAWN, 0.25f}, none, "planet-aura"},
        {"overdraw", "{\"texture\":\"gas\",\"overdraw\":{\"texture\":\"ring\",\"addition\":1,\"alpha\":0.5}}",
         {"planet-gas", 0, DRAWN, 1.0f}, {"planet-ring", 0, DRAWN | 0x8, 0.5f}, "planet-aura"},
        {"hidden overdraw", "{\"texture\":\"gas\",\"overdraw\":{\"hidden\":1}}", {"planet-gas", 0, DRAWN, 1.0f},
         none, "planet-aura"},
        {"aura inside overdraw is ignored, nested overdraw too",
         "{\"overdraw\":{\"aura\":\"x\",\"overdraw\":{\"hidden\":1}}}", plain, plain, "planet-aura"},
        {"overdraw that is no object draws plain", "{\"overdraw\":5}", plain, plain, "planet-aura"},
        {"long aura name cut", "{\"aura\":\"abcdefghijklmnopqrstuvwxyz\"}", plain, none, "abcdefghijklmno"},
    };
    // All cases go through the same item, so each also runs over what the previous one left.
    for (const StyleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Leftovers from an earlier style must not show through.
        item().planet_style.layer[0].mode = 0xFFFF;
        // The second layer needs this too: a text without "overdraw" must bring its mode to 0, not
        // leave it untouched.
        item().planet_style.layer[1].mode = 0xFFFF;
        planet_style_set(*game, item(), c.text);
        const PlanetStyle& style = item().planet_style;
        expect_layer(style.layer[0], c.layer1, 0xABCDEF);
        // The case's layer2 is the overdraw layer, layer[1]. The record named style.layer2 is a
        // separate one, checked below.
        expect_layer(style.layer[1], c.layer2, 0xABCDEF);
        EXPECT_EQ(style.aura.color, 0x123456u) << "the team's colour";
        EXPECT_STREQ(style.aura.image, c.aura);
        // The aura stays on even when the planet's own layer is hidden.
        EXPECT_EQ(style.aura.on, 1);
        EXPECT_EQ(style.layer2.color, 0x777777u);
        EXPECT_STREQ(style.layer2.image, "world-own");
        EXPECT_EQ(style.layer2.flag, 5);
    }
}

// Takes the path a mod takes, by item number and key, to show that "planet_style" reaches the same
// style code.
TEST_F(ModsPlanetStyle, ThroughItemSet) {
    game->mods = new ModsAPI(*game);
    game->mods->item_set(n, "planet_style", var("{\"texture\":\"ice\"}"));
    // Checked first, so that a refused key is told apart from a wrongly read style.
    EXPECT_EQ(game->mods->error_set, 0);
    EXPECT_STREQ(item().planet_style.layer[0].image, "planet-ice");
    EXPECT_EQ(item().planet_style.layer[0].mode, DRAWN);
}

}  // namespace
