// The skinned buttons: the base look on a box, the class table that picks a skin, tab and icon-button
// layouts, and the settling passes that give tabs their size at build time.
#include "html2gui_button.h"

#include <cstring>
#include <initializer_list>

#include "html2gui_font.h"
#include "html2gui_image.h"
#include "html2gui_table.h"
#include "html2gui_values.h"
#include "ryn_font.h"
#include "ryn_gfx.h"

namespace {

// Builds buttons as a Box around their content, with the click result, skin images and a hover
// overlay set on it. mk_button makes a label if it got no content, then _by_class finds the
// builder for the class. Except for class "none", builders go through _button, which sets the full
// base look and runs one settling pass, and then change what differs, such as images or sides.
// Those changes come after that pass, so mk_button settles tabs again at its end. Side arrays run
// top, right, bottom, left.
void _sides(int32_t* field, int top, int right, int bottom, int left) {
    field[0] = top;
    field[1] = right;
    field[2] = bottom;
    field[3] = left;
}

// One build-time pass: the widget's loop, its style step and its natural size.
void _settle(Widget* w) {
    w->loop();
    w->style.loop();
    w->resize();
}

// Only the images change; the slices of 15, the sides and the overlay alphas set by _button stay.
void _skin(Widget* b, const char* skin, const char* hover) {
    StyleRecord& s = b->style.base();
    s.bg_image = gfx_img_load(skin);
    s.over_image = gfx_img_load(hover);
}

// The base look with a given width and height, one settling pass.
Widget* _button(Widget* content, const var& result, float w, float h) {
    Box* b = new Box(content);
    b->onclick = result;
    StyleRecord& s = b->style.base();
    s.w = w;
    s.h = h;
    _sides(s.padding, 4, 4, 4, 4);
    _sides(s.margin, 3, 3, 3, 3);
    s.bg_image = gfx_img_load("gui-button1");
    s.bg_slice = 15;
    s.over_image = gfx_img_load("gui-button1o");
    s.over_slice = 15;
    html2gui_hover_overlay(b);
    b->focusable = 1;
    _settle(b);
    return b;
}

// Padding 8 and margin -5 leave a net 3 on the left and right, against 4 + 3 = 7 in the base look.
Widget* _icon_family(Widget* content, const var& result, const char* skin, const char* hover) {
    Widget* b = w_button_style(content, result, skin, hover);
    StyleRecord& s = b->style.base();
    _sides(s.padding, 0, 8, 0, 8);
    _sides(s.margin, 3, -5, 3, -5);
    return b;
}

// A box around w added as the table's next cell, as the markup places a cell.
void _cell(Table* t, Widget* w) { table_cell_add(t, new Box(w), 1, 1); }

// icon is dereferenced without a test, so it must not be null. The button is 190 wide: an icon of
// 24 and a label box of 166 add up to it, while 34 and 154 come to 188.
Widget* _ibutton(Widget* icon, Widget* content, const var& result, int icon_size, float label_w, float h,
                 const char* skin, const char* hover) {
    Table* t = new Table();
    // No row tag is read for this table, so the cursor is put on the first cell by hand.
    t->cur_row = 0;
    t->cur_col = 0;
    icon->style.base().w = float(icon_size);
    icon->style.base().h = float(icon_size);
    _cell(t, icon);
    Box* c = new Box(content);
    c->style.base().w = label_w;
    table_cell_add(t, c, 1, 1);
    Widget* b = _button(t, result, 190, h);
    _skin(b, skin, hover);
    return b;
}

bool _is_one_of(const std::string& s, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (s == n) return true;
    return false;
}

// The label of a button without content: tabs in the upper-cased heading font without margins,
// icon buttons upper-cased, any other class as written.
Widget* _button_label(const std::string& cls, const std::string& value) {
    // Loaded directly, because html2gui_font would set the toolkit's margins on the font.
    if (_is_one_of(cls, {"tab", "tab0", "tab2"})) return new Label(font_load("font-gui2", 20), str_upper(value).c_str());
    const int font = html2gui_font("font-gui", 28);
    if (_is_one_of(cls, {"ibutton", "ibutton1", "ibutton2", "ibutton3"})) return new Label(font, str_upper(value).c_str());
    return new Label(font, value.c_str());
}

typedef Widget* (*ButtonBuilder)(Widget*, var);

// A new plain skin needs a builder and a row in _plain_classes; cls must equal the class attribute
// exactly.
struct ButtonClass {
    const char* cls;
    ButtonBuilder build;
};

Widget* _button1(Widget* c, var r) { return w_button_style(c, r, "gui-button1", "gui-button1o"); }
Widget* _button2(Widget* c, var r) { return w_button_style(c, r, "gui-button2", "gui-button2o"); }
Widget* _button3(Widget* c, var r) { return w_button_style(c, r, "gui-button3", "gui-button3o"); }
Widget* _toggle0(Widget* c, var r) { return w_button_style(c, r, "gui-toggle0", "gui-toggle0o"); }
Widget* _toggle1(Widget* c, var r) {
    Widget* b = w_button(c, r);
    _skin(b, "gui-toggle1", "gui-toggle1o");
    return b;
}
Widget* _xicon1(Widget* c, var r) { return w_button_style(c, r, "gui-xicon1", "gui-xicon1o"); }

// 100 of padding and -100 of margin cancel on the left and right. w_button has already run its
// settling pass with the base sides, which is why the computed record is reset at the end.
Widget* _clan(Widget* c, var r) {
    Widget* b = w_button(c, r);
    _skin(b, "gui-clan1", "gui-clan1o");
    StyleRecord& s = b->style.base();
    _sides(s.padding, 0, 100, 0, 100);
    _sides(s.margin, 0, -100, 0, -100);
    s.align = 0;
    html2gui_hover_overlay(b);
    // The normal record is still all unset, so this clears what the settling pass computed.
    b->style.records[STYLE_COMPUTED] = b->style.records[STYLE_NORMAL];
    return b;
}

// The classes with a plain builder, in the order they are compared.
const ButtonClass _plain_classes[] = {
    {"button1", _button1}, {"button2", _button2}, {"button3", _button3}, {"toggle0", _toggle0}, {"toggle1", _toggle1},
    {"xicon1", _xicon1},   {"xicon2", w_xicon2},  {"xicon3", w_xicon3},  {"icon0", w_icon0},     {"icon1", w_icon1},
    {"icon2", w_icon2},    {"icon3", w_icon3},    {"icon4", w_icon4},    {"tiny1", w_tiny1},     {"tiny2", w_tiny2},
    {"tiny3", w_tiny3},    {"list1", w_list1},    {"list2", w_list2},    {"list3", w_list3},     {"sector1", w_sector1},
    {"sector2", w_sector2}, {"sector3", w_sector3}, {"tabx", w_tabx},
};

typedef Widget* (*IconButtonBuilder)(Widget*, Widget*, var);

struct IconButtonClass {
    const char* cls;
    IconButtonBuilder build;
};

const IconButtonClass _icon_classes[] = {
    {"ibutton", w_ibutton1}, {"xibutton1", w_xibutton1}, {"ibutton1", w_ibutton1}, {"ibutton2", w_ibutton2}, {"ibutton3", w_ibutton3},
};

// Starts from a finished tab, then undoes its hover-only overlay: w_tab leaves the alpha at 0 for
// base and focus, and here both get 255. STYLE_COMPUTED is among the slice resets because a
// settling pass has already run.
Widget* _tab0(Widget* content, const var& result, Widget* icon, const char* alert) {
    Widget* b = w_tab(content, result, icon, alert);
    _skin(b, "gui-tab0", "gui-tab0o");
    // The overlay is drawn whole, and always shows.
    for (int r : {STYLE_BASE, STYLE_NORMAL, STYLE_COMPUTED}) b->style.records[r].over_slice = STYLE_UNSET;
    for (int r : {STYLE_BASE, STYLE_HOVER, STYLE_FOCUS, STYLE_HOVER_FOCUS}) b->style.records[r].over_alpha = 255;
    return b;
}

// Classes that need nothing but content and result are tried first; tabs and icon buttons also
// read attributes of the node. A class that matches nothing, the empty one included, gets the base
// look.
Widget* _by_class(var& node, const std::string& cls, Widget* content, const var& result) {
    for (const ButtonClass& c : _plain_classes)
        if (cls == c.cls) return c.build(content, result);
    if (cls == "tab" || cls == "tab0") {
        // mk_img_src returns a widget even for an empty name, so these tabs have an icon cell with
        // or without the attribute.
        Widget* icon = mk_img_src(html2gui_attr(node, "icon"));
        const std::string alert = html2gui_attr(node, "alert");
        return cls == "tab" ? w_tab(content, result, icon, alert.c_str()) : _tab0(content, result, icon, alert.c_str());
    }
    for (const IconButtonClass& c : _icon_classes)
        if (cls == c.cls) return c.build(mk_img_src(html2gui_attr(node, "icon")), content, result);
    if (cls == "clan") return _clan(content, result);
    if (cls == "none") {
        // A bare box: clickable and focusable, but with no skin, overlay, fixed size or settling
        // pass.
        Box* b = new Box(content);
        b->onclick = result;
        b->focusable = 1;
        return b;
    }
    return w_button(content, result);
}

}  // namespace

// Focus alone keeps the overlay hidden; with pointer and focus together it shows. The normal and
// computed records are not touched.
void html2gui_hover_overlay(Widget* w) {
    w->style.records[STYLE_BASE].over_alpha = 0;
    w->style.records[STYLE_HOVER].over_alpha = 255;
    w->style.records[STYLE_FOCUS].over_alpha = 0;
    w->style.records[STYLE_HOVER_FOCUS].over_alpha = 255;
}

Widget* w_button(Widget* content, var result) { return _button(content, result, 160, 44); }

Widget* w_button_style(Widget* content, var result, const char* skin, const char* hover) {
    Widget* b = w_button(content, result);
    _skin(b, skin, hover);
    return b;
}

Widget* w_icon0(Widget* c, var r) { return _icon_family(c, r, "gui-icon0", "gui-icon0o"); }
Widget* w_icon1(Widget* c, var r) { return _icon_family(c, r, "gui-icon1", "gui-icon1o"); }
Widget* w_icon2(Widget* c, var r) { return _icon_family(c, r, "gui-icon2", "gui-icon2o"); }
Widget* w_icon3(Widget* c, var r) { return _icon_family(c, r, "gui-icon3", "gui-icon3o"); }
Widget* w_icon4(Widget* c, var r) { return _icon_family(c, r, "gui-icon4", "gui-icon4o"); }
Widget* w_tiny1(Widget* c, var r) { return _icon_family(c, r, "gui-tiny1", "gui-tiny1o"); }
Widget* w_tiny2(Widget* c, var r) { return _icon_family(c, r, "gui-tiny2", "gui-tiny2o"); }
Widget* w_tiny3(Widget* c, var r) { return _icon_family(c, r, "gui-tiny3", "gui-tiny3o"); }
Widget* w_list1(Widget* c, var r) { return w_button_style(c, r, "gui-list1", "gui-list1o"); }
Widget* w_list2(Widget* c, var r) { return w_button_style(c, r, "gui-list2", "gui-list2o"); }
Widget* w_list3(Widget* c, var r) { return w_button_style(c, r, "gui-list3", "gui-list3o"); }
Widget* w_sector1(Widget* c, var r) { return w_button_style(c, r, "gui-sector1", "gui-sector1o"); }
Widget* w_sector2(Widget* c, var r) { return w_button_style(c, r, "gui-sector2", "gui-sector2o"); }
Widget* w_sector3(Widget* c, var r) { return w_button_style(c, r, "gui-sector3", "gui-sector3o"); }
Widget* w_xicon2(Widget* c, var r) { return w_button_style(c, r, "gui-xicon2", "gui-xicon2o"); }
Widget* w_xicon3(Widget* c, var r) { return w_button_style(c, r, "gui-xicon3", "gui-xicon3o"); }

// Padding and margin cancel on all four sides: -1 + 1, 2 - 2, 0 + 0, 2 - 2. The 0 in valign is the
// middle, as in _align_word.
Widget* w_tabx(Widget* c, var r) {
    Widget* b = w_button_style(c, r, "gui-tabx", "gui-tabxo");
    StyleRecord& s = b->style.base();
    _sides(s.padding, -1, 2, 0, 2);
    _sides(s.margin, 1, -2, 0, -2);
    s.valign = 0;
    return b;
}

Widget* w_tab(Widget* content, var result, Widget* icon, const char* alert) {
    Widget* inner = content;
    if (icon) {
        Table* t = new Table();
        icon->style.base().w = 18;
        icon->style.base().h = 18;
        // A row start before each cell puts the icon and the content in separate rows, one above
        // the other.
        table_row_start(t);
        _cell(t, icon);
        table_row_start(t);
        _cell(t, content);
        inner = t;
    }
    Widget* b = w_button_style(inner, result, "gui-tab1", "gui-tab1o");
    StyleRecord& s = b->style.base();
    _sides(s.padding, 0, 2, 3, 2);
    _sides(s.margin, 0, -2, 1, -2);
    // Bottom, on the same -1, 0, 1 scale that the markup's valign uses.
    s.valign = 1;
    // Null and "" both mean no badge.
    if (alert && alert[0]) {
        AlertLabel* a = new AlertLabel(html2gui_font("font-gui", 16), alert);
        StyleRecord& as = a->style.base();
        as.bg_image = gfx_img_load("gui-alert");
        as.bg_slice = 4;
        as.h = 12;
        _sides(as.padding, 0, 3, 0, 3);
        _sides(as.margin, 0, -3, 0, -3);
        // The cast holds because _button creates a Box; a change there must keep that type. The
        // badge joins the content as a further child of the same box.
        static_cast<Box*>(b)->add(a, 0, 0);
    }
    return b;
}

Widget* w_ibutton1(Widget* i, Widget* c, var r) { return _ibutton(i, c, r, 24, 166, 44, "gui-ibutton1", "gui-ibutton1o"); }
Widget* w_ibutton2(Widget* i, Widget* c, var r) { return _ibutton(i, c, r, 24, 166, 44, "gui-ibutton2", "gui-ibutton2o"); }
Widget* w_ibutton3(Widget* i, Widget* c, var r) { return _ibutton(i, c, r, 24, 166, 44, "gui-ibutton3", "gui-ibutton3o"); }
Widget* w_xibutton1(Widget* i, Widget* c, var r) { return _ibutton(i, c, r, 34, 154, 66, "gui-ibutton1", "gui-ibutton1o"); }

Widget* mk_button(var& node, Widget* content, var& result) {
    const std::string cls = html2gui_attr(node, "class");
    if (!content) content = _button_label(cls, html2gui_attr(node, "value"));
    Widget* b = _by_class(node, cls, content, result);
    if (_is_one_of(cls, {"tab", "tab0", "tab2", "tabx"})) {
        StyleRecord& s = b->style.base();
        const std::string pseudo = html2gui_attr(node, "pseudo");
        // The first tab trades left margin for padding, the last one right margin: -10 and 10
        // cancel, as -2 and 2 do in w_tab.
        if (pseudo == "first") {
            s.margin[3] = -10;
            s.padding[3] = 10;
        } else if (pseudo == "last") {
            s.margin[1] = -10;
            s.padding[1] = 10;
        }
        // The pass in _button ran before the tab's sides and skin were set, so these passes work
        // on the final values.
        for (int i = 0; i < 10; i++) _settle(b);
    }
    return b;
}
