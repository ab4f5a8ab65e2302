// The markup builder: element dispatch, tables and cells, the common attributes and the Tab chain.
// Markup comes from servers too, so every number it gives is clamped before use and nesting is capped.
#include "html2gui.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "html2gui_art.h"
#include "html2gui_image.h"
#include "html2gui_input.h"
#include "html2gui_planet.h"
#include "html2gui_table.h"
#include "html2gui_text.h"
#include "html2gui_trophy.h"
#include "html2gui_vectors.h"
#include "ryn_gfx.h"
#include "ryn_html.h"

// Parses markup into a flat list of nodes and walks it by index to build one widget tree. html2gui
// starts _html2gui_next, which picks a builder by tag; a table hands its cells to _html2gui_td,
// which calls _html2gui_next again for the content. Builders return the index where their caller
// goes on. One HData travels through the calls: depth counts open tables and caps the recursion,
// while tab_order collects focusable widgets, linked only once the tree is complete.
std::string html2gui_attr(var& node, const char* key) {
    if (node.__type__() != 4 || !node.__has__(var(key))) return "";
    return node[key].__str__();
}

bool html2gui_has(var& node, const char* key) { return node.__type__() == 4 && node.__has__(var(key)); }

// NaN fails v == v and becomes 0; infinities end at plus or minus 65536.
float html2gui_size(double v) {
    if (!(v == v)) return 0.0f;
    return float(std::max<double>(-HTML2GUI_MAX_SIZE, std::min<double>(HTML2GUI_MAX_SIZE, v)));
}

// Reading stops at the first character that is not hex. The mask keeps the low 32 bits where
// unsigned long is wider: "#ff0000" gives 16711680, and "ffffffff" gives -1.
int32_t html2gui_color(const std::string& text) {
    const char* s = text.c_str();
    if (*s == '#') s++;
    return int32_t(strtoul(s, nullptr, 16) & 0xFFFFFFFFu);
}

std::string html2gui_asset_name(std::string name) {
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), '\\', '_');
    return name;
}

namespace {

// A missing attribute reads as 0, so callers cannot tell it from a written 0.
double _attr_num(var& node, const char* key) { return html2gui_has(node, key) ? double(node[key]) : 0.0; }

int _attr_int(var& node, const char* key) { return gui_trunc(_attr_num(node, key)); }

std::string _tag(var& node) { return html2gui_attr(node, "tag"); }

int _closed(var& node) { return _attr_int(node, "closed"); }

// "left"/"top" -1, "right"/"bottom" 1, the centre word 0; anything else leaves *field alone.
void _align_word(const std::string& v, const char* low, const char* mid, const char* high, int32_t* field) {
    if (v == low) *field = -1;
    else if (v == high) *field = 1;
    else if (v == mid) *field = 0;
}

// A width or height attribute: a number, or a percentage of the virtual screen side.
void _size_attr(var& node, const char* key, float* field, int screen_side) {
    if (!html2gui_has(node, key)) return;
    const std::string text = html2gui_attr(node, key);
    const float v = html2gui_size(var_atof(text));
    if (v != 0) *field = v;
    // Replaces the plain number stored above: 50 with a side of 640 gives 320. Clamped again,
    // because the product can pass the limit even when v does not.
    if (text.find('%') != std::string::npos) *field = html2gui_size(double(v) * screen_side / 100.0);
}

}  // namespace

// Attributes the node lacks leave their fields alone, so builders set defaults before calling
// this. focusable must be set by then too, or the widget misses the Tab chain.
Widget* _html2gui_style(HData& data, Widget* w, var& node) {
    StyleRecord& s = w->style.base();
    _size_attr(node, "width", &s.w, gfx_screen_w());
    _size_attr(node, "height", &s.h, gfx_screen_h());
    _align_word(html2gui_attr(node, "align"), "left", "center", "right", &s.align);
    _align_word(html2gui_attr(node, "valign"), "top", "middle", "bottom", &s.valign);
    if (w->focusable) {
        const double tabindex = _attr_num(node, "tabindex");
        // A missing tabindex reads as 0 and joins the chain; a negative one stays out.
        if (tabindex >= 0) {
            // In 64 bits with room for 2^32 registrations per index, so every int tabindex keeps its order.
            const int64_t index = gui_trunc(tabindex);
            // The running count keeps keys unique, so equal tabindexes do not overwrite each
            // other: tabindex 2 registered fourth gets 2 x 4294967296 + 3.
            data.tab_order[index * (int64_t(1) << 32) + data.tab_count] = w;
            data.tab_count++;
        }
    }
    if (html2gui_has(node, "name")) w->name = html2gui_attr(node, "name");
    if (html2gui_has(node, "background")) {
        var parts = str_split(html2gui_attr(node, "background"), ":");
        const int n = parts.__len__();
        s.bg_image = gfx_img_load(html2gui_asset_name(n > 0 ? parts[0].__str__() : "").c_str());
        if (n > 1) s.bg_color = html2gui_color(parts[1].__str__());
    }
    if (html2gui_has(node, "disabled")) w->disabled = 1;
    mk_style(w, node);
    return w;
}

// The node after the "</table>" that closes the table opened at node i (end when none does).
static int _html2gui_skip_table(var& nodes, int i, int end) {
    int open = 0;
    for (int j = i; j < end; j++) {
        if (_tag(nodes[j]) != "table") continue;
        // For table, table, /table, /table from i = 10, open goes 1, 2, 1, 0 and the result is 14.
        open += _closed(nodes[j]) ? -1 : 1;
        if (open <= 0) return j + 1;
    }
    return end;
}

// Leaves out untouched when nothing is built, so callers start it at null and test it.
int _html2gui_next(HData& data, var& nodes, int i, int end, Widget*& out) {
    for (int j = i; j < end; j++) {
        var& node = nodes[j];
        const std::string tag = _tag(node);
        const int closed = _closed(node);
        // These nodes belong to the surrounding table, so the search stops on them without
        // consuming them, and an empty cell cannot take the next cell's content. Tested before the
        // depth check so that it also holds at the cap.
        if (tag == "td" || tag == "th" || tag == "tr" || (tag == "table" && closed != 0)) return j;
        // Past the nesting cap elements are absent: a table with all it holds, anything else itself.
        if (data.depth >= HTML2GUI_MAX_DEPTH) {
            // One less than the node after the table, because the loop's j++ follows.
            if (tag == "table") j = _html2gui_skip_table(nodes, j, end) - 1;
            continue;
        }
        if (tag == "table") return _html2gui_table(data, nodes, j, end, out);
        if (tag == "textbox") return _html2gui_textbox(data, nodes, j, end, out);
        if (tag == "div") return _html2gui_div(data, nodes, j, end, out);
        if (tag == "p") return _html2gui_p(data, nodes, j, end, out);
        if (tag == "h1") return _html2gui_h1(data, nodes, j, end, out);
        if (tag == "h2") return _html2gui_h2(data, nodes, j, end, out);
        if (tag == "h3") return _html2gui_h3(data, nodes, j, end, out);
        if (tag == "h4") return _html2gui_h4(data, nodes, j, end, out);
        if (tag == "img") return _html2gui_img(data, nodes, j, end, out);
        if (tag == "rank") return _html2gui_rank(data, nodes, j, end, out);
        if (tag == "trophy") return _html2gui_trophy(data, nodes, j, end, out);
        if (tag == "vectors") return _html2gui_vectors(data, nodes, j, end, out);
        if (tag == "pixart") return _html2gui_pixart(data, nodes, j, end, out);
        if (tag == "planet") return _html2gui_planetart(data, nodes, j, end, out);
        if (tag == "input") return _html2gui_input(data, nodes, j, end, out);
    }
    return end;
}

int _html2gui_div(HData& data, var& nodes, int i, int end, Widget*& out) {
    (void)end;
    Widget* label = mk_p(nodes[i]);
    _html2gui_style(data, label, nodes[i]);
    _html_font_style(nodes[i], label);
    out = label;
    return i + 1;
}

int _html2gui_table(HData& data, var& nodes, int i, int end, Widget*& out) {
    Table* t = new Table();
    out = t;
    _html2gui_style(data, t, nodes[i]);
    // Raised before the cells are read, so their content counts as one level deeper. Both exits
    // lower it again, or later tables would reach the cap early.
    data.depth++;
    int j = i + 1;
    while (j < end) {
        var& node = nodes[j];
        const std::string tag = _tag(node);
        const int closed = _closed(node);
        if (tag == "table" && closed == 1) {
            data.depth--;
            return j + 1;
        }
        if ((tag == "td" || tag == "th") && closed == 0) {
            j = _html2gui_td(data, nodes, j, end, t);
        } else if (tag == "tr" && closed == 0) {
            if (t->cur_row < INT32_MAX) t->cur_row += 1;
            t->cur_col = 0;
            j++;
        } else {
            j++;
        }
    }
    data.depth--;
    return j;
}

int _html2gui_td(HData& data, var& nodes, int i, int end, Table* t) {
    var& cell = nodes[i];
    Widget* child = nullptr;
    int j = _html2gui_next(data, nodes, i + 1, end, child);
    // Without an element, the paragraph is made from the last node before the boundary, which is
    // the cell node itself when its closing tag follows directly. Its returned index is dropped,
    // since j already marks where the table goes on.
    if (!child) _html2gui_p(data, nodes, j - 1, end, child);

    Box* box = new Box(child);
    StyleRecord& s = box->style.base();
    _align_word(html2gui_attr(cell, "align"), "left", "center", "right", &s.align);
    _align_word(html2gui_attr(cell, "valign"), "top", "middle", "bottom", &s.valign);
    if (!html2gui_attr(cell, "clip").empty()) s.clip = 1;
    _html2gui_style(data, box, cell);

    // Spans clamp to 1..cap and the column cursor stays inside 0..cap: a negative cursor would
    // index below the layout's column arrays, and a huge one overflows.
    int colspan = _attr_int(cell, "colspan");
    int rowspan = _attr_int(cell, "rowspan");
    // Missing, 0 and -3 all give 1; 1000 gives 256.
    colspan = colspan == 0 ? 1 : std::max(1, std::min(colspan, HTML2GUI_MAX_SPAN));
    rowspan = rowspan == 0 ? 1 : std::max(1, std::min(rowspan, HTML2GUI_MAX_SPAN));
    if (t->cur_row < 0) t->cur_row = 0;
    t->cur_col = std::max(0, std::min(t->cur_col, HTML2GUI_MAX_COLUMNS));
    box->row = t->cur_row;
    box->col = t->cur_col;
    box->colspan = colspan;
    box->rowspan = rowspan;
    // At column 4000 a span of 256 would reach 4256; the cursor stops at 4096.
    t->cur_col = std::min(t->cur_col + colspan, HTML2GUI_MAX_COLUMNS);
    t->add(box, 0, 0);
    return j;
}

Widget* html2gui(std::string markup, var options) {
    // Done before parsing, so that a break becomes a newline character reference in the text
    // rather than a node. Only this exact spelling is replaced.
    markup = str_replace(markup, "<br/>", "&#10;");
    var nodes = html_parse(markup);
    const int n = nodes.__len__();
    HData data;
    data.options = options;
    Widget* root = nullptr;
    _html2gui_next(data, nodes, 0, n, root);
    if (!root) root = new Widget();
    Widget* prev = nullptr;
    // The map iterates in ascending key order, which gives the Tab order. The last widget's next
    // is left as it was.
    for (auto& entry : data.tab_order) {
        if (prev) prev->next = entry.second;
        prev = entry.second;
    }
    return root;
}
