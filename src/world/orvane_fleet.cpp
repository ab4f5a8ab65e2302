// Fleets: creation (the fleet item, the number of its units and their spread) and each step's shape.
#include "orvane_fleet.h"

#include <cmath>

#include "orvane_unit.h"

int _fleet_items_available(Orvane& world) {
    int available = (4080 - world.live_count) / 2;
    return available > 0 ? available : 0;
}

int _fleet_init_units(Orvane& world, float ships) {
    double available = _fleet_items_available(world);
    double total = 0;
    for (int n = 1; n < world.high_water; n++) {
        const Item& item = world.items[n];
        if (item.in_use != 1 || !item.has_ships || item.is_unit) continue;
        if (!orvane_clip_inside(world, item.position_x, item.position_y)) continue;
        if (item.ships_value > 0) total += item.ships_value;
    }
    double m = std::fmin(std::sqrt(17.0 * ships), std::trunc(static_cast<double>(ships)));
    m = std::trunc(m);
    // With no ships in the world the share is unbounded; dividing would give inf or NaN.
    if (total > 0) m = std::fmin(available * ships / total, m);
    // No fleet can have more units than the table has slots; this also keeps the conversion defined.
    if (!(m < ORVANE_ITEMS)) m = ORVANE_ITEMS;
    int units = static_cast<int>(std::trunc(m));
    return units < 1 ? 1 : units;
}

void _fleet_init(Orvane& world, int owner_n, float ships, float x, float y, int target, int fleet_n, int k) {
    Item& fleet = item_at(world, fleet_n);
    if (!fleet.in_use) return;
    const Item& owner = item_at(world, owner_n);
    fleet.has_fleet = 1;
    fleet.has_owner = 1;
    fleet.reserved_flag = 1;
    fleet.sync_full = 1;
    fleet.owner_n = owner_n;
    fleet.fleet_target = target;
    fleet.render_color = owner.render_color;
    fleet.parts_style = owner.parts_style;
    fleet.fleet_r = 1.0f;
    fleet.fleet_units = 0;
    fleet.fleet_ships = 0;
    fleet.position_x = x;
    fleet.position_y = y;
    fleet.unit_speed = 40.0f * owner.fleet_v_factor;

    if (k > 0) {
        double spread = std::sqrt(36.0 * k);  // the disc that k units of radius 6 fill
        for (int i = 0; i < k; i++) {
            double dx, dy;
            do {
                dx = (orvane_rand() % 2000 - 1000) * spread / 1000;
                dy = (orvane_rand() % 2000 - 1000) * spread / 1000;
            } while (std::sqrt(dx * dx + dy * dy) > spread);
            Item& unit = unit_init(world, fleet_n, owner_n, static_cast<float>(x + dx), static_cast<float>(y + dy),
                                   target, ships / k);
            if (!unit.in_use) break;
            fleet.fleet_units++;
            fleet.fleet_ships += unit.ships_value;
        }
    }
    if (fleet.fleet_units == 0) item_deinit(world, fleet);
}

Item& fleet_init(Orvane& world, int owner, float ships, int from_n, int to_n) {
    Item& fleet = item_init(world);
    if (!fleet.in_use) return fleet;
    if (from_n == to_n || !(ships >= 1)) {
        item_deinit(world, fleet);
        return fleet;
    }
    int k = _fleet_init_units(world, ships);
    const Item& from = item_at(world, from_n);
    const Item& to = item_at(world, to_n);
    double angle = std::atan2(static_cast<double>(to.position_y) - from.position_y,
                              static_cast<double>(to.position_x) - from.position_x);
    float x = static_cast<float>(from.position_x + from.collide_r * std::cos(angle));
    float y = static_cast<float>(from.position_y + from.collide_r * std::sin(angle));
    _fleet_init(world, owner, ships, x, y, to_n, fleet.n, k);
    return fleet;
}

// The live fleets of the current recount and their positions before it (main thread only).
static int _fleets_live[ORVANE_ITEMS];
static float _fleets_old[ORVANE_ITEMS][2];
static int _fleets_count;

// Empties a live fleet's box and centre for its units to fill.
static void _fleets_begin_one(Item& fleet) {
    fleet.box_x0 = fleet.box_y0 = 99999;
    fleet.box_x1 = fleet.box_y1 = -99999;
    // A fleet without units keeps its old position instead of dividing by zero.
    _fleets_old[_fleets_count][0] = fleet.position_x;
    _fleets_old[_fleets_count][1] = fleet.position_y;
    _fleets_live[_fleets_count++] = fleet.n;
    fleet.position_x = fleet.position_y = 0;
}

void fleets_begin(Orvane& world, const int slots[], int count) {
    _fleets_count = 0;
    for (int i = 0; i < count; i++) {
        Item& fleet = world.items[slots[i]];
        if (fleet.in_use == 1 && fleet.has_fleet) _fleets_begin_one(fleet);
    }
}

void fleets_end(Orvane& world) {
    for (int i = 0; i < _fleets_count; i++) {
        Item& fleet = world.items[_fleets_live[i]];
        if (fleet.fleet_units > 0) {
            fleet.position_x /= fleet.fleet_units;
            fleet.position_y /= fleet.fleet_units;
        } else {
            fleet.position_x = _fleets_old[i][0];
            fleet.position_y = _fleets_old[i][1];
        }
        fleet.fleet_r = ((fleet.box_x1 - fleet.box_x0) + (fleet.box_y1 - fleet.box_y0)) / 5;
    }
}

void fleets_loop(Orvane& world) {
    _fleets_count = 0;
    for (int n = 1; n < world.high_water; n++) {
        Item& fleet = world.items[n];
        if (fleet.in_use == 1 && fleet.has_fleet) _fleets_begin_one(fleet);
    }
    for (int n = 1; n < world.high_water; n++) {
        Item& unit = world.items[n];
        if (unit.in_use == 1 && unit.is_unit) fleets_add_unit(world, unit);
    }
    fleets_end(world);
}
