// The client endpoint: connecting, the challenge answer, and sending the queue to the server.
#include "net_client.h"

#include <enet/enet.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "net_pack.h"
#include "ryn_driver.h"
#include "ryn_log.h"

// Starts the connection without waiting for it: the outcome comes out of later loop calls, as
// messages in the received queue. A call while opened does nothing.
void NetClient::open() {
    if (opened) return;
    _net_enet_startup();
    // No address to listen on, and a single peer slot, so a reconnect has to free the old peer
    // first.
    enet_host = enet_host_create(nullptr, 1, 1, 0, 0);
    if (!enet_host) {
        ryn_iprintf("An error occurred while trying to create an ENet client host. (2)\n");
        exit(-1);
    }
    enet_host_compress_with_range_coder(enet_host);
    // ENet would take a server's word for packets of up to 32 MB; none of ours is larger than this.
    enet_host->maximumPacketSize = net_pack_bound(NET_PACKET_MAX);
    ENetAddress address;
    address.host = ENET_HOST_ANY;
    address.port = static_cast<enet_uint16>(port);
    NetPeer* server = new NetPeer();
    // An unknown host must not fall back to the any-address (that would reach a local server).
    if (enet_address_set_host(&address, host.c_str()) == 0) {
        server->peer = enet_host_connect(enet_host, &address, 1, NET_PROTOCOL_VERSION);
        server->connects = 1;
    } else
        ryn_iprintf("net: cannot resolve host \"%s\"\n", host.c_str());
    // Listed even when no peer was made, so that the next loop finds the null peer and reports the
    // loss.
    peers.push_back(server);
    opened = 1;
}

void NetClient::loop(int timeout) {
    if (!opened) return;
    NetPeer* server = peers.empty() ? nullptr : peers[0];
    bool lost = false;

    // No connection was ever started: report it as lost.
    if (!server || !server->peer) {
        // The message outlives deinit, which leaves the received queue alone, so it can still be
        // polled.
        receive(std::string(), "disconnect", std::string());
        deinit();
        return;
    }

    ENetEvent event;
    while (enet_host_service(enet_host, &event, timeout) > 0) {
        // Only the first wait may block; the later rounds drain what has already arrived.
        timeout = 0;
        if (event.type == ENET_EVENT_TYPE_CONNECT) {
            server->enet_connected = true;
            server->connected_at = driver_timer_get_ticks();
        } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
            int code = static_cast<int>(event.data);
            // A code other than 0 and our own version is read as the server's version: 11 gives
            // "incompatible server v11 (you have v12)", queued ahead of the disconnect.
            if (code != NET_PROTOCOL_VERSION && code != 0) {
                char text[96];
                snprintf(text, sizeof(text), "incompatible server v%d (you have v%d)", code, NET_PROTOCOL_VERSION);
                receive(std::string(), "error", text);
            }
            receive(std::string(), "disconnect", std::string());
            lost = true;
        } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
            NetPacket packet;
            bool valid = net_packet_parse(event.packet->data, event.packet->dataLength, &packet);
            enet_packet_destroy(event.packet);
            if (!valid) continue;
            if (packet.type == "challenge") {
                if (!secret.empty()) server->peer_token = mk_token2(secret.c_str(), packet.data.c_str());
                // Opens the gate to the sending block below, so what was queued earlier, and then
                // the ping, go out packed with the token just set.
                server->state = 1;
                receive(std::string(), "connect", std::string());
                send(std::string(), "ping", std::string(), 1);
            } else {
                receive(std::string(), std::move(packet.type), std::move(packet.data));
            }
        }
    }

    // NET_CONNECTS counts the first connection too, so 4 allows three retries. Each CONNECT event
    // sets connected_at anew, so the 3000 ms run from ENet's handshake and not from the attempt.
    // After the last retry only ENet's own disconnect ends the wait.
    if (!lost && server->state == 0 && server->enet_connected && server->connects < NET_CONNECTS &&
        _net_timer_elapsed(server->connected_at, driver_timer_get_ticks()) >= NET_CHALLENGE_WAIT_MS) {
        ENetAddress address = server->peer->address;
        ryn_iprintf("net: no answer from the server %d ms after connecting, connecting again\n",
                    static_cast<int>(NET_CHALLENGE_WAIT_MS));
        // Frees the host's only slot at once and raises no local disconnect event; an orderly
        // disconnect would still occupy the slot when the connect below needs it.
        enet_peer_disconnect_now(server->peer, 0);
        server->enet_connected = false;
        server->peer = enet_host_connect(enet_host, &address, 1, NET_PROTOCOL_VERSION);
        server->connects++;
        if (!server->peer) {
            receive(std::string(), "disconnect", std::string());
            lost = true;
        }
    }

    // Until the challenge is answered the queue waits, then leaves in its order.
    if (server->state == 1) {
        for (NetMessage& message : outgoing) {
            size_t size = 0;
            const unsigned char* packed = net_packet_pack(uid, name, server->peer_token, message.type, message.data, &size);
            if (!packed) continue;
            enet_uint32 reliable = (message.flags & 1) ? ENET_PACKET_FLAG_RELIABLE : 0;
            ENetPacket* packet = enet_packet_create(packed, size, reliable);
            // ENet owns the packet only once the send succeeds; a refused one is still ours to
            // destroy.
            if (packet && enet_peer_send(server->peer, 0, packet) < 0) enet_packet_destroy(packet);
        }
        outgoing_sent();
    }
    enet_host_flush(enet_host);
    // Comes last because deinit deletes the record and destroys the host that the steps above use.
    if (lost) deinit();
}

bool NetLocal::is_local() { return true; }
