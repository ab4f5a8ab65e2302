// The picture elements of the markup: each builds its widget from node i alone.
#include "html2gui_art.h"

#include "orvane_pixart.h"
#include "ryn_gfx.h"

// Builds picture widgets from a single node's attributes, so each builder returns i + 1: one makes
// a PixArt from its data, the other stacks three equally sized image layers picked by the digits
// of a rank value.
int _html2gui_pixart(HData& data, var& nodes, int i, int end, Widget*& out) {
    (void)end;
    var& node = nodes[i];
    const int edit = html2gui_has(node, "edit") ? gui_trunc(double(node["edit"])) : 0;
    out = new PixArt(html2gui_attr(node, "data").c_str(), edit, -1, 0);
    _html2gui_style(data, out, node);
    return i + 1;
}

void html2gui_rank_names(const std::string& value, std::string names[3]) {
    // The padding guarantees three characters to index: "a3" becomes "a3000" and gives flag10,
    // wings3 and stars0.
    const std::string s = value + "000";
    static const char* const kinds[3] = {"flag", "wings", "stars"};
    for (int k = 0; k < 3; k++) {
        const char c = s[size_t(k)];
        int digit = 0;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        names[k] = kinds[k] + std::to_string(digit);
    }
}

int _html2gui_rank(HData& data, var& nodes, int i, int end, Widget*& out) {
    (void)end;
    var& node = nodes[i];
    Container* c = new Container();
    c->style.base().w = 33.0f;
    c->style.base().h = 22.0f;
    // Runs between the default size and the layers, so a width or height in the markup replaces 33
    // x 22 and the layers then copy it.
    _html2gui_style(data, c, node);
    out = c;
    std::string names[3];
    html2gui_rank_names(html2gui_attr(node, "value"), names);
    for (const std::string& name : names) {
        Widget* layer = new Widget();
        layer->style.base().over_image = gfx_img_load(name.c_str());
        layer->style.base().w = c->style.base().w;
        layer->style.base().h = c->style.base().h;
        c->add(layer, 0, 0);
    }
    return i + 1;
}
