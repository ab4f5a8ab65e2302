// The HTTP side of the web host: libmicrohttpd polled by one event thread of ours, so that between two
// polls it can end connections whose request is overdue (the library only knows an idle time-out, which
// a byte every few seconds defeats); handing requests that may block to the worker pools; the size
// limits; replies sent from where they are.
// The event thread accepts the connections itself and hands one to the library only once its headers
// are in and frame the request soundly: until then it costs a descriptor and nothing else, may be
// closed to make room, and a faulty framing gets one refusal of ours (the library answers some itself
// with its headers sent twice, and takes others it should refuse).
#include "web_http.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "ryn_log.h"
#include "web_head.h"
#include "web_host.h"
#include "web_limit.h"
#include "web_log.h"
#include "web_work.h"

using WebHttpClock = std::chrono::steady_clock;

static const char* const WEB_HTTP_TOO_LARGE = "Request too large.";
static const char* const WEB_HTTP_BUSY = "The server cannot answer right now. Try again later.";
static const char* const WEB_HTTP_MALFORMED = "Malformed request.";
// How often the event thread looks for overdue connections, and the longest it waits for the network.
static const int WEB_HTTP_SWEEP_MS = 100;
static const int WEB_HTTP_POLL_MS = 50;
// A refused client still sending its body reads the refusal before the close resets the connection;
// nothing more is read from it meanwhile.
static const int WEB_HTTP_LINGER_MS = 1000;
static const size_t WEB_HTTP_LINGER_MAX = 256;
// Descriptors besides the connections and the database's: the standard streams and the log, the
// listening socket, the two epoll descriptors and the eventfd, the sync scan's two, a socket between
// its accept and its close, with room to spare.
static const unsigned WEB_HTTP_FIXED_FILES = 32;
// Connections accepted in one poll, so that the others' work goes on under a flood.
static const int WEB_HTTP_ACCEPT_MAX = 64;
// The longest a stop waits for the requests on workers (a database call gives up well before).
static const int WEB_HTTP_DRAIN_S = 30;
// A client that does not take its whole reply this soon after it is queued is ended.
static const int WEB_HTTP_REPLY_MS = 10000;
// Replies are read from where they are, this much at a time.
static const size_t WEB_HTTP_REPLY_BLOCK = 32 * 1024;
// Once this many bytes of replies were freed, the allocator hands back what it holds unused (its heaps
// keep freed memory for reuse, so a burst of large replies would stay), at most once a second.
static const size_t WEB_HTTP_TRIM_BYTES = 32 * 1024 * 1024;
static const int WEB_HTTP_TRIM_MS = 1000;

enum class WebHttpPhase { headers, body, answered, ending };

struct WebHttpCall;

// A connection accepted by the event thread whose headers are not all in yet; the library does not
// know it.
struct WebHttpWaiting {
    int fd = -1;
    sockaddr_storage addr{};
    socklen_t addr_size = 0;
    std::string address;
    std::string limit_key;  // what the address counts as (web_limit_key)
    WebHttpClock::time_point deadline;
    size_t looked = 0;  // bytes of its head looked at so far
    bool polled = false;  // in the event thread's epoll set
};

// One connection, from the accept to the close; known to the event thread only.
struct WebHttpConn {
    MHD_Connection* connection = nullptr;
    int fd = -1;
    WebHttpPhase phase = WebHttpPhase::headers;
    WebHttpClock::time_point deadline;
    std::string uri;          // the request target, as sent
    std::string address;      // the client's
    std::string limit_key;    // what the address counts as (web_limit_key)
    WebHttpCall* call = nullptr;
    bool linger = false;  // refused while its body was still coming in
    WebHttpClock::time_point reply_by{};  // set when its reply is queued: taken whole by then, or ended
    WebHttpConn* prev = nullptr;
    WebHttpConn* next = nullptr;
};

// One request, from its headers to its reply; a worker reads `request` and writes `reply`.
struct WebHttpCall {
    WebHttpConn* conn = nullptr;
    MHD_Connection* connection = nullptr;
    WebHttpRequest request;
    WebHttpReply reply;
    std::atomic<bool> replied{false};
    bool suspended = false;
    bool in_flight = false;  // counted in WebHttp::in_flight
    const char* refusal = nullptr;  // set once the body crossed a limit
    int refusal_status = 0;
};

struct WebHttp {
    WebHost* host = nullptr;
    WebHttpLimits limits;
    int listen_fd = -1;
    bool accepting = true;  // the listening socket is polled
    WebHttpClock::time_point accept_again;  // after a failed accept
    WebHttpClock::time_point accept_failed_logged;
    int port = 0;
    MHD_Daemon* daemon = nullptr;
    int loop_epoll = -1;  // the library's epoll descriptor and wake_fd
    int wake_fd = -1;     // written when a worker resumes a connection, or at the stop
    bool abandoned = false;  // left running: a connection stayed suspended past the stop
    std::atomic<bool> stopping{false};

    // Descriptors for connections, and for refused sockets held a moment before their close.
    unsigned connections_max = 0;
    size_t linger_max = 0;

    // Event thread only.
    WebHttpConn* conns = nullptr;  // every connection the library holds, oldest first
    WebHttpConn* conns_last = nullptr;
    unsigned conns_open = 0;
    std::list<WebHttpWaiting> waiting;  // oldest first
    std::unordered_map<int, std::list<WebHttpWaiting>::iterator> waiting_by_fd;
    std::unordered_map<std::string, unsigned> per_address;  // waiting or with the library, by limit key
    std::vector<char> peeked;
    size_t bodies_held = 0;
    std::vector<WebHttpConn*> refused;  // bodies past a limit, to answer and end after this poll
    WebHttpClock::time_point swept;
    // Copies of refused connections' sockets, held a moment unread before the close.
    std::deque<std::pair<int, WebHttpClock::time_point>> lingering;

    // The workers: a queue for the database, one for password hashes.
    WebWorkers* work = nullptr;
    std::atomic<int> in_flight{0};  // suspended for a worker, not yet answered
    // Bytes of the replies queued and not yet freed, each its own (shared pieces are not counted), and
    // those freed since the allocator last gave memory back.
    std::atomic<size_t> replies_held{0};
    std::atomic<size_t> replies_freed{0};
    WebHttpClock::time_point trimmed;
};

static void _web_http_wake(WebHttp* http) {
    uint64_t one = 1;
    ssize_t n = write(http->wake_fd, &one, sizeof(one));
    (void)n;
}

// A worker's job: the reply, or "try again" for a request that waited too long for a worker.
static void _web_http_work(void* context, void* job, bool late) {
    WebHttp* http = static_cast<WebHttp*>(context);
    WebHttpCall* call = static_cast<WebHttpCall*>(job);
    call->reply = late ? web_host_refusal(call->request, WEB_HTTP_BUSY, MHD_HTTP_SERVICE_UNAVAILABLE)
                       : web_host_answer(*http->host, call->request);
    call->replied.store(true, std::memory_order_release);
    // The library runs the handler again, on the event thread, which queues the reply.
    MHD_resume_connection(call->connection);
    _web_http_wake(http);
}

// A client's address as text: IPv4 or IPv6, empty for any other kind.
static std::string _web_http_address_text(const sockaddr* addr) {
    char text[INET6_ADDRSTRLEN] = "";
    if (addr && addr->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, text, sizeof(text));
    } else if (addr && addr->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr, text, sizeof(text));
    }
    return text;
}

static std::string _web_http_address(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    return _web_http_address_text(info ? info->client_addr : nullptr);
}

static void _web_http_link(WebHttp* http, WebHttpConn* conn) {
    conn->prev = http->conns_last;
    if (http->conns_last) http->conns_last->next = conn;
    http->conns_last = conn;
    if (!http->conns) http->conns = conn;
}

static void _web_http_unlink(WebHttp* http, WebHttpConn* conn) {
    if (conn->prev) conn->prev->next = conn->next;
    if (conn->next) conn->next->prev = conn->prev;
    if (http->conns == conn) http->conns = conn->next;
    if (http->conns_last == conn) http->conns_last = conn->prev;
}

static void _web_http_address_less(WebHttp* http, const std::string& limit_key) {
    auto found = http->per_address.find(limit_key);
    if (found == http->per_address.end()) return;
    if (--found->second == 0) http->per_address.erase(found);
}

// A refused socket is kept a moment, unread, so that its client reads the refusal before the close
// resets the connection; past the budget for them it is closed at once.
static void _web_http_linger(WebHttp* http, int fd) {
    if (fd < 0) return;
    if (http->lingering.size() >= http->linger_max) {
        close(fd);
        return;
    }
    shutdown(fd, SHUT_WR);
    http->lingering.push_back({fd, WebHttpClock::now() + std::chrono::milliseconds(WEB_HTTP_LINGER_MS)});
}

// A request in flight is counted out once: when answered, or when its connection ends without an
// answer (its client left while a worker had it).
static void _web_http_settle(WebHttp* http, WebHttpCall* call) {
    if (!call->in_flight) return;
    call->in_flight = false;
    http->in_flight--;
}

static void _web_http_notify(void* cls, MHD_Connection* connection, void** socket_context,
                             MHD_ConnectionNotificationCode code) {
    WebHttp* http = static_cast<WebHttp*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        WebHttpConn* conn = new WebHttpConn;
        conn->connection = connection;
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        conn->fd = info ? info->connect_fd : -1;
        conn->deadline = WebHttpClock::now() + std::chrono::milliseconds(http->limits.headers_ms);
        conn->address = _web_http_address(connection);
        conn->limit_key = web_limit_key(conn->address);
        http->per_address[conn->limit_key]++;
        http->conns_open++;
        _web_http_link(http, conn);
        *socket_context = conn;
        return;
    }
    WebHttpConn* conn = static_cast<WebHttpConn*>(*socket_context);
    if (!conn) return;
    if (conn->linger && conn->fd >= 0 && http->lingering.size() < http->linger_max) {
        _web_http_linger(http, fcntl(conn->fd, F_DUPFD_CLOEXEC, 0));
    }
    _web_http_address_less(http, conn->limit_key);
    http->conns_open--;
    _web_http_unlink(http, conn);
    http->refused.erase(std::remove(http->refused.begin(), http->refused.end(), conn), http->refused.end());
    if (conn->call) conn->call->conn = nullptr;
    delete conn;
    *socket_context = nullptr;
}

static WebHttpConn* _web_http_conn_of(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<WebHttpConn*>(info->socket_context) : nullptr;
}

// Keeps the target as sent: the library hands the handler only the path and decoded arguments.
static void* _web_http_uri(void*, const char* uri, MHD_Connection* connection) {
    WebHttpConn* conn = _web_http_conn_of(connection);
    if (conn && uri) conn->uri = uri;
    return nullptr;
}

static void _web_http_completed(void* cls, MHD_Connection*, void** req_cls, MHD_RequestTerminationCode) {
    WebHttp* http = static_cast<WebHttp*>(cls);
    WebHttpCall* call = static_cast<WebHttpCall*>(*req_cls);
    if (!call) return;
    _web_http_settle(http, call);
    http->bodies_held -= call->request.body.size();
    if (call->conn) call->conn->call = nullptr;
    delete call;
    *req_cls = nullptr;
}

// A reply's bytes as the library sends them: its body, then the shared pieces, read from where they
// are; held until the library frees the response.
struct WebHttpOut {
    std::string body;
    WebHttpPieces tail;
    std::atomic<size_t>* held = nullptr;  // counts body's bytes meanwhile
    std::atomic<size_t>* freed = nullptr;
};

static ssize_t _web_http_read(void* cls, uint64_t pos, char* buf, size_t max) {
    const WebHttpOut* out = static_cast<const WebHttpOut*>(cls);
    size_t n = 0;
    uint64_t start = 0;
    auto take = [&](const std::string& part) {
        if (n < max && pos + n >= start && pos + n < start + part.size()) {
            size_t from = static_cast<size_t>(pos + n - start);
            size_t k = std::min(max - n, part.size() - from);
            memcpy(buf + n, part.data() + from, k);
            n += k;
        }
        start += part.size();
    };
    take(out->body);
    for (const auto& piece : out->tail) take(*piece);
    return n > 0 ? static_cast<ssize_t>(n) : MHD_CONTENT_READER_END_OF_STREAM;
}

static void _web_http_out_free(void* cls) {
    WebHttpOut* out = static_cast<WebHttpOut*>(cls);
    if (out->held) {
        *out->held -= out->body.size();
        *out->freed += out->body.size();
    }
    delete out;
}

// Sends reply (moved, never copied); with http, its body's bytes count among those held until the
// library is done with them. The client must take it whole within WEB_HTTP_REPLY_MS.
static MHD_Result _web_http_queue(MHD_Connection* connection, WebHttpReply reply, WebHttp* http = nullptr) {
    WebHttpOut* out = new WebHttpOut;
    out->body = std::move(reply.body);
    uint64_t size = out->body.size();
    for (auto& piece : reply.tail) {
        if (!piece) continue;
        size += piece->size();
        out->tail.push_back(std::move(piece));
    }
    if (http) {
        out->held = &http->replies_held;
        out->freed = &http->replies_freed;
        *out->held += out->body.size();
    }
    // The library frees out with the response, or here when it cannot make one. A reply that is its body
    // alone is sent from it as it is, with its headers in one send; one with shared pieces is read from
    // them a block at a time, a block no larger than the reply (the library allocates and clears it).
    MHD_Response* response =
        out->tail.empty()
            ? MHD_create_response_from_buffer_with_free_callback_cls(out->body.size(), &out->body[0],
                                                                     &_web_http_out_free, out)
            : MHD_create_response_from_callback(size, std::min<size_t>(WEB_HTTP_REPLY_BLOCK, std::max<uint64_t>(size, 1)),
                                                &_web_http_read, out, &_web_http_out_free);
    if (!response) {
        _web_http_out_free(out);
        return MHD_NO;
    }
    WebHttpConn* conn = _web_http_conn_of(connection);
    if (conn) conn->reply_by = WebHttpClock::now() + std::chrono::milliseconds(WEB_HTTP_REPLY_MS);
    for (const auto& header : reply.headers) {
        MHD_add_response_header(response, header.first.c_str(), header.second.c_str());
    }
    if (!reply.content_type.empty()) MHD_add_response_header(response, "Content-Type", reply.content_type.c_str());
    // One request per connection: the game's client reads each reply to the close.
    MHD_add_response_header(response, "Connection", "close");
    MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
    MHD_destroy_response(response);
    return queued;
}

static MHD_Result _web_http_refuse(WebHttpCall* call, MHD_Connection* connection, const char* text, int status) {
    if (call->conn) call->conn->phase = WebHttpPhase::answered;
    return _web_http_queue(connection, web_host_refusal(call->request, text, status));
}

// An answer, unless its own bytes would take the replies waiting to be read past their cap: then "try
// again", which holds none.
static MHD_Result _web_http_answer(WebHttp* http, WebHttpCall* call, MHD_Connection* connection, WebHttpReply reply) {
    if (!reply.body.empty() && http->replies_held + reply.body.size() > http->limits.replies_max) {
        return _web_http_refuse(call, connection, WEB_HTTP_BUSY, MHD_HTTP_SERVICE_UNAVAILABLE);
    }
    return _web_http_queue(connection, std::move(reply), http);
}

// A body past a limit is dropped, not read on: the refusal goes out after this poll.
static void _web_http_body_refused(WebHttp* http, WebHttpCall* call, const char* text, int status) {
    call->refusal = text;
    call->refusal_status = status;
    http->bodies_held -= call->request.body.size();
    std::string().swap(call->request.body);
    if (call->conn) http->refused.push_back(call->conn);
}

static MHD_Result _web_http_access(void* cls, MHD_Connection* connection, const char* url, const char* method,
                                   const char*, const char* upload_data, size_t* upload_data_size, void** req_cls) {
    WebHttp* http = static_cast<WebHttp*>(cls);
    WebHttpCall* call = static_cast<WebHttpCall*>(*req_cls);
    if (!call) {
        // The headers are in.
        call = new WebHttpCall;
        *req_cls = call;
        call->conn = _web_http_conn_of(connection);
        call->connection = connection;
        call->request.method = method ? method : "";
        call->request.path = url ? url : "";
        call->request.address = call->conn ? call->conn->address : _web_http_address(connection);
        if (call->conn) {
            call->conn->call = call;
            size_t mark = call->conn->uri.find('?');
            if (mark != std::string::npos) call->request.query = call->conn->uri.substr(mark + 1);
            std::string().swap(call->conn->uri);
            call->conn->phase = WebHttpPhase::body;
            call->conn->deadline = WebHttpClock::now() + std::chrono::milliseconds(http->limits.body_ms);
        }
        // The framing and a declared length past the limit were checked before the library saw it.
        return MHD_YES;
    }
    if (*upload_data_size > 0) {
        size_t n = *upload_data_size;
        *upload_data_size = 0;
        if (call->refusal) return MHD_YES;
        if (call->request.body.size() + n > http->limits.body_max) {
            _web_http_body_refused(http, call, WEB_HTTP_TOO_LARGE, MHD_HTTP_CONTENT_TOO_LARGE);
        } else if (http->bodies_held + n > http->limits.bodies_max) {
            _web_http_body_refused(http, call, WEB_HTTP_BUSY, MHD_HTTP_SERVICE_UNAVAILABLE);
        } else {
            call->request.body.append(upload_data, n);
            http->bodies_held += n;
        }
        return MHD_YES;
    }
    // The whole request is in, or a worker has answered it.
    if (call->refusal) return _web_http_refuse(call, connection, call->refusal, call->refusal_status);
    if (call->suspended) {
        if (!call->replied.load(std::memory_order_acquire)) return MHD_YES;
        _web_http_settle(http, call);
        if (call->conn) call->conn->phase = WebHttpPhase::answered;
        return _web_http_answer(http, call, connection, std::move(call->reply));
    }
    if (call->conn) call->conn->phase = WebHttpPhase::answered;
    WebWork work = web_host_work(call->request);
    if (work == WebWork::now) return _web_http_answer(http, call, connection, web_host_answer(*http->host, call->request));
    // Hash work waits in its own queue, admitted while it fits the hash workers' time; nothing that
    // would add to full replies is worked on.
    if (http->replies_held >= http->limits.replies_max || !web_work_admit(http->work, work)) {
        return _web_http_refuse(call, connection, WEB_HTTP_BUSY, MHD_HTTP_SERVICE_UNAVAILABLE);
    }
    // Suspended before a worker can resume it.
    call->suspended = true;
    call->in_flight = true;
    http->in_flight++;
    MHD_suspend_connection(connection);
    web_work_push(http->work, work, call);
    return MHD_YES;
}

// A refusal as sent straight to a socket: one reply, the connection closes after it.
static std::string _web_http_raw(const WebHttpReply& reply) {
    std::string text = "HTTP/1.0 " + std::to_string(reply.status) + " " +
                       MHD_get_reason_phrase_for(static_cast<unsigned>(reply.status)) + "\r\nConnection: close\r\n";
    for (const auto& header : reply.headers) text += header.first + ": " + header.second + "\r\n";
    return text + "Content-Length: 0\r\n\r\n";
}

// Sends what fits of a refusal straight to the socket, then ends the connection: the library cannot
// queue a reply while a body is still coming in.
static void _web_http_end(WebHttpConn* conn, const WebHttpReply* reply) {
    if (conn->phase == WebHttpPhase::ending || conn->fd < 0) return;
    conn->phase = WebHttpPhase::ending;
    conn->linger = reply != nullptr;
    if (reply) {
        std::string text = _web_http_raw(*reply);
        ssize_t sent = send(conn->fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        (void)sent;
    }
    // The library sees the end on its next poll and closes the connection itself.
    shutdown(conn->fd, SHUT_RDWR);
}

static std::list<WebHttpWaiting>::iterator _web_http_unwait(WebHttp* http, std::list<WebHttpWaiting>::iterator at) {
    http->waiting_by_fd.erase(at->fd);
    _web_http_address_less(http, at->limit_key);
    return http->waiting.erase(at);
}

// Closes a connection that never sent its whole head.
static void _web_http_drop(WebHttp* http, std::list<WebHttpWaiting>::iterator at) {
    close(at->fd);
    _web_http_unwait(http, at);
}

// The connections that count against the budget's connection part: the library's and the waiting.
static unsigned _web_http_connections(const WebHttp* http) {
    return http->conns_open + static_cast<unsigned>(http->waiting.size());
}

// Below the library's own limit, so that it never stops taking what it is handed.
static unsigned _web_http_high_water(const WebHttp* http) {
    return http->connections_max - std::max(1u, http->connections_max / 64);
}

// Whether one more connection may be taken: past the high-water mark only when a waiting connection
// can make room for it. Else the oldest of the library's that has not sent a whole request is ended,
// as an idle keep-alive connection would be; it closes on the library's next poll.
static bool _web_http_room(WebHttp* http) {
    if (_web_http_connections(http) < _web_http_high_water(http) || !http->waiting.empty()) return true;
    for (WebHttpConn* conn = http->conns; conn; conn = conn->next) {
        if (conn->phase != WebHttpPhase::headers) continue;
        _web_http_end(conn, nullptr);
        break;
    }
    return false;
}

static void _web_http_listen_poll(WebHttp* http, bool on) {
    if (http->listen_fd < 0 || http->accepting == on) return;
    epoll_event event{};
    event.events = on ? static_cast<uint32_t>(EPOLLIN) : 0u;
    event.data.fd = http->listen_fd;
    if (epoll_ctl(http->loop_epoll, EPOLL_CTL_MOD, http->listen_fd, &event) == 0) http->accepting = on;
}

static bool _web_http_look(WebHttp* http, std::list<WebHttpWaiting>::iterator at, bool ended);

static void _web_http_accept(WebHttp* http) {
    for (int k = 0; k < WEB_HTTP_ACCEPT_MAX; k++) {
        if (!_web_http_room(http)) {
            // Taken up again once a connection has ended.
            _web_http_listen_poll(http, false);
            return;
        }
        WebHttpWaiting waiting;
        waiting.addr_size = sizeof(waiting.addr);
        int fd = accept4(http->listen_fd, reinterpret_cast<sockaddr*>(&waiting.addr), &waiting.addr_size,
                         SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                WebHttpClock::time_point now = WebHttpClock::now();
                if (now - http->accept_failed_logged >= std::chrono::seconds(10)) {
                    ryn_iprintf("orvane-web: cannot accept a connection: %s\n", strerror(errno));
                    http->accept_failed_logged = now;
                }
                http->accept_again = now + std::chrono::milliseconds(WEB_HTTP_SWEEP_MS);
                _web_http_listen_poll(http, false);
            }
            return;
        }
        waiting.address = _web_http_address_text(reinterpret_cast<const sockaddr*>(&waiting.addr));
        waiting.limit_key = web_limit_key(waiting.address);
        unsigned& from_address = http->per_address[waiting.limit_key];
        if (from_address >= http->limits.per_address) {
            if (from_address == 0) http->per_address.erase(waiting.limit_key);
            close(fd);
            continue;
        }
        from_address++;
        waiting.fd = fd;
        waiting.deadline = WebHttpClock::now() + std::chrono::milliseconds(http->limits.headers_ms);
        // Past the mark the oldest waiting connection makes room: the one that has waited longest to
        // send its request.
        if (_web_http_connections(http) >= _web_http_high_water(http)) _web_http_drop(http, http->waiting.begin());
        http->waiting.push_back(waiting);
        auto at = std::prev(http->waiting.end());
        http->waiting_by_fd[fd] = at;
        // A client's head is mostly in by its accept: looked at at once, such a connection goes to the
        // library without being polled here. An edge-triggered add reports what came in before it.
        if (!_web_http_look(http, at, false)) continue;
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
        event.data.fd = fd;
        if (epoll_ctl(http->loop_epoll, EPOLL_CTL_ADD, fd, &event) != 0) {
            _web_http_drop(http, at);
            continue;
        }
        at->polled = true;
    }
}

// Looks at what a waiting connection has sent, without reading it: once its head is in, it is refused
// here or handed to the library, which reads it all from the socket. Whether it still waits.
static bool _web_http_look(WebHttp* http, std::list<WebHttpWaiting>::iterator at, bool ended) {
    size_t most = http->limits.header_max + 1;
    if (http->peeked.size() < most) http->peeked.resize(most);
    ssize_t got = recv(at->fd, http->peeked.data(), most, MSG_PEEK | MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
    if (got <= 0) {
        _web_http_drop(http, at);
        return false;
    }
    // Empty lines before the request line are allowed. A head sent in pieces is searched for its end
    // only where the last look stopped.
    const char* bytes = http->peeked.data();
    size_t size = static_cast<size_t>(got), first = 0;
    while (first < size && (bytes[first] == '\r' || bytes[first] == '\n')) first++;
    size_t from = std::max(first, at->looked > 2 ? at->looked - 2 : 0);
    at->looked = size;
    size_t end = std::string::npos;
    for (size_t k = from; k + 1 < size && end == std::string::npos; k++) {
        if (bytes[k] != '\n') continue;
        if (bytes[k + 1] == '\n') end = k;
        if (k + 2 < size && bytes[k + 1] == '\r' && bytes[k + 2] == '\n') end = k;
    }
    if (end == std::string::npos && size < most) {
        // Its client stopped sending before the head was whole.
        if (!ended) return true;
        _web_http_drop(http, at);
        return false;
    }
    WebHttpRequest request;
    const char* text = WEB_HTTP_TOO_LARGE;
    int status = MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE;
    if (end != std::string::npos) {
        status = web_head_framing(std::string(bytes + first, end + 1 - first), http->limits.body_max, request);
        if (status != MHD_HTTP_CONTENT_TOO_LARGE) text = WEB_HTTP_MALFORMED;
    }
    if (status == 0) {
        int fd = at->fd;
        sockaddr_storage addr = at->addr;
        socklen_t addr_size = at->addr_size;
        if (at->polled) epoll_ctl(http->loop_epoll, EPOLL_CTL_DEL, fd, nullptr);
        _web_http_unwait(http, at);
        // On a failure the library has closed the socket.
        MHD_add_connection(http->daemon, fd, reinterpret_cast<const sockaddr*>(&addr), addr_size);
        return false;
    }
    if (request.method.empty()) request.path.clear();
    // What was looked at is read, so that a client that sent no more sees a plain close after the
    // refusal, even when no lingering is left for its socket.
    ssize_t taken = recv(at->fd, http->peeked.data(), static_cast<size_t>(got), MSG_DONTWAIT);
    std::string reply = _web_http_raw(web_host_refusal(request, text, status));
    ssize_t sent = send(at->fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)taken;
    (void)sent;
    int fd = at->fd;
    if (at->polled) epoll_ctl(http->loop_epoll, EPOLL_CTL_DEL, fd, nullptr);
    _web_http_unwait(http, at);
    _web_http_linger(http, fd);
    return false;
}

// Hands freed reply memory back to the system.
static void _web_http_trim(WebHttp* http, WebHttpClock::time_point now) {
    if (http->replies_freed >= WEB_HTTP_TRIM_BYTES && now - http->trimmed >= std::chrono::milliseconds(WEB_HTTP_TRIM_MS)) {
        http->replies_freed = 0;
        http->trimmed = now;
        malloc_trim(0);
    }
}

static void _web_http_sweep(WebHttp* http) {
    for (WebHttpConn* conn : http->refused) {
        if (conn->phase != WebHttpPhase::body || !conn->call) continue;
        WebHttpReply reply = web_host_refusal(conn->call->request, conn->call->refusal, conn->call->refusal_status);
        _web_http_end(conn, &reply);
    }
    http->refused.clear();
    WebHttpClock::time_point now = WebHttpClock::now();
    while (!http->lingering.empty() && http->lingering.front().second <= now) {
        close(http->lingering.front().first);
        http->lingering.pop_front();
    }
    while (!http->waiting.empty() && http->waiting.front().deadline <= now) _web_http_drop(http, http->waiting.begin());
    if (!http->accepting && now >= http->accept_again && _web_http_connections(http) < _web_http_high_water(http)) {
        _web_http_listen_poll(http, true);
    }
    if (now - http->swept < std::chrono::milliseconds(WEB_HTTP_SWEEP_MS)) return;
    http->swept = now;
    web_log_tell_left_out(web_log_budget(), now);
    // A request overdue, or a reply not taken in time.
    for (WebHttpConn* conn = http->conns; conn; conn = conn->next) {
        bool receiving = conn->phase == WebHttpPhase::headers || conn->phase == WebHttpPhase::body;
        bool unread = conn->reply_by != WebHttpClock::time_point() && now >= conn->reply_by;
        if ((receiving && now >= conn->deadline) || unread) _web_http_end(conn, nullptr);
    }
    _web_http_trim(http, now);
}

// Waits for the network, a worker or the library's next time-out; takes new connections and looks at
// the waiting ones, then lets the library work and ends what is overdue.
static void _web_http_poll(WebHttp* http) {
    MHD_UNSIGNED_LONG_LONG library_ms = 0;
    int wait_ms = WEB_HTTP_POLL_MS;
    if (MHD_get_timeout(http->daemon, &library_ms) == MHD_YES) {
        wait_ms = static_cast<int>(std::min<MHD_UNSIGNED_LONG_LONG>(library_ms, WEB_HTTP_POLL_MS));
    }
    epoll_event events[256];
    int ready = epoll_wait(http->loop_epoll, events, 256, wait_ms);
    bool accept = false;
    for (int k = 0; k < ready; k++) {
        int fd = events[k].data.fd;
        if (fd == http->wake_fd) {
            uint64_t count = 0;
            ssize_t n = read(http->wake_fd, &count, sizeof(count));
            (void)n;
        } else if (fd == http->listen_fd) {
            accept = true;
        } else {
            auto found = http->waiting_by_fd.find(fd);
            bool ended = (events[k].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0;
            if (found != http->waiting_by_fd.end()) _web_http_look(http, found->second, ended);
        }
    }
    // After the looks, so that a socket closed by one is not taken for the new one of the same number.
    if (accept && http->listen_fd >= 0) _web_http_accept(http);
    MHD_run(http->daemon);
    _web_http_sweep(http);
}

// A socket bound to address:port and listening with a deep queue, so a burst of clients is not
// dropped and retried; -1, logged, on failure.
static int _web_http_listen(const std::string& address, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    if (getaddrinfo(address.empty() ? nullptr : address.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
        ryn_iprintf("orvane-web: cannot resolve the address '%s'\n", address.c_str());
        return -1;
    }
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, SOMAXCONN) != 0) {
            close(fd);
            fd = -1;
            continue;
        }
    }
    freeaddrinfo(found);
    return fd;
}

static int _web_http_bound_port(int fd) {
    sockaddr_storage bound{};
    socklen_t size = sizeof(bound);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size) != 0) return -1;
    if (bound.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
}

// Raises the open-file limit as far as allowed and shares it out, so that the host stops taking
// connections before the limit, never at it: a fixed part, the database's connections (a pool sized
// from the workers, room for as many again and one per core), refused sockets lingering a moment, and
// the connections.
static void _web_http_budget(WebHttp* http, unsigned wanted, int workers) {
    unsigned cores = static_cast<unsigned>(web_work_cores());
    unsigned kept = WEB_HTTP_FIXED_FILES + 2 * static_cast<unsigned>(std::max(1, workers)) + cores;
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0) files.rlim_cur = files.rlim_max = 1024;
    rlim_t want = static_cast<rlim_t>(wanted) + kept + WEB_HTTP_LINGER_MAX;
    if (files.rlim_cur < want && files.rlim_cur < files.rlim_max) {
        rlimit raised = files;
        raised.rlim_cur = std::min<rlim_t>(files.rlim_max, want);
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) files = raised;
    }
    rlim_t left = files.rlim_cur > kept ? files.rlim_cur - kept : 0;
    http->linger_max = std::min<size_t>(WEB_HTTP_LINGER_MAX, static_cast<size_t>(left / 8));
    rlim_t connections = left - http->linger_max;
    http->connections_max = static_cast<unsigned>(std::max<rlim_t>(16, std::min<rlim_t>(wanted, connections)));
}

WebHttp* web_http_start(WebHost& host, const std::string& address, int port, int workers, const WebHttpLimits& limits) {
    int fd = _web_http_listen(address, port);
    if (fd < 0) return nullptr;
    WebHttp* http = new WebHttp;
    http->host = &host;
    http->limits = limits;
    http->listen_fd = fd;
    http->port = _web_http_bound_port(fd);
    _web_http_budget(http, limits.connections_max, workers);
    // The event thread accepts; the library is handed each connection once its head is in.
    unsigned flags = MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_TURBO | MHD_USE_NO_LISTEN_SOCKET;
    http->daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &_web_http_access, http,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits.header_max,
        MHD_OPTION_CONNECTION_LIMIT, http->connections_max,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits.per_address,
        MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(limits.idle_s),
        MHD_OPTION_NOTIFY_CONNECTION, &_web_http_notify, http,
        MHD_OPTION_NOTIFY_COMPLETED, &_web_http_completed, http,
        MHD_OPTION_URI_LOG_CALLBACK, &_web_http_uri, http,
        MHD_OPTION_END);
    const MHD_DaemonInfo* library_epoll = http->daemon ? MHD_get_daemon_info(http->daemon, MHD_DAEMON_INFO_EPOLL_FD) : nullptr;
    http->wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    http->loop_epoll = epoll_create1(EPOLL_CLOEXEC);
    bool polled = library_epoll && http->wake_fd >= 0 && http->loop_epoll >= 0;
    for (int polled_fd : {library_epoll ? library_epoll->epoll_fd : -1, http->wake_fd, fd}) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = polled_fd;
        polled = polled && epoll_ctl(http->loop_epoll, EPOLL_CTL_ADD, polled_fd, &event) == 0;
    }
    if (!http->daemon || http->port <= 0 || !polled) {
        ryn_iprintf("orvane-web: the HTTP server cannot start on %s:%d\n", address.c_str(), port);
        if (http->daemon) MHD_stop_daemon(http->daemon);
        close(fd);
        if (http->wake_fd >= 0) close(http->wake_fd);
        if (http->loop_epoll >= 0) close(http->loop_epoll);
        delete http;
        return nullptr;
    }
    // The database's workers, and a hash worker for each core the process may use.
    http->work = web_work_start(workers, web_work_cores(), limits.queue_max, &_web_http_work, http);
    return http;
}

int web_http_port(const WebHttp* http) { return http ? http->port : -1; }

void web_http_run(WebHttp* http) {
    if (!http || !http->daemon) return;
    while (!http->stopping.load()) {
        _web_http_poll(http);
    }
    // No new connections: the listening socket closes at once, so that clients are refused rather than
    // left in its queue and a new host can take the port; the requests on workers are answered before
    // every connection closes.
    close(http->listen_fd);
    http->listen_fd = -1;
    while (!http->waiting.empty()) _web_http_drop(http, http->waiting.begin());
    WebHttpClock::time_point give_up = WebHttpClock::now() + std::chrono::seconds(WEB_HTTP_DRAIN_S);
    // What no worker has begun is refused ("try again"): the stop waits only for the requests under way.
    for (void* job : web_work_stop(http->work)) _web_http_work(http, job, true);
    while (http->in_flight.load() > 0 && WebHttpClock::now() < give_up) _web_http_poll(http);
    web_work_free(http->work);
    http->work = nullptr;
    // Every worker is done: what they resumed is answered in a poll or two.
    for (int k = 0; k < 20 && http->in_flight.load() > 0; k++) _web_http_poll(http);
    if (http->in_flight.load() > 0) {
        // Stopping the library with a connection still suspended would free what it still uses.
        ryn_iprintf("orvane-web: %d requests still under way at the stop\n", http->in_flight.load());
        http->abandoned = true;
        return;
    }
    MHD_stop_daemon(http->daemon);
    http->daemon = nullptr;
}

void web_http_stop(WebHttp* http) {
    if (!http) return;
    http->stopping.store(true);
    _web_http_wake(http);
}

void web_http_free(WebHttp* http) {
    if (!http) return;
    web_work_free(http->work);
    if (http->daemon && !http->abandoned) MHD_stop_daemon(http->daemon);
    if (http->listen_fd >= 0) close(http->listen_fd);
    for (const WebHttpWaiting& waiting : http->waiting) close(waiting.fd);
    for (const auto& held : http->lingering) close(held.first);
    close(http->wake_fd);
    close(http->loop_epoll);
    while (http->conns) {
        WebHttpConn* conn = http->conns;
        _web_http_unlink(http, conn);
        delete conn;
    }
    delete http;
}
