// Client world sync: the server-to-local slot map, the handling of "I", "D", "S", "A", "F", "R",
// "X" and "P", the prediction map of the local player's sends (kept outside the world, main thread
// only), and the two orders. Every received item is made safe before any of its fields is used.
#include "orvane_client.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "net.h"
#include "orvane.h"
#include "orvane_fleet.h"
#include "orvane_host.h"
#include "orvane_misc.h"
#include "orvane_server.h"
#include "orvane_ui.h"
#include "ryn_driver.h"
#include "ryn_log.h"

enum { ORVANE_CLIENT_LAG_MAX = 1000 };

// Prediction id -> local slot of the fleet predicted under it.
static std::map<int, int> _orvane_client_predicted;

// Ping times in timer milliseconds, wider than the timer so adding a period never overflows.
static const long long _ORVANE_CLIENT_NEVER = LLONG_MIN;
static long long _orvane_client_last = _ORVANE_CLIENT_NEVER;
static long long _orvane_client_next = 0;

// trunc() into an int32, saturating; NaN gives 0.
static int32_t _orvane_client_trunc(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

static bool _orvane_client_slot(int n) { return n >= 1 && n < ORVANE_ITEMS; }

// ---------------------------------------------------------------------------------------------
// Received items

// Every float of an item outside its style block.
static float Item::* const _orvane_client_floats[] = {
    &Item::position_x,   &Item::position_y,   &Item::collide_r,
    &Item::area,         &Item::box_x0,       &Item::box_y0,
    &Item::box_x1,       &Item::box_y1,       &Item::image_w,
    &Item::image_h,      &Item::image_cx,     &Item::image_cy,
    &Item::image_scale,  &Item::image_a,      &Item::unit_speed,
    &Item::move_dir,     &Item::steer_x,      &Item::steer_y,
    &Item::move_dir_copy, &Item::turn_rate,   &Item::turn_time,
    &Item::spin,         &Item::ships_value,  &Item::ships_production,
    &Item::ships_production_factor,           &Item::ships_value_factor,
    &Item::fleet_ships,  &Item::fleet_v_factor, &Item::fleet_r,
    &Item::planet_r,     &Item::draw_r,       &Item::draw_x2,
    &Item::draw_y2,      &Item::motion_vx,    &Item::motion_vy,
    &Item::_position_x,  &Item::_position_y,  &Item::_draw_x2,
    &Item::_draw_y2,     &Item::draw_x3,      &Item::draw_y3,
    &Item::_draw_x3,     &Item::_draw_y3,
};

// Slot fields the local world follows; the first four are translated through the map.
static int32_t Item::* const _orvane_client_links[] = {
    &Item::owner_n, &Item::fleet_target, &Item::user_team_n, &Item::fleet_from_n,
    &Item::unit_fleet_n, &Item::unit_target_n,
};
enum { ORVANE_CLIENT_MAPPED_LINKS = 4 };

// Far beyond any number a game uses, yet small enough that products and squares of a few such
// numbers (distances, speeds from factors) stay finite in a float.
static const float ORVANE_CLIENT_FLOAT_MAX = 1e9f;

// A float from the wire: NaN becomes 0, anything else is held within the bound above.
static void _orvane_client_finite(float& value) {
    if (std::isnan(value)) value = 0;
    value = std::fmax(-ORVANE_CLIENT_FLOAT_MAX, std::fmin(value, ORVANE_CLIENT_FLOAT_MAX));
}

template <size_t N>
static void _orvane_client_terminate(char (&text)[N]) {
    text[N - 1] = 0;
}

// Users, teams and planets carry style layers in the shared block; other items a pixel-art text.
static bool _orvane_client_has_style(const Item& item) {
    return item.has_planet || item.has_user || (item.reserved_flag && !item.has_fleet);
}

// What a hostile server could put into an item that would index past a table, overrun a text or
// bring a NaN into the world is made harmless here.
static void _orvane_client_sanitize(Item& item) {
    for (float Item::*field : _orvane_client_floats) _orvane_client_finite(item.*field);
    for (int32_t Item::*field : _orvane_client_links)
        if (item.*field < 0 || item.*field >= ORVANE_ITEMS) item.*field = 0;
    item.contact_n = 0;

    _orvane_client_terminate(item.image_src);
    _orvane_client_terminate(item.fleet_image);
    _orvane_client_terminate(item.title_value);
    _orvane_client_terminate(item.user_rank);
    _orvane_client_terminate(item.user_uid);
    _orvane_client_terminate(item.button_name);
    _orvane_client_terminate(item.label_text);
    _orvane_client_terminate(item.label_font);
    if (_orvane_client_has_style(item)) {
        PlanetStyle& style = item.planet_style;
        for (PlanetLayer& layer : style.layer) {
            _orvane_client_terminate(layer.image);
            _orvane_client_finite(layer.level);
        }
        _orvane_client_terminate(style.layer2.image);
        _orvane_client_terminate(style.aura.image);
    } else {
        item.draw_pixart[sizeof(item.draw_pixart) - 1] = 0;
    }
}

// Server slot fields become local ones; what the map does not know becomes 0.
static void _orvane_client_translate(Orvane& world, Item& item, int s) {
    item.n = world.client_map[s];
    for (int k = 0; k < ORVANE_CLIENT_MAPPED_LINKS; k++) {
        int32_t& field = item.*_orvane_client_links[k];
        field = field ? world.client_map[field] : 0;
    }
    item.server_n = s;
}

static double _orvane_client_distance(float x0, float y0, float x1, float y1) {
    return std::hypot(static_cast<double>(x1) - x0, static_cast<double>(y1) - y0);
}

// Multiplies a fleet's ships and those of its units; a factor that is not a positive finite
// number is refused.
static void _orvane_client_scale_ships(Orvane& world, Item& fleet, double factor) {
    if (!(factor > 0) || !std::isfinite(factor)) return;
    double ships = fleet.fleet_ships * factor;
    if (!std::isfinite(static_cast<float>(ships))) return;
    fleet.fleet_ships = static_cast<float>(ships);
    for (int k = 1; k < world.high_water; k++) {
        Item& unit = world.items[k];
        if (unit.in_use == 1 && unit.is_unit && unit.unit_fleet_n == fleet.n) {
            double value = unit.ships_value * factor;
            if (std::isfinite(static_cast<float>(value))) unit.ships_value = static_cast<float>(value);
        }
    }
}

// A local fleet follows the server's target, arrival time and ship count; nothing else.
static void _orvane_client_update_fleet(Orvane& world, Item& local, const Item& server, bool adopted) {
    if (local.hold_until != -1 && server.fleet_target != local.fleet_target)
        ov_redirect(world, local.n, server.fleet_target);

    if (server.fleet_target == local.fleet_target) {
        const Item& target = item_at(world, local.fleet_target);
        double d_local = _orvane_client_distance(local.position_x, local.position_y, target.position_x, target.position_y);
        double d_server =
            _orvane_client_distance(server.position_x, server.position_y, target.position_x, target.position_y);
        // The local fleet arrives when the server's does; a server fleet that does not move says nothing.
        if (d_local > 1 && d_server > 1 && std::fabs(d_local - d_server) > 1 && server.unit_speed > 0) {
            double speed = d_local / (d_server / server.unit_speed);
            if (speed > 0 && std::isfinite(static_cast<float>(speed))) local.unit_speed = static_cast<float>(speed);
        }
    }

    int32_t last = local.ships_synced;
    if (!adopted) {
        if (last == _orvane_client_trunc(local.fleet_ships) &&
            server.ships_synced == _orvane_client_trunc(server.fleet_ships) &&
            server.fleet_target == local.fleet_target && _orvane_client_trunc(local.fleet_ships) != server.ships_synced &&
            local.fleet_ships > 0)
            _orvane_client_scale_ships(world, local, static_cast<double>(server.fleet_ships) / local.fleet_ships);
    } else if (local.fleet_ships > 0 && server.fleet_ships > 0 && last > 0 && server.fleet_ships != last) {
        _orvane_client_scale_ships(world, local,
                                   (static_cast<double>(server.fleet_ships) - last + local.fleet_ships) / local.fleet_ships);
    }
    local.ships_synced = _orvane_client_trunc(local.fleet_ships);
}

static void _orvane_client_update(Orvane& world, Item& server, bool adopted) {
    int n = server.n;
    if (!item_live(world, n)) return;
    Item& local = world.items[n];
    if (!local.is_synced || local.server_n != server.server_n) return;
    if (local.has_fleet) {
        _orvane_client_update_fleet(world, local, server, adopted);
        return;
    }
    if (server.has_planet && server.owner_n != local.owner_n) ov_chown(world, n, server.owner_n);
    local = server;
    local.in_use = 1;
    local.n = n;
}

// Drops an update of a planet on hold while the owner stays the same; true when it may go on.
static bool _orvane_client_hold(Orvane& world, const Item& server, int now) {
    Item& local = item_at(world, server.n);
    if (local.hold_until <= 0) return true;
    if (server.owner_n == local.owner_n && now < local.hold_until) return false;
    local.hold_until = 0;
    return true;
}

// The play view is set up afresh at its next use, fitted to what the world now holds.
static void _orvane_client_view_reset() {
    OrvaneUI* ui = orvane_host_ui();
    if (ui) ui->initialised = 0;
}

static void _orvane_client_new(Orvane& world, const Item& server) {
    int n = server.n;
    Item& local = world.items[n];
    local = server;
    local.in_use = 1;
    if (local.has_fleet) {
        int units = _fleet_items_available(world);
        if (server.fleet_units < units) units = server.fleet_units;
        if (!orvane_clip_inside(world, local.position_x, local.position_y)) units = 1;
        if (units < 1) units = 1;
        _fleet_init(world, local.owner_n, server.fleet_ships, local.position_x, local.position_y, local.fleet_target, n,
                    units);
        // The server took the ships off the source planet when it sent them; so does this side.
        int from = server.fleet_from_n;
        if (item_live(world, from) && world.items[from].has_planet) world.items[from].ships_value -= server.fleet_ships;
    }
    if (local.has_planet) _orvane_client_view_reset();
}

// A server item, already made safe: a new one, one the local player predicted, or a known one.
static void _orvane_client_process(Orvane& world, Item& item, int now) {
    int s = item.n;
    if (!_orvane_client_slot(s)) return;
    if (world.client_map[s]) {
        if (item.sync_id == world.client_reverse[s]) {
            _orvane_client_translate(world, item, s);
            if (_orvane_client_hold(world, item, now)) _orvane_client_update(world, item, false);
            return;
        }
        // The server reused the slot for another item.
        _orvane_client_delete(world, s);
    }

    int p = item.predict_id;
    auto predicted = p ? _orvane_client_predicted.find(p) : _orvane_client_predicted.end();
    if (predicted != _orvane_client_predicted.end()) {
        int local = predicted->second;
        if (!item_live(world, local) || world.items[local].predict_id != p) return;
        world.client_predict[s] = p;
        world.client_map[s] = local;
        world.client_reverse[s] = item.sync_id;
        if (world.client_map_count <= s) world.client_map_count = s + 1;
        _orvane_client_translate(world, item, s);
        world.items[local].server_n = s;
        world.items[local].sync_id = item.sync_id;
        if (_orvane_client_hold(world, item, now)) _orvane_client_update(world, item, true);
        return;
    }

    Item& slot = item_init(world);
    if (!slot.in_use) return;
    world.client_map[s] = slot.n;
    world.client_reverse[s] = item.sync_id;
    if (world.client_map_count <= s) world.client_map_count = s + 1;
    _orvane_client_translate(world, item, s);
    _orvane_client_new(world, item);
}

void _orvane_client_delete(Orvane& world, int s) {
    if (!_orvane_client_slot(s)) return;
    int local = world.client_map[s];
    world.client_map[s] = 0;
    world.client_reverse[s] = 0;
    if (s == world.client_map_count - 1)
        while (world.client_map_count > 1 && world.client_map[world.client_map_count - 1] == 0) world.client_map_count--;
    if (world.client_predict[s]) {
        _orvane_client_predicted.erase(world.client_predict[s]);
        world.client_predict[s] = 0;
    }
    if (item_live(world, local) && world.items[local].is_synced && world.items[local].server_n == s)
        ov_destroy(world, local);
}

// ---------------------------------------------------------------------------------------------
// Messages

static void _orvane_client_handle_item(Orvane& world, const std::string& data, bool whole, bool base, int now) {
    Item item;
    int s = 0;
    if (!orvane_sync_item_read(data, &item, &s)) return;
    if (base) {
        memcpy(&world.shadow[s], data.data(), sizeof(Item));
        if (!whole) return;
        item.sync_full = 1;
    } else {
        const unsigned char* a = reinterpret_cast<const unsigned char*>(data.data());
        const unsigned char* b = reinterpret_cast<const unsigned char*>(&world.shadow[s]);
        unsigned char* out = reinterpret_cast<unsigned char*>(&item);
        for (size_t k = 0; k < sizeof(Item); k++) out[k] = a[k] ^ b[k];
        item.n = s;
    }
    _orvane_client_sanitize(item);
    _orvane_client_process(world, item, now);
}

static void _orvane_client_handle_active(Orvane& world, const std::string& data) {
    if (data.size() < ORVANE_SYNC_ACTIVE_SIZE) return;
    int count = world.client_map_count < ORVANE_ITEMS ? world.client_map_count : ORVANE_ITEMS;
    for (int s = count - 1; s >= 1; s--)
        if (data[s] == 0 && world.client_map[s]) _orvane_client_delete(world, s);
}

static void _orvane_client_handle_renumber(Orvane& world, const std::string& data) {
    int32_t field[4];
    if (!orvane_sync_fields(data, 4, field)) {
        ryn_iprintf("F: malformed \"%.64s\"\n", data.c_str());
        return;
    }
    int n = field[0], old_id = field[1], target = field[2], new_id = field[3];
    if (!_orvane_client_slot(n)) {
        ryn_iprintf("n out of range\n");
        return;
    }
    if (world.client_reverse[n] != old_id) {
        ryn_iprintf("sync_id != old_id\n");
        return;
    }
    if (!_orvane_client_slot(target)) {
        ryn_iprintf("target out of range\n");
        return;
    }
    int from = world.client_map[n], to = world.client_map[target];
    if (!from || !to) {
        ryn_iprintf("from==%d to==%d\n", from, to);
        return;
    }
    ov_redirect(world, from, to);
    world.client_reverse[n] = new_id;
    if (item_live(world, from) && world.items[from].server_n == n) world.items[from].sync_id = new_id;
    world.shadow[n].sync_id = new_id;
}

static void _orvane_client_handle_reset(Orvane& world) {
    ryn_iprintf("**** _orvane_client_handle_reset\n");
    // A view the client's mod has set is its own, not the server's world: it outlives the reset.
    float view[4] = {world.view_x, world.view_y, world.view_w, world.view_h};
    int32_t given = world.view_given;
    sys_init(world);
    if (given) {
        world.view_x = view[0];
        world.view_y = view[1];
        world.view_w = view[2];
        world.view_h = view[3];
        world.view_given = given;
    }
    _orvane_client_view_reset();
    _orvane_client_predicted.clear();
}

// One blank-separated finite number of an "X", held within the bound of item floats.
static bool _orvane_client_float(const char* p, const char* end, float* out) {
    std::from_chars_result r = std::from_chars(p, end, *out);
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(*out)) return false;
    _orvane_client_finite(*out);
    return true;
}

static void _orvane_client_handle_ext(Orvane& world, const std::string& data) {
    ryn_iprintf("r: %.256s\n", data.c_str());
    const char* p = data.data();
    const char* end = p + data.size();
    const char* blank = static_cast<const char*>(memchr(p, ' ', data.size()));
    float value[8];
    bool ok = blank != nullptr && memchr(p, 0, data.size()) == nullptr;
    const char* field = blank ? blank + 1 : end;
    for (int k = 0; ok && k < 8; k++) {
        const char* stop = static_cast<const char*>(memchr(field, ' ', static_cast<size_t>(end - field)));
        if ((k < 7) != (stop != nullptr)) ok = false;
        if (ok) ok = _orvane_client_float(field, stop ? stop : end, &value[k]);
        field = stop ? stop + 1 : end;
    }
    if (!ok) {
        ryn_iprintf("X: malformed, ignored\n");
        return;
    }
    item_set_text(world.bkgr_src, sizeof(world.bkgr_src), std::string(p, blank).c_str());
    OrvaneUI* ui = orvane_host_ui();
    if (world.view_given) {
        // The client's mod has set the view: only the background and bounds follow the server.
    } else if (ui) {
        ui_view_set(world, *ui, value[0], value[1], value[2], value[3]);
    } else {
        world.view_x = value[0];
        world.view_y = value[1];
        world.view_w = value[2];
        world.view_h = value[3];
    }
    world.bounds_x = value[4];
    world.bounds_y = value[5];
    world.bounds_w = value[6];
    world.bounds_h = value[7];
}

static void _orvane_client_handle_ping(Net* net, Orvane& world, const std::string& data, int now) {
    long long sent = 0;
    std::from_chars_result r = std::from_chars(data.data(), data.data() + data.size(), sent);
    if (r.ec != std::errc() || r.ptr != data.data() + data.size() || data.empty()) return;
    long long sample = static_cast<long long>(now) - sent;
    if (sample < 0) sample = 0;
    if (sample > ORVANE_CLIENT_LAG_MAX) sample = ORVANE_CLIENT_LAG_MAX;
    long long old = net->lag;
    if (old < 0 || old > ORVANE_CLIENT_LAG_MAX) old = 0;
    int lag = old == 0 ? static_cast<int>(sample) : static_cast<int>(old * 0.75 + sample * 0.25);
    net->lag = lag;
    world.lag = lag;
}

void _orvane_client_handle_at(Net* net, Orvane& world, NetMessage& msg, int now) {
    if (!net || net->is_local()) return;
    const std::string& type = msg.type;
    if (type == "I") {
        _orvane_client_handle_item(world, msg.data, true, true, now);
    } else if (type == "D") {
        _orvane_client_handle_item(world, msg.data, false, false, now);
    } else if (type == "S") {
        _orvane_client_handle_item(world, msg.data, false, true, now);
    } else if (type == "A") {
        _orvane_client_handle_active(world, msg.data);
    } else if (type == "F") {
        _orvane_client_handle_renumber(world, msg.data);
    } else if (type == "R") {
        _orvane_client_handle_reset(world);
    } else if (type == "X") {
        _orvane_client_handle_ext(world, msg.data);
    } else if (type == "P") {
        _orvane_client_handle_ping(net, world, msg.data, now);
    }
}

void orvane_client_handle(Net* net, Orvane& world, NetMessage& msg) {
    _orvane_client_handle_at(net, world, msg, driver_timer_get_ticks());
}

// ---------------------------------------------------------------------------------------------
// Ping and orders

void _orvane_client_loop_at(Net* net, Orvane& world, int now) {
    (void)world;
    if (!net) return;
    if (_orvane_client_last == _ORVANE_CLIENT_NEVER) _orvane_client_last = now;
    bool backwards = now < _orvane_client_last;
    _orvane_client_last = now;
    if (!backwards && now < _orvane_client_next) return;
    long long next = (backwards ? now : _orvane_client_next) + ORVANE_SYNC_PERIOD;
    if (next < now) next = static_cast<long long>(now) + ORVANE_SYNC_PERIOD;
    _orvane_client_next = next;
    char text[32];
    snprintf(text, sizeof(text), "%ld", static_cast<long>(now));
    net->send("", "P", text, 0);
}

void orvane_client_loop(Net* net, Orvane& world) { _orvane_client_loop_at(net, world, driver_timer_get_ticks()); }

void _orvane_client_timer_reset() {
    _orvane_client_last = _ORVANE_CLIENT_NEVER;
    _orvane_client_next = 0;
}

int _orvane_client_predicted_count() { return static_cast<int>(_orvane_client_predicted.size()); }

bool _c_server() { return orvane_host_serves(); }

int _c_unmap(Orvane& world, int n) {
    if (_c_server()) return n;
    const Item& item = item_at(world, n);
    return item.server_n ? item.server_n : item.predict_id;
}

// The fleet leaves now but the server's leaves one lag later: it flies slower by that much.
static void _orvane_client_predict(Orvane& world, int fleet_n, int from, int p, int now) {
    Item& fleet = world.items[fleet_n];
    fleet.predict_id = p;
    fleet.sync_id = 0;
    fleet.hold_until = -1;
    _orvane_client_predicted[p] = fleet_n;
    fleet.ships_synced = _orvane_client_trunc(fleet.fleet_ships);
    const Item& target = item_at(world, fleet.fleet_target);
    double d = _orvane_client_distance(fleet.position_x, fleet.position_y, target.position_x, target.position_y);
    double lag = world.lag / 1000.0f;
    if (fleet.unit_speed > 0 && d > 0) {
        double speed = d / (d / fleet.unit_speed + lag);
        if (speed > 0 && std::isfinite(static_cast<float>(speed))) fleet.unit_speed = static_cast<float>(speed);
    }
    item_at(world, from).hold_until = _orvane_client_trunc(now + 1.5 * world.lag);
}

void _orvane_client_send_at(Net* net, Orvane& world, int percent, int from, int to, int now) {
    if (!net) return;
    char text[96];
    int from_sync_id = item_at(world, from).sync_id;
    if (_c_server()) {
        snprintf(text, sizeof(text), "%d %d %d %d %d", percent, from, to, from_sync_id, 0);
        net->send("", "send", text, 1);
        return;
    }
    uint32_t owner = static_cast<uint32_t>(_c_unmap(world, item_at(world, from).owner_n));
    int p = static_cast<int>((owner << 16) | (static_cast<uint32_t>(world.sync_counter) & 0xffffu));
    int fleet = ov_send(world, percent, from, to);
    if (fleet) _orvane_client_predict(world, fleet, from, p, now);
    snprintf(text, sizeof(text), "%d %d %d %d %d", percent, _c_unmap(world, from), _c_unmap(world, to), from_sync_id, p);
    net->send("", "send", text, 1);
}

void orvane_client_send(Net* net, Orvane& world, int percent, int from, int to) {
    _orvane_client_send_at(net, world, percent, from, to, driver_timer_get_ticks());
}

void orvane_client_redirect(Net* net, Orvane& world, int fleet, int target) {
    if (!net) return;
    if (!_c_server()) ov_redirect(world, fleet, target);
    char text[64];
    snprintf(text, sizeof(text), "%d %d %d", _c_unmap(world, fleet), _c_unmap(world, target), item_at(world, fleet).sync_id);
    net->send("", "redirect", text, 1);
}
