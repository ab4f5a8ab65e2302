// Pixel art: 14 x 14 emblems in four colours of a 64-colour palette, carried as 76-character base64
// texts. `PixArt` magnifies a picture into a shaded texture; as an editor widget it edits the picture
// with a slot bar and a palette picker. The item cache keeps one `PixArt` per text drawn this frame.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "ryn_gui.h"

struct Item;

enum { PIXART_SIZE = 14, PIXART_PIXELS = 196, PIXART_BYTES = 57, PIXART_TEXEL_SIZE = 126, PIXART_COLOURS = 64 };

struct PixArtData {
    int32_t palette[4];  // palette index of each slot
    int32_t pixels[PIXART_PIXELS];  // slot 0..3 of each pixel, row by row
};
static_assert(sizeof(PixArtData) == 4 * 4 + 196 * 4, "PixArtData is 200 words");
static_assert(offsetof(PixArtData, pixels) == 16, "PixArtData pixels follow the palette");

// Reads what the text holds into out; a version above 1 or a short text leaves the rest as it was.
void pixart_decode(std::string text, PixArtData& out);
// The 57-byte form of a picture as base64 text.
std::string pixart_encode(const PixArtData& data);
// The colour 0xRRGGBB of a palette index: two bits per channel, red highest.
uint32_t pixart_palette_colour(int index);
// The 64 palette indices in the picker's order: greys first, then by hue, value and saturation.
void pixart_picker_order(int32_t out[PIXART_COLOURS]);
// Magnifies an n x n table of slots three times with the pixel-art corner rule into 3n x 3n.
void pixart_scale3(const int32_t* src, int n, int32_t* dst);

class PixArt : public Widget {
public:
    PixArtData data;
    uint32_t palette[PIXART_COLOURS];
    int32_t picker_order[PIXART_COLOURS];
    int32_t magnified[PIXART_TEXEL_SIZE * PIXART_TEXEL_SIZE];
    uint8_t pixels[PIXART_TEXEL_SIZE * PIXART_TEXEL_SIZE * 4];
    int32_t edit;
    int32_t picker_open;
    int32_t current_slot;
    int32_t bar_press;   // the last press went to the slot bar or the picker
    int32_t background;  // palette index shown for slot 0 and the margin, -1 transparent
    int32_t margin;      // non-zero: the outer ring of cells shows as background
    uint32_t texture;
    float u_extent, v_extent;

    PixArt(const char* value, int edit, int background, int margin);
    PixArt(const PixArt&) = delete;
    PixArt& operator=(const PixArt&) = delete;
    ~PixArt() override;

    var get_value() override;
    void set_value(var v) override;
    var event(Event* e) override;
    void paint() override;

    void rebuild();
    void rescale();
    static int _corner(int x0, int x1, int x2, int x3, int x4, int x5, int x6, int x7, int x8);

private:
    void _stroke(float x, float y, float dx, float dy, float W);
    void _pick(float x, float y, float W);
};

// The item cache: text -> picture (null once swept) and the texts drawn in the current frame.
std::map<std::string, PixArt*>& _draw_pixart_cache();
std::map<std::string, int>& _draw_pixart_drawn();
void draw_pixart_pre();
void draw_paint_pre();
// Frees the cached pictures that were not drawn in this frame; their texts stay with a null entry.
void draw_pixart_post();
void draw_paint_post();
// An item's pixel-art text, read within its 112 bytes (a slot from the network may lack the end).
std::string item_pixart_text(const Item& item);
// The cached picture of an item, made on first use, and marked drawn in this frame.
PixArt* _draw_pixart_use(const Item& item);
