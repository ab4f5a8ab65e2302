// The client endpoint: one ENet connection to the server, answering its challenge.
#pragma once

#include "net_enet.h"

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
