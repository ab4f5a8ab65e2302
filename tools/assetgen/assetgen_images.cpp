// Pictures the world and the HUD draw by name: ships, sparks, stars, backgrounds, planet surfaces and aura,
// line and corner pieces, the slider, the zoom icon and the rank badges. Pictures the world tints are
// white or grey, so the tint shows as the colour.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "assetgen.h"

static const uint32_t WHITE = 0xFFFFFF;
static const float PI = 3.14159265f;

static float _clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
static float _smooth(float edge0, float edge1, float v) {
    float t = _clamp01((v - edge0) / (edge1 - edge0));
    return t * t * (3 - 2 * t);
}
static uint32_t _rgb(float r, float g, float b) {
    auto c = [](float v) { return static_cast<uint32_t>(std::lround(_clamp01(v) * 255)); };
    return c(r) << 16 | c(g) << 8 | c(b);
}
static uint32_t _grey(float v) { return _rgb(v, v, v); }

// The soft profile of a line across its half-width: opaque in the inner half, fading out in the outer half.
static float _line_profile(float across) {
    across = std::fabs(across);
    return across < 0.5f ? 1.0f : _clamp01(1.0f - (across - 0.5f) / 0.5f);
}

// Fractal value noise 0..1; wraps at period_x cells horizontally when it is positive.
static float _fbm(uint32_t seed, float x, float y, int octaves, int period_x, int period_y) {
    float sum = 0, amp = 0.5f, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += amp * asset_value_noise(seed + o * 101, x, y, period_x, period_y);
        norm += amp;
        x *= 2;
        y *= 2;
        if (period_x > 0) period_x *= 2;
        if (period_y > 0) period_y *= 2;
        amp *= 0.5f;
    }
    return sum / norm;
}

static bool _write(const char* name, const AssetImage& img) {
    char file[64];
    snprintf(file, sizeof(file), "%s.png", name);
    return asset_write_png(file, img);
}

// A flat white square: fills and batches of untextured shapes sample it.
static bool _images_white() {
    AssetImage img = asset_image(8, 8);
    asset_shade(img, WHITE, [](float, float) { return 1.0f; });
    return _write("white", img);
}

// Lines are quads whose v runs across them.
static bool _images_line() {
    AssetImage img = asset_image(4, 32);
    asset_shade(img, WHITE, [&](float, float y) { return _line_profile(y / img.h * 2 - 1); });
    return _write("line", img);
}

// Corners join two line bands at a box's corner, which sits at the picture's bottom right: "corner" is the
// quarter ring that turns the band's centre line; "corner0" the band's outer half for boxes too thin for both.
static bool _images_corners() {
    AssetImage ring = asset_image(32, 32);
    asset_shade(ring, WHITE, [&](float x, float y) {
        float d = std::hypot(ring.w - x, ring.h - y);
        return _line_profile((d - ring.w * 0.5f) / (ring.w * 0.5f));
    });
    AssetImage disc = asset_image(16, 16);
    asset_shade(disc, WHITE, [&](float x, float y) { return _line_profile(std::hypot(disc.w - x, disc.h - y) / disc.w); });
    // Both files are written even when the first fails.
    bool ring_ok = _write("corner", ring);
    bool disc_ok = _write("corner0", disc);
    return ring_ok && disc_ok;
}

// A unit: an arrowhead pointing to the top of the picture, light grey with a white spine so a tint stays readable.
static bool _images_ship() {
    AssetImage img = asset_image(64, 64);
    auto in_hull = [](float x, float y) {
        float u = (x - 32) / 26, v = (y - 4) / 56;  // v 0 at the nose, 1 at the tail
        if (v < 0 || v > 1) return false;
        float half = v * 0.9f;
        if (v > 0.78f) half -= (v - 0.78f) * 3.2f * (1 - std::fabs(u) * 0.2f);  // swallow-tail notch
        return std::fabs(u) < half && !(v > 0.8f && std::fabs(u) < (v - 0.8f) * 2.2f);
    };
    asset_paint(img, 0xB8B8B8, in_hull);
    asset_paint(img, WHITE, [&](float x, float y) { return in_hull(x, y) && std::fabs(x - 32) < 3 + (y - 4) * 0.05f && y < 48; });
    return _write("ship", img);
}

// A soft round glow for explosion bursts.
static bool _images_spark() {
    AssetImage img = asset_image(32, 32);
    asset_shade(img, WHITE, [&](float x, float y) {
        float d = std::hypot(x - 16, y - 16) / 16;
        return std::pow(_clamp01(1 - d), 2.0f);
    });
    return _write("spark", img);
}

// A star of the star field: a bright core, a halo and faint rays.
static bool _images_star() {
    AssetImage img = asset_image(32, 32);
    asset_shade(img, WHITE, [&](float x, float y) {
        float dx = (x - 16) / 16, dy = (y - 16) / 16, d = std::hypot(dx, dy);
        float core = _clamp01(1 - d * 4);
        float halo = std::pow(_clamp01(1 - d), 3.0f) * 0.6f;
        float rays = _clamp01(1 - std::fabs(dx) * 12) * _clamp01(1 - std::fabs(dy)) * 0.5f +
                     _clamp01(1 - std::fabs(dy) * 12) * _clamp01(1 - std::fabs(dx)) * 0.5f;
        return _clamp01(core + halo + rays * _clamp01(1 - d));
    });
    return _write("star", img);
}

// Square nebula backgrounds, opaque, each in its own colours.
static bool _images_backgrounds() {
    static const float palettes[5][2][3] = {
        {{0.10f, 0.20f, 0.55f}, {0.55f, 0.15f, 0.45f}}, {{0.05f, 0.35f, 0.40f}, {0.30f, 0.55f, 0.25f}},
        {{0.45f, 0.15f, 0.10f}, {0.60f, 0.45f, 0.10f}}, {{0.25f, 0.10f, 0.50f}, {0.10f, 0.40f, 0.60f}},
        {{0.30f, 0.30f, 0.35f}, {0.15f, 0.25f, 0.50f}}};
    bool ok = true;
    for (int n = 0; n < 5; ++n) {
        const int size = 512;
        AssetImage img = asset_image(size, size);
        const float(*pal)[3] = palettes[n];
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                float fx = x * 4.0f / size, fy = y * 4.0f / size;
                float cloud = _fbm(1000 + n, fx, fy, 6, 0, 0);
                float mix = _fbm(2000 + n, fx * 0.7f, fy * 0.7f, 4, 0, 0);
                float density = std::pow(_smooth(0.35f, 0.85f, cloud), 1.5f) * 0.8f;
                float r = 0.01f + density * (pal[0][0] * (1 - mix) + pal[1][0] * mix);
                float g = 0.01f + density * (pal[0][1] * (1 - mix) + pal[1][1] * mix);
                float b = 0.03f + density * (pal[0][2] * (1 - mix) + pal[1][2] * mix);
                float twinkle = asset_noise(3000 + n, x, y);
                if (twinkle > 0.9985f) r = g = b = 0.5f + (twinkle - 0.9985f) * 300;
                asset_set(img, x, y, _rgb(r, g, b), 255);
            }
        }
        char name[32];
        snprintf(name, sizeof(name), "background%02d", n + 1);
        ok &= _write(name, img);
    }
    return ok;
}

// The marker that turns around the planets of human players: a ring of eight dashes.
static bool _images_you() {
    AssetImage img = asset_image(128, 128);
    asset_paint(img, WHITE, [](float x, float y) {
        float dx = x - 64, dy = y - 64, d = std::hypot(dx, dy);
        if (d < 50 || d > 58) return false;
        float a = std::atan2(dy, dx) / (2 * PI) * 8;
        return a - std::floor(a) < 0.6f;
    });
    return _write("you", img);
}

// Planet surfaces wrap a sphere: each wraps seamlessly left to right; grey so the style's colour shows.
static bool _images_planet_textures() {
    const int w = 256, h = 128;
    bool ok = true;
    for (int n = 0; n < 5; ++n) {
        AssetImage img = asset_image(w, h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                float fx = x * 8.0f / w, fy = y * 8.0f / w;
                float v = 0;
                switch (n) {
                    case 0: {  // rock: broken ground with dark patches
                        float g = _fbm(10, fx, fy, 5, 8, 0);
                        v = 0.55f + (g - 0.5f) * 0.9f - _smooth(0.6f, 0.7f, _fbm(11, fx * 2, fy * 2, 3, 16, 0)) * 0.2f;
                        break;
                    }
                    case 1: {  // plain: soft mottling
                        v = 0.7f + (_fbm(20, fx, fy, 4, 8, 0) - 0.5f) * 0.5f;
                        break;
                    }
                    case 2: {  // gas: bands across the latitudes, stirred
                        float stir = _fbm(30, fx, fy * 2, 4, 8, 0);
                        v = 0.6f + 0.3f * std::sin((y / float(h) * 9 + stir * 2.5f) * PI);
                        break;
                    }
                    case 3: {  // ice: bright with cracks
                        float c = std::fabs(_fbm(40, fx * 1.5f, fy * 1.5f, 5, 12, 0) - 0.5f);
                        v = 0.85f - _smooth(0.03f, 0.0f, c) * 0.4f;
                        break;
                    }
                    default: {  // lava: dark crust with glowing veins
                        float c = std::fabs(_fbm(50, fx * 1.5f, fy * 1.5f, 5, 12, 0) - 0.5f);
                        v = 0.25f + _smooth(0.06f, 0.0f, c) * 0.75f;
                        break;
                    }
                }
                asset_set(img, x, y, _grey(v), 255);
            }
        }
        char name[32];
        snprintf(name, sizeof(name), "planet-tex%d", n);
        ok &= _write(name, img);
    }
    return ok;
}

// The glow drawn around a planet: the planet covers the middle half; the glow fades out beyond it.
static bool _images_planet_aura() {
    AssetImage img = asset_image(128, 128);
    asset_shade(img, WHITE, [](float x, float y) {
        float d = std::hypot(x - 64, y - 64) / 64;
        if (d < 0.48f) return 0.0f;
        return _smooth(0.48f, 0.54f, d) * std::pow(_clamp01((1 - d) / 0.46f), 1.6f) * 0.9f;
    });
    return _write("planet-aura", img);
}

static bool _images_icon_zoom() {
    AssetImage img = asset_image(64, 64);
    asset_paint(img, WHITE, [](float x, float y) {
        float d = std::hypot(x - 26, y - 26);
        if (d > 14 && d < 20) return true;
        // The handle, along the diagonal down to the right.
        float u = (x - 26 + y - 26) / std::sqrt(2.0f), v = (x - y) / std::sqrt(2.0f);
        return u > 20 && u < 42 && std::fabs(v) < 4.5f;
    });
    asset_paint(img, WHITE, [](float x, float y) {
        return (std::fabs(x - 26) < 2 && std::fabs(y - 26) < 8) || (std::fabs(y - 26) < 2 && std::fabs(x - 26) < 8);
    });
    return _write("icon-zoom", img);
}

// The percentage slider: a rounded track in thirds of 7 pixels (nine-slice with border 7), and its knob.
static bool _images_slider() {
    AssetImage line = asset_image(21, 21);
    // A rounded square whose corners have the radius of one third; the middle third is straight.
    auto in_track = [](float x, float y, float inset) {
        float dx = std::fmax(std::fabs(x - 10.5f) - 3.5f, 0.0f), dy = std::fmax(std::fabs(y - 10.5f) - 3.5f, 0.0f);
        return std::hypot(dx, dy) <= 7 - inset;
    };
    asset_paint(line, 0x606060, [&](float x, float y) { return in_track(x, y, 0.5f); });
    asset_paint(line, 0xA0A0A0, [&](float x, float y) { return in_track(x, y, 3.5f); });
    AssetImage dot = asset_image(44, 44);
    asset_paint(dot, 0x404040, [](float x, float y) { return std::hypot(x - 22, y - 22) < 21; });
    asset_paint(dot, WHITE, [](float x, float y) { return std::hypot(x - 22, y - 22) < 17; });
    bool line_ok = _write("slider-line", line);
    bool dot_ok = _write("slider-dot", dot);
    return line_ok && dot_ok;
}

// Rank badges share one frame and are drawn over each other: a flag behind, wings at the sides, stars on top.
static const int BADGE_W = 96, BADGE_H = 64;

static bool _images_flags() {
    static const uint32_t colours[16] = {0x808080, 0x3060C0, 0x30A050, 0xC03030, 0xC0A020, 0x8040B0, 0x20A0A0, 0xD07020,
                                         0x4070E0, 0x40C060, 0xE04040, 0xE0C040, 0xA060E0, 0x40D0D0, 0xF09040, 0xE0E0E0};
    bool ok = true;
    for (int n = 0; n < 16; ++n) {
        AssetImage img = asset_image(BADGE_W, BADGE_H);
        // A shield: straight top, pointed bottom; its trim grows with the rank.
        auto in_shield = [](float x, float y, float inset) {
            float u = std::fabs(x - 48), top = 6 + inset, half = 20 - inset;
            if (y < top || u > half) return false;
            float bottom = 58 - inset * 1.4f;
            float taper_from = 34;
            if (y <= taper_from) return true;
            return y <= bottom && u <= half * (bottom - y) / (bottom - taper_from);
        };
        uint32_t trim = n >= 8 ? 0xF0D060 : 0xD0D0D0;
        asset_paint(img, 0x202020, [&](float x, float y) { return in_shield(x, y, 0); });
        asset_paint(img, trim, [&](float x, float y) { return in_shield(x, y, 1.5f); });
        asset_paint(img, colours[n], [&](float x, float y) { return in_shield(x, y, 4); });
        // A stripe for every fourth step.
        for (int s = 0; s < n / 4; ++s) {
            float sy = 16 + s * 8;
            asset_paint(img, trim, [&](float x, float y) { return in_shield(x, y, 4) && std::fabs(y - sy) < 1.6f; });
        }
        char name[32];
        snprintf(name, sizeof(name), "flag%d", n);
        ok &= _write(name, img);
    }
    return ok;
}

static bool _images_wings() {
    bool ok = true;
    for (int n = 0; n < 16; ++n) {
        AssetImage img = asset_image(BADGE_W, BADGE_H);
        // Wings 0 is none; more feathers and a warmer colour with every step.
        int feathers = n == 0 ? 0 : 1 + (n + 1) / 3;
        uint32_t colour = n < 6 ? 0xC0C0C8 : n < 11 ? 0xE0B040 : 0xF0E0A0;
        for (int side = -1; side <= 1; side += 2) {
            for (int f = 0; f < feathers; ++f) {
                float angle = (-20.0f + f * 14.0f) * PI / 180;
                float len = 24 - f * 2.5f;
                float ox = 48 + side * 18.0f, oy = 26 + f * 3.5f;
                float dx = side * std::cos(angle), dy = std::sin(angle);
                asset_paint(img, colour, [&](float x, float y) {
                    float px = x - ox, py = y - oy;
                    float along = px * dx + py * dy, across = -px * dy + py * dx;
                    return along > 0 && along < len && std::fabs(across) < 3.2f * (1 - along / (len * 1.15f));
                });
            }
        }
        char name[32];
        snprintf(name, sizeof(name), "wings%d", n);
        ok &= _write(name, img);
    }
    return ok;
}

static bool _in_star(float x, float y, float cx, float cy, float r) {
    float dx = x - cx, dy = y - cy, d = std::hypot(dx, dy);
    if (d > r) return false;
    float a = std::atan2(dx, -dy);  // 0 points up
    float sector = 2 * PI / 5;
    float t = std::fabs(std::fmod(a + 2 * PI + sector / 2, sector) - sector / 2) / (sector / 2);
    return d <= r * (0.45f + 0.55f * (1 - t));
}

static bool _images_stars() {
    bool ok = true;
    for (int n = 0; n < 16; ++n) {
        AssetImage img = asset_image(BADGE_W, BADGE_H);
        // n small stars along an arc over the shield's top (none for 0), gold from the sixth on.
        uint32_t colour = n < 6 ? 0xE8E8F0 : 0xF8D040;
        for (int s = 0; s < n; ++s) {
            float t = n == 1 ? 0.5f : s / float(n - 1);
            float angle = (-70 + 140 * t) * PI / 180;
            float cx = 48 + std::sin(angle) * 30, cy = 34 - std::cos(angle) * 26;
            asset_paint(img, 0x202020, [&](float x, float y) { return _in_star(x, y, cx, cy, 6.5f); });
            asset_paint(img, colour, [&](float x, float y) { return _in_star(x, y, cx, cy, 5); });
        }
        char name[32];
        snprintf(name, sizeof(name), "stars%d", n);
        ok &= _write(name, img);
    }
    return ok;
}

// The logo, 280 x 67 as the menus draw it (twice that here): a lit orange planet with a pale ring,
// then the wordmark, on nothing, so that it lies on any background.
const int LOGO_W = 560, LOGO_H = 134;
static_assert(LOGO_W * 67 == LOGO_H * 280, "the logo keeps the ratio the screens draw it at");

static bool _images_logo() {
    const int W = LOGO_W, H = LOGO_H;
    AssetImage img = asset_image(W, H);
    const float cx = 68, cy = H / 2.0f, r = 38;
    auto ring = [&](float x, float y, float outer) {
        float dx = (x - cx) / (outer * 1.65f), dy = (y - cy) / (outer * 0.45f);
        return dx * dx + dy * dy <= 1;
    };
    // The ring's far half goes behind the planet, the near half in front.
    asset_paint(img, 0xD8D0B0, [&](float x, float y) { return y < cy && ring(x, y, r) && !ring(x, y, r * 0.8f); });
    asset_paint(img, 0xF08020, [&](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; });
    asset_shade(img, 0x401000, [&](float x, float y) {
        float d = std::sqrt((x - cx + 14) * (x - cx + 14) + (y - cy + 14) * (y - cy + 14));
        bool in = (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
        return in ? _smooth(28, 66, d) * 0.8f : 0.0f;
    });
    asset_paint(img, 0xD8D0B0, [&](float x, float y) { return y > cy && ring(x, y, r) && !ring(x, y, r * 0.8f); });

    // The wordmark right of the planet, as wide as the room there allows, with a dark shadow that
    // keeps it legible on a light background; white at the top shading to a pale blue.
    int tw = 0, th = 0;
    std::vector<float> ink = asset_text_ink("DejaVuSans-Bold.ttf", "ORVANE", 100, &tw, &th);
    if (ink.empty()) return false;
    const int room_x0 = 146, room_x1 = W - 8;
    const float fit = std::min(1.0f, float(room_x1 - room_x0) / float(tw));
    const float sw = tw * fit, sh = th * fit;
    const float ox = room_x0 + (room_x1 - room_x0 - sw) / 2, oy = (H - sh) / 2;
    auto coverage = [&](float x, float y) {
        int ix = int((x - ox) / fit), iy = int((y - oy) / fit);
        if (x < ox || y < oy || ix < 0 || iy < 0 || ix >= tw || iy >= th) return 0.0f;
        return ink[static_cast<size_t>(iy) * tw + ix];
    };
    asset_shade(img, 0x0A1430, [&](float x, float y) { return 0.7f * coverage(x - 3, y - 3); });
    asset_shade(img, 0xF4F6FF, [&](float x, float y) { return coverage(x, y); });
    asset_shade(img, 0x8CB8FF, [&](float x, float y) { return coverage(x, y) * 0.7f * std::max(0.0f, (y - oy) / sh); });
    return _write("logo", img);
}

// The window icon: the logo's ringed planet alone, on a transparent square.
static bool _images_icon() {
    const int S = 64;
    AssetImage img = asset_image(S, S);
    const float c = S / 2.0f, r = 18;
    auto ring = [&](float x, float y, float outer) {
        float dx = (x - c) / (outer * 1.7f), dy = (y - c) / (outer * 0.45f);
        return dx * dx + dy * dy <= 1;
    };
    asset_paint(img, 0xD8D0B0, [&](float x, float y) { return y < c && ring(x, y, r) && !ring(x, y, r * 0.8f); });
    asset_paint(img, 0xF08020, [&](float x, float y) { return (x - c) * (x - c) + (y - c) * (y - c) <= r * r; });
    asset_paint(img, 0xD8D0B0, [&](float x, float y) { return y > c && ring(x, y, r) && !ring(x, y, r * 0.8f); });
    return _write("icon", img);
}

bool assetgen_images() {
    bool ok = true;
    ok &= _images_white();
    ok &= _images_line();
    ok &= _images_corners();
    ok &= _images_ship();
    ok &= _images_spark();
    ok &= _images_star();
    ok &= _images_backgrounds();
    ok &= _images_you();
    ok &= _images_planet_textures();
    ok &= _images_planet_aura();
    ok &= _images_icon_zoom();
    ok &= _images_slider();
    ok &= _images_flags();
    ok &= _images_wings();
    ok &= _images_stars();
    ok &= _images_logo();
    ok &= _images_icon();
    return ok;
}
