// The facade's world operations as a mod calls them: the item checks of every tagged operation,
// creators on a full world, orders and their immediate sync through an in-process server, the
// destruction of a unit settling its fleet, the rectangles, the selection mark, particles, sounds
// and music, and the proxies and constructors of mod_api.lua end to end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net.h"
#include "orvane_fleet.h"
#include "orvane_misc.h"
#include "orvane_unit.h"
#include "mods_runner_fixture.h"

namespace {

// Runs facade calls in two ways and checks the result in game->world: directly on api, and as Lua
// text through run, which gives back the result as text, such as "nil", or a line starting with
// "error: ". SetUp gives each test one user, two planets of that user holding 100 and 10 ships,
// and the number of a slot no longer in use. The base SetUp comes first because game and api are
// used right after it. Tests that change game->headless or game->server put them back, since both
// decide which path a call takes.
class ModsWorldOps : public ModsRunnerTest {
protected:
    void SetUp() override {
        ModsRunnerTest::SetUp();
        game->headless = 1;
        user = api->user_init("ann", 0xff0000, 0);
        from = api->planet_init(user, 100, 100, 50, 100);
        to = api->planet_init(user, 400, 100, 50, 10);
        // Taking a slot and giving it back yields a number that was valid a moment ago, so a check
        // on the range alone would let it through.
        freed = api->item_init();
        item_deinit(game->world, game->world.items[freed]);
        // Zero is the creators' answer on failure, and the tests use these numbers as indexes into
        // world.items, so setup stops here if one is missing.
        ASSERT_GT(user, 0);
        ASSERT_GT(from, 0);
        ASSERT_GT(to, 0);
    }
    void TearDown() override {
        // The server is a Net local to a test body and is destroyed by now, even when a failed
        // ASSERT left the test early. The pointer is cleared before the base class takes the game
        // down.
        game->server = nullptr;
        ModsRunnerTest::TearDown();
    }
    std::string run(const std::string& code) { return eval(code); }
    std::string num(int n) { return std::to_string(n); }
    int user = 0, from = 0, to = 0, freed = 0;
};

TEST_F(ModsWorldOps, EveryTaggedCheckLogsOneLine) {
    int fleet = api->fleet_send(50, from, to);
    ASSERT_GT(fleet, 0);
    freed = api->item_init();  // the fleet took the slot freed before
    item_deinit(game->world, game->world.items[freed]);
    struct Case {
        std::string call;  // with BAD for the bad number
        const char* tag;
    };
    // Rows with several BADs fix the order of the checks: the tag names the first argument
    // refused, so uid comes before from, and from before to.
    const std::vector<Case> cases = {
        {"ov_item_set(BAD, 'ships_value', 1)", "item_set:n"},
        {"ov_item_get(BAD, 'ships_value')", "item_get:n"},
        {"ov_item_destroy(BAD)", "item_destroy:n"},
        {"ov_item_selected(BAD)", "item_selected:n"},
        {"ov_item_sync(BAD)", "item_sync:n"},
        {"ov_planet_init(BAD, 0, 0, 10, 10)", "planet_init:uid"},
        {"ov_fleet_init(BAD, 5, " + num(from) + ", " + num(to) + ")", "fleet_init:uid"},
        {"ov_fleet_init(" + num(user) + ", 5, BAD, " + num(to) + ")", "fleet_init:from"},
        {"ov_fleet_init(" + num(user) + ", 5, " + num(from) + ", BAD)", "fleet_init:to"},
        {"ov_fleet_init(BAD, 5, BAD, BAD)", "fleet_init:uid"},
        {"ov_fleet_send(50, BAD, " + num(to) + ")", "fleet_send:from"},
        {"ov_fleet_send(50, " + num(from) + ", BAD)", "fleet_send:to"},
        {"ov_fleet_send(50, BAD, BAD)", "fleet_send:from"},
        {"ov_fleet_redirect(BAD, " + num(to) + ")", "fleet_redirect:fleet"},
        {"ov_fleet_redirect(" + num(fleet) + ", BAD)", "fleet_redirect:to"},
        {"ov_planet_chown(BAD, " + num(user) + ")", "planet_chown:pid"},
        {"ov_planet_chown(" + num(from) + ", BAD)", "planet_chown:uid"},
    };
    for (const Case& c : cases) {
        // Zero, a large number and a slot no longer in use must all be refused with the same text.
        for (int bad : {0, 4096, freed}) {
            std::string call = c.call;
            // Replaces each BAD in turn and ends because the digits put in never contain BAD: with
            // 0, "ov_fleet_send(50, BAD, BAD)" becomes "ov_fleet_send(50, 0, 0)".
            for (size_t at; (at = call.find("BAD")) != std::string::npos;) call.replace(at, 3, num(bad));
            SCOPED_TRACE(call);
            api->log.clear();
            EXPECT_EQ(run(call), "error: invalid item");
            ASSERT_EQ(api->log.size(), 1u);
            // For the first row and 4096 the line reads "ModsAPI::item_set:n:4096 invalid item".
            EXPECT_EQ(api->log[0], std::string("ModsAPI::") + c.tag + ":" + num(bad) + " invalid item");
            EXPECT_EQ(api->error_set, 0) << "raised and cleared";
        }
    }
}

// The source planet is valid and only the target is bad, so both checks must come before any ships
// leave the planet. Comparing the bytes of the whole world catches a change in any field.
TEST_F(ModsWorldOps, FleetSendWithABadTargetLeavesTheWorld) {
    std::vector<unsigned char> before(sizeof(Orvane));
    memcpy(before.data(), &game->world, sizeof(Orvane));
    EXPECT_EQ(api->fleet_send(50, from, freed), 0);
    // A direct call has no Lua layer to raise the error, so the text is read from the facade
    // without the "error: " in front.
    EXPECT_EQ(api->error, "invalid item");
    EXPECT_EQ(memcmp(before.data(), &game->world, sizeof(Orvane)), 0);
}

TEST_F(ModsWorldOps, CreatorsOnAFullWorldReturnZeroWithoutError) {
    // Each pass keeps the slot it gets. The loop ends when item_init returns an item that is not
    // in use, which is how it reports a full world.
    while (::item_init(game->world).in_use == 1) {
    }
    api->log.clear();
    EXPECT_EQ(run("ov_item_init()"), "0");
    EXPECT_EQ(run("ov_team_init('t', 1)"), "0");
    EXPECT_EQ(run("ov_user_init('u', 1, 0)"), "0");
    // The owner is a live user, so the zero comes from the full world and not from the uid check.
    EXPECT_EQ(run("ov_planet_init(" + num(user) + ", 0, 0, 10, 10)"), "0");
    EXPECT_TRUE(api->log.empty());
}

TEST_F(ModsWorldOps, OrdersSyncAtOnceThroughTheServer) {
    Net server;
    game->server = &server;
    std::string sent = run("ov_fleet_send(50, " + num(from) + ", " + num(to) + ")");
    // atoi turns "nil" or an error text into 0, so the next check catches these as well as a plain
    // refusal.
    int fleet = atoi(sent.c_str());
    ASSERT_GT(fleet, 0) << sent;
    // The order sends exactly one message at once, with the whole Item as its payload.
    ASSERT_EQ(server.outgoing.size(), 1u);
    EXPECT_EQ(server.outgoing[0].type, "I");
    EXPECT_EQ(server.outgoing[0].data.size(), sizeof(Item));
    EXPECT_NEAR(game->world.items[from].ships_value, 50.0f, 0.01f) << "half of 100 left";
    // Emptied after each step so that the next count covers one call alone.
    server.outgoing.clear();

    EXPECT_EQ(run("ov_item_sync(" + num(from) + ")"), "nil");
    ASSERT_EQ(server.outgoing.size(), 1u);
    EXPECT_EQ(server.outgoing[0].type, "I");
    // The payload is the raw bytes of an Item, so it is copied into a real one before a field is
    // read.
    Item copy;
    memcpy(&copy, server.outgoing[0].data.data(), sizeof(Item));
    EXPECT_EQ(copy.ships_value, game->world.items[from].ships_value);
    server.outgoing.clear();

    int made = atoi(run("ov_fleet_init(" + num(user) + ", 7, " + num(to) + ", " + num(from) + ")").c_str());
    ASSERT_GT(made, 0);
    ASSERT_EQ(server.outgoing.size(), 1u);
    EXPECT_EQ(server.outgoing[0].type, "I");
    // No fleet from a planet to itself: 0, no error.
    EXPECT_EQ(run("ov_fleet_init(" + num(user) + ", 7, " + num(to) + ", " + num(to) + ")"), "0");

    // Clip is the server's own: a hosting game keeps its rectangle.
    EXPECT_EQ(run("ov_clip_set(1, 2, 3, 4)"), "nil");
    // The width is still 0 although the call asked for 3. The same call takes effect below, once
    // the server pointer is cleared.
    EXPECT_EQ(game->world.clip_w, 0.0f);
    game->server = nullptr;
    EXPECT_EQ(run("ov_clip_set(1, 2, 3, 4)"), "nil");
    EXPECT_EQ(game->world.clip_x, 1.0f);
    EXPECT_EQ(game->world.clip_h, 4.0f);
}

TEST_F(ModsWorldOps, RedirectAndChown) {
    int other = api->user_init("bob", 0x00ff00, 0);
    // Bob owns this planet at first, so the change of owner below is visible.
    int third = api->planet_init(other, 100, 400, 10, 5);
    int fleet = api->fleet_send(50, from, to);
    ASSERT_GT(fleet, 0);
    EXPECT_EQ(run("ov_fleet_redirect(" + num(fleet) + ", " + num(third) + ")"), "nil");
    EXPECT_EQ(game->world.items[fleet].fleet_target, third);
    EXPECT_EQ(run("ov_planet_chown(" + num(third) + ", " + num(user) + ")"), "nil");
    EXPECT_EQ(game->world.items[third].owner_n, user);
}

TEST_F(ModsWorldOps, DestroyingAUnitSettlesItsFleet) {
    int fleet = api->fleet_send(50, from, to);
    ASSERT_GT(fleet, 0);
    Orvane& world = game->world;
    std::vector<int> units;
    // high_water is one past the last slot to look at. unit_fleet_n is compared only on slots that
    // are in use and hold a unit.
    for (int n = 1; n < world.high_water; n++)
        if (world.items[n].in_use == 1 && world.items[n].is_unit && world.items[n].unit_fleet_n == fleet) units.push_back(n);
    ASSERT_GE(units.size(), 1u);
    int count = world.items[fleet].fleet_units;
    ASSERT_EQ(count, static_cast<int>(units.size()));
    // Both figures are read before the destroy, because the unit's slot is given up by it.
    float ships = world.items[fleet].fleet_ships;
    float first = world.items[units[0]].ships_value;

    // Reset so that the 1 expected at the end comes from the destroys below.
    world.destroyed = 0;
    EXPECT_EQ(run("ov_item_destroy(" + num(units[0]) + ")"), "nil");
    EXPECT_FALSE(item_live(world, units[0]));
    // If the fleet had a single unit it is already gone here, so the remaining count and ships are
    // checked only when other units are left.
    if (units.size() > 1) {
        EXPECT_TRUE(item_live(world, fleet));
        EXPECT_EQ(world.items[fleet].fleet_units, count - 1);
        EXPECT_FLOAT_EQ(world.items[fleet].fleet_ships, ships - first);
    }
    for (size_t k = 1; k < units.size(); k++) EXPECT_EQ(run("ov_item_destroy(" + num(units[k]) + ")"), "nil");
    EXPECT_FALSE(item_live(world, fleet)) << "the fleet dies with its last unit";
    EXPECT_EQ(world.destroyed, 1) << "its end goes to the clients";

    // A fleet destroyed whole takes its units.
    int second = api->fleet_send(100, from, to);
    ASSERT_GT(second, 0);
    EXPECT_EQ(run("ov_item_destroy(" + num(second) + ")"), "nil");
    for (int n = 1; n < world.high_water; n++)
        EXPECT_FALSE(world.items[n].in_use == 1 && world.items[n].is_unit && world.items[n].unit_fleet_n == second);
}

TEST_F(ModsWorldOps, Rectangles) {
    Orvane& world = game->world;
    // Cleared before each call, so the 1 that follows shows that this very call marked the change.
    world.ext_changed = 0;
    EXPECT_EQ(run("ov_bounds_set(1, 2, 3, 4)"), "nil");
    EXPECT_EQ(world.ext_changed, 1);
    EXPECT_EQ(world.bounds_x, 1.0f);
    EXPECT_EQ(world.bounds_h, 4.0f);
    world.ext_changed = 0;
    EXPECT_EQ(run("ov_view_set(10, 20, 300, 400)"), "nil");
    EXPECT_EQ(world.ext_changed, 1);
    EXPECT_EQ(world.view_given, 1);
    EXPECT_EQ(world.view_x, 10.0f);
    EXPECT_EQ(world.view_h, 400.0f);
    world.ext_changed = 0;
    EXPECT_EQ(run("ov_planets_settle(1, 2, 3)"), "nil") << "any count; three read as none";
    EXPECT_EQ(world.ext_changed, 1);
    // Unlike ov_planets_settle, this call insists on its exact count of arguments.
    EXPECT_EQ(run("ov_view_set(1, 2, 3)"), "error: incorrect number of arguments");

    // A windowed game fits the view through its HUD state.
    game->headless = 0;
    world.ext_changed = 0;
    EXPECT_EQ(run("ov_view_set(-50, -60, 500, 600)"), "nil");
    EXPECT_EQ(world.ext_changed, 1);
    EXPECT_EQ(world.view_x, -50.0f);
    EXPECT_EQ(world.view_w, 500.0f);
    game->headless = 1;
}

TEST_F(ModsWorldOps, SelectionParticlesAndSounds) {
    EXPECT_EQ(run("ov_item_selected(" + num(from) + ")"), "false");
    // The selection is indexed by item number and is set by hand here, as the test has no player
    // to click.
    game->ui.sel[from] = 1;
    EXPECT_EQ(run("ov_item_selected(" + num(from) + ")"), "true");

    Orvane& world = game->world;
    int before = world.parts_count;
    EXPECT_EQ(run("ov_part_init('spark/../long', 2, 3, 4, 5, 6, 0.5, 7, 8, 9, 10, 11)"), "nil");
    ASSERT_EQ(world.parts_count, before + 1);
    // The particles form a ring, so the new one lies just behind those already there: with the
    // start at ORVANE_PARTS - 1 and two present, it goes to index 1.
    const Particle& part = world.parts[(world.parts_start + before) % ORVANE_PARTS];
    // The slash becomes an underscore and the name is cut to seven characters, so "spark/../long"
    // ends as "spark_.".
    EXPECT_STREQ(part.image, "spark_.");
    // The arguments all have different values, so two fields swapped on the way would show here.
    EXPECT_EQ(part.life, 2.0f);
    EXPECT_EQ(part.x, 3.0f);
    EXPECT_EQ(part.y, 4.0f);
    EXPECT_EQ(part.size, 5.0f);
    EXPECT_EQ(part.angle, 6.0f);
    EXPECT_EQ(part.alpha, 0.5f);
    EXPECT_EQ(part.vx, 7.0f);
    EXPECT_EQ(part.vy, 8.0f);
    EXPECT_EQ(part.size_rate, 9.0f);
    EXPECT_EQ(part.angle_rate, 10.0f);
    EXPECT_EQ(part.alpha_rate, 11.0f);
    EXPECT_EQ(run("ov_part_init('x', 1)"), "error: incorrect number of arguments");

    // Headless: nothing recorded.
    EXPECT_EQ(run("ov_play_sound('boom')"), "nil");
    EXPECT_EQ(run("ov_play_music('theme')"), "nil");
    EXPECT_TRUE(game->audio.sounds.empty());
    // Sounds are recorded only outside headless mode, so the name checks need it switched off.
    game->headless = 0;
    EXPECT_EQ(run("ov_play_sound('a/b')"), "nil");
    EXPECT_EQ(game->audio.sounds.count("a_b"), 1u);
    // Four backslashes here are two in the Lua source and one in the string itself, and that one
    // becomes the underscore.
    EXPECT_EQ(run("ov_play_music('..\\\\theme')"), "nil");
    EXPECT_EQ(game->audio.music, ".._theme");
    EXPECT_EQ(run("ov_play_sound(nil)"),
              "error: [string \"eval\"]:1: bad argument #1 to 'ov_play_sound' (text expected, got nil)");
    game->headless = 1;
}

TEST_F(ModsWorldOps, ModApiProxiesAndConstructors) {
    // The names are left global so that the separate eval calls below can read them. The target is
    // passed as a proxy, not as a number.
    ASSERT_EQ(script("label = ov.new_label('hello', 5, 6)\n"
                     "circle = ov.new_circle(0x00ff00, 1, 2, 30)\n"
                     "planet = ov.item(" + num(from) + ")\n"
                     "sent = planet:fleet_send(50, ov.item(" + num(to) + "))\n"),
              0);
    EXPECT_EQ(eval("label.label_text"), "hello");
    EXPECT_EQ(eval("label.position_y"), "6");
    // This is 0xffffff, the colour a label gets when the constructor is given none.
    EXPECT_EQ(eval("label.render_color"), "16777215");
    EXPECT_EQ(eval("label.has_label"), "true");
    EXPECT_EQ(eval("circle.draw_type"), "67");
    EXPECT_EQ(eval("circle.draw_r"), "30");
    EXPECT_EQ(eval("circle.render_blend"), "1");
    // Rounded because the ships are a float that may have moved slightly: 49.99 plus 0.5 is 50.49,
    // which floors to 50.
    EXPECT_EQ(eval("math.floor(planet.ships_value + 0.5)"), "50");
    EXPECT_EQ(eval("type(sent)"), "table");
    EXPECT_EQ(eval("sent.has_fleet"), "true");
    EXPECT_EQ(eval("sent.fleet_target"), num(to));
    EXPECT_EQ(eval("sent:owner().n"), num(user));
    ASSERT_EQ(script("planet.ships_value = 75"), 0);
    // Assigning to a proxy's field writes through to the world's item.
    EXPECT_EQ(game->world.items[from].ships_value, 75.0f);
    // An assignment is a statement, so it is wrapped in a function to give eval an expression.
    // pcall hands back the error text, which carries no script position.
    EXPECT_EQ(eval("(function() local ok, m = pcall(function() planet.owner_n = 0 end) return m end)()"),
              "out of range");
    ASSERT_EQ(script("found = ov.search('planet')"), 0);
    EXPECT_EQ(eval("#found"), "2");
    EXPECT_EQ(eval("found[1].n"), num(from));
    // Two proxies obtained separately for one item must compare equal.
    EXPECT_EQ(eval("found[2] == ov.item(" + num(to) + ")"), "true");
    // The label made above is not found under this word, and the answer is an empty table: taking
    // the length of nil would raise an error.
    EXPECT_EQ(eval("#ov.search('label')"), "0");
}

}  // namespace
