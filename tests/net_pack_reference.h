// The byte-at-a-time packer and unpacker that the transport shipped with, kept as the reference
// that the faster ones must agree with byte for byte.
#pragma once

#include <cstring>
#include <string>

// Packs bytes into run-length blocks, which the walk below expands again. A count byte under 0x80
// precedes that many literal bytes; one with the top bit set repeats the next byte by its low
// seven bits. The unpacker walks its input twice, first to measure and then to fill a string of
// that size.
inline std::string net_pack_reference(const std::string& in) {
    const size_t run_max = 127;
    const size_t length = in.size();
    const unsigned char* src = reinterpret_cast<const unsigned char*>(in.data());
    // Worst case is all literals, one count byte per 127: 254 bytes need up to 257.
    std::string out(length + length / run_max + 1, '\0');
    unsigned char* dst = reinterpret_cast<unsigned char*>(&out[0]);
    size_t o = 0;
    size_t i = 0;
    while (i < length) {
        if (i + 1 < length && src[i + 1] == src[i]) {
            size_t n = 2;
            while (n < run_max && i + n < length && src[i + n] == src[i]) n++;
            dst[o++] = static_cast<unsigned char>(0x80 | n);
            dst[o++] = src[i];
            i += n;
            continue;
        }
        size_t n = 1;
        if (i + 1 < length) {
            size_t j = i + 1;
            for (;;) {
                // Only three equal bytes end a literal: "abbc" stays one block of 5 bytes, where
                // splitting out the pair would take 6.
                if (j + 2 < length && src[j] == src[j + 1] && src[j] == src[j + 2]) break;
                n++;
                j = i + n;
                if (n == length - i || n == run_max) break;
            }
        }
        dst[o++] = static_cast<unsigned char>(n);
        memcpy(dst + o, src + i, n);
        o += n;
        i += n;
    }
    out.resize(o);
    return out;
}

// The unpacked length, or -1 once it passes 65,536 bytes; with no output it only measures.
inline long net_unpack_reference_walk(const unsigned char* src, size_t length, unsigned char* dst) {
    const long packet_max = 65536;
    long total = 0;
    size_t i = 0;
    while (i < length) {
        unsigned c = src[i];
        if (c < 0x80) {
            if (c != 0 && i + 1 < length) {
                // A literal cut short yields what is left: 05 'a' 'b' gives "ab".
                size_t n = c < length - i - 1 ? c : length - i - 1;
                if (dst) memcpy(dst + total, src + i + 1, n);
                total += static_cast<long>(n);
                i += 1 + n;
            } else {
                i += 1;
            }
        } else {
            // A run count without its value byte ends the walk, keeping the total so far.
            if (i + 1 >= length) break;
            size_t n = c & 0x7F;
            if (dst) memset(dst + total, src[i + 1], n);
            total += static_cast<long>(n);
            i += 2;
        }
        // Checked after the write, so a caller passing dst must have measured first.
        if (total > packet_max) return -1;
    }
    return total;
}

// Empty when the result would pass 65,536 bytes.
inline std::string net_unpack_reference(const std::string& in) {
    const unsigned char* src = reinterpret_cast<const unsigned char*>(in.data());
    long total = net_unpack_reference_walk(src, in.size(), nullptr);
    if (total <= 0) return std::string();
    std::string out(static_cast<size_t>(total), '\0');
    net_unpack_reference_walk(src, in.size(), reinterpret_cast<unsigned char*>(&out[0]));
    return out;
}
