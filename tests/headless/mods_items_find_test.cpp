// The item query on a small world (a team, a neutral user, users, planets, a fleet and a label):
// terms, OR, negation, owners, teams, targets and the clip rectangle, the 15-term cap, the word
// splitting at single spaces, and a big result refused under a sandbox memory limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mods_api_find.h"
#include "mods_runner_fixture.h"
#include "orvane_fleet.h"
#include "orvane_planet.h"

namespace {

using Numbers = std::vector<int>;

class ModsItemsFind : public ModsRunnerTest {
protected:
    void SetUp() override {
        ModsRunnerTest::SetUp();
        Orvane& world = game->world;
        team = api->team_init("blue", 0x0000ff);                 // 1
        neutral = api->user_init("neutral", 0x808080, 0);        // 2
        p3 = api->planet_init(neutral, 50, 50, 10, 10);          // 3: on the clip's corner, inside
        label = api->item_init();                                // 4: never found
        world.items[label].has_planet = 1;
        world.items[label].owner_n = 5;
        u5 = api->user_init("ann", 0xff0000, team);              // 5
        p6 = api->planet_init(u5, 300, 100, 10, 40);             // 6
        u7 = api->user_init("bob", 0x00ff00, 0);                 // 7
        p8 = api->planet_init(u7, 100, 300, 10, 10);             // 8
        world.items[u7].user_neutral = 1;
        fleet = ::fleet_init(world, u5, 10, p6, p8).n;
        ASSERT_EQ(team, 1);
        ASSERT_EQ(p8, 8);
        ASSERT_GT(fleet, 8);
    }
    Numbers find(const std::string& query) {
        var found = api->items_find(query);
        Numbers numbers;
        for (int k = 0; k < found.__len__(); k++) numbers.push_back(static_cast<int>(found[k].__num__()));
        return numbers;
    }
    int team = 0, neutral = 0, p3 = 0, label = 0, u5 = 0, p6 = 0, u7 = 0, p8 = 0, fleet = 0;
};

TEST_F(ModsItemsFind, Queries) {
    const int f = fleet;
    std::string fifteen_planets;
    for (int k = 0; k < 15; k++) fifteen_planets += "planet ";
    std::string fourteen_planets;
    for (int k = 0; k < 14; k++) fourteen_planets += "planet ";
    struct Case {
        std::string query;
        Numbers found;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"a b c", {}},
        {"planets fleets", {}},
        {"planet", {3, 6, 8}},
        {"planet owner:0", {3, 6, 8}},
        {"fleet target:abc", {f}},
        {"target:8", {f}},
        {"target:8.9", {f}},
        {"planet OR fleet", {3, 6, 8, f}},
        {"planet  OR fleet", {3, 6, 8, f}},
        {"planet OR  fleet", {}},
        {"OR planet", {3, 6, 8}},
        {"-OR planet", {3, 6, 8}},
        {"-planet", {1, 2, 5, 7, f}},
        {"user", {2, 5, 7}},
        {"team", {1}},
        {"-team user", {2, 5, 7}},
        {"owner:5", {6, f}},
        {"planet owner:5 OR owner:7 -neutral", {6}},
        {"planet owner:5 OR owner:7", {6, 8}},
        {"neutral", {3, 8}},
        {"team:1", {6, f}},
        {"team:3", {}},
        {"clip", {}},
        {"-clip", {1, 2, 3, 5, 6, 7, 8, f}},
        {fifteen_planets + "fleet", {3, 6, 8}},
        {fourteen_planets + "fleet", {}},
        {fifteen_planets + "-planet owner:5 x y z", {3, 6, 8}},
        {"p l a n e t planet", {3, 6, 8}},
        {"- planet", {3, 6, 8}},
        {"owner:7 OR owner:5 OR user", {2, 5, 6, 7, 8, f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.query + "\"");
        EXPECT_EQ(find(c.query), c.found);
    }

    // With a clip rectangle: outside is x < 50, y < 50, x >= 150 or y >= 150.
    ASSERT_EQ(game->server, nullptr);
    api->clip_set(50, 50, 100, 100);
    EXPECT_EQ(find("clip"), (Numbers{1, 2, 5, 6, 7, 8, f}));
    EXPECT_EQ(find("planet clip"), (Numbers{6, 8}));
    EXPECT_EQ(find("planet -clip"), (Numbers{3}));
    game->world.items[p3].position_x = 150;  // the far edge is outside
    EXPECT_EQ(find("planet -clip"), (Numbers{}));
}

TEST_F(ModsItemsFind, Parse) {
    ModsFindTerm terms[MODS_FIND_TERMS + 1];
    ASSERT_EQ(mods_find_parse("planet owner:5 OR owner:7 -neutral", terms), 4);
    const ModsFindTerm want[] = {{0, 0, 2, 1}, {0, 0, 5, 5}, {1, 0, 5, 7}, {0, 1, 6, 1}, {0, 0, 0, 0}};
    for (int k = 0; k < 5; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(terms[k].or_flag, want[k].or_flag);
        EXPECT_EQ(terms[k].negate, want[k].negate);
        EXPECT_EQ(terms[k].kind, want[k].kind);
        EXPECT_EQ(terms[k].value, want[k].value);
    }
    std::string twenty;
    for (int k = 0; k < 20; k++) twenty += "OR user ";
    EXPECT_EQ(mods_find_parse(twenty, terms), 15);
    EXPECT_EQ(terms[15].kind, 0);
    EXPECT_EQ(terms[15].or_flag, 0);
    EXPECT_EQ(mods_find_parse("owner:1e300", terms), 1);
    EXPECT_EQ(terms[0].value, 2147483647) << "clamped, not undefined";

    Item item{};
    EXPECT_FALSE(do_check(game->world, item, 0, 1));
    EXPECT_FALSE(do_check(game->world, item, 10, 1));
    EXPECT_TRUE(do_check(game->world, item, MODS_FIND_PLANET, 0)) << "has_planet equals (value != 0)";
}

TEST_F(ModsItemsFind, FromLuaAndUnderAMemoryLimit) {
    EXPECT_EQ(eval("#ov_items_find('nothing')"), "0");
    EXPECT_EQ(eval("ov_items_find('planet')[2]"), "6");
    EXPECT_EQ(eval("ov_items_find(nil)"),
              "error: [string \"eval\"]:1: bad argument #1 to 'ov_items_find' (text expected, got nil)");
    EXPECT_EQ(eval("coroutine.wrap(function() local t = ov_items_find('planet') return #t .. ',' .. t[3] end)()"),
              "3,8");
    Orvane& world = game->world;
    int users = 3;
    while (::user_init(world, "many", 1, 0).in_use == 1) users++;
    EXPECT_EQ(eval("#ov_items_find('user')"), std::to_string(users));
    lua_gc(runner->L, LUA_GCCOLLECT, 0);  // no garbage whose collection would make room
    EXPECT_EQ(eval("(function() local ok, m = ov_sandbox(function() return ov_items_find('user') end, 0, 4) "
                   "return tostring(ok) .. ' ' .. m end)()"),
              "false not enough memory");
    EXPECT_EQ(eval("#ov_items_find('planet')"), "3") << "usable after the refusal";

    // Limits from too small for anything to ample: each run either gets every user or is refused as
    // short of memory, and any limit with room for the table of them (16 bytes a value, 64 KB) and a
    // little more gets it, as when the table is all a query holds.
    lua_gc(runner->L, LUA_GCCOLLECT, 0);
    std::string runs = eval("(function() local s = '' for kb = 4, 400, 6 do local n "
                            "local ok, m = ov_sandbox(function() n = #ov_items_find('user') end, 0, kb) "
                            "s = s .. (ok and tostring(n) or m) .. ',' end return s end)()");
    int kb = 4, refused = 0;
    size_t start = 0;
    for (size_t comma = runs.find(','); comma != std::string::npos; start = comma + 1, comma = runs.find(',', start)) {
        std::string run = runs.substr(start, comma - start);
        SCOPED_TRACE(kb);
        if (run == "not enough memory") {
            refused++;
            EXPECT_LT(kb, 100);
        } else {
            EXPECT_EQ(run, std::to_string(users));
        }
        kb += 6;
    }
    EXPECT_EQ(kb, 406) << runs;
    EXPECT_GT(refused, 0) << runs;
    EXPECT_EQ(eval("#ov_items_find('planet')"), "3");
}

}  // namespace

namespace {

// The walk over the items agrees with the term-by-term definition (mods_find_match) on a full, mixed
// world for random queries: every flag and key, negations, OR chains, owners through teams and neutrals,
// items that are not searchable or not live, and the clip rectangle.
TEST_F(ModsItemsFind, WalkAgreesWithTheTermByTermMatch) {
    Orvane& world = game->world;
    srand(4242);
    for (int n = 1; n < ORVANE_ITEMS; n++) {
        Item& item = world.items[n];
        if (item.in_use) continue;
        item_init(world);
        int r = rand() % 16;
        item.reserved_flag = r != 0;
        item.has_user = r == 1 || r == 2;
        item.has_planet = r >= 3 && r < 8;
        item.has_fleet = r >= 8 && r < 11;
        item.reserved_21 = r == 11 || rand() % 40 == 0;
        item.owner_n = rand() % 12;
        item.fleet_target = rand() % 12;
        item.user_team_n = rand() % 6;
        item.user_neutral = rand() % 5 == 0;
        item.position_x = static_cast<float>(rand() % 400);
        item.position_y = static_cast<float>(rand() % 400);
        if (n % 7 == 0 && item.has_fleet) item.has_fleet = 200;  // any value but 0 is set
        if (n % 11 == 0 && item.reserved_flag) item.reserved_flag = 2;
        if (rand() % 30 == 0) item_deinit(world, item);
        if (rand() % 50 == 0) item.in_use = 2;  // on its way out
    }
    api->clip_set(100, 100, 200, 200);
    // Random lines of words; the second list has only the tests read straight from the item, so long
    // OR chains, repeated and contradicting flags and negated owners and targets all come up often.
    auto agree = [&](const std::vector<const char*>& words, int queries, int most_words) {
        for (int q = 0; q < queries; q++) {
            std::string query;
            for (int w = rand() % most_words; w >= 0; w--) {
                query += rand() % 4 == 0 ? "-" : "";
                query += words[rand() % words.size()];
                query += " ";
            }
            query.pop_back();
            ModsFindTerm terms[MODS_FIND_TERMS + 1];
            int count = mods_find_parse(query, terms);
            Numbers want;
            for (int n = 1; n < world.high_water; n++) {
                const Item& item = world.items[n];
                if (item.in_use == 1 && item.reserved_flag && mods_find_match(world, item, terms, count))
                    want.push_back(n);
            }
            int32_t slots[ORVANE_ITEMS];
            int got = mods_find_items(world, query, slots);
            ASSERT_EQ(Numbers(slots, slots + got), want) << "\"" << query << "\"";
        }
    };
    agree({"planet", "user", "fleet", "team", "neutral", "clip", "owner:3", "owner:5", "team:2", "team:4", "target:7",
           "target:2", "OR", "OR", "OR", "x"},
          400, 6);
    agree({"planet", "user", "fleet", "team", "owner:3", "owner:5", "owner:7", "target:7", "target:2", "OR", "OR", "OR"},
          1500, 10);
    // From Lua: the same slots, as numbers, in the same order.
    std::string lua = eval("(function() local t = ov_items_find('planet owner:3 OR owner:5 -neutral') "
                           "local s = '' for k, v in ipairs(t) do s = s .. type(v) .. v .. ',' end "
                           "return #t .. ':' .. s end)()");
    Numbers want = find("planet owner:3 OR owner:5 -neutral");
    std::string expected = std::to_string(want.size()) + ":";
    for (int n : want) expected += "number" + std::to_string(n) + ",";
    EXPECT_EQ(lua, expected);
}

}  // namespace
