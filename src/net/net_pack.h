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

// The packed packet of header fields and data; empty, with a log line, when the unpacked packet
// would pass NET_PACKET_MAX bytes (the message is refused, never sent cut).
std::string net_packet_build(const std::string& uid, const std::string& name, const std::string& token,
                             const std::string& type, const std::string& data);
// The packed server packet for m: only the type in the header, then the data.
std::string net_build(NetMessage& m);
// Unpacks a packet from the network and reads its header; false for an invalid packet
// (shorter than the header, or unpacking past the limit).
bool net_packet_parse(const std::string& packed, NetPacket* out);

// Token of a and b joined by "|": the first 15 hex digits of their MD5. Points into a static
// buffer valid until the next call; copy it at once.
const char* mk_token2(const char* a, const char* b);
// mk_token2(mk_token2(a, b), c), in a static buffer of its own.
const char* mk_token3(const char* a, const char* b, const char* c);
