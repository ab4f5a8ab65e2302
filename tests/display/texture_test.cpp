// Texture loading: premultiplied pixels, padding to powers of two with repeated edges, the mipmap
// chain, files decoded through stb_image, and sizes that GL cannot take refused before allocating.
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cstdio>
#include <cstdlib>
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
    static void TearDownTestSuite() { driver_deinit(); }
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

}  // namespace
