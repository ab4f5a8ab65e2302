// Planet names from a seed and the planet style block.
#include <cstring>
#include <string>

#include "orvane_planet_style.h"
#include "world_fixture.h"

namespace {

// strchr also finds the terminating zero, so a zero byte would count as a vowel. Callers pass
// characters from inside a name.
bool is_vowel(char c) { return strchr("aeiou", c) != nullptr; }

// Expected names worked out with a separate script from the generator's tables.
TEST(PlanetName, KnownSeeds) {
    struct Case {
        unsigned seed;
        const char* name;
    } cases[] = {
        {0u, "paxa"},          {1u, "paxaxaxa"}, {255u, "exaxaxax"},   {4096u, "vifax"},
        {123456789u, "dava"}, {0xffffffffu, "jululus"}, {0xdeadbeefu, "vira"},
    };
    for (const Case& c : cases) EXPECT_STREQ(_gc_gen_name(c.seed), c.name) << c.seed;
}

// The low byte of the state picks a table entry, and state plus entry is returned. The new state
// is the old one shifted right by 4, not the sum: 0x1234 becomes 0x123, where the sum 0x1275 would
// have left 0x127.
TEST(PlanetName, DrawMixesTheTableAndShifts) {
    unsigned state = 0x1234u;
    // T[0x34] = 65
    EXPECT_EQ(_gc_gen_rand(state), 0x1234u + 65u);
    EXPECT_EQ(state, 0x123u);
    state = 0xffffffffu;  // T[255] = 199: the sum wraps
    EXPECT_EQ(_gc_gen_rand(state), 198u);
    EXPECT_EQ(state, 0x0fffffffu);
}

TEST(PlanetName, ShapeHoldsForManySeeds) {
    for (unsigned seed = 0; seed < 200000; seed += 7) {
        // The unsigned product wraps and spreads the small loop values over the whole 32-bit
        // range.
        std::string name = _gc_gen_name(seed * 2654435761u);
        ASSERT_GE(name.size(), 4u);
        ASSERT_LE(name.size(), 8u);
        for (size_t i = 1; i < name.size(); i++) {
            // Consonants and vowels have to alternate strictly, whichever of them comes first.
            ASSERT_NE(is_vowel(name[i]), is_vowel(name[i - 1])) << name;
            ASSERT_TRUE(strchr("bdfgjklmnprstvxzaeiou", name[i])) << name;
        }
        // The same seed has to give the same name again. The first result was copied into a
        // string, so the comparison does not depend on where the second is stored.
        ASSERT_STREQ(_gc_gen_name(seed * 2654435761u), name.c_str());
    }
}

// Each value is cut to a whole number, shifted by 24, 16, 8 and 0 bits and added. For the first
// case that is 838860800 + 1310720 + 25600 + 200 = 840197320. The parts are not masked: x = -10
// takes 2560 off, and y = 300 runs over into the next byte.
TEST(PlanetName, SeedPacksTruncatedValues) {
    struct Case {
        float production, ships, x, y;
        unsigned seed;
        const char* name;
    } cases[] = {
        {50, 20, 100, 200, 840197320u, "dobek"},
        {100, 0, -10.7f, 300.9f, 1677719340u, "beloruva"},
        {15, 7.5f, 640, 480, 252281312u, "napuzux"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gc_name_seed(c.production, c.ships, c.x, c.y), c.seed);
        Item item;
        // The name depends on the four fields set below. The rest of the item is zero so that each
        // case starts alike.
        memset(&item, 0, sizeof(item));
        item.ships_production = c.production;
        item.ships_value = c.ships;
        item.position_x = c.x;
        item.position_y = c.y;
        gc_gen_name(item);
        EXPECT_STREQ(item.title_value, c.name);
    }
    // Values no int can hold stay defined.
    EXPECT_EQ(gc_name_seed(0, 0, 0, 1e20f), 0x80000000u);
}

// The flag has no place here because it is expected to be 0 for every style.
struct LayerWant {
    uint32_t color;
    const char* image;
    uint32_t mode;
    float level;
};

void expect_layer(const PlanetLayer& layer, const LayerWant& want, const char* style) {
    EXPECT_EQ(layer.color, want.color) << style;
    EXPECT_STREQ(layer.image, want.image) << style;
    EXPECT_EQ(layer.flag, 0) << style;
    EXPECT_EQ(layer.mode, want.mode) << style;
    EXPECT_FLOAT_EQ(layer.level, want.level) << style;
}

TEST(PlanetStyle, TableByStyleName) {
    const uint32_t color = 0x123456, team = 0x654321;
    // The layers are filled with these values before each call, so a layer that comes out equal to
    // them was left alone, apart from its mode.
    const LayerWant untouched = {0x11111111u, "old", 0, 9.0f};  // only its mode is cleared
    struct Case {
        const char* style;
        LayerWant layer0, layer1;
    } cases[] = {
        {"neutral", {color, "planet-tex1", 0x1805, 0.5f}, untouched},
        {"gas", {color, "planet-tex2", 0xc09, 0.65f}, untouched},
        {"ice", untouched, {color, "planet-tex3", 0xe09, 0.65f}},
        {"lava", {color, "planet-tex0", 0x805, 1.0f}, {0xffaa00, "planet-tex4", 0xa09, 1.0f}},
        {"default", {color, "planet-tex0", 0x805, 1.0f}, untouched},
        {"rocky", {color, "planet-tex0", 0x805, 1.0f}, untouched},
        {nullptr, {color, "planet-tex0", 0x805, 1.0f}, untouched},
    };
    for (const Case& c : cases) {
        PlanetStyle style;
        for (PlanetLayer& layer : style.layer) {
            layer.color = untouched.color;
            ITEM_SET_TEXT(layer.image, untouched.image);
            layer.flag = 0;
            // Not zero on purpose, so that a cleared mode can be told from one left alone.
            layer.mode = 0x7777;
            layer.level = untouched.level;
        }
        // The third layer keeps its colour and image. Clearing its flag is the one change expected
        // there.
        style.layer2.color = 0xabcdef;
        ITEM_SET_TEXT(style.layer2.image, "third");
        style.layer2.flag = 1;
        style.aura.on = 0;
        const char* name = c.style ? c.style : "(none)";
        // A null aura image selects "planet-aura". An unknown style name and a null one both fall
        // back to the look of "default".
        planet_style_fill(style, color, team, c.style, nullptr);
        expect_layer(style.layer[0], c.layer0, name);
        expect_layer(style.layer[1], c.layer1, name);
        EXPECT_EQ(style.layer2.flag, 0) << name;
        EXPECT_EQ(style.layer2.color, 0xabcdefu) << name;
        EXPECT_STREQ(style.layer2.image, "third") << name;
        EXPECT_EQ(style.aura.color, team) << name;
        EXPECT_STREQ(style.aura.image, "planet-aura") << name;
        EXPECT_EQ(style.aura.on, 1) << name;
    }
}

using PlanetStyleWorld = WorldTest;

TEST_F(PlanetStyleWorld, InitBySlotWithAnAuraImage) {
    Item& item = item_init(*world);
    planet_style_init(*world, item.n, 0xff0000, 0x00ff00, "gas", "my-aura");
    EXPECT_STREQ(item.planet_style.aura.image, "my-aura");
    EXPECT_EQ(item.planet_style.aura.color, 0x00ff00u);
    EXPECT_STREQ(item.planet_style.layer[0].image, "planet-tex2");
    // A fresh item keeps zero bytes where the style leaves the block alone.
    EXPECT_EQ(item.planet_style.layer[1].color, 0u);
    EXPECT_STREQ(item.planet_style.layer[1].image, "");
    // The block sits at byte 348 of the slot.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&item);
    uint32_t color;
    memcpy(&color, bytes + 348, 4);
    EXPECT_EQ(color, 0xff0000u);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 352), "planet-tex2");
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 348 + 92), "my-aura");
}

}  // namespace
