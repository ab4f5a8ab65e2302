// A flat fill with an alpha, in plain GL (the pixel-art editor draws with it).
#pragma once

// Fills (x, y, w, h) in the current coordinates with 0xRRGGBB at alpha 0..255 (channels not
// premultiplied); leaves the colour opaque white and texturing on.
void my_gfx_fill_a(unsigned color, float x, float y, float w, float h, unsigned char alpha);
