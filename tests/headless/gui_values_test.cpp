// The value widgets without a window: label sizes in the fixture font, toggle and check box values,
// radio groups selected by string form, and the numeric slider's drag, arrows, release reports,
// typed number box and the bounds, widths and steps that once divided by zero or overflowed.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "gui_fixture.h"
#include "html2gui_font.h"
#include "html2gui_values.h"

namespace {

class Values : public testing::Test {
protected:
    void SetUp() override {
        driver_init(DRIVER_INIT_TIMER);
        gui_fixture_fonts_open();
        font = html2gui_font("font-gui", 16);
        ASSERT_NE(font, 0) << "the fixture font is in " << gui_fixture_folder();
    }
    void TearDown() override {
        gui_fixture_fonts_close();
        driver_deinit();
    }
    int font = 0;
};

TEST_F(Values, LabelSizesToItsTextOrWrapsAtItsStyleWidth) {
    struct Case {
        float style_w;  // 0: unset
        float want_cw, want_ch;
    } cases[] = {
        {0, 113, 16},    // 14 bytes of 8, the margins cancel, rounded up past the hundredth
        {40, 40, 48},    // "aaaa" / "bbbb" / "cccc"
        {100, 100, 32},  // "aaaa bbbb" / "cccc"
    };
    for (const Case& c : cases) {
        Label l(font, "aaaa bbbb cccc");
        if (c.style_w) l.style.base().w = c.style_w;
        gui_layout(l);
        EXPECT_EQ(l.cw, c.want_cw) << "style width " << c.style_w;
        EXPECT_EQ(l.ch, c.want_ch) << "style width " << c.style_w;
    }
}

TEST_F(Values, LabelIsWrittenButNotReadThroughTheValueOperations) {
    Label l(font, "ab");
    l.set_value_s("abcd");
    EXPECT_EQ(l.text, "abcd");
    EXPECT_EQ(l.get_value_s(), nullptr);
    gui_layout(l);
    EXPECT_EQ(l.cw, 33);
}

TEST_F(Values, AlertLabelKeepsToTheRightEdgeOfItsParent) {
    Box parent(new Widget());
    parent.style.base().w = 90;
    AlertLabel* badge = new AlertLabel(font, "3");
    parent.add(badge, 0, 0);
    gui_layout(parent);
    badge->loop();
    EXPECT_EQ(badge->x, 90 - 9 - 1);
}

template <class Switch>
void expect_switch_values(const char* what) {
    Switch w;
    w.onchange = var("changed");
    EXPECT_EQ(w.get_value_i(), 0) << what;
    Event click = gui_event_of(28);
    struct Step {
        int want;
    } steps[] = {{1}, {-1}, {1}};
    for (const Step& s : steps) {
        var r = w.event(&click);
        EXPECT_EQ(r.__str__(), "changed") << what;
        EXPECT_EQ(w.value, s.want) << what;
        EXPECT_EQ(w.style.selected, s.want == 1) << what;
    }
    struct Set {
        var v;
        int want;
    } sets[] = {{var(1.9), 1}, {var("1"), 1}, {var(-0.5), 0}, {var("7"), 7}, {var(), 0}};
    for (const Set& s : sets) {
        w.set_value(s.v);
        EXPECT_EQ(w.get_value_i(), s.want) << what << " " << s.v.__str__();
        EXPECT_EQ(w.get_value().__num__(), s.want) << what;
        EXPECT_EQ(w.style.selected, s.want == 1) << what;
    }
    // Another event type is the default handling.
    Event press = gui_event_of(8);
    w.onpress = var("pressed");
    EXPECT_EQ(w.event(&press).__str__(), "pressed") << what;
    EXPECT_EQ(w.value, 0) << what;
}

TEST_F(Values, TogglesAndCheckBoxesSwitchByClicksAndSetValue) {
    expect_switch_values<MyToggle>("toggle");
    expect_switch_values<MyCheckbox>("check box");
}

TEST_F(Values, SwitchingRestylesAtOnce) {
    MyToggle t;
    t.style.records[STYLE_SELECTED].bg_color = 0x00FF00;
    t.style.base().bg_color = 0xFF0000;
    t.style.loop();
    t.set_value_i(1);
    // One step of 36 a channel, taken in the same call.
    EXPECT_EQ(t.style.computed().bg_color, (255 - 36) << 16 | 36 << 8);
}

TEST_F(Values, OptionsValuedOneAndStringOneAreSelectedTogether) {
    OptionBox* a = new OptionBox(new Label(font, "a"));
    OptionBox* b = new OptionBox(new Label(font, "b"));
    OptionBox* c = new OptionBox(new Label(font, "c"));
    Container group;
    for (OptionBox* o : {a, b, c}) {
        o->head = a;
        a->members.push_back(o);
        group.add(o, 0, 0);
    }
    a->value = var(1);
    b->value = var("1");
    c->value = var(2);
    a->onchange = var("a changed");
    c->onchange = var("c changed");
    Event click = gui_event_of(28);
    EXPECT_EQ(c->event(&click).__str__(), "c changed");
    EXPECT_EQ(a->style.selected, 0);
    EXPECT_EQ(b->style.selected, 0);
    EXPECT_EQ(c->style.selected, 1);
    EXPECT_EQ(a->event(&click).__str__(), "a changed");
    EXPECT_EQ(a->style.selected, 1);
    EXPECT_EQ(b->style.selected, 1);
    EXPECT_EQ(c->style.selected, 0);
    for (OptionBox* o : {a, b, c}) EXPECT_EQ(o->get_value().__num__(), 1);
    c->set_value(var("2"));
    EXPECT_EQ(a->style.selected, 0);
    EXPECT_EQ(c->style.selected, 1);
    EXPECT_EQ(b->get_value().__str__(), "2");
    // The option's content receives nothing: a press is the option's own default.
    c->onpress = var("option");
    Event press = gui_at(8, 1, 1, 1);
    EXPECT_EQ(c->event(&press).__str__(), "option");
}

// ---- NumSlider ----
// Content 160 x 29; in the fixture font at size 20 "8888" is 41 wide, so the number box starts at
// 119, the gap is 51, and without a GL context the knob is 29 wide: the travel is 160 - 29 - 51 = 80.

class Slider : public Values {
protected:
    NumSlider* make(int value, int low, int high, int live, int step) {
        slider.reset(new NumSlider(value, low, high, live, step));
        slider->onchange = var("changed");
        gui_layout(*slider);
        Event focus = gui_event_of(24);
        slider->event(&focus);
        return slider.get();
    }
    var send(Event e) { return slider->event(&e); }
    std::unique_ptr<NumSlider> slider;
};

TEST_F(Slider, GeometryFromTheFontAndTheKnobPicture) {
    NumSlider* s = make(0, 0, 100, 1, 0);
    EXPECT_EQ(s->box_w, 41);
    EXPECT_EQ(s->box_gap, 51);
    EXPECT_EQ(s->knob_w, 29) << "no knob picture height: the base width";
    EXPECT_EQ(s->step, 1) << "a step of 0 becomes 1";
    EXPECT_EQ(s->cw, 160);
    EXPECT_EQ(s->w, 174);
    EXPECT_EQ(s->h, 43);
    EXPECT_TRUE(s->focusable);
}

TEST_F(Slider, DragsWithStepTenGiveOnlyMultiplesInsideTheRange) {
    NumSlider* s = make(0, 0, 100, 1, 10);
    std::set<int> seen;
    EXPECT_EQ(send(gui_at(8, 54, 5, 1)).__str__(), "changed");  // (54 - 14) x 101 / 80 = 50.5
    EXPECT_EQ(s->value, 50);
    for (float x = -40; x <= 220; x += 0.5f) {
        send(gui_at(9, x, 5, 1));
        seen.insert(s->value);
        EXPECT_EQ(s->value % 10, 0) << x;
    }
    EXPECT_EQ(*seen.begin(), 0);
    EXPECT_EQ(*seen.rbegin(), 100);
    EXPECT_EQ(seen.size(), 11u);
    // A move without a button is no drag step.
    s->value = 30;
    EXPECT_EQ(send(gui_at(9, 94, 5, 0)).__type__(), 0);
    EXPECT_EQ(s->value, 30);
    EXPECT_EQ(send(gui_at(10, 94, 5, 1)).__str__(), "changed");
    EXPECT_EQ(s->dragging, 0);
    EXPECT_EQ(send(gui_at(9, 14, 5, 1)).__type__(), 0) << "released: no drag";
    EXPECT_EQ(s->value, 30);
}

TEST_F(Slider, ArrowsAtTheEnds) {
    NumSlider* s = make(100, 0, 100, 1, 10);
    EXPECT_EQ(send(gui_key(2)).__type__(), 0);
    EXPECT_EQ(s->value, 100);
    s->set_value_i(7);
    EXPECT_EQ(send(gui_key(4)).__str__(), "changed");
    EXPECT_EQ(s->value, 0);
    EXPECT_EQ(send(gui_key(4)).__type__(), 0);
    EXPECT_EQ(send(gui_key(2)).__str__(), "changed");
    EXPECT_EQ(s->value, 10);
    // Key up of an arrow changes nothing; set_value_i does not limit.
    Event up = gui_event_of(7);
    up.key = 2;
    EXPECT_EQ(s->event(&up).__type__(), 0);
    s->set_value_i(1000);
    EXPECT_EQ(s->get_value_i(), 1000);
}

TEST_F(Slider, WithoutFocusNothingMovesAndTheDragEnds) {
    NumSlider* s = make(0, 0, 100, 1, 1);
    send(gui_at(8, 54, 5, 1));
    EXPECT_EQ(s->dragging, 1);
    Event blur = gui_event_of(25);
    s->event(&blur);
    EXPECT_EQ(send(gui_at(9, 94, 5, 1)).__type__(), 0);
    EXPECT_EQ(s->dragging, 0);
    EXPECT_EQ(send(gui_key(2)).__type__(), 0);
    EXPECT_EQ(s->value, 50);
}

TEST_F(Slider, LiveZeroReportsOnlyAtTheRelease) {
    NumSlider* s = make(0, 0, 100, 0, 1);
    EXPECT_EQ(send(gui_at(8, 30, 5, 1)).__type__(), 0);
    for (float x = 30; x < 100; x += 7) EXPECT_EQ(send(gui_at(9, x, 5, 1)).__type__(), 0) << x;
    EXPECT_NE(s->value, 0);
    EXPECT_EQ(send(gui_at(10, 99, 5, 1)).__str__(), "changed");
    // A press and release that change nothing still report at the release.
    s->set_value_i(0);
    send(gui_at(8, 14, 5, 1));
    EXPECT_EQ(s->value, 0);
    EXPECT_EQ(send(gui_at(10, 14, 5, 1)).__str__(), "changed");
}

TEST_F(Slider, TheNumberBoxTakesFourDigits) {
    struct Case {
        int low, high;
        const char* typed;
        int want;
    } cases[] = {
        {0, 9999, "12345", 1234},
        {0, 100, "12345", 100},
        {50, 100, "7", 50},
        {0, 100, "", 33},  // Return on an empty box keeps the value
        {0, 100, "1x2", 12},
    };
    for (const Case& c : cases) {
        NumSlider* s = make(33, c.low, c.high, 1, 1);
        send(gui_at(8, 130, 5, 1));
        EXPECT_EQ(s->box_pressed, 1);
        send(gui_at(10, 130, 5, 1));
        send(gui_at(28, 130, 5, 1));
        ASSERT_EQ(s->editing, 1) << c.typed;
        for (const char* p = c.typed; *p; p++) EXPECT_EQ(send(gui_key(64, 0, *p)).__type__(), 0);
        EXPECT_LE(strlen(s->edit_text), 4u);
        EXPECT_EQ(send(gui_key(8)).__str__(), "changed") << c.typed;
        EXPECT_EQ(s->editing, 0);
        EXPECT_EQ(s->value, c.want) << c.typed;
    }
}

TEST_F(Slider, EditingEndsOnTabClickAndBlurAndPressesDoNotDrag) {
    NumSlider* s = make(5, 0, 100, 1, 1);
    send(gui_at(8, 130, 5, 1));
    send(gui_at(28, 130, 5, 1));
    ASSERT_EQ(s->editing, 1);
    send(gui_key(64, 0, '4'));
    send(gui_key(64, 0, '2'));
    send(gui_key(6));  // backspace
    send(gui_at(8, 54, 5, 1));
    EXPECT_EQ(s->dragging, 0);
    EXPECT_EQ(s->value, 5);
    EXPECT_EQ(send(gui_event_of(25)).__str__(), "changed");
    EXPECT_EQ(s->value, 4);
    EXPECT_EQ(s->style.focused, 0) << "the blur's default handling still ran";
    // A click on the box that was not pressed there does not start editing.
    s->box_pressed = 0;
    send(gui_at(28, 130, 5, 1));
    EXPECT_EQ(s->editing, 0);
}

// Bounds and sizes that divided by zero or overflowed: equal, reversed and extreme bounds, a slider
// narrower than its knob and box, and a step of 0. Drags and keys stay between the two bounds.
TEST_F(Slider, MendedCases) {
    struct Case {
        const char* what;
        int low, high, value, step;
        float width;  // style width; 0 keeps 160. At 70 the travel is 70 - 80, so 1, and the box starts at 29
        float drag_x;
        int want_drag;  // value after a press at the knob's start and a drag to drag_x
        int want_right;  // then after Right
    } cases[] = {
        {"equal bounds", 5, 5, 5, 1, 0, 94, 5, 5},
        {"reversed bounds", 100, 0, 50, 1, 0, 94, 1, 2},
        {"reversed bounds, far left", 100, 0, 50, 1, 0, -500, 100, 100},
        {"extreme bounds", INT_MIN, INT_MAX, 0, 1, 0, 94, INT_MAX, INT_MAX},
        {"extreme bounds, far left", INT_MIN, INT_MAX, 0, 1, 0, -500, INT_MIN, INT_MIN + 1},
        {"extreme bounds, big step", INT_MIN, INT_MAX, 0, INT_MAX, 0, 54, -1, INT_MAX - 1},
        {"narrow slider", 0, 100, 0, 1, 70, 15, 100, 100},
        {"narrow slider at the knob's centre", 0, 100, 50, 1, 70, 14, 0, 1},
    };
    for (const Case& c : cases) {
        NumSlider* s = make(c.value, c.low, c.high, 1, c.step);
        if (c.width) {
            s->style.base().w = c.width;
            gui_layout(*s);
        }
        send(gui_at(8, 14, 5, 1));
        send(gui_at(9, c.drag_x, 5, 1));
        EXPECT_EQ(s->value, c.want_drag) << c.what;
        send(gui_at(10, c.drag_x, 5, 1));
        send(gui_key(2));
        EXPECT_EQ(s->value, c.want_right) << c.what;
        send(gui_key(4));
        send(gui_key(4));
        EXPECT_GE((long long)s->value, std::min((long long)c.low, (long long)c.high)) << c.what;
        EXPECT_LE((long long)s->value, std::max((long long)c.low, (long long)c.high)) << c.what;
    }
}

}  // namespace
