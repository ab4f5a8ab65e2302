// The pictures whose drawing cost is watched: the main menu, the practice game and a big world (the
// practice game with 100 more planets and 20 fleets of 100 units) in a started game. Each comes after
// the same frames at a fixed step from a fixed random seed on the same backdrop, all on the test's
// clock (frame_scene_stop gives the driver its own clock back).
// Shared by the picture test and the frame cost benchmark.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "display/window_game_fixture.h"
#include "game.h"
#include "menus.h"
#include "mods_misc.h"
#include "orvane_fleet.h"
#include "orvane_planet.h"

enum FrameScene { FRAME_SCENE_MENU, FRAME_SCENE_PRACTICE, FRAME_SCENE_BIG_WORLD, FRAME_SCENES };

inline const char* frame_scene_name(int scene) {
    static const char* const names[FRAME_SCENES] = {"menu", "practice", "big_world"};
    return scene >= 0 && scene < FRAME_SCENES ? names[scene] : "";
}

// n whole frames (events aside) 1/60 s apart on the test clock.
inline void frame_scene_frames(Game& game, WindowTestClock& clock, int n) {
    for (int i = 0; i < n; i++) {
        clock.now += 16;
        game.loop();
        game.paint();
    }
}

// A game in a w x h window on the build's data (ORVANE_DATA), run from root/run, on the main menu.
inline std::unique_ptr<Game> frame_scene_start(const std::filesystem::path& root, int w, int h, WindowTestClock* clock) {
    driver_init(0);
    driver_set_gamename("Orvane 2");
    const char* data = getenv("ORVANE_DATA");
    if (!data) return nullptr;
    driver_set_altdir(data);
    window_game_run_folder(root, data, {});
    std::unique_ptr<Game> game = window_game_start(root, w, h, "OK", clock);
    // The backdrop's turn and the stars' drift follow the test's clock too, not the time the machine took.
    _driver_timer_set_clock(WindowTestClock::ticks, clock);
    srand(47);  // the mods' and the world's random numbers
    return game;
}

inline void frame_scene_stop() { _driver_timer_set_clock(nullptr, nullptr); }

// 100 planets on a 10 x 10 grid and 20 fleets of 100 units between them, owned by four new players.
inline void frame_scene_big_world(Orvane& world) {
    int users[4];
    for (int i = 0; i < 4; i++) users[i] = user_init(world, "player", 0x3030ffu * unsigned(i + 1), 0).n;
    int planets[100];
    for (int i = 0; i < 100; i++) {
        float x = (i % 10) * 80.0f + float(orvane_rand() % 40);
        float y = (i / 10) * 60.0f + float(orvane_rand() % 30);
        planets[i] = planet_init(world, users[i % 4], x, y, float(10 + orvane_rand() % 90), 20).n;
    }
    for (int f = 0; f < 20; f++) {
        const Item& a = world.items[planets[(f * 13) % 100]];
        const Item& b = world.items[planets[(f * 7 + 1) % 100]];
        double t = (f % 10 + 0.5) / 10;
        float x = static_cast<float>(a.position_x + (b.position_x - a.position_x) * t);
        float y = static_cast<float>(a.position_y + (b.position_y - a.position_y) * t);
        Item& fleet = item_init(world);
        _fleet_init(world, a.owner_n, 100, x, y, b.n, fleet.n, 100);
    }
}

// Brings the started game to the scene: the menu settles, or the practice mod starts and plays a
// moment, with the big world added to it.
inline void frame_scene_show(Game& game, WindowTestClock& clock, int scene) {
    game.view.next("menus_main", -1);  // past the splash screen
    if (scene == FRAME_SCENE_MENU) {
        // A release skips the menu's slide-in.
        Event up{};
        up.type = MENUS_EVT_UP;
        up.x = -1;
        up.y = -1;
        game.view.state_event(up);
    } else {
        game.mod_select.builtin = 0;
        game.mod_select.path = (std::filesystem::current_path() / "data" / "mod_practice.lua").string();
        srand(47);  // what the menu's own game drew must not move the map
        mods_restart(game, 1, var(4, 0));
        frame_scene_frames(game, clock, 30);
        if (scene == FRAME_SCENE_BIG_WORLD) frame_scene_big_world(game.world);
    }
    frame_scene_frames(game, clock, 30);
    // The backdrop is picked by the world's start time (a clock reading): the same one each run.
    game.world.start_time = 47;
}
