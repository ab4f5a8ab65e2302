// Client and server worlds over ENet on 127.0.0.1: a server world with its own NetServer, and the
// Game's world as the client. The server binds port 0, so parallel copies never share a port.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>

#include "game.h"
#include "net_client.h"
#include "net_pack.h"
#include "net_server.h"
#include "net_ticket_fixture.h"
#include "orvane_client.h"
#include "orvane_loop.h"
#include "orvane_planet.h"
#include "orvane_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// The server is opened with this secret and join signs its tickets with it, so both sides must use
// the same text.
const char* kSecret = "loopback-secret";

// A test fills server_world first, then calls join, then drives both sides with pump. Nothing
// moves between pumps: no thread runs here, so values read after a pump stay put until the next
// one.
class ClientLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(enet_initialize(), 0);
        game.reset(new Game());
        game_init(*game);
        // These resets take no world or connection, so timing left by an earlier test in the same
        // process would otherwise carry into this one.
        _orvane_server_timer_reset();
        _orvane_client_timer_reset();
        srand(4242);
        server_world.reset(new Orvane);
        // Plain new leaves Orvane's simple members indeterminate, so the bytes are zeroed before
        // sys_init builds on them.
        memset(server_world.get(), 0, sizeof(Orvane));
        sys_init(*server_world);
        server.reset(new NetServer());
        server->init("", 0, "server", "Server", kSecret);
        server->open();
        ASSERT_NE(server->port, 0);
    }
    void TearDown() override {
        // The client is a raw pointer made by join, so a test that never joined has nothing to
        // free. It is closed before it is deleted, and while the server is still open.
        if (game->client) {
            game->client->deinit();
            delete game->client;
            game->client = nullptr;
        }
        server->deinit();
    }

    void join(const char* uid, const char* name) {
        game->client = new NetClient();
        game->client->init("127.0.0.1", server->port, uid, name, ticket_now(kSecret, uid, name));
        game->client->open();
    }

    // One frame of each side in the shell's order, then dt seconds of simulation on both.
    void frame(float dt) {
        // The sync step comes before the network step, so what it queues can leave in the same
        // frame. Both inboxes are then drained to the end, so no message waits behind for a later
        // frame.
        Orvane& sw = *server_world;
        orvane_server_loop(server.get(), sw);
        server->loop(1);
        NetMessage m;
        while (server->poll(&m)) orvane_server_handle(server.get(), sw, m);
        orvane_client_loop(game->client, game->world);
        game->client->loop(1);
        while (game->client->poll(&m)) orvane_client_handle(game->client, game->world, m);
        // With dt at 0 neither world is simulated, which lets a test compare positions and ship
        // counts exactly. Otherwise both advance by the same dt.
        if (dt > 0) {
            sys_loop(sw, dt, 0);
            sys_loop(game->world, dt, 0);
        }
    }
    // The limit ms is wall time while dt is simulated time per frame, so the two are independent:
    // at 0.05 twenty frames make one simulated second. The condition is tested after a frame,
    // never before the first.
    bool pump(const std::function<bool()>& done, float dt = 0, int ms = 5000) {
        auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            frame(dt);
            if (done()) return true;
        }
        return false;
    }

    // Takes a server slot and follows client_map to the client's item, which may sit in another
    // slot. Null means that the client has no live item for it yet.
    Item* local(int s) {
        int n = game->world.client_map[s];
        return item_live(game->world, n) ? &game->world.items[n] : nullptr;
    }
    static int fleets(const Orvane& w) {
        int count = 0;
        // Slot 0 is skipped and high_water is one past the last slot looked at.
        for (int n = 1; n < w.high_water; n++)
            if (w.items[n].in_use == 1 && w.items[n].has_fleet) count++;
        return count;
    }
    bool all_mapped() {
        for (int s = 1; s < server_world->high_water; s++)
            if (item_live(*server_world, s) && server_world->items[s].is_synced && !local(s)) return false;
        return true;
    }
    // Slot 0 stands for no item and stays 0, so an unowned item compares equal on both sides.
    int mapped(int s) { return s ? game->world.client_map[s] : 0; }

    std::unique_ptr<Game> game;
    std::unique_ptr<Orvane> server_world;
    std::unique_ptr<Net> server;
};

TEST_F(ClientLoopback, JoinMirrorsTheWorldAndAPredictedSendCapturesAlike) {
    Orvane& sw = *server_world;
    Item& neutral = user_init(sw, "neutral", 0x808080, 0);
    Item& alice = user_init(sw, "Alice", 0x00ff00, 0);
    ITEM_SET_TEXT(alice.user_uid, "u1");
    // With production off, ship counts change only through the send and the capture, which makes
    // the totals below exact.
    neutral.ships_production_enabled = 0;
    alice.ships_production_enabled = 0;
    int u = alice.n;
    int a = planet_init(sw, u, 100, 100, 20, 40).n;
    int b = planet_init(sw, neutral.n, 220, 100, 20, 10).n;
    int c = planet_init(sw, neutral.n, 100, 300, 50, 5).n;
    ITEM_SET_TEXT(sw.bkgr_src, "nebula");

    join("u1", "Alice");
    ASSERT_TRUE(pump([&] { return all_mapped(); }));

    int synced = 0;
    for (int s = 1; s < sw.high_water; s++) {
        const Item& S = sw.items[s];
        if (S.in_use != 1 || !S.is_synced) continue;
        synced++;
        const Item* L = local(s);
        ASSERT_NE(L, nullptr) << s;
        EXPECT_EQ(L->server_n, s);
        EXPECT_EQ(L->sync_id, S.sync_id) << s;
        // Owner and team are slot numbers, and each world has its own, so the server's are
        // translated before they are compared.
        EXPECT_EQ(L->owner_n, mapped(S.owner_n)) << s;
        EXPECT_EQ(L->user_team_n, mapped(S.user_team_n)) << s;
        EXPECT_EQ(L->has_planet, S.has_planet) << s;
        EXPECT_EQ(L->has_user, S.has_user) << s;
        EXPECT_EQ(L->position_x, S.position_x) << s;
        EXPECT_EQ(L->position_y, S.position_y) << s;
        EXPECT_EQ(L->ships_value, S.ships_value) << s;
        EXPECT_EQ(L->ships_production, S.ships_production) << s;
        EXPECT_STREQ(L->title_value, S.title_value) << s;
        EXPECT_STREQ(L->user_uid, S.user_uid) << s;
        EXPECT_EQ(0, memcmp(&L->planet_style, &S.planet_style, sizeof(PlanetStyle))) << s;
    }
    // Two users and three planets. The client's live count must match too, so it holds no extras
    // and the join made no second user for u1.
    EXPECT_EQ(synced, 5);
    EXPECT_EQ(game->world.live_count, 5);
    EXPECT_STREQ(game->world.bkgr_src, "nebula");

    // The player's send: one local fleet at once, taken over by the server's when it arrives.
    int la = local(a)->n, lb = local(b)->n;
    // The client is given its own slot numbers here, not the server's. No frame runs before the
    // next check, so the fleet found there can only be the local prediction.
    orvane_client_send(game->client, game->world, 50, la, lb);
    ASSERT_EQ(fleets(game->world), 1);
    int predicted = 0;
    for (int n = 1; n < game->world.high_water; n++)
        if (game->world.items[n].in_use == 1 && game->world.items[n].has_fleet) predicted = n;
    const Item& fleet = game->world.items[predicted];
    // The upper 16 bits carry the player's server slot, not the local one.
    EXPECT_EQ(fleet.predict_id >> 16, u);
    // The reference stays on the predicted slot, so server_n turning nonzero shows that this very
    // item was adopted.
    ASSERT_TRUE(pump([&] { return fleets(sw) == 1 && fleet.server_n != 0; }));
    int s = 0;
    for (int n = 1; n < sw.high_water; n++)
        if (sw.items[n].in_use == 1 && sw.items[n].has_fleet) s = n;
    // Still one fleet: a second would mean the server's copy was added beside the prediction.
    EXPECT_EQ(fleets(game->world), 1);
    EXPECT_EQ(game->world.client_map[s], predicted);
    EXPECT_EQ(fleet.server_n, s);
    EXPECT_EQ(fleet.sync_id, sw.items[s].sync_id);
    EXPECT_EQ(fleet.predict_id, sw.items[s].predict_id);

    // Both worlds fly it in; the capture leaves the same owner and ship count on both sides.
    ASSERT_TRUE(pump(
        [&] {
            // The lookup is repeated every frame and checked for null before use. Owners are
            // compared through local because the slot numbers may differ.
            const Item* lbp = local(b);
            return fleets(sw) == 0 && fleets(game->world) == 0 && sw.items[b].owner_n == u && lbp &&
                   lbp->owner_n == local(u)->n && lbp->ships_value == sw.items[b].ships_value;
        },
        0.05f, 10000));
    // Half of 40 ships is 20; taking a planet held by 10 leaves 10.
    EXPECT_NEAR(sw.items[b].ships_value, 10.0f, 1e-3);
    EXPECT_EQ(local(a)->ships_value, sw.items[a].ships_value);
    EXPECT_EQ(local(c)->owner_n, local(neutral.n)->n);
}

}  // namespace
