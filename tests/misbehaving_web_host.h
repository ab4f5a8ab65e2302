// A web host on 127.0.0.1 that misbehaves on purpose, for the game's side of the web API: each
// connection gets its own thread, reads the request, and answers as its action's script says: late,
// trickled a byte at a time, streamed without end, cut, or not at all. It notes when the client left
// each connection, so a test sees how long the game held on.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "load_proof.h"

// A socket listening on 127.0.0.1 at a port the system picks, which goes to *port; for the tests'
// stand-in web hosts.
inline int loopback_listener(int backlog, int* port) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(listener, backlog);
    socklen_t size = sizeof(address);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    *port = ntohs(address.sin_port);
    return listener;
}

// Reads one HTTP request from peer: its head and as much body as its Content-Length names; less
// when the peer closes or sends nothing for quiet_ms.
inline std::string loopback_read_request(int peer, int quiet_ms) {
    std::string text;
    char buf[4096];
    for (;;) {
        size_t head_end = text.find("\r\n\r\n");
        if (head_end != std::string::npos) {
            size_t at = text.find("Content-Length: ");
            size_t length = at != std::string::npos && at < head_end ? std::stoul(text.substr(at + 16)) : 0;
            if (text.size() >= head_end + 4 + length) return text;
        }
        pollfd p{peer, POLLIN, 0};
        if (poll(&p, 1, quiet_ms) <= 0) return text;
        ssize_t got = recv(peer, buf, sizeof(buf), 0);
        if (got <= 0) return text;
        text.append(buf, static_cast<size_t>(got));
    }
}

struct MisbehavingAnswer {
    std::string head;            // sent first (after delay_ms)
    long long filler_bytes = 0;  // then this many bytes of filler; -1 for no end
    int delay_ms = 0;            // before the head
    int trickle_ms = 0;          // one filler byte per this many ms; 0 sends as fast as the client reads
    bool hold = false;           // after all is sent, keep the connection open until the client leaves
};

struct MisbehavingVisit {
    std::string action;                                   // the request's "_action=" value
    std::chrono::steady_clock::time_point start, end;     // accepted; the client left or the answer ended
    long long sent = 0;                                   // bytes sent
    bool client_left = false;                             // the client closed before the answer ended
    bool over = false;
};

class MisbehavingWebHost {
public:
    using Script = std::function<MisbehavingAnswer(const std::string& action)>;

    explicit MisbehavingWebHost(Script script_in) : script(std::move(script_in)) {
        listener = loopback_listener(16, &port);
        acceptor = std::thread([this] { accept_loop(); });
    }
    ~MisbehavingWebHost() {
        stop = true;
        acceptor.join();
        for (std::thread& t : workers) t.join();
        close(listener);
    }
    std::vector<MisbehavingVisit> visits() {
        std::lock_guard<std::mutex> hold(mutex);
        std::vector<MisbehavingVisit> out;
        for (const auto& v : visit_list) out.push_back(*v);
        return out;
    }
    // Waits until a visit for action, from the visit numbered from on, is over; false at a deadline
    // far past the ms it takes on a quiet machine.
    bool wait_over(const std::string& action, int ms, MisbehavingVisit* out = nullptr, size_t from = 0) {
        auto end = std::chrono::steady_clock::now() + load_proof::hang_guard_ms(ms);
        while (std::chrono::steady_clock::now() < end) {
            std::vector<MisbehavingVisit> all = visits();
            for (size_t k = from; k < all.size(); k++)
                if (all[k].action == action && all[k].over) {
                    if (out) *out = all[k];
                    return true;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    int port = 0;

private:
    void accept_loop() {
        while (!stop) {
            pollfd p{listener, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) continue;
            auto visit = std::make_shared<MisbehavingVisit>();
            visit->start = std::chrono::steady_clock::now();
            {
                std::lock_guard<std::mutex> hold(mutex);
                visit_list.push_back(visit);
            }
            workers.emplace_back([this, peer, visit] { serve(peer, *visit); });
        }
    }
    // Waits up to ms for the client to leave; true when it has (its close, or a reset).
    bool client_gone(int peer, int ms) {
        pollfd p{peer, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return false;
        char c[256];
        ssize_t n = recv(peer, c, sizeof(c), MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
    // Sends all of data unless the client leaves; false when it has.
    bool send_all(int peer, const char* data, size_t n, MisbehavingVisit& visit) {
        while (n > 0 && !stop) {
            pollfd p{peer, POLLOUT, 0};
            if (poll(&p, 1, 20) <= 0) {
                if (client_gone(peer, 0)) return false;
                continue;
            }
            ssize_t sent = send(peer, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
                return false;
            }
            {
                std::lock_guard<std::mutex> hold(mutex);
                visit.sent += sent;
            }
            data += sent;
            n -= static_cast<size_t>(sent);
        }
        return !stop;
    }
    void serve(int peer, MisbehavingVisit& visit) {
        std::string request;
        char buf[4096];
        // A busy machine may take long to send the whole request; a client that never does is let go.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!stop && std::chrono::steady_clock::now() < until) {
            size_t end = request.find("\r\n\r\n");
            if (end != std::string::npos) {
                size_t length = 0, at = request.find("Content-Length: ");
                if (at != std::string::npos && at < end) length = std::stoul(request.substr(at + 16));
                if (request.size() >= end + 4 + length) break;
            }
            pollfd p{peer, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            ssize_t n = recv(peer, buf, sizeof(buf), 0);
            if (n <= 0) break;
            request.append(buf, static_cast<size_t>(n));
        }
        size_t at = request.find("_action=");
        std::string action;
        if (at != std::string::npos) {
            size_t stop_at = request.find_first_of("& \r\n", at + 8);
            action = request.substr(at + 8, stop_at == std::string::npos ? std::string::npos : stop_at - at - 8);
        }
        {
            std::lock_guard<std::mutex> hold(mutex);
            visit.action = action;
        }
        MisbehavingAnswer answer = script(action);
        bool left = false;
        for (int waited = 0; waited < answer.delay_ms && !stop && !left; waited += 20) left = client_gone(peer, 20);
        if (!left) left = !send_all(peer, answer.head.data(), answer.head.size(), visit);
        static const std::string block(64 * 1024, ' ');
        for (long long n = 0; !left && !stop && (answer.filler_bytes < 0 || n < answer.filler_bytes);) {
            if (answer.trickle_ms > 0) {
                left = client_gone(peer, answer.trickle_ms) || !send_all(peer, " ", 1, visit);
                n += 1;
            } else {
                long long want = answer.filler_bytes < 0 ? static_cast<long long>(block.size())
                                                         : std::min<long long>(block.size(), answer.filler_bytes - n);
                left = !send_all(peer, block.data(), static_cast<size_t>(want), visit);
                n += want;
            }
        }
        while (answer.hold && !left && !stop) left = client_gone(peer, 20);
        std::lock_guard<std::mutex> hold(mutex);
        visit.end = std::chrono::steady_clock::now();
        visit.client_left = left;
        visit.over = true;
        close(peer);
    }
    Script script;
    int listener = -1;
    std::thread acceptor;
    std::vector<std::thread> workers;  // touched by the acceptor only until it is joined
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<std::shared_ptr<MisbehavingVisit>> visit_list;
};
