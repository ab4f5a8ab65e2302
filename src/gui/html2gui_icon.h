// The square icons that screens put in their corners (quit, about, settings): an image as a plain
// widget's background with an even margin around it, clicked as a fixed result.
#pragma once

#include "ryn_gui.h"
#include "ryn_var.h"

// A new focusable icon of size x size showing image at alpha, taking size + 2 x margin on the screen;
// a click returns onclick. Neither styled nor sized yet: the caller places it first or after.
Widget* mk_corner_icon(const char* name, const char* image, int alpha, int size, int margin, var onclick);
