// Client world sync in-process: a server world and its plain Net endpoint make the messages with
// the server's own encoders; the Game's world is the client that takes them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "game.h"
#include "mods_api.h"
#include "net.h"
#include "net_client.h"
#include "orvane_client.h"
#include "orvane_misc.h"
#include "orvane_loop.h"
#include "orvane_planet.h"
#include "orvane_server.h"
#include "orvane_ui.h"

namespace {

// Fields other than type and data keep the defaults of NetMessage.
NetMessage message(const char* type, const std::string& data) {
    NetMessage m;
    m.type = type;
    m.data = data;
    return m;
}

// Copies the raw bytes of an item, the payload of an "I" message. The length is passed on
// explicitly because an item is full of zero bytes.
std::string image(const Item& item) { return std::string(reinterpret_cast<const char*>(&item), sizeof(Item)); }

// Holds two worlds that share nothing. What the server queues in server_net reaches the client
// only through deliver(), and the client's orders wait in client_net until deliver_orders(), so a
// test can look at the queues in between and choose the time of arrival.
class ClientSync : public ::testing::Test {
protected:
    void SetUp() override {
        game.reset(new Game());
        game_init(*game);
        // Points into the Game, so it is valid only as long as game is not replaced.
        client = &game->world;
        server.reset(new Orvane);
        // The server world is cleared first and then set up by sys_init, as it does not come from
        // a Game.
        memset(server.get(), 0, sizeof(Orvane));
        sys_init(*server);
        server_net.reset(new Net());
        client_net.reset(new Net());
        // The timers are kept outside the worlds and endpoints, so new objects alone would not
        // stop one case from affecting the next.
        _orvane_server_timer_reset();
        _orvane_client_timer_reset();
        handle("R", "");  // forgets predictions of earlier cases
        srand(12345);
    }

    // Skips the queues and hands the message over directly. The time is a parameter, which lets
    // the tests for holds and lag run without waiting.
    void handle(const char* type, const std::string& data, int now = 0) {
        NetMessage m = message(type, data);
        _orvane_client_handle_at(client_net.get(), *client, m, now);
    }
    // Everything the server queued goes to the client, in order.
    void deliver(int now = 0) {
        // The swap empties the queue before anything is handled, so after a later sync outgoing[0]
        // is the first new message.
        std::vector<NetMessage> sent;
        sent.swap(server_net->outgoing);
        for (NetMessage& m : sent) _orvane_client_handle_at(client_net.get(), *client, m, now);
    }
    // Everything the client queued goes to the server as from uid.
    void deliver_orders(const char* uid) {
        std::vector<NetMessage> sent;
        sent.swap(client_net->outgoing);
        for (NetMessage& m : sent) {
            // The client's messages do not name their sender, so the uid is filled in here before
            // the server looks at the order.
            m.uid = uid;
            orvane_server_handle(server_net.get(), *server, m);
        }
    }

    // Returns the server slot. Production is switched off so that ship counts can be compared with
    // exact numbers later.
    int user(const char* uid, uint32_t color) {
        Item& u = user_init(*server, uid, color, 0);
        ITEM_SET_TEXT(u.user_uid, uid);
        u.ships_production_enabled = 0;
        return u.n;
    }
    // The owner is a server slot, with 0 for a planet nobody owns. The result is a server slot too
    // and has to go through local() before it is used on the client.
    int planet(int owner, float x, float y, float ships) { return planet_init(*server, owner, x, y, 20, ships).n; }

    // The local item that stands for server slot s, or nullptr.
    Item* local(int s) {
        // A map entry of 0 means that no local item stands for this slot.
        int n = client->client_map[s];
        return item_live(*client, n) ? &client->items[n] : nullptr;
    }
    int live(bool (*pred)(const Item&)) const {
        int count = 0;
        // Slot 0 never holds an item, and high_water is one past the last slot to look at, so an
        // empty world has a high_water of 1.
        for (int n = 1; n < client->high_water; n++)
            if (client->items[n].in_use == 1 && pred(client->items[n])) count++;
        return count;
    }
    static bool is_fleet(const Item& i) { return i.has_fleet; }
    static bool is_unit(const Item& i) { return i.is_unit; }

    // A client world that already holds an item of its own, so local slots differ from the server's.
    void shift_local_slots() {
        // This item takes the first free slot, which moves the server's items up by one and
        // exposes links that were copied without translation.
        Item& own = item_init(*client);
        own.is_synced = 0;
    }

    std::unique_ptr<Game> game;
    Orvane* client = nullptr;
    std::unique_ptr<Orvane> server;
    std::unique_ptr<Net> server_net;
    std::unique_ptr<Net> client_net;
};

TEST_F(ClientSync, NewItemsGetLocalSlotsAndTranslatedLinks) {
    shift_local_slots();
    int u = user("u1", 0x00ff00);
    int a = planet(u, 100, 100, 30);
    int b = planet(0, 300, 100, 10);
    // Set by hand so that the drop to 0 after the sync can be seen.
    game->ui.initialised = 1;
    orvane_server_sync_items_all(server_net.get(), *server);
    deliver();
    EXPECT_EQ(game->ui.initialised, 0);  // new planets: the view is fitted again

    ASSERT_NE(local(u), nullptr);
    ASSERT_NE(local(a), nullptr);
    ASSERT_NE(local(b), nullptr);
    // With one local item in front, server slot n lands in local slot n + 1.
    EXPECT_EQ(local(u)->n, u + 1);
    EXPECT_EQ(local(a)->n, a + 1);
    EXPECT_EQ(local(a)->server_n, a);
    // On the server the owner is slot u. An untranslated link would point at a different item
    // here.
    EXPECT_EQ(local(a)->owner_n, local(u)->n);
    EXPECT_EQ(local(b)->owner_n, 0);
    EXPECT_EQ(local(u)->user_team_n, local(u)->n);
    EXPECT_EQ(local(a)->sync_id, server->items[a].sync_id);
    // client_reverse is indexed by server slot and holds the sync id last taken for it;
    // client_map_count is one past the highest server slot known.
    EXPECT_EQ(client->client_reverse[a], server->items[a].sync_id);
    EXPECT_EQ(client->client_map_count, b + 1);
    EXPECT_STREQ(local(u)->user_uid, "u1");
    EXPECT_FLOAT_EQ(local(a)->ships_value, 30.0f);
    // The shadow keeps the server's own bytes, links included. A delta is a difference against
    // that copy, so translating links in the shadow would spoil the next one.
    EXPECT_EQ(0, memcmp(&client->shadow[a], &server->items[a], sizeof(Item)));

    // A delta of a known item updates it in place.
    server->items[a].ships_value = 44;
    orvane_server_sync_items_all(server_net.get(), *server);
    // Makes sure the change really travels as a delta; a whole copy would pass the checks below
    // without testing the update in place.
    ASSERT_EQ(server_net->outgoing[1].type, "D");
    deliver();
    EXPECT_FLOAT_EQ(local(a)->ships_value, 44.0f);
    EXPECT_EQ(local(a)->n, a + 1);
}

TEST_F(ClientSync, DeltaWithAnotherSyncIdReplacesTheItem) {
    int u = user("u1", 0x00ff00);
    int b = planet(u, 300, 100, 10);
    orvane_server_sync_items_all(server_net.get(), *server);
    deliver();
    int old_local = local(b)->n;
    int old_id = local(b)->sync_id;

    // Destroying and creating at once reuses the server slot, so old and new planet differ in
    // their sync id and not in their slot.
    ov_destroy(*server, b);
    Item& again = planet_init(*server, u, 50, 60, 20, 7);
    ASSERT_EQ(again.n, b);
    again.sync_full = 0;  // the client only gets the delta against the old planet
    // Sends this one slot and no active list. The sync id inside the delta is then the client's
    // only sign that the old planet is gone.
    orvane_server_sync_item(server_net.get(), *server, b, ORVANE_SYNC_NORMAL, "");
    ASSERT_EQ(server_net->outgoing[0].type, "D");
    deliver();

    ASSERT_NE(local(b), nullptr);
    EXPECT_NE(local(b)->sync_id, old_id);
    EXPECT_EQ(local(b)->sync_id, again.sync_id);
    EXPECT_EQ(local(b)->owner_n, local(u)->n);
    EXPECT_FLOAT_EQ(local(b)->position_x, 50.0f);
    EXPECT_FLOAT_EQ(local(b)->ships_value, 7.0f);
    EXPECT_EQ(local(b)->n, old_local);  // the freed slot is taken again
    // One user and one planet: the replaced planet must not stay behind as a second item.
    EXPECT_EQ(client->live_count, 2);
}

TEST_F(ClientSync, ActiveListDeletesFleetsWithTheirUnits) {
    int u = user("u1", 0x00ff00);
    int a = planet(u, 100, 100, 40);
    int b = planet(0, 400, 100, 10);
    orvane_server_sync_items_all(server_net.get(), *server);
    deliver();
    // Half of the 40 ships leave, so 20 stay on the planet and 20 fly.
    int f = ov_send(*server, 50, a, b);
    ASSERT_NE(f, 0);
    _orvane_server_sync_item_now(server_net.get(), *server, f);
    deliver();
    ASSERT_NE(local(f), nullptr);
    EXPECT_GT(live(is_unit), 0);
    EXPECT_EQ(live(is_fleet), 1);
    // The fleet's first sync takes its ships off the source planet, as the server did.
    EXPECT_NEAR(local(a)->ships_value, 20.0f, 1e-4);
    EXPECT_NEAR(local(f)->fleet_ships, 20.0f, 1e-4);

    // The client is not told about the fleet directly. It has to notice that the active list no
    // longer has it, and then remove the units that belong to it as well.
    ov_destroy(*server, f);
    orvane_server_sync_active(server_net.get(), *server);
    EXPECT_EQ(server_net->outgoing[0].flags, 1);
    deliver();
    EXPECT_EQ(live(is_fleet), 0);
    EXPECT_EQ(live(is_unit), 0);
    EXPECT_EQ(client->client_map[f], 0);
    // With the fleet gone, planet b is again the highest known server slot, so the count shrinks
    // to b + 1.
    EXPECT_EQ(client->client_map_count, b + 1);
    EXPECT_NE(local(a), nullptr);

    // A short list changes nothing.
    handle("A", std::string(100, '\0'));
    EXPECT_NE(local(a), nullptr);
}

TEST_F(ClientSync, PredictedSendIsAdoptedByTheServersFleet) {
    // The lag feeds both the slower fleet speed and the length of the hold on the source planet,
    // checked below.
    client->lag = 200;
    int u = user("u1", 0x00ff00);
    int a = planet(u, 100, 100, 40);
    int b = planet(0, 500, 100, 10);
    orvane_server_sync_items_all(server_net.get(), *server);
    deliver();
    int la = local(a)->n, lb = local(b)->n;
    // The prediction id has the user's slot in its upper bits and the low 16 bits of this counter
    // below: 0x12345 gives 0x2345.
    client->sync_counter = 0x12345;

    _orvane_client_send_at(client_net.get(), *client, 50, la, lb, 10000);
    ASSERT_EQ(live(is_fleet), 1);
    int fleet_n = 0;
    for (int n = 1; n < client->high_water; n++)
        if (client->items[n].in_use == 1 && client->items[n].has_fleet) fleet_n = n;
    Item& fleet = client->items[fleet_n];
    int p = (u << 16) | 0x2345;
    EXPECT_EQ(fleet.predict_id, p);
    // A sync id of 0 marks a fleet the server has not confirmed yet; the prediction id is what
    // identifies it until then.
    EXPECT_EQ(fleet.sync_id, 0);
    EXPECT_EQ(fleet.hold_until, -1);
    EXPECT_NEAR(fleet.fleet_ships, 20.0f, 1e-4);
    EXPECT_EQ(fleet.ships_synced, static_cast<int>(fleet.fleet_ships));
    // The hold lasts 300 ms from the order at 10000, longer than the lag of 200, so that counts
    // the server sent before it knew of the order do not put the ships back.
    EXPECT_EQ(client->items[la].hold_until, 10300);
    EXPECT_NEAR(client->items[la].ships_value, 20.0f, 1e-4);
    EXPECT_EQ(_orvane_client_predicted_count(), 1);
    // Flying the distance takes one lag longer than at the owner's speed of 40.
    double d = std::hypot(500.0 - fleet.position_x, 100.0 - fleet.position_y);
    EXPECT_NEAR(fleet.unit_speed, d / (d / 40 + 0.2), 1e-3);
    ASSERT_EQ(client_net->outgoing.size(), 1u);
    EXPECT_EQ(client_net->outgoing[0].type, "send");
    EXPECT_EQ(client_net->outgoing[0].flags, 1);
    // The order gives percent, source, target, the source's sync id and the prediction id. The
    // slots are the server's, and the sync id ties the order to this very planet rather than to a
    // later one in the same slot.
    EXPECT_EQ(client_net->outgoing[0].data, "50 " + std::to_string(a) + " " + std::to_string(b) + " " +
                                                std::to_string(server->items[a].sync_id) + " " + std::to_string(p));

    deliver_orders("u1");
    ASSERT_EQ(server_net->outgoing.size(), 1u);
    ASSERT_EQ(server_net->outgoing[0].type, "I");
    // The server chose its own slot for the fleet, so it has to be looked up.
    int s = 0;
    for (int n = 1; n < server->high_water; n++)
        if (server->items[n].in_use == 1 && server->items[n].has_fleet) s = n;
    // 10050 lies inside the hold that runs to 10300.
    deliver(10050);
    EXPECT_EQ(live(is_fleet), 1);
    // The server's fleet is tied to the predicted one through the prediction id. The local slot
    // stays the same, so the reference fleet is still valid and no second fleet appears.
    EXPECT_EQ(client->client_map[s], fleet_n);
    EXPECT_EQ(fleet.server_n, s);
    EXPECT_EQ(fleet.sync_id, server->items[s].sync_id);
    EXPECT_EQ(client->client_predict[s], p);
    // The source planet keeps its predicted count while the hold lasts.
    EXPECT_NEAR(client->items[la].ships_value, 20.0f, 1e-4);

    // "F" renumbers the fleet and turns it; every check failing leaves it alone.
    int old_id = fleet.sync_id;
    // A third planet gives the redirect a target that differs from the present one.
    int c = planet(0, 100, 400, 5);
    orvane_server_sync_items_all(server_net.get(), *server);
    deliver(10050);
    ASSERT_NE(local(c), nullptr);
    // An "F" holds the fleet's server slot, its current sync id, the new target's server slot and
    // the new sync id. The cases are a wrong sync id, slot 0, a slot past the table, a target past
    // the table, a target slot without an item, a missing field, a word in place of a number, and
    // no text.
    const std::string bad[] = {
        std::to_string(s) + " " + std::to_string(old_id + 1) + " " + std::to_string(c) + " 999",
        "0 " + std::to_string(old_id) + " " + std::to_string(c) + " 999",
        "4096 " + std::to_string(old_id) + " " + std::to_string(c) + " 999",
        std::to_string(s) + " " + std::to_string(old_id) + " 4096 999",
        std::to_string(s) + " " + std::to_string(old_id) + " 4000 999",
        std::to_string(s) + " " + std::to_string(old_id) + " " + std::to_string(c),
        std::to_string(s) + " " + std::to_string(old_id) + " " + std::to_string(c) + " x",
        "",
    };
    for (const std::string& text : bad) {
        handle("F", text);
        EXPECT_EQ(fleet.sync_id, old_id) << text;
        EXPECT_EQ(fleet.fleet_target, lb) << text;
    }
    handle("F", std::to_string(s) + " " + std::to_string(old_id) + " " + std::to_string(c) + " 999");
    EXPECT_EQ(fleet.fleet_target, local(c)->n);
    EXPECT_EQ(fleet.sync_id, 999);
    // The new sync id has to reach the item, client_reverse and the shadow together. If one kept
    // the old id, the next delta could be taken for a different item and replace the fleet.
    EXPECT_EQ(client->client_reverse[s], 999);
    EXPECT_EQ(client->shadow[s].sync_id, 999);
}

TEST_F(ClientSync, OrdersBesideTheServerGoOutUnpredicted) {
    int u = user("u1", 0x00ff00);
    int a = planet(u, 100, 100, 40);
    int b = planet(u, 300, 100, 10);
    orvane_server_sync_items_all(server_net.get(), *server);
    deliver();
    int la = local(a)->n, lb = local(b)->n;

    // A pure client turns its fleet at once and names the server's slots.
    _orvane_client_send_at(client_net.get(), *client, 30, la, lb, 0);
    int fleet = 0;
    for (int n = 1; n < client->high_water; n++)
        if (client->items[n].in_use == 1 && client->items[n].has_fleet) fleet = n;
    ASSERT_NE(fleet, 0);
    // Drops the send order so that the redirect is the first message in the queue.
    client_net->outgoing.clear();
    orvane_client_redirect(client_net.get(), *client, fleet, la);
    EXPECT_EQ(client->items[fleet].fleet_target, la);
    ASSERT_EQ(client_net->outgoing.size(), 1u);
    EXPECT_EQ(client_net->outgoing[0].type, "redirect");
    EXPECT_EQ(client_net->outgoing[0].flags, 1);
    // The fleet has no server slot yet, so the order names it by its prediction id. The target is
    // already given as the server's slot.
    EXPECT_EQ(client_net->outgoing[0].data,
              std::to_string(client->items[fleet].predict_id) + " " + std::to_string(a) + " 0");

    // Beside the server the order only travels: no local fleet, prediction id 0, slots as given.
    Net hosted;
    // A server endpoint in the Game is what marks this client as running beside the server. The
    // pointer is cleared again below, before the checks, because hosted is gone when the test body
    // ends.
    game->server = &hosted;
    client_net->outgoing.clear();
    int fleets_before = live(is_fleet);
    _orvane_client_send_at(client_net.get(), *client, 30, la, lb, 0);
    orvane_client_redirect(client_net.get(), *client, fleet, lb);
    game->server = nullptr;
    EXPECT_EQ(live(is_fleet), fleets_before);
    // The fleet keeps the target of the earlier redirect; here only the server may turn it.
    EXPECT_EQ(client->items[fleet].fleet_target, la);
    ASSERT_EQ(client_net->outgoing.size(), 2u);
    EXPECT_EQ(client_net->outgoing[0].data, "30 " + std::to_string(la) + " " + std::to_string(lb) + " " +
                                                std::to_string(client->items[la].sync_id) + " 0");
    // Here the fleet is named by its slot as passed in, not by its prediction id as in the pure
    // client above.
    EXPECT_EQ(client_net->outgoing[1].data, std::to_string(fleet) + " " + std::to_string(lb) + " 0");
}

TEST_F(ClientSync, PlanetOnHoldKeepsItsShipsUntilTheOwnerChanges) {
    int u = user("u1", 0x00ff00);
    int v = user("u2", 0xff0000);
    int a = planet(u, 100, 100, 40);
    orvane_server_sync_items_all(server_net.get(), *server);
    deliver();
    // From here on the name planet means the client's item and hides the helper function.
    Item& planet = *local(a);
    planet.ships_value = 3;
    planet.hold_until = 5000;

    server->items[a].ships_value = 33;
    orvane_server_sync_items_all(server_net.get(), *server);
    // One millisecond before the hold ends, the server's 33 is dropped and the predicted 3 stays.
    deliver(4999);
    EXPECT_FLOAT_EQ(planet.ships_value, 3.0f);
    EXPECT_EQ(planet.hold_until, 5000);

    // A new owner comes through at once, with the capture burst.
    ov_chown(*server, a, v);
    server->items[a].ships_value = 12;
    int parts_before = client->parts_count;
    orvane_server_sync_items_now(server_net.get(), *server);
    deliver(4999);
    EXPECT_EQ(planet.owner_n, local(v)->n);
    EXPECT_FLOAT_EQ(planet.ships_value, 12.0f);
    EXPECT_EQ(planet.hold_until, 0);
    EXPECT_GT(client->parts_count, parts_before);

    // Once the hold has run out, the same owner's counts apply again.
    planet.hold_until = 5000;
    server->items[a].ships_value = 8;
    orvane_server_sync_items_all(server_net.get(), *server);
    // The end of the hold already counts as over: a message at exactly 5000 applies and clears it.
    deliver(5000);
    EXPECT_FLOAT_EQ(planet.ships_value, 8.0f);
    EXPECT_EQ(planet.hold_until, 0);
}

TEST_F(ClientSync, ResetEmptiesTheWorldAndThePredictions) {
    int u = user("u1", 0x00ff00);
    int a = planet(u, 100, 100, 40);
    int b = planet(0, 300, 100, 10);
    orvane_server_sync_items_all(server_net.get(), *server);
    deliver();
    // Leaves one open prediction, which the reset has to drop along with the items. Otherwise a
    // later fleet could be matched to one that no longer exists.
    _orvane_client_send_at(client_net.get(), *client, 50, local(a)->n, local(b)->n, 0);
    EXPECT_EQ(_orvane_client_predicted_count(), 1);
    game->ui.initialised = 1;

    handle("R", "");
    EXPECT_EQ(game->ui.initialised, 0);
    EXPECT_EQ(client->live_count, 0);
    // An empty world still counts slot 0, hence 1 and not 0.
    EXPECT_EQ(client->high_water, 1);
    EXPECT_EQ(client->client_map[a], 0);
    EXPECT_EQ(client->client_map_count, 0);
    EXPECT_EQ(_orvane_client_predicted_count(), 0);
}

// A sample is the arrival time minus the echoed time, held between 0 and 1000 ms. After the first
// sample the lag becomes three quarters of the old value plus one quarter of the sample. The cases
// build on each other, so their order matters.
TEST_F(ClientSync, LagFollowsPingEchoes) {
    struct Case {
        int now;
        std::string echo;
        int lag;
    } cases[] = {
        {10200, "10000", 200},     // the first sample sets the lag
        {16000, "11000", 400},     // 5000 ms counts as 1000: 0.75 * 200 + 250
        {20000, "20100", 300},     // an echo from the future counts as 0
        {20000, "12x", 300},       // not a number: ignored
        {20000, "", 300},
        {20050, "20000", 237},     // 225 + 12.5, truncated
    };
    for (const Case& c : cases) {
        handle("P", c.echo, c.now);
        // The endpoint and the world each have a lag, and both must show the same value.
        EXPECT_EQ(client_net->lag, c.lag) << c.echo;
        EXPECT_EQ(client->lag, c.lag) << c.echo;
    }
}

TEST_F(ClientSync, PingLeavesOncePerSecondWithTheTicks) {
    // Calls less than 1000 ms after the last ping send nothing. When the clock jumps back from
    // 6100 to 2000 a ping leaves at once; waiting for 7000 would stop the pings for a long time.
    const int times[] = {5000, 5500, 5999, 6000, 6100, 2000, 2500, 3000};
    std::vector<std::string> sent;
    for (int now : times) _orvane_client_loop_at(client_net.get(), *client, now);
    for (const NetMessage& m : client_net->outgoing) {
        EXPECT_EQ(m.type, "P");
        EXPECT_EQ(m.flags, 0);
        EXPECT_EQ(m.uid, "");
        sent.push_back(m.data);
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"5000", "6000", "2000", "3000"}));
}

TEST_F(ClientSync, ExtSetsBackgroundViewAndBounds) {
    // A known screen is needed for the announced view to be fitted into it at once.
    game->ui.screen_set = 1;
    game->ui.screen = GfxRect{0, 0, 800, 600};
    // After the background name come x, y, width and height of the view, then the same four for
    // the bounds.
    handle("X", "deep 1.500000 2.000000 480.000000 320.000000 -10.000000 -20.000000 500.000000 400.000000");
    EXPECT_STREQ(client->bkgr_src, "deep");
    EXPECT_FLOAT_EQ(client->view_x, 1.5f);
    EXPECT_FLOAT_EQ(client->view_w, 480.0f);
    EXPECT_FLOAT_EQ(client->view_h, 320.0f);
    EXPECT_FLOAT_EQ(client->bounds_x, -10.0f);
    EXPECT_FLOAT_EQ(client->bounds_h, 400.0f);
    EXPECT_FLOAT_EQ(game->ui.view.w, 480.0f);  // the play view shows the announced rectangle
    EXPECT_EQ(game->ui.initialised, 1);

    // Exactly eight finite numbers have to follow the name. 1e999 is written like a number but is
    // too large for one and turns into infinity.
    const char* bad[] = {
        "deep 1 2 3 4 5 6 7",          // a field short
        "deep 1 2 3 4 5 6 7 8 9",      // one too many
        "deep 1 2 nan 4 5 6 7 8",      // not finite
        "deep 1 2 inf 4 5 6 7 8",
        "deep 1 2 1e999 4 5 6 7 8",
        "deep 1 2 x 4 5 6 7 8",
        "deep",
        "",
    };
    // A refused text must change nothing, so both the name and the view of the good message are
    // still there.
    for (const char* text : bad) {
        handle("X", text);
        EXPECT_STREQ(client->bkgr_src, "deep") << text;
        EXPECT_FLOAT_EQ(client->view_w, 480.0f) << text;
    }
    // A long name is cut to 15 characters and the message is still taken. A view of zero size is
    // accepted as well.
    handle("X", "a-very-long-background-name 0 0 0 0 0 0 0 0");
    EXPECT_STREQ(client->bkgr_src, "a-very-long-bac");
    EXPECT_EQ(client->view_w, 0.0f);
}

// A view the client's own mod set stays through the server's "X" and its "R" of a refresh; the
// background and bounds still follow the server.
TEST_F(ClientSync, AViewTheModSetSurvivesTheServersExt) {
    game->ui.screen_set = 1;
    game->ui.screen = GfxRect{0, 0, 800, 600};
    ModsAPI api(*game);
    // Set through the client's mod interface and not by a message, which is what gives this
    // rectangle priority over the server's.
    api.view_set(10, 20, 300, 200);
    // The reset stands between two "X" messages, so the mod's view has to survive the clearing of
    // the world and then a new announcement.
    const char* from_server[] = {"deep 1 2 480 320 -10 -20 500 400", "R", "nebula 5 6 700 500 -30 -40 900 800"};
    float bounds_w[] = {500, 0, 900};  // the reset clears the bounds with the rest of the world
    for (size_t k = 0; k < 3; k++) {
        if (std::string(from_server[k]) == "R") {
            handle("R", "");
        } else {
            handle("X", from_server[k]);
        }
        SCOPED_TRACE(from_server[k]);
        EXPECT_FLOAT_EQ(client->view_x, 10.0f);
        EXPECT_FLOAT_EQ(client->view_y, 20.0f);
        EXPECT_FLOAT_EQ(client->view_w, 300.0f);
        EXPECT_FLOAT_EQ(client->view_h, 200.0f);
        EXPECT_FLOAT_EQ(client->bounds_w, bounds_w[k]);
    }
    EXPECT_STREQ(client->bkgr_src, "nebula");
    EXPECT_FLOAT_EQ(client->bounds_x, -30.0f);
    EXPECT_FLOAT_EQ(client->bounds_h, 800.0f);
    // Building the play view anew must start from the mod's rectangle and not from the 700 by 500
    // the server named last.
    ui_init(*client, game->ui, 0);
    EXPECT_FLOAT_EQ(game->ui.view.w, 300.0f) << "the play view is rebuilt on the mod's rectangle";
}

// Every float of an item, as the layout has them.
float Item::* const kItemFloats[] = {
    &Item::position_x, &Item::position_y, &Item::collide_r, &Item::area, &Item::box_x0, &Item::box_y0,
    &Item::box_x1, &Item::box_y1, &Item::image_w, &Item::image_h, &Item::image_cx, &Item::image_cy,
    &Item::image_scale, &Item::image_a, &Item::unit_speed, &Item::move_dir, &Item::steer_x, &Item::steer_y,
    &Item::move_dir_copy, &Item::turn_rate, &Item::turn_time, &Item::spin, &Item::ships_value,
    &Item::ships_production, &Item::ships_production_factor, &Item::ships_value_factor, &Item::fleet_ships,
    &Item::fleet_v_factor, &Item::fleet_r, &Item::planet_r, &Item::draw_r, &Item::draw_x2, &Item::draw_y2,
    &Item::motion_vx, &Item::motion_vy, &Item::_position_x, &Item::_position_y, &Item::_draw_x2, &Item::_draw_y2,
    &Item::draw_x3, &Item::draw_y3, &Item::_draw_x3, &Item::_draw_y3,
};

// The first float of the client world that is not finite, as "item n field k"; empty when none.
std::string first_non_finite(const Orvane& world) {
    // Looks at live items only, as numbers left in a freed slot do no harm to play.
    for (int n = 1; n < world.high_water; n++) {
        const Item& item = world.items[n];
        if (item.in_use != 1) continue;
        for (size_t k = 0; k < sizeof(kItemFloats) / sizeof(kItemFloats[0]); k++)
            if (!std::isfinite(item.*kItemFloats[k])) return "item " + std::to_string(n) + " field " + std::to_string(k);
        // Style levels are checked for planets and users only, the same kinds whose levels are
        // spoiled in the test below.
        if (item.has_planet || item.has_user)
            for (const PlanetLayer& layer : item.planet_style.layer)
                if (!std::isfinite(layer.level)) return "item " + std::to_string(n) + " style level";
    }
    const float world_floats[] = {world.view_x, world.view_y, world.view_w, world.view_h,
                                  world.bounds_x, world.bounds_y, world.bounds_w, world.bounds_h};
    for (float f : world_floats)
        if (!std::isfinite(f)) return "view or bounds";
    return "";
}

// A server may send any float for any kind of item: NaN, an infinity or the largest float, in a
// delta after a whole copy. Nothing of it reaches the client world as a number that is not finite,
// neither at once nor after the player's orders and some steps of play.
TEST_F(ClientSync, NonFiniteFloatsOfEveryKindOfItemStayOut) {
    // The largest float is finite itself, but doubling or squaring it gives infinity, so a check
    // on arrival alone would not be enough. That is why the world is looked at again after orders
    // and play.
    const float bad_values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max(),
                                -std::numeric_limits<float>::max()};
    int team = team_init(*server, "blue", 0x0000ff).n;
    int u = user("u1", 0x00ff00);
    server->items[u].user_team_n = team;
    int a = planet(u, 100, 100, 40);
    int b = planet(u, 300, 120, 10);
    int fleet = ov_send(*server, 50, a, b);
    ASSERT_GT(fleet, 0);
    Item& label = item_init(*server);
    label.has_label = label.has_position = 1;
    ITEM_SET_TEXT(label.label_text, "hello");
    Item& drawing = item_init(*server);
    drawing.has_draw = drawing.has_position = drawing.has_motion = drawing.has_physics = 1;
    drawing.draw_type = 'T';
    Item& button = item_init(*server);
    button.has_button = button.has_position = button.is_pickable = 1;
    // An item with none of the parts set covers the numbers that no kind of item lays claim to.
    Item& plain = item_init(*server);
    const struct {
        const char* kind;
        int n;
    } kinds[] = {{"team", team}, {"user", u},       {"planet", a},       {"fleet", fleet},
                 {"label", label.n}, {"drawing", drawing.n}, {"button", button.n}, {"plain", plain.n}};

    for (const auto& k : kinds) {
        for (float bad : bad_values) {
            SCOPED_TRACE(std::string(k.kind) + " " + std::to_string(bad));
            // Each of the 40 pairs of kind and value starts from an empty client, so a bad number
            // cannot linger from the pass before.
            handle("R", "");
            // Whole copies: the client's base for the delta below is then the server's item.
            for (int n = 1; n < server->high_water; n++) server->items[n].sync_full = 1;
            orvane_server_sync_items_all(server_net.get(), *server);
            deliver();
            ASSERT_NE(local(k.n), nullptr);
            // Works on a copy, so the server's world stays usable as the base of the next pass.
            Item hostile = server->items[k.n];
            for (float Item::*field : kItemFloats) hostile.*field = bad;
            if (hostile.has_planet || hostile.has_user)
                for (PlanetLayer& layer : hostile.planet_style.layer) layer.level = bad;
            std::string delta;
            // The server's encoder writes the difference between the item the client just received
            // and the spoiled copy. The delta is well formed and only its values are bad.
            orvane_sync_delta_to(server->items[k.n], hostile, k.n, &delta);
            handle("D", delta);
            EXPECT_EQ(first_non_finite(*client), "") << "after the delta";
            orvane_client_send(client_net.get(), *client, 60, local(b)->n, local(a)->n);
            // The fleet may be gone after such a delta; slot 0 then stands for no fleet.
            orvane_client_redirect(client_net.get(), *client, local(fleet) ? local(fleet)->n : 0, local(a)->n);
            EXPECT_EQ(first_non_finite(*client), "") << "after the orders";
            // Steps of play use the stored numbers in sums and products, where a value that is
            // merely huge would overflow.
            for (int step = 0; step < 20; step++) sys_loop(*client, 0.1f, 1);
            EXPECT_EQ(first_non_finite(*client), "") << "after some play";
            client_net->outgoing.clear();
        }
    }

    // An "X" takes no number that is not finite, and holds the others within reach.
    handle("X", "deep 0 0 100 100 -50 -50 100 100");
    // 3.4e38 still fits a float, so it passes a test for finite numbers and has to be limited in
    // size as well.
    for (const char* text : {"deep nan 0 100 100 -50 -50 100 100", "deep 0 inf 100 100 -50 -50 100 100",
                             "deep 0 0 3.4e38 100 -50 -50 100 100", "deep 0 0 100 100 -3.4e38 -50 3.4e38 3.4e38"}) {
        handle("X", text);
        EXPECT_EQ(first_non_finite(*client), "") << text;
        // With a width of 3.4e38 kept as sent, the product with a width of 100 would overflow to
        // infinity. The bound shows that the size was limited.
        EXPECT_LE(std::fabs(client->view_w * client->bounds_w), 1e30f) << text;
    }
}

TEST_F(ClientSync, HostileItemsCannotReachPastTheTablesOrBringNaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    int u = user("u1", 0x00ff00);
    int a = planet(u, 100, 100, 40);
    orvane_server_sync_items_all(server_net.get(), *server);
    deliver();

    Item item;
    memset(&item, 0x41, sizeof(item));  // every text unterminated
    // Only 1 counts as in use throughout the client, so the odd value has to come out as 1.
    item.in_use = 7;
    item.n = 200;
    item.sync_id = 5;
    item.predict_id = 0;
    item.has_fleet = 1;
    item.has_planet = 0;
    item.has_user = 0;
    item.reserved_flag = 1;
    item.is_unit = 0;
    item.is_synced = 1;
    // The links cover too large, negative and 4096, the first slot past the table. Only
    // fleet_target and contact_n name a slot that exists.
    item.owner_n = 70000;
    item.fleet_target = a;
    item.user_team_n = -4;
    item.fleet_from_n = 4096;
    item.unit_fleet_n = 1 << 30;
    item.unit_target_n = -1;
    item.contact_n = a;
    item.position_x = nan;
    item.position_y = inf;
    item.fleet_ships = nan;
    item.unit_speed = -inf;
    item.fleet_units = 0;
    handle("I", image(item));

    Item* fleet = local(200);
    ASSERT_NE(fleet, nullptr);
    EXPECT_EQ(fleet->in_use, 1);
    // Links that cannot be translated become 0, meaning none, so no later lookup uses them as an
    // index. contact_n becomes 0 too, although slot a is known.
    EXPECT_EQ(fleet->owner_n, 0);
    EXPECT_EQ(fleet->fleet_target, local(a)->n);
    EXPECT_EQ(fleet->user_team_n, 0);
    EXPECT_EQ(fleet->fleet_from_n, 0);
    EXPECT_EQ(fleet->unit_fleet_n, 0);
    EXPECT_EQ(fleet->unit_target_n, 0);
    EXPECT_EQ(fleet->contact_n, 0);
    EXPECT_FALSE(std::isnan(fleet->position_x));
    EXPECT_TRUE(std::isfinite(fleet->unit_speed));
    EXPECT_FALSE(std::isnan(fleet->fleet_ships));
    // The last byte of each text field is forced to zero, whatever its length, so reading the text
    // stops inside the field.
    EXPECT_EQ(fleet->image_src[15], 0);
    EXPECT_EQ(fleet->title_value[15], 0);
    EXPECT_EQ(fleet->user_rank[3], 0);
    EXPECT_EQ(fleet->user_uid[15], 0);
    EXPECT_EQ(fleet->label_text[39], 0);
    EXPECT_EQ(fleet->label_font[15], 0);
    EXPECT_EQ(fleet->button_name[15], 0);
    EXPECT_EQ(fleet->fleet_image[15], 0);
    EXPECT_EQ(fleet->draw_pixart[111], 0);
    EXPECT_EQ(fleet->draw_pixart[19], 0x41);  // a pixel-art text is one text, not four names

    // A planet's four style names end inside their fields.
    Item hostile_planet = server->items[a];
    memset(&hostile_planet.planet_style, 0x42, sizeof(PlanetStyle));
    memset(hostile_planet.title_value, 0x43, sizeof(hostile_planet.title_value));
    hostile_planet.planet_style.layer[1].level = nan;
    handle("I", image(hostile_planet));
    const PlanetStyle& style = local(a)->planet_style;
    EXPECT_EQ(style.layer[0].image[15], 0);
    EXPECT_EQ(style.layer[1].image[15], 0);
    EXPECT_EQ(style.layer2.image[15], 0);
    EXPECT_EQ(style.aura.image[15], 0);
    // A level that is not a number is replaced by 0.
    EXPECT_EQ(style.layer[1].level, 0.0f);
    EXPECT_EQ(local(a)->title_value[15], 0);

    // Later updates with NaN counts, speeds and positions leave the fleet's numbers finite.
    float ships = fleet->fleet_ships;
    item.in_use = 1;
    item.fleet_target = a;
    item.ships_synced = 0;
    // Both coordinates are finite, but their squares are far beyond the largest float. A speed
    // worked out from such a distance must still be finite.
    item.position_x = 1e38f;
    item.position_y = -1e38f;
    item.unit_speed = 0;
    handle("I", image(item));
    EXPECT_TRUE(std::isfinite(fleet->unit_speed));
    EXPECT_EQ(fleet->fleet_ships, ships);

    // Short or out-of-range images are ignored.
    int before = client->live_count;
    // Valid slots run from 1 to 4095, so 4096 and 0 test both ends. The last two images are
    // shorter than an item, and reading them as one would run past the text.
    item.n = 4096;
    handle("I", image(item));
    item.n = 0;
    handle("D", image(item));
    item.n = 300;
    handle("I", image(item).substr(0, 639));
    handle("S", image(item).substr(0, 10));
    EXPECT_EQ(client->live_count, before);
    EXPECT_EQ(client->client_map[300], 0);
}

TEST_F(ClientSync, LocalEndpointMessagesChangeNothing) {
    int u = user("u1", 0x00ff00);
    planet(u, 100, 100, 40);
    NetLocal local_net;
    // The first sync queues a whole copy of the user, the second is made with the flag cleared, so
    // more than one form of item message is tried.
    server->items[u].sync_full = 1;
    orvane_server_sync_items_all(server_net.get(), *server);
    server->items[u].sync_full = 0;
    orvane_server_sync_items_all(server_net.get(), *server);
    // An item of the client's own, which the "R" below would delete if it were obeyed.
    Item& own = item_init(*client);
    std::vector<NetMessage> sent;
    sent.swap(server_net->outgoing);
    sent.push_back(message("R", ""));
    // An echo of 0 arriving at 100 would count as a lag of 100 on an ordinary endpoint.
    sent.push_back(message("P", "0"));
    // The endpoint passed in is what makes the difference: the same handler gets a NetLocal here
    // in place of the fixture's Net.
    for (NetMessage& m : sent) _orvane_client_handle_at(&local_net, *client, m, 100);
    // Only the client's own item is alive, so nothing was added and nothing removed.
    EXPECT_EQ(client->live_count, 1);
    EXPECT_EQ(own.in_use, 1);
    EXPECT_EQ(client->client_map_count, 0);
    EXPECT_EQ(local_net.lag, 0);
}

}  // namespace
