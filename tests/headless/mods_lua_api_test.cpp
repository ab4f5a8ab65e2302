// The whole Lua interface of a mod, row by row from one table: the globals and their registration
// order, the argument counts each accepts, text arguments that have no text form, value arguments
// given a table, and the kinds of the results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat.h"
#include "mods_lua_fixture.h"

namespace {

const char* const COUNT = "incorrect number of arguments";
const char* const BAD_ARGUMENT = "bad argument #";

// The end of the error a wrong argument raises: which argument of which function, what it took.
std::string bad_argument(const std::string& name, int index, const char* expected, const char* got) {
    return "bad argument #" + std::to_string(index) + " to '" + name + "' (" + expected + " expected, got " + got + ")";
}

const char* type_of(const char* lua) { return lua[0] == 'n' ? "nil" : lua[0] == 't' ? "boolean" : "table"; }

// The error, with the position of the line that made the call before its message.
bool raised_at_line(const std::string& result, const std::string& tail) {
    return result.rfind("error: [string \"test\"]:", 0) == 0 && result.size() >= tail.size() &&
           result.compare(result.size() - tail.size(), tail.size(), tail) == 0;
}

const char* const VALUE = "nil, boolean, number or text";

enum { ANY = -1, OPEN = 1000 };

// One global. Argument kinds by position: t text, u text with the empty fallback, i integer, f float,
// v value, c value turned into text, s a Lua string by type test, F function, n number; upper-case
// letters are optional arguments.
struct ApiRow {
    const char* name;
    int least;         // fewest arguments; ANY for no count test at all
    int most;          // most arguments counted; OPEN when extras are ignored
    const char* kinds;
    const char* call;     // arguments of a call that succeeds; nullptr when the call reaches outside
    const char* results;  // Lua type names of that call's results
};

// Kept in the order of registration.
const ApiRow ROWS[] = {
    {"ov_game_reset", 0, 0, "", nullptr, ""},
    {"ov_planets_settle", ANY, ANY, "ffff", "0, 0, 100, 100", ""},
    {"ov_view_set", 4, 4, "ffff", "0, 0, 100, 100", ""},
    {"ov_bounds_set", 4, 4, "ffff", "0, 0, 100, 100", ""},
    {"ov_clip_set", 4, 4, "ffff", "0, 0, 100, 100", ""},
    {"ov_user_init", 3, 3, "tii", "'ann', 255, 0", "number"},
    {"ov_team_init", 2, 2, "ti", "'red', 255", "number"},
    {"ov_planet_init", 5, 5, "iffff", "USER, 10, 10, 50, 20", "number"},
    {"ov_fleet_init", 4, 4, "ifii", "USER, 5, PLANET, PLANET", "number"},
    {"ov_item_init", 0, 0, "", "", "number"},
    {"ov_fleet_send", 3, 3, "iii", "50, PLANET, PLANET", "number"},
    {"ov_fleet_redirect", 2, 2, "ii", "FLEET, PLANET", ""},
    {"ov_planet_chown", 2, 2, "ii", "PLANET, USER", ""},
    {"ov_part_init", 12, 12, "tfffffffffff", "'x', 1, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0", ""},
    {"ov_items_find", 1, 1, "t", "'planet'", "table"},
    {"ov_item_set", 3, 3, "itv", "PLANET, 'ships_value', 3", ""},
    {"ov_item_get", 2, 2, "it", "PLANET, 'ships_value'", "number"},
    {"ov_item_destroy", 1, 1, "i", "ov_item_init()", ""},
    {"ov_item_sync", 1, 1, "i", "PLANET", ""},
    {"ov_item_selected", 1, 1, "i", "PLANET", "boolean"},
    {"ov_param_set", 2, 2, "tv", "'k', 'v'", ""},
    {"ov_param_get", 1, 1, "t", "'k'", "string"},
    {"ov_gui_set", 2, 2, "tv", "'nobody', 1", ""},
    {"ov_gui_get", 1, 1, "t", "'nobody'", "nil"},
    {"ov_net_host", 1, OPEN, "iT", nullptr, ""},
    {"ov_net_join", 2, OPEN, "tiT", nullptr, ""},
    {"ov_net_send", 3, 3, "utt", nullptr, ""},
    {"ov_chat_append", 2, OPEN, "ncN", nullptr, ""},
    {"ov_chat_keywords", 1, 1, "t", nullptr, ""},
    {"ov_play_sound", 1, 1, "t", "'click'", ""},
    {"ov_play_music", 1, 1, "t", "'theme'", ""},
    {"ov_api_call", 2, 2, "tt", nullptr, ""},
    {"ov_ext_call", 2, 2, "tt", nullptr, "string"},
    {"require", 1, 1, "t", nullptr, ""},
    {"ov_md5_digest", 1, 1, "t", "''", "string"},
    {"ov_sandbox", 3, 3, "Fnn", "function() end, 0, 0", "boolean"},
    {"ov_compile", ANY, ANY, "sV", "'return 1'", "function"},
    {"ov_sandbox_stats", ANY, ANY, "", "", "number,number"},
};
constexpr int ROW_COUNT = sizeof(ROWS) / sizeof(ROWS[0]);
static_assert(ROW_COUNT == 38, "the interface has 38 globals");

// A Lua expression that reads well as an argument of the given kind.
std::string good_argument(char kind) {
    switch (kind) {
    case 't':
    case 'T':
    case 'u':
    case 'c':
    case 's':
        return "'x'";
    case 'F': return "function() end";
    case 'V': return "{}";
    default: return "0";
    }
}

std::string arguments(const ApiRow& row, int count, int replaced = -1, const std::string& with = "") {
    std::string out;
    for (int k = 0; k < count; k++) {
        const char kind = k < int(strlen(row.kinds)) ? row.kinds[k] : 'i';
        out += (k ? ", " : "") + (k == replaced ? with : good_argument(kind));
    }
    return out;
}

class ModsLuaApi : public ModsLuaTest {
protected:
    // The types of what the call returns, joined by commas, or "error: " and the message.
    std::string call(const std::string& name, const std::string& args) {
        const std::string code =
            "local function kinds(ok, ...)\n"
            "  if not ok then return 'error: ' .. tostring((...)) end\n"
            "  local out = {}\n"
            "  for k = 1, select('#', ...) do out[#out + 1] = type((select(k, ...))) end\n"
            "  return table.concat(out, ',')\n"
            "end\n"
            "return kinds(pcall(" + name + (args.empty() ? "" : ", " + args) + "))";
        if (run(code) != 0) return "lua: " + error_text;
        return results.empty() ? "?" : results[0];
    }
    // The row loops look only at globals that exist; the registration test demands all of them.
    bool registered(const ApiRow& row) {
        lua_getglobal(L, row.name);
        bool found = lua_iscfunction(L, -1);
        lua_pop(L, 1);
        return found;
    }
};

TEST_F(ModsLuaApi, GlobalsAreRegisteredInTheTablesOrder) {
    lua_State* fresh = luaL_newstate();
    ASSERT_NE(fresh, nullptr);
    luaL_openlibs(fresh);
    // Every new global passes through __newindex: the order of the sets is the order of the names.
    const char* recorder =
        "print = nil\n"
        "require = nil\n"
        "order = {}\n"
        "setmetatable(_G, {__newindex = function(t, k, v) order[#order + 1] = k; rawset(t, k, v) end})\n";
    ASSERT_EQ(luaL_dostring(fresh, recorder), 0);
    mods_lua_register(fresh);
    ASSERT_EQ(luaL_dostring(fresh, "setmetatable(_G, nil) return table.concat(order, ' ')"), 0);
    std::string expected = "print";
    for (const ApiRow& row : ROWS) expected += std::string(" ") + row.name;
    EXPECT_EQ(lua_tostring(fresh, -1), expected);
    lua_close(fresh);

    for (const ApiRow& row : ROWS) {
        lua_getglobal(L, row.name);
        EXPECT_TRUE(lua_iscfunction(L, -1)) << row.name;
        lua_pop(L, 1);
    }
}

TEST_F(ModsLuaApi, EveryRowCountsItsArguments) {
    for (const ApiRow& row : ROWS) {
        if (row.least == ANY || !registered(row)) continue;
        if (row.least > 0) {
            EXPECT_EQ(call(row.name, arguments(row, row.least - 1)), std::string("error: ") + COUNT)
                << row.name << " with one argument fewer";
        }
        if (row.most != OPEN) {
            EXPECT_EQ(call(row.name, arguments(row, row.most + 1)), std::string("error: ") + COUNT)
                << row.name << " with one argument more";
        }
    }
}

TEST_F(ModsLuaApi, RowsWithoutACountTestTakeAnyNumber) {
    for (const char* args : {"", "1", "1, 2, 3", "1, 2, 3, 4, 5"}) {
        EXPECT_EQ(call("ov_planets_settle", args), "") << args;
        EXPECT_EQ(call("ov_sandbox_stats", args), "number,number") << args;
    }
    EXPECT_NE(call("ov_compile", "").find("bad argument #1"), std::string::npos)
        << "the first argument is required by its type test, not by a count";
    EXPECT_EQ(call("ov_compile", "'return 1', {}, 3, 4"), "function") << "arguments after the second are ignored";
}

TEST_F(ModsLuaApi, TextArgumentsWithoutATextFormNameTheArgument) {
    for (const ApiRow& row : ROWS) {
        if (!registered(row)) continue;
        const int count = int(strlen(row.kinds));
        for (int k = 0; k < count; k++) {
            const char kind = row.kinds[k];
            if (kind == 'u') {
                // The uid falls back to the empty one (every peer, or the server) without an error.
                for (const char* bad : {"nil", "true", "{}"}) {
                    EXPECT_EQ(call(row.name, arguments(row, count, k, bad)).find(BAD_ARGUMENT), std::string::npos)
                        << row.name << " argument " << k + 1 << " = " << bad;
                }
            }
            if (kind != 't' && kind != 'T') continue;
            for (const char* bad : {"nil", "true", "{}"}) {
                std::string result = call(row.name, arguments(row, count, k, bad));
                EXPECT_TRUE(raised_at_line(result, bad_argument(row.name, k + 1, "text", type_of(bad))))
                    << result << "\n" << row.name << " argument " << k + 1 << " = " << bad;
            }
        }
    }
}

TEST_F(ModsLuaApi, ValueArgumentsGivenATableNameTheArgument) {
    for (const ApiRow& row : ROWS) {
        if (!registered(row)) continue;
        const int count = int(strlen(row.kinds));
        for (int k = 0; k < count; k++) {
            if (row.kinds[k] != 'v' && row.kinds[k] != 'c') continue;
            std::string result = call(row.name, arguments(row, count, k, "{}"));
            EXPECT_TRUE(raised_at_line(result, bad_argument(row.name, k + 1, VALUE, "table")))
                << result << "\n" << row.name << " argument " << k + 1;
        }
    }
}

TEST_F(ModsLuaApi, NumberArgumentsGivenATableReadZero) {
    // Integers and floats never fail: a table reads 0, so the call goes through to the operation.
    for (const ApiRow& row : ROWS) {
        if (!row.call) continue;
        const int count = int(strlen(row.kinds));
        for (int k = 0; k < count; k++) {
            if (row.kinds[k] != 'i' && row.kinds[k] != 'f') continue;
            std::string result = call(row.name, arguments(row, count, k, "{}"));
            EXPECT_EQ(result.find(BAD_ARGUMENT), std::string::npos) << row.name << " argument " << k + 1;
            EXPECT_EQ(result.find(COUNT), std::string::npos) << row.name << " argument " << k + 1;
        }
    }
}

TEST_F(ModsLuaApi, ResultKinds) {
    ASSERT_EQ(run("USER = ov_user_init('u', 255, 0) PLANET = ov_planet_init(USER, 0, 0, 10, 100) "
                  "FLEET = ov_fleet_send(50, PLANET, ov_planet_init(USER, 100, 0, 10, 1))"),
              0)
        << error_text;
    for (const ApiRow& row : ROWS) {
        if (!row.call) continue;
        EXPECT_EQ(call(row.name, row.call), row.results) << row.name << "(" << row.call << ")";
    }
}

// ---------------------------------------------------------------- the rows' own edge cases

TEST_F(ModsLuaApi, ParameterValuesAndTheirReadBack) {
    EXPECT_TRUE(raised_at_line(call("ov_param_set", "'p', {}"), bad_argument("ov_param_set", 2, VALUE, "table")));
    EXPECT_EQ(call("ov_param_set", "'p', 5"), "");
    EXPECT_EQ(call("ov_param_set", "'p', nil"), "") << "nil is a value";
    EXPECT_EQ(api->params["p"].__type__(), 0) << "and clears the parameter to none";
    api->params["d"] = var(4, 0);
    ASSERT_EQ(run("return ov_param_get('d')"), 0);
    EXPECT_EQ(results.at(0).rfind("<dict instance at ", 0), 0u) << "a dict reads back as its text";
}

TEST_F(ModsLuaApi, ItemGetWithNilArguments) {
    EXPECT_TRUE(raised_at_line(call("ov_item_get", "1, nil"), bad_argument("ov_item_get", 2, "text", "nil")));
    EXPECT_EQ(call("ov_item_get", "nil, 'ships_value'"), "error: invalid item") << "nil reads item 0";
}

TEST_F(ModsLuaApi, ItemsFindGivesAnArrayInListOrder) {
    ASSERT_EQ(run("local t = ov_items_find('planet') return next(t) == nil"), 0);
    EXPECT_EQ(results, std::vector<std::string>{"true"}) << "no match: an empty table";
    ASSERT_EQ(run("U = ov_user_init('u', 255, 0) A = ov_planet_init(U, 0, 0, 1, 1) B = ov_planet_init(U, 9, 9, 1, 1)"),
              0);
    ASSERT_EQ(run("local t = ov_items_find('planet') local keys = 0 "
                  "for k in pairs(t) do keys = keys + 1 end "
                  "return keys, #t, t[1] == A, t[2] == B"),
              0)
        << error_text;
    EXPECT_EQ(results, (std::vector<std::string>{"2", "2", "true", "true"}));
}

TEST_F(ModsLuaApi, GuiSetAndGetGoThroughTheScreen) {
    ASSERT_EQ(run("ov_param_set('html', '<table><tr><td><input type=text name=who value=Ann></td></tr></table>')"), 0)
        << error_text;
    ASSERT_EQ(run("local before = ov_gui_get('who') ov_gui_set('who', 'Bob') return before, ov_gui_get('who')"), 0)
        << error_text;
    EXPECT_EQ(results, (std::vector<std::string>{"Ann", "Bob"}));
    ASSERT_EQ(run("ov_gui_set('who', 42) return ov_gui_get('who')"), 0) << error_text;
    EXPECT_EQ(results, std::vector<std::string>{"42"}) << "a number is set as its text";

    EXPECT_EQ(call("ov_gui_get", "'missing'"), "nil");
    EXPECT_EQ(call("ov_gui_set", "'missing', 'v'"), "");
    EXPECT_TRUE(raised_at_line(call("ov_gui_set", "'missing', {}"), bad_argument("ov_gui_set", 2, VALUE, "table")));
    EXPECT_TRUE(raised_at_line(call("ov_gui_set", "nil, 1"), bad_argument("ov_gui_set", 1, "text", "nil")));
    EXPECT_TRUE(raised_at_line(call("ov_gui_get", "{}"), bad_argument("ov_gui_get", 1, "text", "table")));
}

TEST_F(ModsLuaApi, ChatAppendCutsTowardZeroAndDefaultsTheBackground) {
    game->chat = new Chat(*game);  // the game frees it
    ASSERT_EQ(run("ov_chat_append(1.9, 'a', 128.9) ov_chat_append(-2.7, 42) ov_chat_append(3, nil, 5)"), 0)
        << error_text;
    const std::vector<ChatLine>& lines = game->chat->lines;
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].color, 1);
    EXPECT_EQ(lines[0].bg, 128);
    EXPECT_EQ(lines[0].text, "a");
    EXPECT_EQ(lines[1].color, -2);
    EXPECT_EQ(lines[1].bg, 0) << "two arguments: no background";
    EXPECT_EQ(lines[1].text, "42") << "the value's text form";
    EXPECT_EQ(lines[2].text, "") << "nil is the empty text";
    EXPECT_TRUE(raised_at_line(call("ov_chat_append", "1, {}"), bad_argument("ov_chat_append", 2, VALUE, "table")));
    EXPECT_TRUE(raised_at_line(call("ov_chat_append", "1, print"), bad_argument("ov_chat_append", 2, VALUE, "function")));
}

}  // namespace
