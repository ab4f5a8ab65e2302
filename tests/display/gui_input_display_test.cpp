// The text field under Xvfb: Ctrl+C, Ctrl+X and Ctrl+V through the real clipboard (SDL's video
// subsystem): copies and cuts of the selection, pastes filtered and cut like typing, a password field
// that never hands its text out; and its drawing: selection, caret and the clip to its content box.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <string>

#include "display/display_support.h"
#include "gui_fixture.h"
#include "html2gui_font.h"

namespace {

const int CTRL = 2, SHIFT = 1;
const int SIZE = 128;

class Clipboard : public testing::Test {
protected:
    static void SetUpTestSuite() { display_open_square_window(SIZE); }
    static void TearDownTestSuite() { display_close_driver(); }

    void make(const char* value, int max_len = 255, int multiline = 0) {
        field = TextInput();
        field.value = value;
        field.max_len = max_len;
        field.multiline = multiline;
        field._mktxt2();
        field.anchor = field.cursor = int(field.value.size());
    }
    void press(int key, int mods) {
        Event e = gui_key(key, mods);
        field.event(&e);
    }
    // The clipboard as another program would leave it.
    void clipboard(const char* text) {
        driver_clipboard_set_text(text);
        ASSERT_EQ(driver_clipboard_get_text(), text);
    }

    TextInput field;
};

TEST_F(Clipboard, CopyLeavesTheTextAndCutRemovesIt) {
    clipboard("before");
    make("hello world");
    field.anchor = 6;
    press(40, CTRL);
    EXPECT_EQ(driver_clipboard_get_text(), "world");
    EXPECT_EQ(field.value, "hello world");
    field.anchor = 0;
    field.cursor = 5;
    press(61, CTRL);
    EXPECT_EQ(driver_clipboard_get_text(), "hello");
    EXPECT_EQ(field.value, " world");
    EXPECT_EQ(field.cursor, 0);
    press(63, CTRL);
    EXPECT_EQ(field.value, "hello world") << "a cut is undone like any edit";
}

TEST_F(Clipboard, PasteIsFilteredAndCut) {
    struct Case {
        const char* clip;
        const char* value;
        int max_len, multiline;
        const char* want;
    } cases[] = {
        {"a\tb\nc", "", 255, 0, "a?b c"},
        {"a\tb\nc", "", 255, 1, "a?b\nc"},
        {"xyz", "abcd", 5, 0, "abcdx"},
        {"", "abc", 255, 0, "abc"},
    };
    for (const Case& c : cases) {
        clipboard(c.clip);
        make(c.value, c.max_len, c.multiline);
        press(59, CTRL);
        EXPECT_EQ(field.value, c.want) << c.clip;
    }
    // A paste replaces the selection.
    clipboard("XY");
    make("hello");
    field.anchor = 1;
    field.cursor = 4;
    press(59, CTRL);
    EXPECT_EQ(field.value, "hXYo");
    EXPECT_EQ(field.cursor, 3);
}

TEST_F(Clipboard, PasswordNeverReachesTheClipboard) {
    clipboard("untouched");
    make("secret7");
    field.password = 1;
    field._mktxt2();
    EXPECT_EQ(field.text, "*******");
    press(38, CTRL);  // select all
    press(40, CTRL);
    EXPECT_EQ(driver_clipboard_get_text(), "untouched");
    press(61, CTRL);
    EXPECT_EQ(driver_clipboard_get_text(), "untouched");
    EXPECT_EQ(field.value, "") << "the cut still removes the selection";
    press(59, CTRL);
    EXPECT_EQ(field.value, "untouched") << "pasting into a password field works";
}

TEST_F(Clipboard, ShiftSelectionThenCopy) {
    clipboard("");
    make("abcdef");
    press(4, SHIFT);
    press(4, SHIFT);
    press(40, CTRL);
    EXPECT_EQ(driver_clipboard_get_text(), "ef");
}

// The fixture font at 16: byte i's caret at x = 8 i, its glyph block from 8 i + 2, 6 wide, rows 4 to 13.
TEST_F(Clipboard, PaintsSelectionCaretAndClip) {
    driver_set_altdir(gui_fixture_folder().c_str());
    display_draw_in_pixels(SIZE);
    font_init();
    make("abcdef");
    field.font = html2gui_font("font-gui", 16);
    ASSERT_NE(field.font, 0);
    field.style.base().w = 40;
    gui_layout(field);
    ASSERT_EQ(field.ch, 16);
    // Glyphs come through texture filtering: a channel may be a step or two off.
    auto expect_colour = [](int x, int y, int rgb, const char* what) {
        glFinish();
        unsigned char p[4] = {0, 0, 0, 0};
        glReadPixels(x, SIZE - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        EXPECT_NEAR(p[0], rgb >> 16 & 255, 2) << what;
        EXPECT_NEAR(p[1], rgb >> 8 & 255, 2) << what;
        EXPECT_NEAR(p[2], rgb & 255, 2) << what;
    };
    field.anchor = 1;
    field.cursor = 4;
    field.paint();
    expect_colour(3, 8, 0xFFFFFF, "unfocused: the text");
    expect_colour(17, 2, 0, "unfocused: no selection");
    gfx_clear();
    field.style.focused = 1;
    field.paint();
    expect_colour(17, 2, 0x55AAFF, "the selection from 8 to 32");
    expect_colour(7, 2, 0, "before the selection");
    expect_colour(11, 8, 0xFFFFFF, "text over the selection");
    expect_colour(32, 2, 0xFFFFFF, "the caret at 32, 2 wide");
    expect_colour(34, 2, 0, "after the caret");
    expect_colour(43, 8, 0, "the sixth glyph lies past the content width");
    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(colour[0], 1.0f);
    font_deinit();
    gfx_deinit();
    driver_set_altdir(nullptr);
}

}  // namespace
