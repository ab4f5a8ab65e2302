// Style sheets and boxes: the per-frame fade of each kind of field, the box model of the theme,
// and the sizing and alignment of a box around its first child.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ryn_gui.h"

namespace {

// Reads the record as an array of 4-byte words, so one table can test fields of different kinds.
// The index must stay within 0 to 34, and a float field reached this way shows its bit pattern,
// not its value.
int32_t& word(StyleRecord& r, int i) {
    return *reinterpret_cast<int32_t*>(reinterpret_cast<unsigned char*>(&r) + 4 * i);
}

// Both patterns are the same number, -16777215: 0xCB7FFFFF as a float for w and h, 0xFF000001 as
// an integer for the other 33 words. The bits are compared because a wrong type in the record
// would pass a comparison by value.
TEST(StyleRecord, UnsetValuesHaveTheirBitPatterns) {
    StyleSheet s;
    for (const StyleRecord& r : s.records) {
        uint32_t bits;
        std::memcpy(&bits, &r.w, 4);
        EXPECT_EQ(bits, 0xCB7FFFFFu);
        std::memcpy(&bits, &r.h, 4);
        EXPECT_EQ(bits, 0xCB7FFFFFu);
        for (int i = 2; i < 35; i++) {
            std::memcpy(&bits, reinterpret_cast<const unsigned char*>(&r) + 4 * i, 4);
            EXPECT_EQ(bits, 0xFF000001u) << i;
        }
    }
    EXPECT_EQ(s.hovered + s.focused + s.hovered_focused + s.selected + s.state, 0);
}

// Word indices of the record.
enum { W = 0, CLIP = 2, ALIGN = 3, COLOR = 5, ALPHA = 6, BORDER_TOP = 7, BORDER_COLOR = 11, PAD_LEFT = 15,
       MARGIN_TOP = 16, BG_IMAGE = 20, BG_COLOR = 21, OVER_ALPHA = 27, SND_CLICK = 30 };

struct StepCase {
    const char* what;
    int field;
    int base;        // STYLE_UNSET for none
    int record;      // record that the state change brings in
    int value;
    int state;       // state after the first loop
    int selected;
    std::vector<int> want;  // computed value after each further loop
};

// State 0 brings in the normal record, 2 hover, 3 focus and 4 both together. Alphas and colour
// channels move 36 a frame, borders, paddings and margins 1, and the last step is shortened to
// land on the target: 252 goes to 255, not 288.
TEST(StyleSheet, StepsTowardTheRecordOfTheState) {
    const int U = STYLE_UNSET;
    const StepCase cases[] = {
        {"over_alpha fades in over eight frames", OVER_ALPHA, 0, STYLE_HOVER, 255, 2, 0,
         {36, 72, 108, 144, 180, 216, 252, 255, 255}},
        {"alpha appears at once when the base has none", ALPHA, U, STYLE_HOVER, 100, 2, 0, {100, 100}},
        {"border moves one unit a frame", BORDER_TOP, 0, STYLE_FOCUS, 3, 3, 0, {1, 2, 3, 3}},
        {"padding moves down one unit a frame", PAD_LEFT, 5, STYLE_HOVER_FOCUS, 3, 4, 0, {4, 3, 3}},
        {"margin steps toward the normal record", MARGIN_TOP, 2, STYLE_NORMAL, 0, 0, 0, {1, 0}},
        {"clip is copied", CLIP, 0, STYLE_HOVER, 1, 2, 0, {1}},
        {"align is copied", ALIGN, -1, STYLE_HOVER, 1, 2, 0, {1}},
        {"images are copied", BG_IMAGE, 4, STYLE_FOCUS, 9, 3, 0, {9}},
        {"sounds are copied", SND_CLICK, 2, STYLE_HOVER, 7, 2, 0, {7}},
        {"colour moves 36 per channel", BORDER_COLOR, 0x000000, STYLE_HOVER, 0xFFFFFF, 2, 0,
         {0x242424, 0x484848, 0x6C6C6C, 0x909090, 0xB4B4B4, 0xD8D8D8, 0xFCFCFC, 0xFFFFFF}},
        {"the selected record wins over the state", ALPHA, 0, STYLE_SELECTED, 50, 2, 1, {36, 50}},
        {"the state record applies when the selected one is unset", ALPHA, 0, STYLE_HOVER, 20, 2, 1, {20}},
        {"the selected record is ignored without the flag", ALPHA, 0, STYLE_SELECTED, 50, 0, 0, {0, 0}},
        {"unset everywhere leaves the computed unset", COLOR, U, STYLE_HOVER, U, 2, 0, {U}},
    };
    for (const StepCase& c : cases) {
        StyleSheet s;
        word(s.records[STYLE_BASE], c.field) = c.base;
        // The first loop takes the base value over in one go, since the computed field is still
        // unset. It runs before the state changes so that the fade starts from a known value.
        s.loop();
        EXPECT_EQ(word(s.computed(), c.field), c.base) << c.what;
        word(s.records[c.record], c.field) = c.value;
        s.state = c.state;
        s.selected = c.selected;
        for (size_t i = 0; i < c.want.size(); i++) {
            s.loop();
            EXPECT_EQ(word(s.computed(), c.field), c.want[i]) << c.what << ", frame " << i + 1;
        }
    }
}

// The base sets over_alpha but not alpha. After the hover, over_alpha has a target again and falls
// by 36 a frame, from 255 to 219 and at last from 3 to 0. Nothing gives alpha a new target, so it
// keeps the hover's 100.
TEST(StyleSheet, AValueBroughtInByAStateStaysAfterIt) {
    StyleSheet s;
    s.records[STYLE_HOVER].alpha = 100;
    s.records[STYLE_BASE].over_alpha = 0;
    s.records[STYLE_HOVER].over_alpha = 255;
    s.state = 2;
    // Eight frames are just enough: seven reach 252 and the eighth ends at 255.
    for (int i = 0; i < 8; i++) s.loop();
    EXPECT_EQ(s.computed().alpha, 100);
    EXPECT_EQ(s.computed().over_alpha, 255);
    s.state = 0;
    const int down[] = {219, 183, 147, 111, 75, 39, 3, 0};
    for (int v : down) {
        s.loop();
        EXPECT_EQ(s.computed().over_alpha, v);
    }
    EXPECT_EQ(s.computed().alpha, 100);
}

// Once a size is set, a change moves it by at most 1000 a frame and cuts it to a whole number:
// 50.7 goes straight to 60, not 60.2, and 60 reaches 2500 by way of 1060 and 2060.
TEST(StyleSheet, SizesJumpBelowAThousandAndStepByAThousand) {
    StyleSheet s;
    s.base().w = 50.7f;
    s.loop();
    EXPECT_EQ(s.computed().w, 50.7f);  // first appearance is exact
    s.base().w = 60.2f;
    s.loop();
    EXPECT_EQ(s.computed().w, 60.0f);
    s.records[STYLE_HOVER].w = 2500.9f;
    s.state = 2;
    const float up[] = {1060, 2060, 2500};
    for (float v : up) {
        s.loop();
        EXPECT_EQ(s.computed().w, v);
    }
    // The height was unset until now, so even -1500 is taken at once; the limit of 1000 applies to
    // changes of an existing size.
    s.base().h = -1500;
    s.loop();
    EXPECT_EQ(s.computed().h, -1500);
}

// The step of 36 is 0x24. From 0x102030, red is already there, green is 16 away and arrives, and
// blue goes from 0x30 to 0x54. A distance of 0x24 is covered in one step, 0x25 leaves one over.
// The top byte is dropped, so the result stays within 24 bits.
TEST(StyleSheet, ColourStepsEachChannelSeparately) {
    EXPECT_EQ(StyleSheet::c_prep(0x102030, 0x1030FF, 36), 0x103054);
    EXPECT_EQ(StyleSheet::c_prep(0x103054, 0x1030FF, 36), 0x103078);
    EXPECT_EQ(StyleSheet::c_prep(0xFF0000, 0x000000, 36), 0xDB0000);
    EXPECT_EQ(StyleSheet::c_prep(0x7F123456, 0x00123456, 36), 0x123456);  // only the three channels
    EXPECT_EQ(StyleSheet::c_prep(0x000000, 0x000023, 36), 0x000023);
    EXPECT_EQ(StyleSheet::c_prep(0x000000, 0x000024, 36), 0x000024);
    EXPECT_EQ(StyleSheet::c_prep(0x000000, 0x000025, 36), 0x000024);
}

// The sides are numbered top, right, bottom, left. On the left, margin 4 and border 2 give cx 6;
// on top, 1 + 2 give cy 3; on the right, border 2 and padding 3 give 5. A widget with nothing set
// comes out as 0 and not as the large negative unset value.
TEST(Theme, BoxModelFromMarginsBordersAndPadding) {
    Widget plain;
    plain._resize();
    EXPECT_EQ(plain.cw, 0);
    EXPECT_EQ(plain.w, 0);
    EXPECT_EQ(plain.h, 0);

    Widget w;
    StyleRecord& b = w.style.base();
    b.w = 30;
    b.h = 10;
    for (int i = 0; i < 4; i++) b.border[i] = 2;  // no border colour: room is still taken
    b.padding[1] = 3;
    b.margin[3] = 4;
    b.margin[0] = 1;
    // Carries the base record into the computed one. As this is the first loop, the values arrive
    // whole instead of one unit a frame.
    w.style.loop();
    w._resize();
    EXPECT_EQ(w.cx, 6);
    EXPECT_EQ(w.cy, 3);
    EXPECT_EQ(w.w, 6 + 30 + 5);
    EXPECT_EQ(w.h, 3 + 10 + 2);

    // An imposed outer size is ignored by a plain widget.
    w._resize(200, 200);
    EXPECT_EQ(w.cw, 30);
    EXPECT_EQ(w.w, 41);
}

struct Sized : Widget {
    Sized(float width, float height) {
        style.base().w = width;
        style.base().h = height;
    }
};

// The style width of a box includes its padding, unlike a plain widget's: 100 less 2 x 7 leaves 86
// for the child. As a minimum this grows to a child of 120; with clip 1 it stays and the child
// hangs over evenly, (86 - 120) / 2 = -17. A child of 31 gets 27.5, cut to 27.
TEST(Box, SizesFromItsStyleAndItsFirstChild) {
    struct Case {
        const char* what;
        float style_w;
        int padding;
        int clip;
        float child_w;
        float want_cw, want_w, want_child_x;
    };
    const float U = STYLE_UNSET_F;
    const Case cases[] = {
        {"minimum grows with the child", 100, 7, STYLE_UNSET, 120, 120, 134, 0},
        {"clip takes the size exactly", 100, 7, 1, 120, 86, 100, -17},
        {"clip 0 is a minimum", 100, 7, 0, 120, 120, 134, 0},
        {"minimum above the child", 100, 7, STYLE_UNSET, 31, 86, 100, 27},
        {"no style size: the child's", U, 7, STYLE_UNSET, 31, 31, 45, 0},
        {"clip without size: the child's", U, 0, 1, 31, 31, 31, 0},
        {"clip with a size below one: the child's", 0.5f, 0, 1, 31, 31, 31, 0},
    };
    for (const Case& c : cases) {
        Box box(new Sized(c.child_w, 10));
        StyleRecord& s = box.style.base();
        s.w = c.style_w;
        s.clip = c.clip;
        for (int i = 0; i < 4; i++) s.padding[i] = c.padding;
        box.style.loop();
        box._resize();
        EXPECT_EQ(box.cw, c.want_cw) << c.what;
        EXPECT_EQ(box.w, c.want_w) << c.what;
        EXPECT_EQ(box.children[0]->x, c.want_child_x) << c.what;
    }
}

// -1 is left or top, 0 the middle, 1 right or bottom, and unset counts as 0. The free room is 100
// - 31 = 69 and 50 - 10 = 40; half of 69 is cut to 34.
TEST(Box, AlignsItsFirstChild) {
    struct Case {
        int align, valign;
        float want_x, want_y;
    };
    const Case cases[] = {
        {1, 1, 69, 40}, {0, 0, 34, 20}, {STYLE_UNSET, STYLE_UNSET, 34, 20}, {-1, -1, 0, 0}, {1, -1, 69, 0},
    };
    for (const Case& c : cases) {
        Box box(new Sized(31, 10));
        box.style.base().w = 100;
        box.style.base().h = 50;
        box.style.base().align = c.align;
        box.style.base().valign = c.valign;
        box.style.loop();
        box._resize();
        EXPECT_EQ(box.children[0]->x, c.want_x) << c.align;
        EXPECT_EQ(box.children[0]->y, c.want_y) << c.valign;
    }
}

TEST(Box, AnImposedSizeAlignsInIt) {
    Box box(new Sized(31, 10));
    box.style.base().align = 1;
    box.style.base().padding[1] = 5;
    box.style.loop();
    box._resize();
    // Unlike a plain widget, a box takes the imposed outer size: 200 less the right padding of 5
    // leaves 195, and the child goes to 195 - 31 = 164. Down, (40 - 10) / 2 = 15.
    box._resize(200, 40);
    EXPECT_EQ(box.cw, 195);
    EXPECT_EQ(box.w, 200);
    EXPECT_EQ(box.children[0]->x, 164);
    EXPECT_EQ(box.children[0]->y, 15);

    // Further children keep the place they were given.
    Sized* badge = new Sized(4, 4);
    box.add(badge, 3, 2);
    box._resize();
    EXPECT_EQ(badge->x, 3);
    EXPECT_EQ(badge->y, 2);
    EXPECT_EQ(badge->w, 4);
}

}  // namespace
