// The mod's own screen on a virtual screen of 800 x 600: the layouts that "state" picks (children by
// name, order, position and size), what a rebuild carries over, the icons' clicks, named widgets, and
// the placement of "html" by its alignment; and the console overlay drawn over it.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <string>

#include "display/display_support.h"
#include "game.h"
#include "gui_fixture.h"
#include "mods_api.h"
#include "mods_console.h"
#include "ryn_font.h"
#include "ryn_gfx.h"

namespace {

// The positions expected below are worked out from these two: an icon 44 wide at the right edge
// starts at 800 - 44 = 756, and one at the bottom at 600 - 44 = 556.
const int SW = 800, SH = 600;

// What matters is each table's size against the screen: 100 fits in a height of 600, 1000 and 1200
// do not and must scroll. TALL and TALL2 differ, so swapping them counts as changed content. All
// are longer than the 16 characters at which the tab layouts drop their area.
const char* const SHORT = "<table width=300 height=100><tr><td>x</td></tr></table>";
const char* const TALL = "<table width=300 height=1000><tr><td>x</td></tr></table>";
const char* const TALL2 = "<table width=300 height=1200><tr><td>y</td></tr></table>";
// The two tab bars stand on either side of the width at which the bar is dropped: 20 goes, 400
// stays.
const char* const NARROW_TABS = "<table width=20 height=10><tr><td></td></tr></table>";
const char* const WIDE_TABS = "<table width=400 height=30><tr><td>t</td></tr></table>";

// The current screen of the tests: it answers "lobby:split" as told.
class SplitScreen : public State {
public:
    explicit SplitScreen(Game& g) : State(g) {}
    // The answer is read from split at the time of the call, so a test sets split before it builds
    // a lobby. A different request gets an empty var.
    var call(var request) override {
        if (request.__str__() == "lobby:split" && split) return var(true);
        return var();
    }
    bool split = false;
};

// Each test gets a fresh Game, ModsAPI and SplitScreen, sets the mod's params through build() and
// then inspects the widget tree in api->gui. The driver and its window are shared by the whole
// suite.
class ModsScreen : public testing::Test {
protected:
    // googletest runs this once per suite, and ModsConsolePaint inherits it as a suite of its own,
    // so the driver is opened and closed once for each of the two.
    static void SetUpTestSuite() {
        driver_init(DRIVER_INIT_VIDEO | DRIVER_INIT_TIMER);
        driver_video_init(SW, SH, SW, SH, SW, SH, 0);
        display_pin_loaded_libraries();
    }
    static void TearDownTestSuite() { display_close_driver(); }

    void SetUp() override {
        // Without a current GL context this string is null, and the drawing setup that follows
        // would have nothing to work on.
        ASSERT_NE(glGetString(GL_VERSION), nullptr);
        display_use_generated_data();
        gfx_init();
        gfx_set_size(SW, SH);
        gfx_set_view(0, 0, SW, SH);
        gfx_gl_state_reset();
        gfx_ortho();
        gfx_clear();
        font_init();
        game = new Game();
        game_init(*game);
        game->settings.vsize = SH;
        screen = new SplitScreen(*game);
        game->view.register_state("states_test", screen);
        game->view.push("states_test", -1);
        // The lobby tests expect a height of 500 - 88 = 412 from this. It differs from SH on
        // purpose of the check: a pane sized from the screen instead would show up as a wrong
        // number.
        game->ui.screen.h = 500;  // the view height the chat would keep
        game->mods = new ModsAPI(*game);
        api = game->mods;
        // Stops the test here if the game's idea of the screen is not 800 x 600, as the fixed
        // positions below would then mean nothing.
        ASSERT_EQ(game_get_sw(), SW);
        ASSERT_EQ(game_get_sh(), SH);
    }
    // The game goes before the fonts and the graphics it was set up on, the reverse of the order
    // in SetUp.
    void TearDown() override {
        game->view.unregister_states();
        delete game;
        font_deinit();
        gfx_deinit();
        driver_set_altdir(nullptr);
    }

    // All four params are written each time, so a pane left out is set to empty rather than left
    // over from the build before; other params, such as "remove_quit", stay as the test set them.
    // The resize lays the new tree out, and only after it do x, y, w and h hold what the tests
    // compare.
    void build(const char* state, const char* html, const char* tabs = "", const char* xhtml = "", int keep = 0) {
        api->params["state"] = var(state);
        api->params["html"] = var(html);
        api->params["tabs"] = var(tabs);
        api->params["xhtml"] = var(xhtml);
        api->_gui_init(keep);
        api->gui.resize();
    }
    // The root's children by name in order; an unnamed one shows as "()".
    std::string names() {
        std::string out;
        for (Widget* c : api->gui.children) out += (out.empty() ? "" : ",") + (c->name.empty() ? "()" : c->name);
        return out;
    }
    // Looks at the root's direct children only and gives null when none matches. Use find() for a
    // widget inside another: in the "tabs" layout with a narrow bar, "html" sits in an unnamed
    // box, where only find() reaches it.
    Widget* child(const char* name) {
        for (Widget* c : api->gui.children) {
            if (c->name == name) return c;
        }
        return nullptr;
    }
    Widget* find(const char* name) { return api->gui.find(name); }
    // A null widget gives "missing", so an absent one fails as a readable mismatch instead of a
    // crash. The position is relative to the widget's parent: under a box at y 44, "html" still
    // reads "0,0".
    static std::string rect(Widget* w) {
        if (!w) return "missing";
        char text[96];
        snprintf(text, sizeof text, "%g,%g %gx%g", w->x, w->y, w->w, w->h);
        return text;
    }
    // A press and a release at the same point; the result is what the release reports, and that of
    // the press is dropped.
    var click(float x, float y) {
        Event press = gui_at(8, x, y, 1), release = gui_at(10, x, y);
        api->gui.event(&press);
        return api->gui.event(&release);
    }

    Game* game = nullptr;
    SplitScreen* screen = nullptr;
    ModsAPI* api = nullptr;
};

// ---------------------------------------------------------------- layouts by state

TEST_F(ModsScreen, MenuIsOneFullScreenAreaWithBothIcons) {
    // "play" and an unknown state have no layout of their own here and get the one of "menu".
    for (const char* state : {"menu", "play", "something else"}) {
        build(state, SHORT);
        EXPECT_EQ(names(), "none,html,quit,settings") << state;
        EXPECT_EQ(rect(child("none")), "0,0 800x600");
        EXPECT_EQ(rect(child("html")), "0,0 800x600") << state;
        EXPECT_EQ(rect(child("quit")), "0,0 44x44");
        EXPECT_EQ(rect(child("settings")), "756,556 44x44");
        EXPECT_EQ(find("_scrollbox"), nullptr) << "short content does not scroll";
        EXPECT_EQ(find("_html")->style.base().h, 100.0f) << "the markup's tree is inside";
    }
    // 1000 is more than 600, so the markup goes into a scroll box as high as the screen and 11
    // narrower, 789, while "html" itself still covers the full screen.
    build("menu", TALL);
    Widget* box = find("_scrollbox");
    ASSERT_NE(box, nullptr) << "content taller than the screen scrolls";
    EXPECT_EQ(box->style.base().h, float(SH));
    EXPECT_EQ(box->style.base().w, float(SW - 11));
    EXPECT_EQ(rect(child("html")), "0,0 800x600");
}

TEST_F(ModsScreen, TabsWithANarrowTabBarDropsItAndShowsNoIcons) {
    build("tabs", SHORT, NARROW_TABS);
    EXPECT_EQ(names(), "none,()");
    Widget* outer = api->gui.children[1];
    EXPECT_EQ(outer->y, 0.0f);
    // The margin stands in for the missing bar: the area is 600 - 44 = 556 high, and with the 44
    // below it the box fills the 600.
    EXPECT_EQ(outer->style.base().margin[2], 44);
    EXPECT_EQ(outer->h, float(SH)) << "556 and the bottom margin";
    EXPECT_EQ(rect(find("html")), "0,0 800x556");
}

TEST_F(ModsScreen, TabsWithAWideTabBarPutsTheAreaUnderIt) {
    build("tabs", SHORT, WIDE_TABS);
    EXPECT_EQ(names(), "none,tabs,html");
    EXPECT_EQ(rect(child("tabs")), "0,0 800x44");
    // 44 goes to the bar and 44 stays free at the bottom, so 600 - 88 = 512 is left. The bar is 44
    // high although its markup asks for 30.
    EXPECT_EQ(rect(child("html")), "0,44 800x512");
    var press = child("tabs")->onpress;
    EXPECT_EQ(press["type"].__str__(), "ignore");
}

TEST_F(ModsScreen, TabLayoutsShowNoAreaForSixteenCharactersOrFewer) {
    const char* sixteen = "<p>0123456789</p>";  // 17: shown
    build("tabs", sixteen, WIDE_TABS);
    EXPECT_EQ(names(), "none,tabs,html");
    // One digit fewer makes 3 + 9 + 4 = 16 characters, and the area is gone while the bar stays;
    // under "xtabs" the quit icon stays too.
    build("tabs", "<p>012345678</p>", WIDE_TABS);
    EXPECT_EQ(names(), "none,tabs");
    build("xtabs", "<p>012345678</p>", WIDE_TABS);
    EXPECT_EQ(names(), "none,tabs,quit");
}

TEST_F(ModsScreen, XtabsShowsTheQuitIconButNoSettings) {
    build("xtabs", SHORT, WIDE_TABS);
    EXPECT_EQ(names(), "none,tabs,(),quit");
    Widget* outer = api->gui.children[2];
    EXPECT_EQ(outer->y, 44.0f);
    // No bottom margin is kept here, unlike "tabs": the area runs from 44 to the bottom edge, 600
    // - 44 = 556 high.
    EXPECT_EQ(rect(find("html")), "0,0 800x556");
    build("xtabs", SHORT, NARROW_TABS);
    EXPECT_EQ(names(), "none,(),quit");
    EXPECT_EQ(api->gui.children[1]->y, 0.0f);
}

TEST_F(ModsScreen, RemoveQuitTakesTheQuitIconAway) {
    // Set before the build, because build() leaves this param alone and the icons are made in
    // _gui_init().
    api->params["remove_quit"] = var(true);
    build("menu", SHORT);
    EXPECT_EQ(names(), "none,html,settings");
}

TEST_F(ModsScreen, SplitLobbyHasTwoPanesUnderTheTabBar) {
    screen->split = true;
    for (const char* state : {"lobby", "xlobby"}) {
        build(state, SHORT, WIDE_TABS, TALL);
        EXPECT_EQ(names(), "none,tabs,xhtmlbox,htmlbox,quit,settings") << state;
        Widget* right = child("xhtmlbox");
        ASSERT_NE(right, nullptr);
        EXPECT_EQ(right->x, 400.0f);
        EXPECT_EQ(right->y, 44.0f);
        // The right pane is sized from the view height, 500 - 88 = 412, but the left one from the
        // screen, 600 - 44 = 556.
        EXPECT_EQ(right->style.base().h, 500.0f - 88) << "the view height less 88";
        EXPECT_NE(find("_xscrollbox"), nullptr);
        EXPECT_EQ(find("_xhtml")->style.base().h, 1000.0f);
        Widget* left = child("htmlbox");
        EXPECT_EQ(left->x, 0.0f);
        EXPECT_EQ(left->y, 44.0f);
        EXPECT_EQ(left->w, 400.0f) << "half the screen";
        // The left pane has its scroll box even though SHORT is only 100 high; in the "menu"
        // layout the same markup gets none.
        EXPECT_EQ(find("_scrollbox")->style.base().h, float(SH - 44));
    }
}

TEST_F(ModsScreen, NarrowLobbyHasOneFullWidthPaneSizedFromTheView) {
    screen->split = false;
    // The xhtml is passed but not shown: without the split there is no right pane, and the single
    // pane takes the full width and the 412 height that the right one had.
    build("lobby", SHORT, WIDE_TABS, TALL);
    EXPECT_EQ(names(), "none,tabs,htmlbox,quit,settings");
    Widget* left = child("htmlbox");
    EXPECT_EQ(left->y, 44.0f);
    EXPECT_EQ(left->w, float(SW));
    EXPECT_EQ(left->style.base().h, 500.0f - 88);
    EXPECT_EQ(find("_xscrollbox"), nullptr);
}

TEST_F(ModsScreen, NarrowXlobbyIsLaidOutAsXtabs) {
    screen->split = false;
    build("xlobby", SHORT, WIDE_TABS, TALL);
    EXPECT_EQ(names(), "none,tabs,(),quit");
    EXPECT_EQ(rect(find("html")), "0,0 800x556");
}

// ---------------------------------------------------------------- what a rebuild keeps

TEST_F(ModsScreen, UnchangedXhtmlKeepsTheRightPanesScrollEvenWithKeepZero) {
    screen->split = true;
    build("lobby", SHORT, "", TALL);
    find("_xscrollbox")->set_value_i(70);
    // The html changes and keep is 0, yet the 70 survives, since the right pane is judged by its
    // own markup alone.
    build("lobby", TALL, "", TALL, 0);
    EXPECT_EQ(find("_xscrollbox")->get_value_i(), 70);
    build("lobby", TALL, "", TALL2, 0);
    EXPECT_EQ(find("_xscrollbox")->get_value_i(), 0) << "a changed pane starts at the top";
    find("_xscrollbox")->set_value_i(90);
    // This layout has no right pane, so the same TALL2 afterwards counts as new, and even keep 1
    // does not bring the 90 back.
    build("menu", SHORT);
    screen->split = true;
    build("lobby", SHORT, "", TALL2, 1);
    EXPECT_EQ(find("_xscrollbox")->get_value_i(), 0) << "a build without the pane forgets its digest";
}

TEST_F(ModsScreen, KeepRestoresTheMainScrollAndTheFocus) {
    build("menu", TALL);
    find("_scrollbox")->set_value_i(150);
    find("settings")->_focus();
    // The markup differs from the build before, so it is keep 1 alone that carries over the scroll
    // and the focused widget, found again by name.
    build("menu", TALL2, "", "", 1);
    EXPECT_EQ(find("_scrollbox")->get_value_i(), 150);
    EXPECT_TRUE(find("settings")->style.focused);
    EXPECT_FALSE(find("quit")->style.focused);

    build("menu", TALL, "", "", 0);
    EXPECT_EQ(find("_scrollbox")->get_value_i(), 0) << "no page: a new html starts fresh";
    EXPECT_FALSE(find("settings")->style.focused);
}

TEST_F(ModsScreen, KeepWithoutAnOldScrollBoxGivesMinusOnePulledBackNextFrame) {
    build("menu", SHORT);
    ASSERT_EQ(find("_scrollbox"), nullptr);
    build("menu", TALL, "", "", 1);
    // The -1 lasts only until the next loop() brings it into range, so code that reads the scroll
    // between a build and a frame can see it.
    EXPECT_EQ(find("_scrollbox")->get_value_i(), -1);
    api->gui.loop();
    EXPECT_EQ(find("_scrollbox")->get_value_i(), 0);
}

// A page named by its hidden "_page" input, with a text field and content taller than the screen.
std::string page(const char* name, const char* extra = "") {
    // The name goes into the markup unquoted, so it must have no spaces. The extra text changes
    // the html without changing the page's name.
    return std::string("<table><tr><td><input type=hidden name=_page value=") + name +
           "></td><td><input type=text name=who></td></tr><tr><td height=1000>" + extra + "</td></tr></table>";
}

TEST_F(ModsScreen, UnchangedPageRestoresValuesFocusAndScrollWithKeepZero) {
    build("menu", page("one").c_str());
    ASSERT_NE(find("who"), nullptr);
    find("who")->set_value(var("Ann"));
    find("who")->_focus();
    find("_scrollbox")->set_value_i(120);

    // The html is new and keep is 0, but "_page" is still "one", and that is enough to restore the
    // typed value, the focus and the scroll.
    build("menu", page("one", "new text").c_str(), "", "", 0);
    EXPECT_EQ(api->gui_get("who").__str__(), "Ann");
    EXPECT_TRUE(find("who")->style.focused);
    EXPECT_EQ(find("_scrollbox")->get_value_i(), 120);

    build("menu", page("two").c_str(), "", "", 0);
    EXPECT_EQ(api->gui_get("who").__str__(), "") << "a new page starts fresh";
    EXPECT_FALSE(find("who")->style.focused);
    EXPECT_EQ(find("_scrollbox")->get_value_i(), 0);
}

TEST_F(ModsScreen, NamedWidgetsAreReadAndWrittenByName) {
    build("menu", page("one").c_str());
    api->gui_set("who", var("Bob"));
    EXPECT_EQ(api->gui_get("who").__str__(), "Bob");
    EXPECT_EQ(api->gui_get("_page").__str__(), "one");
}

// ---------------------------------------------------------------- icons and named widgets

TEST_F(ModsScreen, IconClicksReportQuitAndSettings) {
    build("menu", SHORT);
    var quit = click(20, 20);
    EXPECT_EQ(quit["type"].__str__(), "quit");
    // The point 780,580 lies in the icon that spans 756 to 800 across and 556 to 600 down.
    var settings = click(SW - 20, SH - 20);
    EXPECT_EQ(settings["type"].__str__(), "settings");
    EXPECT_EQ(click(400, 300).__type__(), 0) << "the area between reports nothing";
}

TEST_F(ModsScreen, UnknownNamesReadNoneAndSetNothing) {
    build("menu", SHORT);
    EXPECT_EQ(api->gui_get("no such widget").__type__(), 0);
    api->gui_set("no such widget", var("x"));
    EXPECT_EQ(names(), "none,html,quit,settings");
    EXPECT_EQ(api->gui_get("").__type__(), 0);
}

TEST_F(ModsScreen, PaintPlacesHtmlByItsAlignment) {
    build("menu", SHORT);
    Widget* html = child("html");
    ASSERT_NE(html, nullptr);
    html->style.base().w = 200;
    html->style.base().h = 100;
    // With a size of 200 x 100, 1 means the far edge, 800 - 200 = 600 and 600 - 100 = 500; -1
    // means 0; and 0 or unset means the middle, 600 / 2 = 300 and 500 / 2 = 250.
    const struct {
        int align, valign;
        float x, y;
    } cases[] = {{1, 1, 600, 500}, {-1, -1, 0, 0}, {0, 1, 300, 500}, {STYLE_UNSET, STYLE_UNSET, 300, 250}};
    for (const auto& c : cases) {
        html->style.base().align = c.align;
        html->style.base().valign = c.valign;
        api->gui_paint();
        EXPECT_EQ(html->x, c.x) << c.align << "," << c.valign;
        EXPECT_EQ(html->y, c.y) << c.align << "," << c.valign;
    }
    // A widget without a base size of its own keeps its place instead of flying off by the unset marker.
    html->style.base().w = STYLE_UNSET_F;
    html->style.base().h = STYLE_UNSET_F;
    // 7 and 9 are places no alignment above would give, so a paint that moved the widget would be
    // noticed.
    html->x = 7;
    html->y = 9;
    api->gui_paint();
    EXPECT_EQ(html->x, 7.0f);
    EXPECT_EQ(html->y, 9.0f);
}

// ---------------------------------------------------------------- the console overlay

class ModsConsolePaint : public ModsScreen {
protected:
    // Fills the screen with grey, draws the log overlay and reads the screen back.
    void paint_over_grey() {
        glClearColor(0.5f, 0.5f, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        modsapi_log_paint(api);
        glFinish();
    }
    int red_at(int x, int y) {
        unsigned char p[4] = {0, 0, 0, 0};
        // GL counts rows from the bottom and the tests from the top: y 0 reads row 599, y 599
        // reads row 0.
        glReadPixels(x, SH - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return p[0];
    }
    // How many pixels of the row are darker than the grey.
    int dark_in_row(int y) {
        int n = 0;
        // Only every fourth pixel is read, so a full row counts 200 and the SW / 8 = 100 in the
        // tests means more than half of it. The plain grey is about 127, well above the limit of
        // 100.
        for (int x = 0; x < SW; x += 4) n += red_at(x, y) < 100 ? 1 : 0;
        return n;
    }
};

TEST_F(ModsConsolePaint, ConsoleSitsAtTheBottomWithAFullWidthInput) {
    Widget* table = api->console.find("table");
    ASSERT_NE(table, nullptr);
    EXPECT_GT(table->ch, 0.0f);
    // The table's top is cut to a whole pixel, so the expected value is cut the same way.
    EXPECT_EQ(table->y, float(int(SH - table->ch)));
    Widget* input = api->console.find("input");
    ASSERT_NE(input, nullptr);
    float prompt_w = 0;
    // The prompt is the enabled child in the first cell; its cell width is what the input gives up
    // of the 800. If none is found the width stays 0 and the check after the loop fails.
    for (Widget* c : static_cast<Container*>(table)->children) {
        if (c->col == 0 && c->row == 0 && !c->disabled) prompt_w = c->cw;
    }
    EXPECT_GT(prompt_w, 0.0f);
    EXPECT_EQ(input->style.base().w, SW - prompt_w);
    EXPECT_TRUE(input->style.focused);
}

TEST_F(ModsConsolePaint, HiddenWithAnEmptyLogDrawsNothing) {
    // Whatever the setup may have logged is removed, as one line is enough to draw the strip.
    api->log.clear();
    paint_over_grey();
    EXPECT_EQ(dark_in_row(SH - 5), 0);
    EXPECT_EQ(dark_in_row(SH / 2), 0);
}

TEST_F(ModsConsolePaint, HiddenWithALineDrawsOnlyTheHeaderStrip) {
    api->log_entry("one line");
    paint_over_grey();
    // The strip is one line of this font high. For a height of 20 it would cover rows 580 to 599,
    // so row 598 is in it and row 578 is just above; the check that follows keeps row 598 inside.
    const int lh = int(font_get_height(font_load("font-console", 20), nullptr, 0));
    ASSERT_GT(lh, 4);
    EXPECT_GT(dark_in_row(SH - 2), SW / 8) << "the strip at the bottom";
    EXPECT_EQ(dark_in_row(SH - lh - 2), 0) << "nothing above it";
    EXPECT_EQ(dark_in_row(SH / 2), 0);
}

TEST_F(ModsConsolePaint, ShownDarkensTheWholeScreen) {
    // Rows near the top and in the middle are checked, which the strip of the hidden console never
    // reaches.
    api->console_shown = 1;
    paint_over_grey();
    EXPECT_GT(dark_in_row(10), SW / 8);
    EXPECT_GT(dark_in_row(SH / 2), SW / 8);
}

}  // namespace
