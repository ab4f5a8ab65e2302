// The server endpoint at an address's cap (NetLimits::per_address) over ENet on loopback (all of 127/8;
// other addresses stand for other machines): a connection past the cap is heard out until its uid
// and ticket come, so that only the player already in from there comes back, in place of its old
// connection; and the connections heard out wait in bounded numbers, the oldest closed first.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "login_keys.h"
#include "net_client.h"
#include "net_pack.h"
#include "load_proof.h"
#include "net_server.h"
#include "net_ticket_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const S = "4f1c0e9a7d2b44c1a0e5f3b2c8d7e6f1";
const char* const OTHER_S = "0000000000000000ffffffffffffffff";

class NetAddressCap : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(enet_initialize(), 0); }
    void TearDown() override { enet_deinitialize(); }
};

// One connection from 127.0.0.1 is all it may hold, and Ann holds it.
TEST_F(NetAddressCap, OnlyThePlayerInWithItsTicketComesBackPastTheCap) {
    struct Case {
        const char* what;
        const char* uid;
        const char* name;
        const char* secret;  // of the ticket it holds
        bool back;
        bool too_many;       // turned away for the cap (else for its ticket)
    } cases[] = {
        {"Ann again, her ticket", "7", "Ann", S, true, false},
        {"Ann's uid with a ticket of another server", "7", "Ann", OTHER_S, false, false},
        {"Bob, his ticket", "8", "Bob", S, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TicketServer run(S);
        run.server.limits.per_address = 1;
        NetClient ann;
        ann.init("127.0.0.1", run.server.port, "7", "Ann", ticket_now(S, "7", "Ann"));
        ann.open();
        ASSERT_TRUE(ticket_handshake(run, ann, "7"));

        NetClient second;
        second.init("127.0.0.1", run.server.port, c.uid, c.name, ticket_now(c.secret, c.uid, c.name));
        second.open();
        second.send("", "hello", "", 1);
        bool ann_out = false, second_out = false;
        std::vector<std::string> told;  // what the second one heard
        auto rejoined = [&] {
            for (const NetMessage& m : run.heard)
                if (m.type == "rejoin" && m.uid == "7") return true;
            return false;
        };
        auto settled = [&] {
            return c.back ? rejoined() && ann_out && run.server.count_peers() == 1
                          : second_out && run.server.count_peers() == 1;
        };
        auto end = Clock::now() + load_proof::hang_guard_s(3);
        while (Clock::now() < end && !settled()) {
            run.step();
            NetMessage m;
            ann.loop(0);
            while (ann.poll(&m)) ann_out = ann_out || m.type == "disconnect";
            second.loop(0);
            while (second.poll(&m)) {
                second_out = second_out || m.type == "disconnect";
                told.push_back(m.type + " " + m.data);
            }
        }
        EXPECT_TRUE(settled()) << run.server.count_peers() << " peers";
        EXPECT_EQ(rejoined(), c.back);
        EXPECT_EQ(ann_out, c.back) << "her old connection closed";
        EXPECT_EQ(second_out, !c.back);
        int heard_second = 0, left = 0;
        for (const NetMessage& m : run.heard) {
            heard_second += m.uid == c.uid && m.type == "hello" && c.uid != std::string("7");
            left += m.type == "leave";
        }
        EXPECT_EQ(heard_second, 0) << "nothing of a peer turned away is heard";
        EXPECT_EQ(left, 0) << "coming back is no leave";
        bool too_many = false;
        for (const std::string& t : told) too_many = too_many || t == "error Too many connections from your address.";
        // A ticket that does not match is refused as such, whatever the count.
        EXPECT_EQ(too_many, c.too_many);
        if (second.opened) second.deinit();
        if (ann.opened) ann.deinit();
    }
}

// A bare ENet host on an address of its own that connects to the server; a player answers the
// challenge as a client of a server without a secret does, a silent one never does.
struct Bare {
    Bare(const std::string& ip, int port, const std::string& uid) : uid(uid) {
        ENetAddress from;
        enet_address_set_host_ip(&from, ip.c_str());
        from.port = 0;
        host = enet_host_create(&from, 1, 1, 0, 0);
        if (!host) return;
        enet_host_compress_with_range_coder(host);
        ENetAddress to;
        enet_address_set_host_ip(&to, "127.0.0.1");
        to.port = static_cast<enet_uint16>(port);
        enet_host_connect(host, &to, 1, NET_PROTOCOL_VERSION);
    }
    ~Bare() {
        if (host) enet_host_destroy(host);
    }
    void step() {
        ENetEvent event;
        while (host && enet_host_service(host, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_DISCONNECT) gone = true;
            if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
            NetPacket challenge;
            if (!uid.empty() && net_packet_parse(event.packet->data, event.packet->dataLength, &challenge) &&
                challenge.type == "challenge") {
                std::string packet = net_packet_build(uid, uid, "", "hello", "");
                enet_peer_send(event.peer, 0, enet_packet_create(packet.data(), packet.size(), ENET_PACKET_FLAG_RELIABLE));
            }
            enet_packet_destroy(event.packet);
        }
        if (host) enet_host_flush(host);
    }
    std::string uid;  // empty: silent
    ENetHost* host = nullptr;
    bool gone = false;
};

// Nine addresses each hold their one connection, a player's, and each sends as many silent ones as
// an address may have in its handshake: past NET_OVER_CAP_PENDING in all, the first address's, the
// oldest, are closed, and every player stays. The players join first, however long that takes: the
// silent ones come only after, one address after another, all within a fraction of their handshake
// time (NET_HANDSHAKE_MS) even on a busy machine, so none of them is closed for its time.
TEST_F(NetAddressCap, TheConnectionsHeardOutPastTheCapAreBoundedInAllTheOldestClosedFirst) {
    const int addresses = NET_OVER_CAP_PENDING / NET_PENDING_PER_ADDRESS + 1;
    TicketServer run("");
    run.server.limits.per_address = 1;
    std::vector<std::unique_ptr<Bare>> players, silent;
    auto step_all = [&] {
        run.step();
        for (auto& b : players) b->step();
        for (auto& b : silent) b->step();
    };
    auto waiting = [&] {
        int n = 0;
        for (NetPeer* record : run.server.peers) n += record->state == 0 && record->over_cap;
        return n;
    };
    testing::internal::CaptureStdout();
    auto ip_of = [](int a) { return "127.0.1." + std::to_string(a + 1); };
    for (int a = 0; a < addresses; a++) {
        const std::string uid = "p" + std::to_string(a);
        players.emplace_back(new Bare(ip_of(a), run.server.port, uid));
        ASSERT_NE(players.back()->host, nullptr) << ip_of(a);
        auto end = Clock::now() + load_proof::hang_guard_s(3);
        while (Clock::now() < end && !run.joined(uid)) step_all();
        ASSERT_TRUE(run.joined(uid)) << ip_of(a);
    }
    for (int a = 0; a < addresses; a++) {
        int before = waiting();
        for (int k = 0; k < NET_PENDING_PER_ADDRESS; k++) silent.emplace_back(new Bare(ip_of(a), run.server.port, ""));
        int expected = std::min(before + NET_PENDING_PER_ADDRESS, static_cast<int>(NET_OVER_CAP_PENDING));
        auto end = Clock::now() + load_proof::hang_guard_s(3);
        while (Clock::now() < end && waiting() < expected) step_all();
        ASSERT_EQ(waiting(), expected) << ip_of(a);
    }
    for (int k = 0; k < 20; k++) step_all();
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(waiting(), NET_OVER_CAP_PENDING);
    for (size_t k = 0; k < silent.size(); k++)
        EXPECT_EQ(silent[k]->gone, k < NET_PENDING_PER_ADDRESS) << "silent connection " << k;
    for (auto& p : players) EXPECT_FALSE(p->gone) << p->uid;
    EXPECT_EQ(run.server.count_peers(), addresses + NET_OVER_CAP_PENDING);
    EXPECT_NE(log.find("dropping a connection from 127.0.1.1: " + std::to_string(NET_OVER_CAP_PENDING) +
                       " connections past their address's cap wait for their handshake"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("no handshake within"), std::string::npos) << "a silent one outlived its handshake time\n" << log;
}

}  // namespace
