// The embedded modules as mods see them: item proxies and the ov table, strict globals, the
// tab-separated record text and JSON.
#include <gtest/gtest.h>

#include <string>

#include "mods_runner_fixture.h"

namespace {

struct Check {
    const char* code;    // a Lua expression
    const char* result;  // its value as the fixture writes it
};

class ModsModules : public ModsRunnerTest {
protected:
    template <size_t N>
    void expect_all(const Check (&checks)[N]) {
        for (const Check& c : checks) EXPECT_EQ(eval(c.code), c.result) << c.code;
    }
};

TEST_F(ModsModules, ItemProxies) {
    const Check checks[] = {
        {"ov.item(5).n", "5"},
        {"ov.item(5) == ov.item(5)", "true"},
        {"ov.item(5) == ov.item(6)", "false"},
        {"_ov_object(5) == ov.item(5)", "true"},
        // Cached: the same table, so it is the same key.
        {"(function() local t = {} t[ov.item(3)] = 'x' return t[ov.item(3)] end)()", "x"},
        {"getmetatable", "nil"},
        {"tostring(ov.item(7))", "7"},
        {"ov.item(7) .. 'x'", "7x"},
        {"'x' .. ov.item(7)", "x7"},
        {"ov.item(7) .. ov.item(8)", "78"},
        {"type(ov.item(7).fleet_send)", "function"},
        {"type(ov.item(7).owner)", "function"},
    };
    expect_all(checks);
    ASSERT_EQ(script("print(ov.item(9))"), 0);
    EXPECT_EQ(api->log[0], "9");
}

TEST_F(ModsModules, OvFieldsAreParameters) {
    ASSERT_EQ(script("ov.state = 'play' ov.player = ov.item(4) ov.speed = 2.5 ov.flag = true"), 0);
    EXPECT_EQ(api->params["state"].__str__(), "play");
    EXPECT_EQ(api->params["player"].__type__(), 1);
    EXPECT_EQ(api->params["player"].__num__(), 4);
    EXPECT_EQ(api->params["speed"].__num__(), 2.5);
    EXPECT_TRUE(api->params["flag"].__bool__());
    api->params["from_engine"] = var("hello");
    const Check checks[] = {
        {"ov.state", "play"},
        {"ov.from_engine", "hello"},
        {"ov.never_set", "nil"},
        {"type(ov.item)", "function"},  // its own members are not parameters
        {"type(ov.form)", "table"},
    };
    expect_all(checks);
}

TEST_F(ModsModules, Callbacks) {
    ASSERT_EQ(script("log = '' function init() log = log .. 'i' end function loop(t) log = log .. 'l' .. t end "
                     "function event(e) log = log .. 'e' .. e.type end"),
              0);
    runner->init();
    runner->loop(0.5f);
    var e(4, 0);
    e["type"] = var("pause");
    runner->event(e);
    EXPECT_EQ(eval("log"), "il0.5epause");
}

TEST_F(ModsModules, Strict) {
    ASSERT_EQ(script("strict(true)"), 0);
    const Check checks[] = {
        {"select(2, pcall(function() undeclared_x = 1 end)):match(\"undeclared global 'undeclared_x'\")",
         "undeclared global 'undeclared_x'"},
        {"undeclared_x", "nil"},
        {"(function() function f() return 1 end return f() end)()", "1"},
        {"(function() global('declared_y') declared_y = 2 return declared_y end)()", "2"},
        {"(function() strict(false) loose_z = 3 return loose_z end)()", "3"},
        {"(function() strict('yes') loose_w = 4 return loose_w end)()", "4"},
    };
    expect_all(checks);
    // A mod script that trips it fails with the message in the log.
    ASSERT_EQ(script("strict(true)"), 0);
    EXPECT_NE(script("oops = 1"), 0);
    EXPECT_TRUE(logged("undeclared global 'oops'"));
}

TEST_F(ModsModules, TabSeparatedRecords) {
    // Worked by hand: columns a, b from the first record, c joins at the second; the first line is
    // short; backslash, tab and line feed are escaped.
    ASSERT_EQ(script("records = {{a = '1', b = 'x\\ty'}, {a = 2, c = 'back\\\\slash\\nnl'}} "
                     "text = t_encode(records) back = t_decode(text)"),
              0);
    EXPECT_EQ(eval("text"), "a\tb\tc\n1\tx\\ty\n2\t\tback\\sslash\\nnl\n");
    const Check checks[] = {
        {"#back", "2"},
        {"back[1].a", "1"},
        {"back[1].b", "x\ty"},
        {"back[1].c", "nil"},
        {"back[2].a", "2"},
        {"type(back[2].a)", "string"},
        {"back[2].b", ""},
        {"back[2].c", "back\\slash\nnl"},
        {"#t_decode('')", "0"},
        {"#t_decode(t_encode({}))", "0"},
        {"t_decode('a\\tb\\n\\\\q\\n')[1].a", "\\q"},
    };
    expect_all(checks);
}

TEST_F(ModsModules, SplitAtPlainSeparators) {
    // The separator is plain text, not a pattern; empty pieces stay, and no separator gives one piece.
    const Check checks[] = {
        {"table.concat(t_split('a.b..c', '.'), '|')", "a|b||c"},
        {"#t_split('a.b..c', '.')", "4"},
        {"#t_split('', ',')", "1"},
        {"t_split('', ',')[1]", ""},
        {"#t_split('a,', ',')", "2"},
        {"t_split('a,', ',')[2]", ""},
        {"table.concat(t_split('%a%', '%'), '|')", "|a|"},
    };
    expect_all(checks);
}

TEST_F(ModsModules, Json) {
    const Check checks[] = {
        {"json.decode(nil)", "nil"},
        {"json.decode('')", "nil"},
        {"json.decode('null')", "nil"},
        {"json.decode('{\"a\":null,\"b\":1}').a", "nil"},
        {"json.decode('{\"a\":null,\"b\":1}').b", "1"},
        {"next(json.decode('{\"a\":null}'))", "nil"},
        {"json.decode('[1,null,3]')[2]", "nil"},
        {"json.decode('[1,null,3]')[3]", "3"},
        {"json.decode('{\"x\":{\"y\":[null]}}').x.y[1]", "nil"},
        {"json.decode('\"text\"')", "text"},
        {"json.decode('12.5')", "12.5"},
        {"json.encode({1, 2, 'x'})", "[1,2,\"x\"]"},
        {"json.encode(1/3)", "0.33333333333333"},
        {"pcall(json.encode, 0/0)", "false"},
        {"pcall(json.decode, '{bad')", "false"},
        {"json.decode(json.encode({[1] = 1, [3] = 3}))['3']", "3"},  // sparse: an object
        {"pcall(json.decode, string.rep('[', 256) .. string.rep(']', 256))", "true"},
        {"pcall(json.decode, string.rep('[', 257) .. string.rep(']', 257))", "false"},
        {"(function() local t = {} for k = 1, 255 do t = {t} end return pcall(json.encode, t) end)()", "true"},
        {"(function() local t = {} for k = 1, 256 do t = {t} end return pcall(json.encode, t) end)()", "false"},
        {"cjson", "nil"},
    };
    expect_all(checks);
}

}  // namespace
