// Bitmap fonts: the BMFont text reader, the registry by name and size, line breaking, measuring,
// caret placement and drawing (one GL call per line of up to 256 glyphs).
#include "ryn_font.h"

#include <epoxy/gl.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ryn_log.h"

// A description's text is read into per-byte glyph and metric tables, and one scale then turns
// those font pixels into drawing units. font_load registers a record and fills it through
// font_reload and _font_parse; later reloads take the same path. Wrapped height, caret placement
// and font_draw share the line table made by _font_wrap_calc, so they break text at the same
// bytes. font_init has to run before font_load can give an id above 0, and id 0 stands for failure
// throughout.
_FontData* _font = nullptr;

// Float to int toward zero without overflow: absurd sizes from a description saturate.
static int _font_trunc(float v) {
    // NaN is the one value unequal to itself. It has to be caught first, because converting NaN or
    // an out-of-range float to int is undefined.
    if (!(v == v)) return 0;
    // INT_MAX has no exact float. This is the largest float below 2 to the power 31, so whatever
    // passes both tests fits an int.
    if (v >= 2147483520.0f) return INT_MAX;
    if (v <= -2147483648.0f) return INT_MIN;
    return static_cast<int>(v);
}

void font_init() {
    if (_font) return;
    _font = new _FontData();
    // Takes index 0, so real ids start at 1 and 0 can mean "no font".
    _font->infos.push_back(FontInfo());
}

void font_deinit() {
    delete _font;
    _font = nullptr;
}

FontInfo* _font_get(int id) {
    static FontInfo none;
    if (!_font) {
        // Cleared on each call because callers get a writable pointer, and an earlier write must
        // not show up as font data.
        none = FontInfo();
        return &none;
    }
    // The pointer goes into a vector that font_load grows, so it must not be kept across a load.
    return &_font->infos[id > 0 && id < static_cast<int>(_font->infos.size()) ? id : 0];
}

// The derived rule: the line box (line height and top and bottom margins) maps onto the requested size.
static void _font_rescale(FontInfo& f) {
    // With size 24, line height 40 and margins of 4 above and below, the box is 48, the scale 0.5
    // and the line advance 24. A size of 0 gives scale 1, and the line advance is then the box
    // itself.
    float box = f.line_height + f.margin_top + f.margin_bottom;
    // A description without a line height would divide by zero; such a font draws at its own size.
    f.scale = f.size != 0 && box > 0 ? f.size / box : 1.0f;
    f.line = f.scale * box;
}

// ---------------------------------------------------------------- the description reader

static int _font_int(const std::string& text) {
    errno = 0;
    // Text without leading digits, such as the empty string of an absent key, gives 0. Reading
    // stops at the first character that is no digit, so a carriage return after the last value
    // does no harm.
    long v = strtol(text.c_str(), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

static float _font_float(const std::string& text) {
    float v = strtof(text.c_str(), nullptr);
    // strtof accepts "inf" and "nan" and overflows to infinity; all of these become 0 so they
    // cannot spread into the metrics.
    return std::isfinite(v) ? v : 0.0f;
}

// A line's words, each "key=value" into a map; the first word is the tag.
static std::string _font_words(const char* line, size_t len, std::map<std::string, std::string>& keys) {
    std::string tag;
    bool first = true;
    size_t i = 0;
    // Equality is let in so that an empty line still makes one pass and yields an empty tag.
    // Repeated spaces only produce empty words, which hold no '='.
    while (i <= len) {
        size_t end = i;
        while (end < len && line[end] != ' ') ++end;
        std::string word(line + i, end - i);
        if (first) tag = word;
        first = false;
        size_t eq = word.find('=');
        // A word of exactly one key and one value; others are skipped.
        if (eq != std::string::npos && word.find('=', eq + 1) == std::string::npos)
            keys[word.substr(0, eq)] = word.substr(eq + 1);
        i = end + 1;
    }
    return tag;
}

static std::string _font_key(std::map<std::string, std::string>& keys, const char* key) {
    auto it = keys.find(key);
    return it == keys.end() ? std::string() : it->second;
}

void _font_parse(FontInfo& f, const char* text, size_t len) {
    size_t i = 0;
    // Bounded by len, so the text needs no terminator. Glyphs that a reloaded description does not
    // name keep their earlier values.
    while (i < len) {
        size_t end = i;
        while (end < len && text[end] != '\n') ++end;
        std::map<std::string, std::string> keys;
        std::string tag = _font_words(text + i, end - i, keys);
        if (tag == "common") {
            f.line_height = static_cast<float>(_font_int(_font_key(keys, "lineHeight")));
            f.base = static_cast<float>(_font_int(_font_key(keys, "base")));
            f.page = GfxRect{0, 0, static_cast<float>(_font_int(_font_key(keys, "scaleW"))),
                             static_cast<float>(_font_int(_font_key(keys, "scaleH")))};
            // Margins are held in font pixels derived from the old line height, so a new common
            // line drops them; they have to be set again after a reload that reads one.
            f.margin_top = f.margin_right = f.margin_bottom = f.margin_left = 0;
            _font_rescale(f);
        } else if (tag == "char") {
            int c = _font_int(_font_key(keys, "id"));
            // Slot 0 is never filled, and ids outside the table would write past it.
            if (c >= 1 && c < FONT_GLYPHS) {
                f.glyph[c] = GfxRect{static_cast<float>(_font_int(_font_key(keys, "x"))),
                                     static_cast<float>(_font_int(_font_key(keys, "y"))),
                                     static_cast<float>(_font_int(_font_key(keys, "width"))),
                                     static_cast<float>(_font_int(_font_key(keys, "height")))};
                f.metric[c][0] = static_cast<float>(_font_int(_font_key(keys, "xoffset")));
                f.metric[c][1] = static_cast<float>(_font_int(_font_key(keys, "yoffset")));
                f.metric[c][2] = static_cast<float>(_font_int(_font_key(keys, "xadvance")));
                f.metric[c][3] = _font_float(_font_key(keys, "height"));
            }
        }
        i = end + 1;
    }
}

// ---------------------------------------------------------------- registry

const char* _font_find(const char* name) {
    // The result lives here until the next call, so a caller that needs it longer must copy it.
    static char found[512];
    static const char* const exts[] = {"", ".fnt", ".txt"};
    if (!name) return nullptr;
    for (const char* ext : exts) {
        int n = snprintf(found, sizeof(found), "%s%s", name, ext);
        // A candidate that does not fit is skipped; testing its cut-off form could match a
        // different file.
        if (n < 0 || n >= static_cast<int>(sizeof(found))) continue;
        if (driver_data_exists(found)) return found;
    }
    return nullptr;
}

const char* _font_filter(const char* text) { return text; }

int font_load(const char* name, int size) {
    if (!_font || !name) return 0;
    char key[600];
    // The size is part of the key: one name at 16 and at 32 makes two records with their own
    // scale, while the texture below is asked for by name alone.
    int n = snprintf(key, sizeof(key), "%s:%d", name, size);
    if (n < 0 || n >= static_cast<int>(sizeof(key))) {
        ryn_iprintf("font name too long: %s\n", name);
        return 0;
    }
    auto it = _font->names.find(key);
    // This also returns a recorded 0, so a font that was not found is not searched for again at
    // that size.
    if (it != _font->names.end()) return it->second;
    ryn_iprintf("trying load font %s\n", name);
    const char* found = _font_find(name);
    const char* path = found ? driver_data_fname(found) : "";
    if (!found || !path[0]) {
        if (found) ryn_iprintf("font path too long: %s\n", found);
        ryn_iprintf("unable to find font %s\n", name);
        _font->names[key] = 0;
        return 0;
    }
    // The path is copied before gfx_tex_load runs, so the record does not depend on the returned
    // pointer keeping its contents across that call.
    char fname[sizeof(FontInfo::path)];
    snprintf(fname, sizeof(fname), "%s", path);
    int tex = gfx_tex_load(name);
    int id = static_cast<int>(_font->infos.size());
    ryn_iprintf("doing load font %s (%d)\n", name, id);
    _font->infos.push_back(FontInfo());
    _font->names[key] = id;
    // Taken only after push_back, which may move the records and would leave an earlier reference
    // dangling.
    FontInfo& f = _font->infos[id];
    f.id = id;
    f.tex = tex;
    f.size = static_cast<float>(size);
    // Holds if the description has no common line. The page then stays empty as well, and
    // _font_draw_n refuses to draw.
    f.scale = 1;
    memcpy(f.path, fname, sizeof(f.path));
    font_reload(id);
    return id;
}

void font_reload(int id) {
    if (!_font || id <= 0 || id >= static_cast<int>(_font->infos.size())) return;
    FontInfo& f = _font->infos[id];
    // Read before the contents, so a write that lands between the two steps still looks newer on a
    // later pass. In the other order it would be recorded as already seen.
    f.mtime = static_cast<int>(driver_file_mtime(f.path));
    std::string text = driver_file_load(f.path);
    _font_parse(f, text.data(), text.size());
}

void font_reload_auto() {
    static long last_pass = 0;
    long now = _gfx_time();
    // Without a registry the test stops early and leaves last_pass alone.
    if (!_font || !_gfx_new_second(&last_pass, now)) return;
    for (int i = 1; i < static_cast<int>(_font->infos.size()); ++i) {
        const FontInfo& f = _font->infos[i];
        if (f.path[0] && _gfx_file_changed(f.path, f.mtime, now)) font_reload(i);
    }
}

void font_set_margins(int id, float top, float right, float bottom, float left) {
    FontInfo* f = _font_get(id);
    // Keeps the shared dummy record zeroed when the id is unknown.
    if (!f->id) return;
    // The line height must already be parsed, since a line height of 0 turns each margin into 0. A
    // top of 0.1 with line height 40 becomes 4 font pixels.
    f->margin_top = top * f->line_height;
    f->margin_right = right * f->line_height;
    f->margin_bottom = bottom * f->line_height;
    f->margin_left = left * f->line_height;
    _font_rescale(*f);
}

// ---------------------------------------------------------------- layout

static float _font_adv(const FontInfo& f, unsigned char c) { return f.metric[c][2] * f.scale; }

// Stores one line; false once the table is full, which ends the walk.
static bool _font_wrap_store(FontWrap& out, int start, int end, float width) {
    // The slot is written before the limit is tested, so the last slot is used too; callers must
    // enter with room for one line.
    out.lines[out.count][0] = start;
    out.lines[out.count][1] = end;
    out.lines[out.count][2] = _font_trunc(width);
    return ++out.count < FONT_WRAP_LINES;
}

void _font_wrap_calc(int id, const char* text, float w, FontWrap& out) {
    out.count = 0;
    const FontInfo& f = *_font_get(id);
    if (!text) text = "";
    const float start_width = (f.margin_left + f.margin_right) * f.scale;
    int start = 0;
    float width = start_width;
    if (w == 0) {
        for (int i = 0;; ++i) {
            // The cast keeps bytes above 127 from becoming negative table indexes where char is
            // signed.
            unsigned char c = static_cast<unsigned char>(text[i]);
            if (c == '\n' || c == 0) {
                // The store comes first in the condition, so the text's last line is recorded
                // before the return. Empty text therefore gives one empty line.
                if (!_font_wrap_store(out, start, i, width) || c == 0) return;
                start = i + 1;
                width = start_width;
            } else {
                width += _font_adv(f, c);
            }
        }
    }
    int space = -1;
    float space_width = 0;
    for (int i = 0;;) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == 0) {
            if (!_font_wrap_store(out, start, i, width) || c == 0) return;
            start = i + 1;
        } else {
            float next = width + _font_adv(f, c);
            if (next <= w) {
                if (c == ' ') {
                    space = i;
                    // The width before the space is kept, so a line that ends there does not count
                    // the space in its alignment.
                    space_width = width;
                }
                width = next;
                ++i;
                continue;
            }
            // Break at the last space when there is one, else before this byte.
            bool at_space = space >= 0;
            int end = at_space ? space : i;
            if (!_font_wrap_store(out, start, end, at_space ? space_width : width)) return;
            // The space at the break belongs to neither line. That includes a space which itself
            // did not fit; otherwise it would open the next line.
            start = at_space || c == ' ' ? end + 1 : end;
        }
        i = start;
        width = start_width;
        // A space remembered from the finished line lies before the new start and would give a
        // line that ends before it begins.
        space = -1;
    }
}

float font_get_width(int id, const char* text) {
    const FontInfo& f = *_font_get(id);
    float widest = 0;
    if (text && text[0]) {
        float width = f.margin_left * f.scale;
        for (const char* p = text;; ++p) {
            if (*p == '\n' || *p == 0) {
                if (width > widest) widest = width;
                if (*p == 0) break;
                width = f.margin_left * f.scale;
            } else {
                width += _font_adv(f, static_cast<unsigned char>(*p));
            }
        }
    }
    // The small addition pushes whole sums up as well: 20 becomes 21. Null or empty text still
    // gets the right margin and this rounding, so without margins it measures 1.
    return std::ceil(widest + f.margin_right * f.scale + 0.01f);
}

float font_get_height(int id, const char* text, float w) {
    const FontInfo& f = *_font_get(id);
    if (!text || w == 0) return f.line;
    FontWrap wrap;
    _font_wrap_calc(id, text, w, wrap);
    return wrap.count * f.line;
}

int _font_dist(GfxRect& r, int x, int y) {
    // Widened before the absolute value, because the negation of INT_MIN does not fit an int.
    long long dy = std::llabs(static_cast<long long>(_font_trunc(r.y + r.h / 2 - y)));
    long long dx = std::llabs(static_cast<long long>(_font_trunc(r.x - x)));
    // One unit of vertical distance outweighs 65535 horizontal ones, so the nearest line wins
    // before the nearest column: 1 down scores 65536, 300 across only 300.
    long long d = dy * 65536 + dx;
    return d > INT_MAX ? INT_MAX : static_cast<int>(d);
}

// The pen x at the start of a wrapped line: aligned in w, or running on when w is 0.
static float _font_line_x(const FontInfo& f, float pen_x, float w, int align, int line_width) {
    if (w == 0) return pen_x;
    // The factor maps align -1, 0 and 1 to none, half and all of the free space. With w 100, a
    // line of 40 and no margin, x is 0, 30 or 60.
    return f.margin_left * f.scale + (align + 1) * (w - line_width) / 2;
}

GfxRect font_crect(int id, const char* text, int pos, float w, int align) {
    const FontInfo& f = *_font_get(id);
    if (!text) text = "";
    int len = static_cast<int>(strlen(text));
    FontWrap wrap;
    _font_wrap_calc(id, text, w, wrap);
    float adv_at_pos = pos >= 0 && pos <= len ? _font_adv(f, static_cast<unsigned char>(text[pos])) : 0;
    float px = 0, py = f.margin_top * f.scale;
    for (int k = 0; k < wrap.count; ++k) {
        const int start = wrap.lines[k][0], end = wrap.lines[k][1];
        px = _font_line_x(f, px, w, align, wrap.lines[k][2]);
        // Reached at once for a negative pos, which gives the caret at the first line's start.
        if (start >= pos) return GfxRect{px, py, adv_at_pos, f.line};
        // The end is included so that a caret can stand on a newline or a dropped space. After a
        // break without a space, that byte is also the next line's start, and the earlier line
        // takes it.
        for (int i = start; i <= end; ++i) {
            if (i == pos) return GfxRect{px, py, adv_at_pos, f.line};
            if (i < end) px += _font_adv(f, static_cast<unsigned char>(text[i]));
        }
        if (k + 1 < wrap.count) py += f.line;
    }
    // A pos past the stored lines rests at the end of the last one; py was not advanced after it
    // for this reason.
    return GfxRect{px, py, 0, f.line};
}

int font_cnear(int id, const char* text, int x, int y, float w, int align) {
    const FontInfo& f = *_font_get(id);
    if (!text) text = "";
    FontWrap wrap;
    _font_wrap_calc(id, text, w, wrap);
    int best = 0, best_score = INT_MAX;
    float px = 0, py = f.margin_top * f.scale;
    for (int k = 0; k < wrap.count; ++k) {
        const int start = wrap.lines[k][0], end = wrap.lines[k][1];
        px = _font_line_x(f, px, w, align, wrap.lines[k][2]);
        for (int i = start; i <= end; ++i) {
            GfxRect box{px, py, 0, f.line};
            int score = _font_dist(box, x, y);
            // Strict comparison keeps the earliest byte on a tie, so a position shared by two
            // lines resolves the same way round as in font_crect.
            if (score < best_score) {
                best_score = score;
                best = i;
            }
            if (i < end) px += _font_adv(f, static_cast<unsigned char>(text[i]));
        }
        py += f.line;
    }
    return best;
}

// ---------------------------------------------------------------- drawing

// Glyph quads of one call: two triangles each.
struct FontBatch {
    float v[FONT_DRAW_GLYPHS * 6 * 2];
    float t[FONT_DRAW_GLYPHS * 6 * 2];
    int glyphs;
};

static void _font_flush(FontBatch& b, unsigned gl) {
    if (!b.glyphs) return;
    glBindTexture(GL_TEXTURE_2D, gl);
    // These are client-side arrays that glDrawArrays reads during the call, so the batch may be
    // refilled right after. The array states must be enabled, as gfx_gl_state_reset does.
    glVertexPointer(2, GL_FLOAT, 0, b.v);
    glTexCoordPointer(2, GL_FLOAT, 0, b.t);
    glDrawArrays(GL_TRIANGLES, 0, b.glyphs * 6);
    b.glyphs = 0;
}

static void _font_append(FontBatch& b, GfxRect r, GfxRect uv) {
    const float x0 = r.x, y0 = r.y, x1 = r.x + r.w, y1 = r.y + r.h;
    const float u0 = uv.x, v0 = uv.y, u1 = uv.x + uv.w, v1 = uv.y + uv.h;
    // Top left, top right, bottom left; bottom left, top right, bottom right.
    const float v[12] = {x0, y0, x1, y0, x0, y1, x0, y1, x1, y0, x1, y1};
    const float t[12] = {u0, v0, u1, v0, u0, v1, u0, v1, u1, v0, u1, v1};
    // There is no bound check here: the caller has to flush as soon as the batch is full.
    memcpy(b.v + b.glyphs * 12, v, sizeof(v));
    memcpy(b.t + b.glyphs * 12, t, sizeof(t));
    ++b.glyphs;
}

// Draws len bytes of one line; a line of more glyphs than one call holds takes several calls.
static void _font_draw_n(int id, const char* line, int len, float x, float y) {
    const FontInfo& f = *_font_get(id);
    if (!f.id || f.page.w <= 0 || f.page.h <= 0) return;
    // Static because the two arrays take 24 KB. Nested or concurrent calls would overwrite each
    // other's quads.
    static FontBatch batch;
    batch.glyphs = 0;
    // Asked for before the record is read, since it can load a freed texture back and the sizes
    // below must match the loaded one.
    const unsigned gl = gfx_tex_get_id(f.tex);
    // Glyph places are in page pixels; the page sits at the top left of a texture padded to a
    // larger size (and halved where textures are downscaled), so scale into texture coordinates.
    const GfxTexture* tex = _gfx_get_tex(f.tex);
    if (!tex || tex->rect.w <= 0 || tex->rect.h <= 0) return;
    // For a page of 256 in a 512 texture this is 256 / (256 * 512) = 1/512. Halved to 128 in 256
    // it is 1/512 again, so a glyph at 64 maps to 0.125 either way.
    const float u_scale = tex->pic_w / (f.page.w * tex->rect.w);
    const float v_scale = tex->pic_h / (f.page.h * tex->rect.h);
    const float s = f.scale;
    for (int i = 0; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        const GfxRect& g = f.glyph[c];
        GfxRect r{x + f.metric[c][0] * s, y + f.metric[c][1] * s, g.w * s, g.h * s};
        GfxRect uv{g.x * u_scale, g.y * v_scale, g.w * u_scale, g.h * v_scale};
        // The pen moves before the clip test, so a hidden glyph still takes up its room.
        x += f.metric[c][2] * s;
        if (!_gfx_clip(&r, &uv)) continue;
        _font_append(batch, r, uv);
        if (batch.glyphs == FONT_DRAW_GLYPHS) _font_flush(batch, gl);
    }
    _font_flush(batch, gl);
}

void _font_draw(int id, const char* line, float x, float y) {
    if (line) _font_draw_n(id, line, static_cast<int>(strlen(line)), x, y);
}

void font_draw(int id, const char* text, float x, float y, float w, int align) {
    const FontInfo& f = *_font_get(id);
    if (!f.id || !text) return;
    text = _font_filter(text);
    FontWrap wrap;
    _font_wrap_calc(id, text, w, wrap);
    const float s = f.scale;
    float ox = x + f.margin_left * s, oy = y + f.margin_top * s;
    for (int k = 0; k < wrap.count; ++k) {
        const int start = wrap.lines[k][0], end = wrap.lines[k][1], width = wrap.lines[k][2];
        float lx = w == 0 ? ox : ox + (align + 1) * (w - width) / 2;
        GfxRect box{lx, oy, static_cast<float>(width), f.line_height * s};
        // The test skips whole lines outside the clip. It cuts only the box, so the glyphs start
        // at the uncut lx and are clipped one by one.
        if (_gfx_clip(&box, nullptr)) _font_draw_n(id, text + start, end - start, lx, oy);
        oy += f.line;
    }
}
