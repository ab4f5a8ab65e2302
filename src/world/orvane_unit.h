// Units: the ship groups of a fleet in flight, their creation and steering.
#pragma once

#include "orvane.h"

// One ship group of a fleet, pre-rolled a few steps so its image already points along its path.
Item& unit_init(Orvane& world, int fleet, int owner, float x, float y, int target, float ships);
// Steers toward the target with a turn rate that grows during long turns, then moves.
void unit_move(Orvane& world, Item& unit, float dt);
// Turns the image toward the direction actually moved.
void unit_rotate(Orvane& world, Item& unit, float dt);

// One step of a unit in flight: move, arrival test, then the rules of contact and arrival.
void unit_loop(Orvane& world, Item& unit, float dt);
// Fights, crashes, reinforcements and captures for a unit after its move.
void unit_logic(Orvane& world, Item& unit);
// Removes up to `ships` from a unit and its fleet; frees the unit (and an emptied fleet) below 0.001 ships.
void unit_use(Orvane& world, Item& unit, float ships);
// unit_use with all of the unit's ships.
void unit_destroy(Orvane& world, Item& unit);

// Collision category and group of a unit: owner and target packed, shifted clear of the planet bit.
uint32_t unit_collide_bits(int owner, int target);
