// The toolkit's tests measure text in a font of their own: tests/data/gui holds a hand-written
// "font-gui" (line height 16, every byte from 32 to 126 advancing 8 pixels; the toolkit's margins of
// a sixteenth are 1 pixel) and its tiny page picture, in which each glyph is a 6 x 10 white block.
// At size 16 a byte is 8 units wide and a line 16 high; at size 20 a byte is 10 wide.
// "font-gui2" is the same font under the second name, so tests can tell the two fonts apart.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ryn_driver.h"
#include "ryn_font.h"
#include "ryn_gui.h"

inline std::string gui_fixture_folder() {
    const char* data = getenv("ORVANE_TEST_DATA");
    return std::string(data ? data : "tests/data") + "/gui";
}

// The fixture's folder as the data folder searched first, and the font registry open.
inline void gui_fixture_fonts_open() {
    driver_set_altdir(gui_fixture_folder().c_str());
    font_init();
}

inline void gui_fixture_fonts_close() {
    font_deinit();
    driver_set_altdir(nullptr);
}

// One layout pass of a widget on its own: the style step, then its box model.
inline void gui_layout(Widget& w) {
    w.style.loop();
    w._resize();
}

// An event of that type at a position, every other word 0.
inline Event gui_at(int type, float x, float y, int buttons = 0) {
    Event e = gui_event_of(type);
    e.x = x;
    e.y = y;
    e.buttons = buttons;
    return e;
}

inline Event gui_key(int key, int mods = 0, int unicode = 0) {
    Event e = gui_event_of(6);
    e.key = key;
    e.mods = mods;
    e.unicode = unicode;
    return e;
}
