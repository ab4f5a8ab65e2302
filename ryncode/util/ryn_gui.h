// The widget toolkit's base: the retained tree (`Widget`, `Container`, `Box`), its event routing
// along the hover and focus paths, keyboard navigation, per-state style sheets that fade one step
// a frame, and the one default look (`Theme`): box model, border, background, overlay and sounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ryn_driver.h"
#include "ryn_gfx.h"
#include "ryn_var.h"

// "Unset" markers of style fields, compared exactly: bit patterns 0xFF000001 and 0xCB7FFFFF.
constexpr int32_t STYLE_UNSET = -16777215;
constexpr float STYLE_UNSET_F = -16777215.0f;

// A font handle of the font module, as widgets hold it; 0 is none.
typedef int RynGuiFont;

inline bool style_is_set(int32_t v) { return v != STYLE_UNSET; }
inline bool style_is_set(float v) { return v != STYLE_UNSET_F; }

// One look: 35 words, each may be unset. Sizes in logical units, colours 0xRRGGBB,
// alphas 0..255, images and sounds are media handles. Four-element fields run top, right, bottom, left.
struct StyleRecord {
    float w, h;
    int32_t clip;
    int32_t align, valign;  // -1 left/top, 0 centre, 1 right/bottom
    int32_t color, alpha;
    int32_t border[4];
    int32_t border_color;
    int32_t padding[4];
    int32_t margin[4];
    int32_t bg_image, bg_color, bg_alpha, bg_slice, bg_tile;
    int32_t over_image, over_color, over_alpha, over_slice, over_tile;
    int32_t snd_click, snd_press, snd_release, snd_hover, snd_focus;
};
static_assert(sizeof(StyleRecord) == 35 * 4, "StyleRecord is 35 words");
static_assert(offsetof(StyleRecord, clip) == 2 * 4, "StyleRecord clip");
static_assert(offsetof(StyleRecord, border) == 7 * 4, "StyleRecord border");
static_assert(offsetof(StyleRecord, border_color) == 11 * 4, "StyleRecord border_color");
static_assert(offsetof(StyleRecord, padding) == 12 * 4, "StyleRecord padding");
static_assert(offsetof(StyleRecord, margin) == 16 * 4, "StyleRecord margin");
static_assert(offsetof(StyleRecord, bg_image) == 20 * 4, "StyleRecord bg_image");
static_assert(offsetof(StyleRecord, over_image) == 25 * 4, "StyleRecord over_image");
static_assert(offsetof(StyleRecord, snd_click) == 30 * 4, "StyleRecord snd_click");
static_assert(offsetof(StyleRecord, snd_focus) == 34 * 4, "StyleRecord snd_focus");

// A record with every field unset.
StyleRecord style_record_unset();

// Positions of the records in `StyleSheet::records`; the record of state s is s + 1.
enum {
    STYLE_BASE = 0,
    STYLE_NORMAL = 1,
    STYLE_COMPUTED = 2,
    STYLE_HOVER = 3,
    STYLE_FOCUS = 4,
    STYLE_HOVER_FOCUS = 5,
    STYLE_SELECTED = 6,
    STYLE_RECORDS = 7
};

struct StyleSheet {
    StyleRecord records[STYLE_RECORDS];
    int32_t hovered;
    int32_t focused;
    int32_t hovered_focused;
    int32_t selected;
    int32_t state;  // 0 normal, 2 hovered, 3 focused, 4 hovered and focused

    StyleSheet();
    StyleRecord& base() { return records[STYLE_BASE]; }
    StyleRecord& computed() { return records[STYLE_COMPUTED]; }
    const StyleRecord& computed() const { return records[STYLE_COMPUTED]; }

    // Moves the computed record one bounded step toward the record that applies now.
    void loop();
    // One colour step: each channel moves by at most `step` toward the target's.
    static int c_prep(int cur, int target, int step);
};

class Widget {
public:
    Widget* parent = nullptr;  // always a Container once added
    Widget* next = nullptr;    // successor of the Tab chain
    float cx = 0, cy = 0;      // content offset: margin + border + padding of the left and top
    float cw = 0, ch = 0;      // content size
    float x = 0, y = 0;        // outer box position in the parent's content box
    float w = 0, h = 0;        // outer size
    float sx = 0, sy = 0;      // scroll offset of the content
    var onclick, onpress, onrelease, onmove, onchange, onhover, onleave, onfocus;
    std::string name;
    StyleSheet style;
    int disabled = 0;
    int focusable = 0;
    int col = 0, row = 0;
    int colspan = 1, rowspan = 1;

    Widget() = default;
    Widget(const Widget&) = default;
    Widget& operator=(const Widget&) = default;

    virtual Widget* find(const char* name);
    virtual const char* get_value_s();
    virtual void set_value_s(const char* s);
    virtual int get_value_i();
    virtual void set_value_i(int v);
    virtual var get_value();
    virtual void set_value(var v);
    virtual var _focus();
    virtual var _hover();
    virtual Widget* find_hover();
    virtual var active();
    virtual std::vector<Widget*> _list_descendants();
    virtual bool _is_focus();
    virtual var event(Event* e);
    virtual void loop();
    virtual void paint();
    virtual void resize();
    virtual void resize(int w, int h);
    virtual var _event(Event* e);
    virtual void _paint();
    virtual void _resize();
    virtual void _resize(int w, int h);
    virtual ~Widget();

    GfxRect get_abs_rect(bool outer);
    var _nav(int dx, int dy);
};

class Container : public Widget {
public:
    std::vector<Widget*> children;
    Widget* hover = nullptr;
    Widget* focus = nullptr;
    int busy = 0;  // re-entry guard of the first-focus search

    Container() = default;
    Container(const Container&) = delete;
    using Widget::resize;
    // Copies the other's widget fields, deletes this container's children; children are not copied.
    Container& operator=(const Container& other);

    void add(Widget* child, int x, int y);
    void remove(Widget* child);
    void _find_focus();
    void _container_destroy();

    Widget* find(const char* name) override;
    Widget* find_hover() override;
    std::vector<Widget*> _list_descendants() override;
    bool _is_focus() override;
    var event(Event* e) override;
    void loop() override;
    void paint() override;
    void resize() override;
    ~Container() override;
};

// A container that sizes itself from its style and its first child and aligns that child.
class Box : public Container {
public:
    explicit Box(Widget* child);

    void paint() override;
    void resize() override;
    void resize(int w, int h) override;
    ~Box() override;
    virtual void _align();
};

// The default look shared by all widgets; it has no state.
struct Theme {
    static void resize(Widget* w);
    static void resize(Widget* w, int W, int H);
    static var event(Widget* w, Event* e);
    static void paint(Widget* w);
};

// Margin + border + padding of each side of a record, unset counting as 0.
struct GuiExtras {
    int top, right, bottom, left;
};
GuiExtras _gui_extras(const StyleRecord& s);

// An Event with every word 0 but its type.
Event gui_event_of(int type);
// Truncation toward zero to an int, saturating at the int range (NaN gives 0).
int gui_trunc(double v);

// One undo step of a text field.
struct TextInputChange {
    int32_t cursor_before;  // the caret just before the change
    int32_t at;             // where the change starts
    std::string removed;
    std::string inserted;
};

// The editable text field: single-line, multi-line or password, by its flags. Text is bytes, one
// a character; every edit goes through `_change`, which cuts, filters and records an undo step.
class TextInput : public Widget {
public:
    RynGuiFont font = 0;
    std::string value;
    std::string text;  // what is drawn: value, or one '*' a byte in a password field
    std::vector<TextInputChange> changes;  // oldest first, at most 255
    int32_t change_pos = 0;                // records applied; those from here on can be redone
    int32_t anchor = 0;                    // fixed end of the selection
    int32_t cursor = 0;                    // the caret, moving end of the selection
    int32_t caret_w = 2;                   // caret width, also the room kept right of the text
    int32_t goal_x = -1;                   // x kept over Up and Down; -1 when none
    int32_t max_len = 255;
    int32_t password = 0;
    int32_t show_last = 0;  // with password: the last byte stays readable
    int32_t multiline = 0;
    int32_t latin1 = 0;  // bytes 127 to 254 are let in too

    const char* get_value_s() override;
    void set_value_s(const char* s) override;
    var get_value() override;
    void set_value(var v) override;
    var event(Event* e) override;
    void paint() override;
    using Widget::resize;
    void resize() override;
    ~TextInput() override;

    void _change(int at, int n, std::string s);
    void _apply(int at, int n, const std::string& s);
    void _undo();
    void _redo();
    void _mktxt2();
    void _click(int x, int y, bool collapse);
    void _adjust(bool reset_goal, bool follow);
    // Wrap width: the content width less the caret in a multi-line field, 0 (no wrapping) otherwise.
    int _wrap_w();

private:
    var _key(Event* e);
    void _replace_selection(const std::string& s);
};
