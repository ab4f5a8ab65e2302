// Bitmap fonts in the BMFont text format: loading by name and size, measuring, line breaking, caret
// placement and drawing one call per line. One description and one page picture serve every size.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ryn_gfx.h"

enum { FONT_GLYPHS = 256, FONT_WRAP_LINES = 256, FONT_DRAW_GLYPHS = 256 };

// One font at one size.
struct FontInfo {
    int id;
    int tex;                       // texture of the page picture
    GfxRect glyph[FONT_GLYPHS];    // per byte value: its pixels in the page
    float metric[FONT_GLYPHS][4];  // per byte value: xoffset, yoffset, xadvance, height
    float line_height;
    float base;
    float size;   // requested pixel size; 0 means the description's own
    float scale;  // drawing units per font pixel
    GfxRect page;  // (0, 0, scaleW, scaleH): texture coordinates divide by it
    char path[512];
    int mtime;
    float margin_top, margin_right, margin_bottom, margin_left;  // font pixels
    float line;  // line advance in drawing units
};

struct _FontData {
    std::map<std::string, int> names;  // "%s:%d" of name and size -> id; 0 records a failure
    std::vector<FontInfo> infos;       // entry 0 is a zeroed dummy
};

extern _FontData* _font;

// Lines of one wrapped text: start, end (exclusive; where the break character is), width truncated.
struct FontWrap {
    int count;
    int lines[FONT_WRAP_LINES][3];
};

void font_init();
void font_deinit();
int font_load(const char* name, int size);
void font_reload(int id);
void font_reload_auto();
// Margins in units of the font's line height.
void font_set_margins(int id, float top, float right, float bottom, float left);
// w = 0 draws unwrapped; w > 0 wraps at w and aligns each line: -1 left, 0 centre, 1 right.
void font_draw(int id, const char* text, float x, float y, float w, int align);
float font_get_width(int id, const char* text);
float font_get_height(int id, const char* text, float w);
GfxRect font_crect(int id, const char* text, int pos, float w, int align);
int font_cnear(int id, const char* text, int x, int y, float w, int align);

void _font_wrap_calc(int id, const char* text, float w, FontWrap& out);
void _font_draw(int id, const char* line, float x, float y);
const char* _font_find(const char* name);
const char* _font_filter(const char* text);
int _font_dist(GfxRect& r, int x, int y);
// Reads a description's text into the record (the glyphs it names, metrics, page and margins).
void _font_parse(FontInfo& info, const char* text, size_t len);
// The record of an id; an unknown id gives the zeroed dummy.
FontInfo* _font_get(int id);
