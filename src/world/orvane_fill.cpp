// A flat fill with an alpha, in plain GL.
#include "orvane_fill.h"

#include <epoxy/gl.h>

// Draws the rectangle as a two-triangle strip, relying on the caller's blend state and enabled
// vertex array.
void my_gfx_fill_a(unsigned color, float x, float y, float w, float h, unsigned char alpha) {
    glColor4ub((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF, alpha);
    glDisable(GL_TEXTURE_2D);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    // Zigzag order makes the strip's two triangles share the diagonal from (x + w, y) to (x, y +
    // h).
    const float corners[8] = {x, y, x + w, y, x, y + h, x + w, y + h};
    glVertexPointer(2, GL_FLOAT, 0, corners);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glColor4ub(255, 255, 255, 255);
}
