// Particles (the ring, the bursts, ageing) and the recording of sounds per frame.
#include <cmath>

#include "orvane_parts.h"
#include "world_fixture.h"

namespace {

using Parts = WorldTest;

TEST_F(Parts, RingWrapsAt2048) {
    // Fills the ring exactly. The count reaches its limit, and the start stays at 0 because
    // nothing has been overwritten yet.
    for (int i = 0; i < ORVANE_PARTS; i++) part_init(*world).life = static_cast<float>(i);
    EXPECT_EQ(world->parts_count, 2048);
    EXPECT_EQ(world->parts_start, 0);
    Particle& extra = part_init(*world);
    EXPECT_EQ(&extra, &world->parts[0]);  // the oldest is overwritten
    EXPECT_EQ(extra.in_use, 1);
    EXPECT_EQ(extra.life, 0);  // zeroed
    EXPECT_EQ(world->parts_count, 2048);
    // In a full ring the start moves on with each new record, so it keeps pointing at the oldest
    // one.
    EXPECT_EQ(world->parts_start, 1);
    EXPECT_EQ(&part_init(*world), &world->parts[1]);
    EXPECT_EQ(world->parts_start, 2);
}

// A particle is freed when its age reaches its life, not only when it passes it. The steps and
// lives are binary fractions, so the ages add up exactly and the equality can be relied on.
TEST_F(Parts, AgeingFreesAndMovesTheStart) {
    float lives[] = {0.5f, 1.0f, 0.25f, 2.0f};
    for (float life : lives) part_init(*world).life = life;
    parts_loop(*world, 0.25f);  // the third reaches its life
    EXPECT_EQ(world->parts[2].in_use, 0);
    EXPECT_EQ(world->parts_start, 0);
    EXPECT_EQ(world->parts_count, 4);  // a free record behind a live one stays counted
    parts_loop(*world, 0.25f);  // the first reaches 0.5
    EXPECT_EQ(world->parts[0].in_use, 0);
    EXPECT_EQ(world->parts_start, 1);
    EXPECT_EQ(world->parts_count, 3);
    EXPECT_FLOAT_EQ(world->parts[1].age, 0.5f);
    parts_loop(*world, 0.5f);  // the second goes; the start passes the free third too
    EXPECT_EQ(world->parts_start, 3);
    EXPECT_EQ(world->parts_count, 1);
    // The fourth is now 0.25 + 0.25 + 0.5 + 1 = 2 old, which is its life.
    parts_loop(*world, 1.0f);
    EXPECT_EQ(world->parts_count, 0);
    EXPECT_EQ(world->parts_start, 4);
    // An emptied ring goes on from where it stands and does not return to record 0.
    EXPECT_EQ(&part_init(*world), &world->parts[4]);
}

TEST_F(Parts, AgeingAcrossTheRingEnd) {
    // Four records from here take the places 2046, 2047, 0 and 1, and the start then ends at 2050
    // - 2048 = 2.
    world->parts_start = 2046;
    for (int i = 0; i < 4; i++) part_init(*world).life = 1.0f;
    EXPECT_EQ(world->parts[1].in_use, 1);
    parts_loop(*world, 1.0f);
    EXPECT_EQ(world->parts_count, 0);
    EXPECT_EQ(world->parts_start, 2);
}

// The count is the truncated square of r / 6: 5.9 gives 0.97 and so 0, 12 gives 4 and 24 gives 16.
// A negative radius gives none although its square is positive, and neither does NaN or a radius
// whose count no int could hold.
TEST_F(Parts, PlanetBurstCountsAndShape) {
    struct Case {
        float r;
        int count;
    } cases[] = {{5, 0}, {5.9f, 0}, {6, 1}, {12, 4}, {24, 16}, {0, 0}, {-12, 0}, {NAN, 0}, {1e30f, 0}};
    for (const Case& c : cases) {
        world->parts_count = 0;
        world->parts_start = 0;
        parts_planet_explode(*world, 100, 50, c.r, 0);
        ASSERT_EQ(world->parts_count, c.count) << c.r;
        for (int i = 0; i < c.count; i++) {
            const Particle& p = world->parts[i];
            EXPECT_STREQ(p.image, "spark");
            EXPECT_LE(std::hypot(p.x - 100, p.y - 50), c.r + 1e-4);
            EXPECT_GE(p.size, 12);
            EXPECT_LE(p.size, 24);
            // The sizes come in steps of 3, from 12 to 24.
            EXPECT_EQ(static_cast<int>(p.size) % 3, 0);
            EXPECT_LE(std::hypot(p.vx, p.vy), 39.6 + 1e-4);
            EXPECT_GE(p.life, 0.5f);
            EXPECT_LE(p.life, 0.7f + 1e-6);
            EXPECT_FLOAT_EQ(p.alpha, 1);
            // Opacity falls from 1 to 0 over exactly one life: a life of 0.5 needs a rate of -2.
            EXPECT_FLOAT_EQ(p.alpha_rate, -1 / p.life);
            EXPECT_GE(p.angle, 0);
            EXPECT_LT(p.angle, 2 * M_PI);
        }
    }
}

TEST_F(Parts, ShipBurstMakesSixteenSmallSparks) {
    parts_ship_explode(*world, -20, 30, 3);
    // The number is fixed here: a radius of 3 would give no particle by the planet's rule.
    ASSERT_EQ(world->parts_count, 16);
    for (int i = 0; i < 16; i++) {
        const Particle& p = world->parts[i];
        EXPECT_STREQ(p.image, "spark");
        EXPECT_GE(p.size, 4);
        EXPECT_LE(p.size, 8);
        // Within the unit disc, then at most a fortieth of a second ahead along its velocity.
        EXPECT_LE(std::hypot(p.x + 20, p.y - 30), 1 + 39.6 / 40 + 1e-4);
        EXPECT_FLOAT_EQ(p.alpha_rate, -1 / p.life);
    }
}

using Sounds = GameWorldTest;

// Three calls leave two records, because the repeated name is folded into the first.
TEST_F(Sounds, OneRecordPerNameAndFrame) {
    game->audio.play_sound("sfx-hit");
    game->audio.play_sound("sfx-hit");
    game->audio.play_sound("sfx-explode");
    EXPECT_EQ(game->audio.sounds.size(), 2u);
    EXPECT_TRUE(heard("sfx-hit"));
}

// Each condition is tried while the other would allow the sound, so either one alone has to be
// enough.
TEST_F(Sounds, NothingWhileInactiveOrHeadless) {
    game->active = 0;
    game->audio.play_sound("sfx-hit");
    game->active = 1;
    game->headless = 1;
    game->audio.play_sound("sfx-hit");
    EXPECT_TRUE(game->audio.sounds.empty());
}

}  // namespace
