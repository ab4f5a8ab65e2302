// The markup builder without a window: markup to tree shape (tables, spans, cells before any row,
// text cells, the first element only), the common attributes, the Tab chain, and the mends for
// hostile markup: negative and huge spans, runaway column cursors and 10,000 nested tables.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gui_fixture.h"
#include "html2gui.h"
#include "html2gui_art.h"
#include "html2gui_font.h"
#include "html2gui_table.h"
#include "html2gui_values.h"
#include "orvane_pixart.h"

namespace {

// Fixture for the markup tests: each test gets a freshly initialised driver, set up with the timer
// flag alone, and the fixture fonts, so trees can be built and laid out with no window.
class Markup : public testing::Test {
protected:
    void SetUp() override {
        driver_init(DRIVER_INIT_TIMER);
        gui_fixture_fonts_open();
    }
    // Undone in the reverse order of SetUp: the fonts are closed while the driver they were opened
    // under is still up.
    void TearDown() override {
        gui_fixture_fonts_close();
        driver_deinit();
    }
};

// table(...) of cells "row,col[+colspan][/rowspan]:content"; labels as 'text'; a plain widget as w.
std::string shape(Widget* w) {
    // Table is tested before the plain Container below because a table is a container too; the
    // other way round every table would print as "container" and lose its cells.
    if (auto* t = dynamic_cast<Table*>(w)) {
        std::string s = "table(";
        bool first = true;
        for (Widget* c : t->children) {
            // The table keeps its sizer among its children. It is no cell, so it is skipped, which
            // is why an empty table prints as "table()".
            if (c == t->sizer) continue;
            if (!first) s += " ";
            first = false;
            s += std::to_string(c->row) + "," + std::to_string(c->col);
            // Spans of 1 are left out, so a clamped colspan=0 prints like a cell with no span. A
            // cell at column 1 with colspan=2 prints as "0,1+2" and pushes the next cell to column
            // 3.
            if (c->colspan != 1) s += "+" + std::to_string(c->colspan);
            if (c->rowspan != 1) s += "/" + std::to_string(c->rowspan);
            auto* box = dynamic_cast<Box*>(c);
            // A cell's content is followed only when its box holds exactly one child; anything
            // else prints as "?", so a cell that kept two elements would show up as a mismatch.
            s += ":" + (box && box->children.size() == 1 ? shape(box->children[0]) : std::string("?"));
        }
        return s + ")";
    }
    if (auto* l = dynamic_cast<Label*>(w)) return "'" + l->text + "'";
    if (dynamic_cast<Container*>(w)) return "container";
    return "w";
}

// The raw tree from html2gui goes straight into a unique_ptr, so the caller's root owns every
// widget in it. Pointers taken out with find or through children are good only while that root
// lives.
std::unique_ptr<Widget> build(const std::string& markup, var options = var()) {
    return std::unique_ptr<Widget>(html2gui(markup, options));
}

TEST_F(Markup, TreeShapes) {
    struct Case {
        const char* markup;
        const char* want;
    } cases[] = {
        {"", "w"},
        {"just text", "w"},
        {"<foo>x</foo><td>a</td>", "w"},
        {"<table><tr><td>a</td></tr></table><p>x</p>", "table(0,0:'a')"},
        {"<p>x</p><table><tr><td>a</td></tr></table>", "'x'"},
        {"<unknown a=1><p>one<br/>two</p>", "'one\ntwo'"},
        {"<h1>big</h1>", "'big'"},
        {"<div>d</div>", "'d'"},
        {"<table><td>a</td><td>b</td><tr><td>c</td></table>", "table(0,0:'a' 0,1:'b' 1,0:'c')"},
        {"<table><tr><td colspan=0>a</td><td colspan=2>b</td><td>c</td></tr></table>", "table(0,0:'a' 0,1+2:'b' 0,3:'c')"},
        {"<table><tr><th rowspan=2>a</th><td>b</td></tr><tr><td>c</td></tr></table>", "table(0,0/2:'a' 0,1:'b' 1,0:'c')"},
        {"<table><tr><td></td><td>&nbsp;</td></tr></table>", "table(0,0:'' 0,1:' ')"},
        {"<table><tr><td><p>a</p><p>b</p></td><td>c</td></tr></table>", "table(0,0:'a' 0,1:'c')"},
        {"<table><tr><td><h2>a</h2></td></tr>", "table(0,0:'a')"},
        {"<table><tr><td>a</td>", "table(0,0:'a')"},
        {"<table><tr><td>a", "table(0,0:'')"},  // text after the last tag is dropped
        {"<table><tr><td><table><tr><td>in</td></tr></table></td><td>out</td></tr></table>",
         "table(0,0:table(0,0:'in') 0,1:'out')"},
        {"<table></table>", "table()"},
    };
    // The rows pin which markup makes a tree: loose text and unknown tags are passed over, the
    // first known element becomes the root, and later siblings are dropped. Cells before any row
    // land in row 0, and the first tr after them starts row 1.
    for (const Case& c : cases) {
        auto root = build(c.markup);
        EXPECT_EQ(shape(root.get()), c.want) << c.markup;
    }
}

TEST_F(Markup, FontsOfTheTextElements) {
    struct Case {
        const char* markup;
        int size;
    } cases[] = {{"<p>x</p>", 20}, {"<div>x</div>", 20}, {"<h1>x</h1>", 40}, {"<h2>x</h2>", 28}, {"<h3>x</h3>", 20}, {"<h4>x</h4>", 16}};
    for (const Case& c : cases) {
        auto root = build(c.markup);
        auto* label = dynamic_cast<Label*>(root.get());
        ASSERT_NE(label, nullptr) << c.markup;
        // Rules out 0 first; otherwise a font that is 0 on both sides would pass the comparison
        // below.
        EXPECT_NE(label->font, 0) << c.markup;
        // Compares handles, which relies on asking for the same name and size twice giving the
        // same font.
        EXPECT_EQ(label->font, html2gui_font("font-gui", c.size)) << c.markup;
    }
}

TEST_F(Markup, TextCellCarriesItsAttributesOnLabelAndBox) {
    auto root = build("<table><tr><td align=right valign=bottom name=n width=70>t</td></tr></table>");
    auto* t = dynamic_cast<Table*>(root.get());
    ASSERT_NE(t, nullptr);
    // One cell makes two children, the sizer and the cell's box; the box is then read from index
    // 1.
    ASSERT_EQ(t->children.size(), 2u);
    auto* box = dynamic_cast<Box*>(t->children[1]);
    ASSERT_NE(box, nullptr);
    Widget* label = box->children[0];
    EXPECT_EQ(box->style.base().align, 1);
    EXPECT_EQ(box->style.base().valign, 1);
    EXPECT_EQ(label->style.base().align, 1);
    EXPECT_EQ(label->style.base().valign, 1);
    EXPECT_EQ(box->name, "n");
    EXPECT_EQ(label->name, "n");
    EXPECT_EQ(label->style.base().w, 70.0f);
    // Box and label both carry the name, and find gives back the label, so code that looks up a
    // text cell by name reaches its text and not the box around it.
    EXPECT_EQ(root->find("n"), label);
}

TEST_F(Markup, CommonAttributes) {
    // Headless, the virtual screen is 640 square.
    struct Case {
        const char* markup;
        // Expected base style values, with the unset markers standing for attributes that left the
        // style alone. A width of 50% is half of 640, so 320, while width=0 counts as no width at
        // all.
        float w, h;
        // The words differ by axis: align knows "center" and valign knows "middle", and swapped
        // they leave the field unset. The background colour is what follows the colon, with or
        // without a leading #.
        int32_t align, valign, bg_color;
        // The presence of the attribute decides, not its value: disabled=0 still disables.
        int disabled;
    } cases[] = {
        {"<p width='50%'>x</p>", 320, STYLE_UNSET_F, STYLE_UNSET, STYLE_UNSET, STYLE_UNSET, 0},
        {"<p width=0 height=30>x</p>", STYLE_UNSET_F, 30, STYLE_UNSET, STYLE_UNSET, STYLE_UNSET, 0},
        {"<p align=left valign=top>x</p>", STYLE_UNSET_F, STYLE_UNSET_F, -1, -1, STYLE_UNSET, 0},
        {"<p align=center valign=middle>x</p>", STYLE_UNSET_F, STYLE_UNSET_F, 0, 0, STYLE_UNSET, 0},
        {"<p align=middle valign=center>x</p>", STYLE_UNSET_F, STYLE_UNSET_F, STYLE_UNSET, STYLE_UNSET, STYLE_UNSET, 0},
        {"<p background='gui-input1:#777777'>x</p>", STYLE_UNSET_F, STYLE_UNSET_F, STYLE_UNSET, STYLE_UNSET, 0x777777, 0},
        {"<p background='white:ffffff'>x</p>", STYLE_UNSET_F, STYLE_UNSET_F, STYLE_UNSET, STYLE_UNSET, 0xffffff, 0},
        {"<p disabled=0>x</p>", STYLE_UNSET_F, STYLE_UNSET_F, STYLE_UNSET, STYLE_UNSET, STYLE_UNSET, 1},
        // Hostile sizes are clamped before they reach an int.
        {"<p width=1e300 height=-1e300>x</p>", HTML2GUI_MAX_SIZE, -HTML2GUI_MAX_SIZE, STYLE_UNSET, STYLE_UNSET, STYLE_UNSET, 0},
        {"<p width='1e300%'>x</p>", HTML2GUI_MAX_SIZE, STYLE_UNSET_F, STYLE_UNSET, STYLE_UNSET, STYLE_UNSET, 0},
    };
    for (const Case& c : cases) {
        auto root = build(c.markup);
        // Read from the base record before layout runs, so the values are the ones the attributes
        // wrote.
        const StyleRecord& s = root->style.base();
        EXPECT_EQ(s.w, c.w) << c.markup;
        EXPECT_EQ(s.h, c.h) << c.markup;
        EXPECT_EQ(s.align, c.align) << c.markup;
        EXPECT_EQ(s.valign, c.valign) << c.markup;
        EXPECT_EQ(s.bg_color, c.bg_color) << c.markup;
        EXPECT_EQ(root->disabled, c.disabled) << c.markup;
        // No result is checked here; the row passes if the layout copes with the clamped sizes.
        gui_layout(*root);
    }
}

TEST_F(Markup, ParagraphMaxWidthOption) {
    var options(4, 0);
    // The option reaches p elements alone: a p without a width takes 300, one with width=200 keeps
    // 200, and div and h1 stay unset.
    options["p:max-width"] = var(300);
    EXPECT_EQ(build("<p>x</p>", options)->style.base().w, 300.0f);
    EXPECT_EQ(build("<p width=200>x</p>", options)->style.base().w, 200.0f);
    EXPECT_EQ(build("<div>x</div>", options)->style.base().w, STYLE_UNSET_F);
    EXPECT_EQ(build("<h1>x</h1>", options)->style.base().w, STYLE_UNSET_F);
    // A text cell is a paragraph.
    auto root = build("<table><tr><td>x</td></tr></table>", options);
    // These casts are unchecked; they hold because the markup makes a table whose cell box sits at
    // index 1, after the sizer.
    auto* box = static_cast<Box*>(static_cast<Table*>(root.get())->children[1]);
    EXPECT_EQ(box->children[0]->style.base().w, 300.0f);
}

TEST_F(Markup, DivTakesFontAndColour) {
    auto root = build("<div font='font-gui:16' color='#ff8000'>x</div>");
    auto* label = dynamic_cast<Label*>(root.get());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->font, font_load("font-gui", 16));
    EXPECT_EQ(label->style.base().color, 0xff8000);
    // The same attributes on a p: its colour stays unset, since only the div reads it.
    auto plain = build("<p font='font-gui:16' color='ff8000'>x</p>");
    EXPECT_EQ(plain->style.base().color, STYLE_UNSET);
}

// Focusable widgets are registered as their styles are applied; the chain runs by tabindex, then
// document order, and does not wrap; a negative tabindex stays out.
TEST_F(Markup, TabChain) {
    auto root = build(
        "<table><tr>"
        "<td><pixart edit=1 tabindex=20 name=a/></td>"
        "<td><pixart edit=1 tabindex=10 name=b/></td>"
        "<td><pixart edit=1 name=c/></td>"
        "<td><pixart edit=1 tabindex=-1 name=d/></td>"
        "<td><pixart edit=1 tabindex=99999999 name=e/></td>"
        "<td><pixart edit=1 tabindex=40000 name=f/></td>"
        "<td><pixart name=g/></td>"
        "</tr></table>");
    Widget *a = root->find("a"), *b = root->find("b"), *c = root->find("c"), *d = root->find("d");
    Widget *e = root->find("e"), *f = root->find("f"), *g = root->find("g");
    // Checked before any pointer is followed, so a missing widget stops the test instead of
    // crashing it.
    ASSERT_TRUE(a && b && c && d && e && f && g);
    // With c counting as 0, the indices sort as 0, 10, 20, 40000, 99999999, which gives c, b, a,
    // f, e although the markup lists them from a to f.
    EXPECT_EQ(c->next, b);
    EXPECT_EQ(b->next, a);
    // Indices past 32767 keep their order.
    EXPECT_EQ(a->next, f);
    EXPECT_EQ(f->next, e);
    EXPECT_EQ(e->next, nullptr);
    EXPECT_EQ(d->next, nullptr);
    // A pixart without edit=1 takes no focus.
    EXPECT_EQ(g->focusable, 0);
    EXPECT_EQ(a->focusable, 1);
}

// Spans clamp to 1..cap; the column cursor never goes below 0 nor past the column cap.
TEST_F(Markup, HostileSpans) {
    struct Case {
        const char* markup;
        const char* want;
    } cases[] = {
        {"<table><tr><td colspan=-5>a</td><td>b</td></tr></table>", "table(0,0:'a' 0,1:'b')"},
        {"<table><tr><td rowspan=-2147483648>a</td><td>b</td></tr></table>", "table(0,0:'a' 0,1:'b')"},
        {"<table><tr><td colspan=1e300>a</td><td>b</td></tr></table>", "table(0,0+256:'a' 0,256:'b')"},
        {"<table><tr><td colspan=2147483647>a</td><td colspan=2147483647>b</td></tr></table>",
         "table(0,0+256:'a' 0,256+256:'b')"},
        {"<table><tr><td rowspan=99999>a</td></tr></table>", "table(0,0/256:'a')"},
    };
    // A span of -5 becomes 1, so b stands at column 1; 1e300 becomes 256, so b stands at column
    // 256.
    for (const Case& c : cases) {
        auto root = build(c.markup);
        EXPECT_EQ(shape(root.get()), c.want) << c.markup;
        gui_layout(*root);
    }

    std::string wide = "<table><tr>";
    // Uncapped, the fortieth cell would start at column 39 * 256 = 9984, far enough to run into
    // the column cap.
    for (int i = 0; i < 40; i++) wide += "<td colspan=256>x</td>";
    auto root = build(wide + "</tr></table>");
    auto* t = static_cast<Table*>(root.get());
    // Forty cells and the sizer: the cap moves cells but drops none.
    ASSERT_EQ(t->children.size(), 41u);
    for (Widget* cell : t->children) {
        EXPECT_GE(cell->col, 0);
        EXPECT_LE(cell->col, HTML2GUI_MAX_COLUMNS);
    }
    EXPECT_EQ(t->children.back()->col, HTML2GUI_MAX_COLUMNS);
    gui_layout(*root);
    // A cell that starts at the cap may still span HTML2GUI_MAX_SPAN columns more, hence the sum;
    // 100 units a column is a generous allowance for one letter.
    EXPECT_LE(root->cw, float(HTML2GUI_MAX_COLUMNS + HTML2GUI_MAX_SPAN) * 100);
}

// Counts levels, a leaf being 1. A table with one text cell gives 3: table, box, label. It
// recurses once per level, so it relies on the builder having kept the tree shallow.
int tree_depth(Widget* w) {
    int most = 0;
    if (auto* c = dynamic_cast<Container*>(w))
        for (Widget* child : c->children) most = std::max(most, tree_depth(child));
    return most + 1;
}

// Tables nested past the cap count as absent: building, layout and deletion stay shallow.
TEST_F(Markup, TenThousandNestedTables) {
    // The opening and closing tags are kept apart so that the opening half can be used again
    // unclosed.
    std::string open, close;
    for (int i = 0; i < 10000; i++) {
        open += "<table><tr><td>";
        close += "</td></tr></table>";
    }
    auto root = build(open + "deep" + close);
    ASSERT_NE(dynamic_cast<Table*>(root.get()), nullptr);
    // Each table adds a box and itself: two levels, and the innermost text.
    EXPECT_LE(tree_depth(root.get()), 2 * HTML2GUI_MAX_DEPTH + 1);
    // The lower bound makes sure the cap trims the nesting and does not throw away the allowed
    // tables as well.
    EXPECT_GE(tree_depth(root.get()), 2 * HTML2GUI_MAX_DEPTH - 1);
    gui_layout(*root);
    // Deletes the tree here, so that tearing down the nested tables is part of the test.
    root.reset();

    // The same holds for the unclosed form.
    auto again = build(open + "deep");
    EXPECT_LE(tree_depth(again.get()), 2 * HTML2GUI_MAX_DEPTH + 1);
}

TEST_F(Markup, AssetNamesAndColours) {
    // Slashes and backslashes become underscores while dots stay, so a name cannot climb out of
    // its directory.
    EXPECT_EQ(html2gui_asset_name("../../etc/passwd"), ".._.._etc_passwd");
    EXPECT_EQ(html2gui_asset_name("a\\b/c"), "a_b_c");
    EXPECT_EQ(html2gui_color("#ffcc00"), 0xffcc00);
    EXPECT_EQ(html2gui_color("ffcc00"), 0xffcc00);
    // Empty and non-hex text both give 0, which cannot be told apart from black.
    EXPECT_EQ(html2gui_color(""), 0);
    EXPECT_EQ(html2gui_color("zz"), 0);
}

TEST_F(Markup, RankBadge) {
    struct Case {
        const char* value;
        const char* flag;
        const char* wings;
        const char* stars;
    } cases[] = {{"a3", "flag10", "wings3", "stars0"}, {"5", "flag5", "wings0", "stars0"}, {"", "flag0", "wings0", "stars0"},
                 {"#F2x", "flag0", "wings15", "stars2"}};
    // Each of the first three characters is one hex digit, for flag, wings and stars in that
    // order. "a3" gives 10 and 3, and the absent third digit counts as 0. In "#F2x" the # is no
    // digit and gives 0, F gives 15, 2 gives 2, and the x is not read.
    for (const Case& c : cases) {
        std::string names[3];
        html2gui_rank_names(c.value, names);
        EXPECT_EQ(names[0], c.flag) << c.value;
        EXPECT_EQ(names[1], c.wings) << c.value;
        EXPECT_EQ(names[2], c.stars) << c.value;
    }
    auto root = build("<rank value='5'/>");
    auto* badge = dynamic_cast<Container*>(root.get());
    ASSERT_NE(badge, nullptr);
    // One child for each of the three names, each 33 by 22 by default.
    ASSERT_EQ(badge->children.size(), 3u);
    for (Widget* layer : badge->children) {
        EXPECT_EQ(layer->style.base().w, 33.0f);
        EXPECT_EQ(layer->style.base().h, 22.0f);
    }
    auto wide = build("<rank value='5' width=66 name=r/>");
    EXPECT_EQ(wide->name, "r");
    // A width on the element goes to every layer, so the stacked pictures keep matching widths.
    for (Widget* layer : static_cast<Container*>(wide.get())->children) EXPECT_EQ(layer->style.base().w, 66.0f);
}

}  // namespace
