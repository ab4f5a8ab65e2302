// The item key table of the mod interface: every key a mod may read or write on an item, with
// its conversion, range and place in the Item layout. item_set and item_get walk this one table.
#pragma once

#include <cstdint>

// How a value is turned into the field and back.
enum ModsKeyConv : uint8_t {
    MODS_KEY_NUMBER,     // float32
    MODS_KEY_INTEGER,    // truncated, range-checked, stored in the field's width
    MODS_KEY_TRUTH,      // 0 or 1 in the field's width; read back as a bool
    MODS_KEY_TEXT,       // cleared, then at most width - 1 characters
    MODS_KEY_CHAR_CODE,  // the first character's code in an int32
    MODS_KEY_RADII,      // one float to planet_r, collide_r and fleet_r
    MODS_KEY_STYLE,      // the planet style text, parsed into the style block
    MODS_KEY_PIXART,     // pixel-art text over the style block; never on a planet
};

enum : uint8_t {
    MODS_KEY_SET = 1,
    MODS_KEY_GET = 2,
    MODS_KEY_UNSIGNED = 4,  // integer read back without sign
    MODS_KEY_ASSET = 8,     // an asset name: cleaned before it is stored
};

struct ModsItemKey {
    const char* name;
    ModsKeyConv conv;
    uint8_t use;
    int32_t low, high;  // the accepted range of an integer
    uint16_t offset;    // in Item
    uint16_t width;     // bytes
};

// In the order item_set tests them (first match wins), then the keys only item_get knows.
extern const ModsItemKey mods_item_keys[];
extern const int mods_item_keys_count;

// The entry for a key name usable for the given use, or null; planet_crash is planet_mask.
const ModsItemKey* mods_item_key_find(const char* name, uint8_t use);
