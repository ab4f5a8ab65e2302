// The colour-blind palette assignment state (main thread only).
#include "colorblind.h"

#include <map>

#include "orvane_host.h"
#include "orvane_ui.h"

static const int _colorblind_palette[COLORBLIND_PALETTE] = {0x0000FF, 0xFF0000, 0xFFFF00, 0x00FFFF,
                                                            0xFFFFFF, 0xFF8800, 0x99FF99, 0xFF9999,
                                                            0x00FF00, 0xBB00FF, 0xFF88FF, 0x9999FF};

static std::map<int, int> _colorblind_assigned;
static int _colorblind_count = 0;
static int _colorblind_exhausted = 0;

void colorblind_reset() {
    _colorblind_assigned.clear();
    _colorblind_count = 0;
    _colorblind_exhausted = 0;
}

int _colorblind_map(int color, bool on) {
    if (!on) return color;
    // Past the twelfth colour the palette cannot keep players apart: nothing is mapped any more.
    if (_colorblind_exhausted) return color;
    int r = (color >> 16) & 255, g = (color >> 8) & 255, b = color & 255;
    if (r == g && g == b && r <= 169) return color;  // dark and middle greys stay
    int& entry = _colorblind_assigned[color];
    if (entry != 0) return entry;
    _colorblind_count++;
    if (_colorblind_count <= COLORBLIND_PALETTE) {
        entry = _colorblind_palette[_colorblind_count - 1];
        return entry;
    }
    _colorblind_exhausted = 1;
    return color;
}

int colorblind_map(int color) {
    const OrvaneUI* ui = orvane_host_ui();
    return _colorblind_map(color, ui && ui->settings.ui_colorblind > 0);
}
