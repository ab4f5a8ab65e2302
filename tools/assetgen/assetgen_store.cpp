// The store screen's pictures: the coin its prices are shown with and the cancel button's cross.
#include <cmath>

#include "assetgen.h"

namespace {

float _store_segment(float px, float py, float ax, float ay, float bx, float by) {
    float vx = bx - ax, vy = by - ay;
    float t = ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy);
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    float dx = px - (ax + t * vx), dy = py - (ay + t * vy);
    return std::sqrt(dx * dx + dy * dy);
}

float _store_distance(float x, float y, float cx, float cy) {
    return std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
}

// A gold coin: a darker rim, a lighter face and a raised star in the middle, lit from the top left.
bool _store_coin() {
    AssetImage img = asset_image(64, 64);
    asset_paint(img, 0x9A6A10, [](float x, float y) { return _store_distance(x, y, 32, 32) <= 30; });
    asset_paint(img, 0xF2C230, [](float x, float y) { return _store_distance(x, y, 32, 32) <= 25; });
    asset_shade(img, 0xFFF2B0, [](float x, float y) {
        float d = _store_distance(x, y, 24, 22);
        return _store_distance(x, y, 32, 32) <= 25 && d < 16 ? 0.5f * (1 - d / 16) : 0.0f;
    });
    asset_paint(img, 0xB8860B, [](float x, float y) {
        float dx = x - 32, dy = y - 33;
        float r = std::sqrt(dx * dx + dy * dy);
        float a = std::atan2(dy, dx) + 3.14159265f / 2;
        float k = std::fabs(std::fmod(a * 5 / (2 * 3.14159265f) + 100.5f, 1.0f) - 0.5f) * 2;  // 1 at a point
        return r <= 6 + 9 * k * k;
    });
    return asset_write_png("coin.png", img);
}

// A white cross, tinted by the button it sits on.
bool _store_icon_cancel() {
    AssetImage img = asset_image(64, 64);
    asset_shade(img, 0xFFFFFF, [](float x, float y) {
        float d = std::fmin(_store_segment(x, y, 17, 17, 47, 47), _store_segment(x, y, 47, 17, 17, 47));
        float cover = 5.5f - d;
        return cover < 0 ? 0.0f : cover > 1 ? 1.0f : cover;
    });
    return asset_write_png("icon-cancel.png", img);
}

}  // namespace

bool assetgen_store() {
    bool ok = _store_coin();
    ok &= _store_icon_cancel();
    return ok;
}
