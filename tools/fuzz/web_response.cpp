// Fuzzes the HTTP client's reading of a reply: the input is cut into receives under a cap, ended as by
// the server's close, and looked up as headers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "ryn_web.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    // The first byte picks the receive size, the second the size of the header output buffer, the
    // third the reply's cap (small ones too, so the cap is met often).
    int step = 1 + data[0] % 64;
    int out_size = data[1] % 40;
    int cap = 1 + data[2] * 64;
    const char* reply = reinterpret_cast<const char*>(data + 3);
    int length = static_cast<int>(size - 3);

    RynWebRequest* r = ryn_web_create("127.0.0.1", 9, "/", nullptr, 0, 5);
    ryn_web_set_reply_max(r, cap);
    for (int at = 0; at < length && !r->error; at += step) {
        int n = length - at < step ? length - at : step;
        int ok = _ryn_web_receive_bytes(r, reply + at, n);
        if (ok != (r->error ? 0 : 1)) abort();
        if (r->response.length > cap + 1 || r->response.capacity > cap + 2) abort();
        if (r->error && r->failure != RYN_WEB_FAIL_TOO_LARGE) abort();
        if (r->header_len < 0 || r->header_len > r->response.length) abort();
        if (r->body != r->response.data + r->header_len) abort();
        if (r->body_len != r->response.length - r->header_len) abort();
        if (r->body[r->body_len] != 0) abort();
    }
    bool whole = !r->error && _ryn_web_receive_close(r) == 1;
    if (!r->error && !whole) abort();
    if (whole && r->header_done && r->content_length >= 0 &&
        (r->body_len != r->content_length || r->body[r->body_len] != 0))
        abort();
    if (ryn_web_poll(r) != 1) abort();
    ryn_web_get_status(r);
    char out[40];
    memset(out, 'z', sizeof(out));
    for (const char* name : {"X-Response", "X-Error", "X-Type", "", "HTTP/1.0 200 OK\r\nX"}) {
        ryn_web_get_header(r, out, out_size, name);
        if (out_size > 0 && strnlen(out, static_cast<size_t>(out_size)) >= static_cast<size_t>(out_size)) abort();
        for (size_t i = static_cast<size_t>(out_size); i < sizeof(out); ++i) {
            if (out[i] != 'z') abort();
        }
    }
    ryn_web_destroy(r);
    return 0;
}
