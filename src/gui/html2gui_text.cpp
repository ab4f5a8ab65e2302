// Paragraphs, headings and divs: labels in the interface font at fixed sizes, and the font and
// colour attributes that divs take.
#include "html2gui_text.h"

#include "html2gui_font.h"
#include "html2gui_scroll.h"
#include "html2gui_values.h"
#include "ryn_font.h"

namespace {

// Label copies the text into its own string, so the temporary behind c_str() may end with this
// statement.
Widget* _mk_label(var& node, int size) {
    return new Label(html2gui_font("font-gui", size), html2gui_attr(node, "content").c_str());
}

// Shared path of the four headings. It builds the label, applies the node's common attributes and
// consumes one node, so the caller goes on at i + 1.
int _heading(HData& data, var& nodes, int i, Widget*& out, int size) {
    Widget* label = _mk_label(nodes[i], size);
    _html2gui_style(data, label, nodes[i]);
    out = label;
    return i + 1;
}

}  // namespace

Widget* mk_p(var& node) { return _mk_label(node, 20); }
Widget* mk_h1(var& node) { return _mk_label(node, 40); }
Widget* mk_h2(var& node) { return _mk_label(node, 28); }
Widget* mk_h3(var& node) { return _mk_label(node, 20); }
Widget* mk_h4(var& node) { return _mk_label(node, 16); }

// The label must really be a Label, since the cast below is unchecked. Each attribute overrides
// what the label had before, and an absent or empty one leaves it alone.
void _html_font_style(var& node, Widget* label) {
    const std::string font = html2gui_attr(node, "font");
    if (!font.empty()) {
        // A missing size counts as 0, and fractions are dropped after the limits: "title:18.7"
        // loads title at 18, "title:300" at 256.
        var parts = str_split(font, ":");
        const std::string name = html2gui_asset_name(parts[0].__str__());
        double size = parts.__len__() > 1 ? var_atof(parts[1].__str__()) : 0.0;
        // A size from markup stays in the range a font can be rendered at.
        if (!(size >= 0)) size = 0;
        if (size > 256) size = 256;
        static_cast<Label*>(label)->font = font_load(name.c_str(), int(size));
    }
    const std::string color = html2gui_attr(node, "color");
    if (!color.empty()) label->style.base().color = html2gui_color(color);
}

int _html2gui_p(HData& data, var& nodes, int i, int end, Widget*& out) {
    (void)end;
    Widget* label = _mk_label(nodes[i], 20);
    _html2gui_style(data, label, nodes[i]);
    out = label;
    var& options = data.options;
    // This has to follow _html2gui_style: the option is only a default, and a width the node set
    // itself wins. The label then wraps at that width.
    if (options.__type__() == 4 && options.__has__(var("p:max-width")) && !style_is_set(label->style.base().w))
        label->style.base().w = html2gui_size(double(options["p:max-width"]));
    return i + 1;
}

int _html2gui_h1(HData& data, var& nodes, int i, int end, Widget*& out) { (void)end; return _heading(data, nodes, i, out, 40); }
int _html2gui_h2(HData& data, var& nodes, int i, int end, Widget*& out) { (void)end; return _heading(data, nodes, i, out, 28); }
int _html2gui_h3(HData& data, var& nodes, int i, int end, Widget*& out) { (void)end; return _heading(data, nodes, i, out, 20); }
int _html2gui_h4(HData& data, var& nodes, int i, int end, Widget*& out) { (void)end; return _heading(data, nodes, i, out, 16); }

// The common attributes go to the label inside, not to the scroll frame. The font attributes come
// after them, so "color" has the last word on the label's ink. A missing width or height is passed
// on as 0.
int _html2gui_textbox(HData& data, var& nodes, int i, int end, Widget*& out) {
    (void)end;
    var& node = nodes[i];
    Widget* label = mk_p(node);
    _html2gui_style(data, label, node);
    _html_font_style(node, label);
    const int width = gui_trunc(html2gui_has(node, "width") ? html2gui_size(double(node["width"])) : 0.0f);
    const int height = gui_trunc(html2gui_has(node, "height") ? html2gui_size(double(node["height"])) : 0.0f);
    out = html_menus_scrollbox(label, width, height);
    return i + 1;
}
