// The server endpoint against its own handshaken clients over ENet on 127.0.0.1: notices only the
// transport may raise, the rates of each kind of message, and the bytes that may wait for one peer.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "login_keys.h"
#include "net_client.h"
#include "net_pack.h"
#include "net_server.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const SECRET = "limits-secret";

struct Peer {
    NetClient net;
    std::vector<NetMessage> inbox;
    bool stepped = true;  // false: left alone, as a peer that has stopped reading
    void step() {
        net.loop(0);
        NetMessage m;
        while (net.poll(&m)) inbox.push_back(m);
    }
    int count(const std::string& type) const {
        int n = 0;
        for (const NetMessage& m : inbox) n += m.type == type;
        return n;
    }
};

class NetLimitsTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(enet_initialize(), 0);
        server.init("", 0, "", "Server", SECRET);
        server.open();
    }
    void TearDown() override {
        for (auto& p : peers)
            if (p->net.opened) p->net.deinit();
        server.deinit();
        enet_deinitialize();
    }
    Peer& add(const std::string& uid) {
        peers.emplace_back(new Peer());
        Peer& p = *peers.back();
        std::string ticket = login_ticket(SECRET, uid, uid, login_ticket_window(time(nullptr)));
        p.net.init("127.0.0.1", server.port, uid, uid, ticket);
        p.net.open();
        return p;
    }
    void step() {
        server.loop(1);
        NetMessage m;
        while (server.poll(&m)) inbox.push_back(m);
        for (auto& p : peers)
            if (p->stepped && p->net.opened) p->step();
    }
    bool pump(const std::function<bool()>& done, int ms = 5000) {
        auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            step();
            if (done()) return true;
        }
        return false;
    }
    int heard(const std::string& uid, const std::string& type) const {
        int n = 0;
        for (const NetMessage& m : inbox) n += m.uid == uid && m.type == type;
        return n;
    }
    NetServer server;
    std::vector<std::unique_ptr<Peer>> peers;
    std::vector<NetMessage> inbox;
};

// Every notice kind a client may send is dropped: the server raises its own join once and nothing
// else, and the peer stays and is heard as ever.
TEST_F(NetLimitsTest, NoticesFromAClientAreNotHeard) {
    Peer& mallory = add("mallory");
    for (const char* type : {"join", "leave", "rejoin", "connect", "error", "challenge", "leave", "join"})
        mallory.net.send("", type, "", 1);
    mallory.net.send("", "after", "", 1);
    ASSERT_TRUE(pump([&] { return heard("mallory", "after") == 1; }));
    std::vector<std::string> types;
    for (const NetMessage& m : inbox) types.push_back(m.type);
    EXPECT_EQ(types, (std::vector<std::string>{"join", "after", "ping"}));
    EXPECT_EQ(server.count_peers(), 1);
    mallory.net.deinit();
    ASSERT_TRUE(pump([&] { return heard("mallory", "leave") == 1; }));
}

// What an honest client sends at once gets through whole: the online client's hellos, one order
// for each of 300 planets selected at once, a few chat lines.
TEST_F(NetLimitsTest, AnHonestBurstIsHeardWhole) {
    Peer& ann = add("ann");
    for (const char* hello : {"opts", "cookie", "session", "vinfo", "request", "chat:enabled", "ads:ready", "refresh"})
        ann.net.send("", hello, "", 1);
    for (int k = 0; k < 300; k++) ann.net.send("", k % 3 ? "send" : "redirect", std::to_string(k), 1);
    for (int k = 0; k < 3; k++) ann.net.send("", "message", "hello " + std::to_string(k), 1);
    ann.net.send("", "last", "", 1);
    ASSERT_TRUE(pump([&] { return heard("ann", "last") == 1; }));
    EXPECT_EQ(heard("ann", "send") + heard("ann", "redirect"), 300);
    EXPECT_EQ(heard("ann", "message"), 3);
    EXPECT_EQ(heard("ann", "chat:enabled"), 1);
}

// Past a burst, each kind gets its own rate, and one player's rates are its own. Each flooder
// sends 2,000 of one kind at once, so they all arrive within a few milliseconds of each other.
TEST_F(NetLimitsTest, EachKindIsHeldToItsRate) {
    const NetLimits limits;
    struct Flood {
        const char* uid;
        const char* type;
        int burst, per_second;
    } floods[] = {{"chatty", "message", limits.rates[NET_KIND_CHAT].burst, limits.rates[NET_KIND_CHAT].per_second},
                  {"bossy", "redirect", limits.rates[NET_KIND_ORDER].burst, limits.rates[NET_KIND_ORDER].per_second},
                  // The handshake's "ping" took one of the other messages' burst.
                  {"clicky", "help", limits.rates[NET_KIND_OTHER].burst - 1, limits.rates[NET_KIND_OTHER].per_second}};
    for (const Flood& f : floods) add(f.uid);
    Peer& ann = add("ann");
    ASSERT_TRUE(pump([&] { return heard("ann", "ping") == 1 && server.count_peers() == 4 && inbox.size() >= 8; }));
    Clock::time_point sent = Clock::now();
    for (size_t k = 0; k < 3; k++) {
        for (int n = 0; n < 2000; n++) peers[k]->net.send("", floods[k].type, "1 2 0", 1);
        peers[k]->step();
    }
    ann.net.send("", "message", "hi", 1);
    ann.step();
    ASSERT_TRUE(pump([&] {
        return heard("ann", "message") == 1 && heard("chatty", "message") >= floods[0].burst &&
               heard("bossy", "redirect") >= floods[1].burst && heard("clicky", "help") >= floods[2].burst;
    }));
    pump([] { return false; }, 200);
    double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
    for (const Flood& f : floods)
        EXPECT_LE(heard(f.uid, f.type), f.burst + 1 + static_cast<int>(seconds * f.per_second))
            << f.type << " in " << seconds << " s";
    EXPECT_EQ(server.count_peers(), 4) << "a peer over its rates is not dropped, only what it sends";
}

// Coming back does not fill a player's rates anew: neither a connection made just after it left
// nor a second one while it is there.
TEST_F(NetLimitsTest, ComingBackDoesNotFillTheRatesAnew) {
    const NetRateLimit chat = NetLimits().rates[NET_KIND_CHAT];
    Clock::time_point start = Clock::now();
    auto spam = [&](Peer& p, const std::string& last) {
        for (int k = 0; k < 3 * chat.burst; k++) p.net.send("", "message", "spam", 1);
        p.net.send("", last, "", 1);
        return pump([&] { return heard("mallory", last) == 1; });
    };
    Peer& first = add("mallory");
    ASSERT_TRUE(spam(first, "first"));
    EXPECT_EQ(heard("mallory", "message"), chat.burst);
    first.net.deinit();
    ASSERT_TRUE(pump([&] { return heard("mallory", "leave") == 1; }));

    Peer& again = add("mallory");
    ASSERT_TRUE(spam(again, "again"));
    Peer& twice = add("mallory");
    ASSERT_TRUE(spam(twice, "twice"));
    ASSERT_EQ(heard("mallory", "rejoin"), 1);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_LE(heard("mallory", "message"), chat.burst + 1 + static_cast<int>(seconds * chat.per_second))
        << "in " << seconds << " s";
}

// A peer that stops reading: what ENet is handed for it stays near limits.backlog_bytes, what waits
// past that is capped at limits.queue_bytes, and past the cap the peer is dropped as if it had left
// (its leave, its record, its packets). A peer that reads gets every packet, in order.
TEST_F(NetLimitsTest, APeerThatStopsReadingIsDroppedPastItsQueue) {
    server.limits.backlog_bytes = 256 * 1024;
    server.limits.queue_bytes = 512 * 1024;
    Peer& ann = add("ann");
    Peer& stuck = add("stuck");
    ASSERT_TRUE(pump([&] { return heard("ann", "ping") == 1 && heard("stuck", "ping") == 1; }));
    stuck.stepped = false;

    // About 4 KB a frame to both, of bytes no packing makes smaller: 1.5 MB in all.
    uint32_t seed = 99;
    std::vector<std::string> sent;
    size_t most_backlog = 0, most_held = 0;
    int dropped_at = -1;
    for (int frame = 0; frame < 400; frame++) {
        for (int k = 0; k < 4; k++) {
            std::string bytes(960, '\0');
            for (char& c : bytes) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
            sent.push_back(std::to_string(frame) + "." + std::to_string(k) + ":" + bytes);
            server.send("", "bulk", sent.back(), 1);
        }
        step();
        bool there = false;
        for (NetPeer* record : server.peers) {
            if (record->uid != "stuck") continue;
            there = true;
            most_backlog = std::max(most_backlog, _net_enet_backlog(record->peer));
            most_held = std::max(most_held, record->held_bytes);
        }
        if (!there && dropped_at < 0) dropped_at = frame;
    }
    ASSERT_TRUE(pump([&] { return ann.count("bulk") == static_cast<int>(sent.size()); }, 10000));
    std::vector<std::string> got;
    for (const NetMessage& m : ann.inbox)
        if (m.type == "bulk") got.push_back(m.data);
    EXPECT_EQ(got, sent);

    EXPECT_EQ(heard("stuck", "leave"), 1);
    EXPECT_EQ(heard("ann", "leave"), 0);
    EXPECT_EQ(server.count_peers(), 1);
    // About 64 frames fill what ENet may hold for it, 128 more the queue past that; ENet itself
    // would wait seconds longer for its acknowledgements.
    EXPECT_GE(dropped_at, 150);
    EXPECT_LE(dropped_at, 300);
    EXPECT_GE(most_backlog, server.limits.backlog_bytes - NET_FRAME_BYTES);
    EXPECT_LE(most_backlog, server.limits.backlog_bytes + NET_FRAME_BYTES);
    EXPECT_LE(most_held, server.limits.queue_bytes + NET_FRAME_BYTES);
}

}  // namespace
