// The value widgets: labels and alert badges, the YES/NO toggle, the check box, the numeric slider
// with its typed number box, and the options of a radio group. They hold a value that screens read
// and write by name and report a change by returning their `onchange` value.
#pragma once

#include <string>
#include <vector>

#include "ryn_gui.h"

// A text in one font; its style width, when set, is the width it wraps at.
class Label : public Widget {
public:
    RynGuiFont font;
    std::string text;

    Label(RynGuiFont font, const char* text);
    void set_value_s(const char* s) override;
    var event(Event* e) override;
    void paint() override;
    void resize() override;
    ~Label() override;
};

// A label that keeps itself at the right edge of its parent (a tab's badge).
class AlertLabel : public Label {
public:
    using Label::Label;
    void loop() override;
};

// What the toggle and the check box share: on is value 1, anything else off; a click switches it
// (writing -1 for off) and returns onchange. `selected` follows the value, so the skin shows on.
class SwitchWidget : public Widget {
public:
    RynGuiFont font = 0;
    int value = 0;

    int get_value_i() override;
    void set_value_i(int v) override;
    var get_value() override;
    void set_value(var v) override;
    var event(Event* e) override;
};

// On shows "YES", off "NO".
class MyToggle : public SwitchWidget {
public:
    void paint() override;
    ~MyToggle() override;
};

// On shows a check image; `font` is kept but not drawn with.
class MyCheckbox : public SwitchWidget {
public:
    void paint() override;
    ~MyCheckbox() override;
};

// An integer slider: a track with a knob, and at the right a number box that can be typed into.
class NumSlider : public Widget {
public:
    int low;
    int high;
    int value;
    int knob_w;   // 29 scaled by the knob picture's width / height
    int box_gap;  // box_w + 10
    int box_w;    // width of "8888" in the font
    int step;     // at least 1
    int live;     // non-zero: drag steps report; 0: only the release does
    RynGuiFont font;
    int dragging = 0;
    int box_pressed = 0;
    char edit_text[256] = {0};
    int editing = 0;

    NumSlider(int value, int low, int high, int live, int step);
    int get_value_i() override;
    void set_value_i(int v) override;
    var get_value() override;
    void set_value(var v) override;
    var event(Event* e) override;
    void paint() override;
    ~NumSlider() override;
    // Called after set_value_i stores a value; a hook for subclasses.
    virtual void change();

private:
    var _end_editing(Event* e);
    var _value_event(Event* e);
    var _drag_step(Event* e);
    void _quantise(long long t);
};

// One option of a radio group: a box around its label. The group's head keeps the members and the
// chosen value; an option is selected when the string forms of its value and the choice agree.
class OptionBox : public Box {
public:
    var value;
    OptionBox* head;                 // not owning; this option for the first of a group
    std::vector<OptionBox*> members;  // in the head: the group in document order, not owning
    var choice;                      // in the head: the chosen value

    explicit OptionBox(Widget* content);
    var get_value() override;
    void set_value(var v) override;
    var event(Event* e) override;
    ~OptionBox() override;

private:
    OptionBox* _head();
};
