// The frames of the mod's own screen: the wrappers that give a markup tree a box of a fixed size and
// a scroll box when it needs one.
#pragma once

#include "ryn_gui.h"

// Wraps content in a box of exactly w by h (0 or less counts from the virtual screen's size) that
// scrolls through a ScrollBox named "_scrollbox" only when the padded content is taller than h.
// Returns the outermost new widget, which owns content.
Widget* mods_scrollbox(Widget* content, int w, int h);
// Wraps content in a scroll frame whose scroll box is called name, scrolling or not; returns the
// frame (a ScrollBox2), which owns content.
Widget* lobby_scrollbox(Widget* content, int w, int h, const char* name);
