// The mod lifecycle: start with its parameters, the state-to-screen table followed each frame,
// reload timing, popup dismissal, teardown deferred while the mod is being called, and the idle
// wait and daily restart of a dedicated server started just below the timer's int wrap.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "game.h"
#include "game_server.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "mods_misc.h"
#include "net.h"
#include "states.h"
#include "user_folder_fixture.h"

namespace {

// An argument list that owns its words. The pointers in argv lead into the strings of text, so
// text must not grow or change after construction, and the object has to outlive whatever reads
// argv.
struct Args {
    explicit Args(std::vector<std::string> words) : text(std::move(words)) {
        for (std::string& w : text) argv.push_back(&w[0]);
    }
    int argc() const { return static_cast<int>(argv.size()); }
    std::vector<std::string> text;
    std::vector<char*> argv;
};

// Time in milliseconds that moves only through delay and advance, so a test can pass days without
// waiting. The functions are static and take a void pointer because GameClock holds plain function
// pointers and a context, here the address of the fixture's clock.
struct FakeClock {
    int now = 0;
    int resets = 0;
    static int ticks(void* c) { return static_cast<FakeClock*>(c)->now; }
    // Moves the time on instead of sleeping. The sum is made in unsigned, where overflow wraps by
    // definition: 2147483647 plus 16 becomes -2147483633, as a running int timer would show.
    static void delay(void* c, int ms) {
        FakeClock* clock = static_cast<FakeClock*>(c);
        clock->now = static_cast<int>(static_cast<unsigned>(clock->now) + static_cast<unsigned>(ms));
    }
    // Counts the call and leaves now as it is, so a test can still work out later times from the
    // moment of the reset.
    static void reset(void* c) { static_cast<FakeClock*>(c)->resets++; }
    void advance(int ms) { now = static_cast<int>(static_cast<unsigned>(now) + static_cast<unsigned>(ms)); }
};

// A screen that writes what happens to it into a shared journal and answers calls as told.
class RecordingScreen : public State {
public:
    // The journal is held by reference and shared by all recorders, so it keeps the order of
    // events across screens and still holds them after a screen is gone.
    RecordingScreen(Game& g, std::string n, std::vector<std::string>& j) : State(g), name(std::move(n)), journal(j) {}
    void init() override { journal.push_back("init " + name); }
    void deinit() override { journal.push_back("deinit " + name); }
    var call(var request) override {
        journal.push_back("call " + name + " " + request.__str__());
        return answer;
    }
    std::string name;
    std::vector<std::string>& journal;
    // Left as a default var it stands for no answer; XlobbyAsksTheCurrentScreen sets it to change
    // what the mod loop decides.
    var answer;
};

// The screens the state table can lead to, together with those that hold a state off. Each name
// gets its own recorder in screens().
const char* const SCREENS[] = {"states_menu",   "states_play",   "states_play2",   "states_pause",
                               "states_pause2", "states_lobby",  "states_xlobby",  "states_scene",
                               "states_dialog", "states_overlay", "states_tabs",   "menus_login",
                               "menus_main",    "menus_error",   "menus_settings_popup", "menus_webiap",
                               "ext_store_view"};

// Every test has a new Game on a fake clock and a temporary folder for its mod files. Most call
// screens() to watch switches, start() to run a mod from source text, and then change parameters
// and step the mod by hand.
class ModsLifecycleTest : public testing::Test {
protected:
    void SetUp() override {
        game.reset(new Game());
        game_init(*game);
        // Put in after game_init, so nothing done there to the clock can undo it.
        game->clock = GameClock{FakeClock::ticks, FakeClock::delay, FakeClock::reset, &clock, nullptr, nullptr};
    }
    void TearDown() override {
        // The mod goes first, then the screens, and the Game last, because every State here holds
        // a reference to the Game. This works without a running mod too, as some tests end with
        // none.
        mods_deinit(*game);
        game->view.unregister_states();
        game.reset();
    }

    std::string write(const std::string& name, const std::string& text) {
        std::filesystem::path file = folder.root / name;
        // The stream is a temporary, so the file is flushed and closed by the end of this
        // statement and is complete before anyone loads it or sets its time.
        std::ofstream(file) << text;
        return file.string();
    }

    // Starts a mod from source with the given extra parameters.
    void start(const std::string& source, var extra = var(4, 0), int run_loop = 0) {
        game->mod_select.path = write("m.lua", source);
        mods_restart(*game, run_loop, extra);
        ASSERT_NE(game->mods, nullptr);
        ASSERT_TRUE(game->runner->is_okay()) << (game->mods->log.empty() ? "" : game->mods->log[0]);
    }

    void screens() {
        for (const char* name : SCREENS) {
            RecordingScreen* s = new RecordingScreen(*game, name, journal);
            // Borrowed pointers that let a test change a screen's answer later. The fixture
            // deletes none of them itself; they are given up through unregister_states.
            recorders[name] = s;
            game->view.register_state(name, s);
        }
    }

    // Gives numbers as text too, so a port of 7777 compares with "7777". Absence is checked with
    // __has__ instead, because it would be easy to mistake for an empty value here.
    std::string param(const char* key) { return game->mods->params[key].__str__(); }

    TempAppData folder{"mods-life"};
    // Declared before game and so destroyed after it, because the Game keeps this object's address
    // in its clock.
    FakeClock clock;
    std::unique_ptr<Game> game;
    std::vector<std::string> journal;
    std::map<std::string, RecordingScreen*> recorders;
};

// The callbacks do nothing, so any change of parameter or screen seen with this mod comes from the
// engine.
const char* const EMPTY_MOD = "function _init() end function _loop(dt) end function _event(e) end\n";

// ---------------------------------------------------------------- start

TEST_F(ModsLifecycleTest, CommandLinePairsAsThePartsExamplesSay) {
    struct Case {
        std::vector<std::string> words;
        // The scan moves on by one word at a time: in "-a -b c" the word -b is the value of a and
        // also a key of its own with the value c. A key with no word after it, such as -last, sets
        // nothing.
        std::map<std::string, std::string> wanted;  // key -> value ("" absent)
    } cases[] = {
        {{"orvane", "-name", "Bob", "-x", "5"}, {{"x", "5"}, {"name", ""}, {"Bob", ""}}},
        {{"orvane", "-name", "-y", "3"}, {{"y", "3"}}},
        {{"orvane", "-a", "-b", "c"}, {{"a", "-b"}, {"b", "c"}}},
        {{"orvane", "-last"}, {{"last", ""}}},
    };
    for (const Case& c : cases) {
        // Lives to the end of the round because the game is handed pointers into it, and the pairs
        // are checked after the mod has started.
        Args keep(c.words);
        game->args(keep.argc(), keep.argv.data());
        start(EMPTY_MOD);
        for (const auto& pair : c.wanted) {
            // "name" is kept out of both branches, since its value does not come from the command
            // line; it is checked once after the loop.
            if (pair.second.empty() && pair.first != "name") {
                EXPECT_FALSE(game->mods->params.__has__(var(pair.first))) << pair.first;
            } else if (pair.first != "name") {
                EXPECT_EQ(param(pair.first.c_str()), pair.second) << pair.first;
            }
        }
        // "name" is the login's, set whatever the command line said.
        EXPECT_EQ(param("name"), "");
    }
}

// Three sources compete for the same names. The command line is weakest, the initial values and
// the login replace it (state, ticks, port), and extra beats both, as colour and speed show.
TEST_F(ModsLifecycleTest, InitialParametersWithTheLoginAndExtraWinning) {
    Args keep({"orvane", "-state", "lobby", "-ticks", "9", "-colour", "red", "-port", "7001"});
    game->args(keep.argc(), keep.argv.data());
    snprintf(game->settings.user_id, sizeof(game->settings.user_id), "%s", "u42");
    snprintf(game->settings.display_name, sizeof(game->settings.display_name), "%s", "Ann");
    // One text gives two parameters: it is split at the colon into host and port.
    snprintf(game->login_server, sizeof(game->login_server), "%s", "play.example:7777");
    snprintf(game->login_token, sizeof(game->login_token), "%s", "tok");
    game->settings.gsize = 321;
    var extra(4, 0);
    extra["colour"] = var("blue");
    extra["speed"] = var(3);
    start(EMPTY_MOD, extra);
    EXPECT_EQ(param("state"), "menu") << "the initial values override the command line";
    EXPECT_EQ(param("ticks"), "1");
    EXPECT_EQ(param("colour"), "blue") << "extra wins over the command line";
    EXPECT_EQ(param("speed"), "3") << "and over the initial values";
    EXPECT_EQ(param("uid"), "u42");
    EXPECT_EQ(param("name"), "Ann");
    EXPECT_EQ(param("host"), "play.example");
    EXPECT_EQ(param("port"), "7777") << "the login's server overrides -port";
    // param() returns text for a number as well, so the stored type needs a check of its own.
    EXPECT_EQ(game->mods->params["port"].__type__(), 2);
    EXPECT_EQ(param("token"), "tok");
    EXPECT_EQ(param("gsize"), "standard");
    EXPECT_EQ(param("tab"), "mods");
    EXPECT_EQ(param("player"), "0");
    EXPECT_FALSE(game->mods->params.__has__(var("headless")));
}

// ---------------------------------------------------------------- the state table

TEST_F(ModsLifecycleTest, StateToScreenTable) {
    screens();
    start(EMPTY_MOD);
    // A screen that no row expects, so the first row has to make a real switch.
    game->view.next("menus_main", -1);
    // The rows run in order on one Game and build on each other. "xtabs" brings up states_tabs,
    // and the rows for "bogus" and the empty state expect that same screen because a state without
    // a screen changes nothing.
    struct Case {
        const char* state;
        int player2;
        const char* screen;  // the current screen afterwards
    } cases[] = {
        {"menu", 0, "states_menu"},     {"login", 0, "menus_login"},     {"play", 0, "states_play"},
        {"play", 3, "states_play2"},    {"pause", 0, "states_pause"},    {"pause", 1, "states_pause2"},
        {"xpause", 0, "states_pause"},  {"lobby", 0, "states_lobby"},    {"scene", 0, "states_scene"},
        {"dialog", 0, "states_dialog"}, {"overlay", 0, "states_overlay"}, {"tabs", 0, "states_tabs"},
        {"xtabs", 0, "states_tabs"},    {"bogus", 0, "states_tabs"},     {"", 0, "states_tabs"},
    };
    for (const Case& c : cases) {
        // Written straight into the table and not through param_set, so the switch can only come
        // from mods_loop.
        game->mods->params["state"] = var(c.state);
        game->mods->params["player2"] = var(c.player2);
        mods_loop(*game);
        EXPECT_STREQ(game->view.cur, c.screen) << c.state << " player2 " << c.player2;
    }
    // With two seats, "xpause" leaves the screen alone.
    game->mods->params["state"] = var("xpause");
    game->mods->params["player2"] = var(2);
    // Emptied so that an entry found afterwards must come from this one step; a needless switch to
    // the same screen would leave a deinit and an init.
    journal.clear();
    mods_loop(*game);
    EXPECT_STREQ(game->view.cur, "states_tabs");
    EXPECT_TRUE(journal.empty());
    // Already current: no switch.
    game->mods->params["state"] = var("tabs");
    mods_loop(*game);
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(game->quit, 0);
}

// The question goes to whichever screen is current at that moment. In the first step that is
// states_menu, in the second states_xlobby, so the answer has to be set on the latter to bring up
// the plain lobby.
TEST_F(ModsLifecycleTest, XlobbyAsksTheCurrentScreen) {
    screens();
    start(EMPTY_MOD);
    game->mods->params["state"] = var("xlobby");
    game->view.next("states_menu", -1);
    mods_loop(*game);
    EXPECT_STREQ(game->view.cur, "states_xlobby") << "no answer: the tabbed lobby";
    recorders["states_xlobby"]->answer = var(true);
    mods_loop(*game);
    EXPECT_STREQ(game->view.cur, "states_lobby") << "a split screen: the lobby";
}

// The settings popup holds off only "menu" and gives way to "play". The error, purchase and store
// screens keep their place, and on the error screen even "exit" has no effect: the quit flag stays
// 0.
TEST_F(ModsLifecycleTest, SettingsAndBlockingScreensHoldTheStateOff) {
    screens();
    start(EMPTY_MOD);
    struct Case {
        const char* screen;
        const char* state;
        const char* after;
    } cases[] = {
        {"menus_settings_popup", "menu", "menus_settings_popup"},
        {"menus_settings_popup", "play", "states_play"},
        {"menus_error", "play", "menus_error"},
        {"menus_webiap", "play", "menus_webiap"},
        {"ext_store_view", "play", "ext_store_view"},
        {"menus_error", "exit", "menus_error"},
    };
    for (const Case& c : cases) {
        // Each row puts its own screen up first, so the result of the row before does not matter.
        game->view.next(c.screen, -1);
        game->mods->params["state"] = var(c.state);
        mods_loop(*game);
        EXPECT_STREQ(game->view.cur, c.after) << c.screen << " " << c.state;
        EXPECT_EQ(game->quit, 0);
    }
}

TEST_F(ModsLifecycleTest, QuitPopsOnceAFrameAndClosesTheEndpoints) {
    screens();
    start(EMPTY_MOD);
    game->view.next("menus_main", -1);
    // The stack is now menus_main, states_menu, states_play from the bottom up. With the state
    // left at "quit", each mods_loop takes one off until only menus_main remains.
    game->view.push("states_menu", -1);
    game->view.push("states_play", -1);
    game->server = new Net();
    game->client = new Net();
    game->mods->params["state"] = var("quit");
    mods_loop(*game);
    EXPECT_STREQ(game->view.cur, "states_menu");
    // Both endpoints are closed in the first frame already, not when the bottom of the stack is
    // reached.
    EXPECT_EQ(game->server, nullptr);
    EXPECT_EQ(game->client, nullptr);
    mods_loop(*game);
    EXPECT_STREQ(game->view.cur, "menus_main");
    mods_loop(*game);
    EXPECT_STREQ(game->view.cur, "menus_main") << "the bottom of the stack stays";
    EXPECT_EQ(game->quit, 0);
}

TEST_F(ModsLifecycleTest, ExitSetsTheQuitFlagAndHeadlessQuitEndsTheServer) {
    screens();
    start(EMPTY_MOD);
    game->mods->params["state"] = var("exit");
    game->view.next("states_play", -1);
    mods_loop(*game);
    EXPECT_EQ(game->quit, 1);
    // Leaving the program is only flagged here; the screen is neither popped nor replaced.
    EXPECT_STREQ(game->view.cur, "states_play");

    // Headless: no screen changes at all, only "quit" ends the program.
    game->quit = 0;
    game->headless = 1;
    // Taken out beforehand so that finding it absent after the loop proves that the headless steps
    // do not write it.
    game->mods->params.__del__(var("orient"));
    journal.clear();
    for (const char* state : {"menu", "play", "exit", "lobby"}) {
        game->mods->params["state"] = var(state);
        mods_loop(*game);
        EXPECT_EQ(game->quit, 0) << state;
    }
    EXPECT_TRUE(journal.empty());
    EXPECT_FALSE(game->mods->params.__has__(var("orient")));
    game->mods->params["state"] = var("quit");
    mods_loop(*game);
    EXPECT_EQ(game->quit, 1);
    EXPECT_TRUE(journal.empty());
}

TEST_F(ModsLifecycleTest, HeadlessNothingSwitchesScreens) {
    screens();
    // Has to come before the headless flag is set, because from then on the view ignores next,
    // push and pop alike.
    game->view.next("menus_main", -1);
    game->headless = 1;
    journal.clear();
    game->view.next("states_play", 2);
    game->view.push("states_pause", 2);
    game->view.pop(2);
    EXPECT_TRUE(journal.empty());
    EXPECT_STREQ(game->view.cur, "menus_main");
    start(EMPTY_MOD);
    // Outside headless mode this very call opens the settings screen at once, as the restart tests
    // below rely on.
    game->mods->param_set("state", var("settings"));
    EXPECT_TRUE(journal.empty());
}

// ---------------------------------------------------------------- reload

void set_mtime(const std::string& path, time_t when) {
    struct timeval times[2] = {{when, 0}, {when, 0}};
    utimes(path.c_str(), times);
}

TEST_F(ModsLifecycleTest, ReloadWaitsForAFileStillForTwoSeconds) {
    // The counter goes up each time the file is run and lives in the Lua state. A reload into the
    // same state gives 2, while a full restart would begin again at 1.
    std::string path = write("m.lua", "loads = (loads or 0) + 1\nfunction _init() end\n");
    time_t base = 1700000000;
    // Must be set before the start, which records the file's time as the one to compare with
    // later.
    set_mtime(path, base);
    game->mod_select.path = path;
    mods_restart(*game, 0, var(4, 0));
    ASSERT_EQ(game->mods->scripts.size(), 1u) << "the start's reload drops the embedded modules' records";
    ASSERT_EQ(game->mods->scripts.back().mtime, base);
    // Asks game->runner anew on each call and pops what it pushed, so the Lua stack is the same
    // height after every check.
    auto loads = [&] {
        lua_State* L = static_cast<ModsLua*>(game->runner)->L;
        lua_getglobal(L, "loads");
        int n = static_cast<int>(lua_tointeger(L, -1));
        lua_pop(L, 1);
        return n;
    };
    EXPECT_EQ(loads(), 1);

    // Saved at base + 10: at +11 it is one second old, at +12 it has stood still for two.
    set_mtime(path, base + 10);
    _mods_reload_auto_at(*game, base + 11);
    EXPECT_EQ(loads(), 1);
    _mods_reload_auto_at(*game, base + 12);
    EXPECT_EQ(loads(), 2);
    EXPECT_EQ(game->mods->scripts.back().mtime, base + 10) << "the reload renews the records";
    _mods_reload_auto_at(*game, base + 14);
    EXPECT_EQ(loads(), 2) << "nothing changed since";

    // Two changes and two checks within one wall-clock second: one check, one reload.
    set_mtime(path, base + 30);
    _mods_reload_auto_at(*game, base + 40);
    EXPECT_EQ(loads(), 3);
    set_mtime(path, base + 35);
    // The file is five seconds old by now and differs from its record, so only the check already
    // made in this same second holds the reload back. One second later it goes through.
    _mods_reload_auto_at(*game, base + 40);
    EXPECT_EQ(loads(), 3);
    _mods_reload_auto_at(*game, base + 41);
    EXPECT_EQ(loads(), 4);

    // Embedded modules are never reloaded, whatever the clock says.
    ModScript embedded;
    embedded.name = "mod_util.lua";
    embedded.path = write("other.lua", "-- newer than anything");
    // Recorded as 0 but dated base + 45 on disk and still for five seconds at the check, so by its
    // times alone this script would be due for a reload.
    embedded.mtime = 0;
    set_mtime(embedded.path, base + 45);
    game->mods->scripts.insert(game->mods->scripts.begin(), embedded);
    _mods_reload_auto_at(*game, base + 50);
    EXPECT_EQ(loads(), 4);
}

// ---------------------------------------------------------------- events

TEST_F(ModsLifecycleTest, PopupDismissalIsHandledHereAndEmptiesTheMarkup) {
    // The script counts every event that reaches it, which is how the end of the test can tell
    // that the dismissals did not.
    start("seen = 0 function _init() end function _event(e) seen = seen + 1 end\n");
    ModsAPI& api = *game->mods;
    Widget* popup = new Widget();
    popup->name = "popup";
    api.gui.add(popup, 0, 0);
    // Hover and focus both point at the popup, so removing it must clear them too or they would be
    // left pointing at a widget that is gone.
    api.gui.hover = popup;
    api.gui.focus = popup;
    api.params["html"] = var("<p>hi</p>");
    var dismiss(4, 0);
    dismiss["type"] = var("mods_popup_dismiss");
    mods_event(*game, dismiss);
    EXPECT_EQ(api.gui.find("popup"), nullptr);
    EXPECT_EQ(api.gui.hover, nullptr);
    EXPECT_EQ(api.gui.focus, nullptr);
    EXPECT_EQ(param("html"), "");
    // A popup deeper in the tree stays; the markup empties all the same.
    Container* box = new Container();
    Widget* deep = new Widget();
    deep->name = "popup";
    box->add(deep, 0, 0);
    api.gui.add(box, 0, 0);
    api.params["html"] = var("x");
    mods_event(*game, dismiss);
    // The search goes down the tree and finds the nested widget, while dismissal removes only a
    // popup that sits directly in the gui.
    EXPECT_EQ(api.gui.find("popup"), deep);
    EXPECT_EQ(param("html"), "");
    // With no popup at all, still empty.
    api.params["html"] = var("y");
    // The root bears the name now, yet it is not its own child, so the dismissal has nothing to
    // remove and only empties the markup.
    api.gui.name = "popup";
    mods_event(*game, dismiss);
    EXPECT_EQ(param("html"), "");
    var other(4, 0);
    other["type"] = var("onclick");
    mods_event(*game, other);
    lua_State* L = static_cast<ModsLua*>(game->runner)->L;
    lua_getglobal(L, "seen");
    // Three dismissals and one click went through mods_event, and the click alone accounts for the
    // 1.
    EXPECT_EQ(lua_tointeger(L, -1), 1) << "the runner never sees the dismissal";
    lua_pop(L, 1);
}

// A screen whose start-up restarts the mod, as the menus that launch mods do. It notes what the
// runner was doing right after its restart was asked for.
class RestartingScreen : public State {
public:
    explicit RestartingScreen(Game& g) : State(g) {}
    void init() override {
        inits++;
        var extra(4, 0);
        extra["restarted"] = var(1);
        mods_restart(game, 0, extra);
        // Read straight after the request. A count above 0 means that the Lua call which led here
        // is still running; -1 stands for having no runner, which a count of 0 could not express.
        busy_after = game.runner ? game.runner->busy : -1;
        request_after = game.runner ? game.runner->request : -1;
    }
    int inits = 0;
    int busy_after = -1, request_after = -1;
};

// A global of the mod's Lua state now, as text; "nil" when it has none.
std::string lua_global(Game& game, const char* name) {
    lua_State* L = static_cast<ModsLua*>(game.runner)->L;
    lua_getglobal(L, name);
    std::string value = lua_isnil(L, -1) ? "nil" : lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
    lua_pop(L, 1);
    return value;
}

// A restart is told by what it does, never by the runner's address (an allocator may hand out the
// old one again): the mod's start-up runs in a fresh Lua state, which has none of the old one's globals.
TEST_F(ModsLifecycleTest, RestartFromAScreenReachedInsideALuaCallWaitsForTheCall) {
    RestartingScreen* screen = new RestartingScreen(*game);
    game->view.register_state("menus_settings_popup", screen);
    // The event handler goes on to read a parameter after asking for the settings screen, so the
    // old Lua state has to stay alive until the handler returns.
    start("function _init() starts = (starts or 0) + 1 end\n"
          "function _event(e) clicked = 1; ov_param_set('state', 'settings'); after = ov_param_get('restarted') end\n");
    ASSERT_EQ(lua_global(*game, "starts"), "1");
    var e(4, 0);
    e["type"] = var("onclick");
    mods_event(*game, e);
    // Proves that the handler got as far as param_set, past its "clicked = 1". The nil found for
    // clicked below therefore means a new state and not a handler that never ran.
    EXPECT_EQ(screen->inits, 1);
    EXPECT_GT(screen->busy_after, 0) << "inside the call only a request is left";
    EXPECT_EQ(screen->request_after, MODS_REQUEST_RESTART) << "inside the call only a request is left";
    ASSERT_NE(game->runner, nullptr);
    EXPECT_EQ(lua_global(*game, "clicked"), "nil") << "the restart ran once the call returned: a fresh state";
    EXPECT_EQ(lua_global(*game, "starts"), "1") << "whose start-up ran";
    EXPECT_EQ(param("restarted"), "1");
    EXPECT_EQ(game->runner->busy, 0);
    // The request is used up, so the next call into the mod does not restart it again.
    EXPECT_EQ(game->runner->request, MODS_REQUEST_NONE);

    // From the world step as well.
    game->view.unregister_states();
    game->mods->params["state"] = var("play");
    // Deleted so that finding it again at the end can only be the work of the second restart.
    game->mods->params.__del__(var("restarted"));
    // Adds a step function to the running state only. The restart loads m.lua, which has none, so
    // "stepped" cannot reappear in the new state.
    game->runner->script("function _loop(dt) stepped = 1; ov_param_set('state', 'settings') end", "t");
    screen = new RestartingScreen(*game);
    game->view.register_state("menus_settings_popup", screen);
    run_the_game_sim(*game, 0.1f);
    EXPECT_EQ(screen->inits, 1);
    EXPECT_GT(screen->busy_after, 0) << "inside the step only a request is left";
    EXPECT_EQ(screen->request_after, MODS_REQUEST_RESTART);
    ASSERT_NE(game->mods, nullptr);
    ASSERT_NE(game->runner, nullptr);
    EXPECT_EQ(lua_global(*game, "stepped"), "nil") << "the restart ran once the step returned";
    EXPECT_EQ(param("restarted"), "1");
}

TEST_F(ModsLifecycleTest, TeardownFromInsideTheStartUpWaitsForIt) {
    class Ending : public State {
    public:
        explicit Ending(Game& g) : State(g) {}
        // Asks for the teardown while _init is still on the Lua stack. Closing the state at once
        // would pull it away from under the script, which has one more statement to run.
        void init() override { mods_deinit(game); }
    };
    game->view.register_state("menus_settings_popup", new Ending(*game));
    // Set up without start(), since that helper requires a live mod afterwards and this one is
    // meant to be gone when mods_restart returns.
    game->mod_select.path = write("m.lua", "function _init() ov_param_set('state', 'settings') ran = 1 end\n");
    mods_restart(*game, 1, var(4, 0));
    EXPECT_EQ(game->mods, nullptr);
    EXPECT_EQ(game->runner, nullptr);
}

// ---------------------------------------------------------------- the dedicated server's clock

// Writes the transport waits it is asked for into a list that outlives it.
class LoopRecordingNet : public Net {
public:
    explicit LoopRecordingNet(std::vector<int>& out) : timeouts(out) {}
    // Replaces the real transport loop, so nothing is sent or waited for and only the requested
    // milliseconds are kept.
    void loop(int timeout) override { timeouts.push_back(timeout); }
    int count_peers() override { return peers_n; }
    std::vector<int>& timeouts;
    // Set by the test to decide whether the server counts as empty.
    int peers_n = 0;
};

TEST_F(ModsLifecycleTest, IdleWaitAndDailyRestartAcrossTheIntWrap) {
    game->headless = 1;
    // Goes idle in _init, so each restart puts the server back into the idle state without help
    // from the test.
    start("function _init() ov_param_set('state', 'idle') end function _loop(dt) end\n");
    std::vector<int> timeouts;
    LoopRecordingNet* server = new LoopRecordingNet(timeouts);
    game->server = server;
    // Up for almost 2^31 ms: more than a day since the timer started, so the idle server restarts.
    clock.now = INT_MAX - 5000;
    game->loop();
    EXPECT_EQ(timeouts, std::vector<int>{1000}) << "nobody there: the transport may wait";
    EXPECT_EQ(game->server, nullptr) << "the restart closed the endpoint";
    EXPECT_EQ(clock.resets, 1);
    EXPECT_EQ(param("state"), "idle");

    timeouts.clear();
    // The restart closed the first endpoint, so its pointer must not be used again and the next
    // frames need a new one.
    server = new LoopRecordingNet(timeouts);
    game->server = server;
    // The next day is counted from here, because the fake reset does not set the time back to 0.
    int reset_at = clock.now;
    clock.advance(16);
    game->loop();
    // The long wait needs both an idle state and no peers. The four frames try idle and empty,
    // idle with a peer, "play" while empty, and idle and empty again past the wrap, which gives
    // 1000, 0, 0, 1000.
    server->peers_n = 1;
    clock.advance(16);
    game->loop();
    server->peers_n = 0;
    game->mods->params["state"] = var("play");
    clock.advance(16);
    game->loop();
    game->mods->params["state"] = var("idle");
    // Three steps of 16 and this one go at least 48 ms past INT_MAX, so the clock turns negative
    // while the time since the restart is still only about five seconds.
    clock.advance(5000);  // past the wrap now
    ASSERT_LT(clock.now, 0);
    game->loop();
    EXPECT_EQ(timeouts, (std::vector<int>{1000, 0, 0, 1000}));

    // A day after the last restart, and not earlier, the mod starts again.
    clock.now = static_cast<int>(static_cast<unsigned>(reset_at) + 86400000u);
    game->loop();
    ASSERT_EQ(game->server, server) << "exactly a day is not more than a day";
    clock.advance(1);
    game->loop();
    EXPECT_EQ(game->server, nullptr);
}

TEST_F(ModsLifecycleTest, DeinitClosesThePokeClientAndIsSafeTwice) {
    start(EMPTY_MOD);
    game->mods->net_poke("127.0.0.1", 9, "u1", "hello", "data");
    // Shows that there really is an open poke client for the teardown to close.
    EXPECT_EQ(game->mods->poke.opened, 1);
    mods_deinit(*game);
    EXPECT_EQ(game->mods, nullptr);
    EXPECT_EQ(game->runner, nullptr);
    // The second call finds neither mod nor runner and must simply return; TearDown makes the same
    // call once more.
    mods_deinit(*game);
}

}  // namespace
