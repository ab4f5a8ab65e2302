// Fuzzes what a server controls in the world sync: any message of the eight types, with item
// images aimed at a small client world that already mirrors a few items. Whatever arrives, every
// slot field of the client world stays inside the table, every float is finite and texts stay ended.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "game.h"
#include "net.h"
#include "orvane.h"
#include "orvane_client.h"
#include "orvane_misc.h"
#include "orvane_planet.h"
#include "orvane_server.h"

// Each input feeds one server message to a client world that persists between inputs, then checks
// that world. The first byte selects the message type and two switches, the second steers slot,
// time and orders, and the rest is the message's data. _seed has to run before the first message,
// as it fills the client from a server world built once; it runs again when the client is empty or
// crowded. After the message and the optional orders, the checks walk the item table, the client
// map and the world's own fields.
static void _check(bool ok, const char* what = "", int index = -1) {
    if (ok) return;
    fprintf(stderr, "orvane_client_handle: %s %d\n", what, index);
    abort();
}

static Game* _game() {
    static Game* game = nullptr;
    if (!game) {
        game = new Game();
        game_init(*game);
    }
    return game;
}

// A server world's items mirrored into the client, so deltas and links find something known.
static void _seed(Net& net, Orvane& client) {
    static Orvane* server = nullptr;
    if (!server) {
        server = new Orvane;
        memset(server, 0, sizeof(Orvane));
        sys_init(*server);
        // A fixed seed makes anything drawn from rand() while the server world is built repeat
        // from run to run, so an input can be replayed.
        srand(1);
        Item& user = user_init(*server, "u1", 0x336699, 0);
        ITEM_SET_TEXT(user.user_uid, "u1");
        for (int k = 0; k < 4; k++) planet_init(*server, user.n, 60.0f * k, 30.0f * k, 30, 40);
        // The arguments 2 and 3 are plain item numbers, so changing what is created above, or its
        // order, can change what they name.
        ov_send(*server, 50, 2, 3);
    }
    // The reset goes ahead of the items; sent after them, it would act on the fresh mirror.
    NetMessage reset;
    reset.type = "R";
    _orvane_client_handle_at(&net, client, reset, 0);
    for (int n = 1; n < server->high_water; n++) {
        if (server->items[n].in_use != 1 || !server->items[n].is_synced) continue;
        NetMessage m;
        m.type = "I";
        m.data = orvane_sync_item_bytes(server->items[n]);
        _orvane_client_handle_at(&net, client, m, 0);
    }
}

// Zero passes too, although the loops over items begin at 1.
static bool _slot(int32_t n) { return n >= 0 && n < ORVANE_ITEMS; }

static void _check_item(const Item& item) {
    const int32_t links[] = {item.n,           item.owner_n,      item.fleet_target,  item.user_team_n, item.fleet_from_n,
                             item.unit_fleet_n, item.unit_target_n, item.contact_n, item.server_n};
    for (int32_t n : links) _check(_slot(n));
    const float floats[] = {item.position_x,  item.position_y,   item.collide_r,     item.area,
                            item.image_w,     item.image_h,      item.image_cx,      item.image_cy,
                            item.image_scale, item.image_a,      item.unit_speed,    item.move_dir,
                            item.steer_x,     item.steer_y,      item.turn_rate,     item.turn_time,
                            item.spin,        item.ships_value,  item.ships_production, item.ships_production_factor,
                            item.ships_value_factor, item.fleet_ships, item.fleet_v_factor, item.fleet_r,
                            item.planet_r,    item.draw_r,       item.draw_x2,       item.draw_y2,
                            item.motion_vx,   item.motion_vy,    item.draw_x3,       item.draw_y3};
    for (size_t k = 0; k < sizeof(floats) / sizeof(floats[0]); k++) {
        // The first value that is not finite prints the item's kinds and aborts with its position
        // in the array above, so index 4 means image_w; reordering the array changes what a report
        // says.
        if (std::isfinite(floats[k])) continue;
        fprintf(stderr, "item %d: planet %d fleet %d unit %d user %d draw %d synced %d\n", item.n, item.has_planet,
                item.has_fleet, item.is_unit, item.has_user, item.has_draw, item.is_synced);
        _check(false, "float not finite, index", static_cast<int>(k));
    }
    // A zero at a fixed index bounds the text before it: title_value can hold at most 15
    // characters, however the message filled it.
    _check(item.title_value[15] == 0 && item.user_uid[15] == 0 && item.label_text[39] == 0);
    _check(item.image_src[15] == 0 && item.fleet_image[15] == 0 && item.user_rank[3] == 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* types[] = {"I", "D", "S", "A", "F", "R", "X", "P"};
    if (size < 2) return 0;
    Game& game = *_game();
    Orvane& world = game.world;
    Net net;
    // The world otherwise carries over, so a failure can depend on earlier inputs as well as the
    // last one.
    if (world.high_water <= 1 || world.live_count > 3000) _seed(net, world);

    NetMessage msg;
    // A first byte of 17 gives type "D" (17 & 7 is 1), leaves bit 8 clear so the image is made
    // whole, and sets bit 16 so orders follow.
    msg.type = types[data[0] & 7];
    msg.data.assign(reinterpret_cast<const char*>(data + 2), size - 2);
    bool image = msg.type == "I" || msg.type == "D" || msg.type == "S";
    // Most item images are whole and aimed at the first slots, so they reach the item code.
    if (image && !(data[0] & 8)) {
        // Short data is padded with zeros and long data cut to exactly one Item; then bytes 4 to 7
        // are overwritten with a slot from 1 to 12. A second byte of 30 gives slot 7.
        msg.data.resize(sizeof(Item), '\0');
        int32_t slot = 1 + data[1] % 12;
        memcpy(&msg.data[4], &slot, sizeof(slot));
    }
    _orvane_client_handle_at(&net, world, msg, 1000 + data[1]);
    if (data[0] & 16) {
        // The player's orders between messages: a send from a mirrored planet, a redirect.
        int from = world.client_map[2], to = world.client_map[1 + data[1] % 6];
        // With a second byte of 30 the amount is 31 and the target is client_map[1].
        orvane_client_send(&net, world, 1 + data[1] % 100, from, to);
        orvane_client_redirect(&net, world, world.client_map[6], to);
    }

    _check(world.high_water >= 1 && world.high_water <= ORVANE_ITEMS);
    _check(world.client_map_count >= 0 && world.client_map_count <= ORVANE_ITEMS);
    int live = 0;
    for (int n = 1; n < ORVANE_ITEMS; n++) {
        const Item& item = world.items[n];
        if (item.in_use != 1) continue;
        live++;
        // high_water is one past the highest slot in use, so a live item at or above it would be
        // missed by a scan that stops there, as the one in _seed does.
        _check(n < world.high_water);
        _check_item(item);
    }
    // Recounted from the whole table, because the running count also decides when the world is
    // seeded again.
    _check(live == world.live_count);
    for (int s = 0; s < ORVANE_ITEMS; s++) _check(_slot(world.client_map[s]));
    const float world_floats[] = {world.view_x,   world.view_y,   world.view_w,   world.view_h,
                                  world.bounds_x, world.bounds_y, world.bounds_w, world.bounds_h};
    for (float f : world_floats) _check(std::isfinite(f), "view or bounds not finite");
    _check(world.lag >= 0 && world.lag <= 1000 && world.bkgr_src[15] == 0);
    for (float f : game.ui.matrix.m) _check(std::isfinite(f), "view transform not finite");
    return 0;
}
