// HUD drawing over the world frame: selection, target and hover rings, target bands, the box of a box
// selection and the planet label under each pointer in world units; then in screen units the status
// line, the zoom icon, the viewer's rank badge with its name, and the percentage with its slider.
#pragma once

#include <cstddef>
#include <string>

#include "orvane.h"
#include "orvane_ui.h"

// Draws the HUD for viewer n (0: a spectator); drops freed items from the selection and the pointers.
void ui_paint(Orvane& world, OrvaneUI& ui, int n);
// The world's status text centred at the top of the virtual screen.
void ui_paint_status(Orvane& world);
// A dark colour lifted to a readable brightness (0xRRGGBB).
int _chat_color_brighten(int rgb);

// What the rank badge shows for a rank text: flag, stars and wings numbers from its first three hex
// digits (anything else, and a missing digit, counts 0).
struct UIRankBadge {
    int flag, stars, wings;
};
UIRankBadge ui_rank_badge(const char* rank, size_t width);
// The badge's label: the user's title, or "title - label" when the label is set; fields read within
// their widths.
std::string ui_rank_label(const Item& user);
