// Fuzzes the pixel-art text reader: any text (from markup or an item slot off the network) must leave
// every palette index in 0..63 and every pixel in 0..3, and encode back to 76 characters.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "orvane_pixart.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    PixArtData art;
    std::memset(&art, 0, sizeof art);
    pixart_decode(std::string(reinterpret_cast<const char*>(data), size), art);
    for (int32_t p : art.palette)
        if (p < 0 || p > 63) abort();
    for (int32_t p : art.pixels)
        if (p < 0 || p > 3) abort();
    if (pixart_encode(art).size() != 76) abort();
    return 0;
}
