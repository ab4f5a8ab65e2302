// Pictures the world and the HUD draw by name: plain shapes, markers and badges. Pictures the world
// tints are white or grey, so the tint shows as the colour.
#include <cmath>

#include "assetgen.h"

static const uint32_t WHITE = 0xFFFFFF;

// A flat white square: fills and batches of untextured shapes sample it.
static bool _images_white() {
    AssetImage img = asset_image(8, 8);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) asset_set(img, x, y, WHITE, 255);
    return asset_write_png("white.png", img);
}

// Lines are quads whose v runs across them: opaque in the middle, fading to nothing at both edges.
static bool _images_line() {
    AssetImage img = asset_image(4, 32);
    for (int y = 0; y < img.h; ++y) {
        float across = std::fabs((y + 0.5f) / img.h * 2 - 1);
        float alpha = across < 0.5f ? 1.0f : 1.0f - (across - 0.5f) / 0.5f;
        for (int x = 0; x < img.w; ++x) asset_set(img, x, y, WHITE, static_cast<int>(std::lround(alpha * 255)));
    }
    return asset_write_png("line.png", img);
}

bool assetgen_images() {
    bool ok = true;
    ok &= _images_white();
    ok &= _images_line();
    return ok;
}
