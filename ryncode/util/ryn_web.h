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
    RYN_WEB_DONE = 4,  // the server closed the connection
};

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
    int deadline;  // time() after which the request fails
    int timeout;   // seconds granted from each sign of life
    int sock;      // -1 when none
    sockaddr_in address;
    int connected;    // the connection was confirmed through SO_ERROR
    int header_done;  // the blank line that ends the header has arrived
    int scan_pos;     // where the search for that blank line goes on
    int scan_lf;      // the last byte scanned, carriage returns aside, was a line feed
};

int ryn_web_init();
void ryn_web_deinit();
// Every later ryn_web_create fails at once.
void ryn_web_disable();
// body_len 0 makes a GET; otherwise a form POST. Never null: a failure shows in the error flag.
RynWebRequest* ryn_web_create(const char* host, int port, const char* path, const void* body, int body_len,
                              int timeout);
// 1 when the request has finished (done, failed or timed out), 0 while it is under way.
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

// Takes bytes as if the socket had received them; 0 when the request failed. For tests and fuzzing.
int _ryn_web_receive_bytes(RynWebRequest* request, const char* data, int n);

// The IPv4 address of a host, looked up once per process; null when it cannot be resolved. Blocks.
const in_addr* ryn_gethostbyname(const char* host);
