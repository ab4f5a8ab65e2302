// The front-end menus' pictures: the main menu's, the bars' and the settings tabs' icons (white, tinted when drawn) and
// the top rank badge of the stats page.
#include <cmath>

#include "assetgen.h"

namespace {

float _menus_clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

float _menus_segment(float px, float py, const float s[4]) {
    float vx = s[2] - s[0], vy = s[3] - s[1];
    float t = _menus_clamp01(((px - s[0]) * vx + (py - s[1]) * vy) / (vx * vx + vy * vy));
    float dx = px - (s[0] + t * vx), dy = py - (s[1] + t * vy);
    return std::sqrt(dx * dx + dy * dy);
}

// White strokes of the given half width over segments in a 64-unit square, plus filled shapes.
bool _menus_icon(const char* file, const float (*segments)[4], int count, float half_width,
                 const std::function<bool(float, float)>& fill = nullptr) {
    AssetImage img = asset_image(64, 64);
    asset_shade(img, 0xFFFFFF, [&](float x, float y) {
        float d = 1e9f;
        for (int i = 0; i < count; i++) d = std::fmin(d, _menus_segment(x, y, segments[i]));
        return _menus_clamp01(half_width + 0.5f - d);
    });
    if (fill) asset_paint(img, 0xFFFFFF, fill);
    return asset_write_png(file, img);
}

bool _menus_ring(float x, float y, float cx, float cy, float r, float half) {
    float d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
    return std::fabs(d - r) <= half;
}

}  // namespace

bool assetgen_menus() {
    bool ok = true;
    // A triangle pointing right.
    ok &= _menus_icon("icon-play.png", nullptr, 0, 0, [](float x, float y) {
        return x >= 18 && x <= 52 && std::fabs(y - 32) <= (52 - x) * 0.6f;
    });
    // A page with lines of text.
    const float news[][4] = {{14, 10, 50, 10}, {50, 10, 50, 54}, {50, 54, 14, 54}, {14, 54, 14, 10},
                             {22, 22, 42, 22}, {22, 32, 42, 32}, {22, 42, 36, 42}};
    ok &= _menus_icon("icon-news.png", news, 7, 3);
    // A target: two rings and a dot.
    ok &= _menus_icon("icon-practice.png", nullptr, 0, 0, [](float x, float y) {
        return _menus_ring(x, y, 32, 32, 24, 3) || _menus_ring(x, y, 32, 32, 13, 3) ||
               (x - 32) * (x - 32) + (y - 32) * (y - 32) <= 16;
    });
    // A puzzle piece, drawn as a square with a knob on top and on the right.
    ok &= _menus_icon("icon-mods.png", nullptr, 0, 0, [](float x, float y) {
        bool body = x >= 12 && x <= 46 && y >= 18 && y <= 52;
        bool knob_top = (x - 29) * (x - 29) + (y - 14) * (y - 14) <= 49;
        bool knob_right = (x - 50) * (x - 50) + (y - 35) * (y - 35) <= 49;
        return body || knob_top || knob_right;
    });
    // Two speech bubbles.
    const float forums[][4] = {{8, 12, 40, 12}, {40, 12, 40, 34}, {40, 34, 18, 34}, {18, 34, 10, 42},
                               {10, 42, 12, 34}, {12, 34, 8, 34}, {8, 34, 8, 12}, {46, 22, 56, 22},
                               {56, 22, 56, 46}, {56, 46, 52, 46}, {52, 46, 54, 54}, {54, 54, 44, 46},
                               {44, 46, 26, 46}, {26, 46, 26, 40}};
    ok &= _menus_icon("icon-forums.png", forums, 14, 2.5f);
    // A five-pointed star.
    ok &= _menus_icon("icon-review.png", nullptr, 0, 0, [](float x, float y) {
        float dx = x - 32, dy = y - 34;
        float a = std::atan2(dy, dx) + 3.14159265f / 2;
        float r = std::sqrt(dx * dx + dy * dy);
        float k = std::fabs(std::fmod(a * 5 / (2 * 3.14159265f) + 100.5f, 1.0f) - 0.5f) * 2;  // 1 at a point
        return r <= 11 + 15 * k * k;
    });
    // An "i" in a ring.
    const float about[][4] = {{32, 28, 32, 46}};
    ok &= _menus_icon("icon-about.png", about, 1, 3.5f, [](float x, float y) {
        return _menus_ring(x, y, 32, 32, 25, 3) || (x - 32) * (x - 32) + (y - 19) * (y - 19) <= 16;
    });
    // Three bars.
    const float menu[][4] = {{12, 18, 52, 18}, {12, 32, 52, 32}, {12, 46, 52, 46}};
    ok &= _menus_icon("icon-menu.png", menu, 3, 4);
    // A question mark.
    const float help[][4] = {{22, 20, 26, 12}, {26, 12, 38, 12}, {38, 12, 42, 20}, {42, 20, 42, 26},
                             {42, 26, 32, 34}, {32, 34, 32, 42}};
    ok &= _menus_icon("icon-help.png", help, 6, 4, [](float x, float y) {
        return (x - 32) * (x - 32) + (y - 52) * (y - 52) <= 20;
    });
    // The settings tabs. A head and shoulders.
    ok &= _menus_icon("icon-account.png", nullptr, 0, 0, [](float x, float y) {
        bool head = (x - 32) * (x - 32) + (y - 22) * (y - 22) <= 121;
        bool shoulders = y >= 38 && y <= 56 && (x - 32) * (x - 32) + (y - 58) * (y - 58) <= 484;
        return head || shoulders;
    });
    // A speaker and two sound arcs.
    ok &= _menus_icon("icon-audio.png", nullptr, 0, 0, [](float x, float y) {
        bool box = x >= 10 && x <= 20 && y >= 24 && y <= 40;
        bool cone = x >= 20 && x <= 32 && std::fabs(y - 32) <= 8 + (x - 20);
        bool right = x > 36;
        return box || cone || (right && (_menus_ring(x, y, 32, 32, 12, 2.5f) || _menus_ring(x, y, 32, 32, 22, 2.5f)));
    });
    // A screen on a stand.
    const float video[][4] = {{8, 12, 56, 12}, {56, 12, 56, 42}, {56, 42, 8, 42}, {8, 42, 8, 12},
                              {32, 42, 32, 52}, {20, 54, 44, 54}};
    ok &= _menus_icon("icon-video.png", video, 6, 3);
    // Three heads side by side.
    ok &= _menus_icon("icon-clans.png", nullptr, 0, 0, [](float x, float y) {
        for (float cx : {14.0f, 32.0f, 50.0f}) {
            float top = cx == 32.0f ? 18 : 24;
            if ((x - cx) * (x - cx) + (y - top) * (y - top) <= 49) return true;
            if (y >= top + 10 && y <= 54 && std::fabs(x - cx) <= 9) return true;
        }
        return false;
    });
    // Three sliders with their knobs.
    const float controls[][4] = {{10, 16, 54, 16}, {10, 32, 54, 32}, {10, 48, 54, 48}};
    ok &= _menus_icon("icon-controls.png", controls, 3, 2, [](float x, float y) {
        return (x - 22) * (x - 22) + (y - 16) * (y - 16) <= 36 || (x - 42) * (x - 42) + (y - 32) * (y - 32) <= 36 ||
               (x - 28) * (x - 28) + (y - 48) * (y - 48) <= 36;
    });
    // Three dots.
    ok &= _menus_icon("icon-more.png", nullptr, 0, 0, [](float x, float y) {
        for (float cx : {14.0f, 32.0f, 50.0f})
            if ((x - cx) * (x - cx) + (y - 32) * (y - 32) <= 36) return true;
        return false;
    });
    // The top rank: a gold star on a dark shield.
    AssetImage badge = asset_image(96, 64);
    auto shield = [](float x, float y, float inset) {
        float u = std::fabs(x - 48), top = 4 + inset, half = 26 - inset, bottom = 60 - inset * 1.4f;
        if (y < top || u > half) return false;
        return y <= 32 || (y <= bottom && u <= half * (bottom - y) / (bottom - 32));
    };
    asset_paint(badge, 0x202020, [&](float x, float y) { return shield(x, y, 0); });
    asset_paint(badge, 0xF0D060, [&](float x, float y) { return shield(x, y, 2); });
    asset_paint(badge, 0x3050A0, [&](float x, float y) { return shield(x, y, 5); });
    asset_paint(badge, 0xF0D060, [](float x, float y) {
        float dx = x - 48, dy = y - 28;
        float a = std::atan2(dy, dx) + 3.14159265f / 2;
        float k = std::fabs(std::fmod(a * 5 / (2 * 3.14159265f) + 100.5f, 1.0f) - 0.5f) * 2;
        return std::sqrt(dx * dx + dy * dy) <= 6 + 9 * k * k;
    });
    ok &= asset_write_png("rank10.png", badge);
    return ok;
}
