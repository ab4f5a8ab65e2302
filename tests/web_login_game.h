// A headless game for tests of its web login and file sync: its user folder from the test's APPDATA,
// its web host at 127.0.0.1:PORT, bare screens for the menus a login's reply leads to; and one guest
// login run to its end, the list it brings applied, with what the game logged meanwhile.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "game.h"
#include "game_settings.h"
#include "game_web.h"
#include "game_web_sync.h"
#include "ryn_driver.h"
#include "ryn_social.h"
#include "ryn_web.h"

struct WebLoginGame {
    void start(int web_port) {
        driver_init(0);
        driver_set_gamename("Orvane 2");
        user = std::filesystem::path(driver_doc_fname(""));
        ryn_web_init();
        game = std::make_unique<Game>();
        game_init(*game);
        game->headless = 1;
        game->settings.version = SETTINGS_VERSION;
        strcpy(game->settings.udid, "00112233445566778899aabbccddeeff");
        game_settings_web_arg(*game, ("127.0.0.1:" + std::to_string(web_port)).c_str());
        for (const char* name : {"menus_main", "menus_news", "menus_login", "menus_error"})
            game->view.register_state(name, new State(*game));
    }
    void stop() {
        game_web_sync_wait();
        for (WebRequest* r : web_reqs) delete r;
        web_reqs.clear();
        if (game) game->view.unregister_states();
        game.reset();
        ryn_web_deinit();
        social_deinit();
        driver_deinit();
    }
    // A guest login, its reply read within `seconds` and the list it brings applied; the log meanwhile.
    // `answered` tells whether the reply came in time.
    std::string log_in(int seconds, bool* answered = nullptr) {
        settings_set_text(game->settings.guest_name, "Syncer");
        testing::internal::CaptureStdout();
        game->do_login();
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!web_reqs.empty() && std::chrono::steady_clock::now() < end) {
            game_web_loop(*game);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (answered) *answered = web_reqs.empty();
        game_web_sync_wait();
        return testing::internal::GetCapturedStdout();
    }

    std::unique_ptr<Game> game;
    std::filesystem::path user;
};
