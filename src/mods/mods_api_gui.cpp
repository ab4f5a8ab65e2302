// The mod's own screen under the facade's gui root: the "html", "tabs" and "xhtml" markup laid out
// by "state" with the quit and settings icons, the player's scroll, focus and typed values carried
// across rebuilds, the per-frame placement and painting, and named widgets read and written by the mod.
#include "mods_api_gui.h"

#include "game.h"
#include "game_video.h"
#include "html2gui.h"
#include "html2gui_icon.h"
#include "html2gui_scroll.h"
#include "mods_api.h"
#include "mods_console.h"
#include "ryn_gfx.h"
#include "ryn_md5.h"

enum {
    MODS_GUI_TABS_MIN_W = 22,   // a narrower tab bar is dropped
    MODS_GUI_BAR_H = 44,        // tab bar height, top of the area under it
    MODS_GUI_HTML_MIN = 16,     // tab layouts: an "html" this short shows no main area
    MODS_GUI_LOBBY_H = 276,     // lobby without split: scroll height before the view sets it
    MODS_GUI_SLIDER_W = 11,     // room kept for the scroll bar
};

// The MD5 of the "xhtml" shown by the last build with a right pane; empty when it had none.
static std::string _mods_xhtml_digest;

static var _mods_gui_dict() { return var(4, 0); }

static var _mods_gui_type(const char* type) {
    var d = _mods_gui_dict();
    d["type"] = var(type);
    return d;
}

static void _mods_style_sides(int32_t* field, int top, int right, int bottom, int left) {
    field[0] = top;
    field[1] = right;
    field[2] = bottom;
    field[3] = left;
}

// Sizes of 0 or less count back from the screen's width and height.
static void _mods_fit(int& w, int& h) {
    if (w <= 0) w += game_get_sw();
    if (h <= 0) h += game_get_sh();
}

// The content in a box that leaves room for the slider, padded above and below, sized at once.
static Box* _mods_padded(Widget* content, int w, int pad) {
    Box* padded = new Box(content);
    padded->style.base().w = float(w - MODS_GUI_SLIDER_W);
    _mods_style_sides(padded->style.base().padding, pad, 0, pad, 0);
    padded->style.loop();
    padded->_resize();
    return padded;
}

// The padded content in a scroll box h high, moved by its slider only, framed with the slider.
static ScrollBox2* _mods_scroll_frame(Box* padded, int w, int h, const char* name) {
    ScrollBox* box = new ScrollBox();
    box->add(padded, 0, 0);
    box->drag = 0;
    box->velocity = 0;
    box->drag_scroll = 0;
    box->style.base().w = float(w - MODS_GUI_SLIDER_W);
    box->style.base().h = float(h);
    box->focusable = 1;
    box->name = name;
    return new ScrollBox2(box);
}

Widget* mods_scrollbox(Widget* content, int w, int h) {
    _mods_fit(w, h);
    Box* padded = _mods_padded(content, w, 10);
    Widget* inner = padded;
    if (padded->h > float(h)) inner = _mods_scroll_frame(padded, w, h, "_scrollbox");
    Box* outer = new Box(inner);
    outer->style.base().w = float(w);
    outer->style.base().h = float(h);
    return outer;
}

Widget* lobby_scrollbox(Widget* content, int w, int h, const char* name) {
    _mods_fit(w, h);
    return _mods_scroll_frame(_mods_padded(content, w, 5), w, h, name ? name : "");
}

static std::string _mods_gui_value_s(Widget* w) {
    const char* s = w ? w->get_value_s() : nullptr;
    return s ? s : "";
}

static int _mods_gui_scroll(Container& gui, const char* name) {
    Widget* w = gui.find(name);
    return w ? w->get_value_i() : -1;
}

static std::string _mods_param_text(ModsAPI& api, const char* name) { return api.params[name].__str__(); }

static bool _mods_split(Game& game) { return game.view.state_call(var("lobby:split")).__bool__(); }

// The HUD's view height, which the chat keeps in step with its log.
static float _mods_view_h(Game& game) { return game.ui.screen.h; }

static void _mods_copy_align(Widget* to, Widget* from) {
    to->style.base().align = from->style.base().align;
    to->style.base().valign = from->style.base().valign;
}

// Appends with gui as parent at an exact position, styled and resized.
static void _mods_gui_append(Container& gui, Widget* child, float x, float y) {
    child->x = x;
    child->y = y;
    gui.children.push_back(child);
    child->parent = &gui;
    child->style.loop();
    child->resize();
}

void ModsAPI::_gui_init(int keep) {
    Game& g = *game;
    const int sw = game_get_sw(), sh = game_get_sh();
    auto state_is = [this](const char* s) { return _mods_param_text(*this, "state") == s; };

    // What the old tree gives back at the end.
    const std::string old_page = _mods_gui_value_s(gui.find("_page"));
    const int old_scroll = _mods_gui_scroll(gui, "_scrollbox");
    var saved = _mods_gui_dict();
    std::string focused_name;
    for (Widget* d : gui._list_descendants()) {
        if (d->name.empty()) continue;
        saved[d->name.c_str()] = d->get_value();
        if (d->style.focused) focused_name = d->name;
    }
    const int old_xscroll = _mods_gui_scroll(gui, "_xscrollbox");

    modsapi_console_gui_rebuild(this);
    gui = Container();

    Widget* none = new Widget();
    none->name = "none";
    none->style.base().w = float(sw);
    none->style.base().h = float(sh);
    none->focusable = 1;
    gui.add(none, 0, 0);

    const std::string html = _mods_param_text(*this, "html");
    const std::string tabs = _mods_param_text(*this, "tabs");
    const std::string xhtml = _mods_param_text(*this, "xhtml");

    int top = 0;
    bool tab_shown = false;
    Box* tab_box = new Box(html2gui(tabs, _mods_gui_dict()));
    tab_box->_resize();
    if (tab_box->w > float(MODS_GUI_TABS_MIN_W) &&
        (state_is("tabs") || state_is("xtabs") || state_is("lobby") || state_is("xlobby"))) {
        tab_box->name = "tabs";
        tab_box->style.base().w = float(sw);
        tab_box->style.base().h = float(MODS_GUI_BAR_H);
        tab_box->onpress = _mods_gui_type("ignore");
        tab_box->onrelease = _mods_gui_type("ignore");
        gui.add(tab_box, 0, 0);
        top = MODS_GUI_BAR_H;
        tab_shown = true;
    } else {
        delete tab_box;
    }

    if ((state_is("lobby") || state_is("xlobby")) && _mods_split(g)) {
        Widget* xtree = html2gui(xhtml, _mods_gui_dict());
        xtree->name = "_xhtml";
        Widget* frame = lobby_scrollbox(xtree, sw / 2, sh - 2 * MODS_GUI_BAR_H, "_xscrollbox");
        frame->name = "xhtmlbox";
        _mods_gui_append(gui, frame, float(sw / 2), float(MODS_GUI_BAR_H));
        frame->style.base().h = _mods_view_h(g) - 2 * MODS_GUI_BAR_H;
        gui.resize();
        gui.loop();
        std::string digest = md5_hex(xhtml);
        if (digest == _mods_xhtml_digest) {
            Widget* xbox = gui.find("_xscrollbox");
            if (xbox) xbox->set_value_i(old_xscroll);
        }
        _mods_xhtml_digest = digest;
    } else {
        _mods_xhtml_digest.clear();
    }

    Widget* tree = html2gui(html, _mods_gui_dict());
    tree->name = "_html";
    Widget* page = tree->find("_page");
    const std::string new_page = page ? _mods_gui_value_s(page) : std::string("_unknown");
    if (new_page == old_page) keep = 1;

    const bool split = _mods_split(g);
    if (state_is("lobby") || (state_is("xlobby") && split)) {
        Widget* frame = split ? lobby_scrollbox(tree, sw / 2, sh - MODS_GUI_BAR_H, "_scrollbox")
                              : lobby_scrollbox(tree, sw, MODS_GUI_LOBBY_H, "_scrollbox");
        frame->name = "htmlbox";
        gui.add(frame, 0, MODS_GUI_BAR_H);
        if (!split) frame->style.base().h = _mods_view_h(g) - 2 * MODS_GUI_BAR_H;
        gui.resize();
        gui.loop();
    } else if (state_is("tabs") || state_is("xtabs") || (state_is("xlobby") && !split)) {
        if (html.size() <= MODS_GUI_HTML_MIN) {
            delete tree;
        } else {
            const int n = (state_is("tabs") ? 1 : 0) + (tab_shown ? 1 : 0);
            Widget* frame = mods_scrollbox(tree, 0, -MODS_GUI_BAR_H * n);
            frame->name = "html";
            _mods_copy_align(frame, tree);
            if (!state_is("tabs") || !tab_shown) {
                Box* box = new Box(frame);
                _mods_style_sides(box->style.base().margin, 0, 0, MODS_GUI_BAR_H, 0);
                box->style.base().valign = -1;
                gui.add(box, 0, top);
            } else {
                gui.add(frame, 0, top);
            }
        }
    } else {
        Widget* frame = mods_scrollbox(tree, 0, 0);
        frame->name = "html";
        _mods_copy_align(frame, tree);
        gui.add(frame, 0, 0);
    }

    if (!state_is("tabs")) {
        if (!params["remove_quit"].__bool__()) {
            gui.add(mk_corner_icon("quit", "icon-quit", 170, 24, 10, _mods_gui_type("quit")), 0, 0);
        }
        if (!state_is("xtabs") && !(state_is("xlobby") && !_mods_split(g))) {
            Widget* settings = mk_corner_icon("settings", "icon-settings", 255, 34, 5, _mods_gui_type("settings"));
            _mods_gui_append(gui, settings, float(sw - MODS_GUI_BAR_H), float(sh - MODS_GUI_BAR_H));
        }
    }

    if (!keep) return;
    if (Widget* box = gui.find("_scrollbox")) box->set_value_i(old_scroll);
    if (!focused_name.empty()) {
        if (Widget* w = gui.find(focused_name.c_str())) w->_focus();
    }
    var key, value;
    var iter(saved.__iter__());
    while (iter.__pair__(key, value)) {
        if (Widget* w = gui.find(key.__str__().c_str())) w->set_value(value);
    }
}

// f * room / 2 with f = alignment + 1, unset counting as centre.
static float _mods_gui_align_at(int32_t align, float room) {
    float f = style_is_set(align) ? float(align) + 1.0f : 1.0f;
    return room * f * 0.5f;
}

void ModsAPI::gui_paint() {
    const int sw = game_get_sw(), sh = game_get_sh();
    if (Widget* html = gui.find("html")) {
        const StyleRecord& base = html->style.base();
        // A widget with no base size of its own stays where its layout put it.
        if (style_is_set(base.w)) html->x = _mods_gui_align_at(base.align, float(sw) - base.w);
        if (style_is_set(base.h)) html->y = _mods_gui_align_at(base.valign, float(sh) - base.h);
    }
    gui.resize();
    gui.paint();
}

void ModsAPI::gui_set(std::string name, var value) {
    Widget* w = gui.find(name.c_str());
    if (w) w->set_value(value);
}

var ModsAPI::gui_get(std::string name) {
    Widget* w = gui.find(name.c_str());
    return w ? w->get_value() : var();
}
