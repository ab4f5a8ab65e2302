// Input elements from markup: each type's widget, defaults, skins and sizes; toggle clicks and their
// result; text limits and flags; the hidden value; option groups within one call and across two;
// "checked" against "selected"; content kept or discarded (and discarded content leaving nothing behind
// in the Tab chain or the option groups); box classes; clicks through a whole tree; the Tab chain.
#include "html2gui_input.h"
#include "markup_fixture.h"

namespace {

class MarkupInput : public MarkupTest {};

const char* const TOGGLE_SKIN = "gui-toggle0/gui-toggle0o on gui-toggle1/gui-toggle1o";
const char* const OPTION_SKIN = "gui-option0/gui-option0o on gui-option1/gui-option1o";

TEST_F(MarkupInput, TypeTable) {
    const std::string toggle = TOGGLE_SKIN, option = OPTION_SKIN;
    const std::string field = "150x- pad 11,4,11,4 gui-input1/gui-input1o font-gui:20";
    const std::string twenty = "abcdefghijklmnopqrst";
    struct Case {
        std::string markup;
        std::string want;
        const char* result;  // the onchange result
        int focusable;
    } cases[] = {
        {"<input type=toggle value=1 onchange=t/>", "toggle v=1 sel=1 80x44 " + toggle + " font-gui:20", "onchange=t", 1},
        {"<input type=toggle value=0/>", "toggle v=0 sel=0 80x44 " + toggle + " font-gui:20", "onchange=-", 1},
        {"<input type=toggle value=-1/>", "toggle v=-1 sel=0 80x44 " + toggle + " font-gui:20", "onchange=-", 1},
        {"<input type=toggle/>", "toggle v=0 sel=0 80x44 " + toggle + " font-gui:20", "onchange=-", 1},
        {"<input type=toggle value='1.9'/>", "toggle v=1 sel=1 80x44 " + toggle + " font-gui:20", "onchange=-", 1},
        {"<input type=toggle value=7 width=100/>", "toggle v=7 sel=0 100x44 " + toggle + " font-gui:20", "onchange=-", 1},
        {"<input type=checkbox onchange=c/>", "checkbox v=0 sel=0 44x44 " + toggle + " font-gui:20", "onchange=c", 1},
        {"<input type=checkbox value=1/>", "checkbox v=1 sel=1 44x44 " + toggle + " font-gui:20", "onchange=-", 1},
        {"<input type=slider/>", "slider v=0 low=0 high=100 step=1 live=0", "onchange=-", 1},
        {"<input type=slider step=0 high=0 onchange=s/>", "slider v=0 low=0 high=100 step=1 live=0", "onchange=s", 1},
        {"<input type=slider low=5 high=50 step=5 value=20/>", "slider v=20 low=5 high=50 step=5 live=0", "onchange=-", 1},
        {"<input type=text/>", "text '' max=255 " + field, "none", 1},
        {"<input type=text maxlength=10 value=" + twenty + "/>", "text '" + twenty + "' max=20 " + field, "none", 1},
        {"<input type=text maxlength=30 value=abc/>", "text 'abc' max=30 " + field, "none", 1},
        {"<input type=text encoding=latin1/>", "text '' max=255 " + field + " latin1", "none", 1},
        {"<input type=text encoding=utf8/>", "text '' max=255 " + field, "none", 1},
        {"<input type=password maxlength=8 encoding=latin1 value=pw/>", "text 'pw' max=8 " + field + " password", "none", 1},
        {"<input type=textarea maxlength=10 value=x encoding=latin1/>", "text 'x' max=255 " + field + " multiline", "none", 1},
        {"<input type=text width=200/>", "text '' max=255 200x- pad 11,4,11,4 gui-input1/gui-input1o font-gui:20", "none", 1},
        {"<input type=hidden name=id value=42/>", "text '42' max=255 0x0 pad -,-,-,- -/- font-gui:20 clip", "none", 1},
        {"<input type=option title=Ttl value=a/>", "option v=a sel=0 80x44 " + option + " | 'Ttl' font-gui:16", "onchange=-", 1},
        {"<input type=option title=Ttl value=a onchange=o><h3>Inner</h3></input>",
         "option v=a sel=0 80x44 " + option + " | 'Inner' font-gui:20", "onchange=o", 1},
        {"<input type=colour width=30/>", "widget 30x-", "none", 0},
        {"<input type=pixart data=x edit=1/>", "widget -x-", "none", 0},
        {"<input value=1/>", "widget -x-", "none", 0},
    };
    for (const Case& c : cases) {
        auto root = markup_build(c.markup);
        EXPECT_EQ(markup_input(root.get()), c.want) << c.markup;
        EXPECT_EQ(markup_result(root->onchange), c.result) << c.markup;
        EXPECT_EQ(root->focusable, c.focusable) << c.markup;
        if (root->onchange.__type__() != 0) {
            EXPECT_EQ(root->onchange.__len__(), 2) << c.markup;
        }
        markup_frame(root.get());
    }
}

// The two-state skin and the text field's single skin: nine-sliced at 15, margin 3, hover image
// only in the hover states.
TEST_F(MarkupInput, SkinConvention) {
    for (const char* markup : {"<input type=toggle/>", "<input type=checkbox/>", "<input type=option/>", "<input type=text/>",
                               "<input type=password/>", "<input type=textarea/>"}) {
        auto root = markup_build(markup);
        const StyleSheet& s = root->style;
        EXPECT_EQ(s.records[STYLE_BASE].bg_slice, 15) << markup;
        EXPECT_EQ(s.records[STYLE_BASE].over_slice, 15) << markup;
        EXPECT_EQ(markup_sides(s.records[STYLE_BASE].margin), "3,3,3,3") << markup;
        EXPECT_EQ(s.records[STYLE_BASE].over_alpha, 0) << markup;
        EXPECT_EQ(s.records[STYLE_HOVER].over_alpha, 255) << markup;
        EXPECT_EQ(s.records[STYLE_FOCUS].over_alpha, 0) << markup;
        EXPECT_EQ(s.records[STYLE_HOVER_FOCUS].over_alpha, 255) << markup;
    }
}

// Clicks switch 1 to -1 and anything else to 1, each returning the onchange result; the skin follows.
TEST_F(MarkupInput, ToggleAndCheckboxClicks) {
    for (const char* type : {"toggle", "checkbox"}) {
        auto root = markup_build(std::string("<input type=") + type + " value=0 onchange='set:sound'/>");
        int seen[3];
        for (int& v : seen) {
            Event click = gui_event_of(28);
            var r = root->event(&click);
            EXPECT_EQ(markup_result(r), "onchange=set:sound") << type;
            v = root->get_value_i();
            EXPECT_EQ(root->style.selected, v == 1 ? 1 : 0) << type;
        }
        EXPECT_EQ(seen[0], 1) << type;
        EXPECT_EQ(seen[1], -1) << type;
        EXPECT_EQ(seen[2], 1) << type;
        // Selected, the computed skin is the on image.
        root->style.loop();
        EXPECT_EQ(markup_image_name(root->style.computed().bg_image), "gui-toggle1") << type;
    }
}

// A one-line field is 42 high inside its margins with the fixture font's 20-unit line: 11 + 20 + 11.
TEST_F(MarkupInput, TextFieldSize) {
    auto root = markup_build("<input type=text value=hello/>");
    markup_frame(root.get());
    EXPECT_EQ(root->cw, 150);
    EXPECT_EQ(root->ch, 20);
    EXPECT_EQ(root->h, 48);
    EXPECT_EQ(root->w, 164);
    // A text area is measured as one line too.
    auto area = markup_build("<input type=textarea value=hello/>");
    markup_frame(area.get());
    EXPECT_EQ(area->h, 48);
}

// A hidden input: found by name with its value, focusable, first to take the focus of a fresh tree,
// never under the pointer.
TEST_F(MarkupInput, HiddenInput) {
    auto root = markup_build(
        "<table><tr><td><input type=hidden name=id value=42/></td>"
        "<td><input type=button name=b value=Go/></td></tr></table>");
    Widget* hidden = root->find("id");
    Widget* button = root->find("b");
    ASSERT_TRUE(hidden && button);
    ASSERT_NE(hidden->get_value_s(), nullptr);
    EXPECT_STREQ(hidden->get_value_s(), "42");
    EXPECT_EQ(hidden->get_value().__str__(), "42");
    EXPECT_EQ(hidden->next, button);
    markup_frame(root.get());
    EXPECT_EQ(hidden->style.focused, 1);
    EXPECT_EQ(hidden->w, 0);
    EXPECT_EQ(hidden->h, 0);
    // A press where the field stands lands on nothing: the hidden field is never hit.
    GfxRect r = hidden->get_abs_rect(true);
    Event press = gui_at(8, r.x, r.y, 1);
    root->_event(&press);
    EXPECT_EQ(hidden->style.hovered, 0);
    EXPECT_EQ(root->find_hover() == hidden, false);
}

// Option groups: the first of a name heads it and lists the group in document order; a group lives
// for one build; options without a name share the empty name's group.
TEST_F(MarkupInput, OptionGroups) {
    const char* page =
        "<table><tr><td><input type=option name=c value=1/></td><td><input type=option name=c value=2/></td>"
        "<td><input type=option name=d value=x/></td><td><input type=option name=c value=3/></td>"
        "<td><input type=option value=u/></td><td><input type=option value=v/></td></tr></table>";
    auto root = markup_build(page);
    auto options = root->_list_descendants();
    std::vector<OptionBox*> c, d, unnamed;
    for (Widget* w : options) {
        auto* o = dynamic_cast<OptionBox*>(w);
        if (!o) continue;
        const std::string v = o->value.__str__();
        if (v == "1" || v == "2" || v == "3") c.push_back(o);
        else if (v == "x") d.push_back(o);
        else unnamed.push_back(o);
    }
    ASSERT_EQ(c.size(), 3u);
    ASSERT_EQ(d.size(), 1u);
    ASSERT_EQ(unnamed.size(), 2u);
    std::sort(c.begin(), c.end(), [](OptionBox* a, OptionBox* b) { return a->value.__str__() < b->value.__str__(); });
    ASSERT_EQ(c[0]->members.size(), 3u);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(c[0]->members[size_t(i)], c[size_t(i)]);
        EXPECT_EQ(c[size_t(i)]->head, c[0]);
        EXPECT_EQ(c[size_t(i)]->name, "c");
    }
    EXPECT_EQ(d[0]->head, d[0]);
    EXPECT_EQ(d[0]->members.size(), 1u);
    EXPECT_EQ(unnamed[0]->head, unnamed[1]->head);
    EXPECT_EQ(unnamed[0]->name, "");
    EXPECT_EQ(unnamed[1]->name, "");

    // A click on the second c selects it alone and reports the group's value.
    Event click = gui_event_of(28);
    c[1]->event(&click);
    EXPECT_EQ(c[0]->get_value().__str__(), "2");
    EXPECT_EQ(c[1]->style.selected, 1);
    EXPECT_EQ(c[0]->style.selected, 0);
    EXPECT_EQ(c[2]->style.selected, 0);
    EXPECT_EQ(d[0]->style.selected, 0);

    // Two builds: two groups of the same name.
    auto one = markup_build("<input type=option name=c value=1/>");
    auto two = markup_build("<input type=option name=c value=2/>");
    auto* o1 = static_cast<OptionBox*>(one.get());
    auto* o2 = static_cast<OptionBox*>(two.get());
    EXPECT_EQ(o1->head, o1);
    EXPECT_EQ(o2->head, o2);
    EXPECT_EQ(o1->members.size(), 1u);
    EXPECT_EQ(o2->members.size(), 1u);
}

// "checked" preselects only when it equals 1 (by a click); "selected" when it is any non-zero number.
TEST_F(MarkupInput, CheckedAgainstSelected) {
    struct Case {
        const char* attrs;
        int selected;
    } cases[] = {
        {"checked=1", 1}, {"checked='1.0'", 1}, {"checked=2", 0}, {"checked='0.5'", 0}, {"checked=yes", 0},
        {"selected=2", 1}, {"selected=1", 1}, {"selected='0.5'", 1}, {"selected=-1", 1}, {"selected=0", 0},
        {"selected=yes", 0}, {"", 0},
    };
    for (const Case& c : cases) {
        auto root = markup_build(std::string("<input type=option name=g value=v ") + c.attrs + "/>");
        EXPECT_EQ(root->style.selected, c.selected) << c.attrs;
        EXPECT_EQ(root->get_value().__str__(), c.selected ? "v" : "") << c.attrs;
    }
    // The second of a group checked: the group's choice is its value.
    auto root = markup_build(
        "<table><tr><td><input type=option name=g value=a/></td><td><input type=option name=g value=b checked=1/></td>"
        "</tr></table>");
    auto all = root->_list_descendants();
    for (Widget* w : all)
        if (auto* o = dynamic_cast<OptionBox*>(w)) {
            EXPECT_EQ(o->get_value().__str__(), "b");
        }
}

// Content: kept by buttons and options, built and then deleted for every other type, image included.
// What the discarded content had registered (a place in the Tab chain, an option group, a place in
// another option's group) goes with it.
TEST_F(MarkupInput, ContentConsumedAndDiscarded) {
    struct Case {
        const char* markup;
        const char* shape;
    } cases[] = {
        {"<table><tr><td><input type=text name=t><h2>gone</h2></input></td><td>after</td></tr></table>", "text,after"},
        {"<table><tr><td><input type=image src=star name=t><h2>gone</h2></input></td><td>after</td></tr></table>", "image,after"},
        {"<table><tr><td><input type=toggle name=t><img src=star/></input></td><td>after</td></tr></table>", "toggle,after"},
        {"<table><tr><td><input type=colour name=t><h2>gone</h2></input></td><td>after</td></tr></table>", "widget,after"},
        {"<table><tr><td><input type=text name=t/><h2>kept out</h2></td><td>after</td></tr></table>", "text,after"},
    };
    for (const Case& c : cases) {
        auto root = markup_build(c.markup);
        std::string shape;
        for (Widget* w : root->_list_descendants()) {
            if (auto* l = dynamic_cast<Label*>(w)) {
                // The label of the image button is its picture's; only the cell text is a label here.
                if (!shape.empty()) shape += ",";
                shape += l->text;
            }
        }
        Widget* t = root->find("t");
        ASSERT_NE(t, nullptr) << c.markup;
        std::string kind = dynamic_cast<TextInput*>(t) ? "text" : dynamic_cast<MyToggle*>(t) ? "toggle"
                           : dynamic_cast<Box*>(t)       ? "image"
                                                         : "widget";
        EXPECT_EQ(kind + "," + shape, c.shape) << c.markup;
        markup_frame(root.get());
    }

    // A focusable widget inside discarded content leaves the Tab chain with it.
    auto chain = markup_build(
        "<table><tr><td><input type=text name=a><input type=toggle name=gone/></input></td>"
        "<td><input type=text name=b/></td></tr></table>");
    Widget* a = chain->find("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(chain->find("gone"), nullptr);
    EXPECT_EQ(a->next, chain->find("b"));

    // A discarded option heads no group, and leaves the group it had joined.
    auto groups = markup_build(
        "<table><tr><td><input type=option name=g value=1/></td>"
        "<td><input type=text><input type=option name=g value=2/></input></td>"
        "<td><input type=text><input type=option name=h value=3/></input></td>"
        "<td><input type=option name=h value=4/></td></tr></table>");
    std::vector<OptionBox*> kept;
    for (Widget* w : groups->_list_descendants())
        if (auto* o = dynamic_cast<OptionBox*>(w)) kept.push_back(o);
    ASSERT_EQ(kept.size(), 2u);
    for (OptionBox* o : kept) {
        EXPECT_EQ(o->head, o);
        ASSERT_EQ(o->members.size(), 1u);
        EXPECT_EQ(o->members[0], o);
        o->set_value(o->value);
        EXPECT_EQ(o->style.selected, 1);
    }
}

// Server markup with thousands of discarded contents: the chain still links exactly the kept fields,
// and the one big group keeps only its kept options.
TEST_F(MarkupInput, ThousandsOfDiscardedContents) {
    std::string page = "<table><tr>";
    for (int i = 0; i < 3000; i++) {
        page += "<td><input type=text name=t" + std::to_string(i) + "><input type=toggle/></input></td>";
        page += "<td><input type=option name=g value=" + std::to_string(i) + "/></td>";
        page += "<td><input type=password><input type=option name=g/></input></td>";
    }
    auto root = markup_build(page + "</tr></table>");
    OptionBox* head = nullptr;
    for (Widget* w : root->_list_descendants())
        if ((head = dynamic_cast<OptionBox*>(w))) break;
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->members.size(), 3000u);
    Widget* w = root->find("t0");
    int kept = 0;
    for (; w; w = w->next) kept++;
    EXPECT_EQ(kept, 3 * 3000) << "text, option and password each time, from the first text on";
}

// Box classes give any element a skin; the comparison is exact.
TEST_F(MarkupInput, BoxClasses) {
    struct Case {
        const char* markup;
        const char* want;  // skin, slice, padding, margin, align
    } cases[] = {
        {"<p class=header>x</p>", "gui-header/- 10 2,7,2,7 0,5,0,5 -1"},
        {"<p class=box>x</p>", "gui-box1/- 10 5,8,5,7 0,0,0,0 -"},
        {"<p class=box1>x</p>", "gui-box1/- 10 5,8,5,7 0,0,0,0 -"},
        {"<p class=box2>x</p>", "gui-box2/- 10 5,8,5,7 0,0,0,0 -"},
        {"<div class=box3>x</div>", "gui-box3/- 10 5,8,5,7 0,0,0,0 -"},
        {"<h1 class=error>x</h1>", "gui-error/- 15 10,10,10,10 0,0,0,0 -"},
        {"<table class=box2><tr><td>x</td></tr></table>", "gui-box2/- 10 5,8,5,7 0,0,0,0 -"},
        {"<p class=Box>x</p>", "-/- - -,-,-,- -,-,-,- -"},
        {"<p class=button1>x</p>", "-/- - -,-,-,- -,-,-,- -"},
        {"<p class=header align=right>x</p>", "gui-header/- 10 2,7,2,7 0,5,0,5 -1"},
        {"<input type=text class=box/>", "gui-box1/gui-input1o 10 5,8,5,7 0,0,0,0 -"},
        {"<input type=button class=box value=x/>", "gui-box1/gui-button1o 10 5,8,5,7 0,0,0,0 -"},
    };
    for (const Case& c : cases) {
        auto root = markup_build(c.markup);
        const StyleRecord& s = root->style.base();
        std::string got = markup_skin(s) + " " + (style_is_set(s.bg_slice) ? std::to_string(s.bg_slice) : "-") + " " +
                          markup_sides(s.padding) + " " + markup_sides(s.margin) + " " +
                          (style_is_set(s.align) ? std::to_string(s.align) : "-");
        EXPECT_EQ(got, c.want) << c.markup;
    }
    // On a cell, the class skins the cell's box.
    auto cell = markup_build("<table><tr><td class=box2><p>x</p></td></tr></table>");
    auto* t = static_cast<Table*>(cell.get());
    Widget* box = t->children[0] == t->sizer ? t->children[1] : t->children[0];
    EXPECT_EQ(markup_image_name(box->style.base().bg_image), "gui-box2");
}

// Whole trees driven as a screen drives them: a press and release over a button, Return on a focused
// toggle and a click on an option each give back the result the screen compares.
TEST_F(MarkupInput, ClicksThroughAWholeTree) {
    auto root = markup_build(
        "<table>"
        "<tr><td><input type=button name=play value=Play onclick='menu:play'/></td></tr>"
        "<tr><td><input type=toggle name=sound value=0 onchange='set:sound'/></td></tr>"
        "<tr><td><input type=option name=size value=s title=S onchange='set:size'/></td>"
        "<td><input type=option name=size value=l title=L onchange='set:size'/></td></tr>"
        "<tr><td><input type=image src=star name=pic onclick='pic'/></td></tr>"
        "</table>");
    for (int i = 0; i < 3; i++) markup_frame(root.get());
    Widget* play = root->find("play");
    Widget* sound = root->find("sound");
    Widget* pic = root->find("pic");
    ASSERT_TRUE(play && sound && pic);
    std::vector<OptionBox*> sizes;
    for (Widget* w : root->_list_descendants())
        if (auto* o = dynamic_cast<OptionBox*>(w)) sizes.push_back(o);
    ASSERT_EQ(sizes.size(), 2u);
    OptionBox* large = sizes[0]->value.__str__() == "l" ? sizes[0] : sizes[1];

    auto press_release = [&](Widget* w) {
        float x, y;
        markup_centre(w, x, y);
        Event press = gui_at(8, x, y, 1);
        var r1 = root->_event(&press);
        Event release = gui_at(10, x, y, 0);
        var r2 = root->_event(&release);
        markup_frame(root.get());
        return r2.__type__() != 0 ? r2 : r1;
    };
    var clicked = press_release(play);
    EXPECT_EQ(markup_result(clicked), "onclick=menu:play");
    EXPECT_EQ(clicked["type"].__str__(), "onclick");

    EXPECT_EQ(markup_result(press_release(pic)), "onclick=pic");

    var chosen = press_release(large);
    EXPECT_EQ(markup_result(chosen), "onchange=set:size");
    EXPECT_EQ(large->get_value().__str__(), "l");

    sound->_focus();
    Event key_up = gui_event_of(7);
    key_up.key = 8;
    var toggled = root->_event(&key_up);
    EXPECT_EQ(markup_result(toggled), "onchange=set:sound");
    EXPECT_EQ(sound->get_value_i(), 1);
}

// The chain runs by tabindex, then document order; no tabindex counts as 0; a negative one stays out;
// indices past 32767 keep their order and do not overflow the key.
TEST_F(MarkupInput, TabChain) {
    auto root = markup_build(
        "<table><tr>"
        "<td><input type=text name=a tabindex=20/></td>"
        "<td><input type=text name=b tabindex=10/></td>"
        "<td><input type=text name=c/></td>"
        "<td><input type=text name=d tabindex=-1/></td>"
        "<td><input type=text name=e tabindex=2147483647/></td>"
        "<td><input type=text name=f tabindex=40000/></td>"
        "<td><input type=text name=g tabindex=99999999/></td>"
        "<td><input type=text name=h tabindex=32768/></td>"
        "<td><input type=text name=i tabindex=1e300/></td>"
        "<td><input type=button name=j value=x/></td>"
        "</tr></table>");
    const char* order = "cjbahfgei";
    for (const char* p = order; p[1]; p++) {
        Widget* w = root->find(std::string(1, *p).c_str());
        ASSERT_NE(w, nullptr) << *p;
        EXPECT_EQ(w->next, root->find(std::string(1, p[1]).c_str())) << *p << " then " << p[1];
    }
    EXPECT_EQ(root->find("i")->next, nullptr);
    EXPECT_EQ(root->find("d")->next, nullptr);
}

}  // namespace
