// Hostile image files against both image loaders (textures and the window icon): tiny files that
// declare huge sizes and a PNG whose data inflates far past its size are refused with a log line
// before memory is spent on them, which the process's peak resident memory shows.
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "display/display_support.h"
#include "ryn_driver.h"

namespace {

long status_kb(const char* key) {
    FILE* f = fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    long kb = 0;
    size_t n = strlen(key);
    while (fgets(line, sizeof(line), f))
        if (strncmp(line, key, n) == 0 && line[n] == ':') kb = strtol(line + n + 1, nullptr, 10);
    fclose(f);
    return kb;
}

// How much the resident memory peaked above its level at construction. Linux starts the peak
// afresh when "5" is written to clear_refs; without that, the peak so far is the baseline.
class PeakMemory {
public:
    PeakMemory() {
        FILE* f = fopen("/proc/self/clear_refs", "w");
        bool reset = f && fputs("5", f) >= 0;
        if (f && fclose(f) != 0) reset = false;
        baseline_kb = status_kb(reset ? "VmRSS" : "VmHWM");
    }
    long growth_kb() const { return status_kb("VmHWM") - baseline_kb; }

private:
    long baseline_kb = 0;
};

void put16le(std::string& s, unsigned v) {
    for (int k = 0; k < 2; k++) s += static_cast<char>(v >> (8 * k));
}
void put32le(std::string& s, uint32_t v) {
    for (int k = 0; k < 4; k++) s += static_cast<char>(v >> (8 * k));
}
void put16be(std::string& s, unsigned v) {
    for (int k = 1; k >= 0; k--) s += static_cast<char>(v >> (8 * k));
}
void put32be(std::string& s, uint32_t v) {
    for (int k = 3; k >= 0; k--) s += static_cast<char>(v >> (8 * k));
}

// A 24-bit BMP: the 54-byte header and the given pixel rows (BGR, already padded to 4 bytes).
std::string bmp(int32_t w, int32_t h, const std::string& rows) {
    std::string s = "BM";
    put32le(s, static_cast<uint32_t>(54 + rows.size()));
    put32le(s, 0);
    put32le(s, 54);
    put32le(s, 40);
    put32le(s, static_cast<uint32_t>(w));
    put32le(s, static_cast<uint32_t>(h));  // negative: rows run top to bottom
    put16le(s, 1);
    put16le(s, 24);
    put32le(s, 0);
    put32le(s, static_cast<uint32_t>(rows.size()));
    put32le(s, 2835);
    put32le(s, 2835);
    put32le(s, 0);
    put32le(s, 0);
    return s + rows;
}

// An RGB Photoshop file header with raw data to follow (none).
std::string psd(uint32_t w, uint32_t h) {
    std::string s = "8BPS";
    put16be(s, 1);
    s += std::string(6, '\0');
    put16be(s, 3);
    put32be(s, h);
    put32be(s, w);
    put16be(s, 8);
    put16be(s, 3);
    put32be(s, 0);
    put32be(s, 0);
    put32be(s, 0);
    put16be(s, 0);
    return s;
}

std::string zlib_of_zeros(int repeats);

std::string png_chunk(const char* type, const std::string& data) {
    std::string s;
    put32be(s, static_cast<uint32_t>(data.size()));
    return s + type + data + std::string(4, '\0');  // stb_image does not check the CRC
}

// The signature and header of an 8-bit RGBA PNG of the declared size.
std::string png_start(uint32_t w, uint32_t h) {
    std::string header;
    put32be(header, w);
    put32be(header, h);
    header += std::string("\x08\x06\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header);
}

// ... with the given zlib stream as its pixel data.
std::string png(uint32_t w, uint32_t h, const std::string& zlib) {
    return png_start(w, h) + png_chunk("IDAT", zlib) + png_chunk("IEND", "");
}

// ... whose pixel data chunk declares far more bytes than the file holds.
std::string png_with_long_chunk(uint32_t declared) {
    std::string s = png_start(8, 8);
    put32be(s, declared);
    return s + "IDAT" + zlib_of_zeros(1);
}

// A zlib stream of one fixed-Huffman block: a zero byte, then `repeats` copies of 258 bytes at
// distance 1, so 13 bits inflate to 258 zero bytes.
std::string zlib_of_zeros(int repeats) {
    std::string out("\x78\x01", 2);
    uint32_t acc = 0;
    int filled = 0;
    auto bit = [&](uint32_t b) {
        acc |= b << filled;
        if (++filled == 8) {
            out += static_cast<char>(acc);
            acc = 0;
            filled = 0;
        }
    };
    auto code = [&](uint32_t value, int length) {  // Huffman codes go most significant bit first
        for (int k = length - 1; k >= 0; k--) bit((value >> k) & 1);
    };
    bit(1);  // final block
    bit(1);  // fixed codes (type 01, low bit first)
    bit(0);
    code(0x30, 8);  // literal 0
    for (int k = 0; k < repeats; k++) {
        code(0xC5, 8);  // length 258
        code(0, 5);     // distance 1
    }
    code(0, 7);  // end of block
    if (filled) out += static_cast<char>(acc);
    uint32_t total = 1 + 258u * static_cast<uint32_t>(repeats);
    put32be(out, ((total % 65521u) << 16) | 1u);  // Adler-32 of that many zeros
    return out;
}

class ImageBomb : public testing::Test {
protected:
    static void SetUpTestSuite() {
        driver_init(DRIVER_INIT_VIDEO | DRIVER_INIT_TIMER);
        driver_video_init(320, 320, 640, 480, 320, 320, 0);
        display_pin_loaded_libraries();
    }
    static void TearDownTestSuite() { driver_deinit(); }
    void SetUp() override {
        ASSERT_NE(glGetString(GL_VERSION), nullptr);
        char dir_template[] = "/tmp/orvane-bomb-XXXXXX";
        ASSERT_NE(mkdtemp(dir_template), nullptr);
        dir = dir_template;
    }
    void TearDown() override {
        for (const std::string& f : files) remove(f.c_str());
        rmdir(dir.c_str());
    }
    std::string file(const std::string& leaf, const std::string& bytes) {
        files.push_back(dir + "/" + leaf);
        FILE* f = fopen(files.back().c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
        return files.back();
    }
    std::string dir;
    std::vector<std::string> files;
};

struct Loader {
    const char* what;
    // Loads the file; true when it gave an image (which it releases).
    std::function<bool(const std::string&)> load;
};

const Loader kLoaders[] = {
    {"texture",
     [](const std::string& path) {
         int w = 0, h = 0, tw = 0, th = 0;
         unsigned name = static_cast<unsigned>(driver_tex_load(path.c_str(), &w, &h, &tw, &th));
         if (name) glDeleteTextures(1, &name);
         return name != 0;
     }},
    {"icon",
     [](const std::string& path) {
         int w = 0, h = 0, channels = 0;
         unsigned char* pixels = _stbi_load(path.c_str(), &w, &h, &channels, 4);
         stbi_image_free(pixels);
         return pixels != nullptr;
     }},
};

TEST_F(ImageBomb, HugeDeclaredSizesAndInflationBombsAreRefusedCheaply) {
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"huge.bmp", bmp(16384, 16384, "")},                 // 54 bytes, 1 GB of pixels
        {"tall.bmp", bmp(4096, -4097, "")},                  // one row past 4096 x 4096, top-down
        {"huge.ppm", "P6\n16384 16384\n255\n"},              // 19 bytes
        {"huge.psd", psd(16384, 16384)},                     // 38 bytes
        {"huge.png", png(16384, 16384, zlib_of_zeros(16))},  // a side GL takes, far too many texels
        {"bomb.png", png(64, 64, zlib_of_zeros(400000))},    // 650 KB inflating to 103 MB
        {"long.png", png_with_long_chunk(0x7FFFFFF0)},       // stb_image would allocate 2 GB for it
    };
    ASSERT_EQ(cases[0].bytes.size(), 54u);
    ASSERT_EQ(cases[2].bytes.size(), 19u);
    for (const Case& c : cases) {
        std::string path = file(c.name, c.bytes);
        for (const Loader& loader : kLoaders) {
            PeakMemory peak;
            testing::internal::CaptureStdout();
            bool loaded = loader.load(path);
            std::string log = testing::internal::GetCapturedStdout();
            EXPECT_FALSE(loaded) << c.name << " as " << loader.what;
            EXPECT_NE(log.find("refused"), std::string::npos) << c.name << " as " << loader.what << ": " << log;
            EXPECT_LT(peak.growth_kb(), 16 * 1024) << c.name << " as " << loader.what;
        }
    }
}

TEST_F(ImageBomb, OrdinaryImagesStillLoad) {
    // Top-down BMP: red, green / blue, white, each row padded to 8 bytes.
    std::string rows = std::string("\x00\x00\xff\x00\xff\x00\x00\x00", 8) + std::string("\xff\x00\x00\xff\xff\xff\x00\x00", 8);
    std::string top_down = file("top-down.bmp", bmp(2, -2, rows));
    const unsigned char rgba[4 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    std::string wide = dir + "/wide.png";
    files.push_back(wide);
    std::vector<unsigned char> strip(8192 * 2 * 4, 200);  // 8192 x 2: a side past the texture table
    ASSERT_NE(stbi_write_png(wide.c_str(), 8192, 2, 4, strip.data(), 8192 * 4), 0);

    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = _stbi_load(top_down.c_str(), &w, &h, &channels, 4);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(memcmp(pixels, rgba, sizeof(rgba)), 0);  // the first row in the file is the top
    stbi_image_free(pixels);

    int tw = 0, th = 0;
    unsigned name = static_cast<unsigned>(driver_tex_load(top_down.c_str(), &w, &h, &tw, &th));
    ASSERT_NE(name, 0u);
    std::vector<unsigned char> level(64 * 64 * 4);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, level.data());
    const unsigned char top_left[4] = {254, 0, 0, 255};  // premultiplied by an alpha of 255
    const unsigned char below[4] = {0, 0, 254, 255};
    EXPECT_EQ(memcmp(&level[0], top_left, 4), 0);
    EXPECT_EQ(memcmp(&level[64 * 4], below, 4), 0);
    glDeleteTextures(1, &name);

    for (const Loader& loader : kLoaders) EXPECT_TRUE(loader.load(wide)) << loader.what;
}

}  // namespace
