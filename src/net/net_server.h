// The server endpoint: ENet's largest peer table, the challenge handshake, the join/leave notices,
// and what each player may make it do.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "net_enet.h"
#include "net_limit.h"
#include "net_log.h"

// Silent connections must not hold the host's slots: one that has not passed the handshake in
// this time is closed, and one address may have only so many handshakes open at once.
enum { NET_HANDSHAKE_MS = 5000, NET_PENDING_PER_ADDRESS = 8 };
// A connection from an address at its cap (NetLimits::per_address) is heard out until its uid comes:
// a player coming back from there (its uid has a connection from the address) is let in in place of
// its old connection, anyone else is turned away. Such connections are among the address's pending
// ones, and at most NET_OVER_CAP_PENDING wait in all: a newer one closes the oldest.
enum { NET_OVER_CAP_PENDING = 64 };
// A CONNECT from a forged address takes a peer slot that ENet keeps for many seconds waiting for an
// answer that never comes; a flood of them would fill the table. A connection that has not finished
// ENet's own handshake this long after it reached the server is let go; a line tells how many were,
// at most once every NET_HALF_OPEN_LOG_MS.
enum { NET_HALF_OPEN_MS = 1000, NET_HALF_OPEN_LOG_MS = 5000 };
// ENet walks every slot it is shown in each service call, so it is shown the slots in use and at
// least this many free ones. A call reads at most 256 datagrams and each takes one slot at the most:
// a connection never finds the table full while it has room.
enum { NET_SERVER_SPARE_PEERS = 256 };
// A peer found with limits.backlog_bytes in ENet is counted again this long after.
enum { NET_BACKLOG_RECOUNT_MS = 100 };
// A player who leaves and comes back within this time finds its rates as it left them; the server
// keeps those of at most NET_LEFT_RATES_MAX such players.
enum { NET_LEFT_RATES_MS = 10000, NET_LEFT_RATES_MAX = 4096 };

// When the server first saw the connection in an ENet peer slot before ENet's handshake completed.
struct NetHalfOpen {
    bool seen = false;
    unsigned connect_id = 0;  // the connection's own id: a slot let go and taken again is a new one
    int since = 0;
};

// What a player sends past its rates (NetLimits) is dropped; the log tells of it at most once every
// NET_LIMIT_LOG_MS, naming at most NET_LIMIT_LOG_PEERS players and counting the others together.
enum { NET_LIMIT_LOG_MS = 5000, NET_LIMIT_LOG_PEERS = 4 };
// ENet would take a client's word for packets of up to 32 MB and keep as much waiting for each peer;
// none of ours passes the largest packed packet, and a frame's worth from one peer is far below this.
enum { NET_SERVER_WAITING_BYTES = 1024 * 1024 };

class NetServer : public NetENet {
public:
    NetLimits limits;
    void open() override;
    void loop(int timeout) override;
    void deinit() override;
    // Closes every connection that has not passed the handshake within NET_HANDSHAKE_MS of now.
    void drop_late_handshakes(int now);
    // Lets go of the connections that have been in ENet's handshake for NET_HALF_OPEN_MS by now and
    // returns how many.
    int drop_half_open(int now);
    // Counts again what ENet holds for each peer whose count may have reached limits.backlog_bytes:
    // at once when the last count was below it, else once every NET_BACKLOG_RECOUNT_MS.
    void recount_backlogs(int now);
    // Disconnects every player with more than limits.queue_bytes waiting to be sent to it, as if it
    // had left; returns how many.
    int drop_overfull(int now);

private:
    bool holding = false;  // some peer may have packets held back
    size_t hold_turn = 0;  // the peer served first when held packets go out
    size_t peer_room = 0;                 // the slots ENet made; it is shown enet_host->peerCount of them
    std::vector<NetHalfOpen> half_open;   // one per ENet peer slot
    std::vector<size_t> half_open_slots;  // the slots seen in ENet's handshake
    int half_open_due = 0;                // when the first of them is to be let go
    int half_open_dropped = 0;            // let go and not yet told
    int half_open_told_at = 0;            // when the last line was written
    bool half_open_told = false;          // some line was

    // ENet's datagrams once, without waiting; notes the connections a CONNECT among them opened and
    // lets go of those that are due.
    int service(struct _ENetEvent* event);
    // Services ENet until an event comes or timeout ms have passed, letting connections go on time.
    int wait_for_event(struct _ENetEvent* event, int timeout);
    // Notes the slots newly in ENet's handshake and fits the part of the table ENet is shown.
    void survey_peer_table(int now);
    NetLogBudget log_budget;             // lines that carry a client's text
    bool limits_pending = false;         // some peer's messages were dropped and not yet told
    int limits_told_at = 0;
    bool limits_told = false;
    int gone_dropped[NET_KINDS] = {};    // dropped from peers that left before they were told
    int gone_unread = 0;
    int gone_forged = 0;
    int gone_peers = 0;
    struct LeftRates {
        NetRates rates;
        int at = 0;
    };
    std::map<std::string, LeftRates> left_rates;  // by uid
    int left_pruned_at = 0;

    // A player's rates when it is let in: those of its uid's other connection, or of its last one
    // when it left lately, else full.
    void carry_rates(NetPeer* record, int now);
    void keep_rates(const NetPeer* record, int now);

    // Writes the lines of what was dropped, unless one was written within NET_LIMIT_LOG_MS.
    void tell_limits(int now);

    // For a connection taken past its address's cap, once its uid is known: true when it may go on
    // (room was made meanwhile, or it is a player coming back); else it is turned away.
    bool let_in_over_cap(NetPeer* record);
    // Closes the oldest connection taken past its address's cap when NET_OVER_CAP_PENDING wait.
    void bound_over_cap();

    void on_connect(struct _ENetPeer* peer, unsigned data);
    void on_disconnect(struct _ENetPeer* peer);
    void on_receive(struct _ENetPeer* peer, const unsigned char* packed, size_t size);
};
