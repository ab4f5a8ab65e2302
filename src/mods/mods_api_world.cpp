// The facade's world operations: creating items and particles, orders to fleets and planets,
// destruction and immediate sync, the selection mark, the view, bounds and clip rectangles, and
// the sounds and music a mod plays.
#include <algorithm>
#include <cstring>

#include "game.h"
#include "mods_api.h"
#include "net.h"
#include "orvane_fleet.h"
#include "orvane_misc.h"
#include "orvane_parts.h"
#include "orvane_planet.h"
#include "orvane_server.h"
#include "orvane_ui.h"
#include "orvane_unit.h"

// Turns a mod's calls into operations on the game's world, with items named by number in both
// directions. Numbers guarded by this check must belong to a live item; otherwise the call logs
// the tag, sets the API error and returns 0, false or nothing before it acts. Fleet orders are
// followed at once by a sync call, while changes to the view, the bounds and settled planets raise
// ext_changed in the world.
bool ModsAPI::_item_ok(int n, const char* tag) {
    if (item_live(game->world, n)) return true;
    log_printf("ModsAPI::%s:%d invalid item\n", tag, n);
    api_error_set("invalid item");
    return false;
}

int ModsAPI::team_init(std::string name, int color) {
    // The leading :: picks the world's function; without it the method's own name would hide that
    // one.
    Item& team = ::team_init(game->world, name.c_str(), static_cast<uint32_t>(color));
    // The team flag (byte 21) marks team items, so the query's bare word "team" finds them.
    if (team.in_use == 1) team.reserved_21 = 1;
    return team.n;
}

int ModsAPI::user_init(std::string name, int color, int team) {
    return ::user_init(game->world, name.c_str(), static_cast<uint32_t>(color), team).n;
}

int ModsAPI::planet_init(int uid, float x, float y, float production, float ships) {
    if (!_item_ok(uid, "planet_init:uid")) return 0;
    return ::planet_init(game->world, uid, x, y, production, ships).n;
}

int ModsAPI::fleet_init(int uid, float ships, int from, int to) {
    // Tested from left to right and stopped at the first failure, so the error names one argument.
    if (!_item_ok(uid, "fleet_init:uid") || !_item_ok(from, "fleet_init:from") || !_item_ok(to, "fleet_init:to"))
        return 0;
    Item& fleet = ::fleet_init(game->world, uid, ships, from, to);
    // An item that is not in use means no fleet was made, and the mod gets 0 for it.
    int n = fleet.in_use == 1 ? fleet.n : 0;
    orvane_server_sync_item_now(n);
    return n;
}

int ModsAPI::item_init() { return ::item_init(game->world).n; }

void ModsAPI::part_init(const char* name, float d, float x, float y, float r, float q, float a, float vx, float vy,
                        float vr, float vq, float va) {
    Particle& part = ::part_init(game->world);
    // A null name becomes an empty text first, since building a std::string from null is
    // undefined.
    std::string image = mods_asset_name(name ? name : "");
    ITEM_SET_TEXT(part.image, image.c_str());
    part.life = d;
    part.x = x;
    part.y = y;
    part.size = r;
    part.angle = q;
    part.alpha = a;
    part.vx = vx;
    part.vy = vy;
    part.size_rate = vr;
    part.angle_rate = vq;
    part.alpha_rate = va;
}

int ModsAPI::fleet_send(int percent, int from, int to) {
    if (!_item_ok(from, "fleet_send:from") || !_item_ok(to, "fleet_send:to")) return 0;
    int n = ov_send(game->world, percent, from, to);
    orvane_server_sync_item_now(n);
    return n;
}

void ModsAPI::fleet_redirect(int fleet, int to) {
    if (!_item_ok(fleet, "fleet_redirect:fleet") || !_item_ok(to, "fleet_redirect:to")) return;
    // The redirect comes before the sync, so that the sync finds the new target in place.
    ov_redirect(game->world, fleet, to);
    orvane_server_sync_redirect_now(fleet, 1);
}

void ModsAPI::planet_chown(int pid, int uid) {
    if (!_item_ok(pid, "planet_chown:pid") || !_item_ok(uid, "planet_chown:uid")) return;
    ov_chown(game->world, pid, uid);
}

// A unit is first taken out through unit_destroy, which may end its fleet as well; other items go
// straight to ov_destroy.
void ModsAPI::item_destroy(int n) {
    if (!_item_ok(n, "item_destroy:n")) return;
    Orvane& world = game->world;
    Item& item = world.items[n];
    if (item.is_unit) {
        // Freed alone, a unit would leave its fleet counting it forever: a fleet that never dies.
        int fleet = item.unit_fleet_n;
        // Both sync flags are read before unit_destroy, because afterwards the unit and perhaps
        // its fleet are gone.
        bool synced = item.is_synced;
        bool fleet_synced = item_live(world, fleet) && world.items[fleet].is_synced;
        unit_destroy(world, item);
        // Raised when the unit itself was synced, or when a synced fleet died with it. If an
        // unsynced unit leaves a fleet that lives on, this line leaves the flag alone.
        if (synced || (fleet_synced && !item_live(world, fleet))) world.destroyed = 1;
    }
    ov_destroy(world, n);
}

void ModsAPI::item_sync(int n) {
    if (!_item_ok(n, "item_sync:n")) return;
    orvane_server_sync_item_now(n);
}

bool ModsAPI::item_selected(int n) {
    if (!_item_ok(n, "item_selected:n")) return false;
    // The check above also keeps n a valid index into sel; a bad number reads as not selected.
    return game->ui.sel[n] != 0;
}

void ModsAPI::planets_settle(float x, float y, float w, float h) {
    ov_settle(game->world, x, y, w, h);
    game->world.ext_changed = 1;
}

void ModsAPI::view_set(float x, float y, float w, float h) {
    Orvane& world = game->world;
    // A headless game stores the rectangle directly, while one with a window passes it through the
    // ui state. Both then mark the view as given.
    if (game->headless) {
        world.view_x = x;
        world.view_y = y;
        world.view_w = w;
        world.view_h = h;
    } else {
        ui_view_set(world, game->ui, x, y, w, h);
    }
    world.view_given = 1;
    world.ext_changed = 1;
}

void ModsAPI::bounds_set(float x, float y, float w, float h) {
    Orvane& world = game->world;
    world.ext_changed = 1;
    world.bounds_x = x;
    world.bounds_y = y;
    world.bounds_w = w;
    world.bounds_h = h;
}

void ModsAPI::clip_set(float x, float y, float w, float h) {
    // A hosting game ignores the call and keeps its clip rectangle as it was.
    if (game->server) return;
    Orvane& world = game->world;
    world.clip_x = x;
    world.clip_y = y;
    world.clip_w = w;
    world.clip_h = h;
}

void ModsAPI::play_sound(std::string name) { game->audio.play_sound(mods_asset_name(name).c_str()); }

void ModsAPI::play_music(std::string name) { game->audio.play_music(mods_asset_name(name).c_str()); }
