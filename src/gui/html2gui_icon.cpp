// The square corner icons of the screens.
#include "html2gui_icon.h"

#include "ryn_gfx.h"

// Builds a clickable icon from an image background, with one margin on all four sides, so size 32
// and margin 4 take up 40 each way.
Widget* mk_corner_icon(const char* name, const char* image, int alpha, int size, int margin, var onclick) {
    Widget* icon = new Widget();
    StyleRecord& s = icon->style.base();
    s.w = float(size);
    s.h = float(size);
    for (int& m : s.margin) m = margin;
    s.bg_image = gfx_img_load(image);
    s.bg_alpha = alpha;
    icon->onclick = onclick;
    icon->focusable = 1;
    icon->name = name;
    return icon;
}
