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

// fleets_loop in parts, for a step that walks the slots anyway: begin with the slots that may hold fleets
// (in slot order; those not holding a live fleet are passed over), add every live unit in slot order,
// then end.
void fleets_begin(Orvane& world, const int slots[], int count);
void fleets_end(Orvane& world);
inline void fleets_add_unit(Orvane& world, Item& unit) {
    int f = unit.unit_fleet_n;
    if (f < 1 || f >= ORVANE_ITEMS || world.items[f].in_use != 1 || !world.items[f].has_fleet) return;
    Item& fleet = world.items[f];
    if (unit.position_x < fleet.box_x0) fleet.box_x0 = unit.position_x;
    if (unit.position_y < fleet.box_y0) fleet.box_y0 = unit.position_y;
    if (unit.position_x > fleet.box_x1) fleet.box_x1 = unit.position_x;
    if (unit.position_y > fleet.box_y1) fleet.box_y1 = unit.position_y;
    fleet.position_x += unit.position_x;
    fleet.position_y += unit.position_y;
    unit.unit_speed = fleet.unit_speed;
}
