// A whole game started in a window as the menu tests start it: the window's settings and the
// consent answer written to the user folder, a run folder whose data are the build's files with
// stand-in mods, a clock the test moves, the window's picture read back and widgets found by
// their click value.
#pragma once

#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "display/display_support.h"
#include "game.h"
#include "preboard.h"
#include "ryn_driver.h"
#include "ryn_gui.h"

struct WindowTestClock {
    int now = 0;
    static int ticks(void* c) { return static_cast<WindowTestClock*>(c)->now; }
    static void delay(void*, int) {}
    static void reset(void* c) { static_cast<WindowTestClock*>(c)->now = 0; }
};

// Makes root/run/data hold links to the build's data files, each stand-in (file name, Lua text)
// written in place of its own, and runs from root/run: the menus stop mods, which takes a mod's
// folder off the data path, so the program's own "./data" must hold them.
inline void window_game_run_folder(const std::filesystem::path& root, const char* data,
                                   const std::vector<std::pair<std::string, std::string>>& stand_ins) {
    std::filesystem::create_directories(root / "run" / "data");
    std::filesystem::current_path(root / "run");
    for (const auto& entry : std::filesystem::directory_iterator(data))
        std::filesystem::create_symlink(entry.path(), std::filesystem::path("data") / entry.path().filename());
    for (const auto& mod : stand_ins) {
        std::filesystem::remove("data/" + mod.first);
        std::ofstream("data/" + mod.first) << mod.second;
    }
}

// The start of a forked child that runs the game in a window under root: its output goes to
// root/game.txt, the driver reads the build's data, and the run folder's demo mod only idles. The
// child leaves with 126 or 125 where it cannot.
inline void window_game_child_setup(const std::filesystem::path& root) {
    if (!freopen((root / "game.txt").c_str(), "w", stdout)) _exit(126);
    dup2(1, 2);
    driver_init(0);
    driver_set_gamename("Orvane 2");
    const char* data = getenv("ORVANE_DATA");
    if (!data) _exit(125);
    driver_set_altdir(data);
    window_game_run_folder(root, data,
                           {{"mod_demo.lua", "function init() ov_param_set(\"state\", \"idle\") end\n"
                                             "function loop(t) end\nfunction event(e) end\n"}});
}

// Saves the settings of a w x h window (windowed, as many virtual units high as pixels) and the
// consent answer (none when null) into the user folder under appdata_root, then makes and starts
// the game on clock with the command line args.
inline std::unique_ptr<Game> window_game_start(const std::filesystem::path& appdata_root, int w, int h,
                                               const char* consent, WindowTestClock* clock,
                                               std::vector<std::string> args = {}) {
    std::filesystem::create_directories(appdata_root / "Orvane 2");
    Settings s{};
    settings_from_files(s, nullptr, 0, nullptr, 0);
    s.vres = w * 65536 + h;
    s.vfull = -1;
    s.vsize = h;
    driver_doc_save(SETTINGS_LOCAL_FILE, &s, sizeof(s));
    preboard_set(0);
    std::filesystem::remove(driver_doc_fname("preboard.txt"));
    if (consent) driver_doc_save("preboard.txt", consent, static_cast<int>(strlen(consent)));
    auto game = std::make_unique<Game>();
    game->clock = GameClock{WindowTestClock::ticks, WindowTestClock::delay, WindowTestClock::reset, clock, nullptr, nullptr};
    args.insert(args.begin(), "orvane");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    // The game reads its options during args and init, while args still lives.
    game->args(static_cast<int>(args.size()), argv.data());
    game->init();
    display_pin_loaded_libraries();
    return game;
}

// Hands the game every event SDL has queued, as the entry point does, then runs a frame's work
// without its paint.
inline void window_game_events_and_loop(Game& game, WindowTestClock& clock) {
    Event e{};
    while (driver_event_poll(&e)) {
        game.event(e);
        e = Event{};
    }
    clock.now += 17;
    game.loop();
}

// The window's back buffer, top row first and opaque; also written as a PNG to png unless it is
// empty.
inline std::vector<unsigned char> window_game_picture(int w, int h, const std::filesystem::path& png) {
    std::vector<unsigned char> rgba(w * h * 4), top_first(w * h * 4);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    for (int y = 0; y < h; y++) memcpy(&top_first[y * w * 4], &rgba[(h - 1 - y) * w * 4], w * 4);
    for (int i = 3; i < w * h * 4; i += 4) top_first[i] = 255;
    if (!png.empty()) {
        EXPECT_NE(stbi_write_png(png.c_str(), w, h, 4, top_first.data(), w * 4), 0) << png;
    }
    return top_first;
}

// The first widget under root whose click value is the text value, null when none.
inline Widget* window_game_by_click(Widget* root, const std::string& value) {
    for (Widget* d : root->_list_descendants()) {
        var& c = d->onclick;
        if (c.__type__() == 4 && c.__has__(var("value")) && c["value"].__type__() == 2 &&
            static_cast<std::string>(c["value"]) == value)
            return d;
    }
    return nullptr;
}
