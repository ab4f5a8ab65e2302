// The vectors element: flat coloured triangles given as a vector text, drawn straight from an
// interleaved vertex array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "html2gui.h"

// One vertex as GL reads it: position, then colour; stride 12.
struct _VectorVertex {
    float x, y;
    uint8_t r, g, b, a;
};
struct _VectorTri {
    _VectorVertex v[3];
};
static_assert(sizeof(_VectorVertex) == 12 && offsetof(_VectorVertex, r) == 8, "a vector vertex is 12 bytes, colour at 8");
static_assert(sizeof(_VectorTri) == 36, "a vector triangle is three vertices");

// A text of many "T"s would otherwise make 36 bytes a byte; triangles past this are dropped.
enum { VECTOR_ART_MAX_TRIS = 65536 };

class VectorArt : public Widget {
public:
    std::vector<_VectorTri> tris;

    // Adds the triangles of a vector text, read from its last character to its first: "C" takes a
    // hex colour, "X" and "Y" decimal coordinates, "P" sets the next vertex, "T" adds the triangle.
    void append(const char* text);
    void paint() override;
    ~VectorArt() override;
};

int _html2gui_vectors(HData& data, var& nodes, int i, int end, Widget*& out);
