// The drawing operations read back from the framebuffer: placement of trimmed images, clipping with
// source coordinates cut in proportion, fills, nine-slice boxes, tiles, tiled boxes, quads, and text
// lines longer than one draw call. One logical unit is one window pixel here.
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "display/display_support.h"
#include "ryn_driver.h"
#include "ryn_font.h"
#include "ryn_gfx.h"
#include "test_files.h"
#include "user_folder_fixture.h"

namespace fs = std::filesystem;

namespace {

const int SIZE = 320;
const unsigned RED = 0xFF0000, GREEN = 0x00FF00, BLUE = 0x0000FF, YELLOW = 0xFFFF00, BLACK = 0, WHITE = 0xFFFFFF;
// Nine colours told apart by three levels a channel.
const unsigned NINE[9] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0xFFFFFF, 0x808080, 0xFF8000};

// A picture of w x h whose colour is colour(x, y).
template <typename Colour>
void write_png(const fs::path& path, int w, int h, Colour colour) {
    fs::create_directories(path.parent_path());
    std::vector<unsigned char> rgba(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            unsigned c = colour(x, y);
            unsigned char* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = (c >> 16) & 0xFF;
            p[1] = (c >> 8) & 0xFF;
            p[2] = c & 0xFF;
            p[3] = 255;
        }
    }
    ASSERT_NE(stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4), 0) << path;
}


// Each channel to 00, 80 or FF, so premultiplication and filtering round-offs do not matter.
unsigned level(unsigned char v) { return v < 64 ? 0 : v < 192 ? 0x80 : 0xFF; }

class GfxDraw : public testing::Test {
protected:
    static void SetUpTestSuite() { display_open_square_window(SIZE); }
    static void TearDownTestSuite() { display_close_driver(); }

    void SetUp() override {
        ASSERT_NE(glGetString(GL_VERSION), nullptr);
        int w = 0, h = 0;
        driver_get_size(&w, &h);
        ASSERT_EQ(w, SIZE);
        ASSERT_EQ(h, SIZE);
        driver_set_gamename("orvane-gfx-draw");
        data = appdata.root / "data";
        fs::create_directories(data);
        driver_set_altdir(data.c_str());
        driver_set_idiom("desktop");
        display_draw_in_pixels(SIZE);
        font_init();
    }
    void TearDown() override {
        EXPECT_EQ(_gfx->clip_n, 0);
        font_deinit();
        gfx_deinit();
        driver_set_altdir(nullptr);
        driver_set_idiom("");
        driver_set_gamename("");
    }

    // The pixel at logical (x, y), each channel in three levels.
    unsigned at(int x, int y) {
        glFinish();
        unsigned char p[4] = {0, 0, 0, 0};
        glReadPixels(x, SIZE - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return level(p[0]) << 16 | level(p[1]) << 8 | level(p[2]);
    }
    struct Probe {
        int x, y;
        unsigned colour;
    };
    void expect_pixels(std::initializer_list<Probe> probes, const char* what) {
        for (const Probe& p : probes)
            EXPECT_EQ(at(p.x, p.y), p.colour) << what << " at " << p.x << "," << p.y << std::hex;
    }

    // Loads a picture and samples it without filtering, so every pixel shows one texel.
    int load_sharp(const char* name) {
        int img = gfx_img_load(name);
        EXPECT_NE(img, 0) << name;
        sharpen(gfx_img_get_tex(img));
        return img;
    }
    static void sharpen(unsigned gl) {
        glBindTexture(GL_TEXTURE_2D, gl);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    // 100 x 100 in quarters: red, green above; blue, yellow below.
    int quarters() {
        write_png(data / "quarters.png", 100, 100,
                  [](int x, int y) { return y < 50 ? (x < 50 ? RED : GREEN) : (x < 50 ? BLUE : YELLOW); });
        return load_sharp("quarters");
    }
    // w x h in a three by three grid of the nine colours.
    int thirds(const char* name, int w, int h) {
        write_png(data / (std::string(name) + ".png"), w, h,
                  [w, h](int x, int y) { return NINE[(y * 3 / h) * 3 + x * 3 / w]; });
        return load_sharp(name);
    }
    // A GL texture of 3 x 3 texels in the nine colours.
    unsigned nine_texture() {
        unsigned char texels[9 * 4];
        for (int i = 0; i < 9; ++i) {
            texels[i * 4] = (NINE[i] >> 16) & 0xFF;
            texels[i * 4 + 1] = (NINE[i] >> 8) & 0xFF;
            texels[i * 4 + 2] = NINE[i] & 0xFF;
            texels[i * 4 + 3] = 255;
        }
        glGenTextures(1, &nine);
        glBindTexture(GL_TEXTURE_2D, nine);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 3, 3, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        sharpen(nine);
        return nine;
    }

    TempAppData appdata{"gfx-draw"};
    fs::path data;
    unsigned nine = 0;
};

TEST_F(GfxDraw, BlitAtTheLogicalSize) {
    gfx_img_blit(quarters(), 10, 20, 0, 0);
    expect_pixels({{10, 20, RED}, {60, 20, GREEN}, {59, 20, RED}, {10, 119, BLUE}, {109, 119, YELLOW}, {9, 50, BLACK},
                   {110, 50, BLACK}, {50, 19, BLACK}, {50, 120, BLACK}},
                  "blit");
}

TEST_F(GfxDraw, ATrimmedFrameKeepsItsPlaceWhenBlittedLarger) {
    write_png(data / "sheet.png", 64, 64, [](int, int) { return WHITE; });
    test_write_text(data / "sheet.json", R"({"frames": {"piece.png": {"frame": {"x": 0, "y": 0, "w": 30, "h": 40},
        "spriteSourceSize": {"x": 1, "y": 0, "w": 30, "h": 40}, "sourceSize": {"w": 32, "h": 40}}}})");
    gfx_atlas_load("sheet");
    int piece = load_sharp("piece");
    gfx_img_blit(piece, 0, 0, 64, 80);
    // The stored pixels cover (2, 0, 60, 80).
    expect_pixels({{1, 40, BLACK}, {2, 40, WHITE}, {61, 40, WHITE}, {62, 40, BLACK}, {30, 79, WHITE},
                   {30, 80, BLACK}},
                  "trimmed frame");
}

TEST_F(GfxDraw, AClippedBlitCutsItsTextureCoordinatesInProportion) {
    int img = quarters();
    gfx_clip(0, 0, 50, 50);
    gfx_img_blit(img, 0, 0, 100, 100);
    gfx_unclip();
    // Only the top-left quarter, all of it red: the texture coordinates were halved too.
    expect_pixels({{0, 0, RED}, {45, 45, RED}, {49, 10, RED}, {10, 49, RED}, {50, 10, BLACK}, {10, 50, BLACK},
                   {75, 75, BLACK}},
                  "clipped blit");
}

TEST_F(GfxDraw, PartialBlits) {
    int img = quarters();
    gfx_img_blit2(img, 0, 0, 1, 1, 10, 10, 0, 50);
    expect_pixels({{10, 10, BLACK}, {12, 30, BLACK}}, "zero width");
    gfx_img_blit2(img, 0.5f, 0.5f, 0.5f, 0.5f, 0, 0, 40, 40);
    expect_pixels({{1, 1, YELLOW}, {38, 38, YELLOW}, {40, 20, BLACK}}, "bottom-right quarter");
}

TEST_F(GfxDraw, AFillIsOpaqueAndLeavesWhiteAndTexturing) {
    int img = quarters();
    gfx_fill(0xFF00FF00, 0, 0, 20, 20);
    expect_pixels({{0, 0, GREEN}, {19, 19, GREEN}, {20, 5, BLACK}}, "fill");
    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[0], 1);
    EXPECT_FLOAT_EQ(colour[1], 1);
    EXPECT_FLOAT_EQ(colour[2], 1);
    EXPECT_FLOAT_EQ(colour[3], 1);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    gfx_img_blit(img, 30, 0, 100, 100);
    expect_pixels({{35, 5, RED}, {125, 95, YELLOW}}, "textured after fill");
}

TEST_F(GfxDraw, NineSliceCornersKeepTheAspectAndAThirdOfTheBox) {
    // 48 x 24 like the 64 x 32 case: with b = 8 the corners are 16 x 8, within a third of 90 x 30.
    int wide = thirds("wide", 48, 24);
    gfx_img_box(wide, 0, 0, 90, 30, 8);
    expect_pixels({{8, 4, NINE[0]},  {45, 4, NINE[1]},  {82, 4, NINE[2]},  {8, 15, NINE[3]},  {45, 15, NINE[4]},
                   {82, 15, NINE[5]}, {8, 26, NINE[6]}, {45, 26, NINE[7]}, {82, 26, NINE[8]}, {15, 7, NINE[0]},
                   {16, 7, NINE[1]},  {73, 0, NINE[1]}, {74, 0, NINE[2]},  {0, 8, NINE[3]},   {0, 21, NINE[3]},
                   {0, 22, NINE[6]},  {89, 29, NINE[8]}, {90, 15, BLACK}},
                  "wide box");
    gfx_clear();
    // A square picture with b = 20 in a 30 x 30 box: corners of 10 x 10.
    int square = thirds("square", 48, 48);
    gfx_img_box(square, 100, 100, 30, 30, 20);
    expect_pixels({{109, 109, NINE[0]}, {110, 110, NINE[4]}, {119, 119, NINE[4]}, {120, 120, NINE[8]},
                   {129, 100, NINE[2]}, {100, 129, NINE[6]}},
                  "square box");
}

TEST_F(GfxDraw, TilesAreCutAtTheBox) {
    int img = quarters();
    gfx_img_tile(img, 0, 0, 40, 40, 16);
    expect_pixels({{3, 3, RED}, {10, 10, YELLOW}, {26, 26, YELLOW}, {35, 35, RED}, {39, 39, RED}, {39, 5, RED},
                   {5, 39, RED}, {40, 40, BLACK}, {41, 5, BLACK}, {5, 41, BLACK}},
                  "tiles");
    gfx_clear();
    gfx_img_tile(img, 0, 0, 40, 40, 0);
    gfx_img_tile(img, 0, 0, 40, 40, -16);
    expect_pixels({{5, 5, BLACK}, {20, 20, BLACK}}, "no tile size");
}

TEST_F(GfxDraw, TextureBoxes) {
    unsigned gl = nine_texture();
    gfx_tex_box(gl, 0, 0, 60, 60, 10);
    expect_pixels({{5, 5, NINE[0]}, {30, 5, NINE[1]}, {55, 5, NINE[2]}, {5, 30, NINE[3]}, {30, 30, NINE[4]},
                   {55, 55, NINE[8]}},
                  "stretched");
    gfx_clear();
    // Columns at 0 (first third), 10, 20, 30 (middle) and 40 (last); rows at 0 (first) and 10 (last).
    gfx_tex_box_slow(gl, 0, 100, 50, 20, 10);
    expect_pixels({{5, 105, NINE[0]}, {15, 105, NINE[1]}, {25, 105, NINE[1]}, {35, 105, NINE[1]},
                   {45, 105, NINE[2]}, {5, 115, NINE[6]}, {25, 115, NINE[7]}, {45, 115, NINE[8]},
                   {50, 110, BLACK}, {25, 120, BLACK}},
                  "tiled");
    glDeleteTextures(1, &nine);
}

TEST_F(GfxDraw, QuadsTakeThePictureUpright) {
    int img = quarters();
    // Corners 1 and 2 are the picture's bottom edge.
    gfx_img_quad(img, 0, 100, 0, 100, 100, 0, 0, 0, 0, 100, 0, 0);
    expect_pixels({{10, 10, RED}, {90, 10, GREEN}, {10, 90, BLUE}, {90, 90, YELLOW}}, "image quad");
    gfx_clear();
    gfx_tex_quad(static_cast<int>(gfx_img_get_tex(img)), 0, 100, 0, 100, 100, 0, 0, 0, 0, 100, 0, 0);
    // The whole padded texture: the picture fills its top-left 100 of 128 texels.
    expect_pixels({{10, 10, RED}, {70, 10, GREEN}, {10, 70, BLUE}}, "texture quad");
}

TEST_F(GfxDraw, AnUndecodablePictureDrawsNothing) {
    test_write_text(data / "broken.png", "not a picture");
    int img = gfx_img_load("broken");
    ASSERT_NE(img, 0);
    gfx_img_blit(img, 0, 0, 50, 50);
    gfx_img_blit(img, 0, 0, 0, 0);
    gfx_img_blit2(img, 0, 0, 1, 1, 0, 0, 50, 50);
    gfx_img_box(img, 0, 0, 50, 50, 8);
    gfx_img_tile(img, 0, 0, 50, 50, 10);
    gfx_img_quad(img, 0, 50, 0, 50, 50, 0, 0, 0, 0, 50, 0, 0);
    expect_pixels({{0, 0, BLACK}, {25, 25, BLACK}, {49, 49, BLACK}}, "broken picture");
}

TEST_F(GfxDraw, ALineOfMoreGlyphsThanOneCallHoldsIsDrawnWhole) {
    write_png(data / "thin.png", 8, 8, [](int, int) { return WHITE; });
    test_write_text(data / "thin.fnt",
               "common lineHeight=8 base=8 scaleW=8 scaleH=8\n"
               "char id=65 x=0 y=0 width=1 height=8 xoffset=0 yoffset=0 xadvance=1\n");
    int font = font_load("thin", 0);
    ASSERT_NE(font, 0);
    sharpen(gfx_tex_get_id(_font_get(font)->tex));
    std::string line(300, 'A');
    font_draw(font, line.c_str(), 0, 0, 0, -1);
    expect_pixels({{0, 4, WHITE}, {255, 4, WHITE}, {256, 4, WHITE}, {299, 4, WHITE}, {300, 4, BLACK}, {10, 8, BLACK}},
                  "long line");
    gfx_clear();
    gfx_clip(0, 0, 100, SIZE);
    font_draw(font, line.c_str(), 0, 20, 0, -1);
    gfx_unclip();
    expect_pixels({{99, 24, WHITE}, {100, 24, BLACK}, {200, 24, BLACK}}, "clipped line");
}

TEST_F(GfxDraw, AFontPageSmallerThanItsPaddedTextureDrawsItsGlyphsWhole) {
    // 20 x 12 texels, white on the left half and red on the right; the texture is padded to 64 x 64.
    write_png(data / "small.png", 20, 12, [](int x, int) { return x < 10 ? WHITE : RED; });
    test_write_text(data / "small.fnt",
                    "common lineHeight=12 base=12 scaleW=20 scaleH=12\n"
                    "char id=65 x=0 y=0 width=20 height=12 xoffset=0 yoffset=0 xadvance=20\n"
                    "char id=66 x=10 y=0 width=10 height=12 xoffset=0 yoffset=0 xadvance=10\n");
    int font = font_load("small", 0);
    ASSERT_NE(font, 0);
    sharpen(gfx_tex_get_id(_font_get(font)->tex));
    font_draw(font, "AB", 0, 0, 0, -1);
    expect_pixels({{2, 2, WHITE}, {9, 10, WHITE}, {10, 2, RED}, {19, 10, RED}, {20, 2, RED}, {29, 10, RED},
                   {30, 6, BLACK}, {5, 12, BLACK}},
                  "glyphs of a small page");
}

}  // namespace
