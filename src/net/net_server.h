// The server endpoint: up to 256 peers, the challenge handshake and the join/leave notices.
#pragma once

#include "net_enet.h"

class NetServer : public NetENet {
public:
    void open() override;
    void loop(int timeout) override;

private:
    void on_connect(struct _ENetPeer* peer, unsigned data);
    void on_disconnect(struct _ENetPeer* peer);
    void on_receive(struct _ENetPeer* peer, const std::string& packed);
};
