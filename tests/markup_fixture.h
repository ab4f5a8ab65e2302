// Markup trees without a window: the skin names and icons registered as images without textures, so a
// style's image handle names its picture; the fixture fonts under both names; and one-line
// descriptions of buttons, inputs and boxes that tests compare with hand-written expectations.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gui_fixture.h"
#include "html2gui.h"
#include "html2gui_font.h"
#include "html2gui_table.h"
#include "html2gui_values.h"
#include "ryn_gui.h"
#include "ryn_gfx.h"

// Every image a markup test may name, registered without a texture ("star" is 32 x 32).
inline void markup_images_open() {
    _gfx = new _GfxData();
    _gfx->imgs.push_back(GfxImage());
    _gfx->texs.push_back(GfxTexture());
    std::vector<std::string> names = {"gui-alert", "gui-box1", "gui-box2", "gui-box3", "gui-error", "gui-header",
                                      "gui-input1", "gui-option0", "gui-option1", "gui-tab0", "gui-tab1",
                                      "gui-tabx", "gui-toggle0", "gui-toggle1", "gui-clan1", "gui-slider1",
                                      "gui-slider2", "gui-xicon1", "gui-xicon2", "gui-xicon3"};
    for (const char* family : {"button", "list", "sector", "tiny", "ibutton"})
        for (int i = 1; i <= 3; i++) names.push_back("gui-" + std::string(family) + std::to_string(i));
    for (int i = 0; i <= 4; i++) names.push_back("gui-icon" + std::to_string(i));
    const size_t skins = names.size();
    for (size_t i = 0; i < skins; i++) names.push_back(names[i] + "o");
    for (const char* other : {"", "blank", "icon-buy", "white"}) names.push_back(other);
    const GfxRect none{0, 0, 0, 0};
    for (const std::string& n : names) gfx_img_add(n.c_str(), 0, none, none);
    const GfxRect star{0, 0, 32, 32};
    gfx_img_add("star", 0, star, star);
    // The fonts' pages, known to be absent: nothing asks GL, which has no context here.
    for (const char* font : {"font-gui", "font-gui2"}) _gfx->tex_names[font] = 0;
}

inline void markup_images_close() { gfx_deinit(); }

// The name an image handle was registered under; "-" for an unset field, "?" for an unknown handle.
inline std::string markup_image_name(int32_t handle) {
    if (!style_is_set(handle)) return "-";
    for (const auto& entry : _gfx->img_names)
        if (entry.second == handle && handle != 0) return entry.first;
    return "?";
}

// "font-gui:20" and the like for the fonts the builder loads; "?" otherwise.
inline std::string markup_font_name(int font) {
    for (const char* name : {"font-gui", "font-gui2"})
        for (int size : {16, 20, 28, 40})
            if (font != 0 && font == font_load(name, size)) return std::string(name) + ":" + std::to_string(size);
    return "?";
}

inline std::string markup_num(double v) {
    if (!style_is_set(float(v))) return "-";
    char buf[32];
    snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

inline std::string markup_sides(const int32_t* s) {
    std::string out;
    for (int i = 0; i < 4; i++) out += (i ? "," : "") + (style_is_set(s[i]) ? std::to_string(s[i]) : std::string("-"));
    return out;
}

inline std::string markup_skin(const StyleRecord& s) {
    return markup_image_name(s.bg_image) + "/" + markup_image_name(s.over_image);
}

// A result dict as type=value ("-" for none), or "none".
inline std::string markup_result(var r) {
    if (r.__type__() == 0) return "none";
    var v = r["value"];
    return r["type"].__str__() + "=" + (v.__type__() == 0 ? std::string("-") : v.__str__());
}

// What a button holds: a label with its font, a plain image with its name and size, a box with a set
// width, or a table of those by row and column.
inline std::string markup_content(Widget* w) {
    if (auto* l = dynamic_cast<Label*>(w)) return "'" + l->text + "' " + markup_font_name(l->font);
    if (auto* t = dynamic_cast<Table*>(w)) {
        std::vector<Widget*> cells;
        for (Widget* c : t->children)
            if (c != t->sizer) cells.push_back(c);
        std::sort(cells.begin(), cells.end(),
                  [](Widget* a, Widget* b) { return a->row != b->row ? a->row < b->row : a->col < b->col; });
        std::string out = "table(";
        for (size_t i = 0; i < cells.size(); i++)
            out += (i ? " " : "") + std::to_string(cells[i]->row) + "," + std::to_string(cells[i]->col) + ":" +
                   markup_content(cells[i]);
        return out + ")";
    }
    if (auto* b = dynamic_cast<Box*>(w)) {
        std::string inner = b->children.empty() ? "?" : markup_content(b->children[0]);
        const float bw = b->style.base().w;
        return style_is_set(bw) ? "box " + markup_num(bw) + " " + inner : inner;
    }
    const StyleRecord& s = w->style.base();
    return "img " + markup_image_name(s.over_image) + " " + markup_num(s.w) + "x" + markup_num(s.h);
}

// A button: its skin, style size, padding, margin, alignment, the margin its settling passes reached,
// its content and its alert badge.
inline std::string markup_button(Widget* w) {
    const StyleRecord& s = w->style.base();
    std::string out = "skin " + markup_skin(s) + " " + markup_num(s.w) + "x" + markup_num(s.h) + " pad " +
                      markup_sides(s.padding) + " margin " + markup_sides(s.margin);
    if (style_is_set(s.align)) out += " align " + std::to_string(s.align);
    if (style_is_set(s.valign)) out += " valign " + std::to_string(s.valign);
    out += " cm " + markup_sides(w->style.computed().margin);
    auto* box = dynamic_cast<Box*>(w);
    if (!box || box->children.empty()) return out + " | ?";
    out += " | " + markup_content(box->children[0]);
    if (box->children.size() > 1) {
        auto* a = dynamic_cast<AlertLabel*>(box->children[1]);
        if (!a) return out + " | ?";
        const StyleRecord& as = a->style.base();
        out += " | alert '" + a->text + "' " + markup_font_name(a->font) + " " + markup_image_name(as.bg_image) +
               " slice " + std::to_string(as.bg_slice) + " h " + markup_num(as.h) + " pad " + markup_sides(as.padding) +
               " margin " + markup_sides(as.margin);
    }
    return out;
}

inline std::string markup_two_state(Widget* w) {
    const StyleSheet& s = w->style;
    std::string out = markup_skin(s.records[STYLE_BASE]) + " on " + markup_skin(s.records[STYLE_SELECTED]);
    if (markup_skin(s.records[STYLE_NORMAL]) != markup_skin(s.records[STYLE_BASE])) out += " normal differs";
    return out;
}

inline std::string markup_size_of(Widget* w) { return markup_num(w->style.base().w) + "x" + markup_num(w->style.base().h); }

// One line per input widget: kind, value, limits and flags, style size, skins, content.
inline std::string markup_input(Widget* w) {
    if (auto* t = dynamic_cast<MyToggle*>(w))
        return "toggle v=" + std::to_string(t->value) + " sel=" + std::to_string(t->style.selected) + " " + markup_size_of(w) + " " +
               markup_two_state(w) + " " + markup_font_name(t->font);
    if (auto* c = dynamic_cast<MyCheckbox*>(w))
        return "checkbox v=" + std::to_string(c->value) + " sel=" + std::to_string(c->style.selected) + " " + markup_size_of(w) +
               " " + markup_two_state(w) + " " + markup_font_name(c->font);
    if (auto* s = dynamic_cast<NumSlider*>(w))
        return "slider v=" + std::to_string(s->value) + " low=" + std::to_string(s->low) + " high=" + std::to_string(s->high) +
               " step=" + std::to_string(s->step) + " live=" + std::to_string(s->live);
    if (auto* t = dynamic_cast<TextInput*>(w)) {
        std::string out = "text '" + t->value + "' max=" + std::to_string(t->max_len) + " " + markup_size_of(w) + " pad " +
                          markup_sides(w->style.base().padding) + " " + markup_skin(w->style.base()) + " " +
                          markup_font_name(t->font);
        if (t->latin1) out += " latin1";
        if (t->multiline) out += " multiline";
        if (t->password) out += " password";
        if (w->style.base().clip == 1) out += " clip";
        return out;
    }
    if (auto* o = dynamic_cast<OptionBox*>(w))
        return "option v=" + o->value.__str__() + " sel=" + std::to_string(o->style.selected) + " " + markup_size_of(w) + " " +
               markup_two_state(w) + " | " + markup_content(o->children[0]);
    if (dynamic_cast<Container*>(w)) return "container";
    return "widget " + markup_size_of(w);
}

// A box class's marks: skin, slice, padding, margin and alignment, then the label it holds if any.
inline std::string markup_box(Widget* w) {
    const StyleRecord& s = w->style.base();
    std::string out = markup_skin(s) + " " + (style_is_set(s.bg_slice) ? std::to_string(s.bg_slice) : "-") + " " +
                      markup_sides(s.padding) + " " + markup_sides(s.margin) + " " +
                      (style_is_set(s.align) ? std::to_string(s.align) : "-");
    if (dynamic_cast<Label*>(w)) out += " | " + markup_content(w);
    return out;
}

// A page of the conformance corpus (tests/data/markup), "" when it cannot be read.
inline std::string markup_page(const std::string& file) {
    const char* data = getenv("ORVANE_TEST_DATA");
    std::string path = std::string(data ? data : "tests/data") + "/markup/" + file;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return "";
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    return text;
}

// The widget of that name; "name=value" picks the option of that name and value.
inline Widget* markup_find(Widget* root, const std::string& key) {
    const size_t eq = key.find('=');
    if (eq == std::string::npos) return root->find(key.c_str());
    const std::string name = key.substr(0, eq), value = key.substr(eq + 1);
    for (Widget* w : root->_list_descendants()) {
        auto* o = dynamic_cast<OptionBox*>(w);
        if (o && o->name == name && o->value.__str__() == value) return o;
    }
    return nullptr;
}

inline std::unique_ptr<Widget> markup_build(const std::string& markup, var options = var()) {
    return std::unique_ptr<Widget>(html2gui(markup, options));
}

// One layout pass of a whole tree, as a screen runs it each frame.
inline void markup_frame(Widget* root) {
    root->loop();
    root->style.loop();
    root->_resize();
}

// The centre of a widget's outer box in the root's coordinates.
inline void markup_centre(Widget* w, float& x, float& y) {
    GfxRect r = w->get_abs_rect(true);
    x = r.x + r.w * 0.5f;
    y = r.y + r.h * 0.5f;
}

class MarkupTest : public testing::Test {
protected:
    void SetUp() override {
        driver_init(DRIVER_INIT_TIMER);
        gui_fixture_fonts_open();
        markup_images_open();
    }
    void TearDown() override {
        markup_images_close();
        gui_fixture_fonts_close();
        driver_deinit();
    }
};
