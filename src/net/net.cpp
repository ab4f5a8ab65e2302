// The Net endpoint base: identity, the outgoing queue and the received queue with its poll cursor.
#include "net.h"

#include <utility>

// A full pass over 4096 items fits with room to spare; above this a queue is a spike.
enum { NET_QUEUE_KEEP = 8192 };

void _net_queue_clear(std::vector<NetMessage>& queue) {
    if (queue.capacity() > NET_QUEUE_KEEP)
        std::vector<NetMessage>().swap(queue);
    else
        queue.clear();
}

// Releases the lists only: the owner calls deinit before deleting an open endpoint.
Net::~Net() {
    for (NetPeer* record : peers) delete record;
}

void Net::open() {}
void Net::loop(int timeout) { (void)timeout; }
void Net::deinit() {}
std::string Net::get_name(std::string uid) {
    (void)uid;
    return std::string();
}
bool Net::is_local() { return false; }
int Net::count_peers() { return 0; }

void Net::init(std::string host, int port, std::string uid, std::string name, std::string secret) {
    this->host = std::move(host);
    this->port = port;
    this->uid = std::move(uid);
    this->name = std::move(name);
    this->secret = std::move(secret);
    opened = 0;
}

void Net::send(std::string uid, std::string type, std::string data, int flags) {
    NetMessage message;
    message.name = get_name(uid);
    message.uid = std::move(uid);
    message.type = std::move(type);
    message.data = std::move(data);
    message.flags = flags;
    outgoing.push_back(std::move(message));
}

void Net::send(std::string data, int flags) { send(std::string(), "message", std::move(data), flags); }

void Net::receive(std::string uid, std::string type, std::string data) {
    NetMessage message;
    message.name = get_name(uid);
    message.uid = std::move(uid);
    message.type = std::move(type);
    message.data = std::move(data);
    received.push_back(std::move(message));
}

// The list is emptied only once its last message has been read, so a caller may poll until 0.
// A message is handed over by move: its slot is never read again.
int Net::poll(NetMessage* out) {
    if (received.empty()) return 0;
    if (cursor < 0 || cursor >= static_cast<int>(received.size())) cursor = 0;
    *out = std::move(received[cursor]);
    cursor++;
    if (cursor >= static_cast<int>(received.size())) {
        cursor = 0;
        _net_queue_clear(received);
    }
    return 1;
}

std::string Net::take_buffer() {
    if (spare.empty()) return std::string();
    std::string buffer = std::move(spare.back());
    spare.pop_back();
    buffer.clear();
    return buffer;
}

void Net::outgoing_sent() {
    for (NetMessage& message : outgoing) {
        if (spare.size() >= NET_SPARE_COUNT) break;
        // A payload short enough to live inside its string has no room worth keeping.
        size_t room = message.data.capacity();
        if (room <= NET_SPARE_BYTES && room > std::string().capacity())
            spare.push_back(std::move(message.data));
    }
    _net_queue_clear(outgoing);
}
