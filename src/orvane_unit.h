// Units: the ship groups of a fleet in flight, their creation and steering.
#pragma once

#include "orvane.h"

// One ship group of a fleet, pre-rolled a few steps so its image already points along its path.
Item& unit_init(Orvane& world, int fleet, int owner, float x, float y, int target, float ships);
// Steers toward the target with a turn rate that grows during long turns, then moves.
void unit_move(Orvane& world, Item& unit, float dt);
// Turns the image toward the direction actually moved.
void unit_rotate(Orvane& world, Item& unit, float dt);

// Collision category and group of a unit: owner and target packed, shifted clear of the planet bit.
uint32_t unit_collide_bits(int owner, int target);
