// The toolkit's font loader: one place that gives every widget font the toolkit's margins.
#include "html2gui_font.h"

#include "ryn_font.h"

int html2gui_font(const char* name, int size) {
    int font = font_load(name, size);
    // Left 0.0625, top 0.0625, right -0.0625, bottom -0.0625, in the setter's order top, right, bottom, left.
    if (font) font_set_margins(font, 0.0625f, -0.0625f, -0.0625f, 0.0625f);
    return font;
}
