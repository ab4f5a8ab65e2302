// Tickets of the web login at a game server's handshake: the host hands out
// X-Token = mk_mask(md5hex(S|U|N|W) cut to 15 digits, D, 15) with U and N cut to 15 bytes, W the
// minute of the login since the epoch and D the player's key text; the client unmasks it with D into
// its secret, and the server holding S lets in exactly the uid and name the ticket was made for, for
// 5 to 6 minutes after the login. Its log names a ticket of up to an hour before that as expired, any
// other as not matching. Servers bind port 0, so parallel tests never share a port.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>

#include "game_client.h"
#include "net_client.h"
#include "net_log.h"
#include "net_pack.h"
#include "net_server.h"
#include "net_ticket_fixture.h"
#include "ryn_mask.h"
#include "ryn_md5.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const S = "4f1c0e9a7d2b44c1a0e5f3b2c8d7e6f1";
const char* const OTHER_S = "0000000000000000ffffffffffffffff";
const char* const D = "9e107d9d372bb6826bd81d3542a419d6";  // the player's key text

// The ticket the web host issues for a uid and name at a login `minutes` from now (negative: ago):
// both cut to the 15 bytes that reach a server.
std::string web_ticket(const char* secret, const std::string& uid, const std::string& name, int minutes = 0) {
    long minute = static_cast<long>(time(nullptr)) / 60 + minutes;
    std::string key = md5_hex(std::string(secret) + "|" + uid.substr(0, 15) + "|" + name.substr(0, 15) + "|" +
                              std::to_string(minute))
                          .substr(0, 15);
    return mk_mask(key.c_str(), D, 15);
}

// A bare ENet host on from_ip (all of 127/8 is loopback), compressing as the engine's endpoints do.
ENetHost* bare_host(const char* from_ip) {
    ENetAddress from;
    enet_address_set_host_ip(&from, from_ip);
    from.port = 0;
    ENetHost* host = enet_host_create(&from, 1, 1, 0, 0);
    if (host) enet_host_compress_with_range_coder(host);
    return host;
}

void bare_connect(ENetHost* host, const TicketServer& run) {
    ENetAddress to;
    enet_address_set_host_ip(&to, "127.0.0.1");
    to.port = static_cast<enet_uint16>(run.server.port);
    enet_host_connect(host, &to, 1, NET_PROTOCOL_VERSION);
}

class NetTicket : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(enet_initialize(), 0); }
    void TearDown() override { enet_deinitialize(); }
};

TEST_F(NetTicket, OnlyTheUidAndNameOfTheTicketWithTheServersSecretGetIn) {
    // What the log says of a peer turned away.
    enum Refusal { LET_IN, NO_MATCH, EXPIRED };
    struct Case {
        const char* what;
        std::string uid, name;     // what the client presents
        std::string ticket;        // the X-Token it was given
        Refusal refusal;
    };
    const std::string long_uid = "g:abcdefghijklmnopqrstuvwxyz", long_name = "Bartholomew-the-Long";
    const Case cases[] = {
        {"the ticket of this uid and name", "7", "Ann", web_ticket(S, "7", "Ann"), LET_IN},
        {"uid and name past 15 bytes: the ticket of their first 15", long_uid, long_name,
         web_ticket(S, long_uid, long_name), LET_IN},
        {"the ticket of another name", "7", "Ann", web_ticket(S, "7", "Bob"), NO_MATCH},
        {"the ticket of another uid", "7", "Ann", web_ticket(S, "8", "Ann"), NO_MATCH},
        {"a ticket made with another secret", "7", "Ann", web_ticket(OTHER_S, "7", "Ann"), NO_MATCH},
        {"no ticket", "7", "Ann", "", NO_MATCH},
        {"a ticket used without unmasking", "7", "Ann", game_client_secret(web_ticket(S, "7", "Ann"), D), NO_MATCH},
        {"a ticket of the uid and name without a time, as older hosts made", "7", "Ann",
         mk_mask(mk_token2(S, "7|Ann"), D, 15), NO_MATCH},
        // Within the minute, the server may be in the window after the one it saw when the test made
        // the ticket: the ages are whole minutes away from the limits.
        {"a ticket of a login 4 minutes ago", "7", "Ann", web_ticket(S, "7", "Ann", -4), LET_IN},
        {"a ticket of a login 7 minutes ago", "7", "Ann", web_ticket(S, "7", "Ann", -7), EXPIRED},
        {"a ticket of a login an hour ago", "7", "Ann", web_ticket(S, "7", "Ann", -60), EXPIRED},
        {"a ticket of a login 70 minutes ago, past the hour looked back", "7", "Ann", web_ticket(S, "7", "Ann", -70),
         NO_MATCH},
        {"a ticket of a login 7 minutes ago with another secret", "7", "Ann", web_ticket(OTHER_S, "7", "Ann", -7),
         NO_MATCH},
        {"a ticket of a login 7 minutes ago for another name", "7", "Ann", web_ticket(S, "7", "Bob", -7), NO_MATCH},
        {"a ticket of a web host whose clock is a minute ahead", "7", "Ann", web_ticket(S, "7", "Ann", 1), LET_IN},
        {"a ticket of a web host whose clock is 3 minutes ahead", "7", "Ann", web_ticket(S, "7", "Ann", 3), NO_MATCH},
    };
    for (const Case& c : cases) {
        TicketServer run(S);
        NetClient client;
        client.init("127.0.0.1", run.server.port, c.uid, c.name, game_client_secret(c.ticket, D));
        client.open();
        testing::internal::CaptureStdout();
        bool in = ticket_handshake(run, client, c.uid);
        std::string log = testing::internal::GetCapturedStdout();
        client.deinit();
        EXPECT_EQ(in, c.refusal == LET_IN) << c.what;
        std::string line = "refusing " + c.uid.substr(0, 15) + "|" + c.name.substr(0, 15) + " from 127.0.0.1: its ticket ";
        EXPECT_EQ(log.find(line + "does not match") != std::string::npos, c.refusal == NO_MATCH) << c.what << "\n" << log;
        EXPECT_EQ(log.find(line + "has expired") != std::string::npos, c.refusal == EXPIRED) << c.what << "\n" << log;
    }
}

// The uid and name of a peer turned away reach the log escaped: no text of theirs starts a log line.
TEST_F(NetTicket, ARefusedPeersUidAndNameAreLoggedEscaped) {
    TicketServer run(S);
    NetClient client;
    client.init("127.0.0.1", run.server.port, "7\n$ round 1", "A\x1b[2J\n", "");
    client.open();
    testing::internal::CaptureStdout();
    bool in = ticket_handshake(run, client, "7\n$ round 1");
    std::string log = testing::internal::GetCapturedStdout();
    client.deinit();
    EXPECT_FALSE(in);
    EXPECT_NE(log.find("refusing 7\\x0a$ round 1|A\\x1b[2J\\x0a from 127.0.0.1: its ticket does not match"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("\n$ round 1"), std::string::npos) << log;
}

// Tickets are per uid and name, not per address: the same one presented from another address of
// this machine (all of 127/8 is loopback) gets in too, and the newer connection replaces the older.
TEST_F(NetTicket, TheSameTicketFromAnotherAddressGetsIn) {
    TicketServer run(S);
    std::string ticket = web_ticket(S, "7", "Ann");
    NetClient first;
    first.init("127.0.0.1", run.server.port, "7", "Ann", game_client_secret(ticket, D));
    first.open();
    ASSERT_TRUE(ticket_handshake(run, first, "7"));

    // A bare ENet peer on 127.0.0.2 answers the challenge as a client holding the ticket would.
    ENetHost* host = bare_host("127.0.0.2");
    ASSERT_NE(host, nullptr);
    bare_connect(host, run);
    std::string key = game_client_secret(ticket, D);
    bool rejoined = false;
    auto end = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < end && !rejoined) {
        run.step();
        first.loop(0);
        ENetEvent event;
        while (enet_host_service(host, &event, 0) > 0) {
            if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
            NetPacket challenge;
            if (net_packet_parse(event.packet->data, event.packet->dataLength, &challenge) &&
                challenge.type == "challenge") {
                std::string token = mk_token2(key.c_str(), challenge.data.c_str());
                std::string packet = net_packet_build("7", "Ann", token, "hello", "");
                enet_peer_send(event.peer, 0, enet_packet_create(packet.data(), packet.size(), ENET_PACKET_FLAG_RELIABLE));
            }
            enet_packet_destroy(event.packet);
        }
        enet_host_flush(host);
        for (const NetMessage& m : run.heard) rejoined = rejoined || (m.type == "rejoin" && m.uid == "7");
    }
    EXPECT_TRUE(rejoined);
    enet_host_destroy(host);
    first.deinit();
}

// A bare ENet peer on `from` that answers each challenge with a wrong token, `times` over in turn:
// the refusals the server logs for that address.
void refuse_tickets_from(TicketServer& run, const char* from_ip, int times) {
    ENetHost* host = bare_host(from_ip);
    ASSERT_NE(host, nullptr);
    for (int i = 0; i < times; i++) {
        bare_connect(host, run);
        bool gone = false;
        auto end = Clock::now() + std::chrono::seconds(3);
        while (Clock::now() < end && !gone) {
            run.step();
            ENetEvent event;
            while (enet_host_service(host, &event, 0) > 0) {
                if (event.type == ENET_EVENT_TYPE_DISCONNECT) gone = true;
                if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
                NetPacket challenge;
                if (net_packet_parse(event.packet->data, event.packet->dataLength, &challenge) &&
                    challenge.type == "challenge") {
                    std::string packet = net_packet_build("6", "Eve", "not-a-token", "hello", "");
                    enet_peer_send(event.peer, 0,
                                   enet_packet_create(packet.data(), packet.size(), ENET_PACKET_FLAG_RELIABLE));
                }
                enet_packet_destroy(event.packet);
            }
            enet_host_flush(host);
        }
        ASSERT_TRUE(gone) << "refusal " << i;
    }
    enet_host_destroy(host);
}

// One address refused again and again fills only its own share of the log: a refusal from another
// address straight after is still written.
TEST_F(NetTicket, RefusalsFromOneAddressDoNotHideAnothers) {
    TicketServer run(S);
    testing::internal::CaptureStdout();
    refuse_tickets_from(run, "127.0.0.2", NET_LOG_BURST + 10);
    NetClient client;
    client.init("127.0.0.1", run.server.port, "7", "Ann", game_client_secret(web_ticket(S, "7", "Bob"), D));
    client.open();
    bool in = ticket_handshake(run, client, "7");
    std::string log = testing::internal::GetCapturedStdout();
    client.deinit();
    EXPECT_FALSE(in);
    EXPECT_NE(log.find("refusing 7|Ann from 127.0.0.1: its ticket does not match"), std::string::npos) << log;
    size_t lines_of_the_crowd = 0;
    for (size_t at = log.find("from 127.0.0.2"); at != std::string::npos; at = log.find("from 127.0.0.2", at + 1))
        lines_of_the_crowd++;
    EXPECT_LE(lines_of_the_crowd, static_cast<size_t>(NET_LOG_SOURCE_BURST + 2)) << log;
}

}  // namespace
