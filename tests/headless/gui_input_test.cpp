// The text field without a window, in the fixture font (8 units a byte, lines 16 high): the one
// checked edit with its filter and cut, the undo records and their limit, caret keys with and
// without Shift, Up and Down keeping their column, focus, Return, sizes, scrolling and log lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_fixture.h"
#include "html2gui_font.h"

namespace {

// Drives a TextInput by events and compares its state afterwards: value, caret and anchor, undo
// records, scroll and remembered column. SetUp opens the driver and the fixture font, make builds
// a field from that font, and send and type feed it events one at a time. The tests share no
// field, as googletest creates a new fixture object for each, but steps within a test build on one
// another until make is called again.
class Input : public testing::Test {
protected:
    void SetUp() override {
        driver_init(DRIVER_INIT_TIMER);
        gui_fixture_fonts_open();
        font = html2gui_font("font-gui", 16);
        ASSERT_NE(font, 0) << "the fixture font is in " << gui_fixture_folder();
    }
    void TearDown() override {
        gui_fixture_fonts_close();
        driver_deinit();
    }

    // A field as the builders make one: font, value, flags; display and size set up at once.
    void make(const char* value, int max_len = 255, int multiline = 0, int latin1 = 0, float style_w = 0) {
        // Assigning a new field drops the undo records, selection and scroll of the case before,
        // so one test can call make many times.
        field = TextInput();
        field.font = font;
        field.value = value;
        field.max_len = max_len;
        field.multiline = multiline;
        field.latin1 = latin1;
        field.focusable = 1;
        if (style_w) field.style.base().w = style_w;
        // The value was written directly, past the field's own edit path, so the display text is
        // rebuilt by hand before the layout.
        field._mktxt2();
        gui_layout(field);
        // The caret starts at the end with nothing selected; tests that need another place set
        // cursor and anchor after make.
        field.anchor = field.cursor = int(field.value.size());
    }
    // Taken by value, so that callers can pass a temporary although event wants a pointer.
    var send(Event e) { return field.event(&e); }
    var type(int code_point) { return send(gui_key(0, 0, code_point)); }

    int font = 0;
    TextInput field;
};

// One step of a case: a typed character, a key with modifiers, or text pasted over the selection.
struct Step {
    // The kind decides which members count: TYPE reads code, KEY reads code, mods and the first
    // byte of text if there is one, PASTE reads text alone.
    enum Kind { TYPE, KEY, PASTE } kind;
    int code;
    int mods;
    const char* text;
};
Step typed(int code_point) { return Step{Step::TYPE, code_point, 0, nullptr}; }
Step key(int code, int mods = 0) { return Step{Step::KEY, code, mods, nullptr}; }
Step pasted(const char* text) { return Step{Step::PASTE, 0, 0, text}; }

// Bits of one mask, combined with |: Ctrl with Shift is 3.
const int SHIFT = 1, CTRL = 2, CMD = 8;

struct EditCase {
    const char* what;
    const char* value;
    int max_len, multiline, latin1;
    int cursor, anchor;  // -1: at the end
    std::vector<Step> steps;
    std::string want;
    // Records are counted with the undone ones that can still be redone, so the count can exceed
    // the edits visible in the value.
    int want_cursor, want_anchor, want_records;
};

TEST_F(Input, EditCases) {
    // The rows show the key codes: 2 Right, 4 Left, 6 Backspace, 7 Delete, 8 Return, 9 Home, 10
    // End, 38 the letter a, 63 undo, or redo with Shift. In the replay row three typed letters and
    // two undos leave "a", the redo gives "ab", and 3 records remain. In the row after it, typing
    // x drops the undone b, so the last redo finds nothing to replay.
    const EditCase cases[] = {
        {"code point 233 without latin1 is ignored", "", 255, 0, 0, -1, -1, {typed(233)}, "", 0, 0, 0},
        {"code point 233 with latin1 is stored", "", 255, 0, 1, -1, -1, {typed(233)}, "\xE9", 1, 1, 1},
        {"code point 300 is ignored with latin1", "", 255, 0, 1, -1, -1, {typed(300)}, "", 0, 0, 0},
        {"code point 300 is ignored without", "", 255, 0, 0, -1, -1, {typed(300)}, "", 0, 0, 0},
        {"code point 127 is ignored without latin1", "", 255, 0, 0, -1, -1, {typed(127)}, "", 0, 0, 0},
        {"code point 255 is ignored with latin1", "", 255, 0, 1, -1, -1, {typed(255)}, "", 0, 0, 0},
        {"paste into a single line", "", 255, 0, 0, -1, -1, {pasted("a\tb\nc")}, "a?b c", 5, 5, 1},
        {"paste into several lines", "", 255, 1, 0, -1, -1, {pasted("a\tb\nc")}, "a?b\nc", 5, 5, 1},
        {"pasted bytes from 127 become ?", "", 255, 0, 0, -1, -1, {pasted("a\x7f\xE9\xFF")}, "a???", 4, 4, 1},
        {"pasted latin1 bytes stay but 255", "", 255, 0, 1, -1, -1, {pasted("a\x7f\xE9\xFF")}, "a\x7f\xE9?", 4, 4, 1},
        {"a paste that does not fit is cut", "abcd", 5, 0, 0, -1, -1, {pasted("xyz")}, "abcdx", 5, 5, 1},
        {"typing in a full field records an empty step", "abcde", 5, 0, 0, -1, -1, {typed('z')}, "abcde", 5, 5, 1},
        {"Delete at the end records an empty step", "abc", 255, 0, 0, -1, -1, {key(7)}, "abc", 3, 3, 1},
        {"Backspace at 0 does nothing", "abc", 255, 0, 0, 0, 0, {key(6)}, "abc", 0, 0, 0},
        {"Backspace deletes before the caret", "abc", 255, 0, 0, 2, 2, {key(6)}, "ac", 1, 1, 1},
        {"Delete removes the selection", "abcdef", 255, 0, 0, 1, 4, {key(7)}, "aef", 1, 1, 1},
        {"typing replaces the selection", "abcdef", 255, 0, 0, 4, 1, {typed('X')}, "aXef", 2, 2, 1},
        {"Shift+Left from 3 moves only the caret", "abcdef", 255, 0, 0, 3, 3, {key(4, SHIFT)}, "abcdef", 2, 3, 0},
        {"then Left without Shift collapses to the start", "abcdef", 255, 0, 0, 3, 3, {key(4, SHIFT), key(4)},
         "abcdef", 2, 2, 0},
        {"Left with a selection goes to its start", "abcdef", 255, 0, 0, 4, 1, {key(4)}, "abcdef", 1, 1, 0},
        {"Right with a selection goes to its end", "abcdef", 255, 0, 0, 4, 1, {key(2)}, "abcdef", 4, 4, 0},
        {"Right stops at the end", "ab", 255, 0, 0, -1, -1, {key(2), key(2, SHIFT)}, "ab", 2, 2, 0},
        {"Left stops at 0", "ab", 255, 0, 0, 0, 0, {key(4)}, "ab", 0, 0, 0},
        {"Ctrl+A selects all", "abc", 255, 0, 0, 1, 1, {key(38, CTRL)}, "abc", 3, 0, 0},
        {"Cmd+A selects all", "abc", 255, 0, 0, 1, 1, {key(38, CMD)}, "abc", 3, 0, 0},
        {"a without Ctrl is typed", "", 255, 0, 0, -1, -1, {Step{Step::KEY, 38, 0, "a"}}, "a", 1, 1, 1},
        {"Home and End in one line", "abcdef", 255, 0, 0, 3, 3, {key(9)}, "abcdef", 0, 0, 0},
        {"End with Shift keeps the anchor", "abcdef", 255, 0, 0, 2, 2, {key(10, SHIFT)}, "abcdef", 6, 2, 0},
        {"Return in several lines is a line feed", "ab", 255, 1, 0, 1, 1, {key(8)}, "a\nb", 2, 2, 1},
        {"typed line feed in one line becomes a space", "ab", 255, 0, 0, -1, -1, {typed(10)}, "ab ", 3, 3, 1},
        {"undo and redo replay the records", "", 255, 0, 0, -1, -1,
         {typed('a'), typed('b'), typed('c'), key(63, CTRL), key(63, CTRL), key(63, CTRL | SHIFT)}, "ab", 2, 2, 3},
        {"an edit after undos drops the redo tail", "", 255, 0, 0, -1, -1,
         {typed('a'), typed('b'), key(63, CTRL), typed('x'), key(63, CTRL | SHIFT)}, "ax", 2, 2, 2},
        {"undo at the oldest state does nothing", "ab", 255, 0, 0, -1, -1, {key(63, CTRL)}, "ab", 2, 2, 0},
    };
    for (const EditCase& c : cases) {
        make(c.value, c.max_len, c.multiline, c.latin1, 400);
        if (c.cursor >= 0) field.cursor = c.cursor;
        if (c.anchor >= 0) field.anchor = c.anchor;
        for (const Step& s : c.steps) {
            if (s.kind == Step::TYPE) type(s.code);
            if (s.kind == Step::KEY) send(gui_key(s.code, s.mods, s.text ? s.text[0] : 0));
            if (s.kind == Step::PASTE) {
                // The caret may stand before or after the anchor. Cursor 1 and anchor 4 give the
                // same range as the reverse: start 1, length 3.
                int start = std::min(field.anchor, field.cursor);
                field._change(start, std::max(field.anchor, field.cursor) - start, s.text);
            }
        }
        EXPECT_EQ(field.value, c.want) << c.what;
        EXPECT_EQ(field.cursor, c.want_cursor) << c.what;
        EXPECT_EQ(field.anchor, c.want_anchor) << c.what;
        EXPECT_EQ(int(field.changes.size()), c.want_records) << c.what;
    }
}

TEST_F(Input, ChangesOutsideTheTextAreIgnored) {
    struct Case {
        int at, n;
        const char* s;
        const char* want;
        int records;
    } cases[] = {
        {-1, 0, "x", "abc", 0}, {0, -1, "x", "abc", 0}, {4, 0, "x", "abc", 0},
        {3, 0, "x", "abcx", 1}, {1, 99, "x", "ax", 1},  {0, 3, "", "", 1},
    };
    // In "abc" position 3 is the end and still valid, while 4 is outside. A count past the end is
    // clipped: 99 bytes from 1 remove just "bc".
    for (const Case& c : cases) {
        make("abc");
        field._change(c.at, c.n, c.s);
        EXPECT_EQ(field.value, c.want) << c.at << "," << c.n;
        EXPECT_EQ(int(field.changes.size()), c.records) << c.at << "," << c.n;
    }
    // A value already over the limit takes no insertion, not even a cut one.
    make("abcdef", 4);
    // No record is made here either, unlike typing into a field that is exactly full, which leaves
    // an empty step.
    field._change(6, 0, "x");
    EXPECT_EQ(field.value, "abcdef");
    EXPECT_TRUE(field.changes.empty());
}

TEST_F(Input, ThreeHundredEditsThenTwoHundredFiftyFiveUndos) {
    make("");
    std::string after_45;
    // The first 255 characters fill the field and the other 45 edits record empty steps. With 255
    // records kept, those of the first 45 edits fall out.
    for (int i = 0; i < 300; i++) {
        type('a' + i % 26);
        if (i == 44) after_45 = field.value;
    }
    EXPECT_EQ(field.value.size(), 255u) << "the field holds at most 255 bytes";
    EXPECT_EQ(field.changes.size(), 255u);
    EXPECT_EQ(field.change_pos, 255);
    // These undo the 45 empty steps and then 210 characters, which leaves 255 - 210 = 45 bytes:
    // the value saved at i = 44.
    for (int i = 0; i < 255; i++) send(gui_key(63, CTRL));
    EXPECT_EQ(field.value, after_45);
    EXPECT_EQ(field.change_pos, 0);
    send(gui_key(63, CTRL));
    EXPECT_EQ(field.value, after_45) << "a further undo does nothing";
    send(gui_key(63, CTRL | SHIFT));
    // The oldest record kept belongs to i = 45, and 45 % 26 = 19 is the letter t.
    EXPECT_EQ(field.value, after_45 + "t");
}

TEST_F(Input, UndoAndRedoPlaceTheCaret) {
    make("");
    type('a');
    type('b');
    type('c');
    send(gui_key(63, CTRL));
    EXPECT_EQ(field.value, "ab");
    EXPECT_EQ(field.cursor, 2);
    send(gui_key(63, CTRL | SHIFT));
    EXPECT_EQ(field.value, "abc");
    EXPECT_EQ(field.cursor, 3);
    EXPECT_EQ(field.anchor, 3);
}

TEST_F(Input, SetValueIsAnUndoableChange) {
    make("old");
    // Any scroll other than 0 will do, so that the reset by set_value shows.
    field.sx = 5;
    // The value passes the same filter as a paste: in a single line the line feed becomes a space.
    field.set_value(var("new\nvalue"));
    EXPECT_EQ(field.get_value().__str__(), "new value");
    EXPECT_STREQ(field.get_value_s(), "new value");
    EXPECT_EQ(field.cursor, 9);
    EXPECT_EQ(field.sx, 0);
    // One undo restores the whole old value, so the replacement is a single record.
    send(gui_key(63, CTRL));
    EXPECT_EQ(field.value, "old");
}

TEST_F(Input, PasswordDisplay) {
    make("secret7");
    // Setting the flag does not change the display text by itself; _mktxt2 has to run after it.
    field.password = 1;
    field._mktxt2();
    EXPECT_EQ(field.text, "*******");
    field.show_last = 1;
    field._mktxt2();
    EXPECT_EQ(field.text, "******7");
    // Every key but Return of a single line clears show_last.
    send(gui_key(8));
    EXPECT_EQ(field.show_last, 1);
    send(gui_key(4));
    EXPECT_EQ(field.show_last, 0);
    field._mktxt2();
    EXPECT_EQ(field.text, "*******");
}

TEST_F(Input, FocusSelectsAllOfASingleLine) {
    make("hello");
    // A caret in the middle makes the selection on focus visible: both ends have to move.
    field.cursor = field.anchor = 2;
    send(gui_event_of(24));
    EXPECT_EQ(field.anchor, 0);
    EXPECT_EQ(field.cursor, 5);
    // Replacing the whole text proves that the selection is one that edits act on.
    type('x');
    EXPECT_EQ(field.value, "x");
    // Not in several lines.
    make("hello", 255, 1);
    field.cursor = field.anchor = 2;
    send(gui_event_of(24));
    EXPECT_EQ(field.anchor, 2);
    EXPECT_EQ(field.cursor, 2);
}

TEST_F(Input, ReturnAndTab) {
    make("abc");
    field.onchange = var("done");
    EXPECT_EQ(send(gui_key(8)).__str__(), "done");
    EXPECT_EQ(field.value, "abc");
    make("abc", 255, 1, 0, 400);
    field.onchange = var("done");
    // Type 0 is an empty result: with several lines Return edits the text and does not hand back
    // onchange.
    EXPECT_EQ(send(gui_key(8)).__type__(), 0);
    EXPECT_EQ(field.value, "abc\n");
    // Tab moves the focus along the chain and returns what that gives.
    make("abc");
    Widget next;
    next.focusable = 1;
    next.onfocus = var("next focused");
    field.next = &next;
    // The result is empty although the next widget has an onfocus; the move itself shows in its
    // style.
    EXPECT_EQ(send(gui_key(26)).__type__(), 0);
    EXPECT_EQ(next.style.focused, 1);
}

TEST_F(Input, UpAndDownKeepTheirColumn) {
    // No wrapping at 400: a caret at index i of a line stands at x = 1 + 8 i, lines start at y 1.
    make("abcdefgh\nab\nabcdefgh", 255, 1, 0, 400);
    field.cursor = field.anchor = 6;
    send(gui_key(3));
    EXPECT_EQ(field.cursor, 11) << "the short line's end";
    // Column 6 stands at 1 + 8 * 6 = 49, and 53 lies halfway to column 7 at 57.
    EXPECT_EQ(field.goal_x, 53);
    send(gui_key(3));
    // The lines start at 0, 9 and 12, so column 6 of the third is 12 + 6 = 18. The column comes
    // from goal_x, not from the caret at 11.
    EXPECT_EQ(field.cursor, 18) << "column 6 again";
    send(gui_key(1, SHIFT));
    EXPECT_EQ(field.cursor, 11);
    EXPECT_EQ(field.anchor, 18) << "Shift keeps the anchor";
    send(gui_key(1));
    EXPECT_EQ(field.cursor, 6);
    EXPECT_EQ(field.anchor, 6);
    send(gui_key(4));
    EXPECT_EQ(field.goal_x, -1) << "another movement forgets the column";
    send(gui_key(3));
    EXPECT_EQ(field.cursor, 11);
    // Left moves from 11 to 10, column 1 of the short line, and clears the goal again; Down then
    // takes its column from there.
    send(gui_key(4));
    send(gui_key(3));
    EXPECT_EQ(field.cursor, 13) << "from column 1 of the short line, column 1 below";
    // In one line Up and Down navigate instead.
    make("abc");
    field.cursor = field.anchor = 1;
    send(gui_key(1));
    EXPECT_EQ(field.cursor, 1);
}

TEST_F(Input, NaturalSize) {
    struct Case {
        const char* value;
        int multiline;
        float style_w, style_h;
        float want_cw, want_ch;
    } cases[] = {
        {"", 0, 0, 0, 16, 16},          // an empty field is as wide as a line is high
        {"ab", 0, 0, 0, 17, 16},        // never narrower than high
        {"abcdefgh", 0, 0, 0, 65, 16},
        {"abc", 0, 50, 30, 50, 30},     // the style size where set
        {"abc", 0, 0, 30, 30, 30},
    };
    // Natural width is 8 a byte plus 1, so "ab" gives 17. In the last row "abc" would be 25 wide,
    // but the height of 30 raises it to 30. A style size of 0 in the table is left unset.
    for (const Case& c : cases) {
        TextInput t;
        t.font = font;
        t.value = c.value;
        t.multiline = c.multiline;
        if (c.style_w) t.style.base().w = c.style_w;
        if (c.style_h) t.style.base().h = c.style_h;
        gui_layout(t);
        EXPECT_EQ(t.cw, c.want_cw) << c.value;
        EXPECT_EQ(t.ch, c.want_ch) << c.value;
    }
    // Several lines measure the value wrapped at the current width; the password display is not measured.
    TextInput t;
    t.font = font;
    t.value = "aaaa bbbb cccc";
    t.multiline = 1;
    t.password = 1;
    // A width of 40 holds five bytes of 8, so each four-letter word takes its own line: 3 * 16 =
    // 48.
    t.cw = 40;
    t.resize();
    EXPECT_EQ(t.ch, 48);
}

TEST_F(Input, CaretStaysInView) {
    make("", 255, 0, 0, 40);
    for (int i = 0; i < 10; i++) type('a');
    // The caret at 80 plus its width 2 must show in 40: the text scrolls by 42.
    EXPECT_EQ(field.sx, 42);
    send(gui_key(9));
    EXPECT_EQ(field.sx, 0);
    // Going to the end and back again shows that the scroll follows the caret both ways, not only
    // while typing.
    send(gui_key(10));
    EXPECT_EQ(field.sx, 42);
    send(gui_event_of(25));
    EXPECT_EQ(field.sx, 0) << "a blurred single line returns to its start";
}

TEST_F(Input, PointerPlacesAndDragsTheCaret) {
    make("abcdefgh", 255, 0, 0, 400);
    // Focus selects the whole text first, so the press that follows must also move the anchor to
    // drop that selection.
    send(gui_event_of(24));
    // Event 8 is the press, 9 a motion, 10 the release. Index i stands at x = 1 + 8 * i, so 17 is
    // index 2, and 41 below is index 5.
    send(gui_at(8, 17, 5, 1));
    EXPECT_EQ(field.cursor, 2);
    EXPECT_EQ(field.anchor, 2);
    send(gui_at(9, 41, 5, 1));
    EXPECT_EQ(field.cursor, 5);
    EXPECT_EQ(field.anchor, 2);
    send(gui_at(9, 60, 5, 0));
    EXPECT_EQ(field.cursor, 5) << "no button: no drag";
    // The release places the caret too, at 1 + 8 * 6 = 49, and leaves the anchor where the press
    // set it.
    send(gui_at(10, 49, 5, 1));
    EXPECT_EQ(field.cursor, 6);
    EXPECT_EQ(field.anchor, 2);
}

TEST_F(Input, LogLines) {
    make("abc");
    struct Case {
        Event e;
        const char* want;  // null: no line
    } cases[] = {
        {gui_event_of(24), "evt_focus\n"},
        {gui_at(8, 1, 1, 1), "evt_down\n"},
        {gui_at(28, 1, 1, 1), "input:evt_click\n"},
        {gui_key(7), nullptr},
    };
    // The index relies on the table's order: a row added above the key row has to move it.
    cases[3].e.type = 28;  // a click made from the keyboard carries key code 7
    for (Case& c : cases) {
        testing::internal::CaptureStdout();
        field.event(&c.e);
        std::string out = testing::internal::GetCapturedStdout();
        if (c.want) {
            // Only a part of the output is looked for, so other printed text does not fail the
            // case.
            EXPECT_NE(out.find(c.want), std::string::npos) << out;
        } else {
            // Searching for the bare prefix rules out a line for whatever event name.
            EXPECT_EQ(out.find("evt_"), std::string::npos) << out;
        }
    }
}

TEST_F(Input, TheDefaultResultComesFirst) {
    make("abc");
    field.cursor = field.anchor = 1;
    field.onfocus = var("focused");
    EXPECT_EQ(send(gui_event_of(24)).__str__(), "focused");
    // Without onfocus the same event would select all and put the caret at 3.
    EXPECT_EQ(field.cursor, 1) << "a non-empty default result ends the handling";
}

}  // namespace
