// Fuzzes the image loader behind the window icon (the same checks guard textures): whatever a file
// holds, it is refused or decoded within its size, and a decoded image never exceeds 4096 x 4096
// texels. Run with -malloc_limit_mb=512 to catch any allocation a header or a bomb could force.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <stb_image.h>

#include "ryn_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    static std::string path = "/tmp/orvane-fuzz-image-" + std::to_string(getpid());
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = _stbi_load(path.c_str(), &w, &h, &channels, 4);
    if (pixels && (w <= 0 || h <= 0 || static_cast<long long>(w) * h > 4096LL * 4096)) abort();
    stbi_image_free(pixels);
    return 0;
}
