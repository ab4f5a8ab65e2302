// The widget toolkit's pictures: every "gui-" skin with its hover image (name + "o"), the icons the
// screens name, the plain "black", "blank" and "fade", and the white trophy shine layers (tinted when drawn).
// Skins are drawn nine-slice: all shading lies in the outer thirds, the middle third is flat, so
// stretching the edges and the centre never smears a detail.
#include <cmath>
#include <string>

#include "assetgen.h"

namespace {

float _clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

uint32_t _mix(uint32_t a, uint32_t b, float t) {
    uint32_t out = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        float ca = float(a >> shift & 255), cb = float(b >> shift & 255);
        out |= uint32_t(std::lround(ca + (cb - ca) * t)) << shift;
    }
    return out;
}

// Signed distance from a pixel centre to a rounded rectangle inset by half a pixel; negative inside.
// With top_only the bottom corners are square (tabs).
float _rounded_distance(int w, int h, float radius, bool top_only, int x, int y) {
    float px = x + 0.5f, py = y + 0.5f;
    float hw = w * 0.5f - 0.5f, hh = h * 0.5f - 0.5f;
    float r = (top_only && py > h * 0.5f) ? 0.0f : radius;
    float qx = std::fabs(px - w * 0.5f) - (hw - r), qy = std::fabs(py - h * 0.5f) - (hh - r);
    float ox = qx > 0 ? qx : 0, oy = qy > 0 ? qy : 0;
    float inside = std::fmax(qx, qy);
    return std::sqrt(ox * ox + oy * oy) + (inside < 0 ? inside : 0) - r;
}

struct Skin {
    const char* name;
    int w, h;
    float radius;
    float border;
    uint32_t fill, rim;
    int alpha;  // of the fill; the rim is opaque
    bool top_only;
};

// The top quarter carries a sheen and the bottom quarter a shade, inside the outer thirds.
uint32_t _skin_fill_at(const Skin& s, int y) {
    float rows = s.h / 4.0f;
    float top = _clamp01(1 - y / rows), bottom = _clamp01(1 - (s.h - 1 - y) / rows);
    uint32_t c = _mix(s.fill, 0xFFFFFF, 0.25f * top);
    return _mix(c, 0x000000, 0.3f * bottom);
}

bool _write_skin(const Skin& s) {
    AssetImage img = asset_image(s.w, s.h);
    AssetImage over = asset_image(s.w, s.h);
    for (int y = 0; y < s.h; y++) {
        for (int x = 0; x < s.w; x++) {
            float d = _rounded_distance(s.w, s.h, s.radius, s.top_only, x, y);
            float cover = _clamp01(0.5f - d);
            if (cover <= 0) continue;
            float inner = _clamp01(-d - s.border + 0.5f);  // 0 on the rim, 1 in the fill
            uint32_t colour = _mix(s.rim, _skin_fill_at(s, y), inner);
            float alpha = 255 * (1 - inner) + s.alpha * inner;
            asset_set(img, x, y, colour, int(std::lround(alpha * cover)));
            // The hover image: a bright rim fading into a faint wash of light.
            float glow = _clamp01(1 - (-d) / (s.h / 6.0f));
            float wash = 40 + 200 * glow * glow;
            asset_set(over, x, y, 0xFFFFFF, int(std::lround(wash * cover)));
        }
    }
    std::string base = std::string(s.name) + ".png";
    std::string hover = std::string(s.name) + "o.png";
    return asset_write_png(base.c_str(), img) && asset_write_png(hover.c_str(), over);
}

// name, size, corner radius, rim width, fill, rim, fill alpha, square bottom
const Skin _skins[] = {
    {"gui-button1", 48, 48, 10, 2, 0x2A62C8, 0x9CC4FF, 255, false},
    {"gui-button2", 48, 48, 10, 2, 0x2E9A4E, 0xA6F0B8, 255, false},
    {"gui-button3", 48, 48, 10, 2, 0xC0452E, 0xFFB4A0, 255, false},
    {"gui-box1", 48, 48, 8, 1, 0x141C30, 0x46587E, 225, false},
    {"gui-box2", 48, 48, 8, 1, 0x0C1020, 0x34405C, 240, false},
    {"gui-box3", 48, 48, 8, 1, 0x2A3148, 0x7A88AA, 225, false},
    {"gui-error", 48, 48, 10, 2, 0x5A1418, 0xFF6A5A, 235, false},
    {"gui-header", 48, 48, 6, 1, 0x24304C, 0x5E7096, 255, false},
    {"gui-alert", 24, 24, 7, 1, 0xD8262E, 0xFFD0C8, 255, false},
    {"gui-input1", 48, 48, 6, 2, 0x0A0E18, 0x5A6C90, 235, false},
    {"gui-toggle0", 48, 48, 12, 2, 0x303646, 0x7A8296, 255, false},
    {"gui-toggle1", 48, 48, 12, 2, 0x2E9A4E, 0xB6FFC8, 255, false},
    {"gui-option0", 48, 48, 10, 2, 0x262C3C, 0x687088, 255, false},
    {"gui-option1", 48, 48, 10, 2, 0x2A62C8, 0xCFE2FF, 255, false},
    {"gui-scroll1", 48, 48, 10, 1, 0x0C1020, 0x3A4460, 200, false},
    {"gui-scroll2", 48, 48, 10, 1, 0x8A96B4, 0xD6DEF0, 255, false},
    {"gui-slider1", 48, 48, 12, 1, 0x0C1020, 0x3A4460, 220, false},
    {"gui-slider2", 48, 48, 14, 2, 0xC8D2E8, 0xFFFFFF, 255, false},
    {"gui-list1", 48, 48, 4, 1, 0x1A2238, 0x2E3A58, 200, false},
    {"gui-list2", 48, 48, 4, 1, 0x222C46, 0x3A4868, 200, false},
    {"gui-list3", 48, 48, 4, 1, 0x2A3654, 0x4A5A80, 200, false},
    {"gui-sector1", 48, 48, 10, 2, 0x1E4C8C, 0x74A8F0, 240, false},
    {"gui-sector2", 48, 48, 10, 2, 0x6A2A8C, 0xC88CF0, 240, false},
    {"gui-sector3", 48, 48, 10, 2, 0x8C5A1E, 0xF0C074, 240, false},
    {"gui-tab0", 48, 48, 10, 2, 0x1A2238, 0x4A5A80, 235, true},
    {"gui-tab1", 48, 48, 10, 2, 0x243A6A, 0x8AAAE8, 245, true},
    {"gui-tabx", 48, 48, 10, 1, 0x141C30, 0x3A4868, 235, true},
    {"gui-tiny1", 48, 48, 8, 2, 0x2A62C8, 0x9CC4FF, 255, false},
    {"gui-tiny2", 48, 48, 8, 2, 0x2E9A4E, 0xA6F0B8, 255, false},
    {"gui-tiny3", 48, 48, 8, 2, 0xC0452E, 0xFFB4A0, 255, false},
    {"gui-icon0", 48, 48, 12, 2, 0x303646, 0x8A94AC, 255, false},
    {"gui-icon1", 48, 48, 12, 2, 0x2A62C8, 0x9CC4FF, 255, false},
    {"gui-icon2", 48, 48, 12, 2, 0x2E9A4E, 0xA6F0B8, 255, false},
    {"gui-icon3", 48, 48, 12, 2, 0xC0452E, 0xFFB4A0, 255, false},
    {"gui-icon4", 48, 48, 12, 2, 0x8C5A1E, 0xF0C074, 255, false},
    {"gui-xicon1", 48, 48, 16, 2, 0x2A62C8, 0x9CC4FF, 255, false},
    {"gui-xicon2", 48, 48, 16, 2, 0x2E9A4E, 0xA6F0B8, 255, false},
    {"gui-xicon3", 48, 48, 16, 2, 0xC0452E, 0xFFB4A0, 255, false},
    {"gui-ibutton1", 48, 48, 10, 2, 0x2A62C8, 0x9CC4FF, 255, false},
    {"gui-ibutton2", 48, 48, 10, 2, 0x2E9A4E, 0xA6F0B8, 255, false},
    {"gui-ibutton3", 48, 48, 10, 2, 0xC0452E, 0xFFB4A0, 255, false},
    {"gui-clan1", 48, 48, 10, 2, 0x5C4614, 0xF0D27A, 245, false},
};

// Distance from p to the segment a-b.
float _segment_distance(float px, float py, float ax, float ay, float bx, float by) {
    float vx = bx - ax, vy = by - ay;
    float t = _clamp01(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy));
    float dx = px - (ax + t * vx), dy = py - (ay + t * vy);
    return std::sqrt(dx * dx + dy * dy);
}

// White strokes of the given half width over segments given in a 64-unit square.
AssetImage _strokes(const float (*segments)[4], int count, float half_width) {
    AssetImage img = asset_image(64, 64);
    for (int y = 0; y < 64; y++) {
        for (int x = 0; x < 64; x++) {
            float d = 1e9f;
            for (int i = 0; i < count; i++)
                d = std::fmin(d, _segment_distance(x + 0.5f, y + 0.5f, segments[i][0], segments[i][1], segments[i][2],
                                                   segments[i][3]));
            float cover = _clamp01(half_width + 0.5f - d);
            if (cover > 0) asset_set(img, x, y, 0xFFFFFF, int(std::lround(255 * cover)));
        }
    }
    return img;
}

// A tick: the checkbox's on mark and the store's bought mark.
bool _icon_buy() {
    const float tick[][4] = {{14, 34, 27, 47}, {27, 47, 51, 17}};
    return asset_write_png("icon-buy.png", _strokes(tick, 2, 5));
}

// A power symbol: an open ring with a bar through its gap.
bool _icon_quit() {
    AssetImage img = asset_image(64, 64);
    for (int y = 0; y < 64; y++) {
        for (int x = 0; x < 64; x++) {
            float dx = x + 0.5f - 32, dy = y + 0.5f - 34;
            float ring = std::fabs(std::sqrt(dx * dx + dy * dy) - 20) - 4;
            float angle = std::atan2(dx, -dy);  // 0 straight up
            if (std::fabs(angle) < 0.6f) ring = 1e9f;
            float bar = _segment_distance(x + 0.5f, y + 0.5f, 32, 8, 32, 32) - 4;
            float cover = _clamp01(0.5f - std::fmin(ring, bar));
            if (cover > 0) asset_set(img, x, y, 0xFFFFFF, int(std::lround(255 * cover)));
        }
    }
    // The layout test screen names its quit icon "quit".
    return asset_write_png("icon-quit.png", img) && asset_write_png("quit.png", img);
}

// A gear: eight teeth around a ring with a hole.
bool _icon_settings() {
    AssetImage img = asset_image(64, 64);
    for (int y = 0; y < 64; y++) {
        for (int x = 0; x < 64; x++) {
            float dx = x + 0.5f - 32, dy = y + 0.5f - 32;
            float r = std::sqrt(dx * dx + dy * dy);
            float a = std::atan2(dy, dx);
            float tooth = std::cos(8 * a) > 0.2f ? 28.0f : 21.0f;
            float outer = r - tooth, hole = 9 - r;
            float cover = _clamp01(0.5f - std::fmax(outer, hole));
            if (cover > 0) asset_set(img, x, y, 0xFFFFFF, int(std::lround(255 * cover)));
        }
    }
    return asset_write_png("icon-settings.png", img);
}

// Two upright bars: the pause icon.
bool _icon_pause() {
    const float bars[][4] = {{23, 16, 23, 48}, {41, 16, 41, 48}};
    return asset_write_png("icon-pause.png", _strokes(bars, 2, 5));
}

// A speech bubble: the chat icon.
bool _icon_chat() {
    AssetImage img = asset_image(64, 64);
    for (int y = 0; y < 64; y++) {
        for (int x = 0; x < 64; x++) {
            float dx = (x + 0.5f - 32) / 27, dy = (y + 0.5f - 27) / 19;
            float body = (std::sqrt(dx * dx + dy * dy) - 1) * 19;
            float tail = _segment_distance(x + 0.5f, y + 0.5f, 22, 40, 13, 55) - 4;
            float cover = _clamp01(0.5f - std::fmin(body, tail));
            if (cover > 0) asset_set(img, x, y, 0xFFFFFF, int(std::lround(255 * cover)));
        }
    }
    return asset_write_png("chat-icon.png", img);
}

// The chat's drag tab: three grip lines.
bool _chat_tab() {
    AssetImage img = asset_image(40, 16);
    for (int y = 0; y < 16; y++)
        for (int x = 4; x < 36; x++)
            if (y % 5 == 2 || y % 5 == 3) asset_set(img, x, y, 0xFFFFFF, 200);
    return asset_write_png("chat-tab.png", img);
}

bool _plain(const char* name, int w, int h, int alpha_top, int alpha_bottom) {
    AssetImage img = asset_image(w, h);
    for (int y = 0; y < h; y++) {
        float t = h > 1 ? float(y) / float(h - 1) : 0;
        int alpha = int(std::lround(alpha_top + (alpha_bottom - alpha_top) * t));
        for (int x = 0; x < w; x++) asset_set(img, x, y, 0x000000, alpha);
    }
    return asset_write_png(name, img);
}

// A white layer of 128 x 128 whose alpha comes from a function of the centred position (-1..1).
template <typename F>
bool _trophy_layer(const char* name, int w, int h, F alpha_at) {
    AssetImage img = asset_image(w, h);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            float u = (x + 0.5f) / w * 2 - 1, v = (y + 0.5f) / h * 2 - 1;
            asset_set(img, x, y, 0xFFFFFF, int(std::lround(255 * _clamp01(alpha_at(u, v)))));
        }
    }
    return asset_write_png(name, img);
}

bool _trophies() {
    bool ok = true;
    ok &= _trophy_layer("trophy-shineglow.png", 128, 128, [](float u, float v) {
        float r = std::sqrt(u * u + v * v);
        return (1 - r) * (1 - r);
    });
    ok &= _trophy_layer("trophy-shineburst.png", 128, 128, [](float u, float v) {
        float r = std::sqrt(u * u + v * v);
        float rays = std::pow(std::fabs(std::cos(8 * std::atan2(v, u))), 6.0f);
        return rays * (1 - r) * 0.9f;
    });
    // A soft horizontal band across the middle: swept down over the trophy.
    ok &= _trophy_layer("trophy-shineline.png", 32, 128, [](float, float v) { return std::exp(-v * v * 40) * 0.8f; });
    ok &= _trophy_layer("trophy-shinestar.png", 64, 64, [](float u, float v) {
        float r = std::sqrt(u * u + v * v);
        float spikes = std::exp(-std::fabs(u) * 12) + std::exp(-std::fabs(v) * 12);
        return (spikes + std::exp(-r * r * 30)) * (1 - r);
    });
    return ok;
}

}  // namespace

bool assetgen_gui() {
    bool ok = true;
    for (const Skin& s : _skins) ok &= _write_skin(s);
    ok &= _icon_buy();
    ok &= _icon_quit();
    ok &= _icon_settings();
    ok &= _icon_chat();
    ok &= _icon_pause();
    ok &= _chat_tab();
    ok &= _plain("black.png", 8, 8, 255, 255);
    ok &= _plain("blank.png", 8, 8, 0, 0);
    // A shadow: clear at the top, dark at the bottom (drawn upside down under a scroll box's top edge).
    ok &= _plain("fade.png", 4, 32, 0, 255);
    ok &= _trophies();
    return ok;
}
