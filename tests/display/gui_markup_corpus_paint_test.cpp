// The markup conformance corpus drawn: each page of tests/data/markup laid out and painted once with
// the generated skins and fonts, written as markup_<page>.png into the test's working folder (the
// build's tests folder), and checked at a few pixels: a skin's fill where its widget stands, and the
// hover overlay brightening a button after a hover and eight style frames (alpha 0 to 255 in steps
// of 36). One unit is one pixel.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include "display/display_support.h"
#include "html2gui.h"
#include "html2gui_values.h"
#include "ryn_font.h"

namespace {

const int SIZE = 1024;

struct Rgb {
    int r, g, b;
};

std::string page_text(const std::string& file) {
    const char* data = getenv("ORVANE_TEST_DATA");
    std::string path = std::string(data ? data : "tests/data") + "/markup/" + file;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return "";
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    return text;
}

// A generated skin's flat fill (the rows between its sheen and its shade) over black, premultiplied.
Rgb fill_over_black(unsigned rgb, int alpha) {
    return Rgb{int((rgb >> 16 & 255) * alpha / 255), int((rgb >> 8 & 255) * alpha / 255), int((rgb & 255) * alpha / 255)};
}

class CorpusPaint : public testing::Test {
protected:
    static void SetUpTestSuite() { display_open_square_window(SIZE); }
    static void TearDownTestSuite() { display_close_driver(); }

    void SetUp() override {
        ASSERT_NE(glGetString(GL_VERSION), nullptr);
        display_use_generated_data();
        display_draw_in_pixels(SIZE);
        font_init();
    }
    void TearDown() override {
        root.reset();
        font_deinit();
        gfx_deinit();
        driver_set_altdir(nullptr);
    }

    std::unique_ptr<Widget> root;

    void build(const char* file) {
        const std::string text = page_text(file);
        ASSERT_FALSE(text.empty()) << file;
        root.reset(html2gui(text, var()));
        frames(1);
    }
    void frames(int n) {
        for (int i = 0; i < n; i++) {
            root->loop();
            root->style.loop();
            root->_resize();
        }
    }
    void paint(const char* png) {
        gfx_clear();
        gfx_translate(10, 10);
        root->_paint();
        gfx_translate(-10, -10);
        glFinish();
        std::vector<unsigned char> pixels(size_t(SIZE) * SIZE * 4);
        glReadPixels(0, 0, SIZE, SIZE, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        stbi_flip_vertically_on_write(1);
        stbi_write_png(png, SIZE, SIZE, 4, pixels.data(), SIZE * 4);
    }
    Rgb at(int x, int y) {
        unsigned char p[4] = {0, 0, 0, 0};
        glReadPixels(x, SIZE - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return Rgb{p[0], p[1], p[2]};
    }
    // A point inside the widget's skin: 4 in from the left of the skin (past the rim, inside the
    // 15-pixel corner column, so unscaled, and left of any text) at the middle of its height.
    // From the right instead for a skin whose left part is drawn over its neighbour.
    Rgb skin_at(const char* name, bool from_right = false) {
        Widget* w = root->find(name);
        EXPECT_NE(w, nullptr) << name;
        if (!w) return Rgb{-1, -1, -1};
        GfxRect r = w->get_abs_rect(true);
        const StyleRecord& s = w->style.computed();
        const int left = style_is_set(s.margin[3]) ? s.margin[3] : 0;
        const int right = style_is_set(s.margin[1]) ? s.margin[1] : 0;
        const int x = from_right ? int(r.x + r.w) - right - 5 : int(r.x) + left + 4;
        return at(10 + x, 10 + int(r.y + r.h / 2));
    }
    void expect_near(Rgb got, Rgb want, const char* what) {
        EXPECT_NEAR(got.r, want.r, 4) << what;
        EXPECT_NEAR(got.g, want.g, 4) << what;
        EXPECT_NEAR(got.b, want.b, 4) << what;
    }
};

// Fills as the asset generator makes them (tools/assetgen/assetgen_gui.cpp).
TEST_F(CorpusPaint, ButtonSkinsWhereTheButtonsStand) {
    build("buttons.html");
    // Nothing is hovered but the first button, which took the first focus.
    root->find("big")->_hover();
    frames(8);
    paint("markup_buttons.png");
    struct Case {
        const char* name;
        unsigned fill;
        int alpha;
    } cases[] = {
        {"big", 0x2A62C8, 255},     {"button2", 0x2E9A4E, 255}, {"button3", 0xC0452E, 255}, {"toggle0", 0x303646, 255},
        {"toggle1", 0x2E9A4E, 255}, {"list3", 0x2A3654, 200},   {"sector3", 0x8C5A1E, 240}, {"ibutton2", 0x2E9A4E, 255},
    };
    for (const Case& c : cases) {
        if (std::string(c.name) == "big") continue;  // hovered: checked below
        expect_near(skin_at(c.name), fill_over_black(c.fill, c.alpha), c.name);
    }
    // The clan skin reaches 100 beyond each side of its box, over its left neighbour.
    expect_near(skin_at("clan", true), fill_over_black(0x5C4614, 245), "clan");
    // The hovered button shows its overlay: brighter in every channel than the bare fill.
    Rgb plain = fill_over_black(0x2A62C8, 255), hovered = skin_at("big");
    EXPECT_GT(hovered.r, plain.r + 20);
    EXPECT_GT(hovered.g, plain.g + 20);
    EXPECT_GT(hovered.b, plain.b + 10);
    // "none" draws no skin: black around its picture's place.
    Widget* bare = root->find("none");
    ASSERT_NE(bare, nullptr);
    GfxRect r = bare->get_abs_rect(true);
    Rgb outside = at(10 + int(r.x) + 2, 10 + int(r.y) - 3);
    EXPECT_LT(outside.r + outside.g + outside.b, 30);
}

TEST_F(CorpusPaint, HoverOverlayTakesEightStyleFrames) {
    build("buttons.html");
    frames(10);
    paint("markup_buttons_idle.png");
    const Rgb idle = skin_at("button2");
    root->find("button2")->_hover();
    frames(1);
    paint("markup_buttons_hover1.png");
    const Rgb one = skin_at("button2");
    frames(7);
    paint("markup_buttons_hover8.png");
    const Rgb eight = skin_at("button2");
    frames(4);
    paint("markup_buttons_hover12.png");
    const Rgb twelve = skin_at("button2");
    expect_near(idle, fill_over_black(0x2E9A4E, 255), "idle");
    EXPECT_GT(one.r, idle.r) << "the overlay starts to show";
    EXPECT_GT(eight.r, one.r) << "and keeps growing";
    expect_near(twelve, eight, "eight frames reach full alpha");
}

TEST_F(CorpusPaint, TabsInputsAndBoxes) {
    build("tabs.html");
    frames(12);
    paint("markup_tabs.png");
    expect_near(skin_at("tab2"), fill_over_black(0x2A62C8, 255), "tab2 keeps the plain button skin");
    // The tab skins: their middle rows are flat too.
    expect_near(skin_at("tab_other"), fill_over_black(0x243A6A, 245), "tab");
    // tab0's overlay always shows, stretched whole over the skin.
    const Rgb tab0 = skin_at("tab0"), tab0_fill = fill_over_black(0x1A2238, 235);
    EXPECT_GT(tab0.r, tab0_fill.r + 20);
    EXPECT_GT(tab0.g, tab0_fill.g + 20);
    EXPECT_GT(tab0.b, tab0_fill.b + 20);

    build("inputs.html");
    frames(12);
    paint("markup_inputs.png");
    expect_near(skin_at("music"), fill_over_black(0x2E9A4E, 255), "a toggle that is on");
    expect_near(skin_at("agree"), fill_over_black(0x303646, 255), "a check box that is off");

    build("boxes.html");
    frames(12);
    paint("markup_boxes.png");
    expect_near(skin_at("header"), fill_over_black(0x24304C, 255), "header");
    expect_near(skin_at("error"), fill_over_black(0x5A1418, 235), "error");
}

}  // namespace
