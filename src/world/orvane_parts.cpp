// The particle ring: emission, the burst shapes and ageing. Particles are local and never synced.
#include "orvane_parts.h"

#include <cmath>
#include <string>
#include <cstring>
#include <epoxy/gl.h>

#include "ryn_gfx.h"

// Keeps sparks in a fixed ring described by a start and a count, oldest first. The bursts fill
// records obtained from part_init, parts_loop adds to their age and retires them, and parts_paint
// works out each spark's place, size and brightness from its starting values and its age, so
// nothing is moved step by step. Painting gathers vertices in static arrays and sends them in runs
// of equal texture. A record inside the count may already be free, so the loops test in_use.
static const double _parts_deg = M_PI / 180;

Particle& part_init(Orvane& world) {
    int index;
    if (world.parts_count >= ORVANE_PARTS) {
        world.parts_count = ORVANE_PARTS;
        // On a full ring the oldest slot is also the next one to write. With start 5, slot 5 is
        // reused and start becomes 6, which makes the new record the last in order.
        index = world.parts_start;
        world.parts_start = (world.parts_start + 1) % ORVANE_PARTS;
    } else {
        index = (world.parts_start + world.parts_count) % ORVANE_PARTS;
        world.parts_count++;
    }
    Particle& part = world.parts[index];
    // Zeroing also clears texture, which is what makes parts_paint look the image up again for the
    // reused record.
    memset(&part, 0, sizeof(part));
    part.in_use = 1;
    return part;
}

void parts_loop(Orvane& world, float dt) {
    int start = world.parts_start, count = world.parts_count;
    for (int i = 0; i < count; i++) {
        Particle& part = world.parts[(start + i) % ORVANE_PARTS];
        if (!part.in_use) continue;
        part.age += dt;
        if (part.age >= part.life) part.in_use = 0;
    }
    // Lifetimes differ, so a younger spark can expire before an older one. Such a hole stays
    // counted until everything before it has expired too, because only the front of the ring is
    // given back.
    int passed = 0;
    while (passed < count && !world.parts[(start + passed) % ORVANE_PARTS].in_use) passed++;
    world.parts_start = (start + passed) % ORVANE_PARTS;
    world.parts_count = count - passed;
}

static double _parts_unit() { return orvane_rand() / 32767.0; }

// Speed 0..39.6 in a whole-degree direction, as both bursts draw it.
static void _parts_velocity(Particle& part) {
    double speed = (orvane_rand() % 100) * 40.0 / 100;
    double dir = (orvane_rand() % 360) * _parts_deg;
    part.vx = static_cast<float>(std::cos(dir) * speed);
    part.vy = static_cast<float>(std::sin(dir) * speed);
}

// A point uniform in the disc of radius r around (x, y), drawn in its square until it falls inside.
static void _parts_in_disc(Particle& part, float x, float y, double r) {
    double dx, dy;
    // About 79 percent of draws land in the disc, so the loop rarely repeats. A radius of 0 gives
    // dx = dy = 0 and ends at once.
    do {
        dx = (_parts_unit() * 2 - 1) * r;
        dy = (_parts_unit() * 2 - 1) * r;
    } while (dx * dx + dy * dy > r * r);
    part.x = static_cast<float>(x + dx);
    part.y = static_cast<float>(y + dy);
}

void parts_planet_explode(Orvane& world, float x, float y, float r, int style) {
    (void)style;
    // A radius that is not a finite size makes no burst; more sparks than the ring holds would only
    // overwrite each other.
    if (!(r >= 0 && r < 1e6f)) return;
    // A radius of 72 gives 5184 / 35 = 148 sparks, and one of 5 gives none. The cap is applied
    // while the value is still a double, since a radius near the limit gives a number too large
    // for an int.
    double wanted = std::trunc(static_cast<double>(r) * r / 35);
    int count = wanted > ORVANE_PARTS ? ORVANE_PARTS : static_cast<int>(wanted);
    for (int i = 0; i < count; i++) {
        Particle& part = part_init(world);
        ITEM_SET_TEXT(part.image, "spark");
        // Sizes are 12, 15, 18, 21 or 24, three times those of the ship burst.
        part.size = static_cast<float>((orvane_rand() % 5 + 4) * 3);
        _parts_in_disc(part, x, y, r);
        _parts_velocity(part);
        part.alpha = 1.0f;
        part.life = static_cast<float>(0.5 + _parts_unit() * 0.2);
        part.angle = static_cast<float>((orvane_rand() % 360) * _parts_deg);
        // The fade reaches zero just as the life ends: a life of 0.5 s gives a rate of -2 per
        // second.
        part.alpha_rate = -part.alpha / part.life;
    }
}

void parts_ship_explode(Orvane& world, float x, float y, int style) {
    (void)style;
    for (int i = 0; i < 16; i++) {
        Particle& part = part_init(world);
        ITEM_SET_TEXT(part.image, "spark");
        part.size = static_cast<float>(orvane_rand() % 5 + 4);
        _parts_in_disc(part, x, y, 1);
        _parts_velocity(part);
        // Up to one 1/40 s frame ahead along its path, so the sparks do not start as one dot.
        double ahead = (orvane_rand() % 100) / 100.0 / 40;
        // The shift stays below one unit: at most 39.6 x 0.99 / 40 = 0.98.
        part.x = static_cast<float>(part.x + part.vx * ahead);
        part.y = static_cast<float>(part.y + part.vy * ahead);
        part.life = static_cast<float>(0.5 + _parts_unit() * 0.2);
        part.alpha = 1.0f;
        part.angle = static_cast<float>((orvane_rand() % 360) * _parts_deg);
        part.alpha_rate = -1.0f / part.life;
    }
}

// Two triangles per particle: 2 floats a vertex, 2 a texture coordinate, 4 bytes of colour.
static float _parts_vertex[ORVANE_PARTS * 6 * 2];
static float _parts_coord[ORVANE_PARTS * 6 * 2];
// Each array has room for a full ring, and parts_paint draws no more records than that, so the
// writes need no further check.
static unsigned char _parts_colour[ORVANE_PARTS * 6 * 4];

// The offsets count whole particles: first = 10 skips 60 vertices, which is 120 floats or 240
// colour bytes. The vertex and texture coordinate arrays must already be enabled, as parts_paint
// switches on just the colour array.
static void _parts_draw_run(unsigned texture, int first, int count) {
    if (count <= 0) return;
    glBindTexture(GL_TEXTURE_2D, texture);
    glVertexPointer(2, GL_FLOAT, 0, _parts_vertex + first * 6 * 2);
    glTexCoordPointer(2, GL_FLOAT, 0, _parts_coord + first * 6 * 2);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, _parts_colour + first * 6 * 4);
    glDrawArrays(GL_TRIANGLES, 0, 6 * count);
}

void parts_paint(Orvane& world) {
    // The two triangles wind in opposite directions, so face culling must be off for both to show.
    static const float corner[6][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, -1}, {-1, 1}, {1, 1}};
    static const float coord[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {0, 1}, {1, 1}};
    glBlendFunc(GL_ONE, GL_ONE);
    glEnableClientState(GL_COLOR_ARRAY);
    int drawn = 0, run_start = 0;
    unsigned run_texture = 0;
    const int count = world.parts_count < ORVANE_PARTS ? world.parts_count : ORVANE_PARTS;
    for (int i = 0; i < count; i++) {
        // The double modulo brings even a negative start into the ring before i is added.
        Particle& part = world.parts[((world.parts_start % ORVANE_PARTS + ORVANE_PARTS) % ORVANE_PARTS + i) % ORVANE_PARTS];
        if (!part.in_use) continue;
        if (part.texture == 0) {
            // strnlen stops at the end of the field, so an image name that fills it without a
            // terminator is still read within bounds.
            std::string name(part.image, strnlen(part.image, sizeof part.image));
            part.texture = static_cast<int32_t>(gfx_img_get_tex(gfx_img_load(name.c_str())));
        }
        const unsigned texture = static_cast<unsigned>(part.texture);
        // Vertices gathered so far belong to the old texture and must be drawn before the new one
        // takes over. Order is kept, so alternating textures cost one draw call per change.
        if (drawn > run_start && texture != run_texture) {
            _parts_draw_run(run_texture, run_start, drawn - run_start);
            run_start = drawn;
        }
        run_texture = texture;
        const float t = part.age;
        const float x = part.x + part.vx * t, y = part.y + part.vy * t;
        const float s = part.size + part.size_rate * t;
        const float angle = part.angle + part.angle_rate * t;
        float alpha = std::fmin(1.0f, part.alpha + part.alpha_rate * t);
        // Below 0 adds nothing under additive blending; NaN shows nothing either.
        const unsigned char a = alpha > 0 ? static_cast<unsigned char>(alpha * 255) : 0;
        const float ca = std::cos(angle), sa = std::sin(angle);
        for (int k = 0; k < 6; k++) {
            const int at = drawn * 6 + k;
            // The size is half the quad's side: 12 draws a square 24 wide, turned about its
            // centre.
            const float px = corner[k][0] * s, py = corner[k][1] * s;
            _parts_vertex[2 * at] = x + px * ca - py * sa;
            _parts_vertex[2 * at + 1] = y + px * sa + py * ca;
            _parts_coord[2 * at] = coord[k][0];
            _parts_coord[2 * at + 1] = coord[k][1];
            unsigned char* c = _parts_colour + 4 * at;
            // The colour is white already multiplied by alpha, as the GL_ONE blend does no scaling
            // of its own.
            c[0] = c[1] = c[2] = c[3] = a;
        }
        drawn++;
    }
    _parts_draw_run(run_texture, run_start, drawn - run_start);
    glDisableClientState(GL_COLOR_ARRAY);
    // Drawing with a colour array leaves the current colour undefined, so it is set back to white
    // for later drawing.
    glColor4f(1, 1, 1, 1);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}
