// Client and server endpoints over ENet on 127.0.0.1: handshake, delivery, notices and refusals.
// Every server binds port 0, so parallel tests never share a port.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net_client.h"
#include "net_pack.h"
#include "net_server.h"
#include "net_ticket_fixture.h"
#include "ryn_driver.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* kSecret = "server-secret";

// A Net endpoint and everything it has delivered through poll.
struct Endpoint {
    std::unique_ptr<Net> net;
    std::vector<NetMessage> inbox;

    ~Endpoint() {
        if (net) net->deinit();
    }
    void step(int timeout) {
        net->loop(timeout);
        NetMessage m;
        while (net->poll(&m)) inbox.push_back(m);
    }
    int find(const std::string& type, size_t from = 0) const {
        for (size_t k = from; k < inbox.size(); k++)
            if (inbox[k].type == type) return static_cast<int>(k);
        return -1;
    }
    bool has(const std::string& type) const { return find(type) >= 0; }
    std::vector<std::string> types() const {
        std::vector<std::string> out;
        for (const NetMessage& m : inbox) out.push_back(m.type);
        return out;
    }
};

// A bare ENet host standing in for a peer that does not follow our protocol.
struct RawHost {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    std::vector<std::string> packets;
    bool connected = false;
    bool disconnected = false;
    unsigned disconnect_code = 0;
    bool quiet = false;  // once connected it reads and answers nothing, not even a goodbye

    ~RawHost() {
        if (host) enet_host_destroy(host);
    }
    void step(int timeout) {
        if (quiet && connected) return;
        ENetEvent event;
        while (enet_host_service(host, &event, timeout) > 0) {
            timeout = 0;
            if (event.type == ENET_EVENT_TYPE_CONNECT) {
                connected = true;
                peer = event.peer;
                on_connect(event.peer);
                if (quiet) {
                    enet_host_flush(host);  // the acknowledgement that completes the connection
                    return;
                }
            } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
                disconnected = true;
                disconnect_code = event.data;
            } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                packets.emplace_back(reinterpret_cast<char*>(event.packet->data), event.packet->dataLength);
                enet_packet_destroy(event.packet);
            }
        }
    }
    void send(const std::string& bytes) {
        enet_peer_send(peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(host);
    }
    std::function<void(ENetPeer*)> on_connect = [](ENetPeer*) {};
};

// ENet sends a datagram as it is when its compressor returns 0.
size_t never_compress(void*, const ENetBuffer*, size_t, size_t, enet_uint8*, size_t) { return 0; }

class NetLoopback : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(enet_initialize(), 0); }

    Endpoint& start_server(const std::string& secret = kSecret) {
        server.net.reset(new NetServer());
        server.net->init("", 0, "", "Server", secret);
        server.net->open();
        EXPECT_EQ(server.net->opened, 1);
        EXPECT_NE(server.net->port, 0);
        return server;
    }

    // A client with the per-user secret that the login would issue for its uid and name.
    Endpoint& add_client(const std::string& uid, const std::string& name, const std::string* secret = nullptr,
                         bool local = false) {
        clients.emplace_back(new Endpoint());
        Endpoint& client = *clients.back();
        std::string key = secret ? *secret : ticket_now(kSecret, uid, name);
        client.net.reset(local ? new NetLocal() : new NetClient());
        client.net->init("127.0.0.1", server.net->port, uid, name, key);
        client.net->open();
        return client;
    }

    // A raw peer that sends uncompressed can send a packet of no bytes; it still decodes the
    // server's range-coded packets. ENet's range coder would read the empty packet's null data
    // if it were switched on while that packet may still be resent.
    // `from` binds the raw peer to another loopback address (all of 127/8 reaches this machine).
    RawHost& add_raw_client(unsigned version, bool send_uncompressed = false, const char* from = nullptr) {
        raws.emplace_back(new RawHost());
        RawHost& raw = *raws.back();
        ENetAddress source;
        source.port = 0;
        if (from) enet_address_set_host_ip(&source, from);
        raw.host = enet_host_create(from ? &source : nullptr, 1, 1, 0, 0);
        if (send_uncompressed) {
            ENetCompressor receive_only = {enet_range_coder_create(), never_compress, enet_range_coder_decompress,
                                           enet_range_coder_destroy};
            enet_host_compress(raw.host, &receive_only);
        } else {
            enet_host_compress_with_range_coder(raw.host);
        }
        ENetAddress address;
        enet_address_set_host(&address, "127.0.0.1");
        address.port = static_cast<enet_uint16>(server.net->port);
        raw.peer = enet_host_connect(raw.host, &address, 1, version);
        return raw;
    }

    // Runs every endpoint until done() holds or the time is up.
    bool pump(const std::function<bool()>& done, int ms = 3000) {
        auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            // Only the server waits, so many peers do not slow a round down.
            if (server.net && server.net->opened) server.step(1);
            for (auto& client : clients)
                if (client->net->opened) client->step(0);
            for (auto& raw : raws) raw->step(0);
            if (done()) return true;
        }
        return false;
    }
    void pump_for(int ms) {
        pump([] { return false; }, ms);
    }

    Endpoint server;
    std::vector<std::unique_ptr<Endpoint>> clients;
    std::vector<std::unique_ptr<RawHost>> raws;
};

TEST_F(NetLoopback, HandshakeJoinAndQueuedMessagesInOrder) {
    start_server();
    Endpoint& client = add_client("u1", "Alice", nullptr, true);
    EXPECT_TRUE(client.net->is_local());
    // Queued before the connection exists; zero bytes must survive.
    client.net->send("", "first", std::string("a\0b", 3), 1);
    client.net->send(std::string("\0\0\0\0\0\0\0\0tail", 12), 1);

    ASSERT_TRUE(pump([&] { return server.has("ping"); }));
    EXPECT_TRUE(client.has("connect"));
    ASSERT_EQ(server.types(), (std::vector<std::string>{"join", "first", "message", "ping"}));
    for (const NetMessage& m : server.inbox) {
        EXPECT_EQ(m.uid, "u1");
        EXPECT_EQ(m.name, "Alice");
        EXPECT_EQ(m.flags, 0);
        EXPECT_EQ(m.reserved, 0);
    }
    EXPECT_EQ(server.inbox[1].data, std::string("a\0b", 3));
    EXPECT_EQ(server.inbox[2].data, std::string("\0\0\0\0\0\0\0\0tail", 12));
    EXPECT_EQ(server.net->count_peers(), 1);
    EXPECT_EQ(server.net->get_name("u1"), "Alice");
    EXPECT_EQ(server.net->get_name("nobody"), "");
}

TEST_F(NetLoopback, ReliableUnreliableAndBroadcastDelivery) {
    start_server();
    Endpoint& alice = add_client("u1", "Alice");
    Endpoint& bob = add_client("u2", "Bob");
    ASSERT_TRUE(pump([&] { return server.find("ping", server.find("ping") + 1) >= 0; }));

    server.net->send("u1", "to-alice", "reliable", 1);
    server.net->send("u2", "to-bob", "unreliable", 0);
    server.net->send("", "to-all", std::string("\0x", 2), 1);
    server.net->send("nobody", "lost", "", 1);
    alice.net->send("", "up", "unreliable", 0);
    ASSERT_TRUE(pump([&] {
        return alice.has("to-all") && bob.has("to-all") && bob.has("to-bob") && server.has("up");
    }));
    pump_for(100);

    EXPECT_TRUE(alice.has("to-alice"));
    EXPECT_FALSE(bob.has("to-alice"));
    EXPECT_FALSE(alice.has("to-bob"));
    EXPECT_FALSE(alice.has("lost") || bob.has("lost"));
    const NetMessage& all = bob.inbox[bob.find("to-all")];
    EXPECT_EQ(all.uid, "");
    EXPECT_EQ(all.data, std::string("\0x", 2));
    EXPECT_EQ(alice.inbox[alice.find("to-alice")].data, "reliable");
    EXPECT_EQ(server.inbox[server.find("up")].uid, "u1");
}

TEST_F(NetLoopback, EmptySecretsStillHandshake) {
    start_server("");
    std::string none;
    std::string any = "whatever";
    Endpoint& plain = add_client("u1", "Alice", &none);
    Endpoint& keyed = add_client("u2", "Bob", &any);  // a server without a secret accepts any token
    ASSERT_TRUE(pump([&] { return server.find("ping", server.find("ping") + 1) >= 0; }));
    EXPECT_TRUE(plain.has("connect"));
    EXPECT_TRUE(keyed.has("connect"));
    EXPECT_EQ(server.net->count_peers(), 2);
}

TEST_F(NetLoopback, WrongSecretIsRefusedWithCode12) {
    start_server();
    std::string wrong = "0123456789abcde";
    Endpoint& client = add_client("u1", "Alice", &wrong);
    client.net->send("", "hello", "x", 1);
    ASSERT_TRUE(pump([&] { return client.has("disconnect"); }));
    pump_for(100);
    // Code 12 is the server's own version: no "error" before the "disconnect".
    EXPECT_EQ(client.types(), (std::vector<std::string>{"connect", "disconnect"}));
    EXPECT_EQ(client.net->opened, 0);
    EXPECT_TRUE(server.inbox.empty());
    EXPECT_EQ(server.net->count_peers(), 0);
}

TEST_F(NetLoopback, ClientOfAnotherVersionIsRefused) {
    start_server();
    RawHost& raw = add_raw_client(11);
    ASSERT_TRUE(pump([&] { return raw.disconnected; }));
    EXPECT_EQ(raw.disconnect_code, 12u);
    EXPECT_TRUE(raw.packets.empty());
    EXPECT_TRUE(server.inbox.empty());
    EXPECT_EQ(server.net->count_peers(), 0);
}

TEST_F(NetLoopback, ServerOfAnotherVersionIsReported) {
    // A server of version 13 refuses us with its own version as the code.
    RawHost fake;
    ENetAddress address;
    address.host = ENET_HOST_ANY;
    address.port = 0;
    fake.host = enet_host_create(&address, 4, 1, 0, 0);
    ASSERT_NE(fake.host, nullptr);
    enet_host_compress_with_range_coder(fake.host);
    fake.on_connect = [](ENetPeer* peer) { enet_peer_disconnect(peer, 13); };

    clients.emplace_back(new Endpoint());
    Endpoint& client = *clients.back();
    client.net.reset(new NetClient());
    client.net->init("127.0.0.1", fake.host->address.port, "u1", "Alice", "");
    client.net->open();
    auto end = Clock::now() + std::chrono::seconds(3);
    while (!client.has("disconnect") && Clock::now() < end) {
        fake.step(1);
        if (client.net->opened) client.step(1);
    }
    ASSERT_EQ(client.types(), (std::vector<std::string>{"error", "disconnect"}));
    EXPECT_EQ(client.inbox[0].data, "incompatible server v13 (you have v12)");
    EXPECT_EQ(client.net->opened, 0);
}

TEST_F(NetLoopback, SameUidTwiceRejoinsWithoutLeave) {
    start_server();
    Endpoint& first = add_client("u1", "Alice");
    ASSERT_TRUE(pump([&] { return server.has("ping"); }));
    Endpoint& second = add_client("u1", "Alice");
    ASSERT_TRUE(pump([&] { return server.has("rejoin") && first.has("disconnect"); }));
    pump_for(200);

    EXPECT_EQ(server.find("join", 1), -1);
    EXPECT_FALSE(server.has("leave"));
    EXPECT_FALSE(first.has("error"));  // disconnected with code 0
    EXPECT_TRUE(second.has("connect"));
    EXPECT_FALSE(second.has("disconnect"));
    EXPECT_EQ(server.net->count_peers(), 1);

    server.net->send("u1", "still-there", "", 1);
    ASSERT_TRUE(pump([&] { return second.has("still-there"); }));
}

TEST_F(NetLoopback, LeaveOnDisconnect) {
    start_server();
    Endpoint& client = add_client("u1", "Alice");
    ASSERT_TRUE(pump([&] { return server.has("ping"); }));
    client.net->deinit();
    EXPECT_EQ(client.net->opened, 0);
    ASSERT_TRUE(pump([&] { return server.has("leave"); }, 1000));
    const NetMessage& leave = server.inbox[server.find("leave")];
    EXPECT_EQ(leave.uid, "u1");
    EXPECT_EQ(leave.name, "Alice");
    EXPECT_EQ(server.net->count_peers(), 0);
}

TEST_F(NetLoopback, DisconnectTypeClosesTheConnection) {
    start_server();
    Endpoint& client = add_client("u1", "Alice");
    client.net->send("", "disconnect", "", 1);
    ASSERT_TRUE(pump([&] { return client.has("disconnect"); }));
    EXPECT_FALSE(client.has("error"));
    EXPECT_FALSE(server.has("join"));
    EXPECT_FALSE(server.has("leave"));
}

// A refused impostor that claimed a connected uid must not hide the real peer's leave.
TEST_F(NetLoopback, RefusedImpostorDoesNotSwallowLeave) {
    start_server();
    Endpoint& alice = add_client("u1", "Alice");
    ASSERT_TRUE(pump([&] { return server.has("ping"); }));
    std::string wrong = "0123456789abcde";
    Endpoint& impostor = add_client("u1", "Alice", &wrong);
    ASSERT_TRUE(pump([&] { return impostor.has("disconnect"); }));
    EXPECT_FALSE(server.has("rejoin"));
    EXPECT_FALSE(alice.has("disconnect"));
    alice.net->deinit();
    ASSERT_TRUE(pump([&] { return server.has("leave"); }, 1000));
}

TEST_F(NetLoopback, BroadcastSkipsPeersBeforeTheirHandshake) {
    start_server();
    Endpoint& member = add_client("u1", "Alice");
    RawHost& silent = add_raw_client(12);
    ASSERT_TRUE(pump([&] { return server.has("ping") && silent.packets.size() == 1; }));

    server.net->send("", "news", "for members", 1);
    ASSERT_TRUE(pump([&] { return member.has("news"); }));
    pump_for(200);
    ASSERT_EQ(silent.packets.size(), 1u);  // nothing but its challenge
    NetPacket challenge;
    ASSERT_TRUE(net_packet_parse(silent.packets[0], &challenge));
    EXPECT_EQ(challenge.type, "challenge");
    EXPECT_FALSE(challenge.data.empty());
}

TEST_F(NetLoopback, MalformedPacketsDisconnectTheirPeer) {
    start_server();
    std::string huge;
    for (int k = 0; k < 600; k++) huge += std::string("\xff\x00", 2);  // unpacks past the limit
    // (ENet's range coder cannot send a zero-length packet, so the shortest case is one byte.)
    const std::string cases[] = {std::string("\x00", 1), net_pack(std::string(63, 'a')), huge, std::string("\x90", 1)};
    for (const std::string& bytes : cases) {
        RawHost& raw = add_raw_client(12);
        ASSERT_TRUE(pump([&] { return !raw.packets.empty(); }));
        raw.send(bytes);
        ASSERT_TRUE(pump([&] { return raw.disconnected; })) << "packet of " << bytes.size() << " bytes";
        EXPECT_EQ(raw.disconnect_code, 12u);
    }
    EXPECT_TRUE(server.inbox.empty());
}

// Well-formed packets that fail a check: each closes the connection with code 12, the server's
// version, and raises no notice. The token is right in every case, so only the named fault counts.
TEST_F(NetLoopback, RejectedFirstPacketsCloseWithCode12) {
    start_server();
    struct Case {
        const char* what;
        const char* uid;
        const char* name;
        const char* type;
    } cases[] = {
        {"disconnect type", "u1", "Alice", "disconnect"},
        {"empty uid", "", "Alice", "hello"},
        {"empty name", "u1", "", "hello"},
    };
    for (const Case& c : cases) {
        RawHost& raw = add_raw_client(12);
        ASSERT_TRUE(pump([&] { return !raw.packets.empty(); })) << c.what;
        NetPacket challenge;
        ASSERT_TRUE(net_packet_parse(raw.packets[0], &challenge));
        std::string key = ticket_now(kSecret, c.uid, c.name);
        std::string token = mk_token2(key.c_str(), challenge.data.c_str());
        raw.send(net_packet_build(c.uid, c.name, token, c.type, ""));
        ASSERT_TRUE(pump([&] { return raw.disconnected; })) << c.what;
        EXPECT_EQ(raw.disconnect_code, 12u) << c.what;
    }
    pump_for(100);
    EXPECT_TRUE(server.inbox.empty());
    EXPECT_EQ(server.net->count_peers(), 0);
}

// After its handshake a peer keeps the uid and name it announced; a packet with others, or with a
// wrong token, closes it with code 12, and its leave follows.
TEST_F(NetLoopback, HandshakenPeerChangingIdentityIsClosedAndLeaves) {
    start_server();
    struct Case {
        const char* what;
        const char* uid;
        const char* name;
        bool right_token;
    } cases[] = {
        {"other name", "u1", "Mallory", true},
        {"other uid", "u2", "Alice", true},
        {"wrong token", "u1", "Alice", false},
    };
    for (const Case& c : cases) {
        server.inbox.clear();
        RawHost& raw = add_raw_client(12);
        ASSERT_TRUE(pump([&] { return !raw.packets.empty(); })) << c.what;
        NetPacket challenge;
        ASSERT_TRUE(net_packet_parse(raw.packets[0], &challenge));
        std::string key = ticket_now(kSecret, "u1", "Alice");
        std::string token = mk_token2(key.c_str(), challenge.data.c_str());
        raw.send(net_packet_build("u1", "Alice", token, "hello", "1"));
        ASSERT_TRUE(pump([&] { return server.has("hello"); })) << c.what;
        EXPECT_EQ(server.types(), (std::vector<std::string>{"join", "hello"})) << c.what;

        raw.send(net_packet_build(c.uid, c.name, c.right_token ? token : "0123456789abcde", "hello", "2"));
        ASSERT_TRUE(pump([&] { return raw.disconnected && server.has("leave"); })) << c.what;
        EXPECT_EQ(raw.disconnect_code, 12u) << c.what;
        EXPECT_EQ(server.types(), (std::vector<std::string>{"join", "hello", "leave"})) << c.what;
        EXPECT_EQ(server.inbox.back().uid, "u1") << c.what;
    }
}

// A client answers a challenge from whatever server it reached: short packets before it are dropped
// without closing anything, and its token is the first 15 hex digits of MD5("<secret>|<challenge>").
TEST_F(NetLoopback, ClientDropsShortPacketsAndAnswersTheChallenge) {
    struct Case {
        const char* secret;
        const char* token;
    } cases[] = {
        {"", ""},                      // no secret: an empty token, the handshake still completes
        {"abc", "3584771072cb165"},    // md5("abc|def")
    };
    for (const Case& c : cases) {
        RawHost fake;
        ENetAddress address;
        address.host = ENET_HOST_ANY;
        address.port = 0;
        fake.host = enet_host_create(&address, 4, 1, 0, 0);
        ASSERT_NE(fake.host, nullptr);
        enet_host_compress_with_range_coder(fake.host);
        fake.on_connect = [](ENetPeer* peer) {
            NetMessage challenge;
            challenge.type = "challenge";
            challenge.data = "def";
            for (const std::string& bytes : {net_pack(std::string(10, 'x')), std::string("\x00", 1), net_build(challenge)})
                enet_peer_send(peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
        };

        Endpoint client;
        client.net.reset(new NetClient());
        client.net->init("127.0.0.1", fake.host->address.port, "u1", "Alice", c.secret);
        client.net->open();
        auto end = Clock::now() + std::chrono::seconds(3);
        while (fake.packets.empty() && Clock::now() < end) {
            fake.step(1);
            if (client.net->opened) client.step(1);
        }
        ASSERT_EQ(fake.packets.size(), 1u) << c.secret;
        EXPECT_EQ(client.types(), (std::vector<std::string>{"connect"})) << c.secret;
        EXPECT_EQ(client.net->opened, 1);
        NetPacket ping;
        ASSERT_TRUE(net_packet_parse(fake.packets[0], &ping));
        EXPECT_EQ(ping.type, "ping");
        EXPECT_EQ(ping.uid, "u1");
        EXPECT_EQ(ping.name, "Alice");
        EXPECT_EQ(ping.token, c.token) << c.secret;
        EXPECT_EQ(ping.data, "");
    }
}

// A client busy for longer than the server waits for ENet's handshake (a long frame while a round
// loads) is let go by the server without a word; it connects again and gets in, announced once.
TEST_F(NetLoopback, AClientLetGoInENetsHandshakeConnectsAgainAndJoins) {
    start_server();
    Endpoint& client = add_client("u1", "Alice");
    client.step(0);  // its CONNECT leaves
    // Only the server runs while the client is busy: it answers, waits, and lets the connection go.
    auto busy_until = Clock::now() + std::chrono::milliseconds(NET_HALF_OPEN_MS + 500);
    while (Clock::now() < busy_until) server.step(1);
    ASSERT_TRUE(pump([&] { return client.has("connect") && server.has("join"); },
                     NET_CHALLENGE_WAIT_MS + 3000))
        << "client: " << testing::PrintToString(client.types()) << " server: " << testing::PrintToString(server.types());
    EXPECT_EQ(client.types(), (std::vector<std::string>{"connect"}));
    EXPECT_EQ(server.net->count_peers(), 1);
    server.net->send("u1", "hello", "", 1);
    EXPECT_TRUE(pump([&] { return client.has("hello"); }));
}

// A peer without compression can send a packet of no bytes at all; it is short like any other.
TEST_F(NetLoopback, EmptyPacketDisconnectsItsPeer) {
    start_server();
    RawHost& raw = add_raw_client(12, true);
    ASSERT_TRUE(pump([&] { return !raw.packets.empty(); }));
    raw.send("");
    ASSERT_TRUE(pump([&] { return raw.disconnected; }));
    EXPECT_EQ(raw.disconnect_code, 12u);
    EXPECT_TRUE(server.inbox.empty());
}

TEST_F(NetLoopback, OversizedMessageIsRefusedAndTheRestArrives) {
    start_server();
    Endpoint& client = add_client("u1", "Alice");
    ASSERT_TRUE(pump([&] { return server.has("ping"); }));
    std::string fits(NET_PACKET_MAX - NET_HEADER_SIZE, '\0');
    fits[12345] = 'x';
    client.net->send("", "too-big", fits + "!", 1);
    client.net->send("", "fits", fits, 1);
    server.net->send("u1", "too-big", fits + "!", 1);
    server.net->send("u1", "after", "", 1);
    ASSERT_TRUE(pump([&] { return server.has("fits") && client.has("after"); }));
    EXPECT_FALSE(server.has("too-big"));
    EXPECT_FALSE(client.has("too-big"));
    EXPECT_EQ(server.inbox[server.find("fits")].data, fits);
}

TEST_F(NetLoopback, DeinitWaitsForConfirmationWithinItsBound) {
    start_server();
    Endpoint& client = add_client("u1", "Alice");
    ASSERT_TRUE(pump([&] { return server.has("ping"); }));

    // The client services on a thread of its own (its endpoint and ENet host are its alone there),
    // so the server's goodbye is confirmed and the wait ends early.
    std::atomic<bool> stop{false};
    std::thread peer([&] {
        while (!stop && client.net->opened) client.step(1);
    });
    auto start = Clock::now();
    server.net->deinit();
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    stop = true;
    peer.join();
    EXPECT_EQ(server.net->opened, 0);
    EXPECT_EQ(server.net->count_peers(), 0);
    EXPECT_LT(took, 400);
    EXPECT_TRUE(client.has("disconnect"));
    EXPECT_FALSE(client.has("error"));  // code 0
    EXPECT_EQ(client.net->opened, 0);
}

TEST_F(NetLoopback, DeinitGivesUpOnASilentPeer) {
    start_server();
    RawHost& raw = add_raw_client(12);
    ASSERT_TRUE(pump([&] { return raw.connected && server.net->count_peers() == 1; }));
    raws.clear();  // the peer vanishes without a word

    auto start = Clock::now();
    server.net->deinit();
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(took, 400);
    EXPECT_LT(took, 1200);  // at most 499 ms plus one 500 ms service call
    EXPECT_EQ(server.net->opened, 0);
}

TEST_F(NetLoopback, UnknownHostReportsDisconnect) {
    clients.emplace_back(new Endpoint());
    Endpoint& client = *clients.back();
    client.net.reset(new NetClient());
    client.net->init("no-such-host.invalid", 1, "u1", "Alice", "");
    client.net->open();
    client.step(0);
    EXPECT_EQ(client.types(), (std::vector<std::string>{"disconnect"}));
    EXPECT_EQ(client.net->opened, 0);
}

// The shutdown wait is timed on a millisecond timer that passes the top of int after 24.8 days.
TEST(NetEndpoint, ShutdownWaitIsTimedAcrossTheTimerWrap) {
    const int top = 2147483647;
    EXPECT_EQ(_net_timer_elapsed(1000, 1499), 499);
    EXPECT_EQ(_net_timer_elapsed(top - 10, top), 10);
    EXPECT_EQ(_net_timer_elapsed(top - 10, -top - 1), 11);
    EXPECT_EQ(_net_timer_elapsed(top - 200, -top - 1 + 299), 500);
}

TEST(NetEndpoint, PollReturnsInOrderAndEmptiesAtTheEnd) {
    Net net;
    net.receive("a", "one", "1");
    net.receive("b", "two", std::string("\0", 1));
    NetMessage m;
    m.flags = 1;
    ASSERT_EQ(net.poll(&m), 1);
    EXPECT_EQ(m.type, "one");
    EXPECT_EQ(m.flags, 0);
    EXPECT_EQ(net.received.size(), 2u);  // kept until the last is read
    net.receive("c", "three", "");
    ASSERT_EQ(net.poll(&m), 1);
    EXPECT_EQ(m.type, "two");
    EXPECT_EQ(m.data, std::string("\0", 1));
    ASSERT_EQ(net.poll(&m), 1);
    EXPECT_EQ(m.type, "three");
    EXPECT_TRUE(net.received.empty());
    EXPECT_EQ(net.poll(&m), 0);

    net.send("plain", 1);
    ASSERT_EQ(net.outgoing.size(), 1u);
    EXPECT_EQ(net.outgoing[0].type, "message");
    EXPECT_EQ(net.outgoing[0].uid, "");
    EXPECT_EQ(net.outgoing[0].flags, 1);
}

// Connections that never answer the challenge cannot hold the host's slots: they are closed at the
// deadline, and one address gets at most 8 open handshakes. Handshaken peers are not capped.
TEST_F(NetLoopback, SilentConnectionsAreDroppedAndCappedPerAddress) {
    start_server();
    NetServer& host = *static_cast<NetServer*>(server.net.get());
    const char* addresses[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};
    for (int k = 0; k < 20; k++) add_raw_client(12, false, addresses[k / 8]);
    auto challenged = [&] {
        for (auto& raw : raws)
            if (raw->packets.empty()) return false;
        return true;
    };
    ASSERT_TRUE(pump(challenged));
    EXPECT_EQ(host.count_peers(), 20);

    RawHost& ninth = add_raw_client(12, false, "127.0.0.2");
    ASSERT_TRUE(pump([&] { return ninth.disconnected; }));
    EXPECT_EQ(ninth.disconnect_code, 12u);
    EXPECT_TRUE(ninth.packets.empty());
    EXPECT_EQ(host.count_peers(), 20);

    int now = driver_timer_get_ticks();
    host.drop_late_handshakes(now + NET_HANDSHAKE_MS - 1000);
    EXPECT_EQ(host.count_peers(), 20);
    host.drop_late_handshakes(now + NET_HANDSHAKE_MS);
    EXPECT_EQ(host.count_peers(), 0);
    ASSERT_TRUE(pump([&] {
        for (size_t k = 0; k < 20; k++)
            if (!raws[k]->disconnected) return false;
        return true;
    }));
    for (size_t k = 0; k < 20; k++) EXPECT_EQ(raws[k]->disconnect_code, 12u) << k;

    // The freed address may handshake again, and many clients of one machine are all served.
    add_raw_client(12, false, "127.0.0.2");
    ASSERT_TRUE(pump([&] { return !raws.back()->packets.empty(); }));
    for (int batch = 0; batch < 4; batch++) {
        for (int k = 0; k < 8; k++) add_client("u" + std::to_string(batch * 8 + k), "Player");
        ASSERT_TRUE(pump([&] {
            for (auto& client : clients)
                if (!client->has("connect")) return false;
            return static_cast<int>(clients.size()) == host.count_peers() - 1;
        }));
    }
    server.net->send("", "all", "", 1);
    ASSERT_TRUE(pump([&] {
        for (auto& client : clients)
            if (!client->has("all")) return false;
        return true;
    }));
    EXPECT_EQ(host.count_peers(), 33);
    EXPECT_FALSE(raws.back()->disconnected);

    // The clients hear the server close, so none of them waits for a goodbye at the end.
    server.net->deinit();
    EXPECT_TRUE(pump([&] {
        for (auto& client : clients)
            if (client->net->opened) return false;
        return true;
    }));
}

// A refused connection whose peer never confirms the goodbye stays in ENet's hands until ENet
// gives up on it (seconds); until then it counts against its address like an open handshake, so one
// machine cannot fill the host with them either.
TEST_F(NetLoopback, RefusedConnectionsThatIgnoreTheGoodbyeCountAgainstTheirAddress) {
    start_server();
    auto closing_from = [&](const char* ip) {
        ENetAddress address;
        enet_address_set_host_ip(&address, ip);
        int count = 0;
        for (size_t k = 0; k < server.net->enet_host->peerCount; k++) {
            const ENetPeer& peer = server.net->enet_host->peers[k];
            count += peer.address.host == address.host && peer.state == ENET_PEER_STATE_DISCONNECTING;
        }
        return count;
    };
    for (int k = 0; k < NET_PENDING_PER_ADDRESS; k++) add_raw_client(11, false, "127.0.0.5").quiet = true;
    ASSERT_TRUE(pump([&] { return closing_from("127.0.0.5") == NET_PENDING_PER_ADDRESS; }));
    EXPECT_EQ(server.net->count_peers(), 0);

    for (unsigned version : {12u, 11u}) {
        RawHost& refused = add_raw_client(version, false, "127.0.0.5");
        ASSERT_TRUE(pump([&] { return refused.disconnected; })) << version;
        EXPECT_EQ(refused.disconnect_code, 12u) << version;
        EXPECT_TRUE(refused.packets.empty()) << version;
    }
    EXPECT_EQ(closing_from("127.0.0.5"), NET_PENDING_PER_ADDRESS);  // the refused left no slot behind

    RawHost& other = add_raw_client(12, false, "127.0.0.6");
    ASSERT_TRUE(pump([&] { return !other.packets.empty(); }));
    EXPECT_FALSE(other.disconnected);
    EXPECT_EQ(server.net->count_peers(), 1);
}

TEST_F(NetLoopback, ServerLoopClosesAHandshakePastItsDeadline) {
    start_server();
    RawHost& raw = add_raw_client(12);
    ASSERT_TRUE(pump([&] { return !raw.packets.empty(); }));
    ASSERT_EQ(server.net->count_peers(), 1);
    server.net->peers[0]->connected_at -= NET_HANDSHAKE_MS;  // as if it had connected 5 s ago
    ASSERT_TRUE(pump([&] { return raw.disconnected; }));
    EXPECT_EQ(raw.disconnect_code, 12u);
    EXPECT_EQ(server.net->count_peers(), 0);
    EXPECT_TRUE(server.inbox.empty());
}

// A peer that sends ENet's CONNECT and never acknowledges the answer holds a slot of the host until
// the server lets it go, a second after it first saw it there; connected peers are not touched.
TEST_F(NetLoopback, ConnectionsStuckInENetsHandshakeAreLetGoAfterASecond) {
    start_server();
    NetServer& host = *static_cast<NetServer*>(server.net.get());
    Endpoint& client = add_client("u1", "Alice");
    ASSERT_TRUE(pump([&] { return client.has("connect"); }));
    auto half_open = [&] {
        int count = 0;
        for (size_t k = 0; k < host.enet_host->peerCount; k++)
            count += host.enet_host->peers[k].state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT;
        return count;
    };
    ENetAddress address;
    enet_address_set_host(&address, "127.0.0.1");
    address.port = static_cast<enet_uint16>(host.port);
    // Its CONNECT goes out, and it is never serviced again.
    auto connect_silently = [&] {
        ENetHost* silent = enet_host_create(nullptr, 1, 1, 0, 0);
        enet_host_connect(silent, &address, 1, NET_PROTOCOL_VERSION);
        enet_host_flush(silent);
        return std::unique_ptr<ENetHost, void (*)(ENetHost*)>(silent, enet_host_destroy);
    };

    int before = driver_timer_get_ticks();
    auto first = connect_silently();
    ASSERT_TRUE(pump([&] { return half_open() == 1; }));
    int now = driver_timer_get_ticks();
    EXPECT_EQ(host.drop_half_open(before + NET_HALF_OPEN_MS - 1), 0);
    EXPECT_EQ(half_open(), 1);
    EXPECT_EQ(host.drop_half_open(now + NET_HALF_OPEN_MS), 1);
    EXPECT_EQ(half_open(), 0);

    // The server's own loop does the same on time.
    before = driver_timer_get_ticks();
    auto second = connect_silently();
    ASSERT_TRUE(pump([&] { return half_open() == 1; }));
    ASSERT_TRUE(pump([&] { return half_open() == 0; }, 3000));
    EXPECT_GE(_net_timer_elapsed(before, driver_timer_get_ticks()), NET_HALF_OPEN_MS);

    client.net->send("", "still-here", "", 1);
    ASSERT_TRUE(pump([&] { return server.has("still-here"); }));
    EXPECT_EQ(host.count_peers(), 1);
    EXPECT_FALSE(client.has("disconnect"));
}

// A spike of messages must not keep its memory; an ordinary frame's queue keeps its room.
TEST(NetEndpoint, QueuesGiveBackTheMemoryOfASpike) {
    Net net;
    for (int k = 0; k < 100000; k++) net.receive("u", "refresh", "");
    NetMessage m;
    while (net.poll(&m)) {
    }
    EXPECT_LE(net.received.capacity(), 8192u);

    for (size_t count : {size_t(100000), size_t(1000)}) {
        std::vector<NetMessage> queue(count);
        size_t before = queue.capacity();
        _net_queue_clear(queue);
        EXPECT_TRUE(queue.empty());
        EXPECT_EQ(queue.capacity(), count > 8192 ? 0u : before) << count;
    }
}

TEST_F(NetLoopback, ServerSendsASpikeAndGivesItsQueueBack) {
    start_server();
    Endpoint& client = add_client("u1", "Alice");
    ASSERT_TRUE(pump([&] { return server.has("ping"); }));
    for (int k = 0; k < 9000; k++) server.net->send("u1", "D", "x", 0);
    server.net->send("u1", "last", "", 1);
    ASSERT_TRUE(pump([&] { return client.has("last"); }));
    EXPECT_LE(server.net->outgoing.capacity(), 8192u);
}


// Three handshaken clients and a burst of packets of 900 bytes that no packing makes smaller, sent
// to all of them: more than one frame may hand ENet.
class NetBurst : public NetLoopback {
protected:
    void start_burst(int count = 60) {
        start_server();
        add_client("u1", "Alice");
        add_client("u2", "Bob");
        add_client("u3", "Carol");
        ASSERT_TRUE(pump([&] {
            int pings = 0;
            for (const NetMessage& m : server.inbox) pings += m.type == "ping";
            return pings >= 3;
        }));
        uint32_t seed = 12345;
        for (int k = 0; k < count; k++) {
            std::string bytes(900, '\0');
            for (char& c : bytes) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
            sent.push_back(std::to_string(k) + ":" + bytes);
            server.net->send("", "burst", sent.back(), 1);
        }
    }
    size_t held() const {
        size_t count = 0;
        for (NetPeer* record : server.net->peers) count += record->held.size();
        return count;
    }
    size_t held_bytes() const {
        size_t bytes = 0;
        for (NetPeer* record : server.net->peers) bytes += record->held_bytes;
        return bytes;
    }
    static std::vector<std::string> bursts(const Endpoint& e) {
        std::vector<std::string> got;
        for (const NetMessage& m : e.inbox)
            if (m.type == "burst") got.push_back(m.data);
        return got;
    }

    std::vector<std::string> sent;
};

// A frame hands ENet at most NET_FRAME_BYTES (ENet compresses every datagram for every peer as it
// sends): a burst past that waits for the next frames and still reaches every peer whole and in
// order, with what was sent after it behind it. A peer that goes while some of it waits takes
// nothing with it (the sanitizer build checks that every packet is freed).
TEST_F(NetBurst, ABurstPastOneFramesBytesArrivesWholeAndInOrder) {
    start_burst();
    Endpoint& alice = *clients[0];
    Endpoint& bob = *clients[1];
    server.net->send("u2", "after", "", 1);
    server.step(0);
    EXPECT_GT(held(), 0u) << "one frame took the whole burst";
    clients[2]->net->deinit();

    ASSERT_TRUE(pump([&] { return bursts(alice).size() == sent.size() && bob.has("after"); }));
    EXPECT_EQ(bursts(alice), sent);
    EXPECT_EQ(bursts(bob), sent);
    int last_burst = 0;
    for (size_t k = 0; k < bob.inbox.size(); k++)
        if (bob.inbox[k].type == "burst") last_burst = static_cast<int>(k);
    EXPECT_GT(bob.find("after"), last_burst) << "behind the whole burst";
    pump_for(100);
    for (NetPeer* record : server.net->peers) EXPECT_TRUE(record->held.empty());
}

// One peer with far more to receive than a frame carries (a crowd's own answers) takes only its
// share of the frame: the small messages of the others go out in the same frame, not behind it.
TEST_F(NetBurst, APeerWithMuchToReceiveDoesNotHoldBackTheOthers) {
    start_burst(0);
    uint32_t seed = 54321;
    for (int k = 0; k < 60; k++) {
        std::string bytes(900, '\0');
        for (char& c : bytes) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
        sent.push_back(std::to_string(k) + ":" + bytes);
        server.net->send("u1", "burst", sent.back(), 1);
    }
    server.net->send("u2", "small", "", 1);
    server.net->send("u3", "small", "", 1);
    server.step(0);
    for (NetPeer* record : server.net->peers) {
        if (record->uid == "u1") EXPECT_GT(record->held.size(), 0u) << "one frame took the whole burst";
        else EXPECT_TRUE(record->held.empty()) << record->uid << " waits behind u1's burst";
    }
    ASSERT_TRUE(pump([&] {
        return bursts(*clients[0]).size() == sent.size() && clients[1]->has("small") && clients[2]->has("small");
    }));
    EXPECT_EQ(bursts(*clients[0]), sent);
}

// Messages that arrive in a frame are work for it: a frame of many takes only a little of what is
// held, the next quiet frame takes the rest of its share, and everything still arrives whole and
// in order on both sides.
TEST_F(NetBurst, AFrameOfManyArrivalsHandsOnLessOfWhatIsHeld) {
    start_burst();
    server.step(0);
    size_t before = held();
    ASSERT_GT(before, 40u);

    // Packed, a burst packet is a little over 900 bytes: a quiet frame hands on about 18, a frame
    // at its floor 3.
    for (auto& client : clients) {
        for (int k = 0; k < 6; k++) client->net->send("", "order", std::to_string(k), 1);
        client->step(0);
    }
    server.step(0);
    int orders = 0;
    for (const NetMessage& m : server.inbox) orders += m.type == "order";
    ASSERT_EQ(orders, 18) << "the orders must all arrive in one frame";
    size_t busy = before - held();
    EXPECT_LE(busy, 3u);
    server.step(0);
    EXPECT_GE(before - busy - held(), 12u);

    ASSERT_TRUE(pump([&] {
        for (auto& client : clients)
            if (bursts(*client).size() < sent.size()) return false;
        return true;
    }));
    for (auto& client : clients) EXPECT_EQ(bursts(*client), sent);
    for (const char* uid : {"u1", "u2", "u3"}) {
        std::string got;
        for (const NetMessage& m : server.inbox)
            if (m.type == "order" && m.uid == uid) got += m.data;
        EXPECT_EQ(got, "012345") << uid;
    }
}

// Refreshes past what a second of frames of NET_FRAME_BYTES carries (a big world's for many peers)
// must not pile up from one second to the next: the backlog goes out a share of itself a frame. At
// the fixed rate, three seconds of these would leave nearly two megabytes waiting.
TEST_F(NetBurst, ABacklogPastTheFramesBytesDoesNotPileUp) {
    start_burst(600);
    for (int second = 0; second < 3; second++) {
        if (second > 0) {
            for (int k = 0; k < 600; k++) server.net->send("", "burst", sent[k], 1);
        }
        for (int frame = 0; frame < 60; frame++) server.step(0);
    }
    EXPECT_LT(held_bytes(), 1200000u);

    ASSERT_TRUE(pump(
        [&] {
            for (auto& client : clients)
                if (bursts(*client).size() < 3 * sent.size()) return false;
            return true;
        },
        20000));
    std::vector<std::string> three;
    for (int k = 0; k < 3; k++) three.insert(three.end(), sent.begin(), sent.end());
    for (auto& client : clients) EXPECT_EQ(bursts(*client), three);
    EXPECT_EQ(held_bytes(), 0u);
}

}  // namespace
