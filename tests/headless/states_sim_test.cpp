// The world step driven by the mod's parameters, the quit request, widget events without keys, the
// local player, and the registration of the play screens.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "game.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "mods_misc.h"
#include "mods_runner_fixture.h"
#include "states.h"

namespace {

// The mod counts its passes and whether mods_loop ran between them: mods_loop writes "orient",
// which the mod clears in each _loop.
const char* const COUNTING_MOD = R"lua(
calls, between, steps = 0, 0, {}
function _init() end
function _loop(dt)
    calls = calls + 1
    steps[calls] = dt
    if ov_param_get("orient") ~= nil then between = between + 1 end
    ov_param_set("orient", nil)
    if calls == stop_at then ov_param_set("state", stop_state) end
end
function _event(e) end
)lua";

// Each test starts with the counting mod loaded and one pass per frame at normal speed in state
// "play". A test changes parameters, runs one frame with run_the_game_sim, then reads the outcome
// from two sides: the mod's Lua globals through eval, and game->world.time.
class WorldStepTest : public ModsRunnerTest {
protected:
    void SetUp() override {
        ModsRunnerTest::SetUp();
        // Running the script again sets calls, between and steps back to their start, so cases
        // reload it before they count. stop_at stays nil until a test sets it, and a nil never
        // equals calls, so by default the mod leaves the state alone.
        ASSERT_EQ(script(COUNTING_MOD), 0);
        api->params["state"] = var("play");
        api->params["speed"] = var(1.0);
        api->params["ticks"] = var(1);
    }
    void TearDown() override {
        game->view.unregister_states();
        ModsRunnerTest::TearDown();
    }
    // eval returns the Lua value as text. stoi throws on text that starts with no number, which
    // fails the test instead of passing as a zero.
    int calls() { return std::stoi(eval("calls")); }
    int between() { return std::stoi(eval("between")); }
};

// The count is read as a whole number: the text "2" gives 2, 2.9 is cut to 2, and zero, a negative
// or a missing parameter still gives one pass.
TEST_F(WorldStepTest, TicksGiveThatManyPassesAndAtLeastOne) {
    // A case with set false deletes the parameter instead of writing it. A passes value of -1
    // marks the count that is too large to run to its end.
    struct Case {
        var ticks;
        bool set;
        int passes;
    } cases[] = {{var(3), true, 3}, {var(1), true, 1}, {var(0), true, 1},  {var(-2), true, 1},
                 {var(), false, 1}, {var("2"), true, 2}, {var(2.9), true, 2}, {var(1e12), true, -1}};
    for (const Case& c : cases) {
        ASSERT_EQ(script(COUNTING_MOD), 0);
        game->world.time = 0;
        if (c.set) api->params["ticks"] = c.ticks;
        else api->params.__del__(var("ticks"));
        if (c.passes < 0) {
            // A huge count saturates; the mod stops the frame itself after five passes.
            ASSERT_EQ(script("stop_at, stop_state = 5, 'menu'"), 0);
            run_the_game_sim(*game, 0.25f);
            EXPECT_EQ(calls(), 5);
            // Four steps of 0.25 make 1.0: the fifth _loop changes the state before its own step
            // is taken.
            EXPECT_FLOAT_EQ(game->world.time, 1.0f);
            // The mod left the state at "menu", so a case that follows needs "play" put back.
            api->params["state"] = var("play");
            continue;
        }
        // With "orient" absent at the start, the first _loop finds nothing to count. Three passes
        // therefore give between = 2: the second and third _loop each see what mods_loop wrote
        // after the pass before.
        api->params.__del__(var("orient"));
        run_the_game_sim(*game, 0.25f);
        EXPECT_EQ(calls(), c.passes) << c.ticks.__str__();
        EXPECT_EQ(between(), c.passes - 1) << "mods_loop runs after each _loop";
        EXPECT_EQ(eval("ov_param_get('orient') ~= nil"), "true") << "and after the last";
        EXPECT_FLOAT_EQ(game->world.time, 0.25f * c.passes) << c.ticks.__str__();
    }
}

// Speed scales the time of a step while ticks repeats the step: 0.1 at speed 2 hands 0.2 to each
// _loop, and two passes move the world by 0.4.
TEST_F(WorldStepTest, SpeedScalesEachStepAndZeroStopsTheWorld) {
    api->params["speed"] = var(2);
    api->params["ticks"] = var(2);
    run_the_game_sim(*game, 0.1f);
    EXPECT_EQ(eval("steps[1]"), "0.2");
    EXPECT_EQ(eval("steps[2]"), "0.2");
    EXPECT_FLOAT_EQ(game->world.time, 0.4f);

    ASSERT_EQ(script(COUNTING_MOD), 0);
    game->world.time = 0;
    api->params["speed"] = var(0);
    run_the_game_sim(*game, 0.1f);
    // ticks is still 2 from above, so a stopped world gets its two passes, each with a step of 0.
    EXPECT_EQ(calls(), 2) << "the mod keeps running";
    EXPECT_EQ(eval("steps[1]"), "0");
    EXPECT_FLOAT_EQ(game->world.time, 0.0f);

    // A speed that is no finite number steps by nothing rather than by NaN; a missing one reads 0.
    for (double speed : {double(NAN), double(INFINITY), 1e300}) {
        ASSERT_EQ(script(COUNTING_MOD), 0);
        game->world.time = 0;
        // 1e300 is finite as a double but beyond the range of a float, so it stands beside NaN and
        // infinity as a value that must not reach the world's clock.
        api->params["speed"] = var(speed);
        api->params["ticks"] = var(1);
        run_the_game_sim(*game, 0.5f);
        EXPECT_TRUE(std::isfinite(game->world.time)) << speed;
    }
    api->params.__del__(var("speed"));
    game->world.time = 0;
    run_the_game_sim(*game, 0.5f);
    EXPECT_FLOAT_EQ(game->world.time, 0.0f);
}

TEST_F(WorldStepTest, OnlyTheWorldStatesMoveTheWorld) {
    for (const char* state : {"play", "pause", "xpause", "scene", "dialog"}) {
        ASSERT_EQ(script(COUNTING_MOD), 0);
        game->world.time = 0;
        api->params["state"] = var(state);
        run_the_game_sim(*game, 0.5f);
        EXPECT_FLOAT_EQ(game->world.time, 0.5f) << state;
    }
    for (const char* state : {"overlay", "lobby", "menu", "tabs", "quit", "exit"}) {
        ASSERT_EQ(script(COUNTING_MOD), 0);
        game->world.time = 0;
        api->params["state"] = var(state);
        // Three ticks are asked for, yet one call is expected: outside the world states the count
        // is not followed, and _loop runs once with no world step.
        api->params["ticks"] = var(3);
        run_the_game_sim(*game, 0.5f);
        EXPECT_EQ(calls(), 1) << state;
        EXPECT_FLOAT_EQ(game->world.time, 0.0f) << state;
        // Cleared after each state so that a quit flag raised by one case cannot carry over into
        // the next.
        game->quit = 0;
        api->params["ticks"] = var(1);
    }
}

// Of three passes the first steps by 0.25. The second _loop sets "menu", so its step is dropped
// and the third pass never starts, which leaves calls at 2 and the time at 0.25.
TEST_F(WorldStepTest, AStateChangeMidFrameEndsThePassWithoutAStep) {
    api->params["ticks"] = var(3);
    ASSERT_EQ(script("stop_at, stop_state = 2, 'menu'"), 0);
    run_the_game_sim(*game, 0.25f);
    EXPECT_EQ(calls(), 2);
    EXPECT_FLOAT_EQ(game->world.time, 0.25f);
}

TEST_F(WorldStepTest, HeadlessRunsTheSamePassesWithoutAgingParticles) {
    game->headless = 1;
    api->params["ticks"] = var(2);
    Particle& p = game->world.parts[0];
    p.in_use = 1;
    // The life of 5 is well above the 0.5 the particle ages here, so it does not run out before
    // its age is read.
    p.life = 5;
    game->world.parts_start = 0;
    game->world.parts_count = 1;
    run_the_game_sim(*game, 0.25f);
    EXPECT_EQ(calls(), 2);
    EXPECT_FLOAT_EQ(game->world.time, 0.5f);
    EXPECT_FLOAT_EQ(game->world.parts[0].age, 0.0f);
    game->headless = 0;
    // The same particle and the same two passes run again with the flag off, so the age of 0.5
    // comes from this frame alone.
    run_the_game_sim(*game, 0.25f);
    EXPECT_FLOAT_EQ(game->world.parts[0].age, 0.5f) << "with a window they age";
}

TEST_F(WorldStepTest, NoModNoStep) {
    delete game->runner;
    // The pointers are cleared after each delete, so that the calls below find no mod rather than
    // a freed one.
    game->runner = nullptr;
    delete game->mods;
    game->mods = nullptr;
    run_the_game_sim(*game, 0.5f);
    EXPECT_FLOAT_EQ(game->world.time, 0.0f);
    // No expectation follows: with no mod to ask, the call only has to return.
    states_do_quit(*game, var(4, 0));
}

// ---------------------------------------------------------------- quit

TEST_F(WorldStepTest, QuitRequestUnlessTheModRefuses) {
    // Only _event is replaced, to record the type it is given. The mod answers a quit request
    // through the "quit" parameter: if it leaves that alone, the parameter ends up true and the
    // state becomes "quit".
    ASSERT_EQ(script("function _event(e) got = e.type end"), 0);
    var ev(4, 0);
    ev["type"] = var("quit");
    states_do_quit(*game, ev);
    EXPECT_EQ(eval("got"), "quit");
    EXPECT_EQ(api->params["state"].__str__(), "quit");
    EXPECT_TRUE(api->params["quit"].__bool__());

    // The first request left the state at "quit"; without this reset the last check could not tell
    // a refusal from an accepted request.
    api->params["state"] = var("play");
    ASSERT_EQ(script("function _event(e) ov_param_set('quit', false) end"), 0);
    states_do_quit(*game, ev);
    EXPECT_EQ(api->params["state"].__str__(), "play") << "the mod took the request over";
}

// ---------------------------------------------------------------- events without keys

TEST_F(WorldStepTest, KeyStrokesAreNotOfferedToTheTree) {
    // Answers every event it is given, so an empty result from gui_event_no_kb can only mean that
    // the event never got this far.
    class Answering : public Widget {
    public:
        var event(Event* e) override {
            (void)e;
            var r(4, 0);
            r["type"] = var("onclick");
            return r;
        }
    };
    Container gui;
    Answering* w = new Answering();
    w->focusable = 1;
    w->style.base().w = 100;
    w->style.base().h = 100;
    gui.add(w, 0, 0);
    // The widget holds both focus and hover, so a key event sent along either way would reach it
    // and be answered.
    gui.focus = w;
    gui.hover = w;
    // Types 6 and 7 are the press and the release of a key.
    for (int type : {6, 7}) {
        Event e{};
        e.type = type;
        e.key = 8;
        EXPECT_EQ(gui_event_no_kb(gui, e).__type__(), 0) << type;
    }
}

// ---------------------------------------------------------------- the local player

class LocalPlayerTest : public ModsRunnerTest {
protected:
    // Makes a bare item that counts as a user and returns its slot number. A uid longer than the
    // field is cut to fit, with its terminator kept.
    int user(const char* uid) {
        Item& item = item_init(game->world);
        item.has_user = 1;
        snprintf(item.user_uid, sizeof(item.user_uid), "%s", uid);
        return item.n;
    }
    // Adds up the has_player flags of the used range, from slot 1 up to but not including
    // high_water. The tests use it to show that marking one player takes the mark off the others.
    int marked() {
        int count = 0;
        for (int n = 1; n < game->world.high_water; n++) count += game->world.items[n].has_player;
        return count;
    }
};

TEST_F(LocalPlayerTest, TheLoggedInUidWinsTheLastOneInSlotOrder) {
    int a = user("u7");
    int b = user("x");
    int c = user("u7");
    snprintf(game->settings.user_id, sizeof(game->settings.user_id), "%s", "u7");
    // The mod names another user on purpose: a login that matches a user must win over this
    // parameter, whichever seat is asked for.
    api->params["player"] = var(b);
    for (int seat : {0, 1, 2}) {
        EXPECT_EQ(get_uid_mark_has_player(*game, seat), c) << seat;
        EXPECT_EQ(game->world.items[c].has_player, 1);
        EXPECT_EQ(game->world.items[a].has_player, 0);
        EXPECT_EQ(marked(), 1);
    }
}

TEST_F(LocalPlayerTest, WithoutALoginTheModDecides) {
    // Eight users fill enough slots for the numbers 5 and 7 below to name real ones.
    for (int k = 0; k < 8; k++) user("p");
    api->params["player"] = var(5);
    api->params["player2"] = var(7);
    // Seat 2 reads "player2", while seats 0 and 1 read "player". Each call moves the single mark,
    // so slot 7 loses it when slot 5 gets it.
    EXPECT_EQ(get_uid_mark_has_player(*game, 2), 7);
    EXPECT_EQ(game->world.items[7].has_player, 1);
    EXPECT_EQ(marked(), 1);
    EXPECT_EQ(get_uid_mark_has_player(*game, 1), 5);
    EXPECT_EQ(game->world.items[5].has_player, 1);
    EXPECT_EQ(marked(), 1);
    api->params["player"] = var(1e20);  // saturates, names no slot: nobody is marked
    EXPECT_EQ(get_uid_mark_has_player(*game, 0), INT_MAX);
    EXPECT_EQ(marked(), 0);
    api->params["player"] = var(0);
    EXPECT_EQ(get_uid_mark_has_player(*game, 0), 0);
    EXPECT_EQ(marked(), 0);
    // A 16-byte uid field never equals a longer login uid.
    snprintf(game->settings.user_id, sizeof(game->settings.user_id), "%s", "pppppppppppppppppppp");
    // Fifteen letters and the terminator fill the field exactly and equal the start of the login
    // uid. A compare that stopped at the field's length would match here, so the expected 3 shows
    // that the mod's parameter decided.
    user("ppppppppppppppp");
    api->params["player"] = var(3);
    EXPECT_EQ(get_uid_mark_has_player(*game, 0), 3);
}

TEST(StatesRegistry, ElevenScreensByName) {
    std::unique_ptr<Game> game(new Game());
    game_init(*game);
    game->view.unregister_states();  // the other families' screens, which game_init registers too
    states_init(*game);
    const char* names[] = {"states_lobby", "states_menu",  "states_overlay", "states_pause",
                           "states_pause2", "states_dialog", "states_play",    "states_play2",
                           "states_scene",  "states_tabs",   "states_xlobby"};
    for (const char* name : names) EXPECT_NE(game->view.find_state(name), nullptr) << name;
    // The two names must lead to two separate objects, not to one screen registered twice.
    EXPECT_NE(game->view.find_state("states_tabs"), game->view.find_state("states_xlobby"));
    EXPECT_EQ(_game_states.size(), 11u);
    // _game_states is reached without going through the game, so entries left in it would outlast
    // this one and upset later counts.
    game->view.unregister_states();
}

}  // namespace
