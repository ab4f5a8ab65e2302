// Item fields by key through ov_item_set and ov_item_get: every key's place in the raw Item bytes,
// its conversion and range with the exact log lines, set-only and get-only keys, text cutting,
// saturation of huge numbers and NaN, and the keys that act on more than one field.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "mods_api_item.h"
#include "mods_runner_fixture.h"

namespace {

// The kind picks the branch a row takes in EveryKeyByItsPlaceConversionAndRange: NUM is checked as
// a four-byte float, TRUTH as 0 or 1, INT as a ranged whole number of one, two or four bytes, and
// TEXT as a zero-ended byte field.
enum Kind { NUM, TRUTH, INT, TEXT };

// One row ties a key to raw bytes rather than to a member of Item, so a moved field fails here
// even when set and get still agree with each other. For TEXT the width includes the closing zero:
// user_rank with width 4 holds three letters.
struct KeyCase {
    const char* key;
    Kind kind;
    int offset;
    int width;
    // Doubles hold every 32-bit integer exactly and let the test form low - 1 and high + 1 without
    // integer overflow.
    double low = 0, high = 0;  // INT: the accepted range
    // Matters for one-byte fields only. Without it render_blend's upper edge 255 would be read
    // through int8_t as -1 and not match.
    bool is_unsigned = false;  // INT: read from the bytes without sign
};

// The item keys both item_set and item_get know, with their places in the 640-byte item.
const KeyCase key_cases[] = {
    {"ships_value", NUM, 212, 4},
    {"user_reveal", TRUTH, 316, 4},
    {"user_neutral", TRUTH, 292, 4},
    {"user_rank", TEXT, 296, 4},
    {"ships_production_enabled", TRUTH, 220, 4},
    {"has_bot", TRUTH, 15, 1},
    {"has_player", TRUTH, 16, 1},
    {"owner_n", INT, 328, 4, 1, 4095},
    {"position_x", NUM, 68, 4},
    {"position_y", NUM, 72, 4},
    {"_position_x", NUM, 572, 4},
    {"_position_y", NUM, 576, 4},
    {"ships_production", NUM, 216, 4},
    {"user_team_n", INT, 288, 4, 1, 4095},
    {"has_position", TRUTH, 12, 1},
    {"has_label", TRUTH, 18, 1},
    {"label_text", TEXT, 476, 40},
    {"label_font", TEXT, 516, 16},
    {"label_align", INT, 536, 2, -1, 1},
    {"label_valign", INT, 538, 2, -1, 1},
    {"label_size", INT, 532, 4, -2147483648.0, 2147483647.0},
    {"has_draw", TRUTH, 28, 1},
    {"draw_r", NUM, 544, 4},
    {"draw_x2", NUM, 548, 4},
    {"draw_y2", NUM, 552, 4},
    {"_draw_x2", NUM, 580, 4},
    {"_draw_y2", NUM, 584, 4},
    {"draw_x3", NUM, 588, 4},
    {"draw_y3", NUM, 592, 4},
    {"_draw_x3", NUM, 596, 4},
    {"_draw_y3", NUM, 600, 4},
    {"render_color", INT, 116, 4, 0, 16777215},
    {"render_alpha", INT, 120, 2, 0, 255},
    {"render_zindex", INT, 122, 1, -1, 1},
    {"render_blend", INT, 123, 1, 0, 255, true},
    {"title_value", TEXT, 272, 16},
    {"user_uid", TEXT, 300, 16},
    {"has_image", TRUTH, 13, 1},
    {"image_w", NUM, 140, 4},
    {"image_h", NUM, 144, 4},
    {"image_cx", NUM, 148, 4},
    {"image_cy", NUM, 152, 4},
    {"image_scale", NUM, 156, 4},
    {"image_a", NUM, 160, 4},
    {"image_src", TEXT, 124, 16},
    {"has_button", TRUTH, 30, 1},
    {"button_name", TEXT, 460, 16},
    {"ui_ships_show_mask", INT, 320, 1, 0, 31, true},
    {"ui_to_mask", INT, 321, 1, 0, 15, true},
    {"ui_fleet_redirect", TRUTH, 322, 1},
    {"fleet_v_factor", NUM, 244, 4},
    {"fleet_color", INT, 248, 4, 0, 16777215},
    {"fleet_image", TEXT, 252, 16},
    {"ships_production_factor", NUM, 224, 4},
    {"planet_color", INT, 340, 4, 0, 16777215},
    {"ships_value_factor", NUM, 228, 4},
    {"fleet_crash", INT, 268, 4, 0, 1000},
    {"planet_mask", INT, 344, 4, 0, 15},
    {"planet_crash", INT, 344, 4, 0, 15},
    {"has_collide", TRUTH, 25, 1},
    {"has_owner", TRUTH, 20, 1},
    {"has_render", TRUTH, 32, 1},
    {"has_ships", TRUTH, 17, 1},
    {"has_user", TRUTH, 14, 1},
    {"has_physics", TRUTH, 34, 1},
    {"has_motion", TRUTH, 33, 1},
    {"motion_vx", NUM, 564, 4},
    {"motion_vy", NUM, 568, 4},
    {"has_xflag", TRUTH, 35, 1},
};

// Each test starts with one live item whose number is n. The helpers write and read it through Lua
// source, while bytes() and the raw readers look at the same item in memory without going through
// the API.
class ModsItemKeys : public ModsRunnerTest {
protected:
    void SetUp() override {
        ModsRunnerTest::SetUp();
        n = ::item_init(game->world).n;
        // The expected log lines spell the item number as 1, so any other number has to stop the
        // test before its body runs.
        ASSERT_EQ(n, 1);
    }
    // Unsigned char may look at an object of any type, which makes this view legal where a cast to
    // int or float pointers would not be.
    const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(&game->world.items[n]); }
    // Widths other than 1 and 2 take the four-byte path, and is_unsigned is looked at for width 1
    // alone. The wider values are copied out with memcpy, so neither alignment nor aliasing rules
    // are broken.
    long raw_int(const KeyCase& c) const {
        const unsigned char* p = bytes() + c.offset;
        if (c.width == 1) return c.is_unsigned ? p[0] : static_cast<int8_t>(p[0]);
        if (c.width == 2) {
            int16_t v;
            memcpy(&v, p, 2);
            return v;
        }
        int32_t v;
        memcpy(&v, p, 4);
        return v;
    }
    // Takes just an offset because the NUM rows are all four bytes wide.
    float raw_float(int offset) const {
        float v;
        memcpy(&v, bytes() + offset, 4);
        return v;
    }
    // The value is pasted into the source as Lua code, so text must bring its own quotes ("'xy'")
    // and expressions such as 0/0 are worked out by Lua. The result is "nil" when the value was
    // taken and "error: ..." when it was refused.
    std::string set(const std::string& key, const std::string& lua_value) {
        return eval("ov_item_set(" + std::to_string(n) + ", '" + key + "', " + lua_value + ")");
    }
    std::string get(const std::string& key) { return eval("ov_item_get(" + std::to_string(n) + ", '" + key + "')"); }
    // The newest line stands at index 0. An empty log gives "", so a missing line shows up as a
    // failed comparison and not as a read past the end.
    std::string last_line() const { return api->log.empty() ? "" : api->log[0]; }
    int n = 0;
};

// Seventeen significant digits carry a double through text and back unchanged, and %g leaves out
// the point for whole numbers: -2147483648.0 becomes "-2147483648", the same text the log lines
// and item_get give for an integer.
std::string number_text(double v) {
    char buffer[64];
    snprintf(buffer, sizeof(buffer), "%.17g", v);
    return buffer;
}

// Every row is written from Lua, checked in memory and then read from Lua. All rows share one
// item, which is harmless because each branch writes its field before reading it, even for
// planet_mask and planet_crash, which share offset 344.
TEST_F(ModsItemKeys, EveryKeyByItsPlaceConversionAndRange) {
    for (const KeyCase& c : key_cases) {
        SCOPED_TRACE(c.key);
        switch (c.kind) {
        case NUM:
            // 12.5 is exact in a float, so the value can be compared without a tolerance after its
            // trip from double to float and back.
            EXPECT_EQ(set(c.key, "12.5"), "nil");
            EXPECT_EQ(raw_float(c.offset), 12.5f);
            EXPECT_EQ(get(c.key), "12.5");
            break;
        case TRUTH:
            EXPECT_EQ(set(c.key, "true"), "nil");
            EXPECT_EQ(raw_int(c), 1);
            EXPECT_EQ(get(c.key), "true");
            // Clearing comes after setting, so the 0 found next was written by this call and is
            // not just left from a fresh item.
            EXPECT_EQ(set(c.key, "false"), "nil");
            EXPECT_EQ(raw_int(c), 0);
            EXPECT_EQ(get(c.key), "false");
            break;
        case INT:
            // Low goes first and high last, which leaves high in the field for the refusal check
            // further down.
            for (double edge : {c.low, c.high}) {
                EXPECT_EQ(set(c.key, number_text(edge)), "nil");
                EXPECT_EQ(raw_int(c), static_cast<long>(edge));
                EXPECT_EQ(get(c.key), number_text(edge));
            }
            // label_size takes the whole int32 range. One step beyond either end would be clamped
            // back into it and accepted, so there is nothing to refuse; ConversionsSaturate covers
            // that case.
            if (c.low > -2147483648.0) {
                EXPECT_EQ(set(c.key, number_text(c.low - 1)), "error: out of range");
                EXPECT_EQ(last_line(), "ModsAPI::item_set(1,\"" + std::string(c.key) + "\"," +
                                           number_text(c.low - 1) + ") out of range");
                EXPECT_EQ(set(c.key, number_text(c.high + 1)), "error: out of range");
                EXPECT_EQ(last_line(), "ModsAPI::item_set(1,\"" + std::string(c.key) + "\"," +
                                           number_text(c.high + 1) + ") out of range");
                // For owner_n the field holds 4095 from the loop above and must still hold it
                // after 0 and 4096 were turned down.
                EXPECT_EQ(raw_int(c), static_cast<long>(c.high)) << "a refused value leaves the field";
            }
            break;
        case TEXT: {
            // Ten characters more than the field has bytes: with a width of 16, 26 go in and 15
            // must come out, the last byte being kept for the closing zero.
            std::string longer(c.width + 10, 'q');
            EXPECT_EQ(set(c.key, "'" + longer + "'"), "nil");
            // Building the string stops at the first zero byte, so the match also proves that the
            // cut text is ended inside its field.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes() + c.offset)), longer.substr(0, c.width - 1));
            EXPECT_EQ(get(c.key), longer.substr(0, c.width - 1));
            EXPECT_EQ(set(c.key, "'xy'"), "nil");
            // Comparing three bytes takes in the closing zero. The loop after it checks that the
            // tail of the longer text is wiped too, not merely hidden behind that zero.
            EXPECT_EQ(memcmp(bytes() + c.offset, "xy", 3), 0);
            for (int k = 3; k < c.width; k++) EXPECT_EQ(bytes()[c.offset + k], 0) << "byte " << k;
            EXPECT_EQ(get(c.key), "xy");
            break;
        }
        }
    }
}

TEST_F(ModsItemKeys, TableOrderAndCounts) {
    // Counted from the key list: 74 names to set and 79 to get, planet_crash among both.
    int set_count = 1, get_count = 1;  // planet_crash is an alias outside the table
    // A key usable both ways counts in both totals, so 74 and 79 overlap and do not add up to the
    // size of the table.
    for (int k = 0; k < mods_item_keys_count; k++) {
        if (mods_item_keys[k].use & MODS_KEY_SET) set_count++;
        if (mods_item_keys[k].use & MODS_KEY_GET) get_count++;
    }
    EXPECT_EQ(set_count, 74);
    EXPECT_EQ(get_count, 79);
    EXPECT_STREQ(mods_item_keys[0].name, "planet_style");
    EXPECT_STREQ(mods_item_keys[1].name, "ships_value");
    // The alias has to lead to planet_mask's own entry, which is why both rows in key_cases give
    // the same offset and range.
    EXPECT_EQ(mods_item_key_find("planet_crash", MODS_KEY_GET), mods_item_key_find("planet_mask", MODS_KEY_GET));
}

TEST_F(ModsItemKeys, SetOnlyAndGetOnlyKeys) {
    for (const char* key : {"has_planet", "has_fleet", "fleet_target", "fleet_ships", "collide_r", "fleet_r",
                            "has_title", "sync_id", "no_such_key"}) {
        SCOPED_TRACE(key);
        // The key is refused before its value matters, and the log line shows a question mark in
        // the value's place; an out of range line shows the number.
        EXPECT_EQ(set(key, "1"), "error: invalid key");
        EXPECT_EQ(last_line(), "ModsAPI::item_set(1,\"" + std::string(key) + "\",?) invalid key");
    }
    for (const char* key : {"planet_style", "parts_style", "draw_pixart", "no_such_key"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(get(key), "error: invalid key");
        EXPECT_EQ(last_line(), "ModsAPI::item_get(1,\"" + std::string(key) + "\") invalid key");
    }
    // The get-only keys read their fields.
    Item& item = game->world.items[n];
    // These fields are filled directly because item_set has just refused their keys. has_fleet is
    // left alone and so must read as false.
    item.has_planet = 1;
    item.fleet_target = 77;
    item.fleet_ships = 3.5f;
    item.collide_r = 9;
    item.fleet_r = 11;
    item.sync_id = 123456;
    EXPECT_EQ(get("has_planet"), "true");
    EXPECT_EQ(get("has_fleet"), "false");
    EXPECT_EQ(get("fleet_target"), "77");
    EXPECT_EQ(get("fleet_ships"), "3.5");
    EXPECT_EQ(get("collide_r"), "9");
    EXPECT_EQ(get("fleet_r"), "11");
    EXPECT_EQ(get("sync_id"), "123456");
    // parts_style: 0 or more.
    EXPECT_EQ(set("parts_style", "2147483647"), "nil");
    // parts_style has no key to get, so the struct is the only place where the stored value can be
    // seen.
    EXPECT_EQ(item.parts_style, 2147483647);
    EXPECT_EQ(set("parts_style", "-1"), "error: out of range");
    EXPECT_EQ(last_line(), "ModsAPI::item_set(1,\"parts_style\",-1) out of range");
}

// Casting a double that does not fit an int is undefined in C++, so these cases pin the clamping
// that comes before it. Range checks see the converted number: 1e300 becomes 2147483647, which is
// then above owner_n's limit of 4095.
TEST_F(ModsItemKeys, ConversionsSaturate) {
    Item& item = game->world.items[n];
    // Integers: clamped into int32 before truncation, NaN gives 0; the line shows the clamped value.
    EXPECT_EQ(set("owner_n", "1e300"), "error: out of range");
    EXPECT_EQ(last_line(), "ModsAPI::item_set(1,\"owner_n\",2147483647) out of range");
    EXPECT_EQ(set("owner_n", "-1e300"), "error: out of range");
    EXPECT_EQ(last_line(), "ModsAPI::item_set(1,\"owner_n\",-2147483648) out of range");
    // Lua gives NaN for 0/0. It converts to 0, which is below owner_n's minimum of 1 but within
    // render_alpha's range, so the same input is refused here and accepted there.
    EXPECT_EQ(set("owner_n", "0/0"), "error: out of range");
    EXPECT_EQ(last_line(), "ModsAPI::item_set(1,\"owner_n\",0) out of range");
    EXPECT_EQ(set("label_size", "1e300"), "nil");
    EXPECT_EQ(item.label_size, 2147483647);
    EXPECT_EQ(set("label_size", "-1e300"), "nil");
    // Written as a subtraction because 2147483648 does not fit an int, and a minus sign in front
    // of it would be applied too late.
    EXPECT_EQ(item.label_size, -2147483647 - 1);
    EXPECT_EQ(set("render_alpha", "0/0"), "nil");
    EXPECT_EQ(item.render_alpha, 0);
    // Truncation toward zero decides the range: 0.9 is 0, -0.9 is 0, 4095.9 is 4095.
    EXPECT_EQ(set("owner_n", "0.9"), "error: out of range");
    EXPECT_EQ(last_line(), "ModsAPI::item_set(1,\"owner_n\",0) out of range");
    EXPECT_EQ(set("owner_n", "4095.9"), "nil");
    EXPECT_EQ(item.owner_n, 4095);
    // Cutting toward zero gives -1, which is allowed; rounding would give -2 and a refusal.
    EXPECT_EQ(set("render_zindex", "-1.9"), "nil");
    EXPECT_EQ(item.render_zindex, -1);
    // Floats: beyond the float range they saturate.
    EXPECT_EQ(set("position_x", "1e300"), "nil");
    EXPECT_EQ(item.position_x, FLT_MAX);
    EXPECT_EQ(set("position_x", "-1e300"), "nil");
    EXPECT_EQ(item.position_x, -FLT_MAX);
    EXPECT_EQ(set("position_y", "0/0"), "nil");
    // Unlike the integer keys, a float key keeps NaN. NaN is not equal even to itself, so it takes
    // isnan to see it.
    EXPECT_TRUE(std::isnan(item.position_y));
}

TEST_F(ModsItemKeys, KeysThatDoMore) {
    Item& item = game->world.items[n];
    // planet_r: three radii.
    EXPECT_EQ(set("planet_r", "20"), "nil");
    EXPECT_EQ(item.planet_r, 20.0f);
    EXPECT_EQ(item.collide_r, 20.0f);
    EXPECT_EQ(item.fleet_r, 20.0f);
    EXPECT_EQ(get("planet_r"), "20");
    EXPECT_EQ(get("collide_r"), "20");
    EXPECT_EQ(get("fleet_r"), "20");
    // draw_type: the first character's code.
    EXPECT_EQ(set("draw_type", "'Circle'"), "nil");
    // 67 is the code of 'C'; the rest of the word is dropped.
    EXPECT_EQ(item.draw_type, 67);
    EXPECT_EQ(get("draw_type"), "67");
    EXPECT_EQ(set("draw_type", "''"), "nil");
    EXPECT_EQ(item.draw_type, 0);
    // render_blend keeps its signed byte on the wire; 200 reads back as 200.
    EXPECT_EQ(set("render_blend", "200"), "nil");
    // Read as a signed byte, 200 would be -56, so the raw byte is looked at without sign and the
    // get has to undo the sign as well.
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&item)[123], 200);
    EXPECT_EQ(get("render_blend"), "200");
    // planet_crash writes the planet mask.
    EXPECT_EQ(set("planet_crash", "3"), "nil");
    EXPECT_EQ(item.planet_mask, 3);
    EXPECT_EQ(get("planet_crash"), get("planet_mask"));
    // user_rank of four letters keeps three.
    EXPECT_EQ(set("user_rank", "'ABCD'"), "nil");
    EXPECT_EQ(get("user_rank"), "ABC");
    // Asset names from mods lose their path separators.
    EXPECT_EQ(set("image_src", "'../a/b\\\\c'"), "nil");
    EXPECT_STREQ(item.image_src, ".._a_b_c");
    EXPECT_EQ(set("label_font", "'x/y'"), "nil");
    EXPECT_STREQ(item.label_font, "x_y");
    EXPECT_EQ(set("fleet_image", "'s/hip'"), "nil");
    EXPECT_STREQ(item.fleet_image, "s_hip");
    // A none value reads as 0 or false or empty.
    EXPECT_EQ(set("ships_value", "nil"), "nil");
    EXPECT_EQ(item.ships_value, 0.0f);
}

TEST_F(ModsItemKeys, PixelArtOnALabelButNotOnAPlanet) {
    Item& label = game->world.items[n];
    // The fill makes sure that every zero found later was written by item_set.
    memset(label.draw_pixart, 'z', sizeof(label.draw_pixart));
    std::string art(130, 'A');
    EXPECT_EQ(set("draw_pixart", "'" + art + "'"), "nil");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(label.draw_pixart)), art.substr(0, 111));
    EXPECT_EQ(label.draw_pixart[111], 0);
    // The shorter art has to clear what the 111 letters before it left behind, up to the last of
    // the 112 bytes.
    EXPECT_EQ(set("draw_pixart", "'AB'"), "nil");
    for (int k = 2; k < 112; k++) ASSERT_EQ(label.draw_pixart[k], 0) << "byte " << k;

    Item& planet = game->world.items[::item_init(game->world).n];
    // This flag alone turns the key that the label accepted into an invalid one, so the answer
    // depends on the item as well as on the key.
    planet.has_planet = 1;
    // A copy of the whole item shows that the refusal changed no byte anywhere in it, not just
    // none in the pixel art.
    Item before = planet;
    EXPECT_EQ(eval("ov_item_set(" + std::to_string(planet.n) + ", 'draw_pixart', 'AB')"), "error: invalid key");
    EXPECT_EQ(last_line(), "ModsAPI::item_set(" + std::to_string(planet.n) + ",\"draw_pixart\",?) invalid key");
    EXPECT_EQ(memcmp(&before, &planet, sizeof(Item)), 0);
}

TEST_F(ModsItemKeys, BadItemNumbers) {
    // A number that was live and has been given back: it lies in range, so only a check of the
    // item's own state can refuse it.
    int freed = ::item_init(game->world).n;
    item_deinit(game->world, game->world.items[freed]);
    for (int bad : {0, 4096, -1, freed}) {
        SCOPED_TRACE(bad);
        // Emptied each round so that the count of two at the end means one line for each refused
        // call.
        api->log.clear();
        EXPECT_EQ(eval("ov_item_set(" + std::to_string(bad) + ", 'ships_value', 1)"), "error: invalid item");
        EXPECT_EQ(last_line(), "ModsAPI::item_set:n:" + std::to_string(bad) + " invalid item");
        EXPECT_EQ(eval("ov_item_get(" + std::to_string(bad) + ", 'ships_value')"), "error: invalid item");
        EXPECT_EQ(last_line(), "ModsAPI::item_get:n:" + std::to_string(bad) + " invalid item");
        EXPECT_EQ(api->log.size(), 2u);
    }
    // Lua side checks: nil key, nil item number, wrong counts.
    EXPECT_EQ(eval("ov_item_get(1, nil)"),
              "error: [string \"eval\"]:1: bad argument #2 to 'ov_item_get' (text expected, got nil)");
    // A nil number counts as a bad item, whereas a nil key is an argument error that carries the
    // Lua source position.
    EXPECT_EQ(eval("ov_item_get(nil, 'ships_value')"), "error: invalid item");
    EXPECT_EQ(eval("ov_item_set(1, 'ships_value', {})"),
              "error: [string \"eval\"]:1: bad argument #3 to 'ov_item_set' (nil, boolean, number or text expected, got table)");
    // Leaving the value out is not the same as passing nil, which KeysThatDoMore shows to be
    // accepted and to store 0.
    EXPECT_EQ(eval("ov_item_set(1, 'ships_value')"), "error: incorrect number of arguments");
}

}  // namespace
