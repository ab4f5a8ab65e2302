// Collisions by recursive halving of space, with categories, masks and groups deciding who moves.
#include "orvane_collide.h"

#include <cmath>

static int _collide_list[COLLIDE_LIST];
static int _collide_passes = 0;
// A compact copy of each colliding item's box for the pass, so the halving does not walk 640-byte slots.
static float _collide_box[ORVANE_ITEMS][4];
// The pass in which each slot was collected, and its radius then: contact sizes without touching slots.
static int _collide_seen[ORVANE_ITEMS];
static float _collide_radius[ORVANE_ITEMS];

int collide_pass_count() { return _collide_passes; }

void collide_loop(Orvane& world) {
    _collide_passes++;
    int count = 0;
    float x0 = 99999, y0 = 99999, x1 = -99999, y1 = -99999;
    for (int n = 1; n < world.high_water && count < COLLIDE_LIST; n++) {
        Item& item = world.items[n];
        if (item.in_use != 1 || !item.has_collide) continue;
        float r = item.collide_r;
        item.box_x0 = item.position_x - r;
        item.box_y0 = item.position_y - r;
        item.box_x1 = item.position_x + r;
        item.box_y1 = item.position_y + r;
        _collide_list[count++] = n;
        _collide_seen[n] = _collide_passes;
        _collide_radius[n] = r;
        float* box = _collide_box[n];
        box[0] = item.box_x0, box[1] = item.box_y0, box[2] = item.box_x1, box[3] = item.box_y1;
        if (box[0] < x0) x0 = box[0];
        if (box[1] < y0) y0 = box[1];
        if (box[2] > x1) x1 = box[2];
        if (box[3] > y1) y1 = box[3];
    }
    collide_split_x0(world, _collide_list, count, COLLIDE_LIST, x0, y0, x1, y1);
}

// The shared splitting loop. Each split writes the half that stays in the loop first, at list[0..a),
// and the half that recurses after it, at list[a..a+b), built past the end of the input and moved down.
// Splits alternate axes: an x split is followed by a y split in both halves, and the other way round.
static void _collide_split(Orvane& world, int list[], int count, int room, float x0, float y0, float x1, float y1,
                           bool split_x, bool high_goes_on_x, bool high_goes_on_y) {
    for (;;) {
        if (count < 2) return;
        if (count <= COLLIDE_WINDOW || room < 2 * count || (x1 - x0 < 4 && y1 - y0 < 4)) {
            collide_do(world, list, count);
            return;
        }
        bool high_goes_on = split_x ? high_goes_on_x : high_goes_on_y;
        float m = split_x ? (x0 + x1) / 2 : (y0 + y1) / 2;
        int stay = 0, away = 0;
        int* built = list + count;
        for (int i = 0; i < count; i++) {
            int k = list[i];
            const float* box = _collide_box[k];
            float lo = split_x ? box[0] : box[1];
            float hi = split_x ? box[2] : box[3];
            int low = lo < m, high = hi > m;
            // Written without branches; list[stay] is never ahead of list[i], so the compaction reads
            // before it writes, and built[] stays inside the room.
            list[stay] = k;
            stay += high_goes_on ? high : low;
            built[away] = k;
            away += high_goes_on ? low : high;
        }
        for (int i = 0; i < away; i++) list[stay + i] = built[i];

        float ax0 = x0, ay0 = y0, ax1 = x1, ay1 = y1;  // the recursing half's cell
        float sx0 = x0, sy0 = y0, sx1 = x1, sy1 = y1;  // the staying half's cell
        if (split_x) {
            if (high_goes_on) ax1 = sx0 = m; else ax0 = sx1 = m;
        } else {
            if (high_goes_on) ay1 = sy0 = m; else ay0 = sy1 = m;
        }
        _collide_split(world, list + stay, away, room - stay, ax0, ay0, ax1, ay1, !split_x, high_goes_on_x,
                       high_goes_on_y);
        count = stay;
        x0 = sx0, y0 = sy0, x1 = sx1, y1 = sy1;
        split_x = !split_x;
    }
}

// x splits recurse into the high-x half first, y splits into the low-y half first.
void collide_split_x0(Orvane& world, int list[], int count, int room, float x0, float y0, float x1, float y1) {
    _collide_split(world, list, count, room, x0, y0, x1, y1, true, false, true);
}
void collide_split_y1(Orvane& world, int list[], int count, int room, float x0, float y0, float x1, float y1) {
    _collide_split(world, list, count, room, x0, y0, x1, y1, false, false, true);
}
// The mirrored pair: x splits recurse into the low-x half, y splits into the high-y half.
void collide_split_x1(Orvane& world, int list[], int count, int room, float x0, float y0, float x1, float y1) {
    _collide_split(world, list, count, room, x0, y0, x1, y1, true, true, false);
}
void collide_split_y0(Orvane& world, int list[], int count, int room, float x0, float y0, float x1, float y1) {
    _collide_split(world, list, count, room, x0, y0, x1, y1, false, true, false);
}

// A random direction for coincident centres, as the step's formula draws it.
static void _collide_random_dir(double& dx, double& dy) {
    dx = (orvane_rand() / 32767.0 * 200 - 100) / 100;
    dy = (orvane_rand() / 32767.0 * 200 - 100) / 100;
}

// Moves a and/or b apart to distance R around their area-weighted centre, (dx, dy) pointing from a to b.
static void _collide_push(Item& a, Item& b, double dx, double dy, double d, double R, bool move_a, bool move_b) {
    double wa = a.area, wb = b.area, sum = wa + wb;
    // Items without mass (mods' own colliding items) weigh the same instead of dividing by zero.
    if (!(sum > 0)) wa = wb = 1, sum = 2;
    double cx = (a.position_x * wa + b.position_x * wb) / sum;
    double cy = (a.position_y * wa + b.position_y * wb) / sum;
    if (move_a) {
        a.position_x = static_cast<float>(cx - dx * wb * R / (sum * d));
        a.position_y = static_cast<float>(cy - dy * wb * R / (sum * d));
    }
    if (move_b) {
        b.position_x = static_cast<float>(cx + dx * wa * R / (sum * d));
        b.position_y = static_cast<float>(cy + dy * wa * R / (sum * d));
    }
}

static inline void _collide_contact(Orvane& world, Item& a, const Item& b) {
    int c = a.contact_n;
    if (c == 0) {
        a.contact_n = b.n;
        return;
    }
    if (c >= 1 && c < ORVANE_ITEMS && _collide_seen[c] == _collide_passes) {
        if (_collide_radius[c] < b.collide_r) a.contact_n = b.n;
        return;
    }
    // A contact from an earlier pass that no longer collides (or is gone).
    if (!item_live(world, c) || world.items[c].collide_r < b.collide_r) a.contact_n = b.n;
}

void collide_do(Orvane& world, int list[], int count) {
    int start = 0;
    if (count > COLLIDE_WINDOW) {
        start = orvane_rand() % (count - COLLIDE_WINDOW);
        count = COLLIDE_WINDOW;
    }
    // Positions and radii side by side for the pair tests; refreshed whenever a push moves an item.
    Item* cell[COLLIDE_WINDOW];
    float px[COLLIDE_WINDOW], py[COLLIDE_WINDOW], pr[COLLIDE_WINDOW];
    for (int i = 0; i < count; i++) {
        cell[i] = &world.items[list[start + i]];
        px[i] = cell[i]->position_x;
        py[i] = cell[i]->position_y;
        pr[i] = cell[i]->collide_r;
    }
    // A quick float test with a margin rejects most pairs; the exact test follows in double.
    for (int i = 0; i < count; i++) {
        for (int j = i + 1; j < count; j++) {
            float fx = px[j] - px[i], fy = py[j] - py[i], fr = pr[i] + pr[j];
            if (fx * fx + fy * fy > fr * fr * 1.001f + 1e-3f) continue;
            double dx = static_cast<double>(px[j]) - px[i];
            double dy = static_cast<double>(py[j]) - py[i];
            double R = static_cast<double>(pr[i]) + pr[j];
            double d2 = dx * dx + dy * dy;
            if (d2 > R * R) continue;

            Item& a = *cell[i];
            Item& b = *cell[j];
            _collide_contact(world, a, b);
            _collide_contact(world, b, a);

            bool move_a = (a.collide_mask & b.collide_category) != 0 || b.collide_category == a.collide_group;
            bool move_b = (b.collide_mask & a.collide_category) != 0 || a.collide_category == b.collide_group;
            if (!move_a && !move_b) continue;

            double d = std::sqrt(d2);
            if (d < 0.001) {
                _collide_random_dir(dx, dy);
                d = 1;
            }
            _collide_push(a, b, dx, dy, d, R, move_a, move_b);
            px[i] = a.position_x, py[i] = a.position_y;
            px[j] = b.position_x, py[j] = b.position_y;
        }
    }
}

void gc_do_collide(Orvane& world, Item* a, Item* b) {
    (void)world;
    if (!a || !b || a == b) return;
    double nx = static_cast<double>(a->position_x) - b->position_x;
    double ny = static_cast<double>(a->position_y) - b->position_y;
    double d = std::sqrt(nx * nx + ny * ny);
    if (d > 0) nx /= d, ny /= d;

    double wa = a->area, wb = b->area, sum = wa + wb;
    if (!(sum > 0)) wa = wb = 1, sum = 2;
    double p = 2 * ((a->motion_vx * nx + a->motion_vy * ny) - (b->motion_vx * nx + b->motion_vy * ny)) / sum;
    a->motion_vx = static_cast<float>(a->motion_vx - wb * p * nx);
    a->motion_vy = static_cast<float>(a->motion_vy - wb * p * ny);
    b->motion_vx = static_cast<float>(b->motion_vx + wa * p * nx);
    b->motion_vy = static_cast<float>(b->motion_vy + wa * p * ny);

    double R = static_cast<double>(a->collide_r) + b->collide_r;
    if (d < R) {
        double dx = -nx * d, dy = -ny * d;  // from a to b
        if (d < 0.001) {
            _collide_random_dir(dx, dy);
            d = 1;
        }
        _collide_push(*a, *b, dx, dy, d, R, true, true);
    }
}
