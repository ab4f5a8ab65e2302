// The server sync over a real NetServer on 127.0.0.1, watched by a raw NetClient that only records
// what arrives. The server binds port 0, so parallel tests never share a port.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net_client.h"
#include "net_pack.h"
#include "net_server.h"
#include "net_ticket_fixture.h"
#include "orvane_planet.h"
#include "orvane_server.h"
#include "world_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// Given to the server and used for the tickets in connect, so the two agree.
const char* kSecret = "sync-secret";

// The item's raw bytes, padding included, in a form that compares directly with a message's data.
std::string image(const Item& item) { return std::string(reinterpret_cast<const char*>(&item), sizeof(Item)); }

// The sync works on the base fixture's world, and the client has no world of its own: frame stores
// what it receives in inbox, in order of arrival. Simulation is never stepped, so items change
// only through the sync and its handlers.
class ServerSyncLoopback : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        ASSERT_EQ(enet_initialize(), 0);
        _orvane_server_timer_reset();
        server.reset(new NetServer());
        server->init("", 0, "", "Server", kSecret);
        server->open();
        ASSERT_NE(server->port, 0);
    }
    void TearDown() override {
        // The client leaves while the server is still open; a test that never connected has none.
        if (client) client->deinit();
        server->deinit();
    }

    void connect(const char* uid, const char* name) {
        client.reset(new NetClient());
        client->init("127.0.0.1", server->port, uid, name, ticket_now(kSecret, uid, name));
        client->open();
    }

    // One frame of each side; the server hands every message to the sync as the shell does.
    void frame() {
        // Off at first, so the answer to a join can be checked alone, without periodic syncs mixed
        // in.
        if (run_server_loop) orvane_server_loop(server.get(), *world);
        server->loop(1);
        NetMessage m;
        while (server->poll(&m)) orvane_server_handle(server.get(), *world, m);
        client->loop(1);
        while (client->poll(&m)) inbox.push_back(m);
    }
    bool pump(const std::function<bool()>& done, int ms = 3000) {
        auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            frame();
            if (done()) return true;
        }
        return false;
    }
    // The index of the first message of the type at or after from, or -1 when there is none.
    int find(const std::string& type, size_t from = 0) const {
        for (size_t k = from; k < inbox.size(); k++)
            if (inbox[k].type == type) return static_cast<int>(k);
        return -1;
    }

    std::unique_ptr<Net> server;
    std::unique_ptr<Net> client;
    std::vector<NetMessage> inbox;
    bool run_server_loop = false;
};

TEST_F(ServerSyncLoopback, JoiningClientReceivesTheWorldThenPeriodicSyncsAndPingEchoes) {
    Item& user = user_init(*world, "Alice", 0x00ff00, 0);
    ITEM_SET_TEXT(user.user_uid, "u1");
    int a = planet_init(*world, user.n, 30, 40, 50, 10).n;
    int b = planet_init(*world, user.n, 300, 40, 20, 25).n;
    ITEM_SET_TEXT(world->bkgr_src, "deep");
    world->view_w = 480;
    world->view_h = 320;

    connect("u1", "Alice");
    // Nine is the connect event, "R" and "X", then an "S" and "D" pair for each of the three
    // items.
    ASSERT_TRUE(pump([&] { return inbox.size() >= 9; }));
    std::vector<std::string> types;
    for (const NetMessage& m : inbox) types.push_back(m.type);
    ASSERT_EQ(types, (std::vector<std::string>{"connect", "R", "X", "S", "D", "S", "D", "S", "D"}));
    EXPECT_EQ(inbox[1].data, "");
    EXPECT_EQ(inbox[2].data, "deep 0.000000 0.000000 480.000000 320.000000 0.000000 0.000000 0.000000 0.000000");
    const int slots[3] = {user.n, a, b};
    // The pairs start at index 3, so item k has its "S" at 3 + 2k and its "D" at 4 + 2k; for k = 2
    // these are 7 and 8.
    for (int k = 0; k < 3; k++) {
        std::string item = inbox[3 + 2 * k].data;
        const std::string& delta = inbox[4 + 2 * k].data;
        ASSERT_EQ(item.size(), 640u);
        ASSERT_EQ(delta.size(), 640u);
        // An item travels as two blocks of equal size, and XOR of the two gives back its bytes,
        // except for bytes 4 to 7.
        for (size_t i = 0; i < item.size(); i++) item[i] = static_cast<char>(item[i] ^ delta[i]);
        int32_t n = 0;
        // Bytes 4 to 7 of the "D" block hold the slot number in plain form. It is copied over the
        // XOR result there, after which the whole image must match the server's item.
        memcpy(&n, delta.data() + 4, 4);
        EXPECT_EQ(n, slots[k]);
        memcpy(&item[4], &n, 4);
        EXPECT_EQ(item, image(world->items[slots[k]])) << "slot " << slots[k];
    }

    // The frames begin: the first is a full pass, whose new items go out whole.
    inbox.clear();
    run_server_loop = true;
    ASSERT_TRUE(pump([&] { return find("I", find("I", find("I") + 1) + 1) >= 0; }));
    ASSERT_GE(find("A"), 0);
    EXPECT_EQ(inbox[find("A")].data.size(), 4096u);
    EXPECT_LT(find("A"), find("I"));
    // Unlike the join's pairs, an "I" carries the item's bytes as they are, with no XOR.
    EXPECT_EQ(inbox[find("I")].data, image(world->items[user.n]));

    char ticks[32];
    // The number is above 4294967296, so an echo that passed through 32 bits would come back
    // changed.
    snprintf(ticks, sizeof(ticks), "%ld", 123456789012L);
    client->send("", "P", ticks, 0);
    ASSERT_TRUE(pump([&] { return find("P") >= 0; }));
    EXPECT_EQ(inbox[find("P")].data, "123456789012");

    // An order from the client: the server checks it against the sender's uid and answers with
    // the new fleet's "I".
    inbox.clear();
    // The user's slot goes in the upper 16 bits and a counter in the lower: slot 1 with 3 gives
    // 65539.
    int predict = (user.n << 16) | 3;
    // The order's fields are the percentage, the source slot, the target slot, the source's
    // sync_id and the prediction id.
    std::string order = "50 " + std::to_string(a) + " " + std::to_string(b) + " " +
                        std::to_string(world->items[a].sync_id) + " " + std::to_string(predict);
    client->send("", "send", order, 1);
    ASSERT_TRUE(pump([&] { return find("I") >= 0; }));
    const std::string& data = inbox[find("I")].data;
    ASSERT_EQ(data.size(), 640u);
    Item fleet;
    // The size is checked first, and the bytes are copied out because the string's buffer need not
    // be aligned for an Item.
    memcpy(&fleet, data.data(), sizeof(fleet));
    EXPECT_TRUE(fleet.has_fleet);
    EXPECT_EQ(fleet.owner_n, user.n);
    EXPECT_EQ(fleet.fleet_target, b);
    EXPECT_EQ(fleet.fleet_from_n, a);
    EXPECT_EQ(fleet.predict_id, predict);
    // Half of the source planet's 10 ships.
    EXPECT_EQ(fleet.fleet_ships, 5.0f);
}

// A peer that floods "refresh" gets one answer a second; the others keep their world updates and
// the server's queue stays the size of a frame's work.
TEST_F(ServerSyncLoopback, RefreshFloodNeitherStallsOthersNorSwellsTheQueue) {
    for (const char* uid : {"u1", "u2"}) {
        Item& user = user_init(*world, uid, 0x00ff00, 0);
        ITEM_SET_TEXT(user.user_uid, uid);
    }
    for (int k = 0; k < 40; k++) planet_init(*world, 0, 30.0f * k, 40, 10, 5);
    // 42 is the 40 planets and the two users, so one full answer is 86 messages.
    const int answer = 2 + 2 * 42;  // "R", "X", and "S" and "D" per synced item

    connect("u1", "Mallory");
    // The fixture's frame serves one client, so the second is driven by hand in both.
    std::unique_ptr<Net> honest(new NetClient());
    honest->init("127.0.0.1", server->port, "u2", "Bob", ticket_now(kSecret, "u2", "Bob"));
    honest->open();
    std::vector<Clock::time_point> updates;  // when the honest peer received world syncs
    size_t most_queued = 0;
    run_server_loop = true;
    auto both = [&] {
        frame();
        // Measured after the frame has handled the incoming messages, when the answers to them are
        // still queued.
        most_queued = std::max(most_queued, server->outgoing.size());
        honest->loop(1);
        NetMessage m;
        while (honest->poll(&m))
            if (m.type == "A") updates.push_back(Clock::now());
    };
    auto until = [&](const std::function<bool()>& done, int ms) {
        auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            both();
            if (done()) return true;
        }
        return false;
    };
    // Both peers must be through their joins before the flood. The join's own "R" is then dropped
    // from the inbox, so that those counted later answer a refresh.
    ASSERT_TRUE(until([&] { return find("R") >= 0 && !updates.empty(); }, 3000));
    while (find("R") >= 0) inbox.erase(inbox.begin() + find("R"));

    for (int k = 0; k < 1000; k++) client->send("", "refresh", "", 1);
    updates.clear();
    most_queued = 0;
    auto start = Clock::now();
    // The condition is never true, so this runs for the full 2.5 seconds and its result means
    // nothing.
    until([] { return false; }, 2500);

    ASSERT_FALSE(updates.empty());
    // Counting from the start of the flood checks the wait before the first update as well; the
    // check after the loop covers the time since the last one.
    Clock::time_point last = start;
    for (Clock::time_point at : updates) {
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(at - last).count(), 1500);
        last = at;
    }
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last).count(), 1500);
    // Two answers and some slack come to 222 messages, while answering all 1000 requests would
    // take 86000.
    EXPECT_LE(most_queued, static_cast<size_t>(2 * answer + 50));
    int answers = 0;
    for (const NetMessage& m : inbox) answers += m.type == "R";
    EXPECT_GE(answers, 1);
    // In 2.5 seconds that rate gives three answers, at about 0, 1 and 2 seconds, so 4 leaves room
    // for one more.
    EXPECT_LE(answers, 4);  // one at once, then at most one a second
    // Emptying a vector does not lower its capacity, so this also shows a peak that fell between
    // two measurements.
    EXPECT_LE(server->outgoing.capacity(), 8192u);
    // TearDown closes only the fixture's client, so this one is closed here, before the server.
    honest->deinit();
}

}  // namespace
