// Units: creation, steering, image rotation, and the rules of contact and arrival.
#include "orvane_unit.h"

#include <cstdint>

#include <cmath>
#include <cstring>

#include "orvane_misc.h"
#include "orvane_parts.h"
#include "orvane_server.h"
#include "ryn_driver.h"


uint32_t unit_collide_bits(int owner, int target) {
    return ((static_cast<uint32_t>(owner) << 12) | static_cast<uint32_t>(target)) << 8;
}

Item& unit_init(Orvane& world, int fleet, int owner_n, float x, float y, int target, float ships) {
    Item& unit = item_init(world);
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
    unit.collide_category = unit.collide_group = unit_collide_bits(owner_n, target);

    unit.steer_x = x;
    unit.steer_y = y;
    unit.turn_rate = static_cast<float>(M_PI / 32);
    unit.turn_time = 0;
    unit.spin = 0;
    unit.spin_count = 0;

    for (int i = 0; i < 6; i++) unit_move(world, unit, 0.025f);
    unit_rotate(world, unit, 0.025f);
    return unit;
}

static const float _unit_pi_f = static_cast<float>(M_PI);

// c ? x : y without a branch, keeping the chosen value's bits. Used for the turn comparisons: in straight
// flight the heading and the direction wanted are about equal, so which way a comparison goes is a coin
// toss that a branch would keep mispredicting.
static inline float _unit_pick(bool c, float x, float y) {
    uint32_t bx, by;
    memcpy(&bx, &x, sizeof(bx));
    memcpy(&by, &y, sizeof(by));
    uint32_t take_x = 0u - static_cast<uint32_t>(c);
    uint32_t bits = (bx & take_x) | (by & ~take_x);
    float picked;
    memcpy(&picked, &bits, sizeof(picked));
    return picked;
}

// Brings two angles within pi of each other by lifting the smaller one by a full turn.
static void _unit_angles_near(float& a, float& b) {
    if (a - b > _unit_pi_f)
        b += 2 * _unit_pi_f;
    else if (b - a > _unit_pi_f)
        a += 2 * _unit_pi_f;
}

void unit_move(Orvane& world, Item& unit, float dt) {
    float speed = unit.unit_speed;
    float x = unit.position_x, y = unit.position_y;
    if (unit.tick > 0 && std::fabs(x - unit.steer_x) + std::fabs(y - unit.steer_y) < dt * speed / 15 &&
        (unit.n + unit.tick) % 48 == 0) {
        x += (orvane_rand() % 200 - 100) * dt * speed / 100;
        y += (orvane_rand() % 200 - 100) * dt * speed / 100;
    }
    unit.steer_x = x;
    unit.steer_y = y;

    const Item& target = item_at(world, unit.unit_target_n);
    float a = std::atan2(target.position_y - y, target.position_x - x);
    float step = dt * 40.0f;
    float h = unit.move_dir;
    float dir;
    bool turn_done = false;
    if (unit.tick == 0) {
        dir = a;
    } else {
        _unit_angles_near(h, a);
        float turn = unit.turn_rate * step;
        float turn_time = unit.turn_time;
        bool up = h < a;
        h = _unit_pick(up, h + turn, h);
        turn_time = _unit_pick(up, turn_time + step, turn_time);
        bool down = h > a;
        h = _unit_pick(down, h - turn, h);
        unit.turn_time = _unit_pick(down, turn_time + step, turn_time);
        if (std::fabs(a - h) < turn) {
            dir = a;
            unit.turn_time = 0;
            turn_done = true;
        } else {
            dir = h;
        }
    }
    if (!turn_done && unit.turn_time > 40) unit.turn_rate += step * static_cast<float>(M_PI / 1280);

    // Into -pi..pi: one turn either way is all a step can leave it off by.
    if (dir > _unit_pi_f) dir -= 2 * _unit_pi_f;
    if (dir < -_unit_pi_f) dir += 2 * _unit_pi_f;
    if (!(std::fabs(dir) <= _unit_pi_f)) dir = std::remainder(dir, 2 * _unit_pi_f);
    unit.move_dir = dir;
    unit.move_dir_copy = dir;
    unit.position_x = x + std::cos(dir) * speed * dt;
    unit.position_y = y + std::sin(dir) * speed * dt;
}

void unit_rotate(Orvane& world, Item& unit, float dt) {
    (void)world;
    float a = std::atan2(unit.position_y - unit.steer_y, unit.position_x - unit.steer_x);
    float step = unit.turn_rate * 4.0f * dt * 40.0f;
    float s = unit.spin_count == 0 ? a : unit.spin;
    _unit_angles_near(s, a);
    bool up = s < a;
    unit.turn_time = _unit_pick(up, unit.turn_time + dt * 40.0f, unit.turn_time);
    s = _unit_pick(up, s + step, s);
    s = _unit_pick(s > a, s - step, s);
    float result = std::fabs(a - s) < step ? a : s;
    unit.spin = result;
    unit.spin_count++;
    unit.image_a = result + _unit_pi_f / 2;
}

void unit_loop(Orvane& world, Item& unit, float dt) {
    unit_move(world, unit, dt);
    const Item& target = item_at(world, unit.unit_target_n);
    double dx = static_cast<double>(unit.position_x) - target.position_x;
    double dy = static_cast<double>(unit.position_y) - target.position_y;
    double R = static_cast<double>(unit.collide_r) + target.collide_r;
    if (dx * dx + dy * dy < R * R) unit.unit_arrived = 1;
    unit_logic(world, unit);
}

// The fleet of a unit, or null when that slot holds no live fleet.
static Item* _unit_fleet(Orvane& world, const Item& unit) {
    int f = unit.unit_fleet_n;
    if (!item_live(world, f) || !world.items[f].has_fleet) return nullptr;
    return &world.items[f];
}

void unit_use(Orvane& world, Item& unit, float ships) {
    if (unit.in_use != 1) return;
    float used = ships < unit.ships_value ? ships : unit.ships_value;
    if (!(used > 0)) used = 0;  // nothing is given back, whatever a mod set as crash values
    unit.ships_value -= used;
    Item* fleet = _unit_fleet(world, unit);
    if (fleet) fleet->fleet_ships -= used;
    if (unit.ships_value >= 0.001f) return;
    if (fleet) {
        fleet->fleet_units--;
        if (fleet->fleet_units < 1) {
            _orvane_server_on_destroy(world, fleet->n);
            item_deinit(world, *fleet);
        }
    }
    item_deinit(world, unit);
}

void unit_destroy(Orvane& world, Item& unit) { unit_use(world, unit, unit.ships_value); }

// The team of an item's owner.
static int _unit_team(Orvane& world, const Item& item) {
    if (item.owner_n < 1 || item.owner_n >= ORVANE_ITEMS) return 0;
    return world.items[item.owner_n].user_team_n;
}

// Two enemy ship groups that touched: each destroys ships of the other by their crash values.
static void _unit_fight(Orvane& world, Item& u, Item& v) {
    // 64-bit: a mod may set crash values whose hundredfold does not fit an int.
    int64_t a = u.fleet_crash, b = v.fleet_crash;
    if (a == 0 && b == 0) return;
    if (a == 0) a = 100;
    if (b == 0) b = 100;
    int64_t most = a > b ? a : b;  // never 0: a zero value became 100
    float dv = static_cast<float>(b * 100 / most) * v.ships_value / 100;
    float du = static_cast<float>(a * 100 / most) * u.ships_value / 100;
    if (u.ships_value <= dv) parts_ship_explode(world, u.position_x, u.position_y, u.parts_style);
    if (v.ships_value <= du) parts_ship_explode(world, v.position_x, v.position_y, v.parts_style);
    _sfx_hit(world, u.position_x, u.position_y);
    unit_use(world, u, dv);
    unit_use(world, v, du);
}

static void _unit_contact(Orvane& world, Item& unit) {
    int c = unit.contact_n;
    if (c == 0) return;
    unit.contact_n = 0;
    if (!item_live(world, c)) return;
    Item& other = world.items[c];
    if (other.contact_n == unit.n) other.contact_n = 0;
    if (_unit_team(world, unit) == _unit_team(world, other)) return;  // allies pass through
    if (other.has_planet && (other.planet_mask & 1)) {
        parts_ship_explode(world, unit.position_x, unit.position_y, unit.parts_style);
        _sfx_hit(world, other.position_x, other.position_y);
        unit_destroy(world, unit);
        return;
    }
    if (!other.is_unit) return;
    _unit_fight(world, unit, other);
}

// The lag comes from the server's ping echo: whatever it says, the deadline stays inside int32.
static int32_t _unit_hold_deadline(double at) {
    if (at >= 2147483647.0) return INT32_MAX;
    if (at <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(at);
}

static void _unit_arrive(Orvane& world, Item& unit) {
    int t = unit.unit_target_n;
    if (!item_live(world, t)) {  // a target freed under the unit: the ships are simply lost
        unit_destroy(world, unit);
        return;
    }
    Item& target = world.items[t];
    if (_unit_team(world, target) == _unit_team(world, unit)) {
        target.ships_value += unit.ships_value;
    } else {
        if (!(target.planet_mask & 2)) target.ships_value -= unit.ships_value;
        parts_ship_explode(world, unit.position_x, unit.position_y, unit.parts_style);
        _sfx_hit(world, unit.position_x, unit.position_y);
    }
    if (target.server_n == 0) {
        if (target.ships_value < 0) {
            target.ships_value = -target.ships_value;
            ov_chown(world, t, unit.owner_n);
        }
    } else {
        // A client waits for the server's word on fleets it predicted itself.
        Item* fleet = _unit_fleet(world, unit);
        if (fleet && fleet->hold_until < 0)
            target.hold_until = _unit_hold_deadline(driver_timer_get_ticks() + 1.5 * world.lag);
    }
    unit_destroy(world, unit);
}

void unit_logic(Orvane& world, Item& unit) {
    if (unit.in_use != 1) return;
    if (unit.unit_arrived)
        _unit_arrive(world, unit);
    else
        _unit_contact(world, unit);
}
