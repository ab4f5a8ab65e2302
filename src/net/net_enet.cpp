// The ENet endpoint shared by client and server: peer records, names, and the orderly shutdown.
#include "net_enet.h"

#include <enet/enet.h>

#include <algorithm>
#include <cstdlib>

#include "ryn_driver.h"
#include "ryn_log.h"

void _net_enet_startup() {
    static bool started = false;
    if (started) return;
    started = true;
    if (enet_initialize() != 0) {
        ryn_iprintf("An error occurred while initializing ENet.\n");
        return;
    }
    // Registered only after a successful start, so the exit handler has something to undo.
    atexit(enet_deinitialize);
}

std::string NetENet::get_name(std::string uid) {
    // Only a handshaken record's name has been checked.
    for (NetPeer* record : peers)
        if (record->state == 1 && record->uid == uid) return record->name;
    return std::string();
}

// Unsigned subtraction wraps where a signed one would overflow: from 2147483647 to -2147483648
// gives 1. A timer that stepped back gives a negative result.
int _net_timer_elapsed(int start, int now) {
    return static_cast<int>(static_cast<unsigned>(now) - static_cast<unsigned>(start));
}

// Counts every record, including those whose handshake has not completed.
int NetENet::count_peers() { return static_cast<int>(peers.size()); }

// Gives back a reference taken by a record's queue of held packets.
static void _net_packet_release(ENetPacket* packet) {
    if (packet->referenceCount > 0) packet->referenceCount--;
    if (packet->referenceCount == 0) enet_packet_destroy(packet);
}

// A held packet may be shared with other records or with ENet, so only this record's reference is
// given back; the last holder frees it.
NetPeer::~NetPeer() {
    for (ENetPacket* packet : held) _net_packet_release(packet);
}

size_t _net_frame_limit(size_t arrived, size_t held) {
    const size_t room = NET_FRAME_BYTES - NET_FRAME_MIN_BYTES;
    size_t limit = NET_FRAME_MIN_BYTES;
    // The test keeps the subtraction from going below the floor. The room is 14336 bytes, or 14
    // arrivals: 3 arrivals leave 16384 - 3072 = 13312, and 14 or more leave 2048.
    if (arrived < room / NET_ARRIVAL_BYTES) limit = NET_FRAME_BYTES - arrived * NET_ARRIVAL_BYTES;
    // A large backlog can lift the limit past NET_FRAME_BYTES: 1,200,000 held bytes allow 20,000.
    return std::max(limit, held / NET_CATCH_UP_FRAMES);
}

// 16384 bytes among 4 peers give 4096 each; with 0 or 1 peers the whole limit is returned, which
// also avoids dividing by zero.
size_t _net_frame_share(size_t limit, size_t peers) { return peers > 1 ? limit / peers : limit; }

// All takers share one packet through its reference count, to which ENet adds one for each peer it
// queues the packet for. The limits are tested before a send, so the last packet may overshoot:
// with 16000 of 16384 used, one of 1000 bytes still goes.
void _net_enet_deliver(Net& net, const std::string& uid, const unsigned char* packed, size_t size, int flags,
                       size_t& used, size_t limit, size_t backlog, size_t share) {
    enet_uint32 reliable = (flags & 1) ? ENET_PACKET_FLAG_RELIABLE : 0;
    ENetPacket* packet = enet_packet_create(packed, size, reliable);
    if (!packet) return;
    for (NetPeer* record : net.peers) {
        if (!record->in_use || record->state != 1 || !record->peer) continue;
        if (!uid.empty() && record->uid != uid) continue;
        // A record that already holds packets must hold this one too, or it would overtake them.
        if (record->held.empty() && used < limit && record->enet_bytes < backlog && record->frame_bytes < share) {
            if (enet_peer_send(record->peer, 0, packet) == 0) record->enet_bytes += size;
            used += size;
            record->frame_bytes += size;
        } else {
            packet->referenceCount++;
            record->held.push_back(packet);
            record->held_bytes += size;
        }
    }
    if (packet->referenceCount == 0) enet_packet_destroy(packet);
}

bool _net_enet_send_held(Net& net, size_t first, size_t& used, size_t limit, size_t backlog, size_t share) {
    bool left = false;
    size_t count = net.peers.size();
    for (size_t k = 0; k < count; k++) {
        // With first at 2 and 3 records, the order is 2, 0, 1.
        NetPeer* record = net.peers[(first + k) % count];
        while (!record->held.empty() && used < limit && record->enet_bytes < backlog && record->frame_bytes < share) {
            ENetPacket* packet = record->held.front();
            record->held.pop_front();
            record->held_bytes -= packet->dataLength;
            if (record->peer && enet_peer_send(record->peer, 0, packet) == 0) record->enet_bytes += packet->dataLength;
            used += packet->dataLength;
            record->frame_bytes += packet->dataLength;
            // Must follow the reads of dataLength, since it frees the packet when ENet did not
            // take it and no other record holds it.
            _net_packet_release(packet);
        }
        left = left || !record->held.empty();
    }
    return left;
}

static size_t _net_enet_list_bytes(ENetList* list) {
    size_t bytes = 0;
    for (ENetListIterator at = enet_list_begin(list); at != enet_list_end(list); at = enet_list_next(at)) {
        // The cast relies on the list node being the command's first member. Adding up fragment
        // lengths counts a split packet once, where its dataLength would be added again for each
        // fragment.
        const ENetOutgoingCommand* command = reinterpret_cast<const ENetOutgoingCommand*>(at);
        if (command->packet) bytes += command->fragmentLength;
    }
    return bytes;
}

size_t _net_enet_backlog(ENetPeer* peer) {
    return _net_enet_list_bytes(&peer->outgoingCommands) + _net_enet_list_bytes(&peer->sentReliableCommands) +
           _net_enet_list_bytes(&peer->sentUnreliableCommands);
}

void NetENet::deinit() {
    if (!opened) return;
    int pending = 0;
    for (NetPeer* record : peers) {
        if (record->peer) {
            enet_peer_disconnect(record->peer, 0);
            // Only a connected peer answers; one that never connected is reset at once.
            if (record->peer->state == ENET_PEER_STATE_DISCONNECTING) pending++;
            record->peer->data = nullptr;
        }
        delete record;
    }
    peers.clear();
    // Sends the disconnect requests now, before the wait for their answers.
    enet_host_flush(enet_host);

    int start = driver_timer_get_ticks();
    ENetEvent event;
    while (pending > 0 && _net_timer_elapsed(start, driver_timer_get_ticks()) <= 499) {
        // A quiet 500 ms or an error ends the wait. A call begun at 499 ms may itself wait 500
        // more, so the whole shutdown can take about a second.
        if (enet_host_service(enet_host, &event, 500) <= 0) break;
        if (event.type == ENET_EVENT_TYPE_DISCONNECT) pending--;
        if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
    }

    enet_host_destroy(enet_host);
    enet_host = nullptr;
    opened = 0;
}
