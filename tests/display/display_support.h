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

#include <gtest/gtest.h>

#include <cstdlib>

#include "ryn_driver.h"
#include "ryn_gfx.h"

// Opens a square window of size pixels for the whole test program.
inline void display_open_square_window(int size) {
    driver_init(DRIVER_INIT_VIDEO | DRIVER_INIT_TIMER);
    driver_video_init(size, size, size, size, size, size, 0);
    display_pin_loaded_libraries();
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
