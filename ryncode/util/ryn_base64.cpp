// Base64 encoding and a lenient decoder that stops at the first character outside the alphabet.
#include "ryn_base64.h"

// The encoder reads the plain array so that it works even before static strings are built.
static const char _base64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const std::string base64_chars = _base64_alphabet;

std::string base64_encode(const unsigned char* bytes, unsigned int len) {
    std::string out;
    if (!bytes || len == 0) return out;
    out.reserve((size_t(len) + 2) / 3 * 4);
    const char* alphabet = _base64_alphabet;
    unsigned int i = 0;
    for (; i + 3 <= len; i += 3) {
        unsigned int group = unsigned(bytes[i]) << 16 | unsigned(bytes[i + 1]) << 8 | bytes[i + 2];
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        out += alphabet[(group >> 6) & 63];
        out += alphabet[group & 63];
    }
    unsigned int rest = len - i;
    if (rest) {
        unsigned int group = unsigned(bytes[i]) << 16 | (rest == 2 ? unsigned(bytes[i + 1]) << 8 : 0u);
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        out += rest == 2 ? alphabet[(group >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

static int _base64_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::string base64_decode(const std::string& text) {
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    unsigned int group = 0;
    int have = 0;
    for (unsigned char c : text) {
        int v = _base64_value(c);
        if (v < 0) break;
        group = group << 6 | unsigned(v);
        if (++have == 4) {
            out += char(group >> 16);
            out += char(group >> 8);
            out += char(group);
            group = 0;
            have = 0;
        }
    }
    // A final 2 or 3 characters carry 1 or 2 bytes; a lone one carries none.
    if (have == 2) {
        out += char(group >> 4);
    } else if (have == 3) {
        out += char(group >> 10);
        out += char(group >> 2);
    }
    return out;
}
