// The dedicated server under a flood of ENet CONNECT datagrams from many (forgeable) loopback
// addresses that never acknowledge the answer: each would hold one of the host's peer slots until
// ENet gives up on it. A player who joins meanwhile must still get in and play, and the server says
// how many such connections it dropped. An in-process server shows where the slots of such
// connections come from and when they go.
#include "net_program_fixture.h"

#include <arpa/inet.h>
#include <enet/enet.h>
#include <poll.h>

#include <atomic>
#include <set>

#include "net.h"
#include "net_server.h"
#include "ryn_driver.h"
#include "ryn_log.h"

namespace {

using namespace net_program;

// A CONNECT as an ENet client sends it first: no peer id yet (0xFFF), a sent time, and the command
// asking to be acknowledged. Everything on the wire is in network byte order; the connect id is
// carried as the sender chose it.
struct ConnectDatagram {
    ENetProtocolHeader header;
    ENetProtocolConnect connect;
} __attribute__((packed));

ConnectDatagram connect_datagram(enet_uint32 connect_id) {
    ConnectDatagram d;
    memset(&d, 0, sizeof(d));
    d.header.peerID = htons(ENET_PROTOCOL_MAXIMUM_PEER_ID | ENET_PROTOCOL_HEADER_FLAG_SENT_TIME);
    d.header.sentTime = htons(static_cast<enet_uint16>(connect_id));
    d.connect.header.command = ENET_PROTOCOL_COMMAND_CONNECT | ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE;
    d.connect.header.channelID = 0xFF;
    d.connect.header.reliableSequenceNumber = htons(1);
    d.connect.outgoingPeerID = htons(0);
    d.connect.incomingSessionID = 0xFF;
    d.connect.outgoingSessionID = 0xFF;
    d.connect.mtu = htonl(ENET_HOST_DEFAULT_MTU);
    d.connect.windowSize = htonl(ENET_PROTOCOL_MAXIMUM_WINDOW_SIZE);
    d.connect.channelCount = htonl(1);
    d.connect.packetThrottleInterval = htonl(ENET_PEER_PACKET_THROTTLE_INTERVAL);
    d.connect.packetThrottleAcceleration = htonl(ENET_PEER_PACKET_THROTTLE_ACCELERATION);
    d.connect.packetThrottleDeceleration = htonl(ENET_PEER_PACKET_THROTTLE_DECELERATION);
    d.connect.connectID = connect_id;
    d.connect.data = htonl(NET_PROTOCOL_VERSION);
    return d;
}

// The k-th flood address: 127.10.y.z, never 127.0.0.1 where the player is.
in_addr_t flood_address(int k) {
    return htonl((127u << 24) | (10u << 16) | (static_cast<unsigned>(1 + k / 250 % 250) << 8) | (1 + k % 250));
}

// A UDP socket bound to a loopback address; -1 when that fails.
int bound_socket(in_addr_t address) {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    if (s < 0) return -1;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = address;
    if (bind(s, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0) {
        close(s);
        return -1;
    }
    return s;
}

bool send_connect(int s, int port, enet_uint32 connect_id) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    ConnectDatagram d = connect_datagram(connect_id);
    return sendto(s, &d, sizeof(d), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == sizeof(d);
}

// The VERIFY_CONNECT in an answer from the server (its commands, range-coded or not), or false.
bool find_verify_connect(const unsigned char* data, size_t size, ENetProtocolVerifyConnect* out) {
    if (size < 2) return false;
    enet_uint16 flags = ntohs(*reinterpret_cast<const enet_uint16*>(data));
    size_t at = (flags & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? sizeof(ENetProtocolHeader) : 2;
    if (size < at) return false;
    std::vector<unsigned char> commands(data + at, data + size);
    if (flags & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) {
        void* coder = enet_range_coder_create();
        std::vector<unsigned char> plain(ENET_PROTOCOL_MAXIMUM_MTU);
        size_t length = enet_range_coder_decompress(coder, data + at, size - at, plain.data(), plain.size());
        enet_range_coder_destroy(coder);
        plain.resize(length);
        commands = plain;
    }
    for (size_t k = 0; k + sizeof(ENetProtocolCommandHeader) <= commands.size();) {
        enet_uint8 command = commands[k] & ENET_PROTOCOL_COMMAND_MASK;
        size_t length = enet_protocol_command_size(command);
        if (length == 0 || k + length > commands.size()) return false;
        if (command == ENET_PROTOCOL_COMMAND_VERIFY_CONNECT) {
            memcpy(out, &commands[k], sizeof(*out));
            return true;
        }
        // Only commands without a payload precede it in an answer to a CONNECT.
        k += length;
    }
    return false;
}

// A helper thread sending CONNECTs, each from a fresh socket on the next flood address, at a steady
// rate until it has sent count of them or is stopped.
struct Flood {
    Flood(int port, int per_second, int count)
        : thread([this, port, per_second, count] { run(port, per_second, count); }) {}
    ~Flood() {
        stop = true;
        thread.join();
    }
    void run(int port, int per_second, int count) {
        Clock::time_point start = Clock::now();
        // Bounded in time too: a slow machine sends fewer rather than running on.
        Clock::time_point end = start + std::chrono::milliseconds(static_cast<long>(count) * 1000 / per_second + 5000);
        int k = 0;
        while (!stop && k < count && Clock::now() < end) {
            long due = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count() *
                       per_second / 1000;
            for (; k < count && k < due; k++) {
                int s = bound_socket(flood_address(k + 1));
                if (s >= 0 && send_connect(s, port, 0x5EED0000u + static_cast<enet_uint32>(k))) sent++;
                if (s >= 0) close(s);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        done = true;
    }
    std::atomic<bool> stop{false}, done{false};
    std::atomic<int> sent{0};
    std::thread thread;
};

// The counts in the server's "net: dropped N connections ..." lines.
std::vector<int> dropped_counts(const std::string& output) {
    const std::string head = "net: dropped ", tail = " connections that did not complete the handshake";
    std::vector<int> counts;
    for (size_t at = output.find(head); at != std::string::npos; at = output.find(head, at + 1)) {
        size_t digits = at + head.size(), end = output.find_first_not_of("0123456789", digits);
        if (end == std::string::npos || end == digits || output.compare(end, tail.size(), tail) != 0) continue;
        counts.push_back(atoi(output.c_str() + digits));
    }
    return counts;
}

// Sends a CONNECT from the k-th flood address.
bool connect_from(int k, int port, enet_uint32 connect_id) {
    int s = bound_socket(flood_address(k));
    if (s < 0) return false;
    bool sent = send_connect(s, port, connect_id);
    close(s);
    return sent;
}

// A server of this process on a free port, with no secret.
struct LocalServer {
    LocalServer() {
        net.init("", 0, "", "Server", "");
        net.open();
    }
    ~LocalServer() { net.deinit(); }
    // The connect ids of the connections now in ENet's handshake.
    std::vector<enet_uint32> half_open() const {
        std::vector<enet_uint32> ids;
        for (size_t k = 0; k < net.enet_host->peerCount; k++)
            if (net.enet_host->peers[k].state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT)
                ids.push_back(net.enet_host->peers[k].connectID);
        return ids;
    }
    NetServer net;
};

// The server shows ENet only the part of its table in use, and more as connections come: a burst far
// past the slots it keeps free, up to near ENet's largest table, all find a slot; once they are let
// go the part shown is small again and a player still joins.
TEST(ConnectFlood, ABurstOfConnectionsFindsRoomAndTheTableShrinksOnceTheyGo) {
    LocalServer server;
    ASSERT_EQ(server.net.opened, 1);
    const int count = 4000, batch = 100;
    std::set<enet_uint32> taken;  // every connection seen holding a slot
    for (int k = 0; k < count; k += batch) {
        for (int j = k; j < k + batch; j++) ASSERT_TRUE(connect_from(j + 1, server.net.port, 0x5EED0000u + j)) << j;
        Clock::time_point by = Clock::now() + std::chrono::seconds(5);
        while (static_cast<int>(taken.size()) < k + batch && Clock::now() < by) {
            server.net.loop(1);
            for (enet_uint32 id : server.half_open()) taken.insert(id);
        }
        ASSERT_EQ(static_cast<int>(taken.size()), k + batch) << "no room for a CONNECT of the batch from " << k;
    }

    // However many there are, they go together; what is left to walk is the free slots kept.
    size_t open = server.half_open().size();
    EXPECT_GT(open, 0u);
    EXPECT_EQ(server.net.drop_half_open(driver_timer_get_ticks() + NET_HALF_OPEN_MS), static_cast<int>(open));
    EXPECT_TRUE(server.half_open().empty());
    EXPECT_LE(server.net.enet_host->peerCount, static_cast<size_t>(NET_SERVER_SPARE_PEERS));

    NetClient client;
    client.init("127.0.0.1", server.net.port, "u1", "Alice", "");
    client.open();
    bool joined = false, connected = false;
    Clock::time_point by = Clock::now() + std::chrono::seconds(5);
    while (!(joined && connected) && Clock::now() < by) {
        server.net.loop(1);
        client.loop(0);
        NetMessage m;
        while (server.net.poll(&m)) joined = joined || m.type == "join";
        while (client.poll(&m)) connected = connected || m.type == "connect";
    }
    EXPECT_TRUE(joined);
    EXPECT_TRUE(connected);
    client.deinit();
}

// The driver's time of the last log line: the log asks its tag source once for every line.
std::atomic<int> last_line_at{0};
const char* note_line_time() {
    last_line_at = driver_timer_get_ticks();
    return nullptr;
}

// An idle server waits long for traffic; a half-open connection still goes a second after it came,
// in the middle of that wait, which nothing else ends early.
TEST(ConnectFlood, AnIdleServerLetsAConnectionGoOnTimeDuringItsWait) {
    LocalServer server;
    int sent_at = driver_timer_get_ticks();
    ASSERT_TRUE(connect_from(1, server.net.port, 0x5EED0001u));
    while (server.half_open().empty() && _net_timer_elapsed(sent_at, driver_timer_get_ticks()) < 2000)
        server.net.loop(1);
    ASSERT_EQ(server.half_open().size(), 1u);

    ryn_log_set_tag(note_line_time);
    last_line_at = sent_at;
    int wait_from = driver_timer_get_ticks();
    server.net.loop(2500);
    int waited = _net_timer_elapsed(wait_from, driver_timer_get_ticks());
    ryn_log_set_tag(nullptr);

    EXPECT_TRUE(server.half_open().empty());
    EXPECT_GE(waited, 2450);
    int lived = _net_timer_elapsed(sent_at, last_line_at);
    EXPECT_GE(lived, NET_HALF_OPEN_MS);
    // Let go at the end of the wait it would have lived some 2.5 s past its start; on time it is let go
    // well before the middle of the two, however late a busy machine wakes the server.
    int at_the_end = _net_timer_elapsed(sent_at, wait_from) + 2500;
    EXPECT_LT(lived, (NET_HALF_OPEN_MS + at_the_end) / 2) << "let go at the end of the wait, not on time";
}

// A client of this process, closed when it goes.
struct CloseClient {
    void operator()(NetClient* client) const {
        client->deinit();
        delete client;
    }
};
using ClientPtr = std::unique_ptr<NetClient, CloseClient>;

ClientPtr open_client(int port, const std::string& uid) {
    ClientPtr client(new NetClient());
    client->init("127.0.0.1", port, uid, "Player", "");
    client->open();
    return client;
}

// Runs the server and the clients in turn until every client has passed the handshake or ms are up.
bool all_connect(LocalServer& server, std::vector<ClientPtr>& clients, int server_wait, int ms) {
    std::vector<bool> connected(clients.size(), false);
    Clock::time_point by = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < by) {
        bool all = true;
        for (size_t k = 0; k < clients.size(); k++) {
            clients[k]->loop(0);
            NetMessage m;
            while (clients[k]->poll(&m)) connected[k] = connected[k] || m.type == "connect";
            all = all && connected[k];
        }
        if (all) return true;
        server.net.loop(server_wait);
        NetMessage m;
        while (server.net.poll(&m)) {
        }
    }
    return false;
}

// Several answers can wait on the socket when their connections fall due, and ENet stops reading at
// the first that completes a handshake: the others count too.
TEST(ConnectFlood, AnswersWaitingWhenTheirConnectionsFallDueAllCount) {
    LocalServer server;
    std::vector<ClientPtr> clients;
    for (int k = 0; k < 4; k++) {
        clients.push_back(open_client(server.net.port, "u" + std::to_string(k)));
        clients.back()->loop(0);
    }
    Clock::time_point by = Clock::now() + std::chrono::seconds(2);
    while (server.half_open().size() < clients.size() && Clock::now() < by) server.net.loop(1);
    ASSERT_EQ(server.half_open().size(), clients.size());
    Clock::time_point due = Clock::now() + std::chrono::milliseconds(NET_HALF_OPEN_MS);

    // Each answers, and the server reads the answers only once the connections are due.
    for (int round = 0; round < 2; round++)
        for (auto& client : clients) client->loop(0);
    std::this_thread::sleep_until(due + std::chrono::milliseconds(200));
    EXPECT_TRUE(all_connect(server, clients, 1, 3000));
    EXPECT_EQ(server.net.count_peers(), static_cast<int>(clients.size()));
}

// A client served by the server's own thread answers only between the server's waits, which last a
// second when the server is idle: a connection due as such a wait ends waits for the next read.
TEST(ConnectFlood, AClientInTheServersThreadJoinsThoughEachWaitLastsASecond) {
    LocalServer server;
    std::vector<ClientPtr> clients;
    clients.push_back(open_client(server.net.port, "u1"));
    EXPECT_TRUE(all_connect(server, clients, NET_HALF_OPEN_MS, 6000));
    EXPECT_EQ(server.net.count_peers(), 1);
}

TEST(ConnectFlood, APlayerJoinsAndPlaysWhileHalfOpenConnectionsFloodTheServer) {
    int port = free_port();
    std::string p = std::to_string(port);
    Program server("flood-server", {"-headless", "-port", p, "-mod", data_file("mod_server.lua")});
    ASSERT_TRUE(server.wait_for("hosting on port " + p, 10000)) << server.output();

    // The datagrams are real CONNECTs: the server answers one with VERIFY_CONNECT.
    int probe = bound_socket(flood_address(0));
    ASSERT_GE(probe, 0);
    ASSERT_TRUE(send_connect(probe, port, 0x5EEDFFFFu));
    pollfd wait{probe, POLLIN, 0};
    ASSERT_EQ(poll(&wait, 1, 5000), 1) << "no answer to a CONNECT";
    unsigned char answer[ENET_PROTOCOL_MAXIMUM_MTU];
    ssize_t size = recv(probe, answer, sizeof(answer), 0);
    close(probe);
    ENetProtocolVerifyConnect verify;
    ASSERT_TRUE(size > 0 && find_verify_connect(answer, static_cast<size_t>(size), &verify));
    EXPECT_EQ(verify.connectID, 0x5EEDFFFFu);

    // 1,000 a second for 20 s; the player comes once the flood has had time to fill even ENet's
    // largest peer table (4,095) if nothing let its connections go.
    const int rate = 1000, count = 20000;
    Flood flood(port, rate, count);
    std::this_thread::sleep_for(std::chrono::seconds(5));

    // A player who finds no answer tries again, as one at the screen would.
    std::unique_ptr<Player> player(new Player(port));
    int attempts = 1;
    Clock::time_point join_by = Clock::now() + std::chrono::seconds(15);
    while (Clock::now() < join_by && !player->saw("welcome ")) {
        player->run(50);
        if (!player->saw("welcome ") && player->saw("disconnect")) {
            player.reset(new Player(port));
            attempts++;
        }
    }
    ASSERT_TRUE(player->saw("welcome ")) << "not in after 15 s and " << attempts << " attempts, " << flood.sent
                                         << " CONNECTs sent\n"
                                         << server.output();

    // And plays: a neutral planet taken with its orders while the flood goes on.
    int home = 0, target = 0;
    Clock::time_point end = Clock::now() + std::chrono::seconds(30);
    Clock::time_point next_order = Clock::now();
    while (Clock::now() < end && !player->saw("captured tester ")) {
        player->run(100);
        if (Clock::now() < next_order) continue;
        if (player->pick(&home, &target)) {
            orvane_client_send(&player->net, *player->world, 100, home, target);
            next_order = Clock::now() + std::chrono::milliseconds(1500);
        } else {
            player->net.send("", "refresh", "", 1);
            next_order = Clock::now() + std::chrono::milliseconds(1000);
        }
    }
    EXPECT_TRUE(player->saw("captured tester ")) << server.output();
    // It stays while the flood runs its course.
    while (!flood.done) player->run(100);
    EXPECT_FALSE(player->saw("disconnect"));

    // Every flood connection goes the same way; the count is told every few seconds, not each time.
    int sent = flood.sent;
    EXPECT_GE(sent, count * 9 / 10);
    auto total = [&] {
        int sum = 0;
        for (int n : dropped_counts(server.output())) sum += n;
        return sum;
    };
    Clock::time_point told_by = Clock::now() + std::chrono::seconds(8);
    while (Clock::now() < told_by && total() < sent / 2) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_GE(total(), sent / 2) << server.output();
    EXPECT_LE(dropped_counts(server.output()).size(), 10u) << server.output();

    EXPECT_EQ(server.stop(), 0) << server.output();
}

}  // namespace
