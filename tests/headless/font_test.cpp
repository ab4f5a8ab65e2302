// Bitmap fonts without a window: the description reader, ids per name and size, the size, margin and
// line rules, wrapping, measuring, caret boxes and nearest carets, and reloading on an injected clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <array>
#include <vector>

#include "ryn_driver.h"
#include "ryn_font.h"
#include "test_files.h"
#include "user_folder_fixture.h"

namespace fs = std::filesystem;

namespace {

// Time stands still between the steps of a test and moves only when a test assigns this value.
long fake_now = 0;
long fake_clock() { return fake_now; }

// Line height 32 and every glyph 20 pixels wide: at size 16, 10 units a byte.
std::string description(int advance = 20) {
    // The `advance` argument serves as a marker: tests write files with different advances and
    // read the value back to tell which file was loaded. Capital letters are not described.
    std::string text = "info face=\"test\" size=32\ncommon lineHeight=32 base=26 scaleW=256 scaleH=128 pages=1\n";
    text += "char id=32 x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=" + std::to_string(advance) + "\n";
    for (int c = 'a'; c <= 'z'; ++c) {
        text += "char id=" + std::to_string(c) + " x=" + std::to_string((c - 'a') * 20) +
                " y=4 width=18 height=22 xoffset=1 yoffset=4 xadvance=" + std::to_string(advance) + " page=0\n";
    }
    return text;
}



class Font : public testing::Test {
protected:
    void SetUp() override {
        driver_init(DRIVER_INIT_TIMER);
        driver_set_gamename("orvane-font");
        data = appdata.root / "data";
        fs::create_directories(data);
        // Points file lookup at the test's own data directory, so `font_load("tf", ...)` finds the
        // description written next.
        driver_set_altdir(data.c_str());
        test_write_text(data / "tf.fnt", description());
        // Being static, the base moves on by 100000 seconds for each test, so clock values do not
        // repeat between tests. The file is dated 100 seconds earlier, well past the two-second
        // wait that a reload needs.
        static long base = 1000000000;
        base += 100000;
        fake_now = base;
        test_set_mtime(data / "tf.fnt", base - 100);
        // The clock is replaced before the font code starts, so the first load already runs on
        // fake time.
        _gfx_set_clock(fake_clock);
        font_init();
        id = font_load("tf", 16);
        // A fatal failure here makes gtest skip the test body, so tests can rely on a valid `id`.
        ASSERT_NE(id, 0);
    }
    void TearDown() override {
        font_deinit();
        // The clock and the directory are global settings; left in place, they would outlast this
        // fixture and reach other tests.
        _gfx_set_clock(nullptr);
        driver_set_altdir(nullptr);
        driver_deinit();
    }

    FontWrap wrap(const char* text, float w) {
        FontWrap out;
        _font_wrap_calc(id, text, w, out);
        return out;
    }
    // Each wanted line is {start, end, width}: byte offsets with the end exclusive, and the width
    // in scaled units. The count is asserted first, so the loop does not read lines that were not
    // produced.
    void expect_lines(const FontWrap& got, std::vector<std::array<int, 3>> want, const char* what) {
        ASSERT_EQ(got.count, static_cast<int>(want.size())) << what;
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got.lines[i][0], want[i][0]) << what << " line " << i << " start";
            EXPECT_EQ(got.lines[i][1], want[i][1]) << what << " line " << i << " end";
            EXPECT_EQ(got.lines[i][2], want[i][2]) << what << " line " << i << " width";
        }
    }

    TempAppData appdata{"font"};
    fs::path data;
    int id = 0;
};

TEST_F(Font, OneRecordPerNameAndSize) {
    EXPECT_EQ(font_load("tf", 16), id);
    int other = font_load("tf", 24);
    EXPECT_NE(other, 0);
    EXPECT_NE(other, id);
    // Sizes of one font share a texture; only the record, keyed by name and size as in "tf:24", is
    // separate.
    EXPECT_EQ(_font_get(other)->tex, _font_get(id)->tex);
    EXPECT_EQ(_font->names.count("tf:24"), 1u);
    EXPECT_EQ(font_load("missing", 16), 0);
    // The file exists by now, yet the load still gives 0, because the earlier failure was stored
    // under the same key.
    test_write_text(data / "missing.fnt", description());
    EXPECT_EQ(font_load("missing", 16), 0) << "a failure is remembered";
}

TEST_F(Font, ANameTooLongForItsKeyIsRefusedWithALogLine) {
    std::string name(600, 'f');
    testing::internal::CaptureStdout();
    EXPECT_EQ(font_load(name.c_str(), 16), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("font name too long"), std::string::npos);
    // Nothing is recorded under a cut key that a shorter name could meet.
    EXPECT_EQ(_font->names.size(), 1u);
}

TEST_F(Font, TheDescriptionIsFoundBareThenFntThenTxt) {
    test_write_text(data / "plain.txt", description(40));
    test_write_text(data / "both.fnt", description(40));
    test_write_text(data / "both.txt", description(60));
    // Advances of 40 and 60 tell the files apart: "both" must give 40, from the .fnt, and "plain"
    // falls through to its .txt. The metrics are unscaled font pixels, so the size does not affect
    // them.
    EXPECT_FLOAT_EQ(_font_get(font_load("plain", 0))->metric['a'][2], 40);
    EXPECT_FLOAT_EQ(_font_get(font_load("both", 0))->metric['a'][2], 40);
    EXPECT_STREQ(_font_find("tf"), "tf.fnt");
}

TEST_F(Font, SizeMarginsAndLine) {
    FontInfo* f = _font_get(id);
    EXPECT_FLOAT_EQ(f->line_height, 32);
    EXPECT_FLOAT_EQ(f->base, 26);
    EXPECT_FLOAT_EQ(f->page.w, 256);
    EXPECT_FLOAT_EQ(f->page.h, 128);
    // Size 16 over a line height of 32 gives 0.5, and the line is 32 * 0.5 = 16. In `metric`,
    // index 1 is the y offset, 2 the advance and 3 the height; `glyph['c'].x` is 2 * 20 = 40.
    EXPECT_FLOAT_EQ(f->scale, 0.5f);
    EXPECT_FLOAT_EQ(f->line, 16);
    EXPECT_FLOAT_EQ(f->glyph['c'].x, 40);
    EXPECT_FLOAT_EQ(f->metric['c'][1], 4);
    EXPECT_FLOAT_EQ(f->metric['c'][3], 22);
    EXPECT_FLOAT_EQ(f->metric['c'][2], 20);

    // Arguments run top, right, bottom, left, and 0.0625 of 32 is 2 font pixels. Top and bottom
    // cancel out here, so scale and line must stay as they were.
    font_set_margins(id, 0.0625f, 0.0625f, -0.0625f, -0.0625f);
    EXPECT_FLOAT_EQ(f->margin_top, 2);
    EXPECT_FLOAT_EQ(f->margin_right, 2);
    EXPECT_FLOAT_EQ(f->margin_bottom, -2);
    EXPECT_FLOAT_EQ(f->margin_left, -2);
    EXPECT_FLOAT_EQ(f->scale, 0.5f);
    EXPECT_FLOAT_EQ(f->line, 16);
    // The text origin moves one unit left and one down.
    GfxRect caret = font_crect(id, "ab", 0, 100, -1);
    // The margins are scaled like the glyphs: left is -2 * 0.5 = -1 and top 2 * 0.5 = 1.
    EXPECT_FLOAT_EQ(caret.x, -1);
    EXPECT_FLOAT_EQ(caret.y, 1);

    // The description's own size.
    FontInfo* own = _font_get(font_load("tf", 0));
    // Size 0 means unscaled: the font keeps its own line height of 32.
    EXPECT_FLOAT_EQ(own->scale, 1);
    EXPECT_FLOAT_EQ(own->line, 32);
}

TEST_F(Font, WidthAndHeight) {
    EXPECT_FLOAT_EQ(font_get_width(id, "abc"), 31);  // ceil(30 + 0.01)
    // The widest line counts, not the total: "abcd" is 40 units, rounded up to 41. By the same
    // rounding an empty text measures 1.
    EXPECT_FLOAT_EQ(font_get_width(id, "ab\nabcd"), 41);
    EXPECT_FLOAT_EQ(font_get_width(id, ""), 1);
    font_set_margins(id, 0, 0.0625f, 0, 0.0625f);  // 2 font pixels each side: 1 unit
    // The side margins widen "abc" by two units, from 31 to 33, but the empty text by only one,
    // from 1 to 2.
    EXPECT_FLOAT_EQ(font_get_width(id, ""), 2);
    EXPECT_FLOAT_EQ(font_get_width(id, "abc"), 33);

    // With width 0 the height is one line even though the text has a line feed; a positive width
    // makes the feed count. Null text still takes one line.
    EXPECT_FLOAT_EQ(font_get_height(id, "ab\ncd", 0), _font_get(id)->line);
    EXPECT_FLOAT_EQ(font_get_height(id, "ab\ncd", 1000), 2 * _font_get(id)->line);
    EXPECT_FLOAT_EQ(font_get_height(id, nullptr, 1000), _font_get(id)->line);
}

TEST_F(Font, Wrapping) {
    // Width 0 turns off wrapping by width, but a line feed still splits the text, as the next case
    // shows.
    expect_lines(wrap("abc def", 0), {{0, 7, 70}}, "unwrapped");
    expect_lines(wrap("ab\ncd", 0), {{0, 2, 20}, {3, 5, 20}}, "line feed");
    // Room for one word, not two: the space belongs to neither line.
    expect_lines(wrap("abc def", 45), {{0, 3, 30}, {4, 7, 30}}, "two words");
    // A word longer than the width breaks before the first byte that does not fit.
    expect_lines(wrap("abcdefgh", 35), {{0, 3, 30}, {3, 6, 30}, {6, 8, 20}}, "long word");
    // At 45 units four bytes fit. The long word first moves to a line of its own at byte 3, and
    // only then breaks after "cdef", at byte 7.
    expect_lines(wrap("ab cdefgh", 45), {{0, 2, 20}, {3, 7, 40}, {7, 9, 20}}, "word then long word");
    expect_lines(wrap("", 45), {{0, 0, 0}}, "empty");
}

TEST_F(Font, WrappingStopsAt256Lines) {
    // A width of 5 cannot hold even one 10-unit glyph, so each line ends where it began, at byte
    // 0. Only the cap of 256 lines ends the wrapping.
    FontWrap narrow = wrap("abc", 5);
    ASSERT_EQ(narrow.count, 256);
    for (int i = 0; i < narrow.count; ++i) {
        ASSERT_EQ(narrow.lines[i][0], 0);
        ASSERT_EQ(narrow.lines[i][1], 0);
    }
    // 300 feeds would make 301 lines; the cap applies with and without a wrap width, and the
    // height follows the capped count.
    std::string feeds(300, '\n');
    EXPECT_EQ(wrap(feeds.c_str(), 0).count, 256);
    EXPECT_EQ(wrap(feeds.c_str(), 100).count, 256);
    EXPECT_FLOAT_EQ(font_get_height(id, feeds.c_str(), 100), 256 * 16);
}

TEST_F(Font, CaretBoxes) {
    // A caret box is as wide as the glyph it stands before and one line high. Position 5 in "abc
    // def" is one glyph into the second line, which starts at byte 4, hence x 10 and y 16. Right
    // alignment starts the text at 50 - 30 = 20.
    struct Case {
        const char* text;
        int pos;
        float w;
        int align;
        GfxRect want;
    } cases[] = {
        {"abc", 0, 0, -1, {0, 0, 10, 16}},
        {"abc", 2, 0, -1, {20, 0, 10, 16}},
        {"abc", 3, 0, -1, {30, 0, 0, 16}},      // at the end: no width
        {"abc def", 5, 45, -1, {10, 16, 10, 16}},  // on the second line
        {"abc def", 3, 45, -1, {30, 0, 10, 16}},   // the breaking space ends the first line
        {"abc", 1, 50, 0, {20, 0, 10, 16}},        // centred: (50 - 30) / 2 = 10 before the text
        {"abc", 0, 50, 1, {20, 0, 10, 16}},        // right aligned
        {"abc", 9, 0, -1, {30, 0, 0, 16}},         // past the text: the end of the last line
    };
    for (const Case& c : cases) {
        GfxRect r = font_crect(id, c.text, c.pos, c.w, c.align);
        EXPECT_FLOAT_EQ(r.x, c.want.x) << c.text << " @" << c.pos;
        EXPECT_FLOAT_EQ(r.y, c.want.y) << c.text << " @" << c.pos;
        EXPECT_FLOAT_EQ(r.w, c.want.w) << c.text << " @" << c.pos;
        EXPECT_FLOAT_EQ(r.h, c.want.h) << c.text << " @" << c.pos;
    }
}

TEST_F(Font, NearestCaret) {
    // The carets of "abc" stand at 0, 10, 20 and 30. From 27 the last is nearest; 25 lies midway
    // between 20 and 30, and the earlier one wins.
    EXPECT_EQ(font_cnear(id, "abc", 27, 8, 0, -1), 3);
    EXPECT_EQ(font_cnear(id, "abc", 25, 8, 0, -1), 2) << "ties go to the earlier caret";
    EXPECT_EQ(font_cnear(id, "abc", -50, 8, 0, -1), 0);
    EXPECT_EQ(font_cnear(id, "abc", 500, 8, 0, -1), 3);
    // The nearest line counts before the horizontal distance.
    EXPECT_EQ(font_cnear(id, "abc def", 0, 20, 45, -1), 4);
    EXPECT_EQ(font_cnear(id, "abc def", 29, 3, 45, -1), 3);
    EXPECT_EQ(font_cnear(id, "", 10, 10, 0, -1), 0);
    // 100000 squared is 10000000000, more than a 32-bit int can hold, so a distance worked out in
    // int could turn negative and look nearest.
    GfxRect far{0, 100000, 0, 16};
    EXPECT_GT(_font_dist(far, 0, 0), 0) << "a far point must not wrap to a near one";
}

TEST_F(Font, CharIdsOutsideTheTableAreIgnored) {
    FontInfo f{};
    // Ids that must be ignored carry an advance of 99, so one stray write shows up in the table.
    // Id 0 is refused too, while 255, the last slot, is accepted. The kerning line and the
    // malformed words after id 65 must not disturb the values around them.
    std::string text =
        "common lineHeight=10 base=8 scaleW=64 scaleH=64\n"
        "char id=0 x=1 y=1 width=1 height=1 xadvance=99\n"
        "char id=-1 x=1 y=1 width=1 height=1 xadvance=99\n"
        "char id=-300 xadvance=99\n"
        "char id=256 xadvance=99\n"
        "char id=70000 xadvance=99\n"
        "char id=255 xadvance=7\n"
        "kerning first=65 second=66 amount=-1\n"
        "char id=65 x=5 y=6 width=7 height=8 xoffset=1 yoffset=2 xadvance=9 extra=word odd==x noequals\n"
        "char id=66 x=5\n";
    // Parses straight from memory into a zeroed record, without a file or a loaded font.
    _font_parse(f, text.data(), text.size());
    for (int c = 0; c < FONT_GLYPHS; ++c) EXPECT_NE(f.metric[c][2], 99) << c;
    EXPECT_FLOAT_EQ(f.metric[255][2], 7);
    EXPECT_FLOAT_EQ(f.glyph['A'].x, 5);
    EXPECT_FLOAT_EQ(f.glyph['A'].h, 8);
    EXPECT_FLOAT_EQ(f.metric['A'][0], 1);
    EXPECT_FLOAT_EQ(f.metric['A'][3], 8);
    EXPECT_FLOAT_EQ(f.metric['B'][2], 0) << "a missing key reads as 0";
    EXPECT_FLOAT_EQ(f.line_height, 10);
}

TEST_F(Font, AReparseResetsMarginsAndKeepsTheId) {
    // 0.25 of 32 is 8 font pixels. A reload puts margins back to 0, so code that sets them has to
    // do so again afterwards, while the id stays valid.
    font_set_margins(id, 0.25f, 0, 0, 0);
    ASSERT_FLOAT_EQ(_font_get(id)->margin_top, 8);
    font_reload(id);
    EXPECT_FLOAT_EQ(_font_get(id)->margin_top, 0);
    EXPECT_FLOAT_EQ(_font_get(id)->line, 16);
}

TEST_F(Font, AChangedDescriptionReloadsTwoSecondsLater) {
    fs::path path = data / "tf.fnt";
    test_write_text(path, description(40));
    test_set_mtime(path, fake_now);
    // The file's date equals the clock, so its age is 0, then 1, then 2 seconds. The old advance
    // of 20 has to hold until the age reaches 2.
    long written = fake_now;
    font_reload_auto();
    EXPECT_FLOAT_EQ(_font_get(id)->metric['a'][2], 20);
    fake_now = written + 1;
    font_reload_auto();
    EXPECT_FLOAT_EQ(_font_get(id)->metric['a'][2], 20);
    fake_now = written + 2;
    font_reload_auto();
    EXPECT_FLOAT_EQ(_font_get(id)->metric['a'][2], 40);
    // The reload updates the existing record, so ids that callers already hold show the new
    // glyphs.
    EXPECT_EQ(font_load("tf", 16), id);
}

TEST_F(Font, ADescriptionWithoutLineHeightDoesNotDivideByZero) {
    test_write_text(data / "flat.fnt", "common lineHeight=0 base=0 scaleW=0 scaleH=0\nchar id=65 xadvance=10\n");
    int flat = font_load("flat", 20);
    ASSERT_NE(flat, 0);
    // Size 20 over a line height of 0 would be infinite. The width of 21 shows that a scale of 1
    // is used: two advances of 10 make 20, rounded up from 20.01.
    EXPECT_TRUE(std::isfinite(_font_get(flat)->scale));
    EXPECT_FLOAT_EQ(font_get_width(flat, "AA"), 21);
    font_draw(flat, "AA", 0, 0, 0, -1);  // no page: nothing to draw, and no GL call without a context
}

}  // namespace
