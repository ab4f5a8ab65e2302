// Units: creation, steering and image rotation.
#include "orvane_unit.h"

#include <cmath>
#include <cstring>

static const double _unit_pi = M_PI;

// The target must stay below 4096 to keep clear of the owner's bits: owner 3 and target 5 give
// 0x300500.
uint32_t unit_collide_bits(int owner, int target) {
    return ((static_cast<uint32_t>(owner) << 12) | static_cast<uint32_t>(target)) << 8;
}

Item& unit_init(Orvane& world, int fleet, int owner_n, float x, float y, int target, float ships) {
    Item& unit = item_init(world);
    // An item not in use is handed back without any setup, so the caller must check in_use.
    if (!unit.in_use) return unit;

    unit.is_unit = 1;
    unit.has_owner = 1;
    unit.has_image = 1;
    unit.has_ships = 1;
    unit.has_position = 1;
    unit.has_collide = 1;
    unit.is_pickable = 1;
    unit.is_synced = 0;  // clients make their own units from the fleet

    unit.owner_n = owner_n;
    unit.unit_fleet_n = fleet;
    unit.unit_target_n = target;
    unit.position_x = x;
    unit.position_y = y;
    unit.ships_value = ships;
    unit.ships_production = 0;

    const Item& owner = item_at(world, owner_n);
    memcpy(unit.image_src, owner.fleet_image, sizeof(unit.image_src));
    unit.image_src[sizeof(unit.image_src) - 1] = 0;
    unit.render_color = owner.fleet_color;
    unit.parts_style = owner.parts_style;
    unit.fleet_crash = owner.fleet_crash;
    unit.unit_speed = 40.0f * owner.fleet_v_factor;

    unit.image_w = unit.image_h = 1.0f;
    unit.image_cx = unit.image_cy = 0.5f;
    unit.image_scale = 14.4f;
    unit.render_alpha = 255;
    unit.render_blend = 1;

    unit.collide_r = 6.0f;
    unit.fleet_r = 6.0f;
    unit.area = 1.0f;
    unit.collide_mask = 1;
    // Category equals group, so units sharing owner and target push each other apart, while other
    // units pass through.
    unit.collide_category = unit.collide_group = unit_collide_bits(owner_n, target);

    unit.steer_x = x;
    unit.steer_y = y;
    unit.turn_rate = static_cast<float>(_unit_pi / 32);
    unit.turn_time = 0;
    unit.spin = 0;
    unit.spin_count = 0;

    for (int i = 0; i < 6; i++) unit_move(world, unit, 0.025f);
    unit_rotate(world, unit, 0.025f);
    return unit;
}

// Brings two angles within pi of each other by lifting the smaller one by a full turn.
static void _unit_angles_near(double& a, double& b) {
    // For 3.0 and -3.0 the second becomes about 3.28, leaving a gap of 0.28 instead of 6.
    if (a - b > _unit_pi)
        b += 2 * _unit_pi;
    else if (b - a > _unit_pi)
        a += 2 * _unit_pi;
}

void unit_move(Orvane& world, Item& unit, float dt) {
    double speed = unit.unit_speed;
    double x = unit.position_x, y = unit.position_y;
    // A unit that ended up almost where its last move began is stuck; every 48th tick it is nudged
    // at random, by at most one step's travel per axis. Adding n spreads the nudges of different
    // units over the ticks.
    if (unit.tick > 0 && std::fabs(x - unit.steer_x) + std::fabs(y - unit.steer_y) < dt * speed / 15 &&
        (unit.n + unit.tick) % 48 == 0) {
        x += (orvane_rand() % 200 - 100) * dt * speed / 100;
        y += (orvane_rand() % 200 - 100) * dt * speed / 100;
    }
    unit.steer_x = static_cast<float>(x);
    unit.steer_y = static_cast<float>(y);

    const Item& target = item_at(world, unit.unit_target_n);
    double a = std::atan2(target.position_y - y, target.position_x - x);
    double step = dt * 40.0;
    double h = unit.move_dir;
    double dir;
    bool turn_done = false;
    if (unit.tick == 0) {
        dir = a;
    } else {
        _unit_angles_near(h, a);
        double turn = unit.turn_rate * step;
        if (h < a) {
            h += turn;
            unit.turn_time += static_cast<float>(step);
        }
        if (h > a) {
            h -= turn;
            unit.turn_time += static_cast<float>(step);
        }
        // The turn above is already applied, so a heading less than two turns off lands exactly on
        // a: from 0.15 away, a turn of 0.098 leaves 0.052.
        if (std::fabs(a - h) < turn) {
            dir = a;
            unit.turn_time = 0;
            turn_done = true;
        } else {
            dir = h;
        }
    }
    // Each step past 40 adds a fortieth of the starting rate, so a unit circling its target
    // tightens its curve until it can reach it.
    if (!turn_done && unit.turn_time > 40) unit.turn_rate += static_cast<float>(step * _unit_pi / 1280);

    // _unit_angles_near lifts by one turn only, so the stored heading must stay within pi of zero.
    dir = std::remainder(dir, 2 * _unit_pi);
    unit.move_dir = static_cast<float>(dir);
    unit.move_dir_copy = unit.move_dir;
    unit.position_x = static_cast<float>(x + std::cos(dir) * speed * dt);
    unit.position_y = static_cast<float>(y + std::sin(dir) * speed * dt);
}

void unit_rotate(Orvane& world, Item& unit, float dt) {
    (void)world;
    double a = std::atan2(static_cast<double>(unit.position_y) - unit.steer_y,
                          static_cast<double>(unit.position_x) - unit.steer_x);
    double step = unit.turn_rate * 4.0 * dt * 40.0;
    // The first call starts at the travelled direction, so the image does not swing round from
    // zero.
    double s = unit.spin_count == 0 ? a : unit.spin;
    _unit_angles_near(s, a);
    if (s < a) {
        s += step;
        unit.turn_time += dt * 40.0f;
    }
    if (s > a) s -= step;
    double result = std::fabs(a - s) < step ? a : s;
    unit.spin = static_cast<float>(result);
    unit.spin_count++;
    unit.image_a = static_cast<float>(result + _unit_pi / 2);
}
