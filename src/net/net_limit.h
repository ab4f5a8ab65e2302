// What one client may make the server do: the kinds of message it may send and their rates, the
// bytes that may wait to be sent to it, and the kinds only the transport itself may raise.
#pragma once

#include <cstddef>
#include <string>

// The kinds a client's messages are held to, each with its own rate.
enum NetKind {
    NET_KIND_CHAT,   // "message": chat lines and chat commands
    NET_KIND_ORDER,  // "send" and "redirect": a player's orders
    NET_KIND_OTHER,  // everything else: hellos, pings, clicks
    NET_KINDS,
};

enum { NET_PER_ADDRESS_DEFAULT = 32, NET_PLAYERS_DEFAULT = 64 };

// A burst, then so many a second.
struct NetRateLimit {
    int burst = 0;
    int per_second = 0;
};

// A token bucket: full at the first message, topped up by the milliseconds since the last one.
struct NetRate {
    long long milli = 0;  // thousandths of a message still allowed
    int at = 0;           // timer ms of the last top-up
    bool started = false;
};

// One client's buckets: one for each kind, and one for all its packets, which cost their unpacking
// before their kind is known.
struct NetRates {
    NetRate kinds[NET_KINDS];
    NetRate packets;
};

// Chat lines: a few a second, more than anyone types. Orders: selecting all of a large empire's
// planets and sending sends one order for each at once. Other messages: the dozen hellos of a
// join, a ping a second and the clicks on pages. ENet is handed at most backlog_bytes for one
// player; what comes past that waits in the server's queue for it, and past queue_bytes there (more
// than the whole refresh of a full world, 4,095 items, takes even unpacked) the player is dropped.
// One address holds at most per_address connections (a LAN party behind one router fits), and the
// server at most players handshaken players: with 64 the dedicated server benchmark's round trips
// stay well under half a second, with 128 their median passes it. A uid already in comes back as a
// rejoin whatever the count of players, and past its address's cap when it is in from there.
struct NetLimits {
    NetRateLimit rates[NET_KINDS] = {{10, 5}, {512, 128}, {64, 32}};
    size_t queue_bytes = 8 * 1024 * 1024;
    size_t backlog_bytes = 2 * 1024 * 1024;
    int per_address = NET_PER_ADDRESS_DEFAULT;
    int players = NET_PLAYERS_DEFAULT;
};

// The limit of all packets together: the kinds' bursts and rates added up (so that it never refuses
// what each kind's own would let through), at most INT_MAX each.
NetRateLimit net_packets_limit(const NetLimits& limits);
// The kind a message type is held to.
NetKind net_kind_of(const std::string& type);
// Whether one more message fits the limit at now (timer ms); a timer that went back counts no time.
bool net_rate_take(NetRate& rate, const NetRateLimit& limit, int now);
// The types only the transport raises ("join", "rejoin", "leave", the client's notices and the
// handshake's "challenge"): a client that sends one is not heard.
bool net_notice_kind(const std::string& type);
