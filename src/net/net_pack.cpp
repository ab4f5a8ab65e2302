// Packet header, run-length packing, packet building and parsing, and challenge tokens.
#include "net_pack.h"

#include <cstdio>
#include <cstring>

#include "ryn_log.h"
#include "ryn_md5.h"

enum { NET_RUN_MAX = 127 };

std::string net_pack(const std::string& in) {
    const size_t length = in.size();
    const unsigned char* src = reinterpret_cast<const unsigned char*>(in.data());
    // Worst case: all literal groups, one control byte per 127 bytes.
    std::string out(length + length / NET_RUN_MAX + 1, '\0');
    unsigned char* dst = reinterpret_cast<unsigned char*>(&out[0]);
    size_t o = 0;
    size_t i = 0;
    while (i < length) {
        if (i + 1 < length && src[i + 1] == src[i]) {
            size_t n = 2;
            while (n < NET_RUN_MAX && i + n < length && src[i + n] == src[i]) n++;
            dst[o++] = static_cast<unsigned char>(0x80 | n);
            dst[o++] = src[i];
            i += n;
            continue;
        }
        // A literal group runs until three equal bytes begin, the input ends or it holds 127.
        size_t n = 1;
        if (i + 1 < length) {
            size_t j = i + 1;
            for (;;) {
                if (j + 2 < length && src[j] == src[j + 1] && src[j] == src[j + 2]) break;
                n++;
                j = i + n;
                if (n == length - i || n == NET_RUN_MAX) break;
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

// Walks the packed groups: a byte below 0x80 introduces that many literal bytes (0, or one at the very
// end, is skipped), a byte from 0x80 repeats the next byte (its low seven bits) times. With no output it
// only measures; the result is the unpacked length, or -1 once it passes NET_PACKET_MAX.
static long _net_unpack_walk(const unsigned char* src, size_t length, unsigned char* dst) {
    long total = 0;
    size_t i = 0;
    while (i < length) {
        unsigned c = src[i];
        if (c < 0x80) {
            if (c != 0 && i + 1 < length) {
                size_t n = c < length - i - 1 ? c : length - i - 1;
                if (dst) memcpy(dst + total, src + i + 1, n);
                total += static_cast<long>(n);
                i += 1 + n;
            } else {
                i += 1;
            }
        } else {
            if (i + 1 >= length) break;
            size_t n = c & 0x7F;
            if (dst) memset(dst + total, src[i + 1], n);
            total += static_cast<long>(n);
            i += 2;
        }
        if (total > NET_PACKET_MAX) return -1;
    }
    return total;
}

std::string net_unpack(const std::string& in) {
    const unsigned char* src = reinterpret_cast<const unsigned char*>(in.data());
    long total = _net_unpack_walk(src, in.size(), nullptr);
    if (total <= 0) return std::string();
    std::string out(static_cast<size_t>(total), '\0');
    _net_unpack_walk(src, in.size(), reinterpret_cast<unsigned char*>(&out[0]));
    return out;
}

// At most 15 bytes of the text; the rest of the field stays zero, so byte 15 is always 0.
static void _net_field_write(char* field, const std::string& text) {
    size_t n = text.size() < NET_FIELD_SIZE - 1 ? text.size() : NET_FIELD_SIZE - 1;
    memcpy(field, text.data(), n);
}

static std::string _net_field_read(const char* field) { return std::string(field, strnlen(field, NET_FIELD_SIZE)); }

std::string net_packet_build(const std::string& uid, const std::string& name, const std::string& token,
                             const std::string& type, const std::string& data) {
    if (data.size() > NET_PACKET_MAX - NET_HEADER_SIZE) {
        ryn_iprintf("net: refusing \"%.15s\" message of %zu bytes (at most %d fit a packet)\n", type.c_str(),
                    data.size(), NET_PACKET_MAX - NET_HEADER_SIZE);
        return std::string();
    }
    NetHeader header;
    memset(&header, 0, sizeof(header));
    _net_field_write(header.uid, uid);
    _net_field_write(header.name, name);
    _net_field_write(header.token, token);
    _net_field_write(header.type, type);
    std::string packet;
    packet.reserve(NET_HEADER_SIZE + data.size());
    packet.append(reinterpret_cast<const char*>(&header), sizeof(header));
    packet.append(data);
    return net_pack(packet);
}

std::string net_build(NetMessage& m) {
    return net_packet_build(std::string(), std::string(), std::string(), m.type, m.data);
}

bool net_packet_parse(const std::string& packed, NetPacket* out) {
    std::string packet = net_unpack(packed);
    if (packet.size() < NET_HEADER_SIZE) return false;
    NetHeader header;
    memcpy(&header, packet.data(), sizeof(header));
    // Whatever the sender wrote, each field ends inside its 16 bytes.
    header.uid[NET_FIELD_SIZE - 1] = 0;
    header.name[NET_FIELD_SIZE - 1] = 0;
    header.token[NET_FIELD_SIZE - 1] = 0;
    header.type[NET_FIELD_SIZE - 1] = 0;
    out->uid = _net_field_read(header.uid);
    out->name = _net_field_read(header.name);
    out->token = _net_field_read(header.token);
    out->type = _net_field_read(header.type);
    out->data.assign(packet, NET_HEADER_SIZE, std::string::npos);
    return true;
}

static void _mk_token(char* buffer, const char* a, const char* b) {
    std::string text = std::string(a ? a : "") + "|" + (b ? b : "");
    unsigned char digest[16];
    md5_state_s state;
    md5_init(&state);
    md5_append(&state, reinterpret_cast<const unsigned char*>(text.c_str()), static_cast<int>(strlen(text.c_str())));
    md5_finish(&state, digest);
    memset(buffer, 0, 256);
    for (int k = 0; k < 16; k++) snprintf(buffer + k * 2, 3, "%02x", static_cast<unsigned>(digest[k]));
    buffer[15] = 0;
}

const char* mk_token2(const char* a, const char* b) {
    static char buffer[256];
    _mk_token(buffer, a, b);
    return buffer;
}

const char* mk_token3(const char* a, const char* b, const char* c) {
    static char buffer[256];
    _mk_token(buffer, mk_token2(a, b), c);
    return buffer;
}
