// Planet identity: pronounceable names from a 32-bit seed, and the style block of sphere layers.
#pragma once

#include <cstdint>

#include "orvane.h"

// One draw of the name generator: the mixing table plus the state, then the state shifts right by 4.
unsigned _gc_gen_rand(unsigned& state);
// The name for a seed, in a static 32-byte buffer that the next call overwrites.
const char* _gc_gen_name(unsigned seed);
// The seed planet_init uses: production, ships, x and y truncated and packed a byte apart (wrapping).
unsigned gc_name_seed(float production, float ships, float x, float y);
// Names a planet from its current production, ships and position.
void gc_gen_name(Item& planet);

// Fills a style block; style and aura may be null ("default" style, "planet-aura").
void planet_style_fill(PlanetStyle& style, uint32_t color, uint32_t team_color, const char* style_name,
                       const char* aura_image);
// The same for the item in slot n.
void planet_style_init(Orvane& world, int n, uint32_t color, uint32_t team_color, const char* style_name,
                       const char* aura_image);
