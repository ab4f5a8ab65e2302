// The server endpoint: up to 256 peers, the challenge handshake and the join/leave notices.
#pragma once

#include "net_enet.h"

// Silent connections must not hold the host's slots: one that has not passed the handshake in
// this time is closed, and one address may have only so many handshakes open at once.
enum { NET_HANDSHAKE_MS = 5000, NET_PENDING_PER_ADDRESS = 8 };

class NetServer : public NetENet {
public:
    void open() override;
    void loop(int timeout) override;
    // Closes every connection that has not passed the handshake within NET_HANDSHAKE_MS of now.
    void drop_late_handshakes(int now);

private:
    bool holding = false;  // some peer may have packets held back
    size_t hold_turn = 0;  // the peer served first when held packets go out

    void on_connect(struct _ENetPeer* peer, unsigned data);
    void on_disconnect(struct _ENetPeer* peer);
    void on_receive(struct _ENetPeer* peer, const unsigned char* packed, size_t size);
};
