// Fleets: creation of a fleet and its units, the unit budget, and each step's centre and spread.
#pragma once

#include "orvane.h"

// A fleet of `ships` from planet `from` to planet `to`, starting on the source's rim facing the target.
// The returned item has in_use 0 when nothing was created.
Item& fleet_init(Orvane& world, int owner, float ships, int from, int to);
// Fills an allocated fleet slot and makes up to k units around (x, y); frees the fleet if none was made.
void _fleet_init(Orvane& world, int owner, float ships, float x, float y, int target, int fleet, int k);
// How many units a new fleet of `ships` gets.
int _fleet_init_units(Orvane& world, float ships);
// The free-slot budget for units: half of what is left below a margin of 16 slots.
int _fleet_items_available(Orvane& world);
// Each fleet's centre, box and spread from its units; passes the fleet's speed on to its units.
void fleets_loop(Orvane& world);
