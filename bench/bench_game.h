// A game started for a benchmark in a fresh user folder under /tmp, shut down in order and its folder
// removed when it goes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "display/frame_scenes.h"
#include "game_web.h"

struct BenchGame {
    std::filesystem::path root, cwd = std::filesystem::current_path();
    WindowTestClock clock;
    std::unique_ptr<Game> game;
    BenchGame(int w, int h) {
        char pattern[] = "/tmp/orvane-bench-XXXXXX";
        if (!mkdtemp(pattern)) return;
        root = pattern;
        setenv("APPDATA", root.c_str(), 1);  // the user folder
        game = frame_scene_start(root, w, h, &clock);
    }
    ~BenchGame() {
        frame_scene_stop();
        std::filesystem::current_path(cwd);
        if (game) {
            for (int i = 0; i < 20; i++) game_web_loop(*game);
            game->deinit();
            game.reset();
        }
        if (!root.empty()) std::filesystem::remove_all(root);
    }
};
