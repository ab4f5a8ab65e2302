// The markup conformance corpus (tests/data/markup): each page built and laid out without a window and
// compared, widget by widget, with a hand-written table: class look, skin image names, label texts and
// fonts, outer size after layout and the result the widget hands back. Sizes are worked out from the
// fixture font (a byte is half the size wide, plus one unit of ink; a line is the size high).
#include "markup_fixture.h"

#include "html2gui_input.h"

namespace {

// The empty derived fixture only gives these tests their own suite name; set-up comes from
// MarkupTest.
class MarkupCorpus : public MarkupTest {};

// Selects which fixture function turns a widget into text in check_page; a kind that is neither
// BUTTON nor INPUT falls through to markup_box.
enum Kind { BUTTON, INPUT, BOX };

// One expected widget. Only "want" owns its text, since the helpers below build it by
// concatenation; the pointers must refer to string literals or other storage that outlives the
// check.
struct Row {
    const char* key;  // name, or name=value for an option
    Kind kind;
    std::string want;
    // Compared as text with a "%gx%g" print, so whole sizes are written without decimals, as in
    // "160x44".
    const char* size;  // outer w x h after layout
    const char* result;
};

// Builds the page, runs twelve frames (the tab and style steps settle) and checks every row; every
// named widget of the page must have a row.
void check_page(const char* file, const std::vector<Row>& rows) {
    // A failing ASSERT leaves only this function, which must therefore return void; a calling test
    // carries on with the statements after check_page.
    const std::string page = markup_page(file);
    ASSERT_FALSE(page.empty()) << file;
    auto root = markup_build(page);
    // Right after the build a tab margin aimed at -10 stands at -7, and the icon family's side
    // margins still stand at 3 on their way to -5. That leaves 3 and 8 units to go, so at one unit
    // a frame twelve frames finish both; with too few, the "cm" part of the text would differ from
    // the tables.
    for (int i = 0; i < 12; i++) markup_frame(root.get());
    for (const Row& r : rows) {
        Widget* w = markup_find(root.get(), r.key);
        // Stops the page at the first missing widget, because w is dereferenced below.
        ASSERT_NE(w, nullptr) << file << " " << r.key;
        std::string got = r.kind == BUTTON ? markup_button(w) : r.kind == INPUT ? markup_input(w) : markup_box(w);
        EXPECT_EQ(got, r.want) << file << " " << r.key;
        char size[64];
        snprintf(size, sizeof size, "%gx%g", w->w, w->h);
        EXPECT_STREQ(size, r.size) << file << " " << r.key;
        // An onclick whose type is not 0 wins, and onchange is read only in its absence. So a
        // button without the attribute still reports "onclick=-", while the slider "volume"
        // reports "onchange=set:volume".
        var result = w->onclick.__type__() != 0 ? w->onclick : w->onchange;
        EXPECT_EQ(markup_result(result), r.result) << file << " " << r.key;
    }
    // The reverse check: the loop above finds rows without a widget, this one finds named widgets
    // without a row, so a widget added to a page has to be added to its table.
    for (Widget* w : root->_list_descendants()) {
        if (w->name.empty()) continue;
        bool listed = false;
        // rfind with position 0 tests whether the key starts with the name. A widget named "size"
        // is thus covered by "size=s", whose value part plays no role here; a key shorter than the
        // name does not match.
        for (const Row& r : rows) listed |= std::string(r.key).rfind(w->name, 0) == 0;
        EXPECT_TRUE(listed) << file << ": no row for " << w->name;
    }
}

// Expected text of a button with the standard padding and margin. The overlay image is the skin
// name plus "o": base("button2", "Two") starts with "skin gui-button2/gui-button2o 160x44" and
// ends with "| 'Two' font-gui:28".
std::string base(const char* skin, const char* label) {
    return std::string("skin gui-") + skin + "/gui-" + skin + "o 160x44 pad 4,4,4,4 margin 3,3,3,3 cm 3,3,3,3 | '" + label +
           "' font-gui:28";
}

// Like base, but with 8 of side padding against a side margin of -5. The computed margin equals
// the set one because check_page lets it settle; straight after a build it would still read
// 3,3,3,3.
std::string icon_family(const char* skin, const char* label) {
    return std::string("skin gui-") + skin + "/gui-" + skin + "o 160x44 pad 0,8,0,8 margin 3,-5,3,-5 cm 3,-5,3,-5 | '" +
           label + "' font-gui:28";
}

// The middle part shared by the ibutton rows, cut off right after "img " so that each row adds its
// icon name, cell sizes and label. Without an icon the added text begins with a space, which gives
// the two spaces in "img  24x24".
const char* const IBUTTON = " 190x44 pad 4,4,4,4 margin 3,3,3,3 cm 3,3,3,3 | table(0,0:img ";

// Outer sizes count content, padding and margin, here 4 + 3 on each side, or 14 in all. The
// xibutton cells are 34 + 154 = 188 wide, so the button becomes 202 although its skin says 190.
// For "clan" the computed margins, cleared at build time, are expected to be filled again after
// the frames.
TEST_F(MarkupCorpus, Buttons) {
    check_page("buttons.html",
               {
                   {"plain", BUTTON, base("button1", "Play"), "160x44", "onclick=menu:play"},
                   {"big", BUTTON, base("button1", "Play"), "160x44", "onclick=-"},
                   {"content", BUTTON, base("button1", "Title"), "160x44", "onclick=with:content"},
                   {"button1", BUTTON, base("button1", "One"), "160x44", "onclick=-"},
                   {"button2", BUTTON, base("button2", "Two"), "160x44", "onclick=-"},
                   {"button3", BUTTON, base("button3", "Three"), "160x44", "onclick=-"},
                   {"toggle0", BUTTON, base("toggle0", "Off"), "160x44", "onclick=-"},
                   {"toggle1", BUTTON, base("toggle1", "On"), "160x44", "onclick=-"},
                   {"xicon1", BUTTON, base("xicon1", "X1"), "160x44", "onclick=-"},
                   {"xicon2", BUTTON, base("xicon2", "X2"), "160x44", "onclick=-"},
                   {"xicon3", BUTTON, base("xicon3", "X3"), "160x44", "onclick=-"},
                   {"icon0", BUTTON, icon_family("icon0", "I0"), "160x44", "onclick=-"},
                   {"icon1", BUTTON, icon_family("icon1", "I1"), "160x44", "onclick=-"},
                   {"icon2", BUTTON, icon_family("icon2", "I2"), "160x44", "onclick=-"},
                   {"icon3", BUTTON, icon_family("icon3", "I3"), "160x44", "onclick=-"},
                   {"icon4", BUTTON, icon_family("icon4", "I4"), "160x44", "onclick=-"},
                   {"tiny1", BUTTON, icon_family("tiny1", "T1"), "160x44", "onclick=-"},
                   {"tiny2", BUTTON, icon_family("tiny2", "T2"), "160x44", "onclick=-"},
                   {"tiny3", BUTTON, icon_family("tiny3", "T3"), "160x44", "onclick=-"},
                   {"list1", BUTTON, base("list1", "L1"), "160x44", "onclick=-"},
                   {"list2", BUTTON, base("list2", "L2"), "160x44", "onclick=-"},
                   {"list3", BUTTON, base("list3", "L3"), "160x44", "onclick=-"},
                   {"sector1", BUTTON, base("sector1", "S1"), "160x44", "onclick=-"},
                   {"sector2", BUTTON, base("sector2", "S2"), "160x44", "onclick=-"},
                   {"sector3", BUTTON, base("sector3", "S3"), "160x44", "onclick=-"},
                   {"clan", BUTTON,
                    "skin gui-clan1/gui-clan1o 160x44 pad 0,100,0,100 margin 0,-100,0,-100 align 0 cm 0,-100,0,-100 | 'Clan' "
                    "font-gui:28",
                    "160x44", "onclick=clan:open"},
                   {"none", BUTTON, "skin -/- -x- pad -,-,-,- margin -,-,-,- cm -,-,-,- | img star 20x10", "20x10", "onclick=bare"},
                   // The 32-high picture makes the button 2 higher than its skin's 44.
                   {"image", BUTTON,
                    "skin gui-button1/gui-button1o 160x44 pad 4,4,4,4 margin 3,3,3,3 cm 3,3,3,3 | img star 32x32", "160x46",
                    "onclick=picture"},
                   // The 24 + 166 cells are the content: with padding and margin the button is 204 wide.
                   {"ibutton", BUTTON, std::string("skin gui-ibutton1/gui-ibutton1o") + IBUTTON + "star 24x24 0,1:box 166 'GO' font-gui:28)",
                    "204x44", "onclick=-"},
                   {"ibutton1", BUTTON,
                    std::string("skin gui-ibutton1/gui-ibutton1o") + IBUTTON + "star 24x24 0,1:box 166 'ONE' font-gui:28)", "204x44",
                    "onclick=-"},
                   {"ibutton2", BUTTON,
                    std::string("skin gui-ibutton2/gui-ibutton2o") + IBUTTON + "star 24x24 0,1:box 166 'PLAY' font-gui:28)", "204x44",
                    "onclick=-"},
                   {"ibutton3", BUTTON,
                    std::string("skin gui-ibutton3/gui-ibutton3o") + IBUTTON + " 24x24 0,1:box 166 'THREE' font-gui:28)", "204x44",
                    "onclick=-"},
                   {"xibutton1", BUTTON,
                    "skin gui-ibutton1/gui-ibutton1o 190x66 pad 4,4,4,4 margin 3,3,3,3 cm 3,3,3,3 | table(0,0:img star 34x34 0,1:box "
                    "154 'Play' font-gui:28)",
                    "202x66", "onclick=-"},
                   {"xibutton1c", BUTTON,
                    "skin gui-ibutton1/gui-ibutton1o 190x66 pad 4,4,4,4 margin 3,3,3,3 cm 3,3,3,3 | table(0,0:img star 34x34 0,1:box "
                    "154 'Inner' font-gui:16)",
                    "202x66", "onclick=-"},
               });
}

// Expected text of a tab with valign 1. The margin is written twice, as the set and as the
// computed value, which holds only once the margins have settled: "0,-2,1,-10" must show up in
// full in both places.
std::string tab(const char* skin, const char* pad, const char* margin, const std::string& inner) {
    return std::string("skin gui-") + skin + "/gui-" + skin + "o 160x44 pad " + pad + " margin " + margin + " valign 1 cm " +
           margin + " | " + inner;
}

// The usual tab content, with the icon in row 0 and the label in row 1. The label is compared as
// given, so callers pass it already upper-cased.
std::string star_above(const char* label) { return std::string("table(0,0:img star 18x18 1,0:'") + label + "' font-gui2:20)"; }

// A printf format with exactly one %s, for the badge text; badge() is its only user.
const char* const BADGE = " | alert '%s' font-gui:16 gui-alert slice 4 h 12 pad 0,3,0,3 margin 0,-3,0,-3";

std::string badge(const char* text) {
    char buf[160];
    // The fixed part takes fewer than 80 characters, so 160 bytes are ample for the one-character
    // badges here; snprintf would cut a longer text instead of overrunning the buffer.
    snprintf(buf, sizeof buf, BADGE, text);
    return buf;
}

// A pseudo tab swaps 2 and -2 for 10 and -10 on one side. Padding and margin still cancel out
// there, so the outer size stays 160x44, and a badge does not change it either.
TEST_F(MarkupCorpus, Tabs) {
    check_page("tabs.html",
               {
                   {"tab", BUTTON, tab("tab1", "0,2,3,2", "0,-2,1,-2", star_above("AUDIO")), "160x44", "onclick=tab:audio"},
                   {"tab_alert", BUTTON, tab("tab1", "0,2,3,2", "0,-2,1,-2", star_above("VIDEO")) + badge("3"), "160x44",
                    "onclick=tab:video"},
                   {"tab_empty_alert", BUTTON, tab("tab1", "0,2,3,2", "0,-2,1,-2", "table(0,0:img  18x18 1,0:'KEYS' font-gui2:20)"),
                    "160x44", "onclick=-"},
                   {"tab_first", BUTTON, tab("tab1", "0,2,3,10", "0,-2,1,-10", star_above("FIRST")), "160x44", "onclick=-"},
                   {"tab_last", BUTTON, tab("tab1", "0,10,3,2", "0,-10,1,-2", star_above("LAST")), "160x44", "onclick=-"},
                   {"tab_other", BUTTON, tab("tab1", "0,2,3,2", "0,-2,1,-2", star_above("OTHER")), "160x44", "onclick=-"},
                   {"tab0", BUTTON, tab("tab0", "0,2,3,2", "0,-2,1,-2", star_above("HOME")), "160x44", "onclick=-"},
                   {"tab0_alert", BUTTON, tab("tab0", "0,2,3,10", "0,-2,1,-10", star_above("NEWS")) + badge("!"), "160x44",
                    "onclick=-"},
                   {"tab2", BUTTON, "skin gui-button1/gui-button1o 160x44 pad 4,4,4,4 margin 3,3,3,3 cm 3,3,3,3 | 'PLAIN' font-gui2:20",
                    "160x44", "onclick=-"},
                   {"tab2_last", BUTTON,
                    "skin gui-button1/gui-button1o 160x44 pad 4,10,4,4 margin 3,-10,3,3 cm 3,-10,3,3 | 'PLAIN' font-gui2:20", "160x44",
                    "onclick=-"},
                   {"tabx", BUTTON,
                    "skin gui-tabx/gui-tabxo 160x44 pad -1,2,0,2 margin 1,-2,0,-2 valign 0 cm 1,-2,0,-2 | 'Close' font-gui:28", "160x44",
                    "onclick=-"},
                   {"tab_content", BUTTON, tab("tab1", "0,2,3,2", "0,-2,1,-2", "table(0,0:img star 18x18 1,0:'Inner' font-gui:16)"),
                    "160x44", "onclick=-"},
               });
}

TEST_F(MarkupCorpus, Inputs) {
    // The common look of the text fields. The outer height of 48 is a line of 20, 22 of padding
    // and 6 more that this text does not show; the width is likewise 150 + 8 + 6 = 164.
    const std::string field = " 150x- pad 11,4,11,4 gui-input1/gui-input1o font-gui:20";
    // The image pair when off, then the pair when on. The toggle and the checkbox share it and
    // differ in size only.
    const std::string toggle = "gui-toggle0/gui-toggle0o on gui-toggle1/gui-toggle1o font-gui:20";
    // Ends in the separator, so each row adds just its label. Unlike the toggles, an option's
    // outer size equals its own 80x44.
    const std::string option = "80x44 gui-option0/gui-option0o on gui-option1/gui-option1o | ";
    check_page("inputs.html",
               {
                   {"id", INPUT, "text '42' max=255 0x0 pad -,-,-,- -/- font-gui:20 clip", "0x0", "none"},
                   {"nick", INPUT, "text 'Rye' max=12" + field + " latin1", "164x48", "none"},
                   {"pass", INPUT, "text 'secret' max=255" + field + " password", "164x48", "none"},
                   {"note", INPUT, "text 'Hello' max=255" + field + " multiline", "164x48", "none"},
                   {"volume", INPUT, "slider v=4 low=0 high=10 step=2 live=0", "174x43", "onchange=set:volume"},
                   {"music", INPUT, "toggle v=1 sel=1 80x44 " + toggle, "86x50", "onchange=set:music"},
                   {"agree", INPUT, "checkbox v=0 sel=0 44x44 " + toggle, "50x50", "onchange=set:agree"},
                   {"odd", INPUT, "widget 30x12", "30x12", "none"},
                   {"size=s", INPUT, "option v=s sel=0 " + option + "'Small' font-gui:16", "80x44", "onchange=set:size"},
                   {"size=m", INPUT, "option v=m sel=1 " + option + "'Medium' font-gui:16", "80x44", "onchange=set:size"},
                   {"size=l", INPUT, "option v=l sel=0 " + option + "'Large' font-gui:16", "80x44", "onchange=set:size"},
                   {"speed=2", INPUT, "option v=2 sel=1 " + option + "'Fast' font-gui:16", "80x44", "onchange=-"},
                   {"discard", INPUT, "text '' max=255" + field, "164x48", "none"},
                   {"notpixart", INPUT, "widget -x-", "0x0", "none"},
               });
}

// No frame is run here: option groups and the focus chain must be complete as soon as the page is
// built.
TEST_F(MarkupCorpus, InputGroupsAndTabChainOfThePage) {
    auto root = markup_build(markup_page("inputs.html"));
    auto* small = static_cast<OptionBox*>(markup_find(root.get(), "size=s"));
    ASSERT_NE(small, nullptr);
    // Must hold before members[1] and members[2] are read. The group has the three "size" options
    // and leaves out "speed".
    ASSERT_EQ(small->members.size(), 3u);
    EXPECT_EQ(small->members[1], markup_find(root.get(), "size=m"));
    EXPECT_EQ(small->members[2], markup_find(root.get(), "size=l"));
    // Asked through the unselected "s", the group still answers with the selected option's value.
    EXPECT_EQ(small->get_value().__str__(), "m");
    // Every focusable input in document order; the unknown types are not focusable.
    const char* chain[] = {"id", "nick", "pass", "note", "volume", "music", "agree", "size=s", "size=m", "size=l", "speed=2", "discard"};
    // Compares neighbours, so the twelve names give eleven pairs; the bound on i + 1 keeps chain[i
    // + 1] inside the array.
    for (size_t i = 0; i + 1 < sizeof chain / sizeof chain[0]; i++)
        EXPECT_EQ(markup_find(root.get(), chain[i])->next, markup_find(root.get(), chain[i + 1])) << chain[i];
    // The chain ends at the last input and does not wrap round to the first.
    EXPECT_EQ(markup_find(root.get(), "discard")->next, nullptr);
}

// Widths follow from the fixture font: "Header" at 20 is 6 * 10 + 1 = 61, plus 14 of padding and
// 10 of margin gives 85. "Error" at 16 is 5 * 8 + 1 = 41, plus 20 of padding gives 61.
TEST_F(MarkupCorpus, Boxes) {
    check_page("boxes.html", {
                                 {"header", BOX, "gui-header/- 10 2,7,2,7 0,5,0,5 -1 | 'Header' font-gui:20", "85x24", "none"},
                                 {"box", BOX, "gui-box1/- 10 5,8,5,7 0,0,0,0 - | 'Box' font-gui:20", "46x30", "none"},
                                 {"box1", BOX, "gui-box1/- 10 5,8,5,7 0,0,0,0 - | 'Box1' font-gui:20", "56x30", "none"},
                                 {"box3", BOX, "gui-box3/- 10 5,8,5,7 0,0,0,0 - | 'Box3' font-gui:20", "56x30", "none"},
                                 {"error", BOX, "gui-error/- 15 10,10,10,10 0,0,0,0 - | 'Error' font-gui:16", "61x36", "none"},
                                 {"cell", BOX, "gui-box1/- 10 5,8,5,7 0,0,0,0 - | 'Cell' font-gui:20", "56x30", "none"},
                             });
    // The page's outermost box is reached through the root pointer instead of a row, so its look
    // is checked on a fresh build before any frame.
    auto root = markup_build(markup_page("boxes.html"));
    EXPECT_EQ(markup_box(root.get()), "gui-box2/- 10 5,8,5,7 0,0,0,0 -");
}

}  // namespace
