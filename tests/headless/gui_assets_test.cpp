// The toolkit's generated pictures: every skin with its hover image, nine-slice friendly; the icons;
// "black", "blank", "fade"; the trophy layers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <stb_image.h>

namespace {

// Decodes the PNG pictures of the toolkit and checks their pixels, with no window or widget
// involved. Names go through load, which reads from the folder in ORVANE_DATA, or "data" when that
// is unset, and hands back RGBA bytes. A picture that cannot be read comes back with width and
// height 0, so the tests assert a size before they look at pixels: at() does no range check.
struct Picture {
    int w = 0, h = 0;
    std::vector<unsigned char> rgba;
    // Rows follow each other without padding, four bytes a pixel: with w = 3, at(2, 1) starts at
    // byte (1 * 3 + 2) * 4 = 20.
    const unsigned char* at(int x, int y) const { return &rgba[(size_t(y) * w + x) * 4]; }
};

Picture load(const std::string& name) {
    Picture p;
    const char* data = getenv("ORVANE_DATA");
    std::string path = std::string(data ? data : "data") + "/" + name + ".png";
    int channels = 0;
    // The final 4 asks for RGBA whatever the file stores; channels only receives the file's own
    // count.
    unsigned char* pixels = stbi_load(path.c_str(), &p.w, &p.h, &channels, 4);
    // A new Picture rather than p, so that the size is 0 whatever the decoder wrote there.
    if (!pixels) return Picture();
    p.rgba.assign(pixels, pixels + size_t(p.w) * p.h * 4);
    stbi_image_free(pixels);
    return p;
}

std::vector<std::string> skin_names() {
    std::vector<std::string> names = {"gui-alert", "gui-box1", "gui-box2", "gui-box3", "gui-clan1", "gui-error",
                                      "gui-header", "gui-input1", "gui-option0", "gui-option1", "gui-scroll1",
                                      "gui-scroll2", "gui-slider1", "gui-slider2", "gui-tab0", "gui-tab1",
                                      "gui-tabx", "gui-toggle0", "gui-toggle1"};
    for (const char* family : {"button", "list", "sector", "tiny", "xicon", "ibutton"})
        for (int i = 1; i <= 3; i++) names.push_back("gui-" + std::string(family) + std::to_string(i));
    for (int i = 0; i <= 4; i++) names.push_back("gui-icon" + std::to_string(i));
    return names;
}

bool same(const unsigned char* a, const unsigned char* b) { return std::memcmp(a, b, 4) == 0; }

// Stretching the middle third must not smear anything: along each edge's middle third the pixels
// repeat, and the centre is one colour.
void expect_nine_slice_friendly(const std::string& name, const Picture& p) {
    // Integer thirds, the end exclusive: a width of 32 checks columns 10 to 20 against column 10.
    int x0 = p.w / 3, x1 = 2 * p.w / 3, y0 = p.h / 3, y1 = 2 * p.h / 3;
    // A failed ASSERT leaves only this helper, after one message; the calling test carries on with
    // its next check.
    for (int y = 0; y < p.h; y++)
        for (int x = x0; x < x1; x++) ASSERT_TRUE(same(p.at(x, y), p.at(x0, y))) << name << " row " << y << " x " << x;
    for (int x = 0; x < p.w; x++)
        for (int y = y0; y < y1; y++) ASSERT_TRUE(same(p.at(x, y), p.at(x, y0))) << name << " column " << x << " y " << y;
}

TEST(GuiAssets, EverySkinHasAHoverImageAndSlicesCleanly) {
    for (const std::string& name : skin_names()) {
        for (const std::string& file : {name, name + "o"}) {
            Picture p = load(file);
            ASSERT_GT(p.w, 0) << file;
            EXPECT_EQ(p.w, p.h) << file;
            expect_nine_slice_friendly(file, p);
            EXPECT_GT(p.at(p.w / 2, p.h / 2)[3], 0) << file << " shows in its centre";
            EXPECT_LT(p.at(0, 0)[3], 255) << file << " has rounded corners";
        }
    }
}

TEST(GuiAssets, PlainPictures) {
    Picture black = load("black"), blank = load("blank"), fade = load("fade");
    ASSERT_GT(black.w, 0);
    ASSERT_GT(blank.w, 0);
    ASSERT_GT(fade.h, 1);
    for (int i = 0; i < black.w * black.h; i++) {
        EXPECT_EQ(black.rgba[i * 4 + 3], 255);
        // Bytes add up as ints and cannot cancel out, so a sum of 0 means that red, green and blue
        // are each 0.
        EXPECT_EQ(black.rgba[i * 4] + black.rgba[i * 4 + 1] + black.rgba[i * 4 + 2], 0);
    }
    for (int i = 0; i < blank.w * blank.h; i++) EXPECT_EQ(blank.rgba[i * 4 + 3], 0);
    // A vertical shadow: clear at the top, opaque black at the bottom, the same across.
    EXPECT_EQ(fade.at(0, 0)[3], 0);
    EXPECT_EQ(fade.at(0, fade.h - 1)[3], 255);
    for (int y = 1; y < fade.h; y++) {
        EXPECT_GE(fade.at(0, y)[3], fade.at(0, y - 1)[3]);
        for (int x = 0; x < fade.w; x++) EXPECT_TRUE(same(fade.at(x, y), fade.at(0, y)));
    }
}

TEST(GuiAssets, IconsAndTrophyLayers) {
    for (const char* name : {"icon-buy", "icon-quit", "quit", "icon-settings", "trophy-shineburst", "trophy-shineglow",
                             "trophy-shineline", "trophy-shinestar"}) {
        Picture p = load(name);
        ASSERT_GT(p.w, 0) << name;
        int opaque = 0, clear = 0;
        for (int i = 0; i < p.w * p.h; i++) {
            // Soft edge pixels with alpha 1 to 128 count in neither total.
            opaque += p.rgba[i * 4 + 3] > 128;
            clear += p.rgba[i * 4 + 3] == 0;
        }
        EXPECT_GT(opaque, 0) << name;
        EXPECT_GT(clear, 0) << name << " stands on a transparent ground";
    }
}

}  // namespace
