// Pixel art without GL: the text codec, the palette and picker order, the magnification's corner
// rule, the shaded texel picture, the editor's slot bar, picker and strokes, and the item cache.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "orvane.h"
#include "orvane_pixart.h"
#include "ryn_base64.h"

namespace {

// Taking ints lets the cases list bytes in braces without narrowing errors; the copy into raw cuts
// each one to 8 bits.
std::string text_of(const std::vector<int>& bytes) {
    std::vector<unsigned char> raw(bytes.begin(), bytes.end());
    return base64_encode(raw.data(), unsigned(raw.size()));
}

// 57 bytes: version, 14, 14, 4, the palette, then the 49 pixel bytes all equal to fill.
std::vector<int> picture_bytes(int version, std::vector<int> pal, int fill) {
    // The resize gives fill only to the elements it adds, so the 8 bytes of header and palette
    // stay as given. The other 49 bytes hold 4 pixels each, which makes the 196 pixels of a 14 by
    // 14 picture.
    std::vector<int> b = {version, 14, 14, 4};
    b.insert(b.end(), pal.begin(), pal.end());
    b.resize(57, fill);
    return b;
}

TEST(PixArtCodec, DecodeEdgeCases) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<int> palette;
        int pixel0, pixel195;
    };
    // The fill bytes are chosen so that the first and last pixel tell the bit order: 0xE4 is 11 10
    // 01 00, giving 3 first and 0 last, while 0x1B is 00 01 10 11, giving 0 first and 3 last.
    const Case cases[] = {
        {"empty text keeps the default", "", {0, 3, 48, 63}, 0, 0},
        {"version 2 changes nothing", text_of(picture_bytes(2, {5, 6, 7, 8}, 0xFF)), {0, 3, 48, 63}, 0, 0},
        {"version 0 reads like 1", text_of(picture_bytes(0, {5, 6, 7, 8}, 0xE4)), {5, 6, 7, 8}, 3, 0},
        {"version 1", text_of(picture_bytes(1, {1, 2, 9, 60}, 0x1B)), {1, 2, 9, 60}, 0, 3},
        {"a palette byte of 200 is white", text_of(picture_bytes(1, {200, 64, 63, 0}, 0)), {63, 63, 63, 0}, 0, 0},
        {"a short text sets only what it holds", text_of({1, 14, 14, 4, 9, 10}), {9, 10, 48, 63}, 0, 0},
        {"bytes after the 57th are ignored", text_of([] {
             std::vector<int> b = picture_bytes(1, {1, 1, 1, 1}, 0x55);
             b.push_back(0xFF);
             return b;
         }()),
         {1, 1, 1, 1}, 1, 1},
    };
    for (const Case& c : cases) {
        // The palette and pixels are set by hand because decoding leaves alone whatever the text
        // does not supply. The cases with empty, refused or short text are compared with these
        // starting values.
        PixArtData d;
        const int32_t start[4] = {0, 3, 48, 63};
        std::memcpy(d.palette, start, sizeof start);
        for (int32_t& p : d.pixels) p = 0;
        pixart_decode(c.text, d);
        for (int i = 0; i < 4; i++) EXPECT_EQ(d.palette[i], c.palette[i]) << c.what << " slot " << i;
        EXPECT_EQ(d.pixels[0], c.pixel0) << c.what;
        EXPECT_EQ(d.pixels[195], c.pixel195) << c.what;
    }
}

TEST(PixArtCodec, PixelsAreTwoBitsFourToAByteFirstHighest) {
    PixArtData d;
    pixart_decode(text_of(picture_bytes(1, {0, 3, 48, 63}, 0)), d);
    // Byte 8 holds pixels 0 to 3, here 3, 1, 0, 0, which is 11 01 00 00 or 0xD0. Pixels 7 and 195
    // are the last of bytes 9 and 56, so a 2 there stays in the lowest two bits as 0x02.
    d.pixels[0] = 3;
    d.pixels[1] = 1;
    d.pixels[7] = 2;
    d.pixels[195] = 2;
    std::string text = pixart_encode(d);
    // 57 bytes are 19 groups of three, and each group becomes four characters: 76 in all, with no
    // padding.
    EXPECT_EQ(text.size(), 76u);
    std::string bytes = base64_decode(text);
    ASSERT_EQ(bytes.size(), 57u);
    EXPECT_EQ(uint8_t(bytes[8]), 0xD0);
    EXPECT_EQ(uint8_t(bytes[9]), 0x02);
    EXPECT_EQ(uint8_t(bytes[56]), 0x02);
    PixArtData back;
    pixart_decode(text, back);
    // Comparing the raw memory covers the palette and all pixels at once, so a pixel that leaked
    // into a neighbour would show as well.
    EXPECT_EQ(std::memcmp(&back, &d, sizeof d), 0);
}

TEST(PixArtCodec, AFreshWidgetsValue) {
    PixArt art("", 0, -1, 0);
    std::string text = art.get_value().__str__();
    EXPECT_EQ(text.size(), 76u);
    // An empty text must still encode as a full picture: version 1 with the default palette and
    // every pixel at slot 0.
    std::vector<int> want = {1, 14, 14, 4, 0, 3, 48, 63};
    want.resize(57, 0);
    std::string bytes = base64_decode(text);
    ASSERT_EQ(bytes.size(), 57u);
    for (int k = 0; k < 57; k++) EXPECT_EQ(uint8_t(bytes[k]), want[k]) << k;
    EXPECT_EQ(art.texture, 0u);  // no GL here
    EXPECT_EQ(art.u_extent, 1.0f);
    EXPECT_EQ(art.current_slot, 3);
    EXPECT_EQ(art.focusable, 0);
}

TEST(PixArtPalette, ColoursAndPickerOrder) {
    EXPECT_EQ(pixart_palette_colour(0), 0x000000u);
    EXPECT_EQ(pixart_palette_colour(3), 0x0000FFu);
    EXPECT_EQ(pixart_palette_colour(48), 0xFF0000u);
    EXPECT_EQ(pixart_palette_colour(63), 0xFFFFFFu);
    // A colour number is 16 * red + 4 * green + blue with two bits a channel, and each step is
    // worth 0x55. So 21 is 1, 1, 1 and gives 0x555555, while 38 is 2, 1, 2 and gives 0xAA55AA.
    EXPECT_EQ(pixart_palette_colour(21), 0x555555u);
    EXPECT_EQ(pixart_palette_colour(38), 0xAA55AAu);

    int32_t order[64];
    pixart_picker_order(order);
    const int begin[] = {0, 21, 42, 63, 16, 37, 32, 58, 53, 48};
    for (int i = 0; i < 10; i++) EXPECT_EQ(order[i], begin[i]) << i;
    EXPECT_EQ(order[63], 49);
    // Counting each value once proves the order is a permutation of the 64 colours; the checks
    // above fix only its first ten entries and its last.
    std::vector<int> seen(64, 0);
    for (int v : order) seen[v]++;
    for (int i = 0; i < 64; i++) EXPECT_EQ(seen[i], 1) << i;
}

TEST(PixArtMagnify, ALonePixelKeepsTheCrossOfItsFirstBlock) {
    int32_t src[196] = {};
    src[5 * 14 + 5] = 2;
    int32_t once[42 * 42];
    // Pixel (5,5) becomes the 3 by 3 block from 15 to 17 in both directions. Its four corner
    // texels take the surrounding 0, which leaves a cross of five.
    pixart_scale3(src, 14, once);
    for (int y = 0; y < 42; y++) {
        for (int x = 0; x < 42; x++) {
            bool in_block = x >= 15 && x <= 17 && y >= 15 && y <= 17;
            bool corner = (x == 15 || x == 17) && (y == 15 || y == 17);
            EXPECT_EQ(once[y * 42 + x], in_block && !corner ? 2 : 0) << x << "," << y;
        }
    }
    // The second pass rounds the cross: each inner corner gains a texel, each arm's end loses two.
    PixArt art(text_of([] {
                   std::vector<int> b = picture_bytes(1, {0, 3, 48, 63}, 0);
                   // Pixel 75 lies in byte 8 + 75 / 4 = 26, and as the last of its four it uses
                   // the lowest two bits, so slot 2 is written as plain 2.
                   b[8 + (5 * 14 + 5) / 4] = 2;  // pixel 75 is the last of its byte
                   return b;
               }()).c_str(),
               0, -1, 0);
    int count = 0;
    for (int v : art.magnified) count += v == 2;
    // Two passes enlarge 14 to 126, nine texels a pixel. The cross of 5 texels triples to 5 * 9 =
    // 45, gains the 4 inner corners and loses 2 texels at each of its 4 arm ends: 41.
    EXPECT_EQ(count, 45 + 4 - 8);
    for (int y = 45; y <= 53; y++) {
        for (int x = 45; x <= 53; x++) {
            // The block from 45 to 53 splits into nine cells of 3 by 3. The four corner cells are
            // empty except for the texel nearest the middle cell, such as (47,47), which the
            // second pass fills.
            bool corner_block = (x <= 47 || x >= 51) && (y <= 47 || y >= 51);
            bool rounded = (x == 47 || x == 51) && (y == 47 || y == 51);
            bool arm_end = ((x == 48 || x == 50) && (y == 45 || y == 53)) || ((y == 48 || y == 50) && (x == 45 || x == 53));
            EXPECT_EQ(art.magnified[y * 126 + x], (!corner_block && !arm_end) || rounded ? 2 : 0) << x << "," << y;
        }
    }
}

// The nine values are a 3 by 3 neighbourhood read row by row: x4 is the pixel, x0 the corner being
// decided, x1 and x3 the two sides next to that corner. Rules are tried in order, so a case meant
// for a later rule must fail the earlier ones.
TEST(PixArtMagnify, CornerRulesInOrder) {
    struct Case {
        int x[9];
        int want;
    };
    const Case cases[] = {
        {{1, 1, 1, 1, 0, 1, 1, 1, 1}, 1},  // lone pixel: the surrounding colour
        {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 1},
        {{0, 2, 3, 1, 0, 1, 1, 1, 1}, 0},  // the diagonal equals the pixel
        {{2, 0, 3, 1, 0, 1, 1, 1, 1}, 0},  // a side equals the pixel
        {{2, 3, 3, 0, 0, 1, 1, 1, 1}, 0},  // the other side equals it
        {{2, 3, 1, 2, 0, 1, 1, 1, 1}, 0},  // rule 4, first half
        {{2, 3, 1, 1, 0, 1, 1, 1, 1}, 0},  // rule 4, second half
        {{2, 2, 0, 2, 0, 1, 3, 1, 1}, 2},  // rule 5: x0 = x1 and x2 = x4
        {{2, 2, 1, 2, 0, 1, 0, 1, 1}, 2},  // rule 6: x0 = x3 and x4 = x6
        {{2, 2, 1, 2, 0, 1, 3, 1, 1}, 0},  // nothing else: the pixel
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PixArt::_corner(c.x[0], c.x[1], c.x[2], c.x[3], c.x[4], c.x[5], c.x[6], c.x[7], c.x[8]), c.want)
            << c.x[0] << c.x[1] << c.x[2] << c.x[3] << c.x[4] << c.x[5] << c.x[6] << c.x[7] << c.x[8];
    }
}

// Texels are four bytes in rows of 126, with i as the column and j as the row. The pointer leads
// into the widget's own buffer, so a test that compares across a rebuild has to copy the bytes
// first.
const uint8_t* texel(const PixArt& art, int i, int j) { return art.pixels + 4 * (j * 126 + i); }

TEST(PixArtTexels, ShadedColoursBackgroundAndRing) {
    // Every pixel slot 1, palette 3 (blue).
    std::string blue = text_of(picture_bytes(1, {0, 3, 48, 63}, 0x55));
    PixArt item(blue.c_str(), 0, 0, 1);
    // The shade s is (21420 - 170 * j) / 126, so it falls from the top row down and does not
    // depend on the column. On pure blue, red and green equal s while blue stays at 255.
    const struct {
        int i, j;
        int r, g, b, a;
    } item_cases[] = {
        {63, 9, 157, 157, 255, 255},   // s = (21420 - 1530) / 126 = 157: 255 * 157 / 255
        {63, 63, 85, 85, 255, 255},    // s = 85
        {63, 116, 13, 13, 255, 255},   // s = (21420 - 19720) / 126 = 13
        {5, 63, 0, 0, 0, 255},         // the outer ring is the black background
        {63, 120, 0, 0, 0, 255},
        {125, 125, 0, 0, 0, 255},
    };
    for (const auto& c : item_cases) {
        const uint8_t* t = texel(item, c.i, c.j);
        EXPECT_EQ(t[0], c.r) << c.i << "," << c.j;
        EXPECT_EQ(t[1], c.g) << c.i << "," << c.j;
        EXPECT_EQ(t[2], c.b) << c.i << "," << c.j;
        EXPECT_EQ(t[3], c.a) << c.i << "," << c.j;
    }
    // The editor has no ring and shows slot 0 transparent.
    PixArt editor(blue.c_str(), 1, -1, 0);
    // Without a ring the picture reaches row 0, where s = 21420 / 126 = 170.
    EXPECT_EQ(texel(editor, 0, 0)[0], 170);
    editor.data.pixels[0] = 0;
    // Writing into data does not touch the texels; they follow only when rebuild() runs.
    editor.rebuild();
    const uint8_t* t = texel(editor, 0, 0);
    // The bytes are unsigned, so a sum of 0 means that colour and alpha are all 0.
    EXPECT_EQ(t[0] + t[1] + t[2] + t[3], 0);
    EXPECT_EQ(editor.focusable, 1);
}

TEST(PixArtTexels, SetValueShowsAtOnce) {
    PixArt art("", 0, -1, 0);
    // An empty text gives a picture of slot 0 only, and with background -1 that slot is
    // transparent.
    EXPECT_EQ(texel(art, 60, 60)[3], 0);
    art.set_value(var(text_of(picture_bytes(1, {0, 48, 3, 63}, 0xFF))));
    EXPECT_EQ(art.data.pixels[100], 3);
    EXPECT_EQ(texel(art, 60, 60)[3], 255);
    // The text comes back unchanged because it is version 1 with palette bytes below 64. Version 0
    // or a palette byte such as 200 would be normalised on the way.
    EXPECT_EQ(art.get_value().__str__(), text_of(picture_bytes(1, {0, 48, 3, 63}, 0xFF)));
}

// An editor 140 wide (cells of 10) with its slot bar below y = 145.
struct Editor : ::testing::Test {
    std::unique_ptr<PixArt> art;
    void SetUp() override {
        art.reset(new PixArt("", 1, -1, 0));
        art->cw = 140;
        art->ch = 180;
        // The two strings make the route of an event visible: a result of "pressed" or "moved"
        // means it went on to the widget's handler, while a result of type 0 means the editor kept
        // it.
        art->onpress = "pressed";
        art->onmove = "moved";
    }
    // dx and dy are the movement that led to x and y, from which a drag finds where its line
    // began. With buttons left at 0 a move is no drag.
    var send(int type, float x, float y, float dx = 0, float dy = 0, int buttons = 0) {
        Event e = gui_event_of(type);
        e.x = x;
        e.y = y;
        e.dx = dx;
        e.dy = dy;
        e.buttons = buttons;
        return art->event(&e);
    }
    int painted() {
        int n = 0;
        // Counts the pixels not at slot 0. An editor made from an empty text starts at 0.
        for (int v : art->data.pixels) n += v != 0;
        return n;
    }
};

TEST_F(Editor, SlotBar) {
    struct Step {
        float x;
        int want_slot, want_open;
    };
    // The steps share one editor, so each depends on the slot and picker state left by the one
    // before. For example, x = 200 arrives with the picker open on slot 2, and therefore selects
    // slot 3 and closes it instead of opening anything.
    const Step steps[] = {
        {130, 3, 1},  // the current slot 3 opens the picker
        {10, 0, 0},   // a bar press with the picker open picks the slot and closes it
        {10, 0, 0},   // slot 0 again: no picker
        {80, 2, 0},   // another slot becomes current
        {80, 2, 1},
        {200, 3, 0},  // beyond the bar's right end: the last slot
        {-5, 0, 0},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(send(8, s.x, 160).__type__(), 0);
        EXPECT_EQ(art->current_slot, s.want_slot) << s.x;
        EXPECT_EQ(art->picker_open, s.want_open) << s.x;
        EXPECT_EQ(art->bar_press, 1);
    }
    // After a bar press a drag is not a stroke.
    EXPECT_EQ(send(9, 50, 50, 10, 10, 1).__str__(), "moved");
    EXPECT_EQ(painted(), 0);
}

TEST_F(Editor, PickerSetsTheColourAtThePressAndRebuildsAtTheRelease) {
    send(8, 130, 160);
    ASSERT_EQ(art->picker_open, 1);
    uint8_t before[4];
    art->data.pixels[0] = 3;  // a pixel of slot 3 shows the colour being picked
    art->rebuild();
    // Texel (4,4) is the middle of the first pixel's 9 by 9 block, where the corner rule has no
    // effect, so it shows the plain slot colour with its shade.
    std::memcpy(before, texel(*art, 4, 4), 4);
    // The open picker covers the picture with 8 by 8 cells of 140 / 8 = 17.5. 20 / 17.5 gives
    // column 1 and 40 / 17.5 gives row 2, which is entry 2 * 8 + 1 = 17.
    send(8, 20, 40);  // column 1, row 2
    EXPECT_EQ(art->data.palette[3], art->picker_order[2 * 8 + 1]);
    EXPECT_EQ(art->bar_press, 0);
    // The palette has already changed, but the texels keep the old colour until the release.
    EXPECT_EQ(std::memcmp(texel(*art, 4, 4), before, 4), 0);
    send(9, 125, 5, 0, 0, 1);  // a drag picks too: column 7, row 0
    EXPECT_EQ(art->data.palette[3], art->picker_order[7]);
    send(10, 139, 139);  // the release picks the last cell, rebuilds and closes
    EXPECT_EQ(art->data.palette[3], art->picker_order[63]);
    EXPECT_EQ(art->data.palette[3], 49);
    EXPECT_EQ(art->picker_open, 0);
    EXPECT_EQ(art->bar_press, 1);
    // Slot 3 went from 63, white, to 49, which is 0xFF0055, so the texel must differ once the
    // release has rebuilt the picture.
    EXPECT_NE(std::memcmp(texel(*art, 4, 4), before, 4), 0);
    // The one painted pixel is the one set by hand: the presses and drags in the picker left no
    // strokes below it.
    EXPECT_EQ(painted(), 1);
}

TEST_F(Editor, StrokesPaintTheCurrentSlot) {
    send(8, 15, 25);  // cell column 1, row 2
    EXPECT_EQ(art->data.pixels[2 * 14 + 1], 3);
    EXPECT_EQ(painted(), 1);
    // The move lies inside the picture and follows a press there, so the missing button is the
    // only thing that keeps it from painting.
    EXPECT_EQ(send(9, 60, 60).__str__(), "moved");  // no button held: not a stroke
    EXPECT_EQ(painted(), 1);
    EXPECT_EQ(send(10, 60, 60).__type__(), 0);
}

TEST_F(Editor, AFastDragPaintsEveryCellOnItsLine) {
    send(8, 5, 5);
    // The delta of 130 leads from (135,135) back to the press at (5,5). Painting only the end
    // point would leave the 12 cells between them empty.
    send(9, 135, 135, 130, 130, 1);
    for (int row = 0; row < 14; row++)
        for (int col = 0; col < 14; col++)
            EXPECT_EQ(art->data.pixels[row * 14 + col], row == col ? 3 : 0) << col << "," << row;
    // A drag beyond the picture paints the clamped edge cells.
    send(9, 300, -50, 0, 0, 1);
    // Column 30 is clamped to 13 and the negative row to 0, which gives index 0 * 14 + 13.
    EXPECT_EQ(art->data.pixels[13], 3);
}

TEST_F(Editor, ZeroWidthIgnoresThePointer) {
    // With no width a cell has no size to divide by, so press and drag both go to the handlers
    // before any cell is worked out.
    art->cw = 0;
    EXPECT_EQ(send(8, 0, 10).__str__(), "pressed");
    EXPECT_EQ(send(9, 5, 5, 3, 3, 1).__str__(), "moved");
    EXPECT_EQ(painted(), 0);
    EXPECT_EQ(art->picker_open, 0);
}

TEST(PixArtViewer, EventsGoToTheWidget) {
    PixArt art("", 0, 0, 1);
    art.cw = 140;
    art.onpress = "pressed";
    Event e = gui_event_of(8);
    e.x = 15;
    e.y = 25;
    // The same press paints pixel 2 * 14 + 1 = 29 in an editor; a widget made with edit 0 passes
    // it on and stays unpainted.
    EXPECT_EQ(art.event(&e).__str__(), "pressed");
    EXPECT_EQ(art.data.pixels[29], 0);
}

class PixArtCache : public ::testing::Test {
protected:
    // The cache is shared by the whole program. A frame in which nothing is drawn drops the
    // pictures a test left, so the next test has to add its own.
    void TearDown() override {
        draw_pixart_pre();
        draw_pixart_post();
    }
};

// Ends the frame and returns what the sweep printed. Only one stdout capture can be open at a
// time, so a caller must have fetched its own before calling this.
std::string sweep_log() {
    testing::internal::CaptureStdout();
    draw_paint_post();
    return testing::internal::GetCapturedStdout();
}

TEST_F(PixArtCache, PicturesLiveWhileDrawnInConsecutiveFrames) {
    Item item;
    std::memset(&item, 0, sizeof item);
    std::string text = text_of(picture_bytes(1, {0, 3, 48, 63}, 0x55));
    // The copy leaves out the terminator; the zeroed item supplies it.
    std::memcpy(item.draw_pixart, text.c_str(), text.size());

    draw_paint_pre();
    testing::internal::CaptureStdout();
    PixArt* first = _draw_pixart_use(item);
    // The second use in one frame must return the same object, and the log check below confirms
    // that just one picture was added.
    EXPECT_EQ(_draw_pixart_use(item), first);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("pixart add: " + text), std::string::npos) << log;
    EXPECT_EQ(log.find("pixart add", log.find("pixart add") + 1), std::string::npos) << log;
    EXPECT_EQ(first->edit, 0);
    EXPECT_EQ(first->background, 0);
    EXPECT_EQ(first->margin, 1);
    EXPECT_EQ(first->data.pixels[0], 1);
    EXPECT_EQ(sweep_log().find("pixart remove"), std::string::npos);

    draw_paint_pre();  // a frame without it
    std::string log2 = sweep_log();
    EXPECT_NE(log2.find("pixart remove: " + text), std::string::npos) << log2;
    // The key is looked up with count() first because operator[] would insert a null entry itself
    // and make the next check pass for nothing. The sweep deletes the picture but keeps its key.
    ASSERT_EQ(_draw_pixart_cache().count(text), 1u);
    EXPECT_EQ(_draw_pixart_cache()[text], nullptr);

    draw_paint_pre();
    testing::internal::CaptureStdout();
    // A key whose picture is null counts as absent: the picture is built again and logged again.
    EXPECT_NE(_draw_pixart_use(item), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("pixart add: " + text), std::string::npos);
}

TEST_F(PixArtCache, TheTextIsReadWithinTheItemsBytes) {
    Item item;
    std::memset(&item, 'A', sizeof item);  // no terminator anywhere in the slot
    // With no zero byte to stop at, the length must come from a fixed limit of 112 characters.
    EXPECT_EQ(item_pixart_text(item), std::string(112, 'A'));
    draw_pixart_pre();
    // A in base64 is six zero bits, so this text decodes to version 0, which is accepted, and the
    // full 112 characters become the cache key.
    PixArt* art = _draw_pixart_use(item);
    ASSERT_NE(art, nullptr);
    EXPECT_EQ(_draw_pixart_cache().count(std::string(112, 'A')), 1u);
}

}  // namespace
