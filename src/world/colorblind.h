// The colour-blind palette: while the player's colour-blind setting is on, every player colour the
// world drawing meets becomes one of twelve well-separated colours, handed out in the order drawn.
#pragma once

enum { COLORBLIND_PALETTE = 12 };

// The colour to draw in place of color (0xRRGGBB); color itself while the setting is off.
int colorblind_map(int color);
// colorblind_map with the setting given rather than read from the game's own view state.
int _colorblind_map(int color, bool on);
// Forgets every assignment, so a new world hands the palette out afresh.
void colorblind_reset();
