// Fuzzes the web host's reading of a request head: nothing a client sends may crash it, every verdict
// is one the host knows how to send, and no head that names both a length and a transfer coding (two
// ways to find the body's end) is ever let through.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "web_head.h"

// Whether a header line of the head, before its first empty line, is named `name` (letters compared
// without case).
static bool _has_header(const std::string& head, const char* name) {
    size_t n = std::char_traits<char>::length(name);
    for (size_t at = head.find('\n'); at != std::string::npos; at = head.find('\n', at + 1)) {
        size_t rest = head.size() - (at + 1);
        if (rest == 0 || head[at + 1] == '\n' || (rest > 1 && head[at + 1] == '\r' && head[at + 2] == '\n')) return false;
        if (rest <= n || head[at + 1 + n] != ':') continue;
        bool same = true;
        for (size_t k = 0; k < n && same; k++) same = tolower(static_cast<unsigned char>(head[at + 1 + k])) == name[k];
        if (same) return true;
    }
    return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string head(reinterpret_cast<const char*>(data), size);
    WebHttpRequest request;
    int status = web_head_framing(head, 1024 * 1024, request);
    if (status != 0 && status != 400 && status != 413 && status != 501) abort();
    if (status == 0 && _has_header(head, "content-length") && _has_header(head, "transfer-encoding")) abort();
    return 0;
}
