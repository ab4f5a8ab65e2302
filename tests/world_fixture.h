// A fresh world on the heap for world tests, with the random source seeded for repeatable runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "orvane.h"

class WorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.reset(new Orvane);
        memset(world.get(), 0, sizeof(Orvane));
        sys_init(*world);
        srand(12345);
    }

public:
    // A bare live item with only the collision fields set.
    Item& collider(float x, float y, float r, float area, uint32_t category, uint32_t mask, uint32_t group) {
        Item& item = item_init(*world);
        item.has_collide = 1;
        item.position_x = x;
        item.position_y = y;
        item.collide_r = r;
        item.area = area;
        item.collide_category = category;
        item.collide_mask = mask;
        item.collide_group = group;
        return item;
    }

protected:
    std::unique_ptr<Orvane> world;
};

#include "game.h"

// A current Game (window active, not headless) whose world the test uses, so sounds can be heard.
class GameWorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        game.reset(new Game());
        game_init(*game);
        world = &game->world;
        srand(12345);
    }

    bool heard(const char* sound) const { return game->audio.sounds.count(sound) != 0; }

    std::unique_ptr<Game> game;
    Orvane* world = nullptr;
};
