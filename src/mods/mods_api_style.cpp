// Planet style: the style text's layers, their flags and the aura, written into the style block.
// In a layer record `flag` holds the core value, `mode` the flag bits and `level` the alpha.
#include "mods_api_style.h"

#include <cstdio>

#include "game.h"
#include "mods_api.h"
#include "mods_lua_bind.h"
#include "ryn_json.h"

namespace {

struct StyleFlagKey {
    const char* key;
    uint32_t bit;
};

const StyleFlagKey _style_flag_keys[] = {
    {"normal", PLANET_STYLE_NORMAL},         {"addition", PLANET_STYLE_ADDITION},
    {"ambient", PLANET_STYLE_AMBIENT},       {"drawback", PLANET_STYLE_DRAWBACK},
    {"lighting", PLANET_STYLE_LIGHTING},     {"reflection", PLANET_STYLE_REFLECTION},
    {"core", PLANET_STYLE_CORE},             {"yaxis", PLANET_STYLE_YAXIS},
    {"disco", PLANET_STYLE_DISCO},
};

// Only an object has keys; a list's members are not keys.
bool _style_has(const var& object, const char* key) { return object.__type__() == 4 && object.__has__(var(key)); }

var _style_member(var& object, const char* key) { return object.__get__(var(key)); }

}  // namespace

void planet_style_set(Game& game, Item& item, const std::string& text) {
    planet_style_fill(item, text, item_at(game.world, item.user_team_n).render_color);
}

void planet_style_fill(Item& item, const std::string& text, uint32_t aura_color) {
    PlanetStyle& style = item.planet_style;
    uint32_t color = item.planet_color;
    style.layer[0].mode = 0;
    style.layer[1].mode = 0;

    var root;
    if (json_decode(root, text.c_str(), static_cast<int>(text.size())) != 0) root = var();
    var current = root;
    for (int layer = 0; layer < 2; layer++) {
        if (_style_has(current, "hidden")) break;
        // "planet-" and up to 31 characters, then cut to the 15 the record keeps.
        char name[40];
        snprintf(name, sizeof(name), "planet-tex0");
        if (_style_has(current, "texture")) {
            std::string texture = mods_asset_name(_style_member(current, "texture").__str__()).substr(0, 31);
            snprintf(name, sizeof(name), "planet-%s", texture.c_str());
        }
        uint32_t flags = PLANET_STYLE_DRAWN;
        for (const StyleFlagKey& entry : _style_flag_keys) {
            if (_style_has(current, entry.key)) flags |= entry.bit;
        }
        float alpha = _style_has(current, "alpha") ? mods_lua_float_of(_style_member(current, "alpha").__num__()) : 1.0f;
        int core = _style_has(current, "core") ? mods_lua_int(_style_member(current, "core").__num__()) : 0;

        PlanetLayer& record = style.layer[layer];
        record.color = color;
        ITEM_SET_TEXT(record.image, name);
        record.flag = core;
        record.mode = flags;
        record.level = alpha;

        if (layer == 1 || !_style_has(root, "overdraw")) break;
        current = _style_member(root, "overdraw");
    }

    style.aura.color = aura_color;
    std::string aura = _style_has(root, "aura") ? mods_asset_name(_style_member(root, "aura").__str__()) : "planet-aura";
    ITEM_SET_TEXT(style.aura.image, aura.c_str());
    style.aura.on = 1;
}
