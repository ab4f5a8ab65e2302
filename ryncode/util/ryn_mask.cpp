// The hex mask: one static buffer per thread, overwritten by every call of that thread.
#include "ryn_mask.h"

#include <algorithm>
#include <cctype>
#include <cstring>

static int _mk_mask_digit(char c) {
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

const char* mk_mask(const char* a, const char* b, int n) {
    // Per thread: the web host masks on its request workers at once.
    static thread_local char buffer[256];
    memset(buffer, 0, sizeof(buffer));
    if (!a) a = "";
    if (!b) b = "";
    size_t length = std::min(strlen(a), strlen(b));
    if (length > 255) length = 255;
    for (size_t i = 0; i < length; i++) {
        buffer[i] = "0123456789abcdef"[_mk_mask_digit(a[i]) ^ _mk_mask_digit(b[i])];
    }
    if (n < 0) n = 0;
    if (n > 255) n = 255;
    buffer[n] = 0;
    return buffer;
}
