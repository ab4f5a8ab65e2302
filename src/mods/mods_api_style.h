// Planet style: a JSON text from a mod turned into an item's planet style block.
#pragma once

#include <string>

#include "orvane.h"
#include "orvane_planet_style.h"

class Game;

// Fills layers 1 and 2 and the aura of the item's style block from the text; the third record is
// left as the world set it. Any text is accepted: one that is not a JSON object reads as {}.
void planet_style_set(Game& game, Item& item, const std::string& text);
