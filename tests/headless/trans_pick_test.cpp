// Transitions without GL (nothing happens until the module is up) and the single-precision unprojection.
#include <gtest/gtest.h>

#include <memory>

#include "game.h"
#include "trans.h"

namespace {

// Checks that the transition calls are harmless while no GL is up, and that gluUnProject takes
// window points back to object space in single precision. The first test runs every step of a
// transition between two states and expects inactive answers and zero GL names, while support
// depends on game->active. The others pass matrices in GL's column order, with the translation in
// elements 12 to 14, and a viewport given as x, y, width and height.
TEST(TransWithoutWindow, GrabLoopAndPaintDoNothing) {
    auto game = std::make_unique<Game>();
    game_init(*game);
    game->view.register_state("a", new State(*game));
    game->view.register_state("b", new State(*game));
    game->view.next("a", 2);
    game->view.next("b", 2);
    game_trans_grab(*game, 1, 2);
    game_trans_grab(*game, 2, -1);
    game_trans_loop(*game, 0.5f);
    game_trans_paint(*game);
    game_trans_fbo0();
    game_trans_fbo3();
    EXPECT_FALSE(game_trans_active(*game));
    EXPECT_FALSE(game_trans_ready(*game));
    EXPECT_EQ(game_trans_tex(1), 0u);
    EXPECT_EQ(game_trans_fbo(2), 0u);
    EXPECT_TRUE(game_trans_support());
    game->active = 0;
    EXPECT_FALSE(game_trans_support());
    game->view.unregister_states();
}

const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Each axis follows 2 * (window - origin) / size - 1. For the last case x is 2 * 25 / 100 - 1 =
// -0.5 and y is 2 * 150 / 200 - 1 = 0.5; depth 0.25 gives 2 * 0.25 - 1 = -0.5.
TEST(GluUnProject, IdentityMapsTheViewportOntoMinusOneToOne) {
    const int viewport[4] = {10, 20, 100, 200};
    struct Case {
        float wx, wy, wz, x, y, z;
    } cases[] = {
        {10, 20, 0, -1, -1, -1}, {110, 220, 1, 1, 1, 1}, {60, 120, 0.5f, 0, 0, 0}, {35, 170, 0.25f, -0.5f, 0.5f, -0.5f},
    };
    for (const Case& c : cases) {
        // No case expects 9, so an output that was left unwritten shows up as a failure.
        float x = 9, y = 9, z = 9;
        ASSERT_TRUE(gluUnProject(c.wx, c.wy, c.wz, identity, identity, viewport, &x, &y, &z));
        EXPECT_FLOAT_EQ(x, c.x);
        EXPECT_FLOAT_EQ(y, c.y);
        EXPECT_FLOAT_EQ(z, c.z);
    }
}

TEST(GluUnProject, OrthoAndTranslationAreUndone) {
    // glOrtho(0, 640, 480, 0, -1, 1) then a model-view translation by (5, 7, 0).
    const float proj[16] = {2.0f / 640, 0, 0, 0, 0, -2.0f / 480, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1};
    const float model[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 7, 0, 1};
    const int viewport[4] = {0, 0, 640, 480};
    float x = 0, y = 0, z = 0;
    // Window (100, 480 - 50) is screen point (100, 50), object (95, 43).
    ASSERT_TRUE(gluUnProject(100, 430, 0.5f, model, proj, viewport, &x, &y, &z));
    // The projection is undone first, which gives (100, 50), and then the translation: 100 - 5 =
    // 95 and 50 - 7 = 43.
    EXPECT_NEAR(x, 95, 1e-3);
    EXPECT_NEAR(y, 43, 1e-3);
    EXPECT_NEAR(z, 0, 1e-5);
}

TEST(GluUnProject, AWholeScreenOrthoIsNoSingularMatrix) {
    // glOrtho(0, 1920, 1080, 0, -1, 1): its determinant, 2/1920 x 2/1080, is about 1.9e-6, far below
    // a "nearly singular" threshold of 1e-5, and still it inverts.
    const float proj[16] = {2.0f / 1920, 0, 0, 0, 0, -2.0f / 1080, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1};
    const int viewport[4] = {0, 0, 1920, 1080};
    struct Case {
        float wx, wy, wz, x, y, z;
    } cases[] = {
        {960, 540, 0.5f, 960, 540, 0},  // the centre
        {0, 1080, 0, 0, 0, 1},          // the top left at the near plane
        {1920, 0, 1, 1920, 1080, -1},   // the bottom right at the far plane
    };
    for (const Case& c : cases) {
        float x = 9, y = 9, z = 9;
        ASSERT_TRUE(gluUnProject(c.wx, c.wy, c.wz, identity, proj, viewport, &x, &y, &z));
        // Float rounding grows with coordinates near 1920, so these get a wider tolerance than the
        // depth, which stays within -1 to 1.
        EXPECT_NEAR(x, c.x, 1e-2);
        EXPECT_NEAR(y, c.y, 1e-2);
        EXPECT_NEAR(z, c.z, 1e-5);
    }
}

TEST(GluUnProject, SingularMatricesAndEmptyViewportsFail) {
    const float zero[16] = {};
    const int viewport[4] = {0, 0, 100, 100};
    // Only the width is zero, so one empty side must be enough to fail, before anything is divided
    // by it.
    const int empty[4] = {0, 0, 0, 100};
    float x = 0, y = 0, z = 0;
    EXPECT_FALSE(gluUnProject(1, 1, 0, zero, identity, viewport, &x, &y, &z));
    EXPECT_FALSE(gluUnProject(1, 1, 0, identity, identity, empty, &x, &y, &z));
}

}  // namespace
