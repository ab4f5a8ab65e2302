// The key table, the UTF conversions behind typed text, and the box filters of the mipmap chain:
// the parts of the window and texture code that need no window.
#include <SDL_keycode.h>
#include <gtest/gtest.h>

#include <vector>

#include "ryn_convert_utf.h"
#include "ryn_driver.h"

namespace {

// The codes run in blocks, and the rows sample the edges of each: F1 to F12 give 14 to 25, keypad
// digits 28 to 37, letters 38 to 63, top-row digits 64 to 73. Keypad 0 needs its own row because
// SDL numbers it after keypad 9, while its code here comes before that of keypad 1. Return and
// keypad Enter share code 8, and 0 means no code. Letters have lower-case key symbols, so 'A'
// gives 0.
TEST(KeyTable, EverySdlKeyMapsToItsCode) {
    struct Case {
        int sym, key;
    } cases[] = {
        {SDLK_UP, 1},       {SDLK_RIGHT, 2},     {SDLK_DOWN, 3},        {SDLK_LEFT, 4},       {SDLK_ESCAPE, 5},
        {SDLK_BACKSPACE, 6}, {SDLK_DELETE, 7},   {SDLK_RETURN, 8},      {SDLK_KP_ENTER, 8},   {SDLK_HOME, 9},
        {SDLK_END, 10},     {SDLK_F1, 14},       {SDLK_F2, 15},         {SDLK_F11, 24},       {SDLK_F12, 25},
        {SDLK_TAB, 26},     {SDLK_SPACE, 27},    {SDLK_KP_0, 28},       {SDLK_KP_1, 29},      {SDLK_KP_5, 33},
        {SDLK_KP_9, 37},    {SDLK_a, 38},        {SDLK_m, 50},          {SDLK_z, 63},         {SDLK_0, 64},
        {SDLK_5, 69},       {SDLK_9, 73},        {43, 74},              {SDLK_MINUS, 75},     {SDLK_BACKQUOTE, 76},
        {SDLK_PAGEUP, 77},  {SDLK_PAGEDOWN, 78},
        // Outside the table.
        {SDLK_INSERT, 0},   {SDLK_F13, 0},       {SDLK_KP_PLUS, 0},     {SDLK_KP_MINUS, 0},   {SDLK_EQUALS, 0},
        {SDLK_LSHIFT, 0},   {SDLK_CAPSLOCK, 0},  {SDLK_KP_PERIOD, 0},   {'A', 0},             {0, 0},
        {0xE9, 0},          {SDLK_UNKNOWN, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(_driver_sdl_sym2key(c.sym), c.key) << c.sym;
}

// One conversion's status, the units it wrote and how many source bytes it used up. The last shows
// where a caller would resume after a stop.
struct Utf8Result {
    ConversionResult result;
    std::vector<UTF32> out;
    size_t consumed;
};

// Runs the converter on a whole byte vector. The converter moves both pointers it is given, so the
// counts come from how far each has travelled. A small room makes the target run out first; the
// default of 16 units is ample for every row of the table below.
Utf8Result to_utf32(const std::vector<UTF8>& in, ConversionFlags flags, size_t room = 16) {
    std::vector<UTF32> buffer(room);
    const UTF8* source = in.data();
    UTF32* target = buffer.data();
    ConversionResult result = ConvertUTF8toUTF32(&source, in.data() + in.size(), &target, buffer.data() + room, flags);
    // Cut to the units actually written, so that comparisons don't see the zeros left in the rest
    // of the buffer.
    buffer.resize(static_cast<size_t>(target - buffer.data()));
    return Utf8Result{result, buffer, static_cast<size_t>(source - in.data())};
}

// On a stop, the characters before the bad or cut sequence are kept and consumed points at its
// first byte, not into its middle. The first row uses one, two, three and four byte forms, hence
// 10 bytes for 4 characters.
TEST(ConvertUtf, Utf8ToUtf32) {
    struct Case {
        std::vector<UTF8> in;
        ConversionFlags flags;
        ConversionResult result;
        std::vector<UTF32> out;
        size_t consumed;
    } cases[] = {
        {{'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}, strictConversion, conversionOK,
         {'a', 0xE9, 0x20AC, 0x1F600}, 10},
        // Ill-formed: a stray continuation byte, an overlong form, a byte that never starts a sequence.
        {{'a', 0x80, 'b'}, lenientConversion, sourceIllegal, {'a'}, 1},
        {{'a', 0xC0, 0xAF}, lenientConversion, sourceIllegal, {'a'}, 1},
        {{'a', 0xE0, 0x80, 0xAF}, lenientConversion, sourceIllegal, {'a'}, 1},
        {{'a', 0xFF}, lenientConversion, sourceIllegal, {'a'}, 1},
        {{'a', 0xC3, 'b'}, lenientConversion, sourceIllegal, {'a'}, 1},
        // Cut by the end of the source.
        {{'a', 0xE2, 0x82}, lenientConversion, sourceExhausted, {'a'}, 1},
        // A surrogate: replaced when lenient, a stop when strict.
        {{0xED, 0xA0, 0x80, 'x'}, lenientConversion, conversionOK, {0xFFFD, 'x'}, 4},
        {{'w', 0xED, 0xA0, 0x80, 'x'}, strictConversion, sourceIllegal, {'w'}, 1},
        // Above U+10FFFF: replaced in both modes, the conversion goes on, the result says so.
        {{0xF4, 0x90, 0x80, 0x80, 'x'}, strictConversion, sourceIllegal, {0xFFFD, 'x'}, 5},
        {{0xF7, 0xBF, 0xBF, 0xBF, 'x'}, lenientConversion, sourceIllegal, {0xFFFD, 'x'}, 5},
    };
    for (const Case& c : cases) {
        Utf8Result r = to_utf32(c.in, c.flags);
        EXPECT_EQ(r.result, c.result) << c.in.size();
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.consumed, c.consumed);
    }
    // Three letters with room for two: the third is not consumed, so a caller could go on from
    // byte 2 with a fresh buffer.
    Utf8Result full = to_utf32({'a', 'b', 'c'}, strictConversion, 2);
    EXPECT_EQ(full.result, targetExhausted);
    EXPECT_EQ(full.out, (std::vector<UTF32>{'a', 'b'}));
    EXPECT_EQ(full.consumed, 2u);
}

// Sends one text from UTF-32 through UTF-16 and UTF-8 and back the same way, each step reading the
// output of the one before. ASSERT is used where a failure would leave later steps reading
// unwritten data.
TEST(ConvertUtf, OtherDirectionsRoundTrip) {
    const UTF32 text[] = {'a', 0xE9, 0x20AC, 0x1F600};
    UTF16 utf16[8];
    const UTF32* s32 = text;
    UTF16* t16 = utf16;
    ASSERT_EQ(ConvertUTF32toUTF16(&s32, text + 4, &t16, utf16 + 8, strictConversion), conversionOK);
    // Three characters take one unit each and U+1F600 takes a surrogate pair. 0x1F600 - 0x10000 =
    // 0xF600; its upper ten bits, 0x3D, give 0xD83D and its lower ten, 0x200, give 0xDE00.
    ASSERT_EQ(t16 - utf16, 5);
    EXPECT_EQ(utf16[3], 0xD83D);
    EXPECT_EQ(utf16[4], 0xDE00);

    UTF8 utf8[16];
    const UTF16* s16 = utf16;
    UTF8* t8 = utf8;
    ASSERT_EQ(ConvertUTF16toUTF8(&s16, utf16 + 5, &t8, utf8 + 16, strictConversion), conversionOK);
    const UTF8 expected[] = {'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80};
    ASSERT_EQ(t8 - utf8, 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(utf8[i], expected[i]) << i;

    UTF16 back16[8];
    const UTF8* s8 = utf8;
    t16 = back16;
    ASSERT_EQ(ConvertUTF8toUTF16(&s8, utf8 + 10, &t16, back16 + 8, strictConversion), conversionOK);
    UTF32 back32[8];
    const UTF16* b16 = back16;
    UTF32* t32 = back32;
    // After the previous call t16 stands just past the last unit written, so it serves as the end
    // of this source.
    ASSERT_EQ(ConvertUTF16toUTF32(&b16, t16, &t32, back32 + 8, strictConversion), conversionOK);
    ASSERT_EQ(t32 - back32, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(back32[i], text[i]);

    UTF8 again[16];
    // The first conversion left s32 at the end of the text, so it must be rewound.
    s32 = text;
    t8 = again;
    ASSERT_EQ(ConvertUTF32toUTF8(&s32, text + 4, &t8, again + 16, strictConversion), conversionOK);
    EXPECT_EQ(t8 - again, 10);

    // A four-byte character never goes half into a full target; the source stays before it.
    s32 = text + 3;
    t8 = again;
    EXPECT_EQ(ConvertUTF32toUTF8(&s32, text + 4, &t8, again + 3, strictConversion), targetExhausted);
    EXPECT_EQ(s32, text + 3);
    EXPECT_EQ(t8, again);

    // A lone surrogate stops a strict conversion and becomes U+FFFD in a lenient one.
    const UTF16 lone[] = {'a', 0xDC00, 'b'};
    UTF32 out[4];
    s16 = lone;
    t32 = out;
    EXPECT_EQ(ConvertUTF16toUTF32(&s16, lone + 3, &t32, out + 4, strictConversion), sourceIllegal);
    EXPECT_EQ(t32 - out, 1);
    s16 = lone;
    t32 = out;
    EXPECT_EQ(ConvertUTF16toUTF32(&s16, lone + 3, &t32, out + 4, lenientConversion), conversionOK);
    EXPECT_EQ(out[1], 0xFFFDu);
    const UTF16 cut[] = {'a', 0xD83D};
    s16 = cut;
    t32 = out;
    // A high surrogate at the very end counts as cut input, not as an error, even when lenient,
    // since its low half may still follow. The source stays on it.
    EXPECT_EQ(ConvertUTF16toUTF32(&s16, cut + 2, &t32, out + 4, lenientConversion), sourceExhausted);
    EXPECT_EQ(s16, cut + 1);
}

// The range must hold the whole sequence: 0xC3 alone fails for want of its second byte. F4 8F BF
// BF is U+10FFFF, the last legal value, and F4 90 80 80 is one past it. C1 BF is an overlong 0x7F.
// ED A0 80 is the surrogate U+D800, refused here although a lenient conversion replaces it.
TEST(ConvertUtf, LegalSequences) {
    struct Case {
        std::vector<UTF8> bytes;
        bool legal;
    } cases[] = {
        {{'a'}, true},
        {{0xC3, 0xA9}, true},
        {{0xF4, 0x8F, 0xBF, 0xBF}, true},
        {{0xC3}, false},
        {{0xC1, 0xBF}, false},
        {{0xED, 0xA0, 0x80}, false},
        {{0xF4, 0x90, 0x80, 0x80}, false},
        {{0x80}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isLegalUTF8Sequence(c.bytes.data(), c.bytes.data() + c.bytes.size()), c.legal) << c.bytes.size();
    }
}

// The filter works in place on four-byte pixels and writes the new size back through the pointers,
// so each case sets w and h again.
TEST(BoxFilter, HalvesWithRounding) {
    // 2 x 1 of white stays white: pairs round up, never down to nothing.
    std::vector<unsigned char> pair = {255, 255, 255, 255, 255, 255, 255, 255};
    int w = 2, h = 1;
    _driver_tex_load_downscale(pair.data(), &w, &h);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(pair[c], 255);

    // 2 x 2 blocks: (a + b + c + d + 2) >> 2 per channel; rows come out packed.
    std::vector<unsigned char> block = {
        0, 0, 1, 10, /**/ 0, 1, 1, 20, /**/ 9, 9, 9, 9,  // row 0 (third column dropped: odd width)
        0, 0, 1, 30, /**/ 1, 1, 1, 40, /**/ 9, 9, 9, 9,  // row 1
    };
    w = 3;
    h = 2;
    // Source rows are 12 bytes apart although only 8 bytes of each are used. A wrong row step
    // would mix the 9s into the result.
    _driver_tex_load_downscale(block.data(), &w, &h);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(block[0], 0);  // 1 + 2 = 3 >> 2
    EXPECT_EQ(block[1], 1);  // 2 + 2 = 4 >> 2
    EXPECT_EQ(block[2], 1);
    // (10 + 20 + 30 + 40 + 2) >> 2 = 102 >> 2 = 25.
    EXPECT_EQ(block[3], 25);

    // A column halves vertically: (a + b + 1) >> 1.
    std::vector<unsigned char> column = {0, 10, 254, 255, /**/ 1, 11, 255, 255, /**/ 2, 2, 2, 2, /**/ 4, 4, 4, 4};
    w = 1;
    h = 4;
    _driver_tex_load_downscale(column.data(), &w, &h);
    EXPECT_EQ(h, 2);
    // (0 + 1 + 1) >> 1 = 1, where plain truncation would give 0.
    EXPECT_EQ(column[0], 1);
    EXPECT_EQ(column[1], 11);
    EXPECT_EQ(column[2], 255);
    // The second output pixel, (2 + 4 + 1) >> 1 = 3, lands at byte 4, over what was source row 1.
    EXPECT_EQ(column[4], 3);

    std::vector<unsigned char> single = {7, 7, 7, 7};
    // A single pixel is the end of the chain: the size stays 1 x 1 instead of halving to 0, and
    // the pixel is unchanged.
    w = h = 1;
    _driver_tex_load_downscale(single.data(), &w, &h);
    EXPECT_EQ(w + h, 2);
    EXPECT_EQ(single[0], 7);
}

}  // namespace
