// The screen stack: switching, pushing, popping, unwinding, the depth limit and unregistered names.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game.h"
#include "game_view.h"

namespace {

// Checks the screen stack by comparing its entries, and the order of screen callbacks, with
// expected lists. Recording screens append their init, deinit and loop calls to this one shared
// log. The fixture empties it and registers four such screens before each test, and start()
// empties it again after building a stack, so a test sees only the calls its own steps cause.
// Other screens stay silent or count live instances, for the tests on depth and ownership.
std::vector<std::string> calls;

class RecordingScreen : public State {
public:
    // In the initializer the parameter hides the member, so the move takes from the parameter; the
    // methods below read the member.
    RecordingScreen(Game& game, std::string name) : State(game), name(std::move(name)) {}
    void init() override { calls.push_back("init " + name); }
    void deinit() override { calls.push_back("deinit " + name); }
    void loop(float) override { calls.push_back("loop " + name); }
    // Returning its own name lets a test see which screen a call reached.
    var call(var) override { return var(name.c_str()); }
    std::string name;
};

// Overrides nothing, so it shows State's default behaviour and leaves the log untouched.
class SilentScreen : public State {
public:
    using State::State;
};

// Lives outside the fixture and is not reset by SetUp, so a test that uses it must zero it first.
int counted_alive = 0;
class CountedScreen : public State {
public:
    explicit CountedScreen(Game& game) : State(game) { counted_alive++; }
    // The base destructor is virtual, so deleting through a State pointer also lowers the count.
    ~CountedScreen() override { counted_alive--; }
};

class GameViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        game = std::make_unique<Game>();
        calls.clear();
        for (const char* name : {"a", "b", "c", "d"}) view().register_state(name, new RecordingScreen(*game, name));
    }
    void TearDown() override { view().unregister_states(); }
    GameView& view() { return game->view; }

    // The stack from the top down to the last non-empty entry.
    std::vector<std::string> stack() {
        std::vector<std::string> out;
        for (const auto& entry : view().stack) {
            // Index 0 is the top. Empty entries are skipped, so the result gives the order of
            // screens but not their slots.
            if (entry[0]) out.push_back(entry);
        }
        return out;
    }
    // Names are given bottom first: {"a", "b"} leaves "b" on top. It pushes onto whatever is
    // already there and does not clear the stack.
    void start(std::initializer_list<const char*> bottom_up) {
        for (const char* name : bottom_up) view().push(name, -1);
        calls.clear();
    }
    std::unique_ptr<Game> game;
};

using Names = std::vector<std::string>;

TEST_F(GameViewTest, PushThenPopGivesTheOldTopItsInitAgain) {
    start({"a", "b"});
    view().push("c", -1);
    EXPECT_EQ(stack(), (Names{"c", "b", "a"}));
    EXPECT_STREQ(view().cur, "c");
    view().pop(-1);
    EXPECT_EQ(stack(), (Names{"b", "a"}));
    EXPECT_STREQ(view().cur, "b");
    // The screen being left gets its deinit before the new one gets its init, and "a", which was
    // never on top here, is not called.
    EXPECT_EQ(calls, (Names{"deinit b", "init c", "deinit c", "init b"}));
}

TEST_F(GameViewTest, NextReplacesTheTopOrUnwindsToADeeperEntry) {
    start({"a", "b", "c"});
    view().next("d", -1);
    EXPECT_EQ(stack(), (Names{"d", "b", "a"}));
    // "a" is already at the bottom, so "d" and "b" are both dropped. Only "d" gets a deinit,
    // because "b" had its own when "c" was pushed over it.
    view().next("a", -1);
    EXPECT_EQ(stack(), (Names{"a"}));
    EXPECT_STREQ(view().cur, "a");
    EXPECT_EQ(calls, (Names{"deinit c", "init d", "deinit d", "init a"}));
}

TEST_F(GameViewTest, PushOfANameBelowReturnsToIt) {
    start({"a", "b", "c"});
    // A name is held once: the stack unwinds to the existing "b" and does not become b, c, b, a.
    view().push("b", -1);
    EXPECT_EQ(stack(), (Names{"b", "a"}));
    EXPECT_EQ(calls, (Names{"deinit c", "init b"}));
}

// The name may point into the stack that the switch rewrites.
TEST_F(GameViewTest, NamesTakenFromTheStackItself) {
    start({"a", "b", "c"});
    view().next(view().stack[2], -1);
    EXPECT_EQ(stack(), (Names{"a"}));
    // "a" remains from the step above, so the stack is c, b, a again and entry 1 is "b".
    start({"b", "c"});
    view().push(view().stack[1], -1);
    EXPECT_EQ(stack(), (Names{"b", "a"}));
}

TEST_F(GameViewTest, SeventeenPushesKeepTheSixteenNewest) {
    std::vector<std::string> names;
    for (int i = 0; i < 17; i++) {
        names.push_back("s" + std::to_string(i));
        // Later rounds may reallocate the vector and move its strings, so this pointer is good
        // only for the duration of the call.
        view().register_state(names.back().c_str(), new SilentScreen(*game));
    }
    for (const std::string& name : names) view().push(name.c_str(), -1);
    // Reading backwards gives s16 down to s1, newest first like the stack; s0 fell off the bottom.
    Names want(names.rbegin(), names.rbegin() + 16);
    EXPECT_EQ(stack(), want);
    EXPECT_FALSE(view().in_stack("s0"));
    EXPECT_TRUE(view().in_stack("s1"));  // entry 15
    EXPECT_FALSE(view().in_stack(""));   // no empty entry is left
}

TEST_F(GameViewTest, PopOnOneEntryChangesNothing) {
    start({"a"});
    view().pop(-1);
    EXPECT_EQ(stack(), (Names{"a"}));
    // The last screen is not even deinitialised and started again.
    EXPECT_TRUE(calls.empty());
}

TEST_F(GameViewTest, UnregisteredOrOverlongNamesAreIgnored) {
    start({"a", "b"});
    std::string long_name(40, 'b');
    view().next("nowhere", -1);
    view().push("nowhere", -1);
    view().push(long_name.c_str(), -1);
    view().register_state(long_name.c_str(), new SilentScreen(*game));  // refused and deleted
    EXPECT_EQ(view().find_state(long_name.c_str()), nullptr);
    EXPECT_EQ(stack(), (Names{"b", "a"}));
    EXPECT_STREQ(view().cur, "b");
    // An empty log shows that a bad name is turned down before the current screen gets its deinit.
    EXPECT_TRUE(calls.empty());
}

TEST_F(GameViewTest, AScreenReplacedUnderItsNameIsFreedUnlessStillRegistered) {
    counted_alive = 0;
    State* first = new CountedScreen(*game);
    view().register_state("x", first);
    // Freeing the old pointer without comparing it to the new one would destroy the screen just
    // registered.
    view().register_state("x", first);  // the same screen again: kept
    EXPECT_EQ(counted_alive, 1);
    view().register_state("x", new CountedScreen(*game));
    EXPECT_EQ(counted_alive, 1);  // the first went with its name
    State* shared = new CountedScreen(*game);
    view().register_state("y", shared);
    view().register_state("z", shared);
    // "y" lets go of the shared screen but "z" still holds it, so the count is the one under "x",
    // the shared one and the new one: 3.
    view().register_state("y", new CountedScreen(*game));
    EXPECT_EQ(counted_alive, 3);  // still reachable as "z"
    EXPECT_EQ(view().find_state("z"), shared);
}

TEST_F(GameViewTest, DispatchGoesToTheCurrentScreen) {
    start({"a", "b"});
    view().state_loop(0.5f);
    EXPECT_EQ(calls, (Names{"loop b"}));
    EXPECT_EQ(view().state_call(var()).__str__(), "b");
    EXPECT_EQ(view().get_state(1), view().find_state("a"));
    EXPECT_EQ(view().get_state(2), nullptr);
    // Entries run from 0 to 15, so 16 is the first index out of range and gives null, as the empty
    // entry 2 does.
    EXPECT_EQ(view().get_state(16), nullptr);
    EXPECT_TRUE(view().in_stack(""));  // empty entries remain
    view().register_state("plain", new SilentScreen(*game));
    view().next("plain", -1);
    EXPECT_EQ(view().state_call(var("x")).__type__(), 0);  // a screen without call answers none
}

}  // namespace
