// The text field's Ctrl+C, Ctrl+X and Ctrl+V through the real clipboard (SDL's video subsystem under
// Xvfb): copies and cuts of the selection, pastes filtered and cut like typing, and a password
// field that never hands its text out.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <string>

#include "display/display_support.h"
#include "gui_fixture.h"

namespace {

// Key events go straight into a TextInput, and its value, its cursor and the real clipboard are
// then compared. The selection is what lies between anchor and cursor, in either order, so tests
// set those two directly or move the cursor with Shift held. Known text goes into the clipboard
// first, so that a copy that did nothing would show.
const int CTRL = 2, SHIFT = 1;

class Clipboard : public testing::Test {
protected:
    static void SetUpTestSuite() { display_open_square_window(64); }
    static void TearDownTestSuite() { driver_deinit(); }

    void make(const char* value, int max_len = 255, int multiline = 0) {
        field = TextInput();
        field.value = value;
        field.max_len = max_len;
        field.multiline = multiline;
        field._mktxt2();
        // Starts at the end of the text with nothing selected.
        field.anchor = field.cursor = int(field.value.size());
    }
    void press(int key, int mods) {
        Event e = gui_key(key, mods);
        field.event(&e);
    }
    // The clipboard as another program would leave it.
    void clipboard(const char* text) {
        driver_clipboard_set_text(text);
        // Confirms that the text really arrived, so a later mismatch is the field's doing.
        ASSERT_EQ(driver_clipboard_get_text(), text);
    }

    TextInput field;
};

TEST_F(Clipboard, CopyLeavesTheTextAndCutRemovesIt) {
    clipboard("before");
    make("hello world");
    // The cursor is still at 11, so the selection is 6 to 11.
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
    // The tab turns into a question mark; a line break becomes a space unless the field is
    // multiline. With four of five places taken only the x fits.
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
    // Just after the pasted text: 1 + 2.
    EXPECT_EQ(field.cursor, 3);
}

TEST_F(Clipboard, PasswordNeverReachesTheClipboard) {
    clipboard("untouched");
    make("secret7");
    field.password = 1;
    // The shown text is built from the value, so it must be rebuilt after switching to a password.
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
    // Each press moves the cursor one back from 6 while the anchor stays, selecting 4 to 6.
    press(4, SHIFT);
    press(4, SHIFT);
    press(40, CTRL);
    EXPECT_EQ(driver_clipboard_get_text(), "ef");
}

}  // namespace
