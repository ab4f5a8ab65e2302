// Collisions by recursive halving of space, with categories, masks and groups deciding who moves.
#include "orvane_collide.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

static int _collide_list[COLLIDE_LIST];
int _collide_passes = 0;
// A compact copy of each colliding item's box for the pass, so the halving does not walk 640-byte slots.
static float _collide_box[ORVANE_ITEMS][4];
int _collide_seen[ORVANE_ITEMS];
CollideBody _collide_body[ORVANE_ITEMS];

int collide_pass_count() { return _collide_passes; }

void collide_put_back(Orvane& world) {
    for (int n = 1; n < world.high_water; n++) collide_put_back_one(world, n);
}

static void _collide_split(Orvane& world, int list[], int count, int room, float x0, float y0, float x1, float y1,
                           bool split_x, bool high_goes_on_x, bool high_goes_on_y);
static void collide_do(Orvane& world, int list[], int count);

void collide_loop(Orvane& world) {
    collide_pass(world);
    collide_put_back(world);
}

void collide_pass(Orvane& world) {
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
        _collide_body[n] = CollideBody{item.position_x, item.position_y, r, item.area, item.collide_category,
                                       item.collide_mask, item.collide_group, item.contact_n};
        float* box = _collide_box[n];
        box[0] = item.box_x0, box[1] = item.box_y0, box[2] = item.box_x1, box[3] = item.box_y1;
        if (box[0] < x0) x0 = box[0];
        if (box[1] < y0) y0 = box[1];
        if (box[2] > x1) x1 = box[2];
        if (box[3] > y1) y1 = box[3];
    }
    // x splits recurse into the high-x half first, y splits into the low-y half first.
    _collide_split(world, _collide_list, count, COLLIDE_LIST, x0, y0, x1, y1, true, false, true);
}

// Parts list[0..count) at m on one axis (0 x, 1 y) of the boxes: the items reaching below m and those
// reaching above it (both for an item across m), in list order. The half that stays is compacted into
// list[0..), the other written to away_list[0..); returns the size of the first, sets away to the other's.
// list[stay] is never ahead of the entry being read, so the compaction reads before it writes.
static int _collide_halve_plain(int list[], int count, int axis, float m, bool high_stays, int away_list[],
                                int& away) {
    int stay = 0;
    away = 0;
    for (int i = 0; i < count; i++) {
        int k = list[i];
        int low = _collide_box[k][axis] < m, high = _collide_box[k][axis + 2] > m;
        // Written without branches.
        list[stay] = k;
        stay += high_stays ? high : low;
        away_list[away] = k;
        away += high_stays ? low : high;
    }
    return stay;
}

#if defined(__GNUC__) && defined(__x86_64__)
// The same, sixteen items at a time where the processor has the 512-bit instructions.
__attribute__((target("avx512f"))) static int _collide_halve_wide(int list[], int count, int axis, float m,
                                                                    bool high_stays, int away_list[], int& away) {
    int stay = 0;
    away = 0;
    const __m512 mid = _mm512_set1_ps(m);
    const float* lo_base = &_collide_box[0][axis];
    for (int i = 0; i < count; i += 16) {
        __mmask16 in = count - i >= 16 ? 0xffff : static_cast<__mmask16>((1u << (count - i)) - 1);
        __m512i k = _mm512_maskz_loadu_epi32(in, list + i);
        __m512i at = _mm512_add_epi32(k, k);  // steps of 8 bytes: a box of four floats is two
        __m512 lo = _mm512_mask_i32gather_ps(mid, in, at, lo_base, 8);
        __m512 hi = _mm512_mask_i32gather_ps(mid, in, at, lo_base + 2, 8);
        __mmask16 low = _mm512_mask_cmp_ps_mask(in, lo, mid, _CMP_LT_OQ);
        __mmask16 high = _mm512_mask_cmp_ps_mask(in, hi, mid, _CMP_GT_OQ);
        __mmask16 to_stay = high_stays ? high : low, to_away = high_stays ? low : high;
        int s = __builtin_popcount(to_stay), a = __builtin_popcount(to_away);
        _mm512_mask_storeu_epi32(list + stay, static_cast<__mmask16>((1u << s) - 1),
                                 _mm512_maskz_compress_epi32(to_stay, k));
        _mm512_mask_storeu_epi32(away_list + away, static_cast<__mmask16>((1u << a) - 1),
                                 _mm512_maskz_compress_epi32(to_away, k));
        stay += s;
        away += a;
    }
    return stay;
}

static bool _collide_wide_allowed = true;

void collide_allow_wide(bool allowed) { _collide_wide_allowed = allowed; }

static bool _collide_wide() {
    // Initialised here too, in case a pass runs before the compiler's own start-up has asked the processor.
    static const bool wide = (__builtin_cpu_init(), __builtin_cpu_supports("avx512f"));
    return wide && _collide_wide_allowed;
}

static int _collide_halve(int list[], int count, int axis, float m, bool high_stays, int away_list[], int& away) {
    if (_collide_wide()) return _collide_halve_wide(list, count, axis, m, high_stays, away_list, away);
    return _collide_halve_plain(list, count, axis, m, high_stays, away_list, away);
}
#else
void collide_allow_wide(bool) {}

static bool _collide_wide() { return false; }

static int _collide_halve(int list[], int count, int axis, float m, bool high_stays, int away_list[], int& away) {
    return _collide_halve_plain(list, count, axis, m, high_stays, away_list, away);
}
#endif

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
        int* built = list + count;
        int away = 0;
        int stay = _collide_halve(list, count, split_x ? 0 : 1, m, high_goes_on, built, away);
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

// A random direction for coincident centres, as the step's formula draws it.
static void _collide_random_dir(double& dx, double& dy) {
    dx = (orvane_rand() / 32767.0 * 200 - 100) / 100;
    dy = (orvane_rand() / 32767.0 * 200 - 100) / 100;
}

// Moves a and/or b (positions and weights given) apart to distance R around their area-weighted centre,
// (dx, dy) pointing from a to b.
static inline void _collide_apart(float& ax, float& ay, float& bx, float& by, double wa, double wb, double dx,
                                  double dy, double d, double R, bool move_a, bool move_b) {
    double sum = wa + wb;
    // Items without mass (mods' own colliding items) weigh the same instead of dividing by zero.
    if (!(sum > 0)) wa = wb = 1, sum = 2;
#ifdef __SSE2__
    // x and y side by side: the same operations in the same order, so the same roundings, with half the
    // divisions; items of equal weight move by one and the same offset.
    const __m128d sums = _mm_set1_pd(sum), q = _mm_set1_pd(sum * d), Rs = _mm_set1_pd(R);
    const __m128d wa2 = _mm_set1_pd(wa), wb2 = _mm_set1_pd(wb), dxy = _mm_set_pd(dy, dx);
    __m128d c = _mm_div_pd(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_set_ps(0, 0, ay, ax)), wa2),
                                      _mm_mul_pd(_mm_cvtps_pd(_mm_set_ps(0, 0, by, bx)), wb2)),
                           sums);
    __m128d off_a = _mm_div_pd(_mm_mul_pd(_mm_mul_pd(dxy, wb2), Rs), q);
    __m128d off_b = wa == wb ? off_a : _mm_div_pd(_mm_mul_pd(_mm_mul_pd(dxy, wa2), Rs), q);
    alignas(16) float out[4];
    if (move_a) {
        _mm_store_ps(out, _mm_cvtpd_ps(_mm_sub_pd(c, off_a)));
        ax = out[0], ay = out[1];
    }
    if (move_b) {
        _mm_store_ps(out, _mm_cvtpd_ps(_mm_add_pd(c, off_b)));
        bx = out[0], by = out[1];
    }
#else
    double cx = (ax * wa + bx * wb) / sum;
    double cy = (ay * wa + by * wb) / sum;
    if (move_a) {
        ax = static_cast<float>(cx - dx * wb * R / (sum * d));
        ay = static_cast<float>(cy - dy * wb * R / (sum * d));
    }
    if (move_b) {
        bx = static_cast<float>(cx + dx * wa * R / (sum * d));
        by = static_cast<float>(cy + dy * wa * R / (sum * d));
    }
#endif
}

// Item a touched item b (slot sb): a keeps the largest item it touched as its contact. Written without
// branches for the common cases: whether a already has a contact this pass is a coin toss.
static inline void _collide_contact(const Orvane& world, CollideBody& a, int sb, float rb) {
    int c = a.contact;
    int k = static_cast<unsigned>(c) < ORVANE_ITEMS ? c : 0;  // slot 0 is never collected
    bool this_pass = _collide_seen[k] == _collide_passes;
    if (__builtin_expect(c != 0 && !this_pass, 0)) {
        // A contact from an earlier pass that no longer collides (or is gone).
        if (!item_live(world, c) || world.items[c].collide_r < rb) a.contact = sb;
        return;
    }
    bool take = (c == 0) | (_collide_body[k].r < rb);
    a.contact = take ? sb : c;
}

// Bits j (from <= j < count) set when the item at (x, y) with radius r may touch item j of the cell: a
// quick float test with a margin that rejects most pairs before the exact test in double. The arrays
// are filled up to a multiple of four.
static inline uint32_t _collide_near(const float px[], const float py[], const float pr[], float x, float y,
                                     float r, int from, int count) {
    uint32_t far = 0;
    int j = from & ~3;
#ifdef __SSE2__
    const __m128 xi = _mm_set1_ps(x), yi = _mm_set1_ps(y), ri = _mm_set1_ps(r);
    const __m128 slack = _mm_set1_ps(1.001f), pad = _mm_set1_ps(1e-3f);
    for (; j < count; j += 4) {
        __m128 fx = _mm_sub_ps(_mm_load_ps(px + j), xi);
        __m128 fy = _mm_sub_ps(_mm_load_ps(py + j), yi);
        __m128 fr = _mm_add_ps(ri, _mm_load_ps(pr + j));
        __m128 d2 = _mm_add_ps(_mm_mul_ps(fx, fx), _mm_mul_ps(fy, fy));
        __m128 limit = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(fr, fr), slack), pad);
        far |= static_cast<uint32_t>(_mm_movemask_ps(_mm_cmpgt_ps(d2, limit))) << j;
    }
#else
    for (; j < count; j++) {
        float fx = px[j] - x, fy = py[j] - y, fr = r + pr[j];
        far |= static_cast<uint32_t>(fx * fx + fy * fy > fr * fr * 1.001f + 1e-3f) << j;
    }
#endif
    uint32_t from_on = ~0u << from;  // from is at most 31
    uint32_t in_cell = count >= 32 ? ~0u : (1u << count) - 1;
    return ~far & from_on & in_cell;
}

#if defined(__GNUC__) && defined(__x86_64__)
// The same sixteen items at a time; the arrays are filled up to a multiple of sixteen.
__attribute__((target("avx512f"))) static inline uint32_t _collide_near_wide(
    const float px[], const float py[], const float pr[], float x, float y, float r, int from, int count) {
    uint32_t far = 0;
    const __m512 xi = _mm512_set1_ps(x), yi = _mm512_set1_ps(y), ri = _mm512_set1_ps(r);
    const __m512 slack = _mm512_set1_ps(1.001f), pad = _mm512_set1_ps(1e-3f);
    for (int j = from & ~15; j < count; j += 16) {
        __m512 fx = _mm512_sub_ps(_mm512_load_ps(px + j), xi);
        __m512 fy = _mm512_sub_ps(_mm512_load_ps(py + j), yi);
        __m512 fr = _mm512_add_ps(ri, _mm512_load_ps(pr + j));
        __m512 d2 = _mm512_add_ps(_mm512_mul_ps(fx, fx), _mm512_mul_ps(fy, fy));
        __m512 limit = _mm512_add_ps(_mm512_mul_ps(_mm512_mul_ps(fr, fr), slack), pad);
        far |= static_cast<uint32_t>(_mm512_cmp_ps_mask(d2, limit, _CMP_GT_OQ)) << j;
    }
    uint32_t from_on = ~0u << from;  // from is at most 31
    uint32_t in_cell = count >= 32 ? ~0u : (1u << count) - 1;
    return ~far & from_on & in_cell;
}
#endif

// One cell's items side by side for the pair tests: slot numbers, positions (refreshed whenever a push
// moves an item) and radii, padded with zeros to a multiple of sixteen.
struct CollideCell {
    const int* slot;
    alignas(64) float x[COLLIDE_WINDOW];
    alignas(64) float y[COLLIDE_WINDOW];
    alignas(64) float r[COLLIDE_WINDOW];
};

// Returns fresh, which is nearly always equal to expected, in a way that lets the processor go on with
// expected instead of waiting for fresh: the pair tests then run ahead of the pushes that do not concern
// them. The empty asm keeps the compiler from folding the branch into a plain copy of fresh.
static inline uint32_t _collide_confirm(uint32_t expected, uint32_t fresh) {
    if (__builtin_expect(fresh == expected, 1)) return expected;
    __asm__ volatile("" : "+r"(fresh));
    return fresh;
}

// The pair test of items i < j of a cell, with i at (ax, ay): contacts, then the push by the rules.
// Returns true when i moved (ax, ay hold its new place).
static inline bool _collide_pair(const Orvane& world, CollideCell& cell, int i, int j, float& ax, float& ay) {
    double dx = static_cast<double>(cell.x[j]) - ax;
    double dy = static_cast<double>(cell.y[j]) - ay;
    double R = static_cast<double>(cell.r[i]) + cell.r[j];
    double d2 = dx * dx + dy * dy;
    if (d2 > R * R) return false;

    int sa = cell.slot[i], sb = cell.slot[j];
    CollideBody& a = _collide_body[sa];
    CollideBody& b = _collide_body[sb];
    _collide_contact(world, a, sb, b.r);
    _collide_contact(world, b, sa, a.r);

    bool move_a = (a.mask & b.category) != 0 || b.category == a.group;
    bool move_b = (b.mask & a.category) != 0 || a.category == b.group;
    if (!move_a && !move_b) return false;

    double d = std::sqrt(d2);
    if (d < 0.001) {
        _collide_random_dir(dx, dy);
        d = 1;
    }
    float bx = cell.x[j], by = cell.y[j];
    _collide_apart(ax, ay, bx, by, a.area, b.area, dx, dy, d, R, move_a, move_b);
    if (move_a) {
        a.x = cell.x[i] = ax;
        a.y = cell.y[i] = ay;
    }
    if (move_b) {
        b.x = cell.x[j] = bx;
        b.y = cell.y[j] = by;
    }
    return move_a;
}

// All pair tests among one leaf cell's items (a random window of 32 when there are more), with Near finding
// the items of a row that may touch.
template <uint32_t (*Near)(const float*, const float*, const float*, float, float, float, int, int)>
__attribute__((always_inline)) static inline void _collide_cell(Orvane& world, int list[], int count) {
    static_assert(COLLIDE_WINDOW == 32, "a cell's pairs are found as the bits of a 32-bit word");
    int start = 0;
    if (count > COLLIDE_WINDOW) {
        start = orvane_rand() % (count - COLLIDE_WINDOW);
        count = COLLIDE_WINDOW;
    }
    CollideCell cell;
    cell.slot = list + start;
    for (int i = 0; i < count; i++) {
        const CollideBody& body = _collide_body[cell.slot[i]];
        cell.x[i] = body.x, cell.y[i] = body.y, cell.r[i] = body.r;
    }
    for (int i = count; i < COLLIDE_WINDOW && (i & 15); i++) cell.x[i] = cell.y[i] = cell.r[i] = 0;
    // The places the cell started from: pushes move items only a little, so the pairs that may touch are
    // nearly always the same as from there, which is known without waiting for the pushes.
    alignas(64) float x0[COLLIDE_WINDOW], y0[COLLIDE_WINDOW];
    size_t filled = sizeof(float) * ((count + 15) & ~15);
    memcpy(x0, cell.x, filled);
    memcpy(y0, cell.y, filled);

    for (int i = 0; i < count - 1; i++) {
        float ax = cell.x[i], ay = cell.y[i], ar = cell.r[i];
        uint32_t near = _collide_confirm(Near(x0, y0, cell.r, x0[i], y0[i], ar, i + 1, count),
                                         Near(cell.x, cell.y, cell.r, ax, ay, ar, i + 1, count));
        while (near) {
            int j = __builtin_ctz(near);
            near &= near - 1;
            // Once i has moved, the rest of its row is tested from its new place.
            if (_collide_pair(world, cell, i, j, ax, ay) && j + 1 < count)
                near = _collide_confirm(near, Near(cell.x, cell.y, cell.r, ax, ay, ar, j + 1, count));
        }
    }
}

#if defined(__GNUC__) && defined(__x86_64__)
// Flattened: everything it calls is compiled into it, with the wide instructions at hand.
__attribute__((target("avx512f"), flatten)) static void _collide_cell_wide(Orvane& world, int list[], int count) {
    _collide_cell<_collide_near_wide>(world, list, count);
}
#endif

static void collide_do(Orvane& world, int list[], int count) {
#if defined(__GNUC__) && defined(__x86_64__)
    if (_collide_wide()) {
        _collide_cell_wide(world, list, count);
        return;
    }
#endif
    _collide_cell<_collide_near>(world, list, count);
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
        _collide_apart(a->position_x, a->position_y, b->position_x, b->position_y, a->area, b->area, dx, dy, d, R,
                       true, true);
    }
}
