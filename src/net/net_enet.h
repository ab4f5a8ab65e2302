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
// What a server hands ENet in one frame, counted once for each peer a packet goes to. ENet compresses
// every datagram for every peer when it sends, so a frame that hands it the whole world's refresh for
// 32 players spends milliseconds in its range coder alone. Past this, a peer's packets wait for the
// next frames, in their order, the peers that waited longest served first.
enum { NET_FRAME_BYTES = 16 * 1024 };
// A message that arrived in a frame is work for that frame (its checks, the mod's event, the answer):
// each takes the room of NET_ARRIVAL_BYTES of what the frame hands ENet, down to NET_FRAME_MIN_BYTES,
// so that a burst of orders and a slice of a held refresh fall in different frames. A backlog past
// what those frames carry (a big world's refresh for many peers each second) goes out at least a
// NET_CATCH_UP_FRAMES-th of it a frame, so that it does not grow from one refresh to the next.
enum { NET_ARRIVAL_BYTES = 1024, NET_FRAME_MIN_BYTES = 2 * 1024, NET_CATCH_UP_FRAMES = 60 };

// What a frame in which `arrived` messages came in may hand ENet, with `held` bytes waiting.
size_t _net_frame_limit(size_t arrived, size_t held);

// Sends one packed packet to every handshaken record of the uid (every handshaken record when
// the uid is empty) and releases the packet when nobody took it. A record with packets held back,
// one for which ENet may hold `backlog` bytes or more, one that has had its share of the frame
// (its frame_bytes at `share`), or any record once the frame's bytes (used, counted up here) have
// reached its limit, holds this one back too.
void _net_enet_deliver(Net& net, const std::string& uid, const unsigned char* packed, size_t size, int flags,
                       size_t& used, size_t limit, size_t backlog, size_t share);
// Hands ENet the packets held back, oldest first, while the frame's bytes last (below limit),
// starting with the record at first (round the list) and passing over those for which ENet may
// hold `backlog` bytes or more, and those that have had their share; returns whether any is still
// held.
bool _net_enet_send_held(Net& net, size_t first, size_t& used, size_t limit, size_t backlog, size_t share);
// A peer's share of a frame's bytes when `peers` wait for them: an equal part, so that many peers
// with much to receive (a crowd's own answers) cannot keep the others' few packets waiting.
size_t _net_frame_share(size_t limit, size_t peers);
// The bytes of packet data ENet holds for a peer: waiting to go out, and sent but not yet
// acknowledged.
size_t _net_enet_backlog(struct _ENetPeer* peer);
// Milliseconds from start to now on the driver's timer, right across its wrap past the top of int.
int _net_timer_elapsed(int start, int now);
