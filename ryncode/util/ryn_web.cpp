// The HTTP/1.0 client over non-blocking POSIX sockets; only the host name lookup blocks. A reply is
// capped in size and in time as a whole, and read a bounded amount per poll.
#include "ryn_web.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

#include "ryn_log.h"

struct HostAddr {
    int ok;
    in_addr address;
};

static bool _ryn_web_started = false;
static bool _ryn_web_disabled = false;
static std::map<std::string, HostAddr> _ryn_web_hosts;

int ryn_web_init() {
    _ryn_web_started = true;
    return 0;
}

void ryn_web_deinit() { _ryn_web_started = false; }

void ryn_web_disable() { _ryn_web_disabled = true; }

static int (*_ryn_web_clock)() = nullptr;

void _ryn_web_set_clock(int (*now)()) { _ryn_web_clock = now; }

static int _ryn_web_now() { return _ryn_web_clock ? _ryn_web_clock() : static_cast<int>(time(nullptr)); }

// now + timeout without overflow: a time-out beyond the clock's range never expires.
static int _ryn_web_deadline(int now, int timeout) {
    long long deadline = static_cast<long long>(now) + timeout;
    if (deadline > INT_MAX) return INT_MAX;
    if (deadline < INT_MIN) return INT_MIN;
    return static_cast<int>(deadline);
}

// Receives per recv call: bigger than one page, so a large reply takes few calls.
static const int RYN_WEB_RECV_BYTES = 64 * 1024;

// The first cause stays: a later failure is only a consequence.
static void _ryn_web_fail(RynWebRequest* r, int failure) {
    if (!r->error) r->failure = failure;
    r->error = 1;
}

static void _ryn_web_perror(RynWebRequest* r, const char* what, int failure) {
    int code = errno;
    ryn_iprintf("perror - %s [%d]: %s", what, code, strerror(code));
    _ryn_web_fail(r, failure);
}

// Grows by doubling until wanted bytes fit, but never past ceiling (or wanted, when that is more), so a
// capped buffer does not take twice its cap; false when that cannot be done.
static bool _ryn_web_reserve(RynWebBuffer* b, int wanted, long long ceiling = INT_MAX) {
    if (wanted <= b->capacity) return true;
    long long capacity = b->capacity > 0 ? b->capacity : 1;
    while (capacity < wanted) capacity *= 2;
    if (capacity > ceiling) capacity = ceiling > wanted ? ceiling : wanted;
    if (capacity > INT_MAX) return false;
    char* data = static_cast<char*>(realloc(b->data, static_cast<size_t>(capacity)));
    if (!data) return false;
    memset(data + b->capacity, 0, static_cast<size_t>(capacity - b->capacity));
    b->data = data;
    b->capacity = static_cast<int>(capacity);
    return true;
}

static bool _ryn_web_append(RynWebBuffer* b, const char* data, size_t n) {
    if (n > static_cast<size_t>(INT_MAX - b->length - 1)) return false;
    if (!_ryn_web_reserve(b, b->length + static_cast<int>(n) + 1)) return false;
    if (n == 0) return true;
    memcpy(b->data + b->length, data, n);
    b->length += static_cast<int>(n);
    return true;
}

static void _ryn_web_copy(char* dst, size_t size, const char* src) {
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = 0;
}

const in_addr* ryn_gethostbyname(const char* host) {
    auto found = _ryn_web_hosts.find(host);
    if (found != _ryn_web_hosts.end()) return found->second.ok ? &found->second.address : nullptr;
    ryn_iprintf("gethostbyname ...\n");
    addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    int rc = getaddrinfo(host, nullptr, &hints, &result);
    if (rc != 0 || !result) {
        ryn_iprintf("gethostbyname(%s) == null; h_errno = %d\n", host, rc);
        if (result) freeaddrinfo(result);
        return nullptr;
    }
    ryn_iprintf("ryn_gethostbyname('%s') cached\n", host);
    HostAddr entry;
    entry.ok = 1;
    entry.address = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr;
    freeaddrinfo(result);
    HostAddr& stored = _ryn_web_hosts[host];
    stored = entry;
    return &stored.address;
}

// Returned when even the record cannot be allocated, so callers never see null.
static RynWebRequest _ryn_web_failed;

// Host and path go into the request line as they are: a blank or control byte there would forge headers.
static bool _ryn_web_line_safe(const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p <= ' ' || *p == 127) return false;
    }
    return true;
}

RynWebRequest* ryn_web_create(const char* host, int port, const char* path, const void* body, int body_len,
                              int timeout) {
    if (!host) host = "";
    if (!path) path = "";
    RynWebRequest* r = static_cast<RynWebRequest*>(calloc(1, sizeof(RynWebRequest)));
    if (!r) {
        memset(&_ryn_web_failed, 0, sizeof(_ryn_web_failed));
        _ryn_web_failed.error = 1;
        _ryn_web_failed.failure = RYN_WEB_FAIL_REQUEST;
        _ryn_web_failed.sock = -1;
        _ryn_web_failed.content_length = -1;
        return &_ryn_web_failed;
    }
    // The fields keep bounded copies; the request line below uses the texts whole.
    _ryn_web_copy(r->host, sizeof(r->host), host);
    _ryn_web_copy(r->path, sizeof(r->path), path);
    r->port = port;
    r->timeout = timeout;
    r->deadline = _ryn_web_deadline(_ryn_web_now(), timeout);
    r->sock = -1;
    r->reply_max = RYN_WEB_REPLY_MAX;
    r->content_length = -1;

    if (_ryn_web_disabled) {
        ryn_iprintf("_ryn_web_disabled == true\n");
        _ryn_web_fail(r, RYN_WEB_FAIL_DISABLED);
        return r;
    }

    if (!_ryn_web_line_safe(host) || !_ryn_web_line_safe(path)) {
        ryn_iprintf("ryn_web_create: refusing a host or path with blanks or control bytes\n");
        _ryn_web_fail(r, RYN_WEB_FAIL_REQUEST);
        return r;
    }

    std::string head;
    char number[32];
    if (body_len > 0 && body) {
        head = std::string("POST ") + path + " HTTP/1.0\r\nHost: " + host + ":";
        snprintf(number, sizeof(number), "%d", port);
        head += number;
        head += "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: ";
        snprintf(number, sizeof(number), "%d", body_len);
        head += number;
        head += "\r\n\r\n";
    } else {
        body_len = 0;
        head = std::string("GET ") + path + " HTTP/1.0\r\nHost: " + host + ":";
        snprintf(number, sizeof(number), "%d", port);
        head += number;
        head += "\r\n\r\n";
    }
    if (!_ryn_web_reserve(&r->request, 1024) || !_ryn_web_append(&r->request, head.data(), head.size()) ||
        !_ryn_web_append(&r->request, static_cast<const char*>(body), static_cast<size_t>(body_len))) {
        ryn_iprintf("ryn_web_create: request too large\n");
        _ryn_web_fail(r, RYN_WEB_FAIL_REQUEST);
        return r;
    }

    const in_addr* address = ryn_gethostbyname(host);
    if (!address) {
        ryn_iprintf("ryn_gethostbyname == null\n");
        _ryn_web_fail(r, RYN_WEB_FAIL_UNREACHABLE);
        return r;
    }
    r->address.sin_family = AF_INET;
    r->address.sin_port = htons(static_cast<uint16_t>(port));
    r->address.sin_addr = *address;

    r->sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (r->sock < 0) {
        _ryn_web_perror(r, "socket", RYN_WEB_FAIL_REQUEST);
        return r;
    }
    int flags = fcntl(r->sock, F_GETFL, 0);
    int rc = flags < 0 ? -1 : fcntl(r->sock, F_SETFL, flags | O_NONBLOCK);
    if (rc != 0) {
        ryn_iprintf("ioctlsocket failed with error: %ld\n", static_cast<long>(errno));
        _ryn_web_fail(r, RYN_WEB_FAIL_REQUEST);
        return r;
    }
    r->state = RYN_WEB_CONNECT;
    return r;
}

void ryn_web_set_reply_max(RynWebRequest* request, int bytes) {
    if (!request || request == &_ryn_web_failed) return;
    request->reply_max = bytes > 0 ? bytes : 0;
}

static bool _ryn_web_blank(char c) { return c == ' ' || c == '\t'; }

// The header's Content-Length (the name in any case): -1 when there is none, or it is no plain number.
static long long _ryn_web_content_length(const char* data, int end) {
    static const char name[] = "content-length:";
    const int n = static_cast<int>(sizeof(name)) - 1;
    for (int at = 0; at + n <= end;) {
        if (strncasecmp(data + at, name, static_cast<size_t>(n)) == 0) {
            int p = at + n;
            while (p < end && _ryn_web_blank(data[p])) ++p;
            long long value = 0;
            int digits = 0;
            for (; p < end && data[p] >= '0' && data[p] <= '9' && digits < 18; ++p, ++digits) {
                value = value * 10 + (data[p] - '0');
            }
            while (p < end && _ryn_web_blank(data[p])) ++p;
            if (digits == 0 || (p < end && data[p] != '\r' && data[p] != '\n')) return -1;
            return value;
        }
        const void* lf = memchr(data + at, '\n', static_cast<size_t>(end - at));
        if (!lf) return -1;
        at = static_cast<int>(static_cast<const char*>(lf) - data) + 1;
    }
    return -1;
}

// Looks for the blank line that ends the header in the bytes not scanned yet, so a header split over
// several receives is still found.
static void _ryn_web_scan_header(RynWebRequest* r) {
    const char* data = r->response.data;
    for (; r->scan_pos < r->response.length; ++r->scan_pos) {
        char c = data[r->scan_pos];
        if (c == '\r') continue;
        if (c == '\n') {
            if (r->scan_lf) {
                r->header_done = 1;
                r->header_len = r->scan_pos + 1;
                ++r->scan_pos;
                r->content_length = _ryn_web_content_length(data, r->header_len);
                return;
            }
            r->scan_lf = 1;
        } else {
            r->scan_lf = 0;
        }
    }
    // No blank line yet: all that came so far counts as header.
    r->header_len = r->response.length;
}

// Bytes the next receive may take: up to one past the cap, so that a reply past it shows.
static int _ryn_web_room_wanted(const RynWebRequest* r) {
    long long left = static_cast<long long>(r->reply_max) + 1 - r->response.length;
    if (left < 1) left = 1;
    return left < RYN_WEB_RECV_BYTES ? static_cast<int>(left) : RYN_WEB_RECV_BYTES;
}

// Keeps room for the next receive free behind the data, and one zero byte more, so even a receive
// that fills it leaves the data followed by a zero byte: the status line is read as text at any time.
// The buffer never grows past the reply's cap and those bytes.
static bool _ryn_web_make_room(RynWebRequest* r, int chunk) {
    RynWebBuffer& b = r->response;
    long long ceiling = static_cast<long long>(r->reply_max) + 2;
    if (b.length > INT_MAX - RYN_WEB_RECV_BYTES - 8192 || !_ryn_web_reserve(&b, b.length + chunk + 1, ceiling)) {
        ryn_iprintf("ryn_web: no memory for the response\n");
        _ryn_web_fail(r, RYN_WEB_FAIL_REQUEST);
        return false;
    }
    // Growing may move the buffer: the body pointer follows it.
    if (r->body) r->body = b.data + r->header_len;
    return true;
}

// The reply is whole: bytes beyond a stated length are no part of the body, and the connection has
// nothing more to give.
static void _ryn_web_finish(RynWebRequest* r) {
    r->state = RYN_WEB_DONE;
    if (r->sock >= 0) {
        close(r->sock);
        r->sock = -1;
    }
    if (!r->header_done || r->content_length < 0) return;
    r->body_len = static_cast<int>(r->content_length);
    r->response.length = r->header_len + r->body_len;
    r->body[r->body_len] = 0;
}

// Books n bytes just placed behind the response data: header end, body and progress; fails a reply
// that passes its cap, by its bytes or by the length its header states.
static void _ryn_web_received(RynWebRequest* r, int n) {
    RynWebBuffer& b = r->response;
    b.length += n;
    if (!r->header_done) _ryn_web_scan_header(r);
    r->body = b.data + r->header_len;
    r->body_len = b.length - r->header_len;
    r->progress = 1;
    const bool stated = r->header_done && r->content_length >= 0;
    if (stated && r->header_len + r->content_length > r->reply_max) {
        ryn_iprintf("ryn_web: reply larger than %d bytes\n", r->reply_max);
        _ryn_web_fail(r, RYN_WEB_FAIL_TOO_LARGE);
        return;
    }
    // A reply whose stated length has all come is done, though the host keeps the connection open.
    if (stated && r->body_len >= r->content_length) {
        _ryn_web_finish(r);
        return;
    }
    if (b.length > r->reply_max) {
        ryn_iprintf("ryn_web: reply larger than %d bytes\n", r->reply_max);
        _ryn_web_fail(r, RYN_WEB_FAIL_TOO_LARGE);
    }
}

// The server closed the connection: finished, unless the reply is shorter than its header said.
static void _ryn_web_closed(RynWebRequest* r) {
    if (r->header_done && r->content_length >= 0 && r->body_len < r->content_length) {
        r->state = RYN_WEB_DONE;
        ryn_iprintf("ryn_web: reply cut at %d of %lld body bytes\n", r->body_len, r->content_length);
        _ryn_web_fail(r, RYN_WEB_FAIL_BROKEN);
        return;
    }
    _ryn_web_finish(r);
}

// One poll step: 1 when finished.
static int _ryn_web_step(RynWebRequest* r) {
    r->progress = 0;
    if (r->state == RYN_WEB_DONE || r->error) return 1;
    int now = _ryn_web_now();
    if (now > r->deadline) {
        ryn_iprintf("timeout :: state = %d\n", r->state);
        // A host that never took the connection was not reached; one that did has not answered in time.
        _ryn_web_fail(r, r->connected ? RYN_WEB_FAIL_TIMEOUT : RYN_WEB_FAIL_UNREACHABLE);
        return 1;
    }
    if (r->state == RYN_WEB_CONNECT) {
        int rc = connect(r->sock, reinterpret_cast<sockaddr*>(&r->address), sizeof(r->address));
        if (rc != 0 && errno != EINPROGRESS && errno != EINTR) {
            ryn_iprintf("connect: %d\n", errno);
            _ryn_web_fail(r, RYN_WEB_FAIL_UNREACHABLE);
            return 1;
        }
        r->state = RYN_WEB_SEND;
    }

    pollfd p;
    p.fd = r->sock;
    p.events = static_cast<short>(r->state == RYN_WEB_SEND ? POLLOUT : POLLIN);
    p.revents = 0;
    int ready = poll(&p, 1, 0);
    if (ready < 0) {
        if (errno == EINTR) return 0;
        _ryn_web_perror(r, "select", RYN_WEB_FAIL_REQUEST);
        return 1;
    }
    if (ready == 0) return 0;

    if (r->state == RYN_WEB_SEND) {
        if (!r->connected) {
            // A refused or failed connection shows up here, not at connect().
            int so_error = 0;
            socklen_t size = sizeof(so_error);
            if (getsockopt(r->sock, SOL_SOCKET, SO_ERROR, &so_error, &size) != 0) so_error = errno;
            if (so_error != 0) {
                ryn_iprintf("connect: %d\n", so_error);
                _ryn_web_fail(r, RYN_WEB_FAIL_UNREACHABLE);
                return 1;
            }
            r->connected = 1;
        }
        RynWebBuffer& q = r->request;
        ssize_t n = send(r->sock, q.data + q.position, static_cast<size_t>(q.length - q.position), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                _ryn_web_perror(r, "send", RYN_WEB_FAIL_BROKEN);
                return 1;
            }
            n = 0;
        }
        q.position += static_cast<int>(n);
        if (q.position >= q.length) r->state = RYN_WEB_RECEIVE;
        return 0;
    }

    if (r->state == RYN_WEB_RECEIVE) {
        int chunk = _ryn_web_room_wanted(r);
        if (!_ryn_web_make_room(r, chunk)) return 1;
        RynWebBuffer& b = r->response;
        ssize_t n = recv(r->sock, b.data + b.length, static_cast<size_t>(chunk), 0);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
            _ryn_web_perror(r, "recv", RYN_WEB_FAIL_BROKEN);
            return 1;
        }
        if (n == 0) {
            _ryn_web_closed(r);
            return 1;
        }
        _ryn_web_received(r, static_cast<int>(n));
        if (r->error || r->state == RYN_WEB_DONE) return 1;
    }
    return 0;
}

int _ryn_web_receive_bytes(RynWebRequest* r, const char* data, int n) {
    if (!r || n < 0 || r->error) return 0;
    if (r->state == RYN_WEB_DONE) return 1;  // what comes after a whole reply is no part of it
    while (n > 0) {
        int chunk = _ryn_web_room_wanted(r);
        if (chunk > n) chunk = n;
        if (!_ryn_web_make_room(r, chunk)) return 0;
        memcpy(r->response.data + r->response.length, data, static_cast<size_t>(chunk));
        _ryn_web_received(r, chunk);
        if (r->error) return 0;
        if (r->state == RYN_WEB_DONE) return 1;
        data += chunk;
        n -= chunk;
    }
    return 1;
}

int _ryn_web_receive_close(RynWebRequest* r) {
    if (!r || r->error) return 0;
    if (r->state != RYN_WEB_DONE) _ryn_web_closed(r);
    return r->error ? 0 : 1;
}

int ryn_web_poll(RynWebRequest* request) {
    if (!request) return 1;
    const int start = request->response.length;
    for (;;) {
        if (_ryn_web_step(request)) return 1;
        if (!request->progress) return 0;
        // The rest waits in the socket for the next frame.
        if (request->response.length - start >= RYN_WEB_POLL_BYTES) return 0;
    }
}

int ryn_web_get_status(RynWebRequest* request) {
    if (!request || request->header_len == 0) return 0;
    const char* p = request->response.data;
    const char* end = p + request->response.length;
    while (p < end && *p != ' ') ++p;
    while (p < end && *p == ' ') ++p;
    if (p >= end) return 0;
    return atoi(p);
}

void ryn_web_get_header(RynWebRequest* request, char* out, int out_size, const char* name) {
    if (!out || out_size <= 0) return;
    memset(out, 0, static_cast<size_t>(out_size));
    if (!request || !name || request->header_len == 0) return;
    std::string pattern = std::string(name) + ":";
    const char* data = request->response.data;
    const int end = request->header_len;
    const int plen = static_cast<int>(pattern.size());
    for (int at = 0; at + plen <= end;) {
        if (memcmp(data + at, pattern.data(), static_cast<size_t>(plen)) == 0) {
            int p = at + plen;
            while (p < end && (data[p] == ' ' || data[p] == '\t')) ++p;
            int n = 0;
            while (p < end && data[p] != '\r' && data[p] != '\n' && n < out_size - 1) out[n++] = data[p++];
            return;
        }
        const void* lf = memchr(data + at, '\n', static_cast<size_t>(end - at));
        if (!lf) return;
        at = static_cast<int>(static_cast<const char*>(lf) - data) + 1;
    }
}

void ryn_web_destroy(RynWebRequest* request) {
    if (!request || request == &_ryn_web_failed) return;
    if (request->sock >= 0) close(request->sock);
    free(request->request.data);
    free(request->response.data);
    free(request);
}

static bool _ryn_web_plain(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

int ryn_web_urlencode_len(const unsigned char* s, int n) {
    if (n < 1 || !s) return 1;
    int size = 1;
    for (int i = 0; i < n; ++i) size += _ryn_web_plain(s[i]) ? 1 : 3;
    return size;
}

void ryn_web_urlencode(char* out, int out_size, const unsigned char* s, int n) {
    if (!out || out_size <= 0) return;
    memset(out, 0, static_cast<size_t>(out_size));
    if (!s) return;
    static const char hex[] = "0123456789abcdef";
    int pos = 0;
    for (int i = 0; i < n; ++i) {
        unsigned char c = s[i];
        if (_ryn_web_plain(c)) {
            if (pos >= out_size - 1) return;
            out[pos++] = static_cast<char>(c);
        } else {
            if (pos >= out_size - 3) return;
            out[pos++] = '%';
            out[pos++] = hex[c >> 4];
            out[pos++] = hex[c & 15];
        }
    }
}

int ryn_web_urlencode_len(const char* s, int n) {
    return ryn_web_urlencode_len(reinterpret_cast<const unsigned char*>(s), n);
}

void ryn_web_urlencode(char* out, int out_size, const char* s, int n) {
    ryn_web_urlencode(out, out_size, reinterpret_cast<const unsigned char*>(s), n);
}
