// The build's generated data folder: every picture the game draws by name loads, every font parses with a
// page that matches its texture, and the pictures keep the promises their users rely on (tintable grey,
// square backgrounds, seamless planet surfaces, one badge frame, a ship pointing up).
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/display_support.h"
#include "ryn_driver.h"
#include "ryn_font.h"
#include "ryn_gfx.h"

namespace {

// Names are bare, with no folder or extension, the form gfx_img_load takes. The list comes to 72:
// 14 fixed names, 5 backgrounds, 5 planet surfaces and 3 badge sets of 16.
std::vector<std::string> picture_names() {
    std::vector<std::string> names = {"ship",        "spark", "star",   "you",         "line",
                                      "white",       "corner", "corner0", "planet-aura", "icon-zoom",
                                      "slider-line", "slider-dot", "logo", "icon"};
    // The zero is literal, so this pattern gives two digits only up to 09.
    for (int i = 1; i <= 5; ++i) names.push_back("background0" + std::to_string(i));
    for (int i = 0; i <= 4; ++i) names.push_back("planet-tex" + std::to_string(i));
    for (const char* badge : {"flag", "wings", "stars"})
        for (int i = 0; i < 16; ++i) names.push_back(badge + std::to_string(i));
    return names;
}

const char* const FONTS[] = {"font", "font-play", "font-outline", "font-gui", "font-gui2", "font-console"};

// Decoded straight from the file, rows top to bottom.
struct Picture {
    int w = 0, h = 0;
    // Four bytes a pixel, row after row with no padding; empty when the file could not be decoded.
    std::vector<unsigned char> rgba;
    // No range check: x must be below w and y below h. With w = 10, pixel (3, 2) starts at byte (2
    // * 10 + 3) * 4 = 92.
    const unsigned char* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * w + x) * 4]; }
};

class GeneratedAssets : public testing::Test {
protected:
    // The window and its GL context are opened once for the suite, while graphics and fonts start
    // afresh for each test in SetUp.
    static void SetUpTestSuite() {
        driver_init(DRIVER_INIT_VIDEO | DRIVER_INIT_TIMER);
        driver_video_init(320, 320, 320, 320, 320, 320, 0);
        display_pin_loaded_libraries();
    }
    static void TearDownTestSuite() { display_close_driver(); }
    void SetUp() override {
        const char* folder = getenv("ORVANE_DATA");
        // A fatal assert, so SetUp returns before a null pointer reaches the string, and
        // googletest skips the test body.
        ASSERT_NE(folder, nullptr) << "ORVANE_DATA names the build's data folder";
        data = folder;
        driver_set_altdir(folder);
        driver_set_idiom("desktop");
        gfx_init();
        font_init();
    }
    void TearDown() override {
        font_deinit();
        gfx_deinit();
        driver_set_altdir(nullptr);
        driver_set_idiom("");
    }

    // Goes round the gfx layer, so the pixel tests see the file's own values. A failed read is
    // recorded without stopping the caller.
    Picture read(const std::string& name) {
        Picture p;
        std::string path = data + "/" + name + ".png";
        int channels = 0;
        // The final 4 forces RGBA whatever the file holds: a grey file comes back with equal red,
        // green and blue, and a file without alpha gets 255.
        unsigned char* pixels = stbi_load(path.c_str(), &p.w, &p.h, &channels, 4);
        EXPECT_NE(pixels, nullptr) << path;
        if (pixels) p.rgba.assign(pixels, pixels + static_cast<size_t>(p.w) * p.h * 4);
        stbi_image_free(pixels);
        return p;
    }

    std::string data;
};

TEST_F(GeneratedAssets, EveryPictureLoadsByName) {
    for (const std::string& name : picture_names()) {
        int img = gfx_img_load(name.c_str());
        ASSERT_NE(img, 0) << name;
        // A nonzero id does not prove that the picture decoded, since an undecodable file gets one
        // too, so size and texture are checked as well.
        EXPECT_GT(gfx_img_get_width(img), 0) << name;
        EXPECT_GT(gfx_img_get_height(img), 0) << name;
        EXPECT_NE(gfx_img_get_tex(img), 0u) << name;
    }
}

TEST_F(GeneratedAssets, EveryFontParsesWithItsPage) {
    for (const char* name : FONTS) {
        int id = font_load(name, 20);
        ASSERT_NE(id, 0) << name;
        const FontInfo* f = _font_get(id);
        EXPECT_NE(f->tex, 0) << name;
        EXPECT_GT(f->line_height, 20) << name << ": baked larger than it is drawn";
        // Glyph coordinates divide by the page size: it must be the texture's own.
        EXPECT_FLOAT_EQ(f->page.w, _gfx_get_tex(f->tex)->rect.w) << name;
        EXPECT_FLOAT_EQ(f->page.h, _gfx_get_tex(f->tex)->rect.h) << name;
        // A space has no ink, so only its advance is required and its glyph width is left alone.
        EXPECT_GT(f->metric[' '][2], 0) << name;
        // The printable ASCII characters after the space, '!' to '~'.
        for (int c = 33; c <= 126; ++c) {
            EXPECT_GT(f->glyph[c].w, 0) << name << " '" << static_cast<char>(c) << "'";
            EXPECT_GT(f->metric[c][2], 0) << name << " '" << static_cast<char>(c) << "'";
            // Touching the page edge is allowed: x = 20 with w = 12 fits a page 32 wide.
            EXPECT_LE(f->glyph[c].x + f->glyph[c].w, f->page.w) << name;
            EXPECT_LE(f->glyph[c].y + f->glyph[c].h, f->page.h) << name;
        }
        EXPECT_FLOAT_EQ(f->line, 20) << name;
    }
    // The console font is monospace.
    const FontInfo* console = _font_get(font_load("font-console", 20));
    for (int c = 33; c <= 126; ++c) EXPECT_FLOAT_EQ(console->metric[c][2], console->metric['M'][2]);
}

TEST_F(GeneratedAssets, TintedPicturesAreGrey) {
    std::vector<std::string> tinted = {"ship", "spark", "star", "you", "line", "white", "corner", "corner0",
                                       "planet-aura", "icon-zoom"};
    for (int i = 0; i <= 4; ++i) tinted.push_back("planet-tex" + std::to_string(i));
    // A font's page picture shares the font's name. font-outline is the one entry of FONTS not
    // held to grey.
    for (const char* font : {"font", "font-play", "font-gui", "font-gui2", "font-console"}) tinted.push_back(font);
    for (const std::string& name : tinted) {
        Picture p = read(name);
        int coloured = 0;
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) {
                const unsigned char* px = p.at(x, y);
                // Fully transparent pixels may hold any colour because it never shows. Elsewhere
                // the match is exact: 200, 200, 199 counts as coloured even at alpha 1.
                if (px[3] && (px[0] != px[1] || px[1] != px[2])) ++coloured;
            }
        EXPECT_EQ(coloured, 0) << name;
    }
}

TEST_F(GeneratedAssets, ShapesTheirUsersRelyOn) {
    for (int i = 1; i <= 5; ++i) {
        Picture p = read("background0" + std::to_string(i));
        EXPECT_EQ(p.w, p.h) << "background0" << i;
    }
    Picture flag = read("flag0");
    for (const char* badge : {"flag", "wings", "stars"}) {
        for (int i = 0; i < 16; ++i) {
            Picture p = read(badge + std::to_string(i));
            EXPECT_EQ(p.w, flag.w) << badge << i;
            EXPECT_EQ(p.h, flag.h) << badge << i;
        }
    }
    // Planet surfaces wrap: the seam between the last and first columns is no rougher than any other.
    for (int i = 0; i <= 4; ++i) {
        Picture p = read("planet-tex" + std::to_string(i));
        // Mean red difference between two columns over all rows: steps of 2, 0 and 4 give 2. Red
        // can stand for all channels because the tint test requires these surfaces to be grey.
        auto column_step = [&p](int a, int b) {
            double sum = 0;
            for (int y = 0; y < p.h; ++y) sum += std::abs(int(p.at(a, y)[0]) - int(p.at(b, y)[0]));
            return sum / p.h;
        };
        double inner = 0;
        // Finds the roughest pair of neighbouring columns inside the picture; the wrapping pair is
        // left out because it is the one being judged.
        for (int x = 0; x + 1 < p.w; ++x) inner = std::max(inner, column_step(x, x + 1));
        // One grey level of slack: if the roughest inner step is 6.5, the seam may reach 7.5.
        EXPECT_LE(column_step(p.w - 1, 0), inner + 1) << "planet-tex" << i;
    }
    // The ship points to the top: its first row is a centred tip, its widest row in the lower half.
    Picture ship = read("ship");
    int tip_row = -1, widest_row = -1, widest = 0;
    double tip_x = 0;
    for (int y = 0; y < ship.h; ++y) {
        int count = 0;
        double sum = 0;
        for (int x = 0; x < ship.w; ++x)
            if (ship.at(x, y)[3] > 128) {
                ++count;
                sum += x;
            }
        // Only the first row with solid pixels sets the tip. Its x is the mean column, so pixels
        // at 31 and 32 give 31.5.
        if (count && tip_row < 0) {
            tip_row = y;
            tip_x = sum / count;
        }
        // Strictly greater, so among equally wide rows the topmost is kept, and that one must lie
        // in the lower half.
        if (count > widest) {
            widest = count;
            widest_row = y;
        }
    }
    // Without this stop, a ship with no solid pixels would leave tip_row at -1 and pass the next
    // check.
    ASSERT_GE(tip_row, 0);
    EXPECT_LT(tip_row, ship.h / 4);
    // Columns count from 0, so a width of 64 has its centre at 31.5 and the tip may lie from 30 to
    // 33.
    EXPECT_NEAR(tip_x, (ship.w - 1) / 2.0, 1.5);
    EXPECT_GT(widest_row, ship.h / 2);
    // The line is soft across v: opaque in the middle, clear at both edges.
    Picture line = read("line");
    EXPECT_EQ(line.at(0, line.h / 2)[3], 255);
    EXPECT_LT(line.at(0, 0)[3], 32);
    EXPECT_LT(line.at(0, line.h - 1)[3], 32);
}

}  // namespace
