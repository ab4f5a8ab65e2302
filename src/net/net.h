// The transport's shared records: the NetMessage that users queue and poll, the peer record,
// and the Net endpoint base with its queues.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "net_limit.h"

struct _ENetHost;
struct _ENetPeer;
struct _ENetPacket;

// The protocol version, carried in ENet's connect data; a peer of another version is refused.
enum { NET_PROTOCOL_VERSION = 12 };

// Spent payloads kept for the next messages: enough for a full world's sync, each small.
enum {
    NET_SPARE_COUNT = 4096,
    NET_SPARE_BYTES = 1024,
};

struct NetMessage {
    std::string uid;   // received: the sender (empty on a client); outgoing: the destination
    std::string name;  // the peer's display name when the message was queued
    std::string type;  // at most 15 bytes survive the header
    std::string data;  // binary-safe payload
    int flags = 0;     // bit 0: reliable delivery
    int reserved = 0;  // always 0 on messages the transport makes; never read by it
};

// One connection, owned by its endpoint's peers list.
struct NetPeer {
    int in_use = 1;
    int state = 0;  // 1 once the handshake has completed
    bool over_cap = false;  // server: taken past its address's cap, let in only as a player coming back
    _ENetPeer* peer = nullptr;
    std::string uid;
    std::string name;
    std::string challenge;
    std::string peer_token;  // client: the token it sends; server: the token it expects
    int connected_at = 0;    // timer ms of the connection: server, for the handshake deadline; client, for the challenge
    int connects = 0;        // client: ENet connections made to the server so far
    bool enet_connected = false;  // client: ENet's own handshake has completed
    // Server: packets for this peer held back to a later frame, oldest first (see NET_FRAME_BYTES).
    // The record holds a reference on each and gives it back when it goes.
    std::deque<_ENetPacket*> held;
    size_t held_bytes = 0;   // the bytes of their data
    size_t frame_bytes = 0;  // server: handed to ENet for this peer in this frame
    // Server: the bytes ENet may still hold for this peer (its own lists when last counted, and what
    // it was handed since), when they were counted, and whether that count was past the limit.
    size_t enet_bytes = 0;
    int enet_counted_at = 0;
    bool enet_backed_up = false;
    // Server: what this peer may still send of each kind, and what it sent past that, or as a notice
    // only the transport raises, since the log last told of it.
    NetRates rates;
    int dropped[NET_KINDS] = {};
    int unread = 0;  // packets past the rates of all kinds together, dropped before unpacking
    int forged = 0;

    NetPeer() = default;
    NetPeer(const NetPeer&) = delete;
    NetPeer& operator=(const NetPeer&) = delete;
    ~NetPeer();
};

// Empties a message queue; a queue grown far past a busy frame by a spike gives its memory back.
void _net_queue_clear(std::vector<NetMessage>& queue);

class Net {
public:
    virtual ~Net();

    virtual void open();
    virtual void loop(int timeout);
    virtual void deinit();
    virtual std::string get_name(std::string uid);
    virtual bool is_local();
    virtual int count_peers();

    void init(std::string host, int port, std::string uid, std::string name, std::string secret);
    void send(std::string uid, std::string type, std::string data, int flags);
    void send(std::string data, int flags);
    void receive(std::string uid, std::string type, std::string data);
    int poll(NetMessage* out);
    // An empty string with the room of a spent payload when one is kept; fill it and send it by move.
    std::string take_buffer();
    // Empties the outgoing queue once it has gone out, keeping the room of small payloads.
    void outgoing_sent();

    int opened = 0;
    int lag = 0;  // for the users of the endpoint; the transport never reads it
    std::string uid;
    std::string name;
    std::string secret;  // empty disables tokens
    std::vector<NetMessage> received;
    int cursor = 0;
    std::vector<NetMessage> outgoing;
    std::string host;
    int port = 0;
    _ENetHost* enet_host = nullptr;
    std::vector<NetPeer*> peers;
    std::vector<std::string> spare;  // at most NET_SPARE_COUNT, none above NET_SPARE_BYTES
};
