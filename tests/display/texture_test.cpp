// Texture loading: premultiplied pixels, padding to powers of two with repeated edges, the mipmap
// chain, files decoded through stb_image, and sizes that GL cannot take or that a hostile file
// declares refused before allocating.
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

struct Pixel {
    int r, g, b, a;
};

class Texture : public testing::Test {
protected:
    static void SetUpTestSuite() {
        driver_init(DRIVER_INIT_VIDEO | DRIVER_INIT_TIMER);
        driver_video_init(320, 320, 640, 480, 320, 320, 0);
        display_pin_loaded_libraries();
    }
    static void TearDownTestSuite() { display_close_driver(); }
    void SetUp() override { ASSERT_NE(glGetString(GL_VERSION), nullptr); }
    void TearDown() override {
        if (name) glDeleteTextures(1, &name);
    }

    // Reads one level of the bound texture back.
    std::vector<unsigned char> read_level(int level, int* w, int* h) {
        glBindTexture(GL_TEXTURE_2D, name);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, h);
        std::vector<unsigned char> pixels(static_cast<size_t>(*w) * *h * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        if (!pixels.empty()) glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    // Levels after level 0, as GL holds them.
    int mipmap_levels() {
        glBindTexture(GL_TEXTURE_2D, name);
        int level = 0;
        GLint w = 0;
        while (true) {
            glGetTexLevelParameteriv(GL_TEXTURE_2D, level + 1, GL_TEXTURE_WIDTH, &w);
            if (w == 0) return level;
            ++level;
        }
    }

    unsigned name = 0;
};

Pixel at(const std::vector<unsigned char>& p, int w, int x, int y) {
    const unsigned char* q = &p[(static_cast<size_t>(y) * w + x) * 4];
    return Pixel{q[0], q[1], q[2], q[3]};
}

void expect_pixel(Pixel got, Pixel want, const char* where) {
    EXPECT_EQ(got.r, want.r) << where;
    EXPECT_EQ(got.g, want.g) << where;
    EXPECT_EQ(got.b, want.b) << where;
    EXPECT_EQ(got.a, want.a) << where;
}

TEST_F(Texture, OddImageIsPremultipliedAndPaddedWithItsEdges) {
    const int w = 100, h = 30;
    std::vector<unsigned char> rgba(w * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &rgba[(y * w + x) * 4];
            p[0] = static_cast<unsigned char>(x * 2);
            p[1] = static_cast<unsigned char>(y * 8);
            p[2] = 7;
            p[3] = 255;
        }
    }
    auto set = [&](int x, int y, Pixel v) {
        unsigned char* p = &rgba[(y * w + x) * 4];
        p[0] = static_cast<unsigned char>(v.r);
        p[1] = static_cast<unsigned char>(v.g);
        p[2] = static_cast<unsigned char>(v.b);
        p[3] = static_cast<unsigned char>(v.a);
    };
    set(0, 0, {200, 100, 50, 128});
    set(1, 0, {90, 80, 70, 0});
    set(2, 0, {255, 255, 255, 255});
    set(99, 29, {200, 100, 50, 128});  // the corner repeats into the whole padded corner
    set(99, 5, {10, 20, 30, 255});

    int ow = -1, oh = -1, tw = -1, th = -1;
    name = static_cast<unsigned>(_driver_tex_load_from_data(rgba.data(), w, h, &ow, &oh, &tw, &th));
    ASSERT_NE(name, 0u);
    EXPECT_EQ(ow, 100);
    EXPECT_EQ(oh, 30);
    EXPECT_EQ(tw, 128);
    EXPECT_EQ(th, 64);

    int lw = 0, lh = 0;
    std::vector<unsigned char> tex = read_level(0, &lw, &lh);
    ASSERT_EQ(lw, 128);
    ASSERT_EQ(lh, 64);
    expect_pixel(at(tex, lw, 0, 0), {100, 50, 25, 128}, "half alpha");
    expect_pixel(at(tex, lw, 1, 0), {0, 0, 0, 0}, "transparent");
    expect_pixel(at(tex, lw, 2, 0), {254, 254, 254, 255}, "opaque white");
    expect_pixel(at(tex, lw, 40, 3), {80 * 255 >> 8, 24 * 255 >> 8, 7 * 255 >> 8, 255}, "inside");
    expect_pixel(at(tex, lw, 100, 5), {10 * 255 >> 8, 20 * 255 >> 8, 30 * 255 >> 8, 255}, "right of the image");
    expect_pixel(at(tex, lw, 127, 5), {9, 19, 29, 255}, "right edge");
    expect_pixel(at(tex, lw, 40, 30), at(tex, lw, 40, 29), "below the image");
    expect_pixel(at(tex, lw, 40, 63), at(tex, lw, 40, 29), "bottom edge");
    expect_pixel(at(tex, lw, 127, 63), {100, 50, 25, 128}, "padded corner");
    EXPECT_EQ(mipmap_levels(), 7);
}

TEST_F(Texture, MipmapChainsForSeveralSizes) {
    struct Case {
        int w, h;
        int tw, th;
        int levels;
    } cases[] = {
        {64, 64, 64, 64, 6}, {128, 64, 128, 64, 7}, {1, 1, 64, 64, 6},
        {65, 3, 128, 64, 7}, {4096, 1, 4096, 64, 12}, {5000, 10, 5000, 64, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        std::vector<unsigned char> rgba(static_cast<size_t>(c.w) * c.h * 4, 255);
        int ow, oh, tw, th;
        testing::internal::CaptureStdout();
        name = static_cast<unsigned>(_driver_tex_load_from_data(rgba.data(), c.w, c.h, &ow, &oh, &tw, &th));
        std::string log = testing::internal::GetCapturedStdout();
        ASSERT_NE(name, 0u);
        EXPECT_EQ(tw, c.tw);
        EXPECT_EQ(th, c.th);
        EXPECT_EQ(ow, c.w);
        EXPECT_EQ(mipmap_levels(), c.levels);
        EXPECT_NE(log.find("mipmap levels: " + std::to_string(c.levels) + ","), std::string::npos) << log;
        int lw = 0, lh = 0;
        std::vector<unsigned char> last = read_level(c.levels, &lw, &lh);
        EXPECT_EQ(lw, 1);
        EXPECT_EQ(lh, 1);
        expect_pixel(at(last, 1, 0, 0), {254, 254, 254, 255}, "white stays white down the chain");
        glDeleteTextures(1, &name);
        name = 0;
    }
}

TEST_F(Texture, MipmapLevelsAreBoxFiltered) {
    // Left half opaque white, right half transparent: every level keeps the split until 1 x 1.
    std::vector<unsigned char> rgba(64 * 64 * 4, 0);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 32; ++x)
            for (int c = 0; c < 4; ++c) rgba[(y * 64 + x) * 4 + c] = 255;
    int ow, oh, tw, th;
    name = static_cast<unsigned>(_driver_tex_load_from_data(rgba.data(), 64, 64, &ow, &oh, &tw, &th));
    ASSERT_NE(name, 0u);
    int lw, lh;
    std::vector<unsigned char> l5 = read_level(5, &lw, &lh);
    ASSERT_EQ(lw, 2);
    expect_pixel(at(l5, 2, 0, 1), {254, 254, 254, 255}, "level 5 left");
    expect_pixel(at(l5, 2, 1, 1), {0, 0, 0, 0}, "level 5 right");
    std::vector<unsigned char> l6 = read_level(6, &lw, &lh);
    expect_pixel(at(l6, 1, 0, 0), {(254 * 2 + 2) >> 2, (254 * 2 + 2) >> 2, (254 * 2 + 2) >> 2, (255 * 2 + 2) >> 2},
                 "level 6");
}

TEST_F(Texture, SizesBeyondWhatGlTakesAreRefused) {
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    ASSERT_GT(max_size, 0);
    unsigned char pixel[4] = {1, 2, 3, 4};
    struct Case {
        int w, h;
    } cases[] = {{max_size + 1, 1}, {1, max_size + 1}, {0, 5}, {5, -1}, {2147483647, 2147483647}};
    for (const Case& c : cases) {
        int ow = 9, oh = 9, tw = 9, th = 9;
        testing::internal::CaptureStdout();
        int result = _driver_tex_load_from_data(pixel, c.w, c.h, &ow, &oh, &tw, &th);
        std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, 0) << c.w << " x " << c.h;
        EXPECT_EQ(ow + oh + tw + th, 0);
        EXPECT_NE(log.find("texture refused"), std::string::npos) << log;
    }
}

class TextureFiles : public Texture {
protected:
    void SetUp() override {
        Texture::SetUp();
        char dir_template[] = "/tmp/orvane-tex-XXXXXX";
        ASSERT_NE(mkdtemp(dir_template), nullptr);
        dir = dir_template;
    }
    void TearDown() override {
        for (const std::string& f : files) remove(f.c_str());
        rmdir(dir.c_str());
        Texture::TearDown();
    }
    std::string file(const char* leaf) {
        files.push_back(dir + "/" + leaf);
        return files.back();
    }
    std::string dir;
    std::vector<std::string> files;
};

TEST_F(TextureFiles, PngIsDecodedAndUploaded) {
    std::string path = file("small.png");
    const unsigned char rgba[3 * 2 * 4] = {200, 100, 50, 128, 0, 0, 0, 255, 1, 2, 3, 255,
                                           4,   5,   6,  255, 7, 8, 9, 255, 255, 255, 255, 255};
    ASSERT_NE(stbi_write_png(path.c_str(), 3, 2, 4, rgba, 3 * 4), 0);
    int w = 0, h = 0, tw = 0, th = 0;
    name = static_cast<unsigned>(driver_tex_load(path.c_str(), &w, &h, &tw, &th));
    ASSERT_NE(name, 0u);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(tw, 64);
    EXPECT_EQ(th, 64);
    int lw, lh;
    std::vector<unsigned char> tex = read_level(0, &lw, &lh);
    expect_pixel(at(tex, lw, 0, 0), {100, 50, 25, 128}, "premultiplied");
    expect_pixel(at(tex, lw, 63, 63), {254, 254, 254, 255}, "corner repeats the last pixel");
}

TEST_F(TextureFiles, MissingOrUndecodableFilesGiveZeroAndKeepTheOutputs) {
    std::string junk = file("junk.png");
    FILE* f = fopen(junk.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("not a picture", f);
    fclose(f);
    for (const std::string& path : {dir + "/missing.png", junk}) {
        int w = 7, h = 7, tw = 7, th = 7;
        testing::internal::CaptureStdout();
        EXPECT_EQ(driver_tex_load(path.c_str(), &w, &h, &tw, &th), 0);
        std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(log.find("stbi_load failed " + path + " - "), std::string::npos) << log;
        EXPECT_EQ(w + h + tw + th, 28);
    }
}

// A PNG whose header claims a size GL cannot hold is refused from the header, before decoding.
TEST_F(TextureFiles, OversizedHeaderIsRefusedBeforeDecoding) {
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    unsigned width = static_cast<unsigned>(max_size) * 4;
    std::string path = file("huge.png");
    unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                           static_cast<unsigned char>(width >> 24), static_cast<unsigned char>(width >> 16),
                           static_cast<unsigned char>(width >> 8), static_cast<unsigned char>(width), 0, 0, 0, 8,
                           8, 6, 0, 0, 0, 0, 0, 0, 0};
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(png, 1, sizeof(png), f);
    fclose(f);
    int w = 7, h = 7, tw = 7, th = 7;
    testing::internal::CaptureStdout();
    EXPECT_EQ(driver_tex_load(path.c_str(), &w, &h, &tw, &th), 0);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("texture refused"), std::string::npos) << log;
    EXPECT_NE(log.find("stbi_load failed"), std::string::npos) << log;
}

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

// Hostile image files against both image loaders (textures and the window icon): tiny files that
// declare huge sizes and a PNG whose data inflates far past its size are refused with a log line
// before memory is spent on them, which the process's peak resident memory shows.
class ImageBomb : public TextureFiles {
protected:
    std::string file(const std::string& leaf, const std::string& bytes) {
        std::string path = TextureFiles::file(leaf.c_str());
        FILE* f = fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
        return path;
    }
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
    std::string wide = TextureFiles::file("wide.png");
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
