// The galaxy map's reading of the server's text tables and button values, in a mod state as the
// runtime sets it up, with the embedded module required by its short name.
#include <gtest/gtest.h>

#include <string>

#include "mods_runner_fixture.h"

namespace {

class ModMapTest : public ModsRunnerTest {
protected:
    void SetUp() override {
        ModsRunnerTest::SetUp();
        ASSERT_EQ(script("require('mod_map')"), 0);
        ASSERT_EQ(eval("type(MAP)"), "table");
        // Each table as "k=v;k=v|..." with the keys sorted, so a test reads it at a glance.
        ASSERT_EQ(script(R"lua(
function shown(rows)
    local out = {}
    for r = 1, #rows do
        local keys = {}
        for k in pairs(rows[r]) do keys[#keys + 1] = k end
        table.sort(keys)
        for k = 1, #keys do keys[k] = keys[k] .. "=" .. rows[r][keys[k]] end
        out[#out + 1] = table.concat(keys, ";")
    end
    return table.concat(out, "|")
end
)lua"),
                  0);
    }
    std::string table_of(const std::string& text) { return eval("shown(MAP.parse_table(" + quoted(text) + "))"); }
    static std::string quoted(const std::string& text) { return "[==[" + text + "]==]"; }
};

TEST_F(ModMapTest, TextTablesReadByTheirHeader) {
    struct Case {
        const char* text;
        const char* rows;
    } cases[] = {
        {"id,x,y`1,10,20`2,-5,7", "id=1;x=10;y=20|id=2;x=-5;y=7"},
        {"id,x,y", ""},
        {"", ""},
        {"id,name`7", "id=7"},                       // a short record leaves the rest absent
        {"id`1,extra,more", "id=1"},                 // fields beyond the header are dropped
        {"id,name``3,c`", "id=3;name=c"},            // empty records are skipped
        {"id,,name`1,skip,Vega", "id=1;name=Vega"},  // a column without a name is not kept
        {"a,b`,`x,", "a=;b=|a=x;b="},                // empty fields are empty texts
    };
    for (const Case& c : cases) EXPECT_EQ(table_of(c.text), c.rows) << c.text;
}

TEST_F(ModMapTest, ServerValuesAsText) {
    // Strings, numbers and truth values read as text; nil, tables and functions as the empty text.
    struct Case {
        const char* value;
        const char* text;
    } cases[] = {
        {"'Vega'", "Vega"}, {"12", "12"}, {"true", "true"}, {"false", "false"},
        {"nil", ""},        {"{1}", ""},  {"print", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(std::string("'<' .. MAP.text(") + c.value + ") .. '>'"),
                                          std::string("<") + c.text + ">") << c.value;
}

TEST_F(ModMapTest, MapDataAndButtonValues) {
    EXPECT_EQ(eval("MAP.load('not json')"), "nil");
    EXPECT_EQ(eval("MAP.load('[1, 2]') ~= nil"), "true") << "a list is a table without the four tables";
    EXPECT_EQ(eval("#MAP.data.stars"), "0");
    EXPECT_EQ(eval("MAP.load('{\"clans_id\": 7, \"stars\": \"id,x,y`1,2,3\", \"wars\": {}}').clans_id"), "7");
    EXPECT_EQ(eval("#MAP.data.stars"), "1");
    EXPECT_EQ(eval("#MAP.data.wars"), "0") << "a table that is not text reads as empty";

    struct Case {
        const char* value;
        const char* action;  // "nil" when the value is no button of the map
    } cases[] = {
        {"attack/12", "attack=12"}, {"map:view/3", "map:view=3"}, {"attack/", "nil"}, {"/12", "nil"},
        {"attack/1/2", "nil"},      {"attack/x", "nil"},          {"plain", "nil"},   {"", "nil"},
    };
    for (const Case& c : cases) {
        std::string got = eval("(function(a, n) return a and (a .. '=' .. n) or 'nil' end)(MAP.button_action(" +
                               quoted(c.value) + "))");
        EXPECT_EQ(got, c.action) << c.value;
    }
}

}  // namespace
