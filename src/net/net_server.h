// The server endpoint: ENet's largest peer table, the challenge handshake and the join/leave notices.
#pragma once

#include <vector>

#include "net_enet.h"

// Silent connections must not hold the host's slots: one that has not passed the handshake in
// this time is closed, and one address may have only so many handshakes open at once.
enum { NET_HANDSHAKE_MS = 5000, NET_PENDING_PER_ADDRESS = 8 };
// A CONNECT from a forged address takes a peer slot that ENet keeps for many seconds waiting for an
// answer that never comes; a flood of them would fill the table. A connection that has not finished
// ENet's own handshake this long after the server first saw it is let go; a line tells how many were,
// at most once every NET_HALF_OPEN_LOG_MS. A long wait for traffic is cut into slices this short so
// that an idle server lets them go on time too.
enum { NET_HALF_OPEN_MS = 1000, NET_HALF_OPEN_LOG_MS = 5000, NET_HALF_OPEN_SLICE_MS = 100 };

// When the server first saw the connection in an ENet peer slot before ENet's handshake completed.
struct NetHalfOpen {
    bool seen = false;
    unsigned connect_id = 0;  // the connection's own id: a slot let go and taken again is a new one
    int since = 0;
};

class NetServer : public NetENet {
public:
    void open() override;
    void loop(int timeout) override;
    // Closes every connection that has not passed the handshake within NET_HANDSHAKE_MS of now.
    void drop_late_handshakes(int now);
    // Lets go of the connections that have been in ENet's handshake for NET_HALF_OPEN_MS by now and
    // returns how many; a first sighting only starts the clock.
    int drop_half_open(int now);

private:
    bool holding = false;  // some peer may have packets held back
    size_t hold_turn = 0;  // the peer served first when held packets go out
    std::vector<NetHalfOpen> half_open;  // one per ENet peer slot
    int half_open_dropped = 0;           // let go and not yet told
    int half_open_told_at = 0;           // when the last line was written
    bool half_open_told = false;         // some line was

    void on_connect(struct _ENetPeer* peer, unsigned data);
    void on_disconnect(struct _ENetPeer* peer);
    void on_receive(struct _ENetPeer* peer, const unsigned char* packed, size_t size);
};
