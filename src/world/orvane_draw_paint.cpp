// Item drawing: triangle batches, the immediate operations, and one layer of the world's items with
// their ship counts and labels.
#include "orvane_draw_paint.h"

#include <epoxy/gl.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "colorblind.h"
#include "orvane_pixart.h"
#include "ryn_font.h"

// Paints the world's items of one layer in slot order, so a later slot covers an earlier one.
// Shapes and images become textured triangles in one shared batch, which is sent when the texture
// or blend changes, when it grows too large and at the end of the layer. Circles and labels are
// drawn directly, so the batch is sent before them to keep the order. Colours reach the blending
// already multiplied by alpha. Only the colour array is switched on here, so the vertex and
// texture coordinate arrays must be enabled beforehand.
std::string draw_field_text(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

// This is the destination factor; the source factor is GL_ONE. A premultiplied 128 at alpha 128
// over a background of 100 gives about 178 with render_blend 0, and 228 with any other value,
// which adds light.
int draw_blend_of(int render_blend) { return render_blend == 0 ? GL_ONE_MINUS_SRC_ALPHA : GL_ONE; }

// ---------------------------------------------------------------- batches

void GBatch::flush() {
    glBlendFunc(GL_ONE, static_cast<GLenum>(blend));
    glEnableClientState(GL_COLOR_ARRAY);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The pointers lead into the vector's own memory, read by glDrawArrays, so no array buffer may
    // be bound and the triangles may be cleared only after the draw.
    const char* base = reinterpret_cast<const char*>(triangles.data());
    glTexCoordPointer(2, GL_FLOAT, sizeof(GVertex), base + offsetof(GVertex, u));
    glVertexPointer(2, GL_FLOAT, sizeof(GVertex), base + offsetof(GVertex, x));
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(GVertex), base + offsetof(GVertex, r));
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(3 * triangles.size()));
    // With the array off, later drawing takes its colour from glColor again. The current colour is
    // undefined after a draw with a colour array, hence the reset to white.
    glDisableClientState(GL_COLOR_ARRAY);
    glColor4f(1, 1, 1, 1);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    triangles.clear();  // keeps the storage for the next frame
    texture = 0;
}

// All triangles of a batch share one texture and blend factor, so a change of either sends the
// gathered ones first, in the order they were added.
void GBatch::add(uint32_t tex, int32_t blend_factor, const GTri& tri) {
    if (tex != texture || blend_factor != blend) {
        if (!empty()) flush();
        texture = tex;
        blend = blend_factor;
    }
    triangles.push_back(tri);
    // Tested after the push, so a batch holds at most GBATCH_FLUSH_ABOVE + 1 triangles when sent.
    // The flush sets texture to 0, and the next add records its own again.
    if (triangles.size() > GBATCH_FLUSH_ABOVE) flush();
}

// Splits 0xRRGGBB into bytes: 0x336699 gives 51, 102, 153. It does not multiply by alpha, so a
// caller with alpha below 255 must pass a premultiplied colour.
static GVertex _draw_vertex(float u, float v, float x, float y, unsigned color, int alpha) {
    return GVertex{u, v, x, y, static_cast<uint8_t>((color >> 16) & 255), static_cast<uint8_t>((color >> 8) & 255),
                   static_cast<uint8_t>(color & 255), static_cast<uint8_t>(alpha)};
}

void batch_draw_triangle(GBatch& batch, int texture, unsigned color, int blend, float x1, float y1, float x2,
                         float y2, float x3, float y3) {
    GTri tri{{_draw_vertex(0, 0, x1, y1, color, 255), _draw_vertex(0, 1, x2, y2, color, 255),
              _draw_vertex(1, 0, x3, y3, color, 255)}};
    batch.add(static_cast<uint32_t>(texture), blend, tri);
}

// Gives the corners of a band around the segment, in triangle strip order: two at the start, two
// at the end. From (0,0) to (10,0) with width 2 they are (0,1), (0,-1), (10,1), (10,-1). Returns
// false and leaves out untouched when the length is zero or NaN.
bool draw_line_band(float x1, float y1, float x2, float y2, float width, float out[8]) {
    float dx = x2 - x1, dy = y2 - y1;
    float length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 0)) return false;
    float ox = -dy / length * width / 2, oy = dx / length * width / 2;
    const float corners[8] = {x1 + ox, y1 + oy, x1 - ox, y1 - oy, x2 + ox, y2 + oy, x2 - ox, y2 - oy};
    memcpy(out, corners, sizeof corners);
    return true;
}

// The band becomes two triangles sharing the edge b-cc. The texture's u runs along the line and
// its v across the width.
void batch_draw_line(GBatch& batch, int texture, unsigned color, int blend, float x1, float y1, float x2, float y2,
                     float width) {
    float c[8];
    if (!draw_line_band(x1, y1, x2, y2, width, c)) return;
    GVertex a = _draw_vertex(0, 0, c[0], c[1], color, 255), b = _draw_vertex(0, 1, c[2], c[3], color, 255);
    GVertex cc = _draw_vertex(1, 0, c[4], c[5], color, 255), d = _draw_vertex(1, 1, c[6], c[7], color, 255);
    batch.add(static_cast<uint32_t>(texture), blend, GTri{{a, b, cc}});
    batch.add(static_cast<uint32_t>(texture), blend, GTri{{b, cc, d}});
}

void batch_ext_blit_ra(GBatch& batch, GfxImage& img, GfxTexture& tex, float x, float y, float w, float h, float cx,
                       float cy, float scale, float angle, unsigned color, unsigned char alpha, int blend) {
    const float s = scale, ca = std::cos(angle), sa = std::sin(angle);
    const float px[4] = {-cx * s, (w - cx) * s, -cx * s, (w - cx) * s};
    const float py[4] = {-cy * s, -cy * s, (h - cy) * s, (h - cy) * s};
    // A texture without size (a failed load) gives coordinates 0 rather than a division by zero.
    const float tw = tex.rect.w, th = tex.rect.h;
    float left = 0, top = 0, right = 0, bottom = 0;
    if (tw > 0 && th > 0) {
        left = img.src.x / tw;
        top = img.src.y / th;
        right = left + img.src.w / tw;
        bottom = top + img.src.h / th;
    }
    const float u[4] = {left, right, left, right}, v[4] = {top, top, bottom, bottom};
    const int a = alpha;
    // Premultiplied in whole numbers, rounding down: a channel of 200 at alpha 128 becomes 100.
    unsigned premultiplied = static_cast<unsigned>(((color >> 16) & 255) * a / 255) << 16 |
                             static_cast<unsigned>(((color >> 8) & 255) * a / 255) << 8 |
                             static_cast<unsigned>((color & 255) * a / 255);
    GVertex corner[4];
    for (int i = 0; i < 4; i++)
        corner[i] = _draw_vertex(u[i], v[i], x + px[i] * ca - py[i] * sa, y + px[i] * sa + py[i] * ca, premultiplied, a);
    // The corners go left to right, then top to bottom, so both triangles share the diagonal from
    // top right to bottom left.
    batch.add(tex.gl, blend, GTri{{corner[0], corner[1], corner[2]}});
    batch.add(tex.gl, blend, GTri{{corner[1], corner[2], corner[3]}});
}

// ---------------------------------------------------------------- immediate drawing

void draw_color(unsigned color, int alpha) {
    // Only the low eight bits of alpha count, so 256 acts as 0.
    unsigned a = static_cast<unsigned>(alpha) & 255;
    glColor4ub(static_cast<GLubyte>(((color >> 16) & 255) * a / 255), static_cast<GLubyte>(((color >> 8) & 255) * a / 255),
               static_cast<GLubyte>((color & 255) * a / 255), static_cast<GLubyte>(a));
}

// The last point falls on the first to close the ring, so n points make n - 1 steps: 50 segments
// give 50 points and 49 steps. Fewer than 33 give 33 points, more than 128 give 128. step may be
// null.
int draw_circle_points(int segments, float* step) {
    int n = segments < 33 ? 33 : segments > 128 ? 128 : segments;
    if (step) *step = static_cast<float>(2 * M_PI / (segments < 33 ? 32 : n - 1));
    return n;
}

void draw_circle(int texture, unsigned color, float x, float y, float r, int segments, float width) {
    float step = 0;
    const int n = draw_circle_points(segments, &step);
    // Each point takes two vertices of two floats. The 128 is the upper limit in
    // draw_circle_points, and the two must change together.
    float vertices[2 * 2 * 128], coords[2 * 2 * 128];
    const float inner = r - width / 2, outer = r + width / 2;
    for (int i = 0; i < n; i++) {
        float a = i * step, sa = std::sin(a), ca = std::cos(a);
        float* v = vertices + 4 * i;
        float* t = coords + 4 * i;
        v[0] = x + inner * sa;
        v[1] = y + inner * ca;
        v[2] = x + outer * sa;
        v[3] = y + outer * ca;
        t[0] = t[1] = 0;
        t[2] = t[3] = 1;
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    draw_color(color, 255);
    glVertexPointer(2, GL_FLOAT, 0, vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, coords);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 2 * n);
    glColor4f(1, 1, 1, 1);
}

void draw_line(int texture, unsigned color, float x1, float y1, float x2, float y2, float width) {
    float c[8];
    if (!draw_line_band(x1, y1, x2, y2, width, c)) return;
    // These follow the corner order of draw_line_band.
    static const float coords[8] = {0, 0, 0, 1, 1, 0, 1, 1};
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    draw_color(color, 255);
    glVertexPointer(2, GL_FLOAT, 0, c);
    glTexCoordPointer(2, GL_FLOAT, 0, coords);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glColor4f(1, 1, 1, 1);
}

// A box of four lines and four corner images. A negative width or height is turned round first: x
// 10 with w -4 becomes x 6 with w 4.
void draw_box(int texture, unsigned color, float x, float y, float w, float h, float line_width) {
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    if (w < 0) {
        x += w;
        w = -w;
    }
    if (h < 0) {
        y += h;
        h = -h;
    }
    // A side shorter than 1 collapses to its middle, and the edges along it are dropped: x 10 with
    // w 0.5 becomes x 10.25 with w 0.
    if (w < 1) {
        x += w / 2;
        w = 0;
    }
    if (h < 1) {
        y += h / 2;
        h = 0;
    }
    // With room on both axes the edges stop half a line short and full corners fill the gaps: for
    // line_width 4, i is 2 and c is 4. A smaller box keeps its edges whole, with corners of half
    // that size placed outside them.
    const bool full = w >= line_width + 1 && h >= line_width + 1;
    const char* corner = full ? "corner" : "corner0";
    const float i = full ? line_width / 2 : 0, c = full ? line_width : line_width / 2, o = line_width / 2;
    // The edges run round the box in one direction, so the same side of the line texture faces
    // inward on all four.
    if (w > 0) draw_line(texture, color, x + i, y, x + w - i, y, line_width);
    if (h > 0) draw_line(texture, color, x + w, y + i, x + w, y + h - i, line_width);
    if (w > 0) draw_line(texture, color, x + w - i, y + h, x + i, y + h, line_width);
    if (h > 0) draw_line(texture, color, x, y + h - i, x, y + i, line_width);
    int img = gfx_img_load(corner);
    // Needed again because draw_line leaves the colour white.
    draw_color(color, 255);
    gfx_img_blit(img, x - o, y - o, c, c);
    gfx_img_blit(img, x + w + o, y - o, -c, c);
    gfx_img_blit(img, x + w + o, y + h + o, -c, -c);
    gfx_img_blit(img, x - o, y + h + o, c, -c);
    glColor4f(1, 1, 1, 1);
}

// Joins the rims of two items, not their centres. At distance 100 with radii 20 and 30 and gap 5,
// the line starts 25 from a and ends 35 before b. Nothing is drawn for a null item, equal centres
// or rims that overlap.
void draw_connect(int texture, unsigned color, Item* a, Item* b, float width, float gap) {
    if (!a || !b) return;
    float dx = b->position_x - a->position_x, dy = b->position_y - a->position_y;
    float d = std::sqrt(dx * dx + dy * dy);
    if (!(d > 0)) return;
    float ra = a->fleet_r + gap, rb = b->fleet_r + gap;
    if (!(ra + rb <= d)) return;
    float ux = dx / d, uy = dy / d;
    draw_line(texture, color, a->position_x + ux * ra, a->position_y + uy * ra, b->position_x - ux * rb,
              b->position_y - uy * rb, width);
}

// ---------------------------------------------------------------- ship counts

int draw_ships_count(float ships) {
    if (!(ships > 0)) return 0;  // NaN too
    // The constant rounds to 2147483648 as a float, so whatever passes this test fits an int. The
    // fraction is cut off: 12.7 shows as 12.
    if (ships >= 2147483647.0f) return INT_MAX;
    return static_cast<int>(ships);
}

// Returns one low bit for how the viewer stands to the planet's owner: 1 the viewer itself, 2 the
// same team, 4 neutral, 8 other. The owner's user_reveal is added from bit 16 up. For another
// team's planet, planet_mask bit 4 removes the 8.
unsigned draw_ships_relation(Orvane& world, int viewer, const Item& planet) {
    const int o = planet.owner_n;
    const Item& owner = item_at(world, o);
    unsigned bit;
    if (viewer == 0) {
        bit = owner.user_neutral ? 4 : 8;
    } else {
        const Item& eye = item_at(world, viewer);
        if (eye.user_team_n == owner.user_team_n && viewer == o) bit = 1;
        else if (eye.user_team_n == owner.user_team_n) bit = 2;
        else if (viewer == o) bit = 1;
        else if (owner.user_neutral) bit = 4;
        else bit = (planet.planet_mask & 4) ? 0 : 8;
    }
    return static_cast<unsigned>(owner.user_reveal) * 16u | bit;
}

// Sets or clears the planet's label for this viewer. Outside the view it returns early and
// has_label stays as it was; a view without size skips that test.
void draw_ships_label(Orvane& world, int viewer, Item& planet) {
    if (world.view_w > 0 && world.view_h > 0) {
        float x = planet.position_x, y = planet.position_y;
        bool inside = x >= world.view_x && x < world.view_x + world.view_w && y >= world.view_y &&
                      y < world.view_y + world.view_h;
        if (!inside) return;
    }
    // Viewer 0 uses 23, which is 16 + 4 + 2 + 1: neutral planets show, others (8) only when the
    // owner's user_reveal sets bit 16.
    unsigned mask = viewer != 0 ? item_at(world, viewer).ui_ships_show_mask : 23u;
    if ((mask & draw_ships_relation(world, viewer, planet)) == 0) {
        planet.has_label = 0;
        return;
    }
    planet.has_label = 1;
    char text[16];
    snprintf(text, sizeof text, "%d", draw_ships_count(planet.ships_value));
    ITEM_SET_TEXT(planet.label_text, text);
    ITEM_SET_TEXT(planet.label_font, ORVANE_FONT_PLAY);
    planet.label_size = DRAW_LABEL_SIZE;
    // _draw_label reads these same fields, so this must follow the drawing of the planet's own
    // shape and image. The values stay in the item until something sets them again.
    planet.render_color = 0xFFFFFF;
    planet.render_alpha = 255;
}

// ---------------------------------------------------------------- the layer

GBatch& _draw_paint_batch() {
    // One batch for draw_paint and _draw_label, so a label can send what the layer has gathered.
    // Being static, it keeps its storage between frames.
    static GBatch batch;
    return batch;
}

// The image of the last name asked for, loaded again only when the name changes.
struct _DrawImageCache {
    std::string name;
    int img = 0;
    // Without this flag, a first request equal to the initial name would return 0 with nothing
    // loaded.
    bool valid = false;

    int get(const std::string& wanted) {
        if (!valid || wanted != name) {
            name = wanted;
            img = gfx_img_load(wanted.c_str());
            valid = true;
        }
        return img;
    }
};

void draw_pixart_do(GBatch& batch, Item& item) {
    PixArt* art = _draw_pixart_use(item);
    if (!art) return;
    const float u = art->u_extent, v = art->v_extent;
    // Half a cell is cut from every side; the texture's coordinates are already 0..1.
    GfxImage img{};
    img.src = GfxRect{u / 28, v / 28, u * 13 / 14, v * 13 / 14};
    GfxTexture tex{};
    tex.gl = art->texture;
    tex.rect = GfxRect{0, 0, 1, 1};
    unsigned color = item.render_color;
    if (item.is_unit) color = static_cast<unsigned>(colorblind_map(static_cast<int>(color)));
    batch_ext_blit_ra(batch, img, tex, item.position_x, item.position_y, item.image_w, item.image_h, item.image_cx,
                      item.image_cy, item.image_scale, item.image_a, color, static_cast<unsigned char>(item.render_alpha),
                      draw_blend_of(item.render_blend));
}

// The font arguments belong to the caller and carry the last font loaded from label to label, so a
// run of labels in one font and size loads it once.
static void _draw_label(Item& item, float angle, std::string& font_name, int& font_size, int& font) {
    GBatch& batch = _draw_paint_batch();
    if (!batch.empty()) batch.flush();
    glPushMatrix();
    // Moved first, then turned, so the text rotates around the item's position. This angle is in
    // degrees, unlike image_a.
    glTranslatef(item.position_x, item.position_y, 0);
    glRotatef(angle, 0, 0, 1);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    draw_color(item.render_color, item.render_alpha & 255);
    std::string name = DRAW_FIELD(item.label_font);
    int size = item.label_size != 0 ? item.label_size : DRAW_LABEL_SIZE_DEFAULT;
    if (font < 0 || name != font_name || size != font_size) {
        font = font_load(name.c_str(), size);
        font_name = name;
        font_size = size;
    }
    std::string text = DRAW_FIELD(item.label_text);
    int W = static_cast<int>(font_get_width(font, text.c_str()));
    int H = static_cast<int>(font_get_height(font, text.c_str(), 0));
    // Alignments 0, 1 and 2 shift by minus half the size, nothing and plus half: for W 40, x is
    // -20, 0 or 20.
    int x = ((item.label_align - 1) * W) / 2, y = ((item.label_valign - 1) * H) / 2;
    font_draw(font, text.c_str(), static_cast<float>(x), static_cast<float>(y), 0, -1);
    glColor4f(1, 1, 1, 1);
    glPopMatrix();
}

void draw_paint(Orvane& world, int viewer, float angle, char zindex) {
    GBatch& batch = _draw_paint_batch();
    const int tex_line = static_cast<int>(gfx_img_get_tex(gfx_img_load("line")));
    const int tex_white = static_cast<int>(gfx_img_get_tex(gfx_img_load("white")));
    // Separate caches, so that line textures and item images do not push each other out.
    _DrawImageCache images, lines;
    std::string font_name;
    int font_size = 0, font = -1;
    for (int n = 1; n < world.high_water && n < ORVANE_ITEMS; n++) {
        Item& item = world.items[n];
        if (item.in_use != 1 || item.render_zindex != zindex) continue;
        const int blend = draw_blend_of(item.render_blend);
        if (item.has_draw) {
            switch (item.draw_type) {
            case 'C':
                if (!batch.empty()) batch.flush();
                glBlendFunc(GL_ONE, GL_ONE);
                // The radius doubles as the segment count. It is clamped before the cast because
                // converting a huge or NaN float to int is undefined.
                draw_circle(tex_line, item.render_color, item.position_x, item.position_y, item.draw_r,
                            static_cast<int>(std::fmax(-1.0f, std::fmin(item.draw_r, 1000.0f))), DRAW_PRIMITIVE_WIDTH);
                glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
                break;
            case 'L': {
                std::string src = DRAW_FIELD(item.image_src);
                int texture = src.empty() ? tex_line : static_cast<int>(gfx_img_get_tex(lines.get(src)));
                batch_draw_line(batch, texture, item.render_color, blend, item.position_x, item.position_y,
                                item.draw_x2, item.draw_y2, DRAW_PRIMITIVE_WIDTH);
                break;
            }
            case 'T':
                batch_draw_triangle(batch, tex_white, item.render_color, blend, item.position_x, item.position_y,
                                    item.draw_x2, item.draw_y2, item.draw_x3, item.draw_y3);
                break;
            case 'P':
                draw_pixart_do(batch, item);
                break;
            default:
                break;
            }
        }
        if (item.has_image) {
            unsigned color = item.render_color;
            if (item.is_unit) color = static_cast<unsigned>(colorblind_map(static_cast<int>(color)));
            int img = images.get(DRAW_FIELD(item.image_src));
            if (img) {
                gfx_img_get_tex(img);  // brings a texture the budget freed back, and marks it used
                GfxImage* image = _gfx_get_img(img);
                GfxTexture* tex = _gfx_get_tex(image->tex);
                batch_ext_blit_ra(batch, *image, *tex, item.position_x, item.position_y, item.image_w, item.image_h,
                                  item.image_cx, item.image_cy, item.image_scale, item.image_a, color,
                                  static_cast<unsigned char>(item.render_alpha), blend);
            }
        }
        // Must come before the next line, which tests the has_label it may have just changed.
        if (item.has_planet) draw_ships_label(world, viewer, item);
        if (item.has_label) _draw_label(item, angle, font_name, font_size, font);
    }
    if (!batch.empty()) batch.flush();
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}
