// The planet layout screen "test_magnetset": a fixed mix of planets at random places, pushed apart
// by the world's settle step while they are jiggled, then shown as a live world with a quit icon.
// Each visit takes the next seed, so a layout can be had again from its seed.
#pragma once

#include "game_view.h"
#include "ryn_gui.h"

class Game;

enum {
    TEST_MAGNETSET_PLANETS = 24,      // tries; the top production is made for neutral only
    TEST_MAGNETSET_MARGIN = 100,      // placement keeps this far from the screen's edges
    TEST_MAGNETSET_BOUNDS = 40,       // the layout keeps planets this far inside
    TEST_MAGNETSET_PASSES = 250,
    TEST_MAGNETSET_JIGGLE_PASSES = 200,
    TEST_MAGNETSET_MARK_DROP = 20,    // a marked neutral planet's production is this much lower
};

class TestMagnetSet : public GuiState {
public:
    using GuiState::GuiState;
    // Builds the layout with the next seed.
    void init() override;
    void paint() override;
    void event(Event e) override;
    void loop(float dt) override;

    int seed = 0;     // the seed of the last layout; the n-th visit uses n
    int running = 0;  // the world is stepped once a layout exists
};

// Lays the planets out on a w x h screen with the given seed, into the game's world.
void test_magnetset_build(Game& game, int seed, int w, int h);
