// The server endpoint: accepting peers, checking every packet, the join/rejoin/leave notices,
// sending the queue to handshaken peers only, and holding each player to its rates and its queue.
#include "net_server.h"

#include <enet/enet.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <utility>

#include "login_keys.h"
#include "net_pack.h"
#include "ryn_driver.h"
#include "ryn_log.h"

// The most ENet allows: half-open connections come and go within NET_HALF_OPEN_MS, and the more
// slots there are, the faster a flood must be to fill them in that time.
enum { NET_SERVER_PEERS = ENET_PROTOCOL_MAXIMUM_PEER_ID };

// Challenges come from the system's entropy so a peer cannot predict one; the text stays the
// decimal of a non-negative 31-bit number.
static std::string _net_challenge() {
    static std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> number(0, 0x7FFFFFFF);
    char text[16];
    snprintf(text, sizeof(text), "%d", number(generator));
    return text;
}

// Handshaken records of the uid. A record refused before its handshake may carry the uid it
// claimed; it must neither turn a join into a rejoin nor swallow the real peer's leave.
static int _net_server_count_uid(const std::vector<NetPeer*>& peers, const std::string& uid) {
    int count = 0;
    for (NetPeer* record : peers)
        if (record->state == 1 && record->uid == uid) count++;
    return count;
}

// Handshaken records of the uid connected from the address.
static int _net_server_count_uid_from(const std::vector<NetPeer*>& peers, const std::string& uid, unsigned host) {
    int count = 0;
    for (NetPeer* record : peers)
        if (record->state == 1 && record->uid == uid && record->peer && record->peer->address.host == host) count++;
    return count;
}

// Set by the intercept when ENet reads a datagram addressed to no peer yet, a CONNECT or garbage: only
// such a datagram can take a slot, so only then is the table searched for new connections.
static thread_local bool _net_server_connect_came = false;

static int ENET_CALLBACK _net_server_intercept(ENetHost* host, ENetEvent* event) {
    (void)event;
    enet_uint16 peer_id = 0;
    if (host->receivedDataLength < sizeof(peer_id)) return 0;
    memcpy(&peer_id, host->receivedData, sizeof(peer_id));
    peer_id = ENET_NET_TO_HOST_16(peer_id) & ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK);
    if (peer_id == ENET_PROTOCOL_MAXIMUM_PEER_ID) _net_server_connect_came = true;
    return 0;  // ENet reads it as usual
}

void NetServer::open() {
    if (opened) return;
    _net_enet_startup();
    ENetAddress address;
    address.host = ENET_HOST_ANY;
    address.port = static_cast<enet_uint16>(port);
    // The host text is the address to listen on, empty for every address. One that cannot be read
    // ends the program rather than falling back to every address.
    if (!host.empty() && enet_address_set_host_ip(&address, host.c_str()) != 0 &&
        enet_address_set_host(&address, host.c_str()) != 0) {
        ryn_iprintf("net: cannot listen on \"%s\": no such address\n", host.c_str());
        exit(-1);
    }
    enet_host = enet_host_create(&address, NET_SERVER_PEERS, 1, 0, 0);
    if (!enet_host) {
        ryn_iprintf("net: cannot listen on %s port %d\n", host.empty() ? "every address" : host.c_str(), port);
        ryn_iprintf("An error occurred while trying to create an ENet server host. (1)\n");
        exit(-1);
    }
    enet_host_compress_with_range_coder(enet_host);
    enet_host->maximumPacketSize = net_pack_bound(NET_PACKET_MAX);
    enet_host->maximumWaitingData = NET_SERVER_WAITING_BYTES;
    enet_host->intercept = _net_server_intercept;
    peer_room = enet_host->peerCount;
    half_open.assign(peer_room, NetHalfOpen());
    half_open_slots.clear();
    half_open_dropped = 0;
    half_open_told = false;
    survey_peer_table(driver_timer_get_ticks());
    // Port 0 asks the system for a free port; report the one we got.
    if (port == 0) port = enet_host->address.port;
    opened = 1;
}

static std::string _net_server_address(const ENetPeer* peer) {
    char ip[64] = "?";
    enet_address_get_host_ip(&peer->address, ip, sizeof(ip));
    return ip;
}

// Connections from the peer's address that ENet holds: all of them, and those that have not passed
// our handshake (open handshakes, and refused or closed ones that a silent peer keeps until ENet
// gives up on its goodbye). Connections that ENet itself has not finished opening are not ours to
// count yet.
struct NetServerFrom {
    int connections = 0;
    int pending = 0;
    int over_cap = 0;  // pending ones taken past the cap
};
static NetServerFrom _net_server_connections_from(const ENetHost* host, const ENetPeer* peer) {
    NetServerFrom from;
    for (size_t k = 0; k < host->peerCount; k++) {
        const ENetPeer* other = &host->peers[k];
        if (other == peer || other->address.host != peer->address.host) continue;
        switch (other->state) {
            case ENET_PEER_STATE_CONNECTED:
            case ENET_PEER_STATE_DISCONNECT_LATER:
            case ENET_PEER_STATE_DISCONNECTING:
            case ENET_PEER_STATE_ACKNOWLEDGING_DISCONNECT:
                break;
            default:
                continue;
        }
        from.connections++;
        const NetPeer* record = static_cast<const NetPeer*>(other->data);
        if (!record || record->state == 0) from.pending++;
        if (record && record->state == 0 && record->over_cap) from.over_cap++;
    }
    return from;
}

// Tells the client why it is turned away (its "error", which the player reads), then the goodbye
// once that has gone out.
static void _net_server_turn_away(ENetPeer* peer, const char* text) {
    NetMessage error;
    error.type = "error";
    error.data = text;
    size_t size = 0;
    const unsigned char* packed = net_build_packed(error, &size);
    ENetPacket* packet = packed ? enet_packet_create(packed, size, ENET_PACKET_FLAG_RELIABLE) : nullptr;
    if (packet && enet_peer_send(peer, 0, packet) < 0) enet_packet_destroy(packet);
    enet_peer_disconnect_later(peer, NET_PROTOCOL_VERSION);
}

// Handshaken connections: the players in the server.
static int _net_server_players(const std::vector<NetPeer*>& peers) {
    int count = 0;
    for (NetPeer* record : peers)
        if (record->state == 1) count++;
    return count;
}

void NetServer::on_connect(ENetPeer* peer, unsigned data) {
    NetServerFrom from = _net_server_connections_from(enet_host, peer);
    if (from.pending >= NET_PENDING_PER_ADDRESS) {
        std::string address = _net_server_address(peer);
        if (net_log_allow_from(log_budget, address, driver_timer_get_ticks()))
            ryn_iprintf("refusing a connection from %s: %d connections from there have not passed the handshake\n",
                        address.c_str(), from.pending);
        // At once: a peer that ignores the goodbye must not keep the slot meanwhile.
        enet_peer_disconnect_now(peer, NET_PROTOCOL_VERSION);
        return;
    }
    if (data != NET_PROTOCOL_VERSION) {
        enet_peer_disconnect(peer, NET_PROTOCOL_VERSION);
        return;
    }
    // At the cap the uid decides (see let_in_over_cap); until it comes, the connection is one of the
    // address's pending ones.
    bool over_cap = limits.per_address > 0 && from.connections >= limits.per_address;
    if (over_cap) bound_over_cap();
    NetPeer* record = new NetPeer();
    record->peer = peer;
    record->connected_at = driver_timer_get_ticks();
    record->over_cap = over_cap;
    peers.push_back(record);
    peer->data = record;
    enet_peer_throttle_configure(peer, 5000, 0, 0);
    if (!secret.empty()) record->challenge = _net_challenge();

    NetMessage challenge;
    challenge.type = "challenge";
    challenge.data = record->challenge;
    size_t size = 0;
    const unsigned char* packed = net_build_packed(challenge, &size);
    ENetPacket* packet = enet_packet_create(packed, size, ENET_PACKET_FLAG_RELIABLE);
    if (packet && enet_peer_send(peer, 0, packet) < 0) enet_packet_destroy(packet);
}

void NetServer::on_disconnect(ENetPeer* peer) {
    NetPeer* record = static_cast<NetPeer*>(peer->data);
    peer->data = nullptr;
    if (!record) return;
    if (record->state == 1) {
        if (_net_server_count_uid(peers, record->uid) <= 1) receive(record->uid, "leave", std::string());
        keep_rates(record, driver_timer_get_ticks());
    }
    // What it sent past its limits is still told, among the players that have left.
    int dropped = record->forged + record->unread;
    gone_unread += record->unread;
    for (int kind = 0; kind < NET_KINDS; kind++) {
        gone_dropped[kind] += record->dropped[kind];
        dropped += record->dropped[kind];
    }
    gone_forged += record->forged;
    if (dropped > 0) {
        gone_peers++;
        limits_pending = true;
    }
    for (size_t k = 0; k < peers.size(); k++) {
        if (peers[k] == record) {
            peers.erase(peers.begin() + static_cast<long>(k));
            break;
        }
    }
    delete record;
}

// The answer to the challenge of the ticket the peer holds, when its ticket is one of a window the
// server takes now; "" when none is. Once found it is the peer's for the whole connection.
static std::string _net_server_ticket_answer(const std::string& secret, const NetPacket& packet,
                                             const std::string& challenge, time_t now) {
    for (long window : login_ticket_windows_taken(now)) {
        std::string answer = mk_token2(login_ticket(secret, packet.uid, packet.name, window).c_str(), challenge.c_str());
        if (packet.token == answer) return answer;
    }
    return std::string();
}

// A ticket refused above that the server took in one of the hour's windows before: it has only
// expired. Looked for only when the refusal is logged, so a flood of bad tickets costs no more.
static bool _net_server_ticket_expired(const std::string& secret, const NetPacket& packet,
                                       const std::string& challenge, time_t now) {
    for (long window : login_ticket_windows_expired(now)) {
        std::string answer = mk_token2(login_ticket(secret, packet.uid, packet.name, window).c_str(), challenge.c_str());
        if (packet.token == answer) return true;
    }
    return false;
}

void NetServer::on_receive(ENetPeer* peer, const unsigned char* packed, size_t size) {
    NetPeer* record = static_cast<NetPeer*>(peer->data);
    // Refused on connect, or already being disconnected: nothing it sends counts.
    if (!record || peer->state != ENET_PEER_STATE_CONNECTED) return;
    // A small packet may unpack to 64 KiB: a flood is dropped before that work, at the rates of all
    // kinds together.
    if (record->state == 1 &&
        !net_rate_take(record->rates.packets, net_packets_limit(limits), driver_timer_get_ticks())) {
        record->unread++;
        limits_pending = true;
        return;
    }

    NetPacket packet;
    if (!net_packet_parse(packed, size, &packet)) {
        enet_peer_disconnect(peer, NET_PROTOCOL_VERSION);
        return;
    }
    if (record->uid.empty()) {
        record->uid = packet.uid;
        record->name = packet.name;
        if (record->uid.empty()) {
            enet_peer_disconnect(peer, NET_PROTOCOL_VERSION);
            return;
        }
    }
    if (packet.type == "disconnect" || record->name.empty() || packet.uid != record->uid ||
        packet.name != record->name) {
        enet_peer_disconnect(peer, NET_PROTOCOL_VERSION);
        return;
    }
    if (!secret.empty()) {
        if (record->peer_token.empty()) {
            record->peer_token = _net_server_ticket_answer(secret, packet, record->challenge, time(nullptr));
        }
        if (record->peer_token.empty() || packet.token != record->peer_token) {
            std::string address = _net_server_address(peer);
            if (net_log_allow_from(log_budget, address, driver_timer_get_ticks())) {
                bool expired = record->peer_token.empty() &&
                               _net_server_ticket_expired(secret, packet, record->challenge, time(nullptr));
                ryn_iprintf("refusing %s|%s from %s: its ticket %s\n", net_log_text(packet.uid).c_str(),
                            net_log_text(packet.name).c_str(), address.c_str(),
                            expired ? "has expired" : "does not match");
            }
            enet_peer_disconnect(peer, NET_PROTOCOL_VERSION);
            return;
        }
    }
    if (record->state == 0) {
        if (record->over_cap && !let_in_over_cap(record)) return;
        int now = driver_timer_get_ticks();
        int others = _net_server_count_uid(peers, record->uid);
        // A player already in comes back whatever the count; a new one only while there is room.
        if (others == 0 && limits.players > 0 && _net_server_players(peers) >= limits.players) {
            std::string address = _net_server_address(peer);
            if (net_log_allow_from(log_budget, address, now))
                ryn_iprintf("refusing %s|%s from %s: the server is full (%d players)\n", net_log_text(packet.uid).c_str(),
                            net_log_text(packet.name).c_str(), address.c_str(), limits.players);
            _net_server_turn_away(peer, "The server is full.");
            return;
        }
        record->state = 1;
        carry_rates(record, now);
        // The event's value is the player's name, for the mod's log line.
        if (others > 0) {
            std::string address = _net_server_address(peer);
            if (net_log_allow_from(log_budget, address, now))
                ryn_iprintf("%s|%s rejoins from %s: closing its %d other connections\n", net_log_text(record->uid).c_str(),
                            net_log_text(record->name).c_str(), address.c_str(), others);
            std::vector<ENetPeer*> old;
            for (NetPeer* other : peers)
                if (other != record && other->state == 1 && other->uid == record->uid) old.push_back(other->peer);
            for (ENetPeer* other : old) {
                if (!record->over_cap) {
                    enet_peer_disconnect(other, 0);
                    continue;
                }
                // Past the cap the old connection goes at once, so that the address holds no more
                // than it did; a crashed game's would keep its slot until ENet gave up on it.
                on_disconnect(other);
                enet_peer_disconnect_now(other, 0);
            }
            record->over_cap = false;
            receive(record->uid, "rejoin", record->name);
        } else {
            receive(record->uid, "join", record->name);
        }
    }
    // Only the transport says who joined or left: a client's own "leave" would count a player out.
    if (net_notice_kind(packet.type)) {
        record->forged++;
        limits_pending = true;
        return;
    }
    NetKind kind = net_kind_of(packet.type);
    if (!net_rate_take(record->rates.kinds[kind], limits.rates[kind], driver_timer_get_ticks())) {
        record->dropped[kind]++;
        limits_pending = true;
        return;
    }
    receive(record->uid, std::move(packet.type), std::move(packet.data));
}

bool NetServer::let_in_over_cap(NetPeer* record) {
    ENetPeer* peer = record->peer;
    NetServerFrom from = _net_server_connections_from(enet_host, peer);
    int held = from.connections - from.over_cap;
    if (held < limits.per_address) {
        // Room was made since it came.
        record->over_cap = false;
        return true;
    }
    // A player coming back from there replaces its old connection (on_receive), which the uid
    // names only once its ticket has checked out.
    if (_net_server_count_uid_from(peers, record->uid, peer->address.host) > 0) return true;
    std::string address = _net_server_address(peer);
    if (net_log_allow_from(log_budget, address, driver_timer_get_ticks()))
        ryn_iprintf("refusing a connection from %s: it has %d connections, the most one address may have\n",
                    address.c_str(), held);
    // Counted among its pending ones until the goodbye is answered.
    _net_server_turn_away(peer, "Too many connections from your address.");
    return false;
}

void NetServer::bound_over_cap() {
    int waiting = 0;
    NetPeer* oldest = nullptr;
    for (NetPeer* record : peers) {
        if (record->state != 0 || !record->over_cap) continue;
        if (!oldest) oldest = record;  // the list is in the order they came
        waiting++;
    }
    if (waiting < NET_OVER_CAP_PENDING || !oldest) return;
    if (oldest->peer) {
        std::string address = _net_server_address(oldest->peer);
        if (net_log_allow_from(log_budget, address, driver_timer_get_ticks()))
            ryn_iprintf("dropping a connection from %s: %d connections past their address's cap wait for their "
                        "handshake\n",
                        address.c_str(), waiting);
        oldest->peer->data = nullptr;
        enet_peer_disconnect_now(oldest->peer, NET_PROTOCOL_VERSION);
    }
    peers.erase(std::find(peers.begin(), peers.end(), oldest));
    delete oldest;
}

void NetServer::carry_rates(NetPeer* record, int now) {
    for (NetPeer* other : peers) {
        if (other != record && other->state == 1 && other->uid == record->uid) {
            record->rates = other->rates;
            return;
        }
    }
    auto found = left_rates.find(record->uid);
    if (found == left_rates.end()) return;
    if (_net_timer_elapsed(found->second.at, now) < NET_LEFT_RATES_MS) record->rates = found->second.rates;
    left_rates.erase(found);
}

void NetServer::keep_rates(const NetPeer* record, int now) {
    // Those past their time go at most once a second; a flood of short visits empties the lot.
    if (_net_timer_elapsed(left_pruned_at, now) >= 1000 || left_rates.size() >= NET_LEFT_RATES_MAX) {
        left_pruned_at = now;
        for (auto it = left_rates.begin(); it != left_rates.end();) {
            if (_net_timer_elapsed(it->second.at, now) >= NET_LEFT_RATES_MS) it = left_rates.erase(it);
            else ++it;
        }
        if (left_rates.size() >= NET_LEFT_RATES_MAX) left_rates.clear();
    }
    LeftRates& left = left_rates[record->uid];
    left.rates = record->rates;
    left.at = now;
}

void NetServer::recount_backlogs(int now) {
    for (NetPeer* record : peers) {
        if (!record->peer || record->enet_bytes < limits.backlog_bytes) continue;
        if (record->enet_backed_up && _net_timer_elapsed(record->enet_counted_at, now) < NET_BACKLOG_RECOUNT_MS)
            continue;
        record->enet_bytes = _net_enet_backlog(record->peer);
        record->enet_counted_at = now;
        record->enet_backed_up = record->enet_bytes >= limits.backlog_bytes;
    }
}

int NetServer::drop_overfull(int now) {
    int dropped = 0;
    for (size_t k = 0; k < peers.size();) {
        NetPeer* record = peers[k];
        if (record->held_bytes <= limits.queue_bytes || !record->peer) {
            k++;
            continue;
        }
        ENetPeer* peer = record->peer;
        if (net_log_allow_from(log_budget, _net_server_address(peer), now))
            ryn_iprintf("net: dropping %s|%s at %s: %zu bytes wait to be sent to it, more than the %zu a player may "
                        "have\n",
                        net_log_text(record->uid).c_str(), net_log_text(record->name).c_str(),
                        _net_server_address(peer).c_str(), record->held_bytes, limits.queue_bytes);
        // As if it had left (its leave, its record and what waits for it go), then the goodbye: at
        // once, as its queue must not keep growing while a slow peer takes its time to answer.
        on_disconnect(peer);
        enet_peer_disconnect_now(peer, NET_PROTOCOL_VERSION);
        dropped++;
    }
    return dropped;
}

static std::string _net_server_dropped_text(const int dropped[NET_KINDS], int unread, int forged) {
    char text[256];
    snprintf(text, sizeof(text),
             "%d chat lines, %d orders and %d other messages past the rates, %d packets unread past all of them, "
             "%d notices only the server sends",
             dropped[NET_KIND_CHAT], dropped[NET_KIND_ORDER], dropped[NET_KIND_OTHER], unread, forged);
    return text;
}

void NetServer::tell_limits(int now) {
    if (limits_told && _net_timer_elapsed(limits_told_at, now) < NET_LIMIT_LOG_MS) return;
    limits_told = true;
    limits_told_at = now;
    limits_pending = false;
    int named = 0;
    for (NetPeer* record : peers) {
        int total = record->forged + record->unread;
        for (int kind = 0; kind < NET_KINDS; kind++) total += record->dropped[kind];
        if (total == 0) continue;
        if (named < NET_LIMIT_LOG_PEERS && record->peer) {
            ryn_iprintf("net: dropped from %s|%s at %s: %s\n", net_log_text(record->uid).c_str(),
                        net_log_text(record->name).c_str(), _net_server_address(record->peer).c_str(),
                        _net_server_dropped_text(record->dropped, record->unread, record->forged).c_str());
            named++;
        } else {
            for (int kind = 0; kind < NET_KINDS; kind++) gone_dropped[kind] += record->dropped[kind];
            gone_unread += record->unread;
            gone_forged += record->forged;
            gone_peers++;
        }
        for (int kind = 0; kind < NET_KINDS; kind++) record->dropped[kind] = 0;
        record->unread = 0;
        record->forged = 0;
    }
    if (gone_peers > 0) {
        ryn_iprintf("net: dropped from %d players gone since or not named above: %s\n", gone_peers,
                    _net_server_dropped_text(gone_dropped, gone_unread, gone_forged).c_str());
        for (int kind = 0; kind < NET_KINDS; kind++) gone_dropped[kind] = 0;
        gone_unread = 0;
        gone_forged = 0;
        gone_peers = 0;
    }
}

void NetServer::drop_late_handshakes(int now) {
    for (size_t k = 0; k < peers.size();) {
        NetPeer* record = peers[k];
        if (record->state != 0 || _net_timer_elapsed(record->connected_at, now) < NET_HANDSHAKE_MS) {
            k++;
            continue;
        }
        if (record->peer) {
            std::string address = _net_server_address(record->peer);
            if (net_log_allow_from(log_budget, address, now))
                ryn_iprintf("dropping a connection from %s: no handshake within %d ms\n", address.c_str(),
                            static_cast<int>(NET_HANDSHAKE_MS));
            record->peer->data = nullptr;
            enet_peer_disconnect_now(record->peer, NET_PROTOCOL_VERSION);
        }
        peers.erase(peers.begin() + static_cast<long>(k));
        delete record;
    }
}

static bool _net_server_half_open(ENetPeerState state) {
    return state == ENET_PEER_STATE_CONNECTING || state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT ||
           state == ENET_PEER_STATE_CONNECTION_PENDING || state == ENET_PEER_STATE_CONNECTION_SUCCEEDED;
}

void NetServer::survey_peer_table(int now) {
    size_t used = 0, top = 0;
    for (size_t k = 0; k < enet_host->peerCount; k++) {
        const ENetPeer& peer = enet_host->peers[k];
        if (peer.state == ENET_PEER_STATE_DISCONNECTED) continue;
        used++;
        top = k + 1;
        if (!_net_server_half_open(peer.state)) continue;
        NetHalfOpen& slot = half_open[k];
        if (slot.seen && slot.connect_id == peer.connectID) continue;
        if (!slot.seen) {
            if (half_open_slots.empty()) half_open_due = now + NET_HALF_OPEN_MS;
            half_open_slots.push_back(k);
        }
        slot.seen = true;
        slot.connect_id = peer.connectID;
        slot.since = now;
    }
    // ENet takes the first free slot it is shown and ignores datagrams for the slots it is not.
    enet_host->peerCount = std::min(peer_room, std::max(top, used + NET_SERVER_SPARE_PEERS));
}

int NetServer::drop_half_open(int now) {
    if (!opened) return 0;
    int dropped = 0, oldest = 0;
    size_t kept = 0;
    for (size_t k : half_open_slots) {
        ENetPeer* peer = &enet_host->peers[k];
        NetHalfOpen& slot = half_open[k];
        if (!_net_server_half_open(peer->state)) {
            slot.seen = false;
            continue;
        }
        if (slot.connect_id != peer->connectID) {
            // Let go by ENet and taken again: a new connection.
            slot.connect_id = peer->connectID;
            slot.since = now;
        }
        int age = _net_timer_elapsed(slot.since, now);
        if (age >= NET_HALF_OPEN_MS) {
            // Silently: a goodbye would go to an address that may be forged, and nobody there waits.
            enet_peer_reset(peer);
            slot.seen = false;
            dropped++;
            continue;
        }
        oldest = std::max(oldest, age);
        half_open_slots[kept++] = k;
    }
    half_open_slots.resize(kept);
    half_open_due = now + NET_HALF_OPEN_MS - oldest;
    if (dropped > 0) survey_peer_table(now);
    half_open_dropped += dropped;
    bool quiet = half_open_told && _net_timer_elapsed(half_open_told_at, now) < NET_HALF_OPEN_LOG_MS;
    if (half_open_dropped > 0 && !quiet) {
        ryn_iprintf("net: dropped %d connections that did not complete the handshake\n", half_open_dropped);
        half_open_dropped = 0;
        half_open_told = true;
        half_open_told_at = now;
    }
    return dropped;
}

int NetServer::service(ENetEvent* event) {
    _net_server_connect_came = false;
    int got = enet_host_service(enet_host, event, 0);
    int now = driver_timer_get_ticks();
    if (_net_server_connect_came) survey_peer_table(now);
    // Only once ENet has read what waits on the socket (it stops at an event), so that an answer
    // which came in time counts.
    if (got == 0 && !half_open_slots.empty() && _net_timer_elapsed(half_open_due, now) >= 0) drop_half_open(now);
    return got;
}

int NetServer::wait_for_event(ENetEvent* event, int timeout) {
    int start = driver_timer_get_ticks();
    int got = service(event);
    while (got == 0) {
        int now = driver_timer_get_ticks();
        int left = timeout - _net_timer_elapsed(start, now);
        if (left <= 0) break;
        // On the socket rather than inside ENet, so that the wait ends when a connection is due to
        // go or a CONNECT may have come; a wake costs one service call, as ENet's own wait does.
        int wait = left;
        if (!half_open_slots.empty()) wait = std::min(wait, std::max(0, _net_timer_elapsed(now, half_open_due)));
        enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE | ENET_SOCKET_WAIT_INTERRUPT;
        if (enet_socket_wait(enet_host->socket, &condition, static_cast<enet_uint32>(wait)) != 0) return -1;
        // A signal ends the wait, so the frame sees it at once.
        if (condition & ENET_SOCKET_WAIT_INTERRUPT) break;
        // A connection due as the wait ends is left to the next frame's first read: a peer served by
        // this thread could not have answered meanwhile.
        if ((condition & ENET_SOCKET_WAIT_RECEIVE) || wait < left) got = service(event);
    }
    return got;
}

void NetServer::deinit() {
    // ENet's goodbyes and its host's end go over the whole table.
    if (opened && enet_host) enet_host->peerCount = peer_room;
    NetENet::deinit();
}

void NetServer::loop(int timeout) {
    if (!opened) return;
    ENetEvent event;
    size_t waiting = received.size();
    int got = wait_for_event(&event, timeout);
    for (; got > 0; got = service(&event)) {
        switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT:
                on_connect(event.peer, event.data);
                break;
            case ENET_EVENT_TYPE_DISCONNECT:
                on_disconnect(event.peer);
                break;
            case ENET_EVENT_TYPE_RECEIVE: {
                on_receive(event.peer, event.packet->data, event.packet->dataLength);
                enet_packet_destroy(event.packet);
                break;
            }
            default:
                break;
        }
    }
    drop_late_handshakes(driver_timer_get_ticks());
    int now = driver_timer_get_ticks();
    recount_backlogs(now);
    // What earlier frames held back goes first, each frame from the next peer on.
    size_t backlog = 0;
    for (NetPeer* record : peers) backlog += record->held_bytes;
    // A redirect only marks its fleet for the redirects' own budget: no work for this frame.
    size_t arrived = 0;
    for (size_t k = waiting; k < received.size(); k++) arrived += received[k].type != "redirect";
    size_t limit = _net_frame_limit(arrived, backlog);
    size_t used = 0;
    for (NetPeer* record : peers) record->frame_bytes = 0;
    // Each peer its equal share first; what the frame has left then goes round again to those
    // that still have packets held.
    size_t share = _net_frame_share(limit, static_cast<size_t>(_net_server_players(peers)));
    size_t first = hold_turn++;
    if (holding || backlog > 0) holding = _net_enet_send_held(*this, first, used, limit, limits.backlog_bytes, share);
    for (NetMessage& message : outgoing) {
        size_t size = 0;
        const unsigned char* packed = net_build_packed(message, &size);
        if (packed)
            _net_enet_deliver(*this, message.uid, packed, size, message.flags, used, limit, limits.backlog_bytes,
                              share);
    }
    if (used < limit) holding = _net_enet_send_held(*this, first, used, limit, limits.backlog_bytes, SIZE_MAX);
    else holding = true;
    outgoing_sent();
    drop_overfull(now);
    if (limits_pending) tell_limits(now);
    enet_host_flush(enet_host);
}
