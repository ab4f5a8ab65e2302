// The vectors element. The number buffer grows at its front as the text is read backwards; it is
// kept reversed here so that a long run of digits costs linear time, not quadratic.
#include "html2gui_vectors.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The buffer in reading order from its reversed store.
std::string _forward(const std::string& reversed) { return std::string(reversed.rbegin(), reversed.rend()); }

// Text without leading digits gives 0, and values outside int are held at its limits. A stored
// "21-" is turned back to "-12" before parsing.
int _decimal(const std::string& reversed) {
    const long v = strtol(_forward(reversed).c_str(), nullptr, 10);
    return int(std::max<long>(INT_MIN, std::min<long>(INT_MAX, v)));
}

// Only the low 32 bits are kept, and an empty buffer gives 0, which is black.
uint32_t _hex(const std::string& reversed) { return uint32_t(strtoul(_forward(reversed).c_str(), nullptr, 16) & 0xFFFFFFFFu); }

}  // namespace

// Operands follow their letter in the text, so reading backwards meets them first: in "X10" the
// buffer holds "01" when X arrives and x becomes 10. Hex digits must use a lower-case c, because a
// capital C is the command. Repeated calls add to tris, but colour, position and vertices start
// afresh.
void VectorArt::append(const char* text) {
    if (!text) return;
    std::string buffer;  // reversed
    uint32_t color = 0xFFFFFF;
    int x = 0, y = 0, k = 0;
    _VectorTri tri;
    for (_VectorVertex& vertex : tri.v) vertex = _VectorVertex{0, 0, 255, 255, 255, 255};
    for (size_t at = strlen(text); at-- > 0;) {
        const char c = text[at];
        switch (c) {
        case ' ':
            // Skips the clear below, so spaces may split a number: "X1 0" is still 10.
            continue;
        case 'C':
            color = _hex(buffer);
            break;
        case 'X':
            x = _decimal(buffer);
            break;
        case 'Y':
            y = _decimal(buffer);
            break;
        case 'P':
            // Position and colour persist between vertices, so only what changes needs repeating.
            tri.v[k] = _VectorVertex{float(x), float(y), uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color), 255};
            k = (k + 1) % 3;
            break;
        case 'T':
            // The triangle is not reset after being added. With k back at 0, one more P and a T
            // replace only vertex 0 and reuse the other two.
            if (tris.size() < VECTOR_ART_MAX_TRIS) tris.push_back(tri);
            break;
        default:
            buffer.push_back(c);
            continue;
        }
        // Reached after each command, even P and T; the two continue cases bypass it.
        buffer.clear();
    }
}

VectorArt::~VectorArt() = default;

void VectorArt::paint() {
    if (tris.empty()) return;
    // These three states are put back after drawing. The vertex array itself is not enabled here,
    // so it must already be on.
    const GLboolean texturing = glIsEnabled(GL_TEXTURE_2D);
    const GLboolean coords = glIsEnabled(GL_TEXTURE_COORD_ARRAY);
    const GLboolean colors = glIsEnabled(GL_COLOR_ARRAY);
    glColor4f(1, 1, 1, 1);
    glDisable(GL_TEXTURE_2D);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(2, GL_FLOAT, sizeof(_VectorVertex), &tris[0].v[0].x);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(_VectorVertex), &tris[0].v[0].r);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(tris.size() * 3));
    if (!colors) glDisableClientState(GL_COLOR_ARRAY);
    if (coords) glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    if (texturing) glEnable(GL_TEXTURE_2D);
    // Drawing with a colour array leaves GL's current colour undefined, so white is set again.
    glColor4f(1, 1, 1, 1);
}

int _html2gui_vectors(HData& data, var& nodes, int i, int end, Widget*& out) {
    (void)end;
    VectorArt* art = new VectorArt();
    art->append(html2gui_attr(nodes[i], "data").c_str());
    out = art;
    _html2gui_style(data, out, nodes[i]);
    return i + 1;
}
