// Planets: their creation (and, with the step, their production).
#pragma once

#include "orvane.h"

// A planet of the owner at (x, y); its ships are multiplied by the owner's ships_value_factor.
Item& planet_init(Orvane& world, int owner, float x, float y, float production, float ships);
// The radius a planet gets for its production: 12, growing past production 15 to 24 at 100.
float planet_radius(float production);
