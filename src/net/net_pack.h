// What crosses the wire: the 64-byte packet header, run-length packing, packet building and
// parsing, and the challenge tokens.
#pragma once

#include <cstddef>
#include <string>

#include "net.h"

enum {
    NET_FIELD_SIZE = 16,
    NET_HEADER_SIZE = 64,
    NET_PACKET_MAX = 65536,  // the largest unpacked packet, header included
    NET_PACK_SLACK = 64,     // bytes past the result that the packers may overwrite
};

// The header as it lies at the start of an unpacked packet: four NUL-padded texts.
struct NetHeader {
    char uid[NET_FIELD_SIZE];
    char name[NET_FIELD_SIZE];
    char token[NET_FIELD_SIZE];
    char type[NET_FIELD_SIZE];
};
static_assert(sizeof(NetHeader) == NET_HEADER_SIZE, "the header is 64 bytes");
static_assert(offsetof(NetHeader, uid) == 0 && offsetof(NetHeader, name) == 16, "header layout");
static_assert(offsetof(NetHeader, token) == 32 && offsetof(NetHeader, type) == 48, "header layout");

// A received packet, its header fields read as text.
struct NetPacket {
    std::string uid;
    std::string name;
    std::string token;
    std::string type;
    std::string data;
};

// The packed form of any input; never cut.
std::string net_pack(const std::string& in);
// The unpacked form; empty when it would pass NET_PACKET_MAX bytes (such a packet is invalid).
std::string net_unpack(const std::string& in);

// Room that net_pack_to needs for an input of `length` bytes (the worst case, and slack for
// packing two halves of a long input apart).
size_t net_pack_bound(size_t length);
// Packs in[0..length) into out, which holds net_pack_bound(length) bytes; the packed length.
size_t net_pack_to(const unsigned char* in, size_t length, unsigned char* out);
// Unpacks into out, which holds NET_PACKET_MAX + NET_PACK_SLACK bytes; the unpacked length, or
// -1 when it would pass NET_PACKET_MAX.
long net_unpack_to(const unsigned char* in, size_t length, unsigned char* out);
// The same two with byte-at-a-time scans, as targets without SSE2 run them.
size_t _net_pack_to_plain(const unsigned char* in, size_t length, unsigned char* out);
long _net_unpack_to_plain(const unsigned char* in, size_t length, unsigned char* out);

// The packed packet of header fields and data; empty, with a log line, when the unpacked packet
// would pass NET_PACKET_MAX bytes (the message is refused, never sent cut).
std::string net_packet_build(const std::string& uid, const std::string& name, const std::string& token,
                             const std::string& type, const std::string& data);
// The same in a static buffer valid until the next packing, its length in *size; null when refused.
const unsigned char* net_packet_pack(const std::string& uid, const std::string& name, const std::string& token,
                                     const std::string& type, const std::string& data, size_t* size);
// The packed server packet for m: only the type in the header, then the data.
std::string net_build(NetMessage& m);
// The same in the static buffer of net_packet_pack.
const unsigned char* net_build_packed(const NetMessage& m, size_t* size);
// Unpacks a packet from the network and reads its header; false for an invalid packet
// (shorter than the header, or unpacking past the limit).
bool net_packet_parse(const std::string& packed, NetPacket* out);
// The same straight from the received bytes; out's strings keep their room between calls.
bool net_packet_parse(const unsigned char* packed, size_t length, NetPacket* out);

// Token of a and b joined by "|": the first 15 hex digits of their MD5. Points into a static
// buffer valid until the next call; copy it at once.
const char* mk_token2(const char* a, const char* b);
// mk_token2(mk_token2(a, b), c), in a static buffer of its own.
const char* mk_token3(const char* a, const char* b, const char* c);
