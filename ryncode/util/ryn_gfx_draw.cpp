// The drawing operations: images and GL textures stretched, in part, on free quadrilaterals, as nine-slice
// boxes and tiles, and flat fills; each is its own small draw call, cut by the clip stack.
#include <epoxy/gl.h>

#include "ryn_gfx.h"

static const float THIRD = 0.33333334f;
static const float TWO_THIRDS = 0.6666667f;

// One rectangle as a strip: top left, bottom left, top right, bottom right; v grows with y.
static void _gfx_draw_rect(unsigned gl, GfxRect r, GfxRect uv) {
    const float v[8] = {r.x, r.y, r.x, r.y + r.h, r.x + r.w, r.y, r.x + r.w, r.y + r.h};
    const float t[8] = {uv.x, uv.y, uv.x, uv.y + uv.h, uv.x + uv.w, uv.y, uv.x + uv.w, uv.y + uv.h};
    glBindTexture(GL_TEXTURE_2D, gl);
    glVertexPointer(2, GL_FLOAT, 0, v);
    glTexCoordPointer(2, GL_FLOAT, 0, t);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

static void _gfx_draw_clipped(unsigned gl, GfxRect r, GfxRect uv) {
    if (_gfx_clip(&r, &uv)) _gfx_draw_rect(gl, r, uv);
}

// The image's texture-coordinate rectangle; false when its texture has no size (a failed decode) or the
// image no logical size, so nothing divides by zero and nothing is drawn.
static bool _gfx_img_uv(const GfxImage* img, const GfxTexture* tex, GfxRect* uv) {
    if (tex->rect.w <= 0 || tex->rect.h <= 0 || img->dst.w <= 0 || img->dst.h <= 0) return false;
    *uv = GfxRect{img->src.x / tex->rect.w, img->src.y / tex->rect.h, img->src.w / tex->rect.w,
                  img->src.h / tex->rect.h};
    return true;
}

// Where an image's stored pixels go when the whole picture fills the box; w or h 0 is the logical size.
static GfxRect _gfx_img_place(const GfxImage* img, float x, float y, float w, float h) {
    if (w == 0) w = img->dst.w;
    if (h == 0) h = img->dst.h;
    return GfxRect{x + img->dst.x * w / img->dst.w, y + img->dst.y * h / img->dst.h, img->src.w * w / img->dst.w,
                   img->src.h * h / img->dst.h};
}

void gfx_img_blit(int img, float x, float y, float w, float h) {
    const GfxImage* image = _gfx_get_img(img);
    const GfxTexture* tex = _gfx_get_tex(image->tex);
    GfxRect uv;
    if (!_gfx_img_uv(image, tex, &uv)) return;
    _gfx_draw_clipped(tex->gl, _gfx_img_place(image, x, y, w, h), uv);
}

void gfx_img_blit2(int img, float sx, float sy, float sw, float sh, float x, float y, float w, float h) {
    if (w == 0 || h == 0) return;
    const GfxImage* image = _gfx_get_img(img);
    const GfxTexture* tex = _gfx_get_tex(image->tex);
    GfxRect uv;
    if (!_gfx_img_uv(image, tex, &uv)) return;
    GfxRect part{uv.x + sx * uv.w, uv.y + sy * uv.h, sw * uv.w, sh * uv.h};
    _gfx_draw_clipped(tex->gl, _gfx_img_place(image, x, y, w, h), part);
}

static void _gfx_draw_quad(unsigned gl, const float* corners, const float* coords) {
    glBindTexture(GL_TEXTURE_2D, gl);
    glVertexPointer(3, GL_FLOAT, 0, corners);
    glTexCoordPointer(2, GL_FLOAT, 0, coords);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void gfx_img_quad(int img, float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3, float z3,
                  float x4, float y4, float z4) {
    const GfxImage* image = _gfx_get_img(img);
    const GfxTexture* tex = _gfx_get_tex(image->tex);
    GfxRect uv;
    if (!_gfx_img_uv(image, tex, &uv)) return;
    float ul = uv.x, ur = uv.x + uv.w, vt = uv.y, vb = uv.y + uv.h;
    // Strip order 1, 3, 2, 4: corners 1 and 2 are the picture's bottom edge.
    const float corners[12] = {x1, y1, z1, x3, y3, z3, x2, y2, z2, x4, y4, z4};
    const float coords[8] = {ul, vb, ul, vt, ur, vb, ur, vt};
    _gfx_draw_quad(tex->gl, corners, coords);
}

void gfx_tex_blit(int gl, float x, float y, float w, float h) {
    _gfx_draw_clipped(static_cast<unsigned>(gl), GfxRect{x, y, w, h}, GfxRect{0, 0, 1, 1});
}

void gfx_tex_blit2(int gl, float u, float v, float uw, float vh, float x, float y, float w, float h) {
    _gfx_draw_clipped(static_cast<unsigned>(gl), GfxRect{x, y, w, h}, GfxRect{u, v, uw, vh});
}

void gfx_tex_quad(int gl, float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3, float z3,
                  float x4, float y4, float z4) {
    const float corners[12] = {x1, y1, z1, x2, y2, z2, x3, y3, z3, x4, y4, z4};
    const float coords[8] = {0, 1, 1, 1, 0, 0, 1, 0};
    _gfx_draw_quad(static_cast<unsigned>(gl), corners, coords);
}

void gfx_fill(unsigned rgb, float x, float y, float w, float h) {
    GfxRect r{x, y, w, h};
    if (!_gfx_clip(&r, nullptr)) return;
    glColor4ub((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 255);
    glDisable(GL_TEXTURE_2D);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    const float v[8] = {r.x, r.y, r.x + r.w, r.y, r.x, r.y + r.h, r.x + r.w, r.y + r.h};
    glVertexPointer(2, GL_FLOAT, 0, v);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glColor4ub(255, 255, 255, 255);
}

// The nine pieces of a box, top row first: corners cw x ch, edges and centre stretched between them.
// piece(column, row, x, y, w, h) draws source third (column, row) into the rectangle.
template <typename Piece>
static void _gfx_nine(int x, int y, int w, int h, int cw, int ch, Piece piece) {
    const int xs[3] = {x, x + cw, x + w - cw};
    const int ws[3] = {cw, w - 2 * cw, cw};
    const int ys[3] = {y, y + ch, y + h - ch};
    const int hs[3] = {ch, h - 2 * ch, ch};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) piece(col, row, xs[col], ys[row], ws[col], hs[row]);
}

void gfx_img_box(int img, int x, int y, int w, int h, int b) {
    int iw = gfx_img_get_width(img), ih = gfx_img_get_height(img);
    if (iw <= 0 || ih <= 0) return;
    int cw = b, ch = b;
    if (iw > ih) cw = iw * b / ih;
    if (iw < ih) ch = ih * b / iw;
    if (w / 3 < cw && cw != 0) {
        ch = ch * (w / 3) / cw;
        cw = w / 3;
    }
    if (ch > h / 3 && ch != 0) {
        cw = cw * (h / 3) / ch;
        ch = h / 3;
    }
    static const float starts[3] = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f};
    _gfx_nine(x, y, w, h, cw, ch, [img](int col, int row, int px, int py, int pw, int ph) {
        gfx_img_blit2(img, starts[col], starts[row], 1.0f / 3.0f, 1.0f / 3.0f, static_cast<float>(px),
                      static_cast<float>(py), static_cast<float>(pw), static_cast<float>(ph));
    });
}

void gfx_tex_box(int gl, int x, int y, int w, int h, int b) {
    static const float starts[3] = {0.0f, THIRD, TWO_THIRDS};
    _gfx_nine(x, y, w, h, b, b, [gl](int col, int row, int px, int py, int pw, int ph) {
        gfx_tex_blit2(gl, starts[col], starts[row], THIRD, THIRD, static_cast<float>(px), static_cast<float>(py),
                      static_cast<float>(pw), static_cast<float>(ph));
    });
}

// One run of tiled cells along an axis: where each starts, how long it is, where its source starts and
// how long that is, in texture fractions.
struct GfxSlowCell {
    int pos, len;
    float src, src_len;
};

// The cell beginning at p of the run [p0, p1) with step b.
static GfxSlowCell _gfx_slow_cell(int p, int p0, int p1, int b) {
    GfxSlowCell cell{p, b, THIRD, 0};
    if (p >= p1 - b) {
        cell.pos = p1 - b;
        cell.src = TWO_THIRDS;
    } else if (p >= p1 - 2 * b) {
        cell.len = p1 - b - p;
    }
    if (p == p0) cell.src = 0;
    cell.src_len = static_cast<float>(cell.len) / static_cast<float>(3 * b);
    return cell;
}

void gfx_tex_box_slow(int gl, int x, int y, int w, int h, int b) {
    if (h <= 0 || b <= 0) return;
    for (int py = y; py < y + h; py += b) {
        GfxSlowCell row = _gfx_slow_cell(py, y, y + h, b);
        for (int px = x; px < x + w; px += b) {
            GfxSlowCell col = _gfx_slow_cell(px, x, x + w, b);
            _gfx_draw_clipped(static_cast<unsigned>(gl),
                              GfxRect{static_cast<float>(col.pos), static_cast<float>(row.pos),
                                      static_cast<float>(col.len), static_cast<float>(row.len)},
                              GfxRect{col.src, row.src, col.src_len, row.src_len});
        }
    }
}

void gfx_img_tile(int img, int x, int y, int w, int h, int s) {
    // The loops would not advance.
    if (s <= 0) return;
    gfx_clip(static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h));
    for (int ty = y; ty < y + h; ty += s)
        for (int tx = x; tx < x + w; tx += s)
            gfx_img_blit(img, static_cast<float>(tx), static_cast<float>(ty), static_cast<float>(s),
                         static_cast<float>(s));
    gfx_unclip();
}
