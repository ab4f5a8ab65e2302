// The asset generator's entry point and shared helpers: pixels, noise and writing files.
#include "assetgen.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <stb_image_write.h>

// Creates the output folder, runs the asset generators listed in assetgen_kinds.def and turns
// their results into an exit code. A generator can build an AssetImage, draw into it through the
// pixel helpers and hand it to a writer, which joins the file name to _asset_out. main must set
// that string before the first generator runs, as the writers use it without a check. The noise
// functions depend on their arguments alone, so repeated runs give the same values.
static std::string _asset_out;

const std::string& asset_out_dir() { return _asset_out; }

AssetImage asset_image(int w, int h) {
    AssetImage img;
    img.w = w;
    img.h = h;
    img.rgba.assign(static_cast<size_t>(w) * h * 4, 0);
    return img;
}

void asset_set(AssetImage& img, int x, int y, uint32_t rgb, int alpha) {
    if (x < 0 || y < 0 || x >= img.w || y >= img.h) return;
    uint8_t* p = &img.rgba[(static_cast<size_t>(y) * img.w + x) * 4];
    p[0] = (rgb >> 16) & 0xFF;
    p[1] = (rgb >> 8) & 0xFF;
    p[2] = rgb & 0xFF;
    p[3] = static_cast<uint8_t>(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha);
}

// Alpha is straight, so the mixed colour is divided by the resulting alpha. Half-covered white
// over opaque black gives 127.5, stored as 128, with alpha 255. Coverage at or below 0 returns
// early, which also keeps that divisor above 0.
void asset_blend(AssetImage& img, int x, int y, uint32_t rgb, float coverage) {
    if (x < 0 || y < 0 || x >= img.w || y >= img.h || coverage <= 0) return;
    if (coverage > 1) coverage = 1;
    uint8_t* p = &img.rgba[(static_cast<size_t>(y) * img.w + x) * 4];
    float da = p[3] / 255.0f;
    float oa = coverage + da * (1 - coverage);
    const float src[3] = {float((rgb >> 16) & 0xFF), float((rgb >> 8) & 0xFF), float(rgb & 0xFF)};
    for (int c = 0; c < 3; ++c) {
        float v = (src[c] * coverage + p[c] * da * (1 - coverage)) / oa;
        p[c] = static_cast<uint8_t>(std::lround(v));
    }
    p[3] = static_cast<uint8_t>(std::lround(oa * 255));
}

// Samples sit at 1/8, 3/8, 5/8 and 7/8 of the pixel on both axes; 8 hits of 16 blend at 0.5.
void asset_paint(AssetImage& img, uint32_t rgb, const std::function<bool(float x, float y)>& inside) {
    for (int y = 0; y < img.h; ++y) {
        for (int x = 0; x < img.w; ++x) {
            int hits = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) hits += inside(x + (sx + 0.5f) / 4, y + (sy + 0.5f) / 4) ? 1 : 0;
            if (hits) asset_blend(img, x, y, rgb, hits / 16.0f);
        }
    }
}

void asset_shade(AssetImage& img, uint32_t rgb, const std::function<float(float x, float y)>& alpha) {
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) asset_blend(img, x, y, rgb, alpha(x + 0.5f, y + 0.5f));
}

static std::string _asset_path(const char* name) { return _asset_out + "/" + name; }

bool asset_write_png(const char* name, const AssetImage& img) {
    std::string path = _asset_path(name);
    if (img.w <= 0 || img.h <= 0 || !stbi_write_png(path.c_str(), img.w, img.h, 4, img.rgba.data(), img.w * 4)) {
        fprintf(stderr, "assetgen: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

bool asset_write_text(const char* name, const std::string& text) {
    std::string path = _asset_path(name);
    FILE* f = fopen(path.c_str(), "wb");
    bool ok = f && fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose flushes buffered bytes, so a full disk may show only here.
    if (f && fclose(f) != 0) ok = false;
    if (!ok) fprintf(stderr, "assetgen: cannot write %s\n", path.c_str());
    return ok;
}

static uint32_t _asset_hash(uint32_t seed, int x, int y) {
    uint32_t h = seed * 0x9E3779B1u ^ static_cast<uint32_t>(x) * 0x85EBCA77u ^ static_cast<uint32_t>(y) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// A float holds 24 bits exactly, so the lowest and highest masked values give exactly 0 and 1.
float asset_noise(uint32_t seed, int x, int y) { return (_asset_hash(seed, x, y) & 0xFFFFFF) / float(0xFFFFFF); }

// C++ remainders keep the sign, so -1 with period 8 gives -1 and is lifted to 7; a period of 0 or
// less turns wrapping off.
static int _asset_wrap(int v, int period) {
    if (period <= 0) return v;
    v %= period;
    return v < 0 ? v + period : v;
}

float asset_value_noise(uint32_t seed, float x, float y, int period_x, int period_y) {
    int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    float fx = x - x0, fy = y - y0;
    // Smoothstep weights flatten the slope at grid points, hiding cell edges: 0.25 becomes
    // 0.15625.
    float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    auto at = [&](int ix, int iy) { return asset_noise(seed, _asset_wrap(ix, period_x), _asset_wrap(iy, period_y)); };
    float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
    float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
    return top + (bottom - top) * sy;
}

// For "a/b" this makes "a", then "a/b"; a leading slash is not tried alone, and EEXIST counts as
// success.
static bool _asset_mkdirs(const std::string& path) {
    std::string partial;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || (path[i] == '/' && i > 0)) {
            partial = path.substr(0, i);
            if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    return true;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    _asset_out = argv[1];
    if (!_asset_mkdirs(_asset_out)) {
        fprintf(stderr, "assetgen: cannot create %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    // A failed generator clears this but the others still run, so one run reports every failure.
    bool ok = true;
#define ASSETGEN_KIND(kind)                                   \
    if (!assetgen_##kind()) {                                 \
        fprintf(stderr, "assetgen: %s failed\n", #kind);      \
        ok = false;                                           \
    }
#include "assetgen_kinds.def"
#undef ASSETGEN_KIND
    return ok ? 0 : 1;
}
