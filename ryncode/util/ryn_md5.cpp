// MD5 message digest (RFC 1321), fed in any number of pieces.
#include "ryn_md5.h"

#include <cstdio>
#include <cstring>

namespace {

// Input is hashed in 64-byte blocks: md5_init sets the chaining words, md5_append folds full
// blocks into them through md5_process and keeps the remainder in buf, and md5_finish adds padding
// and the bit length before writing the words out. The low bits of count also tell how full buf
// is, so the two must change together. Finishing alters the state, so another message needs
// md5_init again.
const uint32_t md5_sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

const int md5_shifts[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};

// n must stay within 1..31, since a shift by 32 is undefined; the table above gives 4..23.
inline uint32_t rotate_left(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

static void md5_process(md5_state_s* pms, const uint8_t* block) {
    uint32_t x[16];
    for (int i = 0; i < 16; i++) {
        // Building each word from bytes, lowest first, works on any host byte order and alignment;
        // md5_append passes pointers straight into the caller's data.
        x[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 | uint32_t(block[i * 4 + 2]) << 16 |
               uint32_t(block[i * 4 + 3]) << 24;
    }
    uint32_t a = pms->abcd[0], b = pms->abcd[1], c = pms->abcd[2], d = pms->abcd[3];
    for (int i = 0; i < 64; i++) {
        uint32_t f;
        int k;
        switch (i >> 4) {
            case 0: f = (b & c) | (~b & d); k = i; break;
            // From the second round on, the message words are taken in a permuted order: step 17
            // reads word (5 * 17 + 1) & 15 = 6.
            case 1: f = (b & d) | (c & ~d); k = (5 * i + 1) & 15; break;
            case 2: f = b ^ c ^ d; k = (3 * i + 5) & 15; break;
            default: f = c ^ (b | ~d); k = (7 * i) & 15; break;
        }
        uint32_t next = b + rotate_left(a + f + md5_sines[i] + x[k], md5_shifts[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    pms->abcd[0] += a;
    pms->abcd[1] += b;
    pms->abcd[2] += c;
    pms->abcd[3] += d;
}

void md5_init(md5_state_s* pms) {
    pms->count[0] = pms->count[1] = 0;
    pms->abcd[0] = 0x67452301;
    pms->abcd[1] = 0xefcdab89;
    pms->abcd[2] = 0x98badcfe;
    pms->abcd[3] = 0x10325476;
    memset(pms->buf, 0, sizeof(pms->buf));
}

void md5_append(md5_state_s* pms, const unsigned char* data, int nbytes) {
    if (nbytes <= 0 || !data) return;
    uint32_t used = (pms->count[0] >> 3) & 63;
    uint32_t bits = uint32_t(nbytes) << 3;
    // The shift by 3 loses the top three bits of nbytes, so they go to the high word: 0x20000000
    // bytes add 0 to the low word and 1 here. A low sum smaller than its addend has wrapped and
    // carries one more.
    pms->count[1] += uint32_t(nbytes) >> 29;
    pms->count[0] += bits;
    if (pms->count[0] < bits) pms->count[1]++;

    const unsigned char* p = data;
    uint32_t left = uint32_t(nbytes);
    if (used) {
        uint32_t take = 64 - used < left ? 64 - used : left;
        memcpy(pms->buf + used, p, take);
        p += take;
        left -= take;
        if (used + take < 64) return;
        md5_process(pms, pms->buf);
    }
    for (; left >= 64; p += 64, left -= 64) md5_process(pms, p);
    // Any earlier partial block has been processed by now, so the tail starts at offset 0.
    if (left) memcpy(pms->buf, p, left);
}

void md5_finish(md5_state_s* pms, unsigned char digest[16]) {
    static const unsigned char pad[64] = {0x80};
    unsigned char length[8];
    // Saved before padding, because md5_append counts the padding as well.
    for (int i = 0; i < 8; i++) length[i] = uint8_t(pms->count[i >> 2] >> ((i & 3) * 8));
    uint32_t used = (pms->count[0] >> 3) & 63;
    // Pads with 1 to 64 bytes so that 8 remain for the length: used 3 gives 53, reaching 56; used
    // 56 gives 64, reaching 56 of the next block.
    md5_append(pms, pad, int(((55 - used) & 63) + 1));
    md5_append(pms, length, 8);
    for (int i = 0; i < 16; i++) digest[i] = uint8_t(pms->abcd[i >> 2] >> ((i & 3) * 8));
}

std::string md5_hex(const std::string& text) {
    md5_state_s state;
    unsigned char digest[16];
    md5_init(&state);
    md5_append(&state, reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    md5_finish(&state, digest);
    char hex[33];
    // Each call's terminator is overwritten by the next pair; the last one needs the 33rd byte.
    for (int k = 0; k < 16; k++) snprintf(hex + k * 2, 3, "%02x", static_cast<unsigned>(digest[k]));
    return std::string(hex, 32);
}
