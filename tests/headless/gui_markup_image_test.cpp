// The image element without a window: named images and their size rules, embedded pictures at half
// their pixel size, and hostile data: a PNG header claiming 16384 x 16384 pixels is refused before
// anything is decoded, data that is no image gives a picture without texture, and names cannot
// climb out of the image folder. And the screens' square corner icons.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui_fixture.h"
#include "html2gui.h"
#include "html2gui_icon.h"
#include "html2gui_image.h"
#include "ryn_base64.h"
#include "ryn_gfx.h"

namespace {

void put32le(std::vector<unsigned char>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}

// A 24-bit BMP of w x h red pixels.
std::string bmp_base64(int w, int h) {
    const int row = (w * 3 + 3) / 4 * 4;
    std::vector<unsigned char> b(54 + size_t(row) * h, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32le(b, 2, uint32_t(b.size()));
    put32le(b, 10, 54);
    put32le(b, 14, 40);
    put32le(b, 18, uint32_t(w));
    put32le(b, 22, uint32_t(h));
    b[26] = 1;
    b[28] = 24;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) b[54 + size_t(y) * row + x * 3 + 2] = 255;
    return base64_encode(b.data(), unsigned(b.size()));
}

// The signature and an IHDR claiming 16384 x 16384 RGBA pixels, then a few bytes: a decompression bomb's head.
std::string png_bomb_base64() {
    std::vector<unsigned char> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                    0, 0, 0x40, 0, 0, 0, 0x40, 0, 8, 6, 0, 0, 0, 0, 0, 0, 0};
    return base64_encode(b.data(), unsigned(b.size()));
}

std::unique_ptr<Widget> build(const std::string& markup) { return std::unique_ptr<Widget>(html2gui(markup, var())); }

TEST(MarkupImage, DataImageAtHalfItsPixelSize) {
    auto root = build("<img data='" + bmp_base64(100, 60) + "'/>");
    auto* img = dynamic_cast<DataImage*>(root.get());
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->style.base().w, 50.0f);
    EXPECT_EQ(img->style.base().h, 30.0f);
    EXPECT_EQ(img->tex, 0u);  // no window, no texture
    gui_layout(*img);
    img->paint();

    auto wide = build("<img width=80 data='" + bmp_base64(100, 60) + "'/>");
    EXPECT_EQ(wide->style.base().w, 80.0f);
    EXPECT_EQ(wide->style.base().h, 30.0f);
}

TEST(MarkupImage, HostileDataGivesAPictureWithoutTexture) {
    const std::string cases[] = {png_bomb_base64(), "", "bm90IGFuIGltYWdl", "!!!!", bmp_base64(4097, 1)};
    for (const std::string& data : cases) {
        auto root = build("<img data='" + data + "'/>");
        auto* img = dynamic_cast<DataImage*>(root.get());
        ASSERT_NE(img, nullptr) << data;
        EXPECT_EQ(img->tex, 0u) << data;
        // Refused or undecodable: zero pixels make a 0 x 0 picture, which the size rule leaves.
        EXPECT_EQ(img->style.base().w, 0.0f) << data;
        EXPECT_EQ(img->style.base().h, 0.0f) << data;
        gui_layout(*img);
        img->paint();
    }
}

TEST(MarkupImage, NamedImageSizeRulesAndCleanNames) {
    // Without a window no image loads: the image's size counts as 1 x 1.
    struct Case {
        const char* markup;
        float w, h;
        int32_t over_color;
    } cases[] = {
        {"<img src='a/b:#ff0000'/>", 1, 1, 0xff0000},
        {"<img src='icon' width=32/>", 32, 32, STYLE_UNSET},
        {"<img src='icon' height=16/>", 16, 16, STYLE_UNSET},
        {"<img src='icon' width=32 height=8 align=right name=n disabled=1/>", 32, 8, STYLE_UNSET},
        {"<img src='icon' width=1e300/>", HTML2GUI_MAX_SIZE, HTML2GUI_MAX_SIZE, STYLE_UNSET},
    };
    for (const Case& c : cases) {
        auto root = build(c.markup);
        const StyleRecord& s = root->style.base();
        EXPECT_EQ(s.w, c.w) << c.markup;
        EXPECT_EQ(s.h, c.h) << c.markup;
        EXPECT_EQ(s.over_color, c.over_color) << c.markup;
        // The image element takes no common attributes.
        EXPECT_EQ(s.align, STYLE_UNSET) << c.markup;
        EXPECT_EQ(root->name, "") << c.markup;
        EXPECT_EQ(root->disabled, 0) << c.markup;
    }
}

TEST(CornerIcon, ASquareImageWithAnEvenMargin) {
    var click(4, 0);
    click["type"] = var("quit");
    std::unique_ptr<Widget> icon(mk_corner_icon("quit", "icon-quit", 170, 24, 10, click));
    const StyleRecord& s = icon->style.base();
    EXPECT_EQ(s.w, 24);
    EXPECT_EQ(s.h, 24);
    for (int side = 0; side < 4; side++) EXPECT_EQ(s.margin[side], 10) << side;
    EXPECT_EQ(s.bg_image, gfx_img_load("icon-quit"));
    EXPECT_EQ(s.bg_alpha, 170);
    EXPECT_EQ(icon->name, "quit");
    EXPECT_EQ(icon->focusable, 1);
    EXPECT_TRUE(icon->onclick["type"] == "quit");
    // 24 and a margin of 10 on each side: 44 x 44 on the screen.
    gui_layout(*icon);
    EXPECT_EQ(icon->w, 44);
    EXPECT_EQ(icon->h, 44);
}

}  // namespace
