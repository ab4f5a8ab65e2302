// The mods we ship, started the way the game starts them and run headless at 60 frames a second:
// each runs ten seconds without a Lua error, and each game ends with a winner when bots, or this
// test's scripted player, play it. The practice game keeps its progress where the menus read it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "game.h"
#include "ryn_json.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "mods_misc.h"
#include "orvane_loop.h"
#include "orvane_misc.h"
#include "orvane.h"
#include "ryn_driver.h"
#include "ryn_driver_steam.h"
#include "states.h"
#include "user_folder_fixture.h"

namespace {

namespace fs = std::filesystem;

const float FRAME = 1.0f / 60;

class DefaultMods : public testing::Test {
protected:
    void SetUp() override {
        const char* data = getenv("ORVANE_DATA");
        ASSERT_NE(data, nullptr) << "ORVANE_DATA names the build's data folder";
        data_dir = data;
        // The game runs from the folder that holds data/, where a mod's require finds the shared parts.
        old_dir = fs::current_path();
        fs::current_path(data_dir.parent_path());
        driver_init(0);
        driver_set_gamename("Orvane 2");
        game.reset(new Game());
        game_init(*game);
        game->headless = 1;
    }
    void TearDown() override {
        mods_deinit(*game);
        game.reset();
        driver_deinit();
        fs::current_path(old_dir);
    }

    // Starts a mod from the data folder as a launcher does, with the launcher's parameters.
    void start(const std::string& mod, var extra = var(4, 0)) {
        game->mod_select.builtin = 0;
        game->mod_select.path = (data_dir / mod).string();
        mods_restart(*game, 1, extra);
        ASSERT_NE(game->mods, nullptr);
        ASSERT_TRUE(healthy()) << last_log();
    }

    bool healthy() { return game->runner && game->runner->is_okay(); }
    std::string last_log() {
        std::string text;
        if (game->mods)
            for (size_t k = 0; k < game->mods->log.size() && k < 8; k++) text += game->mods->log[k] + "\n";
        return text;
    }
    std::string param(const char* key) {
        var v = game->mods->param_get(key);
        return v.__type__() == 0 ? std::string() : v.__str__();
    }
    double number(const char* key) { return static_cast<double>(game->mods->param_get(key)); }
    void set(const char* key, var value) { game->mods->param_set(key, value); }
    void click(const char* value) {
        var e(4, 0);
        e["type"] = var("onclick");
        e["value"] = var(value);
        mods_event(*game, e);
    }

    // One headless frame as the dedicated server runs it.
    void frame() { run_the_game_sim(*game, FRAME); }
    // One frame of the main menu, which steps the world itself whatever the mod's state.
    void menu_frame() {
        if (game->runner) game->runner->loop(FRAME);
        mods_loop(*game);
        sys_loop(game->world, FRAME, 0);
    }

    // Runs frames until the mod names a winner or the frame budget is spent; false on a Lua error.
    bool run_until_winner(int frames, bool menu = false) {
        for (int k = 0; k < frames && param("winner").empty(); k++) {
            if (scripted) play_for_player();
            menu ? menu_frame() : frame();
            if (!healthy()) return false;
        }
        return true;
    }

    // The local player, played by this test: once a simulated second, every planet of the player
    // with ships to spare sends most of them to the nearest planet it can take.
    void play_for_player() {
        Orvane& world = game->world;
        if (world.time < next_move) return;
        next_move = world.time + 1.0f;
        int me = static_cast<int>(number("player"));
        if (me <= 0 || !item_live(world, me)) return;
        for (int from = 1; from < world.high_water; from++) {
            const Item& a = world.items[from];
            if (a.in_use != 1 || !a.has_planet || a.owner_n != me || a.ships_value < 12) continue;
            int best = 0;
            float best_d = 1e30f;
            for (int to = 1; to < world.high_water; to++) {
                const Item& b = world.items[to];
                if (b.in_use != 1 || !b.has_planet || b.owner_n == me || b.ships_value * 1.3f + 2 > a.ships_value * 0.7f)
                    continue;
                float d = std::hypot(b.position_x - a.position_x, b.position_y - a.position_y);
                if (d < best_d) best_d = d, best = to;
            }
            if (best) ov_send(world, 70, from, best);
        }
    }

    // Ten simulated seconds at 60 frames a second without a Lua error.
    void ten_seconds(bool menu = false) {
        for (int k = 0; k < 600; k++) {
            menu ? menu_frame() : frame();
            ASSERT_TRUE(healthy()) << "frame " << k << "\n" << last_log();
        }
    }

    fs::path data_dir, old_dir;
    TempAppData appdata{"defmods"};
    std::unique_ptr<Game> game;
    bool scripted = false;
    float next_move = 0;
};

// ---------------------------------------------------------------- the demo behind the main menu

TEST_F(DefaultMods, DemoKeepsItsStateWhileBotsPlayToAWinnerAndAgain) {
    start("mod_demo.lua");
    EXPECT_EQ(param("state"), "demo") << "the main menu stays on screen";
    ten_seconds(true);
    EXPECT_EQ(param("state"), "demo");
    // The bots fight: planets change hands within the first minutes and one bot is left.
    ASSERT_TRUE(run_until_winner(60 * 300, true)) << last_log();
    std::string winner = param("winner");
    ASSERT_FALSE(winner.empty());
    EXPECT_NE(winner, "nobody");
    // A few seconds later a new galaxy begins and the winner is cleared.
    for (int k = 0; k < 60 * 6; k++) menu_frame();
    EXPECT_TRUE(healthy()) << last_log();
    EXPECT_EQ(param("winner"), "");
    EXPECT_EQ(param("state"), "demo");
}

// ---------------------------------------------------------------- the games

struct GameCase {
    const char* mod;
    std::vector<std::pair<const char*, var>> params;  // the launcher's and the mod's own
    const char* click;                               // a button the player presses first, or null
    bool scripted;                                   // this test plays the local player's seat
};

std::vector<GameCase> game_cases() {
    return {
        {"mod_practice.lua", {}, nullptr, true},
        {"mod_classic.lua", {}, nullptr, false},
        {"mod_classic.lua", {{"bots", var(1)}}, nullptr, true},
        {"mod_turns.lua", {{"plan", var(0.25)}, {"turns", var(30)}}, nullptr, true},
        {"mod_botwar.lua", {}, "pick:Blitz", false},
        {"mod_bricks.lua", {}, nullptr, true},
        {"mod_bricks.lua", {{"rows", var(1)}}, nullptr, false},
        {"mod_quennox_frustration.lua", {}, nullptr, true},
        {"mod_zephrim.lua", {{"goal", var(40)}}, nullptr, false},
        {"OrvaneLegends/OrvaneLegends.lua", {}, "challenge", true},
    };
}

TEST_F(DefaultMods, EachGameRunsTenSecondsAndEndsWithAWinner) {
    for (const GameCase& c : game_cases()) {
        SCOPED_TRACE(c.mod);
        var extra(4, 0);
        for (const auto& p : c.params) extra[p.first] = p.second;
        start(c.mod, extra);
        // Played as in a window, where a line in the mod log would put the console strip over the game.
        game->mods->params["headless"] = var();
        if (c.click) click(c.click);
        ASSERT_TRUE(healthy()) << last_log();
        EXPECT_EQ(param("winner"), "");
        std::string state = param("state");
        EXPECT_TRUE(state == "play" || state == "scene") << state;
        scripted = c.scripted;
        next_move = 0;
        ten_seconds();
        EXPECT_EQ(param("winner"), "") << "nobody has won after ten seconds";
        // Eight world steps a frame: at most fifteen simulated minutes.
        set("ticks", var(8));
        ASSERT_TRUE(run_until_winner(60 * 900 / 8)) << last_log();
        EXPECT_FALSE(param("winner").empty()) << "time " << game->world.time;
        EXPECT_EQ(param("state"), "dialog") << "the result page is shown";
        EXPECT_NE(param("html").find("onclick='quit'"), std::string::npos) << param("html");
        EXPECT_TRUE(game->mods->log.empty()) << "a whole game printed nothing:\n" << last_log();
        mods_deinit(*game);
    }
}

// ---------------------------------------------------------------- what the mods name

// Every sound and music the shipped mods play by a written-out name is in the data folder.
TEST_F(DefaultMods, EverySoundAModNamesIsShipped) {
    std::regex call("ov_play_(sound|music)\\(\"([^\"]*)\"\\)");
    int named = 0;
    for (const auto& entry : fs::recursive_directory_iterator(data_dir)) {
        if (entry.path().extension() != ".lua") continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        std::string source = text.str();
        for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it) {
            std::string name = (*it)[2];
            named++;
            bool found = fs::exists(data_dir / (name + ".wav")) || fs::exists(data_dir / (name + ".ogg"));
            EXPECT_TRUE(found) << entry.path().filename() << " plays " << name;
        }
    }
    EXPECT_GT(named, 0) << "the frustration mode's revolts are heard";
}

// ---------------------------------------------------------------- the practice game and its save

TEST_F(DefaultMods, FirstPracticeGameIsGentleAndItsWinRaisesTheRankTheMenusRead) {
    var first(4, 0);
    first["first"] = var(true);
    start("mod_practice.lua", first);
    EXPECT_EQ(param("state"), "play");
    EXPECT_GT(number("player"), 0) << "the player has a seat";
    EXPECT_NE(param("status").find("Drag"), std::string::npos) << "the first hint: " << param("status");
    EXPECT_TRUE(driver_cloud_load("mod_practice.bin").empty()) << "nothing is saved before a game ends";

    scripted = true;
    set("ticks", var(8));
    ASSERT_TRUE(run_until_winner(60 * 900 / 8)) << last_log();
    EXPECT_EQ(param("winner"), "You") << "one slow bot loses to a player who keeps attacking";
    EXPECT_EQ(param("state"), "dialog");

    // rank 1 + one win = 2; the main menu then sends the player to the login.
    var save;
    std::string text = driver_cloud_load("mod_practice.bin");
    ASSERT_EQ(json_decode(save, text.c_str(), static_cast<int>(text.size())), 0) << text;
    EXPECT_EQ(static_cast<double>(save["rank"]), 2) << text;
    EXPECT_EQ(static_cast<double>(save["wins"]), 1) << text;
    EXPECT_EQ(static_cast<double>(save["games"]), 1) << text;

    // Once past the first game, "first" no longer makes a gentle game.
    mods_deinit(*game);
    start("mod_practice.lua", first);
    EXPECT_EQ(param("status").find("Drag"), std::string::npos) << param("status");
    EXPECT_NE(param("status").find("rank 2"), std::string::npos) << param("status");
}

TEST_F(DefaultMods, LostPracticeGameCountsTheGameButKeepsTheRank) {
    driver_cloud_save("mod_practice.bin", "{\"rank\":3,\"wins\":2,\"games\":4}", 30);
    start("mod_practice.lua");
    EXPECT_NE(param("status").find("rank 3"), std::string::npos) << param("status");
    // Nobody plays the player's seat: the bots take it.
    set("ticks", var(8));
    ASSERT_TRUE(run_until_winner(60 * 900 / 8)) << last_log();
    EXPECT_NE(param("winner"), "You");
    EXPECT_NE(param("html").find("Defeated"), std::string::npos) << param("html");
    var save;
    std::string text = driver_cloud_load("mod_practice.bin");
    ASSERT_EQ(json_decode(save, text.c_str(), static_cast<int>(text.size())), 0) << text;
    EXPECT_EQ(static_cast<double>(save["rank"]), 3) << text;
    EXPECT_EQ(static_cast<double>(save["wins"]), 2) << text;
    EXPECT_EQ(static_cast<double>(save["games"]), 5) << text;

    // "Play again" starts a fresh game.
    click("again");
    EXPECT_EQ(param("winner"), "");
    EXPECT_EQ(param("state"), "play");
    EXPECT_EQ(param("html"), "");
}

TEST_F(DefaultMods, UnreadablePracticeSaveStartsAtRankOne) {
    driver_cloud_save("mod_practice.bin", "not json", 8);
    start("mod_practice.lua");
    EXPECT_NE(param("status").find("rank 1"), std::string::npos) << param("status");
}

// ---------------------------------------------------------------- pages every game shares

TEST_F(DefaultMods, PauseResumeAndQuitInEveryGame) {
    struct Case {
        const char* mod;
        const char* click;       // to get into the game first
        const char* play_state;  // where "Resume" goes back to
    } cases[] = {
        {"mod_practice.lua", nullptr, "play"}, {"mod_classic.lua", nullptr, "play"},
        {"mod_turns.lua", nullptr, "play"},    {"mod_botwar.lua", "pick:", "scene"},
        {"mod_bricks.lua", nullptr, "play"},   {"mod_quennox_frustration.lua", nullptr, "play"},
        {"mod_zephrim.lua", nullptr, "play"},  {"OrvaneLegends/OrvaneLegends.lua", "challenge", "play"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mod);
        start(c.mod);
        if (c.click) click(c.click);
        EXPECT_EQ(param("state"), c.play_state);
        var pause(4, 0);
        pause["type"] = var("pause");
        mods_event(*game, pause);
        EXPECT_EQ(param("state"), "pause");
        EXPECT_NE(param("html").find("onclick='resume'"), std::string::npos) << param("html");
        click("resume");
        EXPECT_EQ(param("state"), c.play_state);
        click("quit");
        EXPECT_EQ(param("state"), "quit");
        EXPECT_TRUE(healthy()) << last_log();
        mods_deinit(*game);
    }
}

// ---------------------------------------------------------------- the rules of each mode

// The user item named name, 0 when there is none.
int user_named(Orvane& world, const char* name) {
    for (int n = 1; n < world.high_water; n++) {
        const Item& item = world.items[n];
        if (item.in_use == 1 && item.has_user && strcmp(item.title_value, name) == 0) return n;
    }
    return 0;
}

int planet_named(Orvane& world, const char* name) {
    for (int n = 1; n < world.high_water; n++) {
        const Item& item = world.items[n];
        if (item.in_use == 1 && item.has_planet && strcmp(item.title_value, name) == 0) return n;
    }
    return 0;
}

// Planets of one owner, fullest first.
std::vector<int> planets_of(Orvane& world, int owner) {
    std::vector<int> found;
    for (int n = 1; n < world.high_water; n++) {
        const Item& item = world.items[n];
        if (item.in_use == 1 && item.has_planet && item.owner_n == owner) found.push_back(n);
    }
    return found;
}

TEST_F(DefaultMods, TurnsOpenOrdersOnlyWhileTheGalaxyStandsStill) {
    var extra(4, 0);
    extra["plan"] = var(1.0);
    start("mod_turns.lua", extra);
    Orvane& world = game->world;
    int me = static_cast<int>(number("player"));
    ASSERT_GT(me, 0);
    EXPECT_EQ(number("speed"), 0) << "the first turn begins with orders";
    EXPECT_EQ(world.items[me].ui_to_mask, 15);
    for (int k = 0; k < 50; k++) frame();
    EXPECT_EQ(number("speed"), 0) << "a second of orders has not passed";
    EXPECT_FLOAT_EQ(world.time, 0) << "nothing moves while orders are given";
    for (int k = 0; k < 20; k++) frame();
    EXPECT_EQ(number("speed"), 1) << "after a second the galaxy moves";
    EXPECT_EQ(world.items[me].ui_to_mask, 0) << "and no orders are taken";
    float moved = world.time;
    EXPECT_GT(moved, 0);
    // Four seconds of moving, then orders again.
    for (int k = 0; k < 240; k++) frame();
    EXPECT_EQ(number("speed"), 0);
    EXPECT_EQ(world.items[me].ui_to_mask, 15);
    EXPECT_NEAR(world.time, 4.0f, 0.05f);
    EXPECT_NE(param("status").find("Turn 2"), std::string::npos) << param("status");
}

TEST_F(DefaultMods, BrickGameEndsWhenABaseFalls) {
    start("mod_bricks.lua");
    Orvane& world = game->world;
    int mason = user_named(world, "Mason");
    int me = static_cast<int>(number("player"));
    ASSERT_GT(mason, 0);
    // Mason's base is the planet of his making the most ships.
    int base = 0;
    for (int p : planets_of(world, mason))
        if (!base || world.items[p].ships_production > world.items[base].ships_production) base = p;
    ASSERT_GT(base, 0);
    for (int k = 0; k < 60; k++) frame();
    EXPECT_EQ(param("winner"), "");
    ov_chown(world, base, me);
    for (int k = 0; k < 40; k++) frame();
    EXPECT_EQ(param("winner"), "You") << "Mason still holds his outposts, but the base has fallen";
}

TEST_F(DefaultMods, FrustrationTurnsTheFullestPlanetNeutral) {
    var extra(4, 0);
    extra["unrest"] = var(2);
    start("mod_quennox_frustration.lua", extra);
    Orvane& world = game->world;
    int neutral = user_named(world, "neutral");
    ASSERT_GT(neutral, 0);
    int me = static_cast<int>(number("player"));
    int home = planets_of(world, me)[0];
    world.items[home].ships_value = 500;  // by far the fullest planet
    for (int k = 0; k < 110; k++) frame();
    EXPECT_EQ(world.items[home].owner_n, me) << "not yet: unrest comes after two seconds";
    for (int k = 0; k < 20; k++) frame();
    EXPECT_EQ(world.items[home].owner_n, neutral);
    // 500 and just under two seconds at two ships a second, halved and rounded down.
    EXPECT_NEAR(world.items[home].ships_value, 251, 1) << "half of its ships stay";
}

TEST_F(DefaultMods, ZephrimScoresForItsHolder) {
    var extra(4, 0);
    extra["goal"] = var(5);
    start("mod_zephrim.lua", extra);
    Orvane& world = game->world;
    int zephrim = planet_named(world, "Zephrim");
    ASSERT_GT(zephrim, 0);
    int me = static_cast<int>(number("player"));
    ov_chown(world, zephrim, me);
    world.items[zephrim].ships_value = 5000;  // nobody takes it back in five seconds
    for (int k = 0; k < 60 * 4; k++) frame();
    EXPECT_EQ(param("winner"), "") << "four points are not five";
    for (int k = 0; k < 60 * 2; k++) frame();
    EXPECT_EQ(param("winner"), "You");
}

TEST_F(DefaultMods, BotWarTalliesThePick) {
    start("mod_botwar.lua");
    EXPECT_EQ(param("state"), "overlay") << "the pick comes first";
    float before = game->world.time;
    for (int k = 0; k < 30; k++) frame();
    EXPECT_EQ(game->world.time, before) << "the war waits for the pick";
    click("pick:Blitz");
    EXPECT_EQ(param("state"), "scene");
    EXPECT_EQ(number("player"), 0) << "the player only watches";
    set("ticks", var(8));
    ASSERT_TRUE(run_until_winner(60 * 900 / 8)) << last_log();
    var tally;
    std::string text = driver_cloud_load("mod_botwar.bin");
    ASSERT_EQ(json_decode(tally, text.c_str(), static_cast<int>(text.size())), 0) << text;
    bool right = param("winner") == "Blitz";
    EXPECT_EQ(static_cast<double>(tally["right"]), right ? 1 : 0) << text;
    EXPECT_EQ(static_cast<double>(tally["wrong"]), right ? 0 : 1) << text;
}

TEST_F(DefaultMods, LegendsLadderClimbsOnAWinAndKeepsTheRung) {
    driver_cloud_save("OrvaneLegends.bin", "{\"beaten\":1}", 12);
    start("OrvaneLegends/OrvaneLegends.lua");
    EXPECT_EQ(param("state"), "menu") << "the ladder page first";
    EXPECT_NE(param("html").find("Challenge Brann"), std::string::npos) << param("html");
    click("challenge");
    EXPECT_EQ(param("state"), "play");
    Orvane& world = game->world;
    int me = static_cast<int>(number("player"));
    int brann = user_named(world, "Brann");
    ASSERT_GT(brann, 0);
    // Brann starts with twice the ships of a home.
    std::vector<int> his = planets_of(world, brann);
    ASSERT_EQ(his.size(), 1u);
    EXPECT_FLOAT_EQ(world.items[his[0]].ships_value, 200);
    // The player takes his only planet.
    ov_chown(world, his[0], me);
    for (int k = 0; k < 40; k++) frame();
    EXPECT_EQ(param("winner"), "You");
    EXPECT_EQ(driver_cloud_load("OrvaneLegends.bin"), "{\"beaten\":2}");
    click("ladder");
    EXPECT_EQ(param("state"), "menu");
    EXPECT_NE(param("html").find("Challenge Cyra"), std::string::npos) << param("html");
}

// ---------------------------------------------------------------- the server and client pair, headless

var net_event(const char* type, const char* uid, const char* name = "", const char* value = "") {
    var e(4, 0);
    e["type"] = var(type);
    e["uid"] = var(uid);
    e["name"] = var(name);
    e["value"] = var(value);
    return e;
}

int user_with_uid(Orvane& world, const char* uid) {
    for (int n = 1; n < world.high_water; n++) {
        const Item& item = world.items[n];
        if (item.in_use == 1 && item.has_user && strncmp(item.user_uid, uid, sizeof(item.user_uid)) == 0) return n;
    }
    return 0;
}

TEST_F(DefaultMods, ServerSeatsPlayersFillsSeatsWithBotsAndPlaysRounds) {
    var extra(4, 0);
    extra["port"] = var(0);  // nobody joins over the network here: the test hands the mod its events
    extra["seats"] = var(3);
    start("mod_server.lua", extra);
    EXPECT_EQ(param("state"), "idle") << "nobody is connected";
    ten_seconds();
    Orvane& world = game->world;

    mods_event(*game, net_event("net:join", "u-ann", "Ann"));
    EXPECT_EQ(param("state"), "play");
    int ann = user_with_uid(world, "u-ann");
    ASSERT_GT(ann, 0);
    EXPECT_STREQ(world.items[ann].title_value, "Ann");
    EXPECT_FALSE(world.items[ann].has_bot);
    int bots = 0;
    for (int n = 1; n < world.high_water; n++)
        if (world.items[n].in_use == 1 && world.items[n].has_user && world.items[n].has_bot) bots++;
    EXPECT_EQ(bots, 2) << "three seats: Ann and two bots";

    // A second player takes over a bot's seat; leaving hands it back to a bot.
    mods_event(*game, net_event("net:join", "u-bo", "Bo"));
    int bo = user_with_uid(world, "u-bo");
    ASSERT_GT(bo, 0);
    EXPECT_FALSE(world.items[bo].has_bot);
    EXPECT_FALSE(planets_of(world, bo).empty()) << "the seat comes with the bot's planets";
    mods_event(*game, net_event("net:leave", "u-bo"));
    EXPECT_TRUE(world.items[bo].has_bot);
    EXPECT_EQ(user_with_uid(world, "u-bo"), 0);

    // Ann does nothing: the bots play the round to its end, and a new round follows.
    set("ticks", var(8));
    ASSERT_TRUE(run_until_winner(60 * 900 / 8)) << last_log();
    EXPECT_FALSE(param("winner").empty());
    // The break is five seconds of the wall clock, however many steps a frame runs.
    for (int k = 0; k < 60; k++) frame();
    EXPECT_FALSE(param("winner").empty()) << "a second later the result is still up";
    for (int k = 0; k < 4 * 60 + 10; k++) frame();
    EXPECT_EQ(param("winner"), "") << "five seconds later the next round has begun";
    EXPECT_GT(user_with_uid(world, "u-ann"), 0) << "with Ann in it";

    mods_event(*game, net_event("net:leave", "u-ann"));
    EXPECT_EQ(param("state"), "idle") << "the last player left";
    EXPECT_TRUE(healthy()) << last_log();
}

// One who joins between rounds gets no seat on the finished round's map: the next round seats
// whoever waits then, and one who left meanwhile is not in it.
TEST_F(DefaultMods, ServerSeatsWhoJoinsBetweenRoundsInTheNextRound) {
    var extra(4, 0);
    extra["port"] = var(0);
    extra["seats"] = var(3);
    extra["round"] = var(3);
    start("mod_server.lua", extra);
    Orvane& world = game->world;
    mods_event(*game, net_event("net:join", "u-ann", "Ann"));
    ASSERT_TRUE(run_until_winner(60 * 10)) << last_log();
    ASSERT_FALSE(param("winner").empty());

    mods_event(*game, net_event("net:join", "u-bo", "Bo"));
    mods_event(*game, net_event("net:join", "u-cy", "Cy"));
    EXPECT_EQ(user_with_uid(world, "u-bo"), 0) << "no seat on the finished map";
    mods_event(*game, net_event("net:leave", "u-cy"));
    EXPECT_TRUE(healthy()) << last_log();

    for (int k = 0; k < 6 * 60; k++) frame();
    EXPECT_EQ(param("winner"), "") << "five seconds later the next round has begun";
    int bo = user_with_uid(world, "u-bo");
    ASSERT_GT(bo, 0);
    EXPECT_FALSE(world.items[bo].has_bot);
    EXPECT_STREQ(world.items[bo].title_value, "Bo");
    EXPECT_GT(user_with_uid(world, "u-ann"), 0);
    EXPECT_EQ(user_with_uid(world, "u-cy"), 0) << "gone before the round began";
    EXPECT_TRUE(healthy()) << last_log();
}

// A player who leaves hands the seat to a bot that goes by a bot's name: when that bot wins, the round's
// winner is the bot, never the player who left.
TEST_F(DefaultMods, ServerNamesTheBotInALeftPlayersSeatAsItsWinner) {
    var extra(4, 0);
    extra["port"] = var(0);
    extra["seats"] = var(2);
    start("mod_server.lua", extra);
    Orvane& world = game->world;
    mods_event(*game, net_event("net:join", "u-ann", "Ann"));
    int ann = user_with_uid(world, "u-ann");
    ASSERT_GT(ann, 0);
    mods_event(*game, net_event("net:join", "u-bo", "Bo"));
    ASSERT_GT(user_with_uid(world, "u-bo"), 0);
    mods_event(*game, net_event("net:leave", "u-ann"));
    EXPECT_STREQ(world.items[ann].title_value, "Bot 1") << "the map names the bot";
    // The round ends at once: both seats hold their first ships, and a tie goes to the earlier seat,
    // Ann's former one.
    set("round", var(0));
    ASSERT_TRUE(run_until_winner(10)) << last_log();
    EXPECT_EQ(param("winner"), "Bot 1");
    EXPECT_TRUE(healthy()) << last_log();
}

// Names that read alike (case aside, lookalike letters) are shown apart: the later one gets " (2)",
// cut to the 15 bytes the map shows; a name is free again once its player has left. A name that reads
// as a bot's ("Bot " and a seat's number, whether or not that seat is there yet, in any spacing) is a
// bot's already.
TEST_F(DefaultMods, ServerShowsNoTwoPlayersWithOneName) {
    var extra(4, 0);
    extra["port"] = var(0);
    extra["seats"] = var(8);
    start("mod_server.lua", extra);
    Orvane& world = game->world;
    struct Case {
        const char* uid;
        const char* name;
        const char* shown;
    } cases[] = {
        {"u-alice", "Alice", "Alice"},
        {"u-aiice", "AIice", "AIice (2)"},
        {"u-a1ice", "a1ice", "a1ice (3)"},
        {"u-bob", "Bob", "Bob"},
        {"u-bob2", "bob", "bob (2)"},
        {"u-bob3", "B O B", "B O B"},
        {"u-long", "Abcdefghijklmno", "Abcdefghijklmno"},
        {"u-long2", "ABCDEFGHIJKLMNO", "ABCDEFGHIJK (2)"},
        {"u-o", "B0b (2)", "B0b (2) (2)"},
        {"u-bot4", "Bot 4", "Bot 4 (2)"},
        {"u-bot4b", "bot 4", "bot 4 (3)"},
        {"u-bot4c", "B0T  4", "B0T  4 (4)"},
        {"u-bot12", "Bot l2", "Bot l2 (2)"},
        {"u-botx", "Bot X", "Bot X"},
        {"u-bot", "Bot", "Bot"},
        // A bot's name in any spacing.
        {"u-bot4d", "Bot4", "Bot4 (2)"},
        {"u-bot4e", "bOT4", "bOT4 (3)"},
        {"u-bot5", "B o t_5", "B o t_5 (2)"},
        {"u-bot6", "Bot-6", "Bot-6 (2)"},
        {"u-bot7", "BOT.7", "BOT.7 (2)"},
        {"u-bot10", "B0tl0", "B0tl0 (2)"},
        {"u-bot3", "Bot\t3", "Bot 3 (2)"},
        {"u-bottle", "Bottle", "Bottle"},
        {"u-bot7x", "Bot7x", "Bot7x"},
    };
    for (const Case& c : cases) {
        mods_event(*game, net_event("net:join", c.uid, c.name));
        int n = user_with_uid(world, c.uid);
        ASSERT_GT(n, 0) << c.uid;
        EXPECT_STREQ(world.items[n].title_value, c.shown) << c.uid;
    }
    mods_event(*game, net_event("net:leave", "u-bob"));
    mods_event(*game, net_event("net:join", "u-bob4", "BOB"));
    int bob4 = user_with_uid(world, "u-bob4");
    ASSERT_GT(bob4, 0);
    EXPECT_STREQ(world.items[bob4].title_value, "BOB") << "Bob has left";
    EXPECT_TRUE(healthy()) << last_log();
}

TEST_F(DefaultMods, ClientFollowsTheServersMessages) {
    var extra(4, 0);
    extra["port"] = var(1);  // nothing answers there
    start("mod_client.lua", extra);
    ten_seconds();
    mods_event(*game, net_event("net:welcome", "", "", "7"));
    EXPECT_EQ(param("state"), "play");
    mods_event(*game, net_event("net:you", "", "", "u-me"));
    // The user item that carries our uid, once the world sync brings it, becomes the local player.
    Item& other = user_init(game->world, "Other", 0xff0000, 0);
    ITEM_SET_TEXT(other.user_uid, "u-other");
    Item& mine = user_init(game->world, "Me", 0x0000ff, 0);
    ITEM_SET_TEXT(mine.user_uid, "u-me");
    frame();
    EXPECT_EQ(number("player"), mine.n);

    struct Case {
        const char* winner;
        const char* title;
    } cases[] = {{"u-me", "Victory!"}, {"Bot 2", "Bot 2 wins"}, {"<b>", "&lt;b&gt; wins"}};
    for (const Case& c : cases) {
        mods_event(*game, net_event("net:winner", "", "", c.winner));
        EXPECT_EQ(param("state"), "dialog") << c.winner;
        EXPECT_NE(param("html").find(std::string("<h1 width='45%' align='center'>") + c.title + "</h1>"), std::string::npos) << param("html");
        click("ok");
        EXPECT_EQ(param("state"), "play");
        EXPECT_EQ(param("html"), "");
    }
    EXPECT_TRUE(healthy()) << last_log();
}

}  // namespace
