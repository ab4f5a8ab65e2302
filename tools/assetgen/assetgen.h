// The asset generator: every picture and font the game loads by name, made by our own code.
// Where it goes: every build runs it into <build>/data, the game's "./data" when it runs from the build folder.
// Tests find that folder in ORVANE_DATA (tests/CMakeLists.txt) and make it the driver's alternate folder.
// A new kind of asset is one file assetgen_<kind>.cpp defining bool assetgen_<kind>() and one line in
// assetgen_kinds.def. Output must be deterministic: no clock, no rand(), only asset_noise.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// An RGBA picture with straight alpha, rows top to bottom; the texture loader premultiplies.
struct AssetImage {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
};

AssetImage asset_image(int w, int h);  // fully transparent
void asset_set(AssetImage& img, int x, int y, uint32_t rgb, int alpha);
// Blends a colour over the pixel with coverage 0..1 (straight alpha "over").
void asset_blend(AssetImage& img, int x, int y, uint32_t rgb, float coverage);

// Blends a shape over the picture: inside(x, y) in pixel units (0..w, 0..h) says whether a point is in it;
// each pixel is sampled 4 x 4 times, so edges come out smooth.
void asset_paint(AssetImage& img, uint32_t rgb, const std::function<bool(float x, float y)>& inside);
// Blends a colour with a per-pixel alpha 0..1 given at pixel centres.
void asset_shade(AssetImage& img, uint32_t rgb, const std::function<float(float x, float y)>& alpha);

// The output folder given on the command line.
const std::string& asset_out_dir();
// Files by name inside the output folder; false (and a message on stderr) when the write fails.
bool asset_write_png(const char* name, const AssetImage& img);
bool asset_write_text(const char* name, const std::string& text);

// A line of text in a DejaVu face (file name in the system's DejaVu folder) with capitals px pixels
// high, as coverage 0..1 cropped to its ink; w and h receive the crop's size. Empty when the face
// cannot be read.
std::vector<float> asset_text_ink(const char* ttf, const char* text, float px, int* w, int* h);

// Deterministic noise: a hash of the inputs into 0..1.
float asset_noise(uint32_t seed, int x, int y);
// Smooth value noise over a grid of period cells that wraps at period (for seamless pictures).
float asset_value_noise(uint32_t seed, float x, float y, int period_x, int period_y);

#define ASSETGEN_KIND(kind) bool assetgen_##kind();
#include "assetgen_kinds.def"
#undef ASSETGEN_KIND
