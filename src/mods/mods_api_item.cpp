// Item fields by key name: the key table, and item_set and item_get over it.
#include "mods_api_item.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>

#include "game.h"
#include "mods_api.h"
#include "mods_api_style.h"
#include "mods_lua_bind.h"

namespace {
// The use byte of a row holds two sorts of bits: S and G decide whether item_set or item_get can
// find it, while U and A only change how its value is converted. SG | U is 3 | 4 = 7, a key open
// both ways that reads back without sign.
constexpr uint8_t S = MODS_KEY_SET, G = MODS_KEY_GET, SG = MODS_KEY_SET | MODS_KEY_GET;
constexpr uint8_t U = MODS_KEY_UNSIGNED, A = MODS_KEY_ASSET;
// With these limits the range test in item_set can't fail, because the number is already an int32
// by then.
constexpr int32_t ANY_LOW = INT32_MIN, ANY_HIGH = INT32_MAX;
}  // namespace

// The table once, expanded twice: into the rows, and into a check of each row against Item.
// X_KEY(name, field, offset, width, conversion, low, high, use)
#define MODS_ITEM_KEYS(X_KEY, X_NUMBER, X_TRUTH, X_INTEGER, X_TEXT) \
    X_KEY("planet_style", planet_style, 348, 112, MODS_KEY_STYLE, 0, 0, S) \
    X_NUMBER("ships_value", ships_value, 212) \
    X_TRUTH("user_reveal", user_reveal, 316, 4) \
    X_TRUTH("user_neutral", user_neutral, 292, 4) \
    X_TEXT("user_rank", user_rank, 296, 4) \
    X_TRUTH("ships_production_enabled", ships_production_enabled, 220, 4) \
    X_TRUTH("has_bot", has_bot, 15, 1) \
    X_TRUTH("has_player", has_player, 16, 1) \
    X_INTEGER("owner_n", owner_n, 328, 4, 1, 4095) \
    X_NUMBER("position_x", position_x, 68) \
    X_NUMBER("position_y", position_y, 72) \
    X_NUMBER("_position_x", _position_x, 572) \
    X_NUMBER("_position_y", _position_y, 576) \
    X_NUMBER("ships_production", ships_production, 216) \
    X_INTEGER("user_team_n", user_team_n, 288, 4, 1, 4095) \
    X_TRUTH("has_position", has_position, 12, 1) \
    X_TRUTH("has_label", has_label, 18, 1) \
    X_TEXT("label_text", label_text, 476, 40) \
    X_KEY("label_font", label_font, 516, 16, MODS_KEY_TEXT, 0, 0, SG | A) \
    X_INTEGER("label_align", label_align, 536, 2, -1, 1) \
    X_INTEGER("label_valign", label_valign, 538, 2, -1, 1) \
    X_INTEGER("label_size", label_size, 532, 4, ANY_LOW, ANY_HIGH) \
    X_TRUTH("has_draw", has_draw, 28, 1) \
    X_KEY("draw_type", draw_type, 540, 4, MODS_KEY_CHAR_CODE, 0, 0, SG) \
    X_NUMBER("draw_r", draw_r, 544) \
    X_NUMBER("draw_x2", draw_x2, 548) \
    X_NUMBER("draw_y2", draw_y2, 552) \
    X_NUMBER("_draw_x2", _draw_x2, 580) \
    X_NUMBER("_draw_y2", _draw_y2, 584) \
    X_NUMBER("draw_x3", draw_x3, 588) \
    X_NUMBER("draw_y3", draw_y3, 592) \
    X_NUMBER("_draw_x3", _draw_x3, 596) \
    X_NUMBER("_draw_y3", _draw_y3, 600) \
    X_KEY("render_color", render_color, 116, 4, MODS_KEY_INTEGER, 0, 0xFFFFFF, SG | U) \
    X_INTEGER("render_alpha", render_alpha, 120, 2, 0, 255) \
    X_INTEGER("render_zindex", render_zindex, 122, 1, -1, 1) \
    /* Stored in a signed byte (the wire layout); the mod sees 0..255 both ways. */ \
    X_KEY("render_blend", render_blend, 123, 1, MODS_KEY_INTEGER, 0, 255, SG | U) \
    X_TEXT("title_value", title_value, 272, 16) \
    X_TEXT("user_uid", user_uid, 300, 16) \
    X_TRUTH("has_image", has_image, 13, 1) \
    X_NUMBER("image_w", image_w, 140) \
    X_NUMBER("image_h", image_h, 144) \
    X_NUMBER("image_cx", image_cx, 148) \
    X_NUMBER("image_cy", image_cy, 152) \
    X_NUMBER("image_scale", image_scale, 156) \
    X_NUMBER("image_a", image_a, 160) \
    X_KEY("image_src", image_src, 124, 16, MODS_KEY_TEXT, 0, 0, SG | A) \
    X_TRUTH("has_button", has_button, 30, 1) \
    X_TEXT("button_name", button_name, 460, 16) \
    X_KEY("ui_ships_show_mask", ui_ships_show_mask, 320, 1, MODS_KEY_INTEGER, 0, 31, SG | U) \
    X_KEY("ui_to_mask", ui_to_mask, 321, 1, MODS_KEY_INTEGER, 0, 15, SG | U) \
    X_TRUTH("ui_fleet_redirect", ui_fleet_redirect, 322, 1) \
    X_NUMBER("fleet_v_factor", fleet_v_factor, 244) \
    X_KEY("fleet_color", fleet_color, 248, 4, MODS_KEY_INTEGER, 0, 0xFFFFFF, SG | U) \
    X_KEY("fleet_image", fleet_image, 252, 16, MODS_KEY_TEXT, 0, 0, SG | A) \
    X_NUMBER("ships_production_factor", ships_production_factor, 224) \
    X_KEY("planet_r", planet_r, 332, 4, MODS_KEY_RADII, 0, 0, SG) \
    X_KEY("planet_color", planet_color, 340, 4, MODS_KEY_INTEGER, 0, 0xFFFFFF, SG | U) \
    X_NUMBER("ships_value_factor", ships_value_factor, 228) \
    X_INTEGER("fleet_crash", fleet_crash, 268, 4, 0, 1000) \
    X_INTEGER("planet_mask", planet_mask, 344, 4, 0, 15) \
    X_TRUTH("has_collide", has_collide, 25, 1) \
    X_TRUTH("has_owner", has_owner, 20, 1) \
    X_TRUTH("has_render", has_render, 32, 1) \
    X_TRUTH("has_ships", has_ships, 17, 1) \
    X_TRUTH("has_user", has_user, 14, 1) \
    X_KEY("parts_style", parts_style, 560, 4, MODS_KEY_INTEGER, 0, ANY_HIGH, S) \
    X_TRUTH("has_physics", has_physics, 34, 1) \
    X_TRUTH("has_motion", has_motion, 33, 1) \
    X_NUMBER("motion_vx", motion_vx, 564) \
    X_NUMBER("motion_vy", motion_vy, 568) \
    X_TRUTH("has_xflag", has_xflag, 35, 1) \
    X_KEY("draw_pixart", draw_pixart, 348, 112, MODS_KEY_PIXART, 0, 0, S) \
    /* Only item_get knows these. */ \
    X_KEY("has_planet", has_planet, 24, 1, MODS_KEY_TRUTH, 0, 1, G) \
    X_KEY("has_fleet", has_fleet, 19, 1, MODS_KEY_TRUTH, 0, 1, G) \
    X_KEY("fleet_target", fleet_target, 240, 4, MODS_KEY_INTEGER, ANY_LOW, ANY_HIGH, G) \
    X_KEY("fleet_ships", fleet_ships, 236, 4, MODS_KEY_NUMBER, 0, 0, G) \
    X_KEY("collide_r", collide_r, 76, 4, MODS_KEY_NUMBER, 0, 0, G) \
    X_KEY("fleet_r", fleet_r, 324, 4, MODS_KEY_NUMBER, 0, 0, G) \
    X_KEY("has_title", has_title, 22, 1, MODS_KEY_TRUTH, 0, 1, G) \
    X_KEY("sync_id", sync_id, 44, 4, MODS_KEY_INTEGER, ANY_LOW, ANY_HIGH, G) \

// Arguments follow the member order of ModsItemKey, not the order of the X_KEY columns. The field
// column is dropped, as it only serves the layout check below, and the trailing comma separates
// the rows.
#define ROW(name, field, offset, width, conv, low, high, use) {name, conv, static_cast<uint8_t>(use), low, high, offset, width},
// The width is fixed at 4 because both item_set and item_get copy a whole float32 for these keys.
#define ROW_NUMBER(name, field, offset) ROW(name, field, offset, 4, MODS_KEY_NUMBER, 0, 0, SG)
// The 0 to 1 range is only descriptive: the truth branch of item_set stores 1 or 0 itself and
// never compares with low and high.
#define ROW_TRUTH(name, field, offset, width) ROW(name, field, offset, width, MODS_KEY_TRUTH, 0, 1, SG)
#define ROW_INTEGER(name, field, offset, width, low, high) ROW(name, field, offset, width, MODS_KEY_INTEGER, low, high, SG)
#define ROW_TEXT(name, field, offset, width) ROW(name, field, offset, width, MODS_KEY_TEXT, 0, 0, SG)
const ModsItemKey mods_item_keys[] = {MODS_ITEM_KEYS(ROW, ROW_NUMBER, ROW_TRUTH, ROW_INTEGER, ROW_TEXT)};
const int mods_item_keys_count = static_cast<int>(sizeof(mods_item_keys) / sizeof(mods_item_keys[0]));

// item_set and item_get reach a field as raw bytes at the row's offset, so a row that disagrees
// with Item would corrupt a neighbour. This stops the build instead, with the key name as the
// message: ships_value must start at byte 212 and be 4 bytes wide. Only place and size are
// compared, so a change of type at the same width passes unnoticed.
#define AT(name, field, offset, width, conv, low, high, use)                                  \
    static_assert(offsetof(Item, field) == (offset) && sizeof(Item::field) == (width), name);
// The zeros fill the columns that AT ignores.
#define AT_NUMBER(name, field, offset) AT(name, field, offset, 4, 0, 0, 0, 0)
#define AT_TRUTH(name, field, offset, width) AT(name, field, offset, width, 0, 0, 0, 0)
#define AT_INTEGER(name, field, offset, width, low, high) AT(name, field, offset, width, 0, 0, 0, 0)
#define AT_TEXT(name, field, offset, width) AT(name, field, offset, width, 0, 0, 0, 0)
// AT ends in its own semicolon, so the expansion needs no separators and none after it.
MODS_ITEM_KEYS(AT, AT_NUMBER, AT_TRUTH, AT_INTEGER, AT_TEXT)
static_assert(sizeof(mods_item_keys) / sizeof(mods_item_keys[0]) == 81, "73 keys to set (three only to set), 8 only to get");

// Scans the rows in order and tests the use bits together with the name. A key that exists but not
// for this use is therefore null like an unknown one: sync_id is found for MODS_KEY_GET and not
// for MODS_KEY_SET. If use holds several bits, one match is enough.
const ModsItemKey* mods_item_key_find(const char* name, uint8_t use) {
    // Renamed before the scan, so the alias takes the offset of planet_mask and its range of 0 to
    // 15.
    if (strcmp(name, "planet_crash") == 0) name = "planet_mask";
    for (const ModsItemKey& key : mods_item_keys) {
        if ((key.use & use) && strcmp(key.name, name) == 0) return &key;
    }
    return nullptr;
}

// The low bytes of an integer into a field of 1, 2 or 4 bytes (the layout is little-endian).
static void _item_store_int(unsigned char* field, int width, int32_t value) { memcpy(field, &value, width); }

// Widens a field of 1, 2 or 4 bytes to int32, with the row's flag deciding about the sign. A
// render_blend of 200 is stored as byte 0xC8 and comes back as 200 thanks to MODS_KEY_UNSIGNED;
// without it the result would be -56. A render_zindex of -1 is stored as 0xFF and needs the signed
// path to return as -1.
static int32_t _item_load_int(const unsigned char* field, const ModsItemKey& key) {
    bool is_unsigned = key.use & MODS_KEY_UNSIGNED;
    if (key.width == 1) {
        return is_unsigned ? static_cast<int32_t>(field[0]) : static_cast<int32_t>(static_cast<int8_t>(field[0]));
    }
    if (key.width == 2) {
        uint16_t raw;
        // Copied through memcpy because reading the bytes through a cast pointer would break the
        // aliasing rules.
        memcpy(&raw, field, 2);
        return is_unsigned ? static_cast<int32_t>(raw) : static_cast<int32_t>(static_cast<int16_t>(raw));
    }
    // Four bytes fill the result, so the unsigned flag is not consulted. The unsigned rows of this
    // width stop at 0xFFFFFF, which is positive either way.
    int32_t raw;
    memcpy(&raw, field, 4);
    return raw;
}

static void _item_store_float(Item& item, size_t offset, float value) {
    memcpy(reinterpret_cast<unsigned char*>(&item) + offset, &value, sizeof(value));
}

// Checks the item, then the key, then converts by the row's conv. Each refusal logs, sets the API
// error and returns before the field is touched, so the old value stays.
void ModsAPI::item_set(int n, std::string key_name, var value) {
    if (!_item_ok(n, "item_set:n")) return;
    Item& item = game->world.items[n];
    const ModsItemKey* key = mods_item_key_find(key_name.c_str(), MODS_KEY_SET);
    // Pixel art and planet style share the same 112 bytes at offset 348, so pixel art on a planet
    // would overwrite its style. Dropping the key here sends the call down the invalid key path.
    if (key && key->conv == MODS_KEY_PIXART && item.has_planet) key = nullptr;
    if (!key) {
        log_printf("ModsAPI::item_set(%d,\"%s\",?) invalid key\n", n, key_name.c_str());
        api_error_set("invalid key");
        return;
    }
    unsigned char* field = reinterpret_cast<unsigned char*>(&item) + key->offset;
    switch (key->conv) {
    case MODS_KEY_NUMBER:
        _item_store_float(item, key->offset, mods_lua_float_of(value.__num__()));
        break;
    // The row describes planet_r alone, so the other two radii are written by name. item_get reads
    // back planet_r only.
    case MODS_KEY_RADII: {
        float r = mods_lua_float_of(value.__num__());
        item.planet_r = r;
        item.collide_r = r;
        item.fleet_r = r;
        break;
    }
    case MODS_KEY_INTEGER: {
        // Clamped into int32 first (NaN gives 0): casting a wider value is undefined.
        int number = mods_lua_int(value.__num__());
        // A number outside the range is refused, not clamped: render_alpha 256 leaves the old
        // alpha in place. The ranges also fit the field widths, so storing just the low bytes
        // below loses nothing.
        if (number < key->low || number > key->high) {
            log_printf("ModsAPI::item_set(%d,\"%s\",%d) out of range\n", n, key_name.c_str(), number);
            api_error_set("out of range");
            return;
        }
        _item_store_int(field, key->width, number);
        break;
    }
    case MODS_KEY_TRUTH:
        _item_store_int(field, key->width, value.__bool__() ? 1 : 0);
        break;
    case MODS_KEY_TEXT:
    case MODS_KEY_PIXART: {
        std::string text = value.__str__();
        // Cleaning comes before the cut, so the length limit applies to the cleaned name.
        if (key->use & MODS_KEY_ASSET) text = mods_asset_name(text);
        // Clearing the whole field removes the tail of a longer old text and leaves the last byte
        // zero as terminator. In a 16 byte field a text of 20 characters keeps its first 15.
        // Measuring with strlen also ends the text at an embedded zero byte.
        memset(field, 0, key->width);
        memcpy(field, text.c_str(), std::min(strlen(text.c_str()), static_cast<size_t>(key->width - 1)));
        break;
    }
    case MODS_KEY_CHAR_CODE: {
        std::string text = value.__str__();
        // The unsigned cast keeps a byte above 127 from turning into a negative code. "A" stores
        // 65 and an empty text stores 0.
        _item_store_int(field, 4, text.empty() ? 0 : static_cast<unsigned char>(text[0]));
        break;
    }
    case MODS_KEY_STYLE:
        // The style is written through the item, not through field, because the parser fills a
        // block and also needs the team's colour from the world.
        planet_style_set(*game, item, value.__str__());
        break;
    }
}

// Mirrors item_set over the same rows. A bad item number or key gives an empty var and sets the
// API error; keys that can only be set, such as planet_style, count as invalid here.
var ModsAPI::item_get(int n, std::string key_name) {
    if (!_item_ok(n, "item_get:n")) return var();
    const Item& item = game->world.items[n];
    const ModsItemKey* key = mods_item_key_find(key_name.c_str(), MODS_KEY_GET);
    if (!key) {
        log_printf("ModsAPI::item_get(%d,\"%s\") invalid key\n", n, key_name.c_str());
        api_error_set("invalid key");
        return var();
    }
    const unsigned char* field = reinterpret_cast<const unsigned char*>(&item) + key->offset;
    switch (key->conv) {
    case MODS_KEY_NUMBER:
    case MODS_KEY_RADII: {
        float number;
        memcpy(&number, field, sizeof(number));
        // The float is widened as it is, so a value set as 0.1 reads back as about 0.1000000015.
        return var(static_cast<double>(number));
    }
    case MODS_KEY_INTEGER:
    // A character code comes back as a number, not as text: draw_type set to "A" reads as 65.
    case MODS_KEY_CHAR_CODE:
        return var(static_cast<double>(_item_load_int(field, *key)));
    case MODS_KEY_TRUTH:
        return var(_item_load_int(field, *key) != 0);
    case MODS_KEY_TEXT:
        // strnlen stops at the field's width, so a field filled without a closing zero is not read
        // past its end.
        return var(std::string(reinterpret_cast<const char*>(field), strnlen(reinterpret_cast<const char*>(field), key->width)));
    // Style and pixel art rows lack MODS_KEY_GET, so the lookup has already turned them away.
    default:
        return var();
    }
}
