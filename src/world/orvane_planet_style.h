// Planet identity: pronounceable names from a 32-bit seed, and the style block of sphere layers.
#pragma once

#include <cstdint>
#include <string>

#include "orvane.h"

// One draw of the name generator: the mixing table plus the state, then the state shifts right by 4.
unsigned _gc_gen_rand(unsigned& state);
// The name for a seed, in a static 32-byte buffer that the next call overwrites.
const char* _gc_gen_name(unsigned seed);
// The seed planet_init uses: production, ships, x and y truncated and packed a byte apart (wrapping).
unsigned gc_name_seed(float production, float ships, float x, float y);
// Names a planet from its current production, ships and position.
void gc_gen_name(Item& planet);

// Layer flag bits, each set by the presence of its key in the style object.
enum : uint32_t {
    PLANET_STYLE_DRAWN = 0x1,
    PLANET_STYLE_NORMAL = 0x4,
    PLANET_STYLE_ADDITION = 0x8,
    PLANET_STYLE_AMBIENT = 0x200,
    PLANET_STYLE_DRAWBACK = 0x400,
    PLANET_STYLE_LIGHTING = 0x800,
    PLANET_STYLE_REFLECTION = 0x1000,
    PLANET_STYLE_CORE = 0x4000,
    PLANET_STYLE_YAXIS = 0x20000,
    PLANET_STYLE_DISCO = 0x200000,
};

// Fills a style block; style and aura may be null ("default" style, "planet-aura").
void planet_style_fill(PlanetStyle& style, uint32_t color, uint32_t team_color, const char* style_name,
                       const char* aura_image);
// The same for the item in slot n.
void planet_style_init(Orvane& world, int n, uint32_t color, uint32_t team_color, const char* style_name,
                       const char* aura_image);
// Fills layers 1 and 2 and the aura of the item's style block from a style text (a JSON object); the
// third record is left as it was. Any text is accepted: one that is not a JSON object reads as {}.
// In a layer record `flag` holds the core value, `mode` the flag bits and `level` the alpha.
void planet_style_fill(Item& item, const std::string& text, uint32_t aura_color);

// An asset name from a mod or markup: "/" and "\" become "_", so it cannot reach outside its folder.
std::string orvane_asset_name(std::string name);
// A number cut toward zero into an int; beyond the range it saturates, NaN gives 0.
int orvane_int_of(double value);
// A number narrowed to a float; finite values beyond its range saturate.
float orvane_float_of(double value);
