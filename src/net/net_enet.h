// The ENet endpoint shared by client and server: peer records, names, and the orderly shutdown.
#pragma once

#include "net.h"

class NetENet : public Net {
public:
    void deinit() override;
    std::string get_name(std::string uid) override;
    int count_peers() override;
};

// ENet itself is initialised once per process, on the first endpoint that opens.
void _net_enet_startup();
// Sends one packed packet to every handshaken record of the uid (every handshaken record when
// the uid is empty) and releases the packet when nobody took it.
void _net_enet_deliver(Net& net, const std::string& uid, const unsigned char* packed, size_t size, int flags);
// Milliseconds from start to now on the driver's timer, right across its wrap past the top of int.
int _net_timer_elapsed(int start, int now);
