// Planet style: a JSON text from a mod or from markup turned into an item's planet style block.
#pragma once

#include <string>

#include "orvane.h"

class Game;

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

// Fills layers 1 and 2 and the aura of the item's style block from the text; the third record is
// left as the world set it. Any text is accepted: one that is not a JSON object reads as {}.
void planet_style_set(Game& game, Item& item, const std::string& text);
// The same with the aura colour given, for a planet outside any game's world (the markup's planets).
void planet_style_fill(Item& item, const std::string& text, uint32_t aura_color);
