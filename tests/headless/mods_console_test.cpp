// The mod console's keys and lines: F1, F2 and F5 in every state, what a shown console takes, typed
// lines run in the mod and recalled, lines that fail or rebuild the screen under the console, the
// built-in mod without an input line, and the bounded log.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "gui_fixture.h"
#include "mods_console.h"
#include "mods_runner_fixture.h"
#include "ryn_driver.h"
#include "user_folder_fixture.h"

namespace {

// Sends key and pointer events to mods_event_handle and reads the outcome from its result, 1 for
// taken and 0 for let through, and from the facade's log, params and console fields. A typed line
// goes from the input widget through Return into the log with "> " before it, then runs in the
// mod's Lua state; its text stays in console_text for recall and the input is emptied. Rebuilding
// the screen replaces the widgets, and F5 replaces the whole facade, so pointers taken earlier
// must be fetched again.
enum { KEY_UP = 1, KEY_ESC = 5, KEY_RETURN = 8, KEY_F1 = 14, KEY_F2 = 15, KEY_F3 = 16, KEY_F5 = 18 };

class ModsConsole : public ModsRunnerTest {
protected:
    // The main file gives a restart by F5 something to load. It defines the three functions _init,
    // _loop and _event, so the restarted mod can run without errors.
    void SetUp() override {
        driver_init(0);
        driver_set_gamename("console");
        ModsRunnerTest::SetUp();
        std::string file = (appdata.root / "m.lua").string();
        std::ofstream(file) << "function _init() end\nfunction _loop(dt) end\nfunction _event(e) end\n";
        game->mod_select.path = file;
    }
    void TearDown() override {
        ModsRunnerTest::TearDown();
        driver_deinit();
    }

    int key(int k) { return mods_event_handle(*game, gui_key(k)); }
    int release_at(float y) { return mods_event_handle(*game, gui_at(10, 100, y)); }
    // Looked up at each call, because a rebuilt console has a new input widget. Null when the
    // console has no input line, as with the built-in mod.
    Widget* input() { return game->mods->console.find("input"); }
    std::string input_text() {
        Widget* w = input();
        return w ? w->get_value().__str__() : "(no input)";
    }
    // Types a whole line into the input and presses Return.
    int enter(const std::string& line) {
        Widget* w = input();
        // -1 is neither of the handler's answers, so a missing input cannot pass for a handled or
        // an ignored key.
        if (!w) return -1;
        w->set_value(var(line));
        return key(KEY_RETURN);
    }

    TempAppData appdata{"console"};
};

// Counting starts at 0 here, so after 300 entries the oldest one kept is number 300 - 255 = 45.
TEST_F(ModsConsole, LogKeepsTheNewest255Entries) {
    for (int k = 0; k < 300; k++) api->log_printf("entry %d", k);
    ASSERT_EQ(api->log.size(), 255u);
    EXPECT_EQ(api->log.front(), "entry 299");
    EXPECT_EQ(api->log.back(), "entry 45");
}

// F2 is pressed after F1 has flipped the state: the pass that starts hidden clears a shown
// console, and the other pass a hidden one.
TEST_F(ModsConsole, F1AndF2AreTakenWhetherShownOrNot) {
    for (int shown : {0, 1}) {
        api->console_shown = shown;
        api->log_entry("something");
        EXPECT_EQ(key(KEY_F1), 1) << shown;
        EXPECT_EQ(api->console_shown, 1 - shown) << "F1 flips";
        EXPECT_EQ(key(KEY_F2), 1) << shown;
        EXPECT_TRUE(api->log.empty()) << "F2 clears";
        EXPECT_EQ(api->console_shown, 1 - shown) << "F2 leaves the console as it is";
    }
}

TEST_F(ModsConsole, F5RestartsWithAFreshFacadeWhetherShownOrNot) {
    for (int shown : {0, 1}) {
        // Good only until F5 is pressed. After that the test reads game->mods again, since the
        // restart puts a new facade there.
        ModsAPI* before = game->mods;
        before->console_shown = shown;
        before->params["marker"] = var(1);
        before->log_entry("old line");
        EXPECT_EQ(key(KEY_F5), 1) << shown;
        ASSERT_NE(game->mods, nullptr);
        ASSERT_NE(game->runner, nullptr);
        // Type 0 is what a key without a value reads as: the marker went with the old params.
        EXPECT_EQ(game->mods->params["marker"].__type__(), 0) << "a new facade";
        EXPECT_TRUE(game->mods->log.empty()) << (game->mods->log.empty() ? "" : game->mods->log[0]);
        // A restart hides the console even when it was shown before.
        EXPECT_EQ(game->mods->console_shown, 0);
        EXPECT_TRUE(game->runner->is_okay()) << "the mod runs again";
        EXPECT_NE(input(), nullptr) << "the new facade has its console";
    }
}

// While hidden, the console must leave Up, Esc and Return to the rest of the program, although it
// uses them itself once shown.
TEST_F(ModsConsole, HiddenConsoleLetsEveryOtherEventThrough) {
    api->console_shown = 0;
    // The casts give the list one element type. Enumerators mixed with the plain 27 would not let
    // the loop deduce it.
    for (int k : {int(KEY_UP), int(KEY_ESC), int(KEY_RETURN), int(KEY_F3), 27}) EXPECT_EQ(key(k), 0) << k;
    EXPECT_EQ(release_at(30), 0);
    EXPECT_EQ(mods_event_handle(*game, gui_at(8, 10, 10)), 0);
    EXPECT_EQ(api->console_shown, 0);
}

// Hiding needs both a release and a height near the top: y 30 hides and y 44 does not. The exact
// edge between them is left open. The result stays 1 either way, so it cannot tell whether the
// console was hidden.
TEST_F(ModsConsole, EscAndAReleaseNearTheTopHideIt) {
    api->console_shown = 1;
    EXPECT_EQ(key(KEY_ESC), 1);
    EXPECT_EQ(api->console_shown, 0);

    api->console_shown = 1;
    EXPECT_EQ(release_at(30), 1);
    EXPECT_EQ(api->console_shown, 0) << "a release at y 30 hides";

    api->console_shown = 1;
    EXPECT_EQ(release_at(44), 1) << "a shown console takes every event";
    EXPECT_EQ(api->console_shown, 1) << "y 44 is below the strip";
    EXPECT_EQ(mods_event_handle(*game, gui_at(8, 10, 10)), 1) << "a press is no release";
    EXPECT_EQ(api->console_shown, 1);
}

TEST_F(ModsConsole, TypedLineIsLoggedRunAndRecalled) {
    api->console_shown = 1;
    EXPECT_EQ(enter("print('hi')"), 1);
    // Guards the two reads below. The typed line is logged before it runs, so its output is newer
    // and stands at index 0.
    ASSERT_GE(api->log.size(), 2u);
    EXPECT_EQ(api->log[1], "> print('hi')");
    EXPECT_EQ(api->log[0], "hi");
    EXPECT_EQ(input_text(), "") << "the input is emptied";
    // Kept without the "> " of the log, so that recalling it gives a line that can be run again.
    EXPECT_EQ(api->console_text, "print('hi')");

    EXPECT_EQ(key(KEY_UP), 1);
    EXPECT_EQ(input_text(), "print('hi')");
    // Recall replaces whatever is in the input, here "x", and does not append to it.
    input()->set_value(var("x"));
    EXPECT_EQ(key(KEY_F3), 1);
    EXPECT_EQ(input_text(), "print('hi')") << "F3 recalls too";
    EXPECT_EQ(api->console_shown, 1);
}

TEST_F(ModsConsole, LineRunsInTheModsGlobalsUnderTheChunkNameConsole) {
    api->console_shown = 1;
    ASSERT_EQ(script("counter = 41"), 0);
    enter("counter = counter + 1");
    EXPECT_EQ(eval("counter"), "42");

    enter("error('boom')");
    EXPECT_TRUE(logged("console:1: boom")) << api->log[0];
    EXPECT_EQ(input_text(), "") << "a failed line empties the input as any other";
    EXPECT_EQ(api->console_text, "error('boom')");
    EXPECT_EQ(api->console_shown, 1) << "the console goes on";
    enter("counter = 50");
    EXPECT_EQ(eval("counter"), "50") << "the next line still runs";
}

// Only the line fails: the mod's frames go on, its status line with them.
TEST_F(ModsConsole, LineStoppedByTheWatchdogFailsAloneAndTheModGoesOn) {
    // A low limit, so the endless loops below are stopped soon.
    runner->time_limit = 0.2;
    // The counter shows which frames ran: one before the stopped line and two after it give "tick
    // 3", and the last typed line makes that 30.
    ASSERT_EQ(script("ticks = 0 function _loop(dt) ticks = ticks + 1 ov_param_set('status', 'tick ' .. ticks) end"),
              0);
    runner->loop(1.0f / 60);
    api->console_shown = 1;
    enter("while true do end");
    EXPECT_TRUE(logged("console:1: mod call stopped: it ran over its time limit"));
    // This notice is logged after the error itself and is therefore the newest entry.
    EXPECT_EQ(api->log[0], "The console line was stopped; the mod goes on.");
    EXPECT_TRUE(runner->is_okay());
    runner->loop(1.0f / 60);
    runner->loop(1.0f / 60);
    EXPECT_EQ(api->params["status"].__str__(), "tick 3");
    enter("ticks = ticks * 10");
    EXPECT_EQ(eval("ticks"), "30") << "the next line runs";

    // A frame stopped the same way still fails the mod.
    ASSERT_EQ(script("function _loop(dt) while true do end end"), 0);
    // The limit is the same but the result differs: a stopped frame marks the runner as failed,
    // while a stopped console line leaves it okay.
    runner->loop(1.0f / 60);
    EXPECT_FALSE(runner->is_okay());
}

// The line replaces the console's widgets while the Return that started it is still being handled.
// Emptying the input afterwards must therefore work on the new widget, not on the one the line was
// read from.
TEST_F(ModsConsole, LineThatSetsHtmlRebuildsScreenAndConsoleUnderIt) {
    api->console_shown = 1;
    Widget* before = input();
    ASSERT_NE(before, nullptr);
    const std::string line =
        "ov_param_set('html', '<table><tr><td name=from_console>x</td></tr></table>')";
    EXPECT_EQ(enter(line), 1);
    EXPECT_NE(api->gui.find("from_console"), nullptr) << "the screen is rebuilt";
    // An error would have been logged later and would stand here in place of the line.
    EXPECT_EQ(api->log[0], "> " + line) << "and nothing failed";
    EXPECT_EQ(input_text(), "");
    EXPECT_EQ(api->console_text, line);
    EXPECT_EQ(api->console_shown, 1);
    EXPECT_EQ(key(KEY_UP), 1);
    EXPECT_EQ(input_text(), line) << "the rebuilt input recalls the line";
}

TEST_F(ModsConsole, ScreenRebuildWhileShownEmptiesTheInputAndKeepsItShown) {
    api->console_shown = 1;
    input()->set_value(var("half typed"));
    api->console_text = "earlier";
    // Called directly, with no line running. The half typed text is lost with its widget, but
    // console_text and console_shown belong to the facade and survive.
    api->_gui_init(0);
    EXPECT_EQ(input_text(), "");
    EXPECT_EQ(api->console_shown, 1);
    EXPECT_EQ(api->console_text, "earlier");
    // Fetched after the rebuild, as the widget filled with "half typed" is no longer the console's
    // input.
    Widget* focused = api->console.find("input");
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(focused->style.focused) << "the new input line has the focus";
}

TEST_F(ModsConsole, BuiltInModHasNoInputLineAndUpIsTakenHarmlessly) {
    game->mod_select.builtin = 1;
    start();
    EXPECT_EQ(input(), nullptr);
    Widget* table = api->console.find("table");
    ASSERT_NE(table, nullptr);
    Container* rows = dynamic_cast<Container*>(table);
    ASSERT_NE(rows, nullptr);
    int cells = 0;
    // Counts the children that have no name and are enabled; an input line would have to show up
    // by its name instead.
    for (Widget* c : rows->children) cells += c->name.empty() && !c->disabled ? 1 : 0;
    EXPECT_EQ(cells, 1) << "only the blank line";
    api->console_shown = 1;
    // A recallable line is set on purpose: Up and F3 have no input to put it in, and Return must
    // not run it straight from here, or the log would not stay empty.
    api->console_text = "print(1)";
    EXPECT_EQ(key(KEY_UP), 1);
    EXPECT_EQ(key(KEY_F3), 1);
    EXPECT_EQ(key(KEY_RETURN), 1);
    EXPECT_TRUE(api->log.empty()) << "nothing ran";
}

TEST(ModsConsoleHeadless, DedicatedServerBuildsNoConsole) {
    Game* game = new Game();
    // Set before the facade is built, because the constructor already decides whether to build a
    // console.
    game->headless = 1;
    ModsAPI* api = new ModsAPI(*game);
    EXPECT_TRUE(api->console.children.empty());
    EXPECT_TRUE(api->gui.children.empty());
    // With a screen, setting html rebuilds the gui; here the same call must leave it without
    // children.
    api->param_set("html", var("<table><tr><td name=t>x</td></tr></table>"));
    EXPECT_TRUE(api->gui.children.empty()) << "no screen is built headless";
    // The facade goes first, since it was built on *game.
    delete api;
    delete game;
}

}  // namespace
