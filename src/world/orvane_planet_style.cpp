// Planet names from a seed and the planet style block.
#include "orvane_planet_style.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ryn_json.h"

// Makes pronounceable planet names from a number and fills the style block that the planet painter
// reads. A name seed is packed from production, ships and position, then used up four bits at a
// time to choose letters, so equal inputs give equal names. Styles come either from a built-in
// style name or from a JSON text; both ways first switch the sphere layers off, then fill the ones
// in use, and end with the aura on.
static const char _gc_first[] = "bdfgjklmnprstvxzaeiou";
static const char _gc_consonants[] = "bdfgjklmnprstvxz";
static const char _gc_vowels[] = "aeiou";

static const uint8_t _gc_table[256] = {
    30,  193, 47,  236, 13,  8,   151, 9,   151, 195, 190, 203, 68,  225, 125, 44,   //
    146, 102, 101, 168, 121, 76,  10,  158, 184, 125, 124, 216, 19,  200, 171, 184,  //
    22,  100, 154, 67,  166, 127, 32,  105, 168, 236, 78,  187, 99,  78,  76,  203,  //
    101, 26,  137, 204, 65,  135, 92,  133, 90,  176, 210, 205, 29,  94,  129, 251,  //
    226, 135, 136, 108, 95,  193, 218, 218, 192, 94,  118, 243, 143, 239, 84,  155,  //
    247, 66,  186, 227, 210, 111, 79,  3,   89,  15,  132, 207, 45,  161, 68,  97,   //
    185, 41,  247, 50,  43,  192, 231, 205, 189, 71,  125, 61,  18,  5,   64,  170,  //
    87,  234, 183, 252, 141, 38,  110, 144, 189, 40,  57,  193, 185, 103, 193, 65,   //
    221, 167, 115, 154, 232, 3,   19,  249, 19,  1,   44,  189, 4,   88,  19,  146,  //
    185, 244, 182, 38,  166, 88,  17,  86,  33,  124, 30,  148, 123, 42,  127, 137,  //
    195, 186, 219, 155, 204, 73,  231, 220, 154, 221, 150, 251, 56,  85,  249, 99,   //
    181, 90,  226, 150, 48,  61,  78,  182, 178, 183, 99,  210, 177, 169, 32,  233,  //
    161, 164, 199, 118, 231, 157, 66,  143, 111, 0,   176, 154, 232, 187, 151, 33,   //
    212, 129, 146, 65,  22,  73,  223, 94,  251, 141, 103, 175, 134, 152, 234, 168,  //
    191, 12,  88,  99,  49,  24,  96,  4,   110, 7,   78,  186, 19,  132, 161, 176,  //
    79,  97,  252, 25,  249, 13,  58,  90,  228, 225, 97,  100, 184, 21,  17,  199,  //
};

// The low byte picks a table entry, the whole state is added, and four bits are dropped. A 32-bit
// seed is therefore down to 0 after eight draws, and later draws all return the first table entry.
unsigned _gc_gen_rand(unsigned& state) {
    unsigned r = _gc_table[state & 255] + state;
    state >>= 4;
    return r;
}

static bool _gc_is_vowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

const char* _gc_gen_name(unsigned seed) {
    // Overwritten by the next call, so the caller must copy the name. The longest one takes 8
    // letters and the end mark.
    static char name[32];
    unsigned state = seed;
    unsigned length = _gc_gen_rand(state) % 5 + 4;
    name[0] = _gc_first[_gc_gen_rand(state) % 21];
    // A vowel is followed by a consonant and a consonant by a vowel. The mask 15 fits only because
    // there are exactly 16 consonants.
    for (unsigned i = 1; i < length; i++)
        name[i] = _gc_is_vowel(name[i - 1]) ? _gc_consonants[_gc_gen_rand(state) & 15] : _gc_vowels[_gc_gen_rand(state) % 5];
    name[length] = 0;
    return name;
}

// Truncation toward zero into 32 bits; values an int cannot hold (and NaN) give 0x80000000, as the
// x86 conversion does, instead of undefined behaviour.
static unsigned _gc_trunc(float v) {
    if (!(std::fabs(v) < 2147483648.0f)) return 0x80000000u;
    return static_cast<unsigned>(static_cast<int>(v));
}

unsigned gc_name_seed(float production, float ships, float x, float y) {
    // Each step shifts by one byte and adds, wrapping at 32 bits. Production 50, ships 10 and
    // position (300, 200) give 12810, then 3279660, then 839593160. Fractions are dropped, so
    // small moves within a unit keep the name.
    unsigned seed = _gc_trunc(production);
    seed = seed * 256u + _gc_trunc(ships);
    seed = seed * 256u + _gc_trunc(x);
    seed = seed * 256u + _gc_trunc(y);
    return seed;
}

void gc_gen_name(Item& planet) {
    // The ships value is read after the owner's factor has been applied to it, so that factor
    // affects the name too.
    unsigned seed = gc_name_seed(planet.ships_production, planet.ships_value, planet.position_x, planet.position_y);
    ITEM_SET_TEXT(planet.title_value, _gc_gen_name(seed));
}

static void _planet_layer_set(PlanetLayer& layer, uint32_t color, const char* image, uint32_t mode, float level) {
    layer.color = color;
    ITEM_SET_TEXT(layer.image, image);
    layer.flag = 0;
    layer.mode = mode;
    layer.level = level;
}

void planet_style_fill(PlanetStyle& style, uint32_t color, uint32_t team_color, const char* style_name,
                       const char* aura_image) {
    // The record may hold an earlier style, and the branches below fill only the layers they need;
    // the painter skips a layer whose mode is 0.
    style.layer[0].mode = 0;
    style.layer[1].mode = 0;
    style.layer2.flag = 0;
    style.aura.on = 0;

    style.aura.color = team_color;
    ITEM_SET_TEXT(style.aura.image, aura_image ? aura_image : "planet-aura");
    style.aura.on = 1;

    const char* name = style_name ? style_name : "default";
    if (strcmp(name, "neutral") == 0) {
        // 0x1805 holds the painter's reflection (0x1000), lighting (0x800) and normal blending
        // (0x4) bits.
        _planet_layer_set(style.layer[0], color, "planet-tex1", 0x1805, 0.5f);
    } else if (strcmp(name, "gas") == 0) {
        _planet_layer_set(style.layer[0], color, "planet-tex2", 0xc09, 0.65f);
    } else if (strcmp(name, "ice") == 0) {
        // Only the second layer is used here; the first stays off.
        _planet_layer_set(style.layer[1], color, "planet-tex3", 0xe09, 0.65f);
    } else if (strcmp(name, "lava") == 0) {
        _planet_layer_set(style.layer[0], color, "planet-tex0", 0x805, 1.0f);
        // Drawn over the first layer with additive blending (0x8), in a fixed colour instead of
        // the planet's.
        _planet_layer_set(style.layer[1], 0xffaa00, "planet-tex4", 0xa09, 1.0f);
    } else {
        _planet_layer_set(style.layer[0], color, "planet-tex0", 0x805, 1.0f);
    }
}

void planet_style_init(Orvane& world, int n, uint32_t color, uint32_t team_color, const char* style_name,
                       const char* aura_image) {
    planet_style_fill(item_at(world, n).planet_style, color, team_color, style_name, aura_image);
}

// ---------------------------------------------------------------- style text

std::string orvane_asset_name(std::string name) {
    for (char& c : name) {
        // Either separator becomes an underscore, so a name such as "a/b" turns into "a_b" and
        // cannot carry a path.
        if (c == '/' || c == '\\') c = '_';
    }
    return name;
}

int orvane_int_of(double value) {
    // NaN fails both range tests below and would reach the cast, which is undefined for it.
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT_MAX;
    if (value <= -2147483648.0) return INT_MIN;
    return static_cast<int>(value);
}

float orvane_float_of(double value) {
    // Finite values beyond the float range stop at its ends; infinities and NaN pass through
    // unchanged.
    if (value > FLT_MAX && std::isfinite(value)) return FLT_MAX;
    if (value < -FLT_MAX && std::isfinite(value)) return -FLT_MAX;
    return static_cast<float>(value);
}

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

// Call it only after _style_has has confirmed the key.
var _style_member(var& object, const char* key) { return object.__get__(var(key)); }

}  // namespace

void planet_style_fill(Item& item, const std::string& text, uint32_t aura_color) {
    PlanetStyle& style = item.planet_style;
    uint32_t color = item.planet_color;
    style.layer[0].mode = 0;
    style.layer[1].mode = 0;

    var root;
    // A text that fails to parse is replaced by an empty value, which drops anything the decoder
    // had already stored.
    if (json_decode(root, text.c_str(), static_cast<int>(text.size())) != 0) root = var();
    var current = root;
    for (int layer = 0; layer < 2; layer++) {
        // Hidden on the root ends the loop before any layer is filled, so its overdraw is not
        // drawn either; hidden on the overdraw drops only the second layer.
        if (_style_has(current, "hidden")) break;
        // "planet-" and up to 31 characters, then cut to the 15 the record keeps.
        char name[40];
        snprintf(name, sizeof(name), "planet-tex0");
        if (_style_has(current, "texture")) {
            // The 7 characters of the prefix, 31 of the texture and the end mark make 39, which
            // fits the 40 of name.
            std::string texture = orvane_asset_name(_style_member(current, "texture").__str__()).substr(0, 31);
            snprintf(name, sizeof(name), "planet-%s", texture.c_str());
        }
        uint32_t flags = PLANET_STYLE_DRAWN;
        for (const StyleFlagKey& entry : _style_flag_keys) {
            // The presence of a key sets the bit whatever its value, so "disco": false still turns
            // disco on.
            if (_style_has(current, entry.key)) flags |= entry.bit;
        }
        float alpha = _style_has(current, "alpha") ? orvane_float_of(_style_member(current, "alpha").__num__()) : 1.0f;
        // The same key also set a mode bit above; here its number is kept in the layer's flag.
        int core = _style_has(current, "core") ? orvane_int_of(_style_member(current, "core").__num__()) : 0;

        PlanetLayer& record = style.layer[layer];
        record.color = color;
        ITEM_SET_TEXT(record.image, name);
        record.flag = core;
        record.mode = flags;
        record.level = alpha;

        // The overdraw is looked up on the root, so one nested inside another overdraw has no
        // effect.
        if (layer == 1 || !_style_has(root, "overdraw")) break;
        current = _style_member(root, "overdraw");
    }

    style.aura.color = aura_color;
    std::string aura = _style_has(root, "aura") ? orvane_asset_name(_style_member(root, "aura").__str__()) : "planet-aura";
    ITEM_SET_TEXT(style.aura.image, aura.c_str());
    style.aura.on = 1;
}
