// Keeps every shared library that is loaded now (Mesa's driver among them) mapped until exit, so that
// LeakSanitizer can name the library of a leak at exit and tests/lsan.supp can match it.
#pragma once

#include <dlfcn.h>
#include <link.h>

inline void display_pin_loaded_libraries() {
    dl_iterate_phdr(
        [](struct dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && info->dlpi_name[0]) dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

#include <SDL.h>
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "load_proof.h"
#include "ryn_driver.h"
#include "ryn_gfx.h"

// Opens a square window of size pixels for the whole test program.
inline void display_open_square_window(int size) {
    driver_init(DRIVER_INIT_VIDEO | DRIVER_INIT_TIMER);
    driver_video_init(size, size, size, size, size, size, 0);
    display_pin_loaded_libraries();
}

// The names of this process's threads now, the calling one among them.
inline std::vector<std::string> display_threads() {
    std::vector<std::string> names;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return names;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::string name;
        std::getline(std::ifstream(std::string("/proc/self/task/") + entry->d_name + "/comm"), name);
        names.push_back(name);
    }
    closedir(dir);
    return names;
}

// The threads of this process that SDL and Mesa ran: they name theirs, while this program's own (the
// mods' watchdog) keep its name.
inline std::vector<std::string> display_library_threads() {
    std::string own;
    std::getline(std::ifstream("/proc/self/comm"), own);
    std::vector<std::string> others;
    for (const std::string& name : display_threads())
        if (name != own) others.push_back(name);
    return others;
}

// Waits until the threads SDL and Mesa ran are gone, where the program's own threads may stay.
// LeakSanitizer stops every thread with ptrace at exit and fails as a whole when one will not stop (one
// ending meanwhile); a joined thread still takes its last steps, which a loaded machine may put off.
inline void display_wait_for_library_threads() {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!display_library_threads().empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::string names;
    for (const std::string& name : display_library_threads()) names += " '" + name + "'";
    EXPECT_EQ(names, "") << "threads still there after the driver closed";
}

// Closes the driver (and its window), then waits for the threads SDL and Mesa ran.
inline void display_close_driver() {
    driver_deinit();
    display_wait_for_library_threads();
}

// Starts drawing on a cleared screen with one logical unit per window pixel.
inline void display_draw_in_pixels(int size) {
    gfx_init();
    gfx_set_size(size, size);
    gfx_set_view(0, 0, size, size);
    gfx_gl_state_reset();
    gfx_ortho();
    gfx_clear();
}

// Points the data folder at the build's generated one; the test fails when its environment lacks it.
inline void display_use_generated_data() {
    const char* data = getenv("ORVANE_DATA");
    ASSERT_NE(data, nullptr) << "ORVANE_DATA names the build's data folder";
    driver_set_altdir(data);
}

inline void display_push(SDL_Event ev) { ASSERT_EQ(SDL_PushEvent(&ev), 1) << SDL_GetError(); }

// One character's text event, as a keyboard sends it, into SDL's queue.
inline void display_push_text(char c) {
    SDL_Event ev{};
    ev.type = SDL_TEXTINPUT;
    ev.text.text[0] = c;
    display_push(ev);
}

// Runs frames, with real time passing for the web and network transfers, until done holds; false at a
// deadline far past the seconds it takes on a quiet machine (only a hang reaches it).
inline bool display_frames_until(const std::function<bool()>& done, int seconds, const std::function<void()>& frame) {
    auto end = std::chrono::steady_clock::now() + load_proof::hang_guard_s(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
