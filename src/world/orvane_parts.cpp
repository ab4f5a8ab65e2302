// The particle ring: emission, the burst shapes and ageing. Particles are local and never synced.
#include "orvane_parts.h"

#include <cmath>
#include <cstring>

static const double _parts_deg = M_PI / 180;

Particle& part_init(Orvane& world) {
    int index;
    if (world.parts_count >= ORVANE_PARTS) {
        world.parts_count = ORVANE_PARTS;
        index = world.parts_start;
        world.parts_start = (world.parts_start + 1) % ORVANE_PARTS;
    } else {
        index = (world.parts_start + world.parts_count) % ORVANE_PARTS;
        world.parts_count++;
    }
    Particle& part = world.parts[index];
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
    double wanted = std::trunc(static_cast<double>(r) * r / 35);
    int count = wanted > ORVANE_PARTS ? ORVANE_PARTS : static_cast<int>(wanted);
    for (int i = 0; i < count; i++) {
        Particle& part = part_init(world);
        ITEM_SET_TEXT(part.image, "spark");
        part.size = static_cast<float>((orvane_rand() % 5 + 4) * 3);
        _parts_in_disc(part, x, y, r);
        _parts_velocity(part);
        part.alpha = 1.0f;
        part.life = static_cast<float>(0.5 + _parts_unit() * 0.2);
        part.angle = static_cast<float>((orvane_rand() % 360) * _parts_deg);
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
        part.x = static_cast<float>(part.x + part.vx * ahead);
        part.y = static_cast<float>(part.y + part.vy * ahead);
        part.life = static_cast<float>(0.5 + _parts_unit() * 0.2);
        part.alpha = 1.0f;
        part.angle = static_cast<float>((orvane_rand() % 360) * _parts_deg);
        part.alpha_rate = -1.0f / part.life;
    }
}
