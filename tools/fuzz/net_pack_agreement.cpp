// The packers and unpackers that scan many bytes at a time, and the plain ones, against the
// byte-at-a-time reference: the same bytes for every input, packed and read as a packed packet.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "net_pack.h"
#include "net_pack_reference.h"

static void _check(bool ok) {
    if (!ok) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string in(reinterpret_cast<const char*>(data), size);
    std::vector<unsigned char> from(data, data + size);  // exactly sized, so reading past it shows

    std::string reference = net_pack_reference(in);
    std::vector<unsigned char> packed(net_pack_bound(size));
    for (auto pack : {net_pack_to, _net_pack_to_plain}) {
        size_t length = pack(from.data(), from.size(), packed.data());
        _check(std::string(packed.begin(), packed.begin() + static_cast<long>(length)) == reference);
    }

    long expected = net_unpack_reference_walk(from.data(), from.size(), nullptr);
    std::string unpacked_reference = net_unpack_reference(in);
    static std::vector<unsigned char> unpacked(NET_PACKET_MAX + NET_PACK_SLACK);
    for (auto unpack : {net_unpack_to, _net_unpack_to_plain}) {
        long length = unpack(from.data(), from.size(), unpacked.data());
        _check(length == expected);
        if (length > 0) _check(std::string(unpacked.begin(), unpacked.begin() + length) == unpacked_reference);
    }
    return 0;
}
