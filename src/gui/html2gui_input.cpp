// The input element: dispatch on "type", the result values that inputs hand back, toggles, check
// boxes, sliders and radio options with their two-state skins, the skinned text fields and the hidden
// value, and the box skins of the "class" attribute. Markup reaches clients from servers: content
// that an input discards is taken out of the build state before it is deleted, and inputs nested in
// inputs count toward the builder's nesting cap.
#include "html2gui_input.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "html2gui_button.h"
#include "html2gui_font.h"
#include "html2gui_image.h"
#include "html2gui_values.h"
#include "ryn_font.h"
#include "ryn_gfx.h"

namespace {

void _sides(int32_t* field, int v) {
    for (int i = 0; i < 4; i++) field[i] = v;
}

void _sides(int32_t* field, int top, int right, int bottom, int left) {
    field[0] = top;
    field[1] = right;
    field[2] = bottom;
    field[3] = left;
}

// The attribute as a var: none when absent (reading an absent key would add it to the node).
var _attr_var(var& node, const char* key) { return html2gui_has(node, key) ? node[key] : var(); }

double _attr_num(var& node, const char* key) { return html2gui_has(node, key) ? double(node[key]) : 0.0; }

int _attr_int(var& node, const char* key) { return gui_trunc(_attr_num(node, key)); }

var _result(const char* type, var& node, const char* key) {
    var t(type), v = _attr_var(node, key);
    var k_type("type"), k_value("value");
    return var(4, 4, &k_type, &t, &k_value, &v);
}

var _onchange(var& node) { return _result("onchange", node, "onchange"); }

// The two-state skin: off and its hover image normally, on and its hover image while selected; the
// hover image shows while the pointer is over the widget.
void _two_state_skin(Widget* w, const char* off, const char* on) {
    StyleSheet& st = w->style;
    const std::string off_hover = std::string(off) + "o", on_hover = std::string(on) + "o";
    for (int r : {STYLE_BASE, STYLE_NORMAL}) {
        st.records[r].bg_image = gfx_img_load(off);
        st.records[r].over_image = gfx_img_load(off_hover.c_str());
    }
    st.records[STYLE_SELECTED].bg_image = gfx_img_load(on);
    st.records[STYLE_SELECTED].over_image = gfx_img_load(on_hover.c_str());
    html2gui_hover_overlay(w);
    st.base().bg_slice = 15;
    st.base().over_slice = 15;
    _sides(st.base().margin, 3);
}

// Shared by the toggle and the check box: font, value and selected flag, one style step, a first
// size from the font (the skin's replaces it), then the 44-high skin.
template <class W>
Widget* _switch(var& node, var& result, bool toggle) {
    W* w = new W();
    const int value = _attr_int(node, "value");
    w->font = html2gui_font("font-gui", 20);
    w->value = value;
    w->style.selected = value == 1 ? 1 : 0;
    w->style.loop();
    StyleRecord& s = w->style.base();
    if (toggle) {
        s.h = float(gui_trunc(font_get_height(w->font, nullptr, 0)));
        s.w = float(gui_trunc(std::ceil(font_get_width(w->font, " <XXX> "))));
    } else {
        s.w = s.h = 32;
    }
    w->focusable = 1;
    w->name = html2gui_attr(node, "name");
    s.w = toggle ? 80 : 44;
    s.h = 44;
    _two_state_skin(w, "gui-toggle0", "gui-toggle1");
    w->focusable = 1;
    w->onchange = result;
    return w;
}

// A text field as the text types start it: the value, the limit raised to the value's length, the
// display text, one style step, the natural size and the scroll kept in range.
TextInput* _text_field(const std::string& text, int maxlength) {
    TextInput* w = new TextInput();
    w->font = html2gui_font("font-gui", 20);
    w->value = text;
    const size_t len = std::min<size_t>(text.size(), INT32_MAX);
    w->max_len = std::max(maxlength, int(len));
    w->sx = w->sy = 0;
    w->focusable = 1;
    w->_mktxt2();
    w->style.loop();
    w->resize();
    w->_adjust(false, false);
    return w;
}

int _maxlength(var& node) {
    const int n = _attr_int(node, "maxlength");
    return n == 0 ? 255 : n;
}

}  // namespace

void html2gui_forget(HData& data, Widget* subtree) {
    if (!subtree) return;
    std::vector<Widget*> all = subtree->_list_descendants();
    all.push_back(subtree);
    std::set<OptionBox*> gone;
    for (Widget* w : all)
        if (auto* option = dynamic_cast<OptionBox*>(w)) gone.insert(option);
    for (OptionBox* option : gone) {
        if (!option->head || gone.count(option->head)) {
            auto it = data.option_groups.find(option->name);
            if (it != data.option_groups.end() && it->second == option) data.option_groups.erase(it);
            continue;
        }
        // The subtree was built last, so its options end the lists of the groups they joined.
        auto& members = option->head->members;
        while (!members.empty() && gone.count(members.back())) members.pop_back();
    }
}

// ---- text fields ----

Widget* w_input(const char* name, const char* text, int maxlength) {
    TextInput* w = _text_field(text ? text : "", maxlength);
    w->name = name ? name : "";
    const int lh = gui_trunc(font_get_height(w->font, nullptr, 0));
    const int pad = gui_trunc((42.0 - lh) * 0.5);
    StyleSheet& st = w->style;
    StyleRecord& s = st.base();
    _sides(s.padding, pad, 4, pad, 4);
    s.w = 150;
    s.bg_image = gfx_img_load("gui-input1");
    s.bg_slice = 15;
    s.over_image = gfx_img_load("gui-input1o");
    s.over_slice = 15;
    html2gui_hover_overlay(w);
    _sides(s.margin, 3);
    w->focusable = 1;
    return w;
}

Widget* mk_input_hidden(var& node) {
    TextInput* w = _text_field(html2gui_attr(node, "value"), 255);
    w->name = html2gui_attr(node, "name");
    StyleRecord& s = w->style.base();
    s.clip = 1;
    s.w = 0;
    s.h = 0;
    return w;
}

Widget* mk_input_text(var& node) {
    const std::string name = html2gui_attr(node, "name"), value = html2gui_attr(node, "value");
    auto* w = static_cast<TextInput*>(w_input(name.c_str(), value.c_str(), _maxlength(node)));
    if (html2gui_has(node, "encoding") && html2gui_attr(node, "encoding") == "latin1") w->latin1 = 1;
    return w;
}

Widget* mk_input_textarea(var& node) {
    const std::string name = html2gui_attr(node, "name"), value = html2gui_attr(node, "value");
    auto* w = static_cast<TextInput*>(w_input(name.c_str(), value.c_str(), 255));
    w->multiline = 1;
    return w;
}

Widget* mk_input_password(var& node) {
    const std::string name = html2gui_attr(node, "name"), value = html2gui_attr(node, "value");
    auto* w = static_cast<TextInput*>(w_input(name.c_str(), value.c_str(), _maxlength(node)));
    w->password = 1;
    return w;
}

Widget* _html2gui_input_hidden(var& node) { return mk_input_hidden(node); }
Widget* _html2gui_input_text(var& node) { return mk_input_text(node); }
Widget* _html2gui_input_textarea(var& node) { return mk_input_textarea(node); }
Widget* _html2gui_input_password(var& node) { return mk_input_password(node); }

// ---- value widgets ----

Widget* mk_input_toggle(var& node, var& result) { return _switch<MyToggle>(node, result, true); }
Widget* mk_input_checkbox(var& node, var& result) { return _switch<MyCheckbox>(node, result, false); }

Widget* mk_input_slider(var& node, var& result) {
    const int low = _attr_int(node, "low");
    int high = _attr_int(node, "high");
    int step = _attr_int(node, "step");
    if (high == 0) high = 100;
    if (step == 0) step = 1;
    NumSlider* w = new NumSlider(_attr_int(node, "value"), low, high, 0, step);
    w->name = html2gui_attr(node, "name");
    w->onchange = result;
    return w;
}

Widget* mk_input_option(var& node, Widget* content, var& result, Widget* first) {
    if (!content) content = new Label(html2gui_font("font-gui", 16), html2gui_attr(node, "title").c_str());
    OptionBox* w = new OptionBox(content);
    w->value = _attr_var(node, "value");
    OptionBox* head = dynamic_cast<OptionBox*>(first);
    w->head = head ? head : w;
    w->members.clear();
    w->choice = var();
    w->head->members.push_back(w);
    StyleRecord& s = w->style.base();
    s.w = 80;
    s.h = 44;
    _two_state_skin(w, "gui-option0", "gui-option1");
    w->focusable = 1;
    w->loop();
    w->style.loop();
    w->resize();
    w->onchange = result;
    if (_attr_num(node, "selected") != 0) w->set_value(_attr_var(node, "value"));
    return w;
}

Widget* _html2gui_input_toggle(var& node) {
    var result = _onchange(node);
    return mk_input_toggle(node, result);
}

Widget* _html2gui_input_checkbox(var& node) {
    var result = _onchange(node);
    return mk_input_checkbox(node, result);
}

Widget* _html2gui_input_slider(var& node) {
    var result = _onchange(node);
    return mk_input_slider(node, result);
}

Widget* _html2gui_input_option(HData& data, var& node, Widget* content) {
    const std::string name = html2gui_attr(node, "name");
    Widget*& first = data.option_groups[name];
    Widget* head = first;
    var result = _onchange(node);
    Widget* w = mk_input_option(node, content, result, head);
    if (!head) first = w;
    if (_attr_num(node, "checked") == 1) {
        Event click = gui_event_of(28);
        w->event(&click);
    }
    return w;
}

// ---- buttons ----

Widget* _html2gui_input_button(var& node, Widget* content) {
    var result = _result("onclick", node, "onclick");
    return mk_button(node, content, result);
}

Widget* _html2gui_input_image(var& node) { return _html2gui_input_button(node, _html2gui_img_build(node)); }

// ---- the element ----

int _html2gui_input(HData& data, var& nodes, int i, int end, Widget*& out) {
    var& node = nodes[i];
    int next = i + 1;
    Widget* content = nullptr;
    // The content registers in a Tab order of its own, merged only if the content is kept.
    std::map<int64_t, Widget*> outer_tab_order;
    outer_tab_order.swap(data.tab_order);
    if (_attr_int(node, "closed") == 0) {
        // Content inside content nests widgets: it counts toward the nesting cap like a table.
        data.depth++;
        next = _html2gui_next(data, nodes, i + 1, end, content);
        data.depth--;
    }
    const std::string type = html2gui_attr(node, "type");
    Widget* w = nullptr;
    bool takes_content = false;
    if (type == "button") {
        w = _html2gui_input_button(node, content);
        takes_content = true;
    } else if (type == "hidden") {
        w = mk_input_hidden(node);
    } else if (type == "text") {
        w = mk_input_text(node);
    } else if (type == "textarea") {
        w = mk_input_textarea(node);
    } else if (type == "password") {
        w = mk_input_password(node);
    } else if (type == "image") {
        w = _html2gui_input_image(node);
    } else if (type == "slider") {
        w = _html2gui_input_slider(node);
    } else if (type == "toggle") {
        w = _html2gui_input_toggle(node);
    } else if (type == "checkbox") {
        w = _html2gui_input_checkbox(node);
    } else if (type == "option") {
        w = _html2gui_input_option(data, node, content);
        takes_content = true;
    } else {
        w = new Widget();
    }
    if (content && !takes_content) {
        html2gui_forget(data, content);
        delete content;
    } else {
        outer_tab_order.insert(data.tab_order.begin(), data.tab_order.end());
    }
    data.tab_order.swap(outer_tab_order);
    out = w;
    if (w) _html2gui_style(data, w, node);
    return next;
}

// ---- box skins ----

namespace {

struct BoxSkin {
    const char* cls;
    const char* image;
    int slice;
    int padding[4];
    int margin[4];
    bool left;
};

const BoxSkin _box_skins[] = {
    {"error", "gui-error", 15, {10, 10, 10, 10}, {0, 0, 0, 0}, false},
    {"box", "gui-box1", 10, {5, 8, 5, 7}, {0, 0, 0, 0}, false},
    {"box1", "gui-box1", 10, {5, 8, 5, 7}, {0, 0, 0, 0}, false},
    {"box2", "gui-box2", 10, {5, 8, 5, 7}, {0, 0, 0, 0}, false},
    {"box3", "gui-box3", 10, {5, 8, 5, 7}, {0, 0, 0, 0}, false},
    {"header", "gui-header", 10, {2, 7, 2, 7}, {0, 5, 0, 5}, true},
};

}  // namespace

void mk_style(Widget* w, var& node) {
    const std::string cls = html2gui_attr(node, "class");
    for (const BoxSkin& skin : _box_skins) {
        if (cls != skin.cls) continue;
        StyleRecord& s = w->style.base();
        s.bg_image = gfx_img_load(skin.image);
        s.bg_slice = skin.slice;
        _sides(s.padding, skin.padding[0], skin.padding[1], skin.padding[2], skin.padding[3]);
        _sides(s.margin, skin.margin[0], skin.margin[1], skin.margin[2], skin.margin[3]);
        if (skin.left) s.align = -1;
        return;
    }
}
