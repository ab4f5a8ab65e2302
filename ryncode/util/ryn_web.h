// The HTTP/1.0 client: one request per handle, polled from the frame loop on a non-blocking socket.
#pragma once

#include <netinet/in.h>

// A buffer that grows by doubling its capacity; the bytes added are zero.
struct RynWebBuffer {
    int length;
    int capacity;
    int position;  // bytes already sent (request text)
    char* data;
};

// States of a request.
enum {
    RYN_WEB_NOT_STARTED = 0,
    RYN_WEB_CONNECT = 1,
    RYN_WEB_SEND = 2,
    RYN_WEB_RECEIVE = 3,
    RYN_WEB_DONE = 4,  // the reply is whole: its Content-Length came, or the server closed the connection
};

// Why a request failed, for the message a player sees.
enum {
    RYN_WEB_FAIL_NONE = 0,
    RYN_WEB_FAIL_UNREACHABLE = 1,  // no address, or no connection made (refused, or none within the time-out)
    RYN_WEB_FAIL_TIMEOUT = 2,      // connected, but the whole reply did not come within the time-out
    RYN_WEB_FAIL_TOO_LARGE = 3,    // the reply passed its cap
    RYN_WEB_FAIL_BROKEN = 4,       // the connection broke, or closed before the reply's stated length
    RYN_WEB_FAIL_DISABLED = 5,     // web access is switched off
    RYN_WEB_FAIL_REQUEST = 6,      // the request could not be made here (its text, a socket)
};

// The cap of a reply, header included, unless its caller sets another (ryn_web_set_reply_max).
constexpr int RYN_WEB_REPLY_MAX = 32 * 1024 * 1024;
// Bytes one ryn_web_poll reads at most, so a fast reply never holds up a frame for long.
constexpr int RYN_WEB_POLL_BYTES = 256 * 1024;

// Callers read the first four fields once ryn_web_poll has returned 1.
struct RynWebRequest {
    char* body;    // response body inside the response buffer, followed by a zero byte
    int body_len;  // bytes of body received so far
    int error;     // 1 once the request failed; never cleared
    int progress;  // 1 when the last poll step received data
    char host[256];
    int port;
    char path[1024];
    RynWebBuffer request;
    RynWebBuffer response;
    int header_len;  // status line and header with the blank line; the whole response until that line arrives
    int state;
    int deadline;  // time() after which the request fails, however much has arrived
    int timeout;   // seconds the whole request may take
    int sock;      // -1 when none
    sockaddr_in address;
    int connected;    // the connection was confirmed through SO_ERROR
    int header_done;  // the blank line that ends the header has arrived
    int scan_pos;     // where the search for that blank line goes on
    int scan_lf;      // the last byte scanned, carriage returns aside, was a line feed
    int failure;         // RYN_WEB_FAIL_*, set with the error flag
    int reply_max;       // bytes of reply (header and body) taken at most
    long long content_length;  // the header's Content-Length, -1 when it gave none
};

int ryn_web_init();
void ryn_web_deinit();
// Every later ryn_web_create fails at once.
void ryn_web_disable();
// body_len 0 makes a GET; otherwise a form POST. Never null: a failure shows in the error flag.
RynWebRequest* ryn_web_create(const char* host, int port, const char* path, const void* body, int body_len,
                              int timeout);
// Lowers or raises the cap of the reply (header and body) from RYN_WEB_REPLY_MAX; before the first poll.
void ryn_web_set_reply_max(RynWebRequest* request, int bytes);
// 1 when the request has finished (done, failed or timed out), 0 while it is under way. Reads at most
// RYN_WEB_POLL_BYTES. A reply is whole once its Content-Length has come, open connection or not, or
// else at the server's close. A reply past its cap, one that ends before its Content-Length and one
// not whole by the deadline fail.
int ryn_web_poll(RynWebRequest* request);
int ryn_web_get_status(RynWebRequest* request);
// The value of the response header name (case-sensitive) into out, at most out_size - 1 characters.
void ryn_web_get_header(RynWebRequest* request, char* out, int out_size, const char* name);
void ryn_web_destroy(RynWebRequest* request);

int ryn_web_urlencode_len(const unsigned char* s, int n);
void ryn_web_urlencode(char* out, int out_size, const unsigned char* s, int n);
// The same for text as callers hold it.
int ryn_web_urlencode_len(const char* s, int n);
void ryn_web_urlencode(char* out, int out_size, const char* s, int n);

// The clock of time-outs in seconds; null restores time(). For tests that need a time-out without waiting.
void _ryn_web_set_clock(int (*now)());

// Takes bytes as if the socket had received them; 0 when the request failed, and bytes after a whole
// reply are ignored. For tests and fuzzing.
int _ryn_web_receive_bytes(RynWebRequest* request, const char* data, int n);
// Ends the reply as if the server had closed the connection; 0 when the request failed.
int _ryn_web_receive_close(RynWebRequest* request);

// The IPv4 address of a host, looked up once per process; null when it cannot be resolved. Blocks.
const in_addr* ryn_gethostbyname(const char* host);
