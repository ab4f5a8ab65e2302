// Scrolling: the scroll box (wheel, drag with glide and spring-back), the vertical scroll bar, the
// frame that puts the two side by side in a clipped one-row table, and the wrapper that adds them
// only when a widget is taller than the room it is given.
#pragma once

#include "html2gui_table.h"
#include "ryn_gui.h"

// Shows its first child through a viewport of its own style size; the scroll offset is sx, sy.
class ScrollBox : public Container {
public:
    int drag = 0;         // whole pixels moved under the pointer since the last press
    float velocity = 0;   // pixels per frame that loop() takes off sy
    int drag_scroll = 0;  // 1: moves with a button held drag the content

    using Container::resize;
    int get_value_i() override;
    void set_value_i(int v) override;
    var event(Event* e) override;
    void loop() override;
    void paint() override;
    void resize() override;
    ~ScrollBox() override;

    int ymax();
    int xmax();
};

// A vertical scroll bar: a track and a thumb whose value follows the pointer and the wheel.
class VSlider : public Widget {
public:
    int min = 0;
    int max = 0;
    int value = 0;
    int thumb = 20;
    float alpha = 0;  // opacity of the whole bar, eased at each paint

    int get_value_i() override;
    void set_value_i(int v) override;
    var event(Event* e) override;
    void paint() override;
    ~VSlider() override;
    virtual void change();
};

// A scroll box and its bar in one row, kept in step; paints clipped to its own box with a shadow on top.
class ScrollBox2 : public Table {
public:
    Container* scroller;
    VSlider* slider;

    explicit ScrollBox2(Container* scroller);
    var event(Event* e) override;
    void loop() override;
    void paint() override;
    using Table::resize;
    void resize() override;
    ~ScrollBox2() override;
};

// Wraps w in a box of the width, and in a scroll frame as well when it is taller than the height.
// A width or height of 0 or less counts from the virtual screen's. Returns the outer box, which owns w.
Widget* html_menus_scrollbox(Widget* w, int width, int height);
