// Planets: their creation and production.
#pragma once

#include "orvane.h"

// A planet of the owner at (x, y); its ships are multiplied by the owner's ships_value_factor.
Item& planet_init(Orvane& world, int owner, float x, float y, float production, float ships);
// Production over dt seconds: production / 50 ships a second times the owner's factor.
void planet_loop(Orvane& world, Item& planet, float dt);
// The radius a planet gets for its production: 12, growing past production 15 to 24 at 100.
float planet_radius(float production);
