// Pixel art: the text codec, the palette and picker order, the 9x magnification with its corner
// rule, the shaded texture, the editor's input and the per-frame item cache.
#include "orvane_pixart.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <epoxy/gl.h>

#include "orvane_fill.h"
#include "orvane.h"
#include "ryn_base64.h"
#include "ryn_driver.h"
#include "ryn_log.h"

namespace {

// Turns a short text into a 14 x 14 picture with four colour slots, magnifies it to 126 x 126 and
// uploads it as a texture. The slots and their palette are the source, and magnified, pixels and
// texture are derived from them by rebuild, so a change to the data shows in the texture after the
// next rebuild. For items, pictures are shared by text in a cache. A frame must begin with the pre
// call and end with the post call, which deletes the pictures not used in between.
const int _pixart_levels[4] = {0x00, 0x55, 0xAA, 0xFF};

int _pixart_clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// A palette index made safe for the 64-entry tables.
int _pixart_index(int v) { return _pixart_clamp(v, 0, PIXART_COLOURS - 1); }

}  // namespace

// The index holds two bits each for red, green and blue, from the top. Index 27 is 01 10 11, which
// gives 0x55AAFF.
uint32_t pixart_palette_colour(int index) {
    index = _pixart_index(index);
    return uint32_t(_pixart_levels[(index >> 4) & 3]) << 16 | uint32_t(_pixart_levels[(index >> 2) & 3]) << 8 |
           uint32_t(_pixart_levels[index & 3]);
}

// Sorts by hue, then brightness, then saturation, by packing them into one integer with the index
// lowest. The index makes each key unique, so std::sort gives the same order on each run.
void pixart_picker_order(int32_t out[PIXART_COLOURS]) {
    int32_t keys[PIXART_COLOURS];
    for (int i = 0; i < PIXART_COLOURS; i++) {
        uint32_t c = pixart_palette_colour(i);
        int r = int(c >> 16 & 255), g = int(c >> 8 & 255), b = int(c & 255);
        int max = std::max(r, std::max(g, b)), min = std::min(r, std::min(g, b));
        int s = max == 0 ? 0 : (max - min) * 255 / max;
        if (s == 0) {
            keys[i] = i;  // black and the greys first, in index order
            continue;
        }
        int h;
        if (max == r) h = 43 * (g - b) / (max - min);
        else if (max == g) h = 85 + 43 * (b - r) / (max - min);
        else h = 43 * (r - g) / (max - min) - 85;
        // The mask wraps negative hues: pure blue gets -85, which becomes 171, after green at 85
        // and red at 0. The fields take 8, 8, 8 and 7 bits, so the key stays a positive 32-bit
        // number.
        keys[i] = int32_t(((h & 255) << 23) + (max << 15) + (s << 7) + i);
    }
    for (int i = 0; i < PIXART_COLOURS; i++) out[i] = i;
    std::sort(out, out + PIXART_COLOURS, [&](int32_t a, int32_t b) { return keys[a] < keys[b]; });
}

// Overwrites just what the text supplies. A short text leaves the remaining palette entries and
// pixels as they were, and a first byte above 1 leaves everything, so out must hold valid data
// beforehand.
void pixart_decode(std::string text, PixArtData& out) {
    std::string bytes = base64_decode(text);
    for (size_t k = 0; k < bytes.size() && k < PIXART_BYTES; k++) {
        int byte = uint8_t(bytes[k]);
        if (k == 0) {
            if (byte > 1) return;
        } else if (k >= 4 && k <= 7) {
            // Capped here because the palette tables have 64 entries while a byte can reach 255.
            out.palette[k - 4] = std::min(byte, 63);
        } else if (k >= 8) {
            // Each byte holds four pixels, the leftmost in the top bits: 0x1B is 00 01 10 11 and
            // gives 0, 1, 2, 3.
            int32_t* p = out.pixels + 4 * (k - 8);
            p[0] = (byte >> 6) & 3;
            p[1] = (byte >> 4) & 3;
            p[2] = (byte >> 2) & 3;
            p[3] = byte & 3;
        }
    }
}

std::string pixart_encode(const PixArtData& data) {
    // Decoding tests the first byte and skips the next three, but they must stay, as the palette
    // is read from byte 4 and the pixels from byte 8.
    unsigned char bytes[PIXART_BYTES] = {1, PIXART_SIZE, PIXART_SIZE, 4};
    for (int i = 0; i < 4; i++) bytes[4 + i] = uint8_t(data.palette[i]);
    // 49 bytes of four pixels make the 196 of a 14 x 14 picture.
    for (int k = 0; k < 49; k++) {
        const int32_t* p = data.pixels + 4 * k;
        bytes[8 + k] = uint8_t((p[0] & 3) << 6 | (p[1] & 3) << 4 | (p[2] & 3) << 2 | (p[3] & 3));
    }
    return base64_encode(bytes, PIXART_BYTES);
}

// Picks the colour of one corner of a magnified pixel. x4 is the pixel itself, x0 its neighbour
// across that corner, and x1 and x3 the two neighbours beside the corner. The corner changes when
// those three differ from the pixel, x1 equals x3, and the pixel's colour goes on at x2 or x6,
// which is how a diagonal line looks. With x4 = x2 = 1 and the rest 0, the result is 0 and the
// step is cut off.
int PixArt::_corner(int x0, int x1, int x2, int x3, int x4, int x5, int x6, int x7, int x8) {
    // A lone pixel's corners take the surrounding colour.
    if (x0 != x4 && x1 == x0 && x2 == x0 && x3 == x0 && x5 == x0 && x6 == x0 && x7 == x0 && x8 == x0) return x0;
    if (x0 == x4 || x1 == x4) return x4;
    if (x3 == x4) return x4;
    // Past this test x1 and x3 are equal, so the returns below give the same colour whichever of
    // the two they name.
    if ((x0 == x3 && x0 != x1) || (x0 != x3 && x1 != x3)) return x4;
    if (x0 == x1 && x2 == x4) return x1;
    if (x0 == x3 && x4 == x6) return x3;
    if (x2 == x4) return x1;
    if (x4 == x6) return x3;
    return x4;
}

void pixart_scale3(const int32_t* src, int n, int32_t* dst) {
    const int out_n = 3 * n;
    // Reading beyond the edge repeats the border pixel, so a corner lying on the picture's edge
    // finds its own colour beside it and is kept.
    auto at = [&](int x, int y) { return src[_pixart_clamp(y, 0, n - 1) * n + _pixart_clamp(x, 0, n - 1)]; };
    for (int y = 0; y < n; y++) {
        for (int x = 0; x < n; x++) {
            int nw = at(x - 1, y - 1), no = at(x, y - 1), ne = at(x + 1, y - 1);
            int we = at(x - 1, y), p = at(x, y), ea = at(x + 1, y);
            int sw = at(x - 1, y + 1), so = at(x, y + 1), se = at(x + 1, y + 1);
            int32_t* row0 = dst + (3 * y) * out_n + 3 * x;
            int32_t* row1 = row0 + out_n;
            int32_t* row2 = row1 + out_n;
            for (int i = 0; i < 3; i++) row0[i] = row1[i] = row2[i] = p;
            // Each call turns the neighbourhood by a quarter so that the corner in question comes
            // first, which lets one rule serve all four.
            row0[0] = PixArt::_corner(nw, no, ne, we, p, ea, sw, so, se);
            row0[2] = PixArt::_corner(ne, ea, se, no, p, so, nw, we, sw);
            row2[2] = PixArt::_corner(se, so, sw, ea, p, we, ne, no, nw);
            row2[0] = PixArt::_corner(sw, we, nw, so, p, no, se, ea, ne);
        }
    }
}

// ---- PixArt ----

PixArt::PixArt(const char* value, int edit_flag, int background_index, int margin_flag) {
    for (int i = 0; i < PIXART_COLOURS; i++) palette[i] = pixart_palette_colour(i);
    // These indexes are black, blue, red and white. They are set before decoding because a missing
    // or short value keeps them.
    const int32_t start_palette[4] = {0, 3, 48, 63};
    std::memcpy(data.palette, start_palette, sizeof start_palette);
    std::memset(data.pixels, 0, sizeof data.pixels);
    pixart_picker_order(picker_order);
    std::memset(magnified, 0, sizeof magnified);
    std::memset(pixels, 0, sizeof pixels);
    edit = edit_flag;
    background = background_index;
    margin = margin_flag;
    picker_open = 0;
    current_slot = 3;
    bar_press = 0;
    pixart_decode(value ? value : "", data);
    // Must be 0 before rebuild, which deletes a non-zero texture name.
    texture = 0;
    u_extent = v_extent = 1.0f;
    if (edit) focusable = 1;
    rebuild();
}

PixArt::~PixArt() {
    if (texture) glDeleteTextures(1, &texture);
}

var PixArt::get_value() { return var(pixart_encode(data)); }

// The picture shows at once: a screen that sets one expects to see it.
void PixArt::set_value(var v) {
    // Decodes over the present picture, so a value that is refused or too short leaves the old
    // content in place.
    pixart_decode(v.__str__(), data);
    rebuild();
}

// Two threefold passes take 14 to 42 to 126 cells a side, and the second rounds the smaller steps
// left by the first.
void PixArt::rescale() {
    int32_t once[PIXART_SIZE * 3 * PIXART_SIZE * 3];
    pixart_scale3(data.pixels, PIXART_SIZE, once);
    pixart_scale3(once, PIXART_SIZE * 3, magnified);
}

void PixArt::rebuild() {
    if (texture) glDeleteTextures(1, &texture);
    texture = 0;
    rescale();
    const int n = PIXART_TEXEL_SIZE;
    // Margin cells are 9 texels wide; the inner 12 x 12 cells span 9..116.
    const int inner_lo = 9, inner_hi = n - 10;
    for (int j = 0; j < n; j++) {
        // The share of white out of 255 falls from 170 in the top row to 1 in the bottom row.
        int s = (21420 - 170 * j) / 126;  // lighter toward the top
        for (int i = 0; i < n; i++) {
            uint8_t* px = pixels + 4 * (j * n + i);
            int t = magnified[j * n + i] & 3;
            bool shown = !margin || (i >= inner_lo && i <= inner_hi && j >= inner_lo && j <= inner_hi);
            // Slot 0 never draws its palette colour: it shows the background, or nothing when the
            // background is negative.
            if (shown && t != 0) {
                uint32_t c = palette[_pixart_index(data.palette[t])];
                for (int k = 0; k < 3; k++) {
                    int x = int(c >> (16 - 8 * k) & 255);
                    // Mixes toward white: in the top row a channel of 0 becomes 170, while 255
                    // stays 255.
                    px[k] = uint8_t(std::min(255, (x * (255 - s) + 255 * s) / 255));
                }
                px[3] = 255;
            } else if (background >= 0) {
                uint32_t c = palette[_pixart_index(background)];
                px[0] = uint8_t(c >> 16);
                px[1] = uint8_t(c >> 8);
                px[2] = uint8_t(c);
                px[3] = 255;
            } else {
                px[0] = px[1] = px[2] = px[3] = 0;
            }
        }
    }
    int w = 0, h = 0, tw = 0, th = 0;
    texture = uint32_t(_driver_tex_load_from_data(pixels, n, n, &w, &h, &tw, &th));
    if (texture && tw > 0 && th > 0) {
        // The texture can be larger than the picture, so the extents record which part of it is
        // filled. Drawing to 1.0 would then stretch the unused part into view.
        u_extent = float(w) / float(tw);
        v_extent = float(h) / float(th);
    }
}

// Paints backwards from the present point to the one dx, dy before it, so a fast drag leaves no
// gaps. A move of 3, 4 has length 5, giving n = 6 and seven samples. The added 1 also keeps n from
// being 0 when nothing moved.
void PixArt::_stroke(float x, float y, float dx, float dy, float W) {
    int n = gui_trunc(std::sqrt(double(dx) * dx + double(dy) * dy) + 1);
    bool changed = false;
    for (int i = 0; i <= n; i++) {
        double px = x - double(i) * dx / n, py = y - double(i) * dy / n;
        // With W = 140, x = 37 falls in column 3. Points outside the canvas are clamped and paint
        // its border cells.
        int col = _pixart_clamp(gui_trunc(14 * px / W), 0, PIXART_SIZE - 1);
        int row = _pixart_clamp(gui_trunc(14 * py / W), 0, PIXART_SIZE - 1);
        int32_t& pixel = data.pixels[row * PIXART_SIZE + col];
        if (pixel != current_slot) {
            pixel = current_slot;
            changed = true;
        }
    }
    // Rebuilding redoes the whole texture, so it runs once per stroke, and not when each cell
    // already had the colour.
    if (changed) rebuild();
}

void PixArt::_pick(float x, float y, float W) {
    int col = _pixart_clamp(gui_trunc(8.0 * x / W), 0, 7);
    int row = _pixart_clamp(gui_trunc(8.0 * y / W), 0, 7);
    // The texture is not rebuilt here. The picker and the swatches read the palette directly, and
    // event rebuilds when the choice is finished.
    data.palette[current_slot & 3] = picker_order[row * 8 + col];
}

static int _pixart_slot_at(float x, float W) { return _pixart_clamp(gui_trunc(4.0 * x / W), 0, 3); }

// Handles types 8, 9 and 10 while editing and passes on what it does not use. A type 8 event
// starts a gesture, on either the bar or the square above it, and picker_open decides whether that
// square paints cells or chooses a colour.
var PixArt::event(Event* e) {
    const float W = cw;
    const bool pointer = e->type == 8 || e->type == 9 || e->type == 10;
    // Zero width: no cell or slot to hit, and nothing to divide by.
    if (!edit || (pointer && !(W > 0))) return Widget::event(e);
    if (e->type == 8) {
        bar_press = 0;
        bool on_bar = e->y > W + 5;
        if (!picker_open && on_bar) {
            int k = _pixart_slot_at(e->x, W);
            if (k != current_slot) current_slot = k;
            else if (k > 0) picker_open = 1;
            // Makes the rest of this gesture pass by until the next type 8 event. Without it, the
            // type 10 event that follows opening the picker would choose a colour and close it at
            // once.
            bar_press = 1;
        } else if (!picker_open) {
            _stroke(e->x, e->y, e->dx, e->dy, W);
        } else if (on_bar) {
            current_slot = _pixart_slot_at(e->x, W);
            picker_open = 0;
            bar_press = 1;
        } else {
            _pick(e->x, e->y, W);
        }
        return var();
    }
    if (bar_press) return Widget::event(e);
    const bool drag = e->type == 9 && e->buttons != 0;
    if (!picker_open) {
        if (!drag) return Widget::event(e);
        _stroke(e->x, e->y, e->dx, e->dy, W);
        return var();
    }
    if (e->type != 10 && !drag) return Widget::event(e);
    _pick(e->x, e->y, W);
    if (e->type == 10) {
        // Texture work waits until the choice is final, so dragging across the picker changes just
        // the palette entry.
        rebuild();
        picker_open = 0;
        bar_press = 1;
    }
    return var();
}

void PixArt::paint() {
    const int W = gui_trunc(cw);
    const float H = ch;
    const float u = u_extent, v = v_extent;
    if (edit) my_gfx_fill_a(0x222222, 0, 0, float(W), float(W), 255);
    if (picker_open) {
        const int current = data.palette[current_slot & 3];
        for (int r = 0; r < 8; r++) {
            for (int c = 0; c < 8; c++) {
                int index = picker_order[r * 8 + c];
                float x = float(c * W / 8), y = float(r * W / 8);
                // The current colour is drawn smaller, so the dark fill beneath shows as a frame
                // around it.
                if (index == current) my_gfx_fill_a(palette[index], x + 2, y + 2, W / 8 - 5, W / 8 - 5, 255);
                else my_gfx_fill_a(palette[index], x, y, W / 8 - 1, W / 8 - 1, 255);
            }
        }
    } else if (edit) {
        if (texture) gfx_tex_blit2(int(texture), 0, 0, u, v, 0, 0, float(W), float(W));
        const int cell = W / 14;
        for (int i = 0; i <= 14; i++) {
            my_gfx_fill_a(0x000000, -0.5f, i * cell - 0.5f, float(W), 1, 85);
            my_gfx_fill_a(0x000000, i * cell - 0.5f, -0.5f, 1, float(W), 85);
        }
        // The outer ring of cells is dimmed: item pictures hide it.
        my_gfx_fill_a(0x000000, 0, 0, float(W), float(cell), 85);
        // The strips meet without overlapping, since a corner covered twice would be dimmed twice.
        my_gfx_fill_a(0x000000, float(W - cell), float(cell), float(cell), float(W - cell), 85);
        my_gfx_fill_a(0x000000, 0, float(W - cell), float(W - cell), float(cell), 85);
        my_gfx_fill_a(0x000000, 0, float(cell), float(cell), float(W - 2 * cell), 85);
    } else if (texture) {
        // Cuts one cell of fourteen from each side, leaving the inner 12 x 12 cells to fill the
        // square.
        float e = u / 14;
        gfx_tex_blit2(int(texture), e, e, u - 2 * e, v - 2 * e, 0, 0, float(W), float(W));
    }
    if (!edit) return;
    const int bar_h = gui_trunc(H - W - 5);
    for (int k = 0; k < 4; k++) {
        float x = float(k * W / 4);
        my_gfx_fill_a(k == current_slot ? 0x888888 : 0x333333, x, float(W + 5), float(W / 4), float(bar_h), 255);
        // Slot 0 shows the canvas colour because it stands for an empty cell.
        unsigned swatch = k == 0 ? 0x222222 : palette[_pixart_index(data.palette[k])];
        my_gfx_fill_a(swatch, x + 5, float(W + 10), float(W / 4 - 10), float(bar_h - 10), 255);
    }
}

// ---- item cache ----

std::map<std::string, PixArt*>& _draw_pixart_cache() {
    // The map owns its pictures. A null entry is a text whose picture was deleted and will be
    // built again on its next use.
    static std::map<std::string, PixArt*> cache;
    return cache;
}

std::map<std::string, int>& _draw_pixart_drawn() {
    static std::map<std::string, int> drawn;
    return drawn;
}

void draw_pixart_pre() { _draw_pixart_drawn().clear(); }
void draw_paint_pre() { draw_pixart_pre(); }

// Deletes the pictures whose text was not used since the pre call. The keys stay, with a null
// pointer, so the map is not altered while it is being walked.
void draw_pixart_post() {
    std::map<std::string, int>& drawn = _draw_pixart_drawn();
    for (auto& entry : _draw_pixart_cache()) {
        if (!entry.second || drawn.count(entry.first)) continue;
        ryn_iprintf("pixart remove: %s\n", entry.first.c_str());
        delete entry.second;
        entry.second = nullptr;
    }
}

void draw_paint_post() { draw_pixart_post(); }

std::string item_pixart_text(const Item& item) {
    const char* text = reinterpret_cast<const char*>(item.draw_pixart);
    // The field may be filled to its last byte without a terminator, so the length is bounded by
    // its size.
    return std::string(text, strnlen(text, sizeof item.draw_pixart));
}

// Items with the same text share one picture. The pointer holds until a post call finds that text
// unused, so callers should ask again each frame instead of keeping it.
PixArt* _draw_pixart_use(const Item& item) {
    std::string key = item_pixart_text(item);
    // A reference to the map's own pointer, so the assignment below stores the new picture in the
    // cache.
    PixArt*& entry = _draw_pixart_cache()[key];
    if (!entry) {
        // The margin flag with background 0 makes the outer ring and the slot 0 cells opaque black
        // in the texture.
        entry = new PixArt(key.c_str(), 0, 0, 1);
        ryn_iprintf("pixart add: %s\n", key.c_str());
    }
    _draw_pixart_drawn()[key] = 1;
    return entry;
}
