// The picture elements of the markup: each builds its widget from node i alone.
#include "html2gui_art.h"

#include "orvane_pixart.h"

int _html2gui_pixart(HData& data, var& nodes, int i, int end, Widget*& out) {
    (void)end;
    var& node = nodes[i];
    const int edit = html2gui_has(node, "edit") ? gui_trunc(double(node["edit"])) : 0;
    out = new PixArt(html2gui_attr(node, "data").c_str(), edit, -1, 0);
    _html2gui_style(data, out, node);
    return i + 1;
}
