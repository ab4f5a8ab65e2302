// Fuzzes what a peer controls: unpacking a packet and reading its header; also checks that
// packing the same bytes round-trips.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net_pack.h"

// Unpacks each input as a packet, holds the parsed header and data to the size of the unpacked
// bytes, then packs the raw input and unpacks it again.
static void _check(bool ok) {
    if (!ok) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string in(reinterpret_cast<const char*>(data), size);

    std::string out = net_unpack(in);
    _check(out.size() <= static_cast<size_t>(NET_PACKET_MAX));

    NetPacket packet;
    if (net_packet_parse(in, &packet)) {
        _check(out.size() >= static_cast<size_t>(NET_HEADER_SIZE));
        _check(packet.data.size() == out.size() - NET_HEADER_SIZE);
        for (const std::string* field : {&packet.uid, &packet.name, &packet.token, &packet.type}) {
            _check(field->size() < static_cast<size_t>(NET_FIELD_SIZE));
            _check(field->find('\0') == std::string::npos);
        }
    } else {
        // Too few bytes for a header is the one accepted reason for a refusal.
        _check(out.size() < static_cast<size_t>(NET_HEADER_SIZE));
    }

    // An input longer than NET_PACKET_MAX must come back empty, not cut short.
    _check(net_unpack(net_pack(in)) == (in.size() <= static_cast<size_t>(NET_PACKET_MAX) ? in : std::string()));
    return 0;
}
