// Skinned buttons from markup: every class of the class table with its skin, size, padding, margin,
// label font and case, icon cell and alert badge; the tab classes' pseudo margins and their ten
// settling passes (a margin 3 walks to -7 of a target -10); "none" without any style pass; "clan"
// with its computed record cleared; content in place of the value; the onclick result.
#include "markup_fixture.h"

namespace {

class MarkupButton : public MarkupTest {};

const char* const BASE = "skin gui-button1/gui-button1o 160x44 pad 4,4,4,4 margin 3,3,3,3 cm 3,3,3,3";

TEST_F(MarkupButton, ClassTable) {
    const std::string base = BASE;
    struct Case {
        const char* markup;
        std::string want;
        const char* result;
    } cases[] = {
        {"<input type=button value=Play onclick=go/>", base + " | 'Play' font-gui:28", "onclick=go"},
        {"<input type=button class=big value=Play/>", base + " | 'Play' font-gui:28", "onclick=-"},
        {"<input type=button class=Tab value=Audio/>", base + " | 'Audio' font-gui:28", "onclick=-"},
        {"<input type=button value=Play onclick=h><h2>Title</h2></input>", base + " | 'Title' font-gui:28", "onclick=h"},
        {"<input type=button value=Play width=200 background=white/>",
         "skin white/gui-button1o 200x44 pad 4,4,4,4 margin 3,3,3,3 cm 3,3,3,3 | 'Play' font-gui:28", "onclick=-"},
        {"<input type=button class=button1 value=Play/>", base + " | 'Play' font-gui:28", "onclick=-"},
        {"<input type=button class=button2 value=Play/>",
         "skin gui-button2/gui-button2o 160x44 pad 4,4,4,4 margin 3,3,3,3 cm 3,3,3,3 | 'Play' font-gui:28", "onclick=-"},
        {"<input type=button class=button3 value=Play/>",
         "skin gui-button3/gui-button3o 160x44 pad 4,4,4,4 margin 3,3,3,3 cm 3,3,3,3 | 'Play' font-gui:28", "onclick=-"},
        {"<input type=button class=toggle0 value=Play/>",
         "skin gui-toggle0/gui-toggle0o 160x44 pad 4,4,4,4 margin 3,3,3,3 cm 3,3,3,3 | 'Play' font-gui:28", "onclick=-"},
        {"<input type=button class=toggle1 value=Play/>",
         "skin gui-toggle1/gui-toggle1o 160x44 pad 4,4,4,4 margin 3,3,3,3 cm 3,3,3,3 | 'Play' font-gui:28", "onclick=-"},
        {"<input type=button class=xicon1 value=Play/>",
         "skin gui-xicon1/gui-xicon1o 160x44 pad 4,4,4,4 margin 3,3,3,3 cm 3,3,3,3 | 'Play' font-gui:28", "onclick=-"},
        {"<input type=button class=xicon3 value=Play/>",
         "skin gui-xicon3/gui-xicon3o 160x44 pad 4,4,4,4 margin 3,3,3,3 cm 3,3,3,3 | 'Play' font-gui:28", "onclick=-"},
        {"<input type=button class=icon0 value=Play/>",
         "skin gui-icon0/gui-icon0o 160x44 pad 0,8,0,8 margin 3,-5,3,-5 cm 3,3,3,3 | 'Play' font-gui:28", "onclick=-"},
        {"<input type=button class=icon4 value=Play/>",
         "skin gui-icon4/gui-icon4o 160x44 pad 0,8,0,8 margin 3,-5,3,-5 cm 3,3,3,3 | 'Play' font-gui:28", "onclick=-"},
        {"<input type=button class=tiny2 value=Play/>",
         "skin gui-tiny2/gui-tiny2o 160x44 pad 0,8,0,8 margin 3,-5,3,-5 cm 3,3,3,3 | 'Play' font-gui:28", "onclick=-"},
        {"<input type=button class=list3 value=Play/>",
         "skin gui-list3/gui-list3o 160x44 pad 4,4,4,4 margin 3,3,3,3 cm 3,3,3,3 | 'Play' font-gui:28", "onclick=-"},
        {"<input type=button class=sector1 value=Play/>",
         "skin gui-sector1/gui-sector1o 160x44 pad 4,4,4,4 margin 3,3,3,3 cm 3,3,3,3 | 'Play' font-gui:28", "onclick=-"},
        // Icon buttons: the icon in a 24 x 24 cell left of a 166-wide label cell, upper-cased.
        {"<input type=button class=ibutton value=Go icon=star/>",
         "skin gui-ibutton1/gui-ibutton1o 190x44 pad 4,4,4,4 margin 3,3,3,3 cm 3,3,3,3 | table(0,0:img star 24x24 "
         "0,1:box 166 'GO' font-gui:28)",
         "onclick=-"},
        {"<input type=button class=ibutton2 value=Play icon=star onclick=p/>",
         "skin gui-ibutton2/gui-ibutton2o 190x44 pad 4,4,4,4 margin 3,3,3,3 cm 3,3,3,3 | table(0,0:img star 24x24 "
         "0,1:box 166 'PLAY' font-gui:28)",
         "onclick=p"},
        {"<input type=button class=ibutton3 value=Play icon=star/>",
         "skin gui-ibutton3/gui-ibutton3o 190x44 pad 4,4,4,4 margin 3,3,3,3 cm 3,3,3,3 | table(0,0:img star 24x24 "
         "0,1:box 166 'PLAY' font-gui:28)",
         "onclick=-"},
        {"<input type=button class=xibutton1 value=Play icon=star/>",
         "skin gui-ibutton1/gui-ibutton1o 190x66 pad 4,4,4,4 margin 3,3,3,3 cm 3,3,3,3 | table(0,0:img star 34x34 "
         "0,1:box 154 'Play' font-gui:28)",
         "onclick=-"},
        // Tabs: the icon above the upper-cased label, bottom aligned; ten more passes walk the margins.
        {"<input type=button class=tab value=Audio icon=star alert=3 onclick='tab:audio'/>",
         "skin gui-tab1/gui-tab1o 160x44 pad 0,2,3,2 margin 0,-2,1,-2 valign 1 cm 0,-2,1,-2 | table(0,0:img star 18x18 "
         "1,0:'AUDIO' font-gui2:20) | alert '3' font-gui:16 gui-alert slice 4 h 12 pad 0,3,0,3 margin 0,-3,0,-3",
         "onclick=tab:audio"},
        {"<input type=button class=tab value=Audio icon=star alert=''/>",
         "skin gui-tab1/gui-tab1o 160x44 pad 0,2,3,2 margin 0,-2,1,-2 valign 1 cm 0,-2,1,-2 | table(0,0:img star 18x18 "
         "1,0:'AUDIO' font-gui2:20)",
         "onclick=-"},
        {"<input type=button class=tab value=Audio/>",
         "skin gui-tab1/gui-tab1o 160x44 pad 0,2,3,2 margin 0,-2,1,-2 valign 1 cm 0,-2,1,-2 | table(0,0:img  18x18 "
         "1,0:'AUDIO' font-gui2:20)",
         "onclick=-"},
        {"<input type=button class=tab value=Audio icon=star pseudo=first/>",
         "skin gui-tab1/gui-tab1o 160x44 pad 0,2,3,10 margin 0,-2,1,-10 valign 1 cm 0,-2,1,-7 | table(0,0:img star "
         "18x18 1,0:'AUDIO' font-gui2:20)",
         "onclick=-"},
        {"<input type=button class=tab value=Audio icon=star pseudo=last/>",
         "skin gui-tab1/gui-tab1o 160x44 pad 0,10,3,2 margin 0,-10,1,-2 valign 1 cm 0,-7,1,-2 | table(0,0:img star "
         "18x18 1,0:'AUDIO' font-gui2:20)",
         "onclick=-"},
        {"<input type=button class=tab value=Audio icon=star pseudo=middle/>",
         "skin gui-tab1/gui-tab1o 160x44 pad 0,2,3,2 margin 0,-2,1,-2 valign 1 cm 0,-2,1,-2 | table(0,0:img star 18x18 "
         "1,0:'AUDIO' font-gui2:20)",
         "onclick=-"},
        {"<input type=button class=tab0 value=Audio icon=star/>",
         "skin gui-tab0/gui-tab0o 160x44 pad 0,2,3,2 margin 0,-2,1,-2 valign 1 cm 0,-2,1,-2 | table(0,0:img star 18x18 "
         "1,0:'AUDIO' font-gui2:20)",
         "onclick=-"},
        {"<input type=button class=tab2 value=Audio/>", base + " | 'AUDIO' font-gui2:20", "onclick=-"},
        {"<input type=button class=tab2 value=Audio pseudo=first/>",
         "skin gui-button1/gui-button1o 160x44 pad 4,4,4,10 margin 3,3,3,-10 cm 3,3,3,-7 | 'AUDIO' font-gui2:20",
         "onclick=-"},
        {"<input type=button class=tabx value=Audio/>",
         "skin gui-tabx/gui-tabxo 160x44 pad -1,2,0,2 margin 1,-2,0,-2 valign 0 cm 1,-2,0,-2 | 'Audio' font-gui:28",
         "onclick=-"},
        {"<input type=button class=tabx value=Audio pseudo=last/>",
         "skin gui-tabx/gui-tabxo 160x44 pad -1,10,0,2 margin 1,-10,0,-2 valign 0 cm 1,-7,0,-2 | 'Audio' font-gui:28",
         "onclick=-"},
        // "pseudo" belongs to the tab classes only.
        {"<input type=button value=Play pseudo=first/>", base + " | 'Play' font-gui:28", "onclick=-"},
        // The clan skin ends with the computed record overwritten by the unset normal record.
        {"<input type=button class=clan value=Play/>",
         "skin gui-clan1/gui-clan1o 160x44 pad 0,100,0,100 margin 0,-100,0,-100 align 0 cm -,-,-,- | 'Play' font-gui:28",
         "onclick=-"},
        // "none": a bare box, no size, no images, no style pass.
        {"<input type=button class=none onclick=x><img src=star width=20 height=10/></input>",
         "skin -/- -x- pad -,-,-,- margin -,-,-,- cm -,-,-,- | img star 20x10", "onclick=x"},
        {"<input type=button class=none value=Play/>", "skin -/- -x- pad -,-,-,- margin -,-,-,- cm -,-,-,- | 'Play' font-gui:28",
         "onclick=-"},
    };
    for (const Case& c : cases) {
        auto root = markup_build(c.markup);
        EXPECT_EQ(markup_button(root.get()), c.want) << c.markup;
        EXPECT_EQ(markup_result(root->onclick), c.result) << c.markup;
        EXPECT_EQ(root->focusable, 1) << c.markup;
        Event click = gui_event_of(28);
        EXPECT_EQ(markup_result(root->event(&click)), c.result) << c.markup;
    }
}

// Every button shows its hover overlay in the hover states only; "tab0" always shows it, drawn whole.
TEST_F(MarkupButton, HoverOverlayAlphas) {
    struct Case {
        const char* cls;
        int32_t base, hover, focus, hover_focus, slice;
    } cases[] = {
        {"", 0, 255, 0, 255, 15},
        {"ibutton1", 0, 255, 0, 255, 15},
        {"tab", 0, 255, 0, 255, 15},
        {"clan", 0, 255, 0, 255, 15},
        {"tab0", 255, 255, 255, 255, STYLE_UNSET},
        {"none", STYLE_UNSET, STYLE_UNSET, STYLE_UNSET, STYLE_UNSET, STYLE_UNSET},
    };
    for (const Case& c : cases) {
        auto root = markup_build(std::string("<input type=button value=x class='") + c.cls + "'/>");
        const StyleSheet& s = root->style;
        EXPECT_EQ(s.records[STYLE_BASE].over_alpha, c.base) << c.cls;
        EXPECT_EQ(s.records[STYLE_HOVER].over_alpha, c.hover) << c.cls;
        EXPECT_EQ(s.records[STYLE_FOCUS].over_alpha, c.focus) << c.cls;
        EXPECT_EQ(s.records[STYLE_HOVER_FOCUS].over_alpha, c.hover_focus) << c.cls;
        EXPECT_EQ(s.records[STYLE_BASE].over_slice, c.slice) << c.cls;
        EXPECT_EQ(s.records[STYLE_BASE].bg_slice, c.slice == STYLE_UNSET && std::string(c.cls) == "none" ? STYLE_UNSET : 15)
            << c.cls;
    }
    // tab0 clears the overlay slice of the records the settling passes had filled, too.
    auto tab0 = markup_build("<input type=button class=tab0 value=x/>");
    EXPECT_EQ(tab0->style.records[STYLE_NORMAL].over_slice, STYLE_UNSET);
    EXPECT_EQ(tab0->style.computed().over_slice, STYLE_UNSET);
    EXPECT_EQ(tab0->style.computed().bg_slice, 15);
}

// A button laid out: the label centred in the 146 x 30 content box of a 160 x 44 button (the label in
// the fixture font at 28 is 57 x 28 for "Play"); a tab's label cell stands at the bottom.
TEST_F(MarkupButton, LayoutOfTheBaseLookAndATab) {
    auto button = markup_build("<input type=button value=Play/>");
    markup_frame(button.get());
    EXPECT_EQ(button->w, 160);
    EXPECT_EQ(button->h, 44);
    EXPECT_EQ(button->cw, 146);
    EXPECT_EQ(button->ch, 30);
    Widget* label = static_cast<Box*>(button.get())->children[0];
    EXPECT_EQ(label->w, 57);
    EXPECT_EQ(label->h, 28);
    EXPECT_EQ(label->x, 44);  // (146 - 57) / 2
    EXPECT_EQ(label->y, 1);

    // A label wider than the skin widens the button.
    auto wide = markup_build("<input type=button value='A label of twenty ch'/>");
    markup_frame(wide.get());
    EXPECT_EQ(wide->cw, 281);  // 20 bytes of 14, and the ink's unit
    EXPECT_EQ(wide->w, 295);
}

// A badge on a tab sits at the tab's right edge, placed by its own loop.
TEST_F(MarkupButton, AlertBadgeKeepsToTheRightEdge) {
    auto tab = markup_build("<input type=button class=tab value=Audio alert=12 icon=star/>");
    markup_frame(tab.get());
    auto* box = static_cast<Box*>(tab.get());
    ASSERT_EQ(box->children.size(), 2u);
    Widget* badge = box->children[1];
    EXPECT_EQ(badge->x, box->cw - badge->cw - 1);
    // "12" in the fixture font at 16: 2 bytes of 8 and the ink's unit.
    EXPECT_EQ(badge->cw, 17);
}

// Ten thousand buttons each holding the next: past the nesting cap the inner ones are absent, so
// building, layout and deletion stay shallow.
TEST_F(MarkupButton, DeeplyNestedButtonsAreCapped) {
    std::string open, close;
    for (int i = 0; i < 10000; i++) {
        open += "<input type=button>";
        close += "</input>";
    }
    auto root = markup_build(open + "<p>deep</p>" + close);
    int depth = 0;
    for (Widget* w = root.get(); w; depth++) {
        auto* c = dynamic_cast<Container*>(w);
        w = c && !c->children.empty() ? c->children[0] : nullptr;
    }
    EXPECT_LE(depth, HTML2GUI_MAX_DEPTH + 2);
    EXPECT_GE(depth, HTML2GUI_MAX_DEPTH);
    markup_frame(root.get());
}

}  // namespace
