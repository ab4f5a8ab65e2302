// The chat drawn under Xvfb: an open chat of several coloured lines read back (each line in its own,
// brightened colour at its row, the dim time stamps in the first column, a line's background across
// the width, nothing above the log, the colour state white afterwards), saved as chat_open.png; an
// empty log draws nothing; markup in a line is drawn as the text it is.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include "chat.h"
#include "chat_client.h"
#include "chat_widgets.h"
#include "display/display_support.h"
#include "game.h"
#include "mods_api.h"
#include "ryn_font.h"
#include "ryn_gfx.h"

namespace {

const int SIZE = 400;

struct Rgb {
    int r, g, b;
};

class ChatPaint : public testing::Test {
protected:
    // The window is opened once for the whole suite, while each test builds its own fonts, game
    // and gui in SetUp and releases them in TearDown.
    static void SetUpTestSuite() { display_open_square_window(SIZE); }
    static void TearDownTestSuite() { display_close_driver(); }

    void SetUp() override {
        display_use_generated_data();
        display_draw_in_pixels(SIZE);
        font_init();
        game.reset(new Game());
        game_init(*game);
        game->settings.vsize = SIZE;
        game->mods = new ModsAPI(*game);
        game->chat = new Chat(*game);
        // The current screen and the bottom of the view's stack are written by hand, so the chat
        // finds itself on the play screen without any state being registered or pushed.
        strcpy(game->view.cur, "states_play");
        strcpy(game->view.stack[0], "states_play");
        gui.reset(new Container());
        chat_init(*game, *gui, 1, 1, 0);
        // The cast gives null when the widget is missing or of another type. The fatal assert then
        // skips the test body, but TearDown still runs.
        log = dynamic_cast<ChatLog*>(gui->find("chat"));
        ASSERT_NE(log, nullptr);
        line_h = int(font_get_height(log->font, "", 0));
    }
    // The widgets go before the game they were built on, and the fonts after both. From the first
    // reset on, log dangles until the next SetUp finds it again.
    void TearDown() override {
        gui.reset();
        game.reset();
        font_deinit();
        gfx_deinit();
        driver_set_altdir(nullptr);
    }

    // Steps and paints once; glFinish waits until the drawing is done, so that pixels read next
    // are complete.
    void frame() {
        chat_loop(*game, *gui);
        gui->loop();
        gfx_clear();
        gui->paint();
        glFinish();
    }
    // Four bytes a pixel, with the bottom row of the window first, as OpenGL delivers it.
    std::vector<unsigned char> read_all() {
        std::vector<unsigned char> pixels(SIZE * SIZE * 4);
        glReadPixels(0, 0, SIZE, SIZE, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    // Takes y from the top and turns it over: y = 0 reads row 399 of the buffer. There is no
    // bounds check, so callers keep x and y within 0 to SIZE - 1, as count does by clamping.
    Rgb at(const std::vector<unsigned char>& p, int x, int y) {
        const unsigned char* q = &p[size_t((SIZE - 1 - y) * SIZE + x) * 4];
        return Rgb{q[0], q[1], q[2]};
    }
    // Pixels in a band of rows and columns that pass the test.
    template <typename F>
    int count(const std::vector<unsigned char>& p, int x0, int x1, int y0, int y1, F test) {
        // The upper ends x1 and y1 are exclusive, and a range that is empty or wholly outside the
        // window counts 0.
        int n = 0;
        for (int y = std::max(0, y0); y < std::min(SIZE, y1); y++)
            for (int x = std::max(0, x0); x < std::min(SIZE, x1); x++) n += test(at(p, x, y)) ? 1 : 0;
        return n;
    }
    void save(const char* name) {
        std::vector<unsigned char> pixels = read_all();
        // The pixels come bottom row first and a PNG starts at the top, so the writer turns them
        // over.
        stbi_flip_vertically_on_write(1);
        stbi_write_png(name, SIZE, SIZE, 4, pixels.data(), SIZE * 4);
    }

    std::unique_ptr<Game> game;
    std::unique_ptr<Container> gui;
    // Owned by gui, not by the fixture.
    ChatLog* log = nullptr;
    int line_h = 0;
};

TEST_F(ChatPaint, OpenChatWithColouredLines) {
    log->change_tabpos(200);
    // Oldest first: the newest line is drawn lowest.
    game->chat->append(1000, 0x202020, "dark grey is brightened", 0);
    game->chat->append(2000, 0x00FF00, "green line", 0);
    game->chat->append(3000, 0xFFFFFF, "white on a background", 0x4040C0);
    game->chat->append(4000, 0xFF0000, "red line", 0);
    frame();
    save("chat_open.png");
    std::vector<unsigned char> p = read_all();

    float ax, top;
    chat_abs_content(log, &ax, &top);
    const int bottom = int(top) + 200;  // the text area's bottom edge
    // Rows of the k-th line from the bottom, 0 being the newest. With bottom 300 and line_h 20,
    // band(1) is 260 to 280; neighbouring bands meet without sharing a row.
    auto band = [&](int k) { return std::pair<int, int>(bottom - (k + 1) * line_h, bottom - k * line_h); };
    auto red = [](Rgb c) { return c.r > 150 && c.g < 80 && c.b < 80; };
    auto green = [](Rgb c) { return c.g > 150 && c.r < 80 && c.b < 80; };
    // Each channel may be off by up to 11, so red 0x40 passes from 53 to 75.
    auto background = [](Rgb c) { return std::abs(c.r - 0x40) < 12 && std::abs(c.g - 0x40) < 12 && std::abs(c.b - 0xC0) < 12; };
    auto lit = [](Rgb c) { return c.r + c.g + c.b > 60; };

    auto [r0, r1] = band(0);
    EXPECT_GT(count(p, 44, SIZE, r0, r1, red), 20) << "the newest line, red, sits at the bottom";
    EXPECT_EQ(count(p, 44, SIZE, r0, r1, green), 0);
    EXPECT_GT(count(p, 0, 44, r0, r1, lit), 5) << "its time stamp in the first column";
    EXPECT_EQ(count(p, 0, 44, r0, r1, [](Rgb c) { return c.r > 170; }), 0) << "stamps are dimmed to 165/255";

    auto [b0, b1] = band(1);
    // Two rows are trimmed at each edge of the band. Half the remaining area is enough, because
    // the stamp and the white letters cover part of the background.
    EXPECT_GT(count(p, 0, SIZE - 44, b0 + 2, b1 - 2, background), (SIZE - 44) * (b1 - b0 - 4) / 2)
        << "the background spans the width";
    auto [g0, g1] = band(2);
    EXPECT_GT(count(p, 44, SIZE, g0, g1, green), 20);
    auto [d0, d1] = band(3);
    // Unbrightened, 0x20 is 32 and would fail the limit of 70.
    EXPECT_GT(count(p, 44, SIZE, d0, d1, [](Rgb c) { return c.r >= 70 && c.r == c.g && c.g == c.b; }), 10)
        << "dark grey is drawn at luma 85 or more";

    EXPECT_EQ(count(p, 0, SIZE, 0, int(top) - 1, lit), 0) << "nothing above the log";
    GLfloat colour[4];
    // The current colour is context-wide state: a tint left behind would carry over into whatever
    // is drawn next without setting its own.
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(colour[0], 1.0f);
    EXPECT_EQ(colour[3], 1.0f);
    if (HasFailure()) ADD_FAILURE() << "frame saved as chat_open.png";
}

TEST_F(ChatPaint, EmptyLogDrawsNothingAndLeavesTheColourWhite) {
    log->change_tabpos(200);
    log->tab = 0;
    frame();
    std::vector<unsigned char> p = read_all();
    float ax, top;
    chat_abs_content(log, &ax, &top);
    // Stricter than the lit test above: a single channel at 1 already fails.
    EXPECT_EQ(count(p, 0, SIZE, 0, int(top) + 200, [](Rgb c) { return c.r + c.g + c.b > 0; }), 0);
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(colour[0], 1.0f);
    EXPECT_EQ(colour[1], 1.0f);
    EXPECT_EQ(colour[2], 1.0f);
    EXPECT_EQ(colour[3], 1.0f);
}

TEST_F(ChatPaint, MarkupInALineIsDrawnAsText) {
    log->change_tabpos(200);
    game->chat->append(1000, 0xFFFFFF, "<b>x</b>", 0);
    frame();
    std::vector<unsigned char> p = read_all();
    float ax, top;
    chat_abs_content(log, &ax, &top);
    const int bottom = int(top) + 200;
    const int width = int(std::ceil(font_get_width(log->font, "<b>x</b>")));
    // The lit columns reach as far as the literal text's width, not one letter's.
    int rightmost = 0;
    for (int x = 44; x < SIZE; x++)
        if (count(p, x, x + 1, bottom - line_h, bottom, [](Rgb c) { return c.r > 100; }) > 0) rightmost = x;
    // With a width of 60 the limit is 44 + 45 = 89. The quarter left over allows for blank space
    // at the end of the text, and if nothing is lit rightmost stays 0 and the check fails.
    EXPECT_GT(rightmost, 44 + width * 3 / 4);
}

}  // namespace
