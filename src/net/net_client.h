// The client endpoint: one ENet connection to the server, answering its challenge.
#pragma once

#include "net_enet.h"

// A server lets go of a connection whose ENet handshake a slow client did not finish in time without
// a word, and that client would wait for its challenge until ENet timed out. A client with no
// challenge NET_CHALLENGE_WAIT_MS after ENet connected connects again, NET_CONNECTS times in all.
enum { NET_CHALLENGE_WAIT_MS = 3000, NET_CONNECTS = 4 };

class NetClient : public NetENet {
public:
    void open() override;
    void loop(int timeout) override;
};

// A client of a server in the same process: an ordinary ENet client that reports itself local.
class NetLocal : public NetClient {
public:
    bool is_local() override;
};
