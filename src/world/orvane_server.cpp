// Server world sync: per-frame and per-second item updates, joining peers, clients' orders, and
// the prediction map kept outside the world (main thread only).
#include "orvane_server.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "net.h"
#include "net_log.h"
#include "orvane.h"
#include "orvane_misc.h"
#include "ryn_driver.h"
#include "ryn_log.h"

static_assert(sizeof(Item) == ORVANE_SYNC_ITEM_SIZE, "an item image is 640 bytes");
static_assert(static_cast<int>(ORVANE_ITEMS) == static_cast<int>(ORVANE_SYNC_ACTIVE_SIZE), "one active byte per slot");
static_assert(offsetof(Item, n) == 4, "the delta carries the slot number in bytes 4..7");

static std::map<int, int> _orvane_server_predicted;

// Timer milliseconds, kept wider than the timer so that adding a period never overflows.
static const long long _ORVANE_SERVER_NEVER = LLONG_MIN;
static long long _orvane_server_last = _ORVANE_SERVER_NEVER;
static long long _orvane_server_next = 0;

// Whole-world answers per peer: each costs two reliable messages per synced item, so a peer gets
// at most one a second; what it asks for in between is answered once when its second is over.
struct OrvaneServerRefresh {
    int answered_at = 0;  // timer ms
    bool pending = false;
};
static std::map<std::string, OrvaneServerRefresh> _orvane_server_refreshes;

// Redirected fleets waiting to go out, oldest first, each once; and the budget of their sends.
struct OrvaneServerRedirects {
    std::vector<int> waiting;
    bool marked[ORVANE_ITEMS] = {};
    long long milli = 1000LL * ORVANE_REDIRECT_SENDS;  // thousandths of a send still allowed
    int at = 0;
    bool started = false;
};
static OrvaneServerRedirects _orvane_server_redirects;

static void _orvane_server_redirects_clear() {
    for (int n : _orvane_server_redirects.waiting) _orvane_server_redirects.marked[n] = false;
    _orvane_server_redirects.waiting.clear();
    _orvane_server_redirects.started = false;
    _orvane_server_redirects.milli = 1000LL * ORVANE_REDIRECT_SENDS;
}
static int _orvane_server_refresh_logged_at = 0;
static bool _orvane_server_refresh_logged = false;

// ---------------------------------------------------------------------------------------------
// Message formats

void orvane_sync_item_bytes_to(const Item& item, std::string* out) {
    out->assign(reinterpret_cast<const char*>(&item), sizeof(Item));
}

std::string orvane_sync_item_bytes(const Item& item) {
    std::string out;
    orvane_sync_item_bytes_to(item, &out);
    return out;
}

void orvane_sync_delta_to(const Item& base, const Item& item, int n, std::string* out) {
    uint32_t a[sizeof(Item) / 4];
    uint32_t b[sizeof(Item) / 4];
    memcpy(a, &base, sizeof(Item));
    memcpy(b, &item, sizeof(Item));
    for (size_t k = 0; k < sizeof(Item) / 4; k++) a[k] ^= b[k];
    int32_t slot = n;
    memcpy(reinterpret_cast<char*>(a) + offsetof(Item, n), &slot, sizeof(slot));
    out->assign(reinterpret_cast<const char*>(a), sizeof(Item));
}

std::string orvane_sync_delta(const Item& base, const Item& item, int n) {
    std::string out;
    orvane_sync_delta_to(base, item, n, &out);
    return out;
}

bool orvane_sync_item_read(const std::string& data, Item* out, int* n) {
    if (data.size() < sizeof(Item)) return false;
    int32_t slot = 0;
    memcpy(&slot, data.data() + offsetof(Item, n), sizeof(slot));
    if (slot < 1 || slot >= ORVANE_ITEMS) return false;
    if (out) memcpy(out, data.data(), sizeof(Item));
    if (n) *n = slot;
    return true;
}

// One decimal number ("-12", "3.75"), truncated toward zero; false unless it fits an int.
static bool _orvane_sync_number(const char* p, const char* end, int32_t* out) {
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    long long whole = 0;
    int digits = 0;
    for (; p < end && *p >= '0' && *p <= '9'; p++, digits++) {
        whole = whole * 10 + (*p - '0');
        if (whole > 2147483648LL) return false;
    }
    if (p < end && *p == '.') {
        for (p++; p < end && *p >= '0' && *p <= '9'; p++) digits++;
    }
    if (p != end || digits == 0) return false;
    if (negative) whole = -whole;
    if (whole > INT_MAX || whole < INT_MIN) return false;
    *out = static_cast<int32_t>(whole);
    return true;
}

bool orvane_sync_fields(const std::string& text, int count, int32_t* out) {
    const char* p = text.data();
    const char* end = p + text.size();
    for (int k = 0; k < count; k++) {
        const char* blank = static_cast<const char*>(memchr(p, ' ', static_cast<size_t>(end - p)));
        const char* stop = blank ? blank : end;
        if (!_orvane_sync_number(p, stop, &out[k])) return false;
        if (k + 1 < count) {
            if (!blank) return false;
            p = blank + 1;
        } else if (blank) {
            return false;
        }
    }
    return count > 0;
}

std::string orvane_sync_float_text(double value) {
    char text[400];
    std::to_chars_result r = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, 6);
    if (r.ec != std::errc()) return "0.000000";
    return std::string(text, static_cast<size_t>(r.ptr - text));
}

// ---------------------------------------------------------------------------------------------
// Sending

static bool _orvane_server_synced(const Orvane& world, int n) {
    return item_live(world, n) && world.items[n].is_synced;
}

// The top of every item loop, never past the table.
static int _orvane_server_top(const Orvane& world) {
    return world.high_water < ORVANE_ITEMS ? world.high_water : ORVANE_ITEMS;
}

// trunc() of a ship count into an int, saturating instead of overflowing.
static int32_t _orvane_server_trunc(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0f) return INT_MAX;
    if (value <= -2147483648.0f) return INT_MIN;
    return static_cast<int32_t>(value);
}

void orvane_server_sync_item(Net* net, Orvane& world, int n, int mode, std::string uid) {
    if (!net || n < 1 || n >= ORVANE_ITEMS) return;
    Item& item = world.items[n];
    Item& shadow = world.shadow[n];
    // Recomputed by every side on its own; they must not show up in deltas.
    item.box_x0 = item.box_y0 = item.box_x1 = item.box_y1 = 0;

    // Payloads are written into spent ones' room and handed on by move.
    if (mode == ORVANE_SYNC_NORMAL && item.sync_full) {
        item.sync_full = 0;
        shadow = item;
        std::string whole = net->take_buffer();
        orvane_sync_item_bytes_to(item, &whole);
        net->send(uid, "I", std::move(whole), 1);
    } else {
        bool join = mode == ORVANE_SYNC_JOIN;
        if (join) {
            std::string base = net->take_buffer();
            orvane_sync_item_bytes_to(shadow, &base);
            net->send(uid, "S", std::move(base), 1);
        }
        std::string delta = net->take_buffer();
        orvane_sync_delta_to(shadow, item, n, &delta);
        net->send(uid, "D", std::move(delta), join ? 1 : 0);
    }
    if (mode == ORVANE_SYNC_NORMAL) item.ships_synced = _orvane_server_trunc(item.fleet_ships);
}

void orvane_server_sync_active(Net* net, Orvane& world) {
    if (!net) return;
    std::string active(ORVANE_SYNC_ACTIVE_SIZE, '\0');
    int top = _orvane_server_top(world);
    for (int k = 1; k < top; k++)
        if (_orvane_server_synced(world, k)) active[k] = 1;
    net->send("", "A", active, world.destroyed ? 1 : 0);
    world.destroyed = 0;
}

void orvane_server_sync_items_now(Net* net, Orvane& world) {
    if (!net) return;
    if (world.destroyed) orvane_server_sync_active(net, world);
    int top = _orvane_server_top(world);
    for (int n = 1; n < top; n++)
        if (_orvane_server_synced(world, n) && world.items[n].sync_full)
            orvane_server_sync_item(net, world, n, ORVANE_SYNC_NORMAL, "");
}

void orvane_server_sync_items_all(Net* net, Orvane& world) {
    if (!net) return;
    int top = _orvane_server_top(world);
    for (int n = 1; n < top; n++)
        if (_orvane_server_synced(world, n)) orvane_server_sync_item(net, world, n, ORVANE_SYNC_NORMAL, "");
}

void orvane_server_sync_ext(Net* net, Orvane& world, std::string uid) {
    if (!net) return;
    std::string text(world.bkgr_src, strnlen(world.bkgr_src, sizeof(world.bkgr_src)));
    const float numbers[8] = {world.view_x,   world.view_y,   world.view_w,   world.view_h,
                              world.bounds_x, world.bounds_y, world.bounds_w, world.bounds_h};
    for (float value : numbers) text += " " + orvane_sync_float_text(value);
    net->send(uid, "X", text, 1);
}

static void _orvane_server_refresh_due(Net* net, Orvane& world, int now);

static void _orvane_server_mark_redirect(int n) {
    OrvaneServerRedirects& r = _orvane_server_redirects;
    if (n < 1 || n >= ORVANE_ITEMS || r.marked[n]) return;
    r.marked[n] = true;
    r.waiting.push_back(n);
}

int _orvane_server_redirects_waiting() { return static_cast<int>(_orvane_server_redirects.waiting.size()); }

// Sends the waiting fleets the budget lets go: in passes that take the oldest waiting fleet of each
// owner in turn, so that one player's many fleets do not keep another's waiting.
static void _orvane_server_send_redirects(Net* net, Orvane& world, int now) {
    OrvaneServerRedirects& r = _orvane_server_redirects;
    const long long full = 1000LL * ORVANE_REDIRECT_SENDS;
    if (!r.started) {
        r.started = true;
        r.at = now;
    }
    int elapsed = static_cast<int>(static_cast<unsigned>(now) - static_cast<unsigned>(r.at));
    r.at = now;
    if (elapsed > 0) r.milli = std::min(full, r.milli + static_cast<long long>(elapsed) * ORVANE_REDIRECT_SENDS);
    if (r.waiting.empty()) return;
    // One send for each peer the fleet goes to.
    const long long cost = 1000LL * std::max(1, net->count_peers());
    std::vector<int> owners_served;
    while (!r.waiting.empty() && r.milli >= cost) {
        owners_served.clear();
        size_t kept = 0;
        for (size_t k = 0; k < r.waiting.size(); k++) {
            int n = r.waiting[k];
            bool live = _orvane_server_synced(world, n);
            int owner = live ? world.items[n].owner_n : 0;
            bool served = std::find(owners_served.begin(), owners_served.end(), owner) != owners_served.end();
            if (live && (served || r.milli < cost)) {
                r.waiting[kept++] = n;
                continue;
            }
            r.marked[n] = false;
            if (!live) continue;
            owners_served.push_back(owner);
            r.milli -= cost;
            world.items[n].sync_full = 1;
            orvane_server_sync_item(net, world, n, ORVANE_SYNC_NORMAL, "");
        }
        r.waiting.resize(kept);
    }
}

void _orvane_server_loop_at(Net* net, Orvane& world, int now) {
    if (!net) return;
    _orvane_server_refresh_due(net, world, now);
    if (world.ext_changed) {
        orvane_server_sync_ext(net, world, "");
        world.ext_changed = 0;
    }
    if (_orvane_server_last == _ORVANE_SERVER_NEVER) _orvane_server_last = now;
    bool backwards = now < _orvane_server_last;
    if (backwards || now >= _orvane_server_next) {
        // A slow second or a clock jump re-anchors the period instead of catching up.
        long long next = (backwards ? now : _orvane_server_next) + ORVANE_SYNC_PERIOD;
        if (next < now) next = static_cast<long long>(now) + ORVANE_SYNC_PERIOD;
        _orvane_server_next = next;
        _orvane_server_last = now;
        // Those still waiting go whole with the pass.
        for (int n : _orvane_server_redirects.waiting) {
            _orvane_server_redirects.marked[n] = false;
            if (_orvane_server_synced(world, n)) world.items[n].sync_full = 1;
        }
        _orvane_server_redirects.waiting.clear();
        orvane_server_sync_active(net, world);
        orvane_server_sync_items_all(net, world);
    } else {
        _orvane_server_last = now;
        orvane_server_sync_items_now(net, world);
        _orvane_server_send_redirects(net, world, now);
    }
}

void orvane_server_loop(Net* net, Orvane& world) { _orvane_server_loop_at(net, world, driver_timer_get_ticks()); }

void _orvane_server_timer_reset() {
    _orvane_server_last = _ORVANE_SERVER_NEVER;
    _orvane_server_next = 0;
    _orvane_server_refreshes.clear();
    _orvane_server_refresh_logged = false;
    _orvane_server_redirects_clear();
}

void _orvane_server_sync_item_now(Net* net, Orvane& world, int n) {
    if (!net || !_orvane_server_synced(world, n)) return;
    orvane_server_sync_item(net, world, n, ORVANE_SYNC_NORMAL, "");
    world.items[n].fleet_from_n = 0;
}

void _orvane_server_sync_redirect_now(Net* net, Orvane& world, int n, int renumber) {
    if (!net || !_orvane_server_synced(world, n)) return;
    Item& fleet = world.items[n];
    if (renumber && fleet.predict_id) {
        int old_id = fleet.sync_id;
        fleet.sync_id = ++world.sync_counter;
        world.shadow[n].sync_id = fleet.sync_id;
        char text[64];
        snprintf(text, sizeof(text), "%d %d %d %d", n, old_id, fleet.fleet_target, fleet.sync_id);
        net->send("", "F", text, 1);
        return;
    }
    _orvane_server_sync_item_now(net, world, n);
}

// ---------------------------------------------------------------------------------------------
// Prediction map

void _orvane_server_on_reset() {
    _orvane_server_predicted.clear();
    _orvane_server_redirects_clear();
}

void _orvane_server_on_destroy(Orvane& world, int n) {
    if (n < 1 || n >= ORVANE_ITEMS) return;
    int p = world.items[n].predict_id;
    if (p == 0) return;
    auto found = _orvane_server_predicted.find(p);
    // A reused prediction id may by now name another fleet; that entry stays.
    if (found != _orvane_server_predicted.end() && found->second == n) _orvane_server_predicted.erase(found);
}

int _orvane_server_predicted_count() { return static_cast<int>(_orvane_server_predicted.size()); }

int _orvane_server_n_decode(Orvane& world, int x) {
    if (x < ORVANE_PREDICT_MIN) return x;
    auto found = _orvane_server_predicted.find(x);
    if (found == _orvane_server_predicted.end()) return 0;
    // A slot freed without its entry dropped may hold another item by now.
    int n = found->second;
    return item_live(world, n) && world.items[n].predict_id == x ? n : 0;
}

// ---------------------------------------------------------------------------------------------
// Messages from clients

static void _orvane_server_answer_refresh(Net* net, Orvane& world, const std::string& uid) {
    net->send(uid, "R", "", 1);
    orvane_server_sync_ext(net, world, uid);
    int top = _orvane_server_top(world);
    for (int n = 1; n < top; n++)
        if (_orvane_server_synced(world, n)) orvane_server_sync_item(net, world, n, ORVANE_SYNC_JOIN, uid);
}

// A second or more since `then`; a timer that went backwards counts as over too.
static bool _orvane_server_second_over(int then, int now) {
    int elapsed = static_cast<int>(static_cast<unsigned>(now) - static_cast<unsigned>(then));
    return elapsed < 0 || elapsed >= ORVANE_SYNC_PERIOD;
}

// Answers what waited for its second to end, and forgets peers that asked nothing since.
static void _orvane_server_refresh_due(Net* net, Orvane& world, int now) {
    for (auto it = _orvane_server_refreshes.begin(); it != _orvane_server_refreshes.end();) {
        OrvaneServerRefresh& refresh = it->second;
        if (!_orvane_server_second_over(refresh.answered_at, now)) {
            ++it;
        } else if (refresh.pending) {
            refresh.answered_at = now;
            refresh.pending = false;
            _orvane_server_answer_refresh(net, world, it->first);
            ++it;
        } else {
            it = _orvane_server_refreshes.erase(it);
        }
    }
}

static void _orvane_server_handle_refresh(Net* net, Orvane& world, NetMessage& msg, int now) {
    auto found = _orvane_server_refreshes.find(msg.uid);
    if (found == _orvane_server_refreshes.end()) {
        _orvane_server_refreshes[msg.uid].answered_at = now;
        _orvane_server_answer_refresh(net, world, msg.uid);
        return;
    }
    // Still inside the second of the last answer (a due one went out just before this call).
    if (!found->second.pending && (!_orvane_server_refresh_logged ||
                                   _orvane_server_second_over(_orvane_server_refresh_logged_at, now))) {
        _orvane_server_refresh_logged = true;
        _orvane_server_refresh_logged_at = now;
        ryn_iprintf("refresh from %s within a second of the last: answered once when the second is over\n",
                    net_log_text(msg.uid).c_str());
    }
    found->second.pending = true;
}

static bool _orvane_server_is_planet(const Orvane& world, int n) {
    return item_live(world, n) && world.items[n].has_planet;
}

// "send": percent, from, to, from's sync id, prediction id. Anything that fails a check is dropped.
static void _orvane_server_handle_send(Net* net, Orvane& world, NetMessage& msg) {
    int32_t field[5];
    if (!orvane_sync_fields(msg.data, 5, field)) return;
    int sender = _orvane_find_uid(world, msg.uid);
    if (!sender) return;
    int percent = field[0], from = field[1], to = field[2], predict = field[4];
    if (percent < 1 || percent > 100) return;
    if (!_orvane_server_is_planet(world, from) || !_orvane_server_is_planet(world, to)) return;
    // The order refers to the planet as the client knew it; a reused slot is another planet.
    if (field[3] != world.items[from].sync_id) return;
    // A client can only claim prediction ids of its own user slot.
    if (predict != 0 && (predict < ORVANE_PREDICT_MIN || (predict >> 16) != sender)) return;
    if (world.items[from].owner_n != sender) return;

    int fleet = ov_send(world, percent, from, to);
    if (!fleet) return;
    world.items[fleet].predict_id = predict;
    if (predict) _orvane_server_predicted[predict] = fleet;
    // The first "I" carries fleet_from_n and the prediction id, so the client adopts its fleet.
    _orvane_server_sync_item_now(net, world, fleet);
}

// "redirect": fleet slot or prediction id, target, the fleet's sync id (0: not known yet).
static void _orvane_server_handle_redirect(Orvane& world, NetMessage& msg) {
    int32_t field[3];
    if (!orvane_sync_fields(msg.data, 3, field)) return;
    int sender = _orvane_find_uid(world, msg.uid);
    if (!sender) return;
    int fleet = field[0];
    if (fleet >= ORVANE_PREDICT_MIN) fleet = _orvane_server_n_decode(world, fleet);
    if (!item_live(world, fleet) || !world.items[fleet].has_fleet || world.items[fleet].owner_n != sender) return;
    int target = field[1];
    if (!_orvane_server_is_planet(world, target)) return;
    if (field[2] != 0 && field[2] != world.items[fleet].sync_id) return;

    // Marked to go out within the redirects' budget rather than at once; a fleet already due
    // whole (a new one) goes with the next frame as it was.
    bool due = world.items[fleet].sync_full;
    ov_redirect(world, fleet, target);
    if (!due) {
        world.items[fleet].sync_full = 0;
        _orvane_server_mark_redirect(fleet);
    }
}

void orvane_server_handle(Net* net, Orvane& world, NetMessage& msg) {
    _orvane_server_handle_at(net, world, msg, driver_timer_get_ticks());
}

void _orvane_server_handle_at(Net* net, Orvane& world, NetMessage& msg, int now) {
    // Every peer has a uid; the empty one would address every peer at once.
    if (!net || msg.uid.empty()) return;
    _orvane_server_refresh_due(net, world, now);
    if (msg.type == "P") {
        net->send(msg.uid, "P", msg.data, 0);
    } else if (msg.type == "send") {
        _orvane_server_handle_send(net, world, msg);
    } else if (msg.type == "redirect") {
        _orvane_server_handle_redirect(world, msg);
    } else if (msg.type == "refresh" || msg.type == "join" || msg.type == "rejoin") {
        _orvane_server_handle_refresh(net, world, msg, now);
    }
}
