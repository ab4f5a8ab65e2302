// The picture elements of the markup: pixel art.
#pragma once

#include "html2gui.h"

// <pixart data='...' edit='1'/>: PixArt(data, edit, -1, 0), focusable when edit is not 0.
int _html2gui_pixart(HData& data, var& nodes, int i, int end, Widget*& out);
