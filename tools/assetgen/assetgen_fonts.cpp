// Bitmap fonts baked from DejaVu with stb_truetype: a BMFont text description (<name>.fnt) and one page
// picture (<name>.png) each, printable ASCII, baked large so that the sizes drawn are scaled down.
// Glyphs are white (text is tinted by the colour); "font-outline" adds a drawn dark outline around them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <stb_truetype.h>

#include "assetgen.h"

namespace {

// Rasterises DejaVu glyphs, either into font pages for the game or into a single line of text for
// other generators. For a page, _bake reads the face, renders each character with optional outline
// padding, lets _pack place the glyphs, then paints them and writes the picture and its
// description. Those two must agree, so packing has to succeed before any pixel or coordinate is
// used. asset_text_ink shares only the file reading and does its own placing along a baseline.
struct FontSpec {
    const char* name;
    const char* ttf;
    int line_height;  // baked line height in pixels
    int outline;      // outline width in pixels, 0 for none
};

const char* const DEJAVU = "/usr/share/fonts/truetype/dejavu/";

const FontSpec FONTS[] = {
    {"font", "DejaVuSans-Bold.ttf", 64, 0},
    {"font-play", "DejaVuSansCondensed-Bold.ttf", 64, 0},
    {"font-outline", "DejaVuSans-Bold.ttf", 64, 4},
    {"font-gui", "DejaVuSans.ttf", 64, 0},
    {"font-gui2", "DejaVuSansCondensed-Bold.ttf", 64, 0},
    {"font-console", "DejaVuSansMono.ttf", 64, 0},
};

const int FIRST_CHAR = 32, LAST_CHAR = 126;
const int GAP = 4;  // between glyphs in the page, so mipmaps do not bleed

// A character without ink, such as the space, keeps w and h at 0 and both vectors empty but still
// needs its xadvance. outline is also empty when the font has no outline.
struct Glyph {
    int code;
    int x, y, w, h;  // in the page
    int xoffset, yoffset, xadvance;
    std::vector<float> coverage;  // w x h, outline padding included
    std::vector<float> outline;
};

// An unopenable file and an empty one both give an empty vector, which the callers treat as
// failure.
std::vector<unsigned char> _read_file(const std::string& path) {
    std::vector<unsigned char> data;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return data;
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) data.insert(data.end(), buf, buf + n);
    fclose(f);
    return data;
}

// The outline: coverage spread by a disc of radius r, with a soft last pixel.
std::vector<float> _dilate(const std::vector<float>& src, int w, int h, int r) {
    std::vector<float> out(src.size(), 0.0f);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float best = 0;
            for (int dy = -r - 1; dy <= r + 1; ++dy) {
                for (int dx = -r - 1; dx <= r + 1; ++dx) {
                    int sx = x + dx, sy = y + dy;
                    if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
                    // Full weight up to distance r, fading to nothing at r + 1. With r = 4, an
                    // offset of (4, 0) has reach 1, (4, 2) about 0.53 and (5, 0) none.
                    float reach = r + 1 - std::sqrt(float(dx * dx + dy * dy));
                    if (reach <= 0) continue;
                    float v = src[sy * w + sx] * (reach > 1 ? 1 : reach);
                    // The strongest neighbour wins; a sum would push coverage past 1.
                    if (v > best) best = v;
                }
            }
            out[y * w + x] = best;
        }
    }
    return out;
}

// Shelf packing in code order; false when the page is too small.
bool _pack(std::vector<Glyph>& glyphs, int page_w, int page_h) {
    int x = GAP, y = GAP, shelf = 0;
    // Each call places all glyphs afresh, so a retry on a larger page overwrites the earlier
    // positions. A row is as high as its tallest glyph.
    for (Glyph& g : glyphs) {
        if (x + g.w + GAP > page_w) {
            x = GAP;
            y += shelf + GAP;
            shelf = 0;
        }
        if (g.w + 2 * GAP > page_w || y + g.h + GAP > page_h) return false;
        g.x = x;
        g.y = y;
        x += g.w + GAP;
        if (g.h > shelf) shelf = g.h;
    }
    return true;
}

bool _bake(const FontSpec& spec) {
    std::string ttf_path = std::string(DEJAVU) + spec.ttf;
    std::vector<unsigned char> ttf = _read_file(ttf_path);
    stbtt_fontinfo info;
    if (ttf.empty() || !stbtt_InitFont(&info, ttf.data(), stbtt_GetFontOffsetForIndex(ttf.data(), 0))) {
        fprintf(stderr, "assetgen: cannot read %s\n", ttf_path.c_str());
        return false;
    }
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
    // descent is negative below the baseline, so subtracting it adds height. An ascent of 1500,
    // descent of -400 and gap of 100 make 2000 units: at 64 pixels the scale is 0.032 and base is
    // 48.
    const float scale = spec.line_height / float(ascent - descent + gap);
    const int base = static_cast<int>(std::lround(ascent * scale));
    const int pad = spec.outline;

    std::vector<Glyph> glyphs;
    for (int code = FIRST_CHAR; code <= LAST_CHAR; ++code) {
        Glyph g{};
        g.code = code;
        int advance = 0, bearing = 0;
        stbtt_GetCodepointHMetrics(&info, code, &advance, &bearing);
        // Leaves the outline padding out, so an outlined font keeps the letter spacing of the
        // plain one.
        g.xadvance = static_cast<int>(std::lround(advance * scale));
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetCodepointBitmapBox(&info, code, scale, scale, &x0, &y0, &x1, &y1);
        int bw = x1 - x0, bh = y1 - y0;
        if (bw > 0 && bh > 0) {
            std::vector<unsigned char> bitmap(static_cast<size_t>(bw) * bh);
            stbtt_MakeCodepointBitmap(&info, bitmap.data(), bw, bh, bw, scale, scale, code);
            // Padding on all sides gives the outline room; its weight reaches 0 one pixel beyond,
            // so nothing is cut off.
            g.w = bw + 2 * pad;
            g.h = bh + 2 * pad;
            g.coverage.assign(static_cast<size_t>(g.w) * g.h, 0.0f);
            for (int y = 0; y < bh; ++y)
                for (int x = 0; x < bw; ++x) g.coverage[(y + pad) * g.w + x + pad] = bitmap[y * bw + x] / 255.0f;
            if (pad) g.outline = _dilate(g.coverage, g.w, g.h, pad);
        }
        g.xoffset = x0 - pad;
        // y0 counts down from the baseline and is negative above it: base 48, y0 -40 and pad 4
        // give 4.
        g.yoffset = base + y0 - pad;
        glyphs.push_back(g);
    }

    int page_w = 256, page_h = 256;
    // The page doubles in width, then height: 256 x 256, 512 x 256, 512 x 512. Width is never the
    // smaller side, so testing it alone bounds both at 4096.
    while (!_pack(glyphs, page_w, page_h)) {
        if (page_w <= page_h) {
            page_w *= 2;
        } else {
            page_h *= 2;
        }
        if (page_w > 4096) return false;
    }

    AssetImage page = asset_image(page_w, page_h);
    for (const Glyph& g : glyphs) {
        for (int y = 0; y < g.h; ++y) {
            for (int x = 0; x < g.w; ++x) {
                size_t i = static_cast<size_t>(y) * g.w + x;
                // The outline goes first, so the white glyph covers its middle and only the rim
                // stays dark.
                if (pad) asset_blend(page, g.x + x, g.y + y, 0x101018, g.outline[i]);
                asset_blend(page, g.x + x, g.y + y, 0xFFFFFF, g.coverage[i]);
            }
        }
    }

    std::string text;
    char line[256];
    snprintf(line, sizeof(line), "info face=\"%s\" size=%d bold=0 italic=0 charset=\"\" unicode=0 stretchH=100 "
             "smooth=1 aa=1 padding=%d,%d,%d,%d spacing=%d,%d outline=%d\n",
             spec.ttf, spec.line_height, pad, pad, pad, pad, GAP, GAP, spec.outline);
    text += line;
    snprintf(line, sizeof(line), "common lineHeight=%d base=%d scaleW=%d scaleH=%d pages=1 packed=0\n",
             spec.line_height, base, page_w, page_h);
    text += line;
    snprintf(line, sizeof(line), "page id=0 file=\"%s.png\"\n", spec.name);
    text += line;
    snprintf(line, sizeof(line), "chars count=%d\n", static_cast<int>(glyphs.size()));
    text += line;
    for (const Glyph& g : glyphs) {
        snprintf(line, sizeof(line),
                 "char id=%d x=%d y=%d width=%d height=%d xoffset=%d yoffset=%d xadvance=%d page=0 chnl=15\n", g.code,
                 g.x, g.y, g.w, g.h, g.xoffset, g.yoffset, g.xadvance);
        text += line;
    }

    std::string png = std::string(spec.name) + ".png", fnt = std::string(spec.name) + ".fnt";
    // The description is written only after its picture has been.
    return asset_write_png(png.c_str(), page) && asset_write_text(fnt.c_str(), text);
}

}  // namespace

// Each byte of text is taken as one code point, so it must be ASCII. w and h stay 0 whenever the
// result is empty, including for text of spaces alone.
std::vector<float> asset_text_ink(const char* ttf, const char* text, float px, int* w, int* h) {
    *w = *h = 0;
    std::vector<unsigned char> data = _read_file(std::string(DEJAVU) + ttf);
    stbtt_fontinfo info;
    if (data.empty() || !stbtt_InitFont(&info, data.data(), stbtt_GetFontOffsetForIndex(data.data(), 0))) {
        fprintf(stderr, "assetgen: cannot read %s\n", ttf);
        return {};
    }
    // The scale that makes a capital H px high.
    int hx0 = 0, hy0 = 0, hx1 = 0, hy1 = 0;
    stbtt_GetCodepointBox(&info, 'H', &hx0, &hy0, &hx1, &hy1);
    // The box is in font units with the baseline at 0: an H 1500 units high and px 30 give 0.02.
    const float scale = hy1 > 0 ? px / float(hy1) : 0.0f;
    if (scale <= 0) return {};
    // Every glyph on one baseline; the canvas is cropped to the ink afterwards.
    struct Placed {
        int x, y, w, h;
        std::vector<unsigned char> bitmap;
    };
    std::vector<Placed> placed;
    float pen = 0;
    int left = 1 << 30, top = 1 << 30, right = -(1 << 30), bottom = -(1 << 30);
    for (const char* c = text; *c; ++c) {
        int advance = 0, bearing = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetCodepointHMetrics(&info, *c, &advance, &bearing);
        stbtt_GetCodepointBitmapBox(&info, *c, scale, scale, &x0, &y0, &x1, &y1);
        // Only the placement is rounded; pen stays fractional, so rounding errors do not add up
        // along the line.
        Placed p{static_cast<int>(std::lround(pen)) + x0, y0, x1 - x0, y1 - y0, {}};
        if (p.w > 0 && p.h > 0) {
            p.bitmap.resize(static_cast<size_t>(p.w) * p.h);
            stbtt_MakeCodepointBitmap(&info, p.bitmap.data(), p.w, p.h, p.w, scale, scale, *c);
            left = std::min(left, p.x);
            top = std::min(top, p.y);
            right = std::max(right, p.x + p.w);
            bottom = std::max(bottom, p.y + p.h);
            placed.push_back(std::move(p));
        }
        pen += advance * scale;
        if (c[1]) pen += stbtt_GetCodepointKernAdvance(&info, c[0], c[1]) * scale;
    }
    if (placed.empty()) return {};
    *w = right - left;
    *h = bottom - top;
    std::vector<float> ink(static_cast<size_t>(*w) * *h, 0.0f);
    for (const Placed& p : placed)
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) {
                float& at = ink[static_cast<size_t>(p.y - top + y) * *w + (p.x - left + x)];
                // Kerned glyph boxes can overlap, and the maximum keeps a later glyph's empty
                // pixels from erasing earlier ink.
                at = std::max(at, p.bitmap[static_cast<size_t>(y) * p.w + x] / 255.0f);
            }
    return ink;
}

bool assetgen_fonts() {
    bool ok = true;
    // &= does not short-circuit, so the remaining fonts are baked after a failure.
    for (const FontSpec& spec : FONTS) ok &= _bake(spec);
    return ok;
}
