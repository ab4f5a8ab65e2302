// The picture elements of the markup: pixel art.
#pragma once

#include <string>

#include "html2gui.h"

// <pixart data='...' edit='1'/>: PixArt(data, edit, -1, 0), focusable when edit is not 0.
int _html2gui_pixart(HData& data, var& nodes, int i, int end, Widget*& out);

// The three layer names of a rank value: "flag%d", "wings%d", "stars%d" from its first three hex
// digits (missing ones and non-digits read as 0).
void html2gui_rank_names(const std::string& value, std::string names[3]);
// <rank value='a3'/>: a 33 x 22 container of the three layers, flag at the bottom.
int _html2gui_rank(HData& data, var& nodes, int i, int end, Widget*& out);
