// Item drawing: the triangle batch (GTri, GBatch) that carries most of the world's 2-D drawing, the
// immediate operations the HUD shares (colour, circle, line, box, connect), and one layer of items:
// primitives, images, ship counts as the viewer may see them, and labels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "orvane.h"
#include "ryn_gfx.h"

// One vertex as GL reads it: texture coordinate, position, colour; stride 20.
struct GVertex {
    float u, v;
    float x, y;
    uint8_t r, g, b, a;
};
struct GTri {
    GVertex v[3];
};
static_assert(sizeof(GVertex) == 20 && sizeof(GTri) == 60, "a batch vertex is 20 bytes");
static_assert(offsetof(GVertex, u) == 0 && offsetof(GVertex, x) == 8 && offsetof(GVertex, r) == 16,
              "texture coordinates at 0, position at 8, colour at 16");

// The font of planet and HUD labels (the shell's builds_font_play answers it too).
constexpr const char* ORVANE_FONT_PLAY = "font-play";

enum { GBATCH_FLUSH_ABOVE = 8191, DRAW_LABEL_SIZE = 24, DRAW_LABEL_SIZE_DEFAULT = 20, DRAW_PRIMITIVE_WIDTH = 20 };

// Textured, coloured triangles of one texture and blend, sent to GL in one call.
struct GBatch {
    std::vector<GTri> triangles;
    uint32_t texture = 0;
    int32_t blend = 0;  // GL destination factor; the source factor is always GL_ONE

    bool empty() const { return triangles.empty(); }
    // Draws and empties the batch; callers test emptiness first.
    void flush();
    // Adds one triangle, flushing first when texture or blend change and after the 8192nd triangle.
    void add(uint32_t texture, int32_t blend, const GTri& tri);
};

// The destination factor for an item's render_blend: 0 alpha blending, anything else additive.
int draw_blend_of(int render_blend);

// glColor of the colour scaled by alpha (premultiplied), integer arithmetic.
void draw_color(unsigned color, int alpha);
// Points of a circle for a segment count (33..128) and the angle step between them.
int draw_circle_points(int segments, float* step);
void draw_circle(int texture, unsigned color, float x, float y, float r, int segments, float width);
void draw_line(int texture, unsigned color, float x1, float y1, float x2, float y2, float width);
void draw_box(int texture, unsigned color, float x, float y, float w, float h, float line_width);
void draw_connect(int texture, unsigned color, Item* a, Item* b, float width, float gap);

// The corners a, b, c, d of a band from p1 to p2; false when the end points are equal.
bool draw_line_band(float x1, float y1, float x2, float y2, float width, float out[8]);

void batch_draw_triangle(GBatch& batch, int texture, unsigned color, int blend, float x1, float y1, float x2,
                         float y2, float x3, float y3);
void batch_draw_line(GBatch& batch, int texture, unsigned color, int blend, float x1, float y1, float x2, float y2,
                     float width);
void batch_ext_blit_ra(GBatch& batch, GfxImage& img, GfxTexture& tex, float x, float y, float w, float h, float cx,
                       float cy, float scale, float angle, unsigned color, unsigned char alpha, int blend);

// Draws every live item whose render_zindex equals zindex; angle keeps labels upright.
void draw_paint(Orvane& world, int viewer, float angle, char zindex);
// The batch draw_paint uses (created on first use).
GBatch& _draw_paint_batch();

// Which owners' counts a viewer sees: the relation bits of a planet's owner to the viewer (0: nobody).
unsigned draw_ships_relation(Orvane& world, int viewer, const Item& planet);
// Rewrites a planet's count label for the viewer; leaves it as it was when the planet is out of view.
void draw_ships_label(Orvane& world, int viewer, Item& planet);
// The count a label shows: ships truncated toward zero, 0 when not positive, at most INT_MAX.
int draw_ships_count(float ships);

// One pixel-art item into the batch (the picture comes from the per-frame item cache).
void draw_pixart_do(GBatch& batch, Item& item);

// A fixed text field as a string, never reading past its width.
std::string draw_field_text(const char* field, size_t width);
#define DRAW_FIELD(field) draw_field_text((field), sizeof(field))
