// The Game object: command line, the frame loop's clock (limiter, dt, the int wrap), the daily
// reset of an idle dedicated server, and the crash policy.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "game.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "mods_misc.h"
#include "net.h"
#include "ryn_temp_name.h"
#include "user_folder_fixture.h"

namespace {

// Command lines as the program receives them.
struct Args {
    explicit Args(std::vector<std::string> words) : text(std::move(words)) {
        for (std::string& w : text) argv.push_back(&w[0]);
    }
    int argc() const { return static_cast<int>(argv.size()); }
    std::vector<std::string> text;
    std::vector<char*> argv;
};

std::unique_ptr<Game> game_from(std::vector<std::string> words, Args& keep) {
    keep = Args(std::move(words));
    std::unique_ptr<Game> game(new Game());
    game->args(keep.argc(), keep.argv.data());
    return game;
}

TEST(GameArgs, OrderDoesNotMatter) {
    Args a({}), b({});
    auto one = game_from({"orvane", "-port", "7000", "-headless", "-mod", "x.lua"}, a);
    auto two = game_from({"orvane", "-mod", "x.lua", "-headless", "-port", "7000"}, b);
    for (Game* g : {one.get(), two.get()}) {
        EXPECT_EQ(g->headless, 1);
        EXPECT_EQ(g->port, 7000);
        EXPECT_STREQ(g->mod_file, "x.lua");
        EXPECT_EQ(g->argc, 6);
        EXPECT_TRUE(g->mod_args.empty());
    }
}

// A value that cannot be used leaves its field as it was and is one error naming the option.
TEST(GameArgs, FieldsByCase) {
    struct Case {
        std::vector<std::string> words;
        int headless, port, crash;
        const char* mod;
        const char* name;
        size_t errors;
    } cases[] = {
        {{"orvane"}, 0, 0, GAME_CRASH_WAIT, "", "", 0},
        {{"orvane", "-crash", "restart"}, 0, 0, GAME_CRASH_RESTART, "", "", 0},
        {{"orvane", "-crash", "exit"}, 0, 0, GAME_CRASH_EXIT, "", "", 0},
        {{"orvane", "-crash", "exit", "-crash", "wait"}, 0, 0, GAME_CRASH_WAIT, "", "", 0},
        {{"orvane", "-crash", "Restart"}, 0, 0, GAME_CRASH_WAIT, "", "", 1},  // any other word
        {{"orvane", "-crash", "exit", "-crash", "later"}, 0, 0, GAME_CRASH_EXIT, "", "", 1},
        {{"orvane", "-port"}, 0, 0, GAME_CRASH_WAIT, "", "", 1},  // trailing option: no value
        {{"orvane", "-mod"}, 0, 0, GAME_CRASH_WAIT, "", "", 1},
        {{"orvane", "-port", "abc"}, 0, 0, GAME_CRASH_WAIT, "", "", 1},
        {{"orvane", "-port", "-headless"}, 1, 0, GAME_CRASH_WAIT, "", "", 1},  // values are tested as options too
        {{"orvane", "-headless", "-name", "ann"}, 1, 0, GAME_CRASH_WAIT, "", "ann", 0},
        // The second "-port" is tested too, with the third as its value.
        {{"orvane", "-mod", "-port", "-port", "8"}, 0, 8, GAME_CRASH_WAIT, "-port", "", 1},
        {{"-headless"}, 1, 0, GAME_CRASH_WAIT, "", "", 0},  // position 0 is tested too
        {{"orvane", "--headless", "-headless=1"}, 0, 0, GAME_CRASH_WAIT, "", "", 0},  // compared whole
    };
    for (const Case& c : cases) {
        Args keep({});
        auto g = game_from(c.words, keep);
        std::string line;
        for (const std::string& w : c.words) line += w + " ";
        EXPECT_EQ(g->headless, c.headless) << line;
        EXPECT_EQ(g->port, c.port) << line;
        EXPECT_EQ(g->crash, c.crash) << line;
        EXPECT_STREQ(g->mod_file, c.mod) << line;
        EXPECT_STREQ(g->settings.name, c.name) << line;
        EXPECT_EQ(g->args_found.errors.size(), c.errors) << line;
    }
}

// The mod's time limit and memory ceiling: 10 s and, on a dedicated server, 1024 MB unless given;
// a value that is no such number is an error and leaves the default.
TEST(GameArgs, ModTimeAndMemory) {
    struct Case {
        std::vector<std::string> words;
        double seconds;
        uint64_t bytes;
        size_t errors;
    } cases[] = {
        {{"orvane"}, 10, 0, 0},
        {{"orvane", "-headless"}, 10, 1024ull << 20, 0},
        {{"orvane", "-headless", "-mod-mem", "64", "-mod-time", "2.5"}, 2.5, 64ull << 20, 0},
        {{"orvane", "-headless", "-mod-mem", "0", "-mod-time", "0"}, 0, 0, 0},
        {{"orvane", "-mod-mem", "300"}, 10, 300ull << 20, 0},
        {{"orvane", "-headless", "-mod-mem", "-5", "-mod-time", "-1"}, 10, 1024ull << 20, 2},
        {{"orvane", "-headless", "-mod-time", "x"}, 10, 1024ull << 20, 1},
        {{"orvane", "-headless", "-mod-time", "inf"}, 10, 1024ull << 20, 1},
        {{"orvane", "-headless", "-mod-time", "1e300"}, 0, 1024ull << 20, 0},  // past a year: none
        {{"orvane", "-headless", "-mod-time", "nan"}, 10, 1024ull << 20, 1},
        {{"orvane", "-headless", "-mod-time", "31536000"}, 31536000, 1024ull << 20, 0},
        {{"orvane", "-headless", "-mod-mem"}, 10, 1024ull << 20, 1},  // trailing option: no value
        {{"orvane", "-headless", "-mod-mem", "12MB"}, 10, 1024ull << 20, 1},
    };
    for (const Case& c : cases) {
        Args keep({});
        auto g = game_from(c.words, keep);
        std::string line;
        for (const std::string& w : c.words) line += w + " ";
        EXPECT_EQ(g->mod_time, c.seconds) << line;
        EXPECT_EQ(game_mod_mem_bytes(*g), c.bytes) << line;
        EXPECT_EQ(g->args_found.errors.size(), c.errors) << line;
    }
}

// What the start tells of the command line before anything runs: a window names a word no option
// takes, a dedicated server's own options and the others (which only a mod may read); a server
// leaves the others to its mod's check. An unusable value makes the start fail.
TEST(GameArgs, TheStartNamesWhatTheGameDoesNotRead) {
    struct Case {
        std::vector<std::string> words;
        std::vector<const char*> told, not_told;
        bool ok;
    } cases[] = {
        {{"orvane", "-sets", "6", "-mod", "m.lua", "7000"},
         {"option -sets is not the game's own: only a mod started from the MODS tab may read it",
          "unknown option -mod: only a dedicated server (-headless) reads it; ignored",
          "unknown argument '7000': no option takes it; ignored"},
         {},
         true},
        {{"orvane", "-headless", "-mod", "m.lua", "-sets", "6"}, {}, {"-sets", "-mod"}, true},
        {{"orvane", "-headless", "-port", "7000", "-port", "70000"}, {"error -port '70000': not a port from 1 to 65535"},
         {},
         false},
    };
    for (const Case& c : cases) {
        Args keep({});
        auto g = game_from(c.words, keep);
        testing::internal::CaptureStdout();
        bool ok = game_args_tell(*g);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, c.ok) << out;
        for (const char* line : c.told) EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
        for (const char* part : c.not_told) EXPECT_EQ(out.find(part), std::string::npos) << part << " in\n" << out;
    }
}

TEST(GameArgs, OverlongValuesAreCutToTheirFields) {
    std::string long_mod(700, 'm'), long_name(100, 'n'), long_passwd(64, 'p');
    Args keep({});
    auto g = game_from({"orvane", "-mod", long_mod, "-name", long_name, "-passwd", long_passwd}, keep);
    EXPECT_EQ(std::string(g->mod_file), std::string(511, 'm'));
    EXPECT_EQ(std::string(g->settings.name), std::string(63, 'n'));
    EXPECT_EQ(std::string(g->settings.passwd), std::string(63, 'p'));
    EXPECT_EQ(g->mod_file[511], 0);
}

TEST(GameArgs, OtherPairsAreKeptForTheMod) {
    Args keep({});
    auto g = game_from({"orvane", "-a", "-b", "c", "-headless", "-port", "9", "-crash", "exit", "-seed", "1",
                        "-seed", "2", "-mod", "m.lua", "-secret-file", "s.txt", "-last"},
                       keep);
    // Values are examined in turn ("-a -b c" sets a and b); the shell's own six are no keys; a
    // later pair wins; a last "-last" has no value.
    std::map<std::string, std::string> expected = {{"a", "-b"}, {"b", "c"}, {"crash", "exit"}, {"seed", "2"}};
    EXPECT_EQ(g->mod_args, expected);
    EXPECT_EQ(g->secret_file, "s.txt");
    std::vector<std::string> others;
    for (const GameArgOther& other : g->args_found.others) others.push_back(other.option);
    EXPECT_EQ(others, (std::vector<std::string>{"-a", "-b", "-seed", "-seed", "-last"}));
    EXPECT_TRUE(g->args_found.errors.empty());
    EXPECT_TRUE(g->args_found.strays.empty()) << "every word is an option's value";
}

// ---------------------------------------------------------------- the clock

struct FakeClock {
    int now = 0;
    std::vector<int> waits;
    int resets = 0;
    int64_t us = 0;               // the microsecond clock, when a test puts it in
    std::vector<int64_t> us_waits;
    int64_t oversleep = 0;        // every microsecond sleep lasts this much longer
    static int ticks(void* c) { return static_cast<FakeClock*>(c)->now; }
    static void delay(void* c, int ms) {
        FakeClock* clock = static_cast<FakeClock*>(c);
        clock->waits.push_back(ms);
        clock->now = static_cast<int>(static_cast<unsigned>(clock->now) + static_cast<unsigned>(ms));
        clock->us += int64_t(ms) * 1000;
    }
    static void reset(void* c) { static_cast<FakeClock*>(c)->resets++; }
    static int64_t micros(void* c) { return static_cast<FakeClock*>(c)->us; }
    static void delay_micros(void* c, int64_t us) {
        FakeClock* clock = static_cast<FakeClock*>(c);
        clock->us_waits.push_back(us);
        clock->us += us + clock->oversleep;
    }
    void advance(int ms) {
        now = static_cast<int>(static_cast<unsigned>(now) + static_cast<unsigned>(ms));
        us += int64_t(ms) * 1000;
    }
};

// A screen that records the dt it is given.
class DtScreen : public State {
public:
    DtScreen(Game& g, std::vector<float>& out) : State(g), dts(out) {}
    void loop(float dt) override { dts.push_back(dt); }
    std::vector<float>& dts;
};

class GameClockTest : public testing::Test {
protected:
    void SetUp() override {
        game.reset(new Game());
        game_init(*game);
        game->clock = GameClock{FakeClock::ticks, FakeClock::delay, FakeClock::reset, &clock, nullptr, nullptr};
    }
    void TearDown() override {
        game->view.unregister_states();
        game.reset();
    }
    TempAppData folder{"game-clock"};
    FakeClock clock;
    std::unique_ptr<Game> game;
};

// Frames end on a grid of exactly 1/60 s: frame k of a grid that starts at 1,000,000 us is due at
// 1,000,000 + k x 16,666.67 us, rounded up (1,016,667; 1,033,334; 1,050,000 ...). A short frame
// sleeps to the grid, a late one keeps it (the next ones catch up) until it is more than 15 frames
// behind; a clock that went back starts it again.
TEST(GameFrameWait, TheGridCases) {
    struct Case {
        const char* what;
        int64_t now;
        GameFrameGrid grid;
        int64_t wait;
        GameFrameGrid next;
    } cases[] = {
        {"5 ms into the frame", 1005000, {1000000, 1}, 11667, {1000000, 2}},
        {"exactly on time", 1016667, {1000000, 1}, 0, {1000000, 2}},
        {"1 ms late", 1017667, {1000000, 1}, 0, {1000000, 2}},
        {"2.5 ms late: the grid holds", 1019167, {1000000, 1}, 0, {1000000, 2}},
        {"a frame and a half late: the next is due already", 1041667, {1000000, 1}, 0, {1000000, 2}},
        {"third frame, due on the whole 50,000 us", 1045000, {1000000, 3}, 5000, {1000000, 4}},
        {"last frame of the second moves the start on", 1980000, {1000000, 59}, 3334, {2000000, 0}},
        {"a 200 ms hitch: held, the next frames catch up", 1216667, {1000000, 1}, 0, {1000000, 2}},
        {"15 frames behind, not more: held", 1266667, {1000000, 1}, 0, {1000000, 2}},
        {"just over 15 frames behind: a new grid from now", 1266668, {1000000, 1}, 0, {1266668, 1}},
        {"a long stall", 1500000, {1000000, 1}, 0, {1500000, 1}},
        {"the clock went back: one frame's wait", 1000000, {1000000, 6}, 16667, {1000000, 2}},
    };
    for (const Case& c : cases) {
        GameFrameWait w = game_frame_wait(c.now, c.grid);
        EXPECT_EQ(w.wait, c.wait) << c.what;
        EXPECT_EQ(w.next.start, c.next.start) << c.what;
        EXPECT_EQ(w.next.frame, c.next.frame) << c.what;
    }
}

TEST(GameFrameWait, DueTimesAreWholeSixtiethsRoundedUp) {
    EXPECT_EQ(game_frame_due({1000000, 0}), 1000000);
    EXPECT_EQ(game_frame_due({1000000, 1}), 1016667);
    EXPECT_EQ(game_frame_due({1000000, 2}), 1033334);
    EXPECT_EQ(game_frame_due({1000000, 3}), 1050000);
    EXPECT_EQ(game_frame_due({1000000, 60}), 2000000);
    EXPECT_EQ(game_frame_due({-5000000, 61}), -3983333);
}

class GameLimiterTest : public GameClockTest {
protected:
    void SetUp() override {
        GameClockTest::SetUp();
        game->clock.micros = FakeClock::micros;
        game->clock.delay_micros = FakeClock::delay_micros;
        clock.us = 5000000;
    }
    // The first frame (which waits a whole frame), then n frames of work_ms each; the time they took.
    int64_t run_frames(int n, int work_ms) {
        _game_paint_tick(*game);
        int64_t start = clock.us;
        clock.us_waits.clear();
        for (int i = 0; i < n; i++) {
            clock.advance(work_ms);
            _game_paint_tick(*game);
        }
        return clock.us - start;
    }
};

TEST_F(GameLimiterTest, SixtyFramesOfFiveMillisecondsTakeOneSecond) {
    EXPECT_EQ(run_frames(60, 5), 1000000);
    // Frames of 16,667, 16,666 and 16,667 us make each 50 ms.
    std::vector<int64_t> waits;
    for (int i = 0; i < 20; i++) waits.insert(waits.end(), {11667, 11666, 11667});
    EXPECT_EQ(clock.us_waits, waits);
    EXPECT_TRUE(clock.waits.empty());  // nothing slept in whole milliseconds
}

TEST_F(GameLimiterTest, OversleepingCostsNoFrames) {
    clock.oversleep = 400;  // a busy machine wakes the sleeper late
    // Each wait is shortened by the previous overrun, so only the last overrun shows.
    EXPECT_EQ(run_frames(60, 5), 1000000);
    EXPECT_EQ(clock.us_waits.front(), 11667 - 400);
    EXPECT_EQ(clock.us_waits.back(), 11667 - 400);
}

// A frame 3.3 ms over is made up by a shorter wait after the next one, on the grid.
TEST_F(GameLimiterTest, ALongFrameIsMadeUpByTheNextOne) {
    _game_paint_tick(*game);
    clock.us_waits.clear();
    clock.advance(20);
    _game_paint_tick(*game);
    EXPECT_TRUE(clock.us_waits.empty());
    clock.advance(5);
    _game_paint_tick(*game);
    EXPECT_EQ(clock.us_waits, (std::vector<int64_t>{8333}));
}

// A stall of many frames is not made up: the grid starts again when it ends.
TEST_F(GameLimiterTest, ALongStallStartsTheGridAgain) {
    _game_paint_tick(*game);
    clock.us_waits.clear();
    clock.advance(500);
    _game_paint_tick(*game);
    EXPECT_TRUE(clock.us_waits.empty());
    clock.advance(5);
    _game_paint_tick(*game);
    EXPECT_EQ(clock.us_waits, (std::vector<int64_t>{11667}));
}

// A busy machine: frames of 0..8 ms, sleeps that end up to 3 ms late and, one in twenty, up to 40 ms
// late (more than two frames). The limiter still makes exactly 60 frames a second: after 6,000 frames
// the last one ends on its due time, 100 s after the grid's start, plus at most one frame's work
// and lateness.
TEST_F(GameLimiterTest, RandomLateWakeUpsKeepExactlySixtyFramesASecond) {
    std::mt19937 random(53);
    std::uniform_int_distribution<int64_t> work(0, 8000), late(0, 3000), very_late(3000, 40000), pick(0, 19);
    int64_t start = clock.us;
    const int frames = 6000;
    for (int i = 0; i <= frames; i++) {
        clock.oversleep = pick(random) == 0 ? very_late(random) : late(random);
        if (i > 0) clock.us += work(random);
        _game_paint_tick(*game);
    }
    // The first tick waits a whole frame: frames + 1 steps of the grid.
    int64_t due = start + int64_t(frames + 1) * 1000000 / 60;
    EXPECT_GE(clock.us, due);
    EXPECT_LE(clock.us, due + 48000);
}

TEST_F(GameLimiterTest, BatteryModeWaitsAnother25Ms) {
    game->settings.vquality = -1;
    _game_paint_tick(*game);
    clock.us_waits.clear();
    clock.waits.clear();
    clock.advance(5);
    _game_paint_tick(*game);
    clock.advance(20);
    _game_paint_tick(*game);
    EXPECT_EQ(clock.us_waits, (std::vector<int64_t>{11667}));
    EXPECT_EQ(clock.waits, (std::vector<int>{25, 25}));
}

// A clock of whole milliseconds (no microsecond pair) paces on them, sleeps rounded up, across the
// int wrap of its readings.
TEST_F(GameClockTest, LimiterOnAMillisecondClockAcrossTheIntWrap) {
    clock.now = INT_MAX - 2;
    _game_paint_tick(*game);
    clock.waits.clear();
    clock.advance(5);  // now negative
    _game_paint_tick(*game);
    EXPECT_EQ(clock.waits, (std::vector<int>{12}));
    // Rounding up holds the grid: 60 frames of 5 ms take 60 x 16.667 ms, give or take the last round.
    clock.waits.clear();
    for (int i = 0; i < 60; i++) {
        clock.advance(5);
        _game_paint_tick(*game);
    }
    int slept = 0;
    for (int w : clock.waits) slept += w;
    EXPECT_NEAR(60 * 5 + slept, 1000, 1);
}

// The driver's own clock: about 60 frames a second, never more. A busy machine wakes sleepers late,
// so only the median frame and the upper bound are held tightly.
TEST(GameLimiterRealClock, HoldsSixtyFramesASecond) {
    TempAppData folder{"game-limiter"};
    Game game;
    const int frames = 150;
    std::vector<double> intervals;
    auto last = std::chrono::steady_clock::now();
    auto start = last;
    for (int i = 0; i < frames; i++) {
        _game_paint_tick(game);
        auto now = std::chrono::steady_clock::now();
        if (i > 0) intervals.push_back(std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    }
    double seconds = std::chrono::duration<double>(last - start).count();
    double fps = (frames - 1) / seconds;
    EXPECT_LE(fps, 60.5);
    EXPECT_GE(fps, 50.0);
    std::sort(intervals.begin(), intervals.end());
    double median = intervals[intervals.size() / 2];
    EXPECT_GE(median, 16.0);
    EXPECT_LE(median, 17.5);
}

TEST_F(GameClockTest, LoopDtIsTheRealTimeClampedToOneSecond) {
    std::vector<float> dts;
    game->view.register_state("dt", new DtScreen(*game, dts));
    game->view.next("dt", -1);
    clock.now = 7000;
    game->loop();  // first loop: no time has passed
    clock.advance(16);
    game->loop();
    clock.advance(3000);  // a stall
    game->loop();
    clock.now = INT_MAX - 4;  // a jump forward of days, then across the wrap
    game->loop();
    clock.advance(10);
    game->loop();
    ASSERT_EQ(dts.size(), 5u);
    EXPECT_FLOAT_EQ(dts[0], 0);
    EXPECT_FLOAT_EQ(dts[1], 0.016f);
    EXPECT_FLOAT_EQ(dts[2], 1);
    EXPECT_FLOAT_EQ(dts[3], 1);
    EXPECT_FLOAT_EQ(dts[4], 0.010f);
    EXPECT_EQ(game->frames, 5);
}

// ---------------------------------------------------------------- the daily reset

class CountedNet : public Net {
public:
    explicit CountedNet(int n) : peers(n) {}
    int count_peers() override { return peers; }
    int peers;
};

class ReportingRunner : public ModsBase {
public:
    explicit ReportingRunner(bool* healthy) : ok(healthy) {}
    bool is_okay() override { return *ok; }
    bool* ok;
};

class DailyResetTest : public GameClockTest {
protected:
    // An idle dedicated server: headless, a server endpoint, a mod in an idle state.
    void serve(int peers, const char* state) {
        game->headless = 1;
        game->server = new CountedNet(peers);
        if (!game->mods) game->mods = new ModsAPI(*game);
        game->mods->params["state"] = var(state);
    }
    bool restarted() { return game->mods && game->mods->params["state"].__str__() == "menu"; }
};

TEST_F(DailyResetTest, IdleServerRestartsItsModOnceADay) {
    serve(0, "idle");
    clock.now = 0;
    game->loop();
    clock.now = 86400000;
    game->loop();
    EXPECT_FALSE(restarted()) << "exactly a day is not more than a day";
    clock.now = 86400001;
    game->loop();
    EXPECT_TRUE(restarted());
    EXPECT_EQ(game->server, nullptr) << "the mod's endpoints close with it";
    EXPECT_EQ(clock.resets, 1);

    // The next one counts from the reset.
    serve(0, "galaxy");
    clock.now = 86400001 + 86400000;
    game->loop();
    EXPECT_FALSE(restarted());
    clock.advance(1);
    game->loop();
    EXPECT_TRUE(restarted());
}

TEST_F(DailyResetTest, NotWithAPeerOrABusyModOrAWindow) {
    struct Case {
        int headless, peers;
        const char* state;
    } cases[] = {{1, 1, "idle"}, {1, 0, "play"}, {1, 0, "lobby"}, {0, 0, "empty"}};
    for (const Case& c : cases) {
        clock.now = 0;
        game.reset(new Game());
        game_init(*game);
        game->clock = GameClock{FakeClock::ticks, FakeClock::delay, FakeClock::reset, &clock, nullptr, nullptr};
        serve(c.peers, c.state);
        game->headless = c.headless;
        game->loop();
        clock.now = 86400001;
        game->loop();
        clock.now = 200000000;
        game->loop();
        EXPECT_FALSE(restarted()) << c.state << " peers " << c.peers;
        EXPECT_NE(game->server, nullptr);
        EXPECT_EQ(clock.resets, 0);
        delete game->server;
        game->server = nullptr;
        delete game->mods;
        game->mods = nullptr;
    }
}

TEST_F(DailyResetTest, CountsPastTheIntWrapAndPastLongBusySpells) {
    serve(1, "idle");  // a peer for a month
    clock.now = INT_MAX - 1000;
    game->loop();
    for (int day = 0; day < 30; day++) {
        clock.advance(86400000);
        game->loop();
    }
    EXPECT_FALSE(restarted());
    static_cast<CountedNet*>(game->server)->peers = 0;  // the last player leaves
    clock.advance(16);
    game->loop();
    EXPECT_TRUE(restarted());
}

TEST_F(DailyResetTest, CrashPolicyOfAFailedMod) {
    struct Case {
        int crash;
        bool quits, restarts;  // restarts: once the first pause of 1 s is over
    } cases[] = {{GAME_CRASH_WAIT, false, false}, {GAME_CRASH_EXIT, true, false}, {GAME_CRASH_RESTART, false, true}};
    for (const Case& c : cases) {
        serve(1, "play");
        bool healthy = true;
        game->quit = 0;
        game->crash = c.crash;
        delete game->runner;
        game->runner = new ReportingRunner(&healthy);
        game->loop();
        EXPECT_EQ(game->quit, 0);
        EXPECT_FALSE(restarted());
        healthy = false;
        game->loop();
        EXPECT_EQ(game->quit != 0, c.quits) << c.crash;
        EXPECT_FALSE(restarted()) << c.crash;
        clock.advance(999);
        game->loop();
        EXPECT_FALSE(restarted()) << c.crash;
        clock.advance(1);
        game->loop();
        EXPECT_EQ(restarted(), c.restarts) << c.crash;
        delete game->server;
        game->server = nullptr;
    }
}

// -crash restart: a mod that keeps failing soon after each start waits twice as long before the next,
// up to 30 s; one that ran a minute before it failed waits 1 s again.
TEST_F(DailyResetTest, CrashRestartPausesGrowWhileTheModKeepsFailing) {
    const struct Step {
        int ran_ms;    // healthy since its start, before it fails
        int pause_ms;  // from the failure to the restart
    } steps[] = {{0, 1000},     {0, 2000},     {500, 4000},    {0, 8000}, {0, 16000}, {0, 30000},
                 {0, 30000},    {59000, 30000}, {60000, 1000}, {0, 2000}};
    game->crash = GAME_CRASH_RESTART;
    bool healthy = true;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.pause_ms);
        serve(1, "play");
        delete game->runner;
        game->runner = new ReportingRunner(&healthy);
        healthy = true;
        clock.advance(s.ran_ms);
        game->loop();
        healthy = false;
        game->loop();
        int waited = 0;
        while (!restarted() && waited <= 60000) {
            clock.advance(100);
            waited += 100;
            game->loop();
        }
        EXPECT_EQ(waited, s.pause_ms);
        delete game->server;
        game->server = nullptr;
    }
}

// ---------------------------------------------------------------- starting the mod

// A mod file in the test's folder that records what it saw when it started.
std::string write_mod(const std::filesystem::path& folder) {
    std::filesystem::path file = folder / "m.lua";
    std::ofstream(file) << "function _init() ov_param_set('seen', ov_param_get('color')) end\n"
                           "function _loop(dt) end\n"
                           "function _event(e) end\n";
    return file.string();
}

TEST_F(GameClockTest, ModStartsWithTheCommandLinePairsUnderTheInitialOnesAndTheCallersOver) {
    Args keep({"orvane", "-headless", "-port", "7000", "-mod", "m.lua", "-version", "0.1", "-color", "red",
               "-speed", "9", "-tab", "x"});
    game->args(keep.argc(), keep.argv.data());
    game->mod_select.path = write_mod(folder.root);
    var extra(4, 0);
    extra["tab"] = var("play");
    mods_restart(*game, 1, extra);
    ASSERT_NE(game->mods, nullptr);
    ASSERT_NE(game->runner, nullptr);
    EXPECT_TRUE(game->runner->is_okay()) << (game->mods->log.empty() ? "" : game->mods->log[0]);
    var& params = game->mods->params;
    EXPECT_EQ(params["seen"].__str__(), "red") << "the mod starts with its pairs in place";
    EXPECT_EQ(params["version"].__str__(), "1.9.6");
    EXPECT_DOUBLE_EQ(params["speed"].__num__(), 1.0);
    EXPECT_EQ(params["tab"].__str__(), "play");
    EXPECT_EQ(params["state"].__str__(), "menu");
    EXPECT_DOUBLE_EQ(params["headless"].__num__(), 1);
    EXPECT_DOUBLE_EQ(params["port"].__num__(), 7000);
    EXPECT_EQ(params["vinfo"].__str__(), std::string("1.9.6-Desktop-") + _get_game_platform() + "-ZOZ");
    EXPECT_EQ(params["gsize"].__str__(), "phone");
    EXPECT_FALSE(params.__has__(var("mod"))) << "the shell's own options are not the mod's";
}

TEST(GameStart, HeadlessStartRunsTheModAndAGameIsMadeOnce) {
    TempAppData folder("game-start");
    std::string mod = write_mod(folder.root);
    Args keep({"orvane", "-headless", "-mod", mod, "-color", "green"});
    EXPECT_TRUE(game_is_quit()) << "no game yet";
    game_loop();  // nothing to do without a game
    game_init(keep.argc(), keep.argv.data());
    Game* game = game_this();
    ASSERT_NE(game, nullptr);
    game_init(keep.argc(), keep.argv.data());
    EXPECT_EQ(game_this(), game) << "a second call makes no second game";
    EXPECT_EQ(game->state, 1);
    EXPECT_EQ(game->settings.version, 6);
    EXPECT_EQ(strlen(game->settings.udid), 32u) << "a dedicated server has its device id too";
    EXPECT_EQ(game->mod_select.path, mod);
    ASSERT_NE(game->runner, nullptr);
    EXPECT_TRUE(game->runner->is_okay());
    EXPECT_EQ(game->mods->params["seen"].__str__(), "green");
    EXPECT_FALSE(game_is_quit());
    // The screens are registered all the same, but nothing opens a window or switches screens.
    EXPECT_NE(game->view.find_state("menus_main"), nullptr);
    EXPECT_NE(game->view.find_state("menus_preboard"), nullptr);
    EXPECT_STREQ(game->view.cur, "");
    int vfull = game->settings.vfull;
    Event ctrl_f{};
    ctrl_f.type = 6;
    ctrl_f.key = 43;
    ctrl_f.mods = 2;
    game_event(ctrl_f);
    game->do_chvideo();
    EXPECT_EQ(game->settings.vfull, vfull);
    EXPECT_EQ(driver_sdl2_window(), nullptr);
    Event quit{};
    quit.type = 1;
    game_event(quit);
    EXPECT_TRUE(game_is_quit());
    game_deinit();
    EXPECT_TRUE(game_is_quit());
    EXPECT_EQ(game_this(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(folder.root / "Orvane 2" / "settings-cloud.dat"));
}

// A save killed between writing its temporary file and the rename leaves that file; the next start
// of the program removes it, and a file that only looks like one stays.
TEST(GameStart, AStartRemovesWhatAnInterruptedSaveLeft) {
    TempAppData folder("game-sweep");
    const std::filesystem::path user = folder.root / "Orvane 2";
    std::filesystem::create_directories(user);
    std::ofstream(user / "news.txt.Ab12cD") << "a file of the player's";
    pid_t saver = fork();
    ASSERT_GE(saver, 0);
    if (saver == 0) {
        driver_init(0);
        driver_set_gamename("Orvane 2");
        _driver_file_save_hook = [](const char*, const char*) { raise(SIGKILL); };
        driver_doc_save("news.txt", "new", 3);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(saver, &status, 0), saver);
    ASSERT_TRUE(WIFSIGNALED(status));
    auto leftovers = [&] {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(user))
            count += ryn_temp_name_pid(entry.path().filename().c_str()) == saver;
        return count;
    };
    ASSERT_EQ(leftovers(), 1);

    pid_t start = fork();
    ASSERT_GE(start, 0);
    if (start == 0) {
        if (!freopen("/dev/null", "w", stdout)) _exit(2);
        Args keep({"orvane", "-headless"});  // no mod: the start ends after its first steps
        game_init(keep.argc(), keep.argv.data());
        _exit(0);
    }
    ASSERT_EQ(waitpid(start, &status, 0), start);
    EXPECT_EQ(leftovers(), 0);
    EXPECT_TRUE(std::filesystem::exists(user / "news.txt.Ab12cD"));
}

// game_init of an object does what the start does first: the game becomes current and every
// family registers its screens, held by that game; they go when it does.
TEST(GameStart, GameInitOfAnObjectRegistersTheScreens) {
    const char* names[] = {"menus_preboard", "menus_main", "menus_about", "test",         "test_magnetset",
                           "states_lobby",   "states_play", "states_xlobby", "menus_webiap"};
    std::unique_ptr<Game> first(new Game()), second(new Game());
    game_init(*first);
    game_init(*second);
    EXPECT_EQ(game_this(), second.get());
    for (const char* name : names) {
        State* screen = second->view.find_state(name);
        ASSERT_NE(screen, nullptr) << name;
        EXPECT_EQ(&screen->game, second.get()) << name << " belongs to the latest game";
    }
    first.reset();
    EXPECT_NE(second->view.find_state("menus_main"), nullptr) << "another game's end leaves them";
    second.reset();
    EXPECT_TRUE(_game_states.empty());
}

// ---------------------------------------------------------------- events

class CountingScreen : public State {
public:
    explicit CountingScreen(Game& g) : State(g) {}
    void init() override { inits++; }
    void deinit() override { deinits++; }
    void event(Event e) override { types.push_back(e.type); }
    int inits = 0, deinits = 0;
    std::vector<int> types;
};

TEST_F(GameClockTest, PostResetRebuildsTheTopScreenAndKeepsTheSendPercentage) {
    CountingScreen* screen = new CountingScreen(*game);
    game->view.register_state("top", screen);
    game->view.next("top", -1);
    game->ui.percent = 35;
    game->ui.initialised = 1;
    game->ui.screen_set = 1;
    game_post_reset(*game);
    EXPECT_EQ(screen->deinits, 1);
    EXPECT_EQ(screen->inits, 2);
    EXPECT_EQ(game->ui.initialised, 0);
    EXPECT_EQ(game->ui.screen_set, 0);
    EXPECT_EQ(game->ui.percent_next, 35);
}

TEST_F(GameClockTest, MouseEventsReachTheScreenRawThenGeneric) {
    CountingScreen* screen = new CountingScreen(*game);
    game->view.register_state("top", screen);
    game->view.next("top", -1);
    for (int type : {11, 12, 13, 6, 4}) {
        Event e{};
        e.type = type;
        game->event(e);
    }
    EXPECT_EQ(screen->types, (std::vector<int>{11, 8, 12, 9, 13, 10, 6, 4}));
    // Headless, only quit and the social login words are handled.
    screen->types.clear();
    game->headless = 1;
    Event click{};
    click.type = 11;
    game->event(click);
    EXPECT_TRUE(screen->types.empty());
}

}  // namespace
