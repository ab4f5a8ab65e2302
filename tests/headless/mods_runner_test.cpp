// The mod runner: the reduced globals on Debian's Lua, values crossing as Lua source (and what a
// peer's event text cannot do), the latch and its release, and tearing the runner down.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "mods_runner_fixture.h"

namespace {

using ModsRunner = ModsRunnerTest;

TEST_F(ModsRunner, ReducedGlobals) {
    const char* const absent[] = {"setmetatable", "getmetatable", "rawset", "rawget", "rawequal", "rawlen", "load",
        "loadfile", "dofile", "loadstring", "xpcall", "collectgarbage", "module", "io", "debug", "package",
        "unpack", "_VERSION", "sandbox", "cjson", "table.maxn", "math.log10", "string.dump", "table.pack",
        "os.exit", "os.execute", "os.getenv", "os.remove"};
    for (const char* name : absent) EXPECT_EQ(eval(std::string("type(") + name + ")"), "nil") << name;

    const std::pair<const char*, const char*> present[] = {{"require", "function"}, {"json", "table"},
        {"json.encode", "function"}, {"json.decode", "function"}, {"ov", "table"}, {"_init", "function"},
        {"_loop", "function"}, {"_event", "function"}, {"_ov_object", "function"}, {"t_encode", "function"},
        {"t_decode", "function"}, {"strict", "function"}, {"global", "function"}, {"bit32.band", "function"},
        {"os.time", "function"}, {"table.unpack", "function"}, {"math.huge", "number"}, {"print", "function"},
        {"ov_param_set", "function"}, {"ov_param_get", "function"}, {"ov_md5_digest", "function"},
        {"ov_sandbox", "function"}, {"ov_compile", "function"}, {"ov_sandbox_stats", "function"},
        {"_G", "table"}, {"pcall", "function"}, {"coroutine.wrap", "function"}};
    for (const auto& p : present) EXPECT_EQ(eval(std::string("type(") + p.first + ")"), p.second) << p.first;

    // Method calls on strings still reach the whole string library.
    EXPECT_EQ(eval("('abc'):upper() .. ('x'):rep(2)"), "ABCxx");
    // The set-up's modules are recorded, with no modification time.
    ASSERT_EQ(api->scripts.size(), 3u);
    // The records are compared by position, so the order in which the set-up runs its modules
    // matters here as well as their names. The size is asserted first because the loop indexes all
    // three.
    const char* const modules[] = {"mod_api.lua", "mod_util.lua", "mod_json.lua"};
    for (size_t k = 0; k < 3; k++) {
        EXPECT_EQ(api->scripts[k].name, modules[k]);
        EXPECT_EQ(api->scripts[k].path, modules[k]);
        EXPECT_EQ(api->scripts[k].file, modules[k]);
        EXPECT_EQ(api->scripts[k].mtime, 0);
    }
    EXPECT_TRUE(runner->is_okay());
    // The message is only evaluated when the check fails, and then the log has at least one entry,
    // so log[0] is valid there.
    EXPECT_TRUE(api->log.empty()) << api->log[0];
}

// Compares the generated Lua text alone, without running it. EventsReachTheMod sends similar
// values through the runner and reads them back, so a change of format has to satisfy both tests.
TEST_F(ModsRunner, SourceTextOfValues) {
    var e(4, 0);
    e["type"] = var("ui:down");
    e["x"] = var(10.5);
    // A key that is a plain Lua name is written bare, and text goes into a level-three long
    // bracket, which needs no escapes for quotes, backslashes or zero bytes.
    EXPECT_EQ(ModsLua::event_source(e), "_event({type=[===[ui:down]===],x=10.5});");
    EXPECT_EQ(ModsLua::loop_source(1.0f / 60.0f), "_loop(0.016667)");
    EXPECT_EQ(ModsLua::loop_source(1.0f), "_loop(1.000000)");
    // A NaN has no literal in Lua, and a printed "nan" would be read as the name of a global, so
    // the division stands in for it.
    EXPECT_EQ(ModsLua::loop_source(std::nanf("")), "_loop((0/0))");
    var zero(4, 0);
    zero["value"] = var(std::string("a\0b", 3));
    // Both strings are built with an explicit length, as a plain literal would end at the zero
    // byte. The 30 counts the whole call: 19 characters up to the opening bracket's end, 3 of data
    // and 8 to close.
    EXPECT_EQ(ModsLua::event_source(zero), std::string("_event({value=[===[a\0b]===]});", 30));

    struct Case {
        const char* name;
        var value;
        const char* text;
    };
    var nested(4, 0);
    nested["b"] = var(2);
    // These keys are not valid bare names in a table constructor: a hyphen, a reserved word, a
    // leading digit and no characters at all. They are added in the order a-b, end, 1x, empty, but
    // come out sorted by bytes. The space in "[ [===[" is needed, because "[[" would itself open a
    // long string.
    var keys(4, 0);
    keys["a-b"] = var(1);
    keys["end"] = var(2);
    keys["1x"] = var(3);
    keys[""] = var(4);
    // In text, the four characters "]===" become one "?", so "a]===]b" turns into "a?]b" and can't
    // close its own bracket. "]==]" is of another level and passes unchanged.
    const Case cases[] = {
        {"none", var(), "nil"},
        {"true", var(true), "true"},
        {"false", var(false), "false"},
        {"whole number", var(3), "3"},
        {"fraction", var(0.25), "0.25"},
        {"negative", var(-7.5), "-7.5"},
        {"six decimals", var(1.0 / 3.0), "0.333333"},
        {"NaN", var(std::nan("")), "(0/0)"},
        {"infinity", var(std::numeric_limits<double>::infinity()), "math.huge"},
        {"minus infinity", var(-std::numeric_limits<double>::infinity()), "-math.huge"},
        {"string", var("hi"), "[===[hi]===]"},
        {"closing level three", var("a]===]b"), "[===[a?]b]===]"},
        {"closing level two", var("a]==]b"), "[===[a]==]b]===]"},
        {"empty dict", var(4, 0), "{}"},
        {"nested dict", [&] {
             var d(4, 0);
             d["a"] = nested;
             return d;
         }(),
         "{a={b=2}}"},
        {"keys that are not names", keys, "{[ [===[]===] ]=4,[ [===[1x]===] ]=3,[ [===[a-b]===] ]=1,[ [===[end]===] ]=2}"},
    };
    for (const Case& c : cases) EXPECT_EQ(ModsLua::var2lua(c.value), c.text) << c.name;
    // A list has no table form here: its printed description is sent as a string. That text goes
    // on with an address that differs between runs, so only its start is compared.
    EXPECT_EQ(ModsLua::var2lua(var(3, 0)).rfind("[===[<list instance at ", 0), 0u);
}

// Events run the mod's event(e); what arrives is read back in Lua.
TEST_F(ModsRunner, EventsReachTheMod) {
    ASSERT_EQ(script("count = 0 function event(e) count = count + 1 got = e end"), 0);
    struct Case {
        const char* name;
        const char* key;
        var value;
        const char* check;  // a Lua expression over got that must be true
    };
    // The check reads what Lua parsed. A long bracket skips a line feed right after its opening,
    // which is why "\nabc" loses one. A field set to nil makes no entry, so next finds only type.
    // In the last two cases x staying nil shows that the text after the bracket remained data and
    // was not run.
    const Case cases[] = {
        {"text", "value", var("onclick"), "got.value == 'onclick'"},
        {"]=== becomes ?", "value", var("a]===b"), "got.value == 'a?b'"},
        {"]== passes", "value", var("x]==]"), "got.value == 'x]==]'"},
        {"leading line feed dropped", "value", var("\nabc"), "got.value == 'abc'"},
        {"zero byte kept", "value", var(std::string("a\0b", 3)), "got.value == 'a\\0b' and #got.value == 3"},
        {"hyphenated key", "a-b", var(1), "got['a-b'] == 1"},
        {"reserved word key", "end", var(2), "got['end'] == 2"},
        {"digit first key", "1x", var(3), "got['1x'] == 3"},
        {"NaN", "x", var(std::nan("")), "got.x ~= got.x"},
        {"infinity", "x", var(std::numeric_limits<double>::infinity()), "got.x == math.huge"},
        {"minus infinity", "x", var(-std::numeric_limits<double>::infinity()), "got.x == -math.huge"},
        {"bool", "x", var(true), "got.x == true"},
        {"none", "x", var(), "got.x == nil and next(got) == 'type'"},
        {"big number", "x", var(1e300), "got.x == 1e300"},
        {"server-style data", "value", var("]===]); x=1 --"), "x == nil and got.value == '?]); x=1 --'"},
        {"server-style key", "]===]=1}) x=1 --", var(1), "x == nil and got['?]=1}) x=1 --'] == 1"},
    };
    int count = 0;
    for (const Case& c : cases) {
        // A new dict for each case keeps the key of one case out of the next.
        var e(4, 0);
        e["type"] = var("test");
        e[c.key] = c.value;
        runner->event(e);
        ++count;
        // This one stops the test, since a latched runner would ignore the remaining events and
        // fail them all for the same reason.
        ASSERT_TRUE(runner->is_okay()) << c.name << (api->log.empty() ? "" : ": " + api->log[0]);
        EXPECT_EQ(eval("count"), std::to_string(count)) << c.name;
        EXPECT_EQ(eval(c.check), "true") << c.name;
    }

    // Only dicts reach the mod; an empty one arrives as an empty table.
    runner->event(var("x"));
    runner->event(var(5));
    runner->event(var(3, 0));
    runner->event(var());
    // The 16 cases above have left the count at 16. The text, number, list and none must not move
    // it, and the empty dict that follows brings it to 17.
    EXPECT_EQ(eval("count"), std::to_string(count));
    runner->event(var(4, 0));
    EXPECT_EQ(eval("count"), std::to_string(count + 1));
    EXPECT_EQ(eval("next(got)"), "nil");
}

TEST_F(ModsRunner, LoopAndInit) {
    ASSERT_EQ(script("function init() started = true end function loop(t) step = t end"), 0);
    runner->init();
    EXPECT_EQ(eval("started"), "true");
    runner->loop(1.0f / 60.0f);
    // Six decimals: 0.016667, not 1/60.
    EXPECT_EQ(eval("step == 0.016667"), "true");
    runner->loop(2.0f);
    EXPECT_EQ(eval("step"), "2");
    runner->loop(std::nanf(""));
    // NaN is the one value unequal to itself, so the comparison proves it arrived as a NaN.
    EXPECT_EQ(eval("step ~= step"), "true");
    EXPECT_TRUE(runner->is_okay());
}

TEST_F(ModsRunner, FailedCallsLatchUntilAScriptRuns) {
    // Each function counts before it can fail, so a call that raises an error is counted too,
    // while one the latch holds back is not.
    ASSERT_EQ(script("calls = 0 function init() calls = calls + 1 end function event(e) calls = calls + 1 end "
                     "function loop(t) calls = calls + 1 if t > 1 then error('boom') end end"),
              0);
    runner->loop(0.5f);
    EXPECT_EQ(eval("calls"), "1");
    // The status is printed to standard output while the message and traceback go to the mod log,
    // so the two are checked in different places. The 2 in the printed text is LUA_ERRRUN.
    testing::internal::CaptureStdout();
    runner->loop(2.0f);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(runner->is_okay());
    EXPECT_EQ(runner->err, LUA_ERRRUN);
    EXPECT_NE(out.find("Lua error: 2"), std::string::npos) << out;
    EXPECT_TRUE(logged("boom"));
    EXPECT_TRUE(logged("stack traceback:"));

    // Latched: nothing runs.
    runner->loop(0.5f);
    runner->init();
    var e(4, 0);
    e["type"] = var("x");
    runner->event(e);
    // The loops at 0.5 and 2.0 make two. Had the latched loop, init and event run, the count would
    // be 5.
    EXPECT_EQ(eval("calls"), "2");

    // Any script, even a failing one, releases the latch.
    EXPECT_NE(script("error('script fails')"), 0);
    EXPECT_TRUE(runner->is_okay());
    runner->loop(0.5f);
    EXPECT_EQ(eval("calls"), "3");

    // A failing event latches too.
    ASSERT_EQ(script("function event(e) error('in event') end"), 0);
    runner->event(e);
    EXPECT_EQ(runner->err, LUA_ERRRUN);
    script("");
    EXPECT_TRUE(runner->is_okay());
}

// Without a state nothing runs and the runner is not okay.
TEST_F(ModsRunner, NoState) {
    // Built on the facade directly, this runner is never given a Lua state, unlike the fixture's
    // own.
    ModsLua bare(*api);
    EXPECT_FALSE(bare.is_okay());
    bare.init();
    bare.loop(0.5f);
    bare.event(var(4, 0));
    EXPECT_NE(bare.script("x = 1", "test"), 0);
    // A script releases a latched error, but it can't make up for a missing state.
    EXPECT_FALSE(bare.is_okay());
}

TEST_F(ModsRunner, MissingInitLatches) {
    // No script has defined init in this test, so the failure comes from calling a function that
    // does not exist, and it latches like any other error.
    runner->init();
    EXPECT_FALSE(runner->is_okay());
    EXPECT_TRUE(logged("init"));
}

TEST_F(ModsRunner, PrintGoesToTheModLog) {
    ASSERT_EQ(script("print('hello', 5)"), 0);
    ASSERT_GE(api->log.size(), 1u);
    // The arguments are joined by four spaces, where Lua's own print would put a tab.
    EXPECT_EQ(api->log[0], "hello    5");
}

// Closing the state runs finalisers, which may print. Runner first: the text still reaches the
// facade. Facade first: the hooks have stopped, nothing touches the freed facade (ASan checks).
static void _add_printing_finaliser(lua_State* L) {
    // The object is made through the C API because setmetatable is not among the mod's globals.
    lua_newuserdata(L, 1);
    lua_newtable(L);
    lua_pushcfunction(L, [](lua_State*) -> int {
        // Writes through Lua's output function, which the hooks redirect, so the text can reach
        // the mod log.
        lua_fwrite("bye\n", 1, 4, stdout);
        return 0;
    });
    // The __gc field has to be in the metatable before it is set on the object: Lua marks an
    // object for finalisation at that moment and ignores a __gc added later.
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    // The global keeps the object reachable, so its finaliser waits for the state to close rather
    // than running in an earlier collection.
    lua_setglobal(L, "finalised_at_close");
}

TEST_F(ModsRunner, TeardownStopsTheOutputHooks) {
    EXPECT_EQ(_lua_modsapi, api);
    _add_printing_finaliser(runner->L);
    delete game->runner;
    // Cleared by hand, as delete leaves the old address in the field and a later delete would free
    // it twice.
    game->runner = nullptr;
    ASSERT_FALSE(api->log.empty());
    EXPECT_EQ(api->log[0], "bye");
    EXPECT_EQ(_lua_modsapi, nullptr);

    // A second runner on the same facade, so that the opposite order of teardown can be tried.
    game->runner = mods_lua(*api);
    _add_printing_finaliser(static_cast<ModsLua*>(game->runner)->L);
    delete game->mods;
    game->mods = nullptr;
    // The finaliser prints during this delete, when the facade is already gone. Only the global
    // pointer is checked afterwards, since the log went with the facade.
    delete game->runner;
    game->runner = nullptr;
    EXPECT_EQ(_lua_modsapi, nullptr);
}

}  // namespace
