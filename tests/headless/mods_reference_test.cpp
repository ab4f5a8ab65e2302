// The mod authors' reference (docs/modding.md) against the engine: the ov_ functions it documents, one
// "### ov_name" heading each, are exactly those a fresh mod Lua state has as globals; the helpers of its
// ov table and its item keys are exactly the engine's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mods_api_item.h"
#include "mods_runner_fixture.h"

namespace {

// The checkout's docs/modding.md: the test data folder is tests/data of the checkout.
std::string reference_text() {
    const char* data = getenv("ORVANE_TEST_DATA");
    if (!data || !data[0]) return std::string();
    std::filesystem::path path = std::filesystem::path(data).parent_path().parent_path() / "docs" / "modding.md";
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool is_name_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// The name of letters, digits and "_" at the start of the text.
std::string name_at(const std::string& text, size_t at) {
    size_t end = at;
    while (end < text.size() && is_name_char(text[end])) end++;
    return text.substr(at, end - at);
}

// The lines of the section "## title", up to the next "## " heading.
std::vector<std::string> section(const std::vector<std::string>& lines, const std::string& title) {
    std::vector<std::string> out;
    bool inside = false;
    for (const std::string& line : lines) {
        if (line.rfind("## ", 0) == 0) inside = line == "## " + title;
        else if (inside) out.push_back(line);
    }
    return out;
}

// The first cell of a table row ("| a | b |" gives " a "); empty for other lines.
std::string first_cell(const std::string& line) {
    if (line.rfind("|", 0) != 0) return std::string();
    size_t end = line.find('|', 1);
    return end == std::string::npos ? std::string() : line.substr(1, end - 1);
}

// Every name that follows a backquote and the prefix in the text ("`ov.new_team(" gives new_team).
std::vector<std::string> quoted_names(const std::string& text, const std::string& prefix) {
    std::vector<std::string> names;
    const std::string start = "`" + prefix;
    for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
        std::string name = name_at(text, at + start.size());
        if (!name.empty()) names.push_back(name);
    }
    return names;
}

// What one side has that the other lacks, as a line for the failure message.
std::string missing(const std::set<std::string>& from, const std::set<std::string>& in) {
    std::string out;
    for (const std::string& name : from)
        if (!in.count(name)) out += " " + name;
    return out;
}

class ModsReferenceTest : public ModsRunnerTest {
protected:
    void SetUp() override {
        ModsRunnerTest::SetUp();
        text = reference_text();
        ASSERT_FALSE(text.empty()) << "docs/modding.md beside tests/ could not be read (ORVANE_TEST_DATA)";
        lines = lines_of(text);
    }

    // The keys of the table on top of the stack whose values are of the Lua type, read raw.
    std::set<std::string> keys_of_type(int type, const std::string& prefix) {
        lua_State* L = runner->L;
        std::set<std::string> names;
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == type) {
                std::string key = lua_tostring(L, -2);
                if (key.rfind(prefix, 0) == 0) names.insert(key);
            }
            lua_pop(L, 1);
        }
        return names;
    }

    std::string text;
    std::vector<std::string> lines;
};

TEST_F(ModsReferenceTest, DocumentsEveryRegisteredFunctionOnceAndNoOther) {
    std::set<std::string> documented;
    std::vector<std::string> twice;
    for (const std::string& line : lines) {
        if (line.rfind("### ov_", 0) != 0) continue;
        std::string name = name_at(line, 4);
        if (!documented.insert(name).second) twice.push_back(name);
    }
    EXPECT_TRUE(twice.empty()) << "documented more than once: " << testing::PrintToString(twice);

    lua_State* L = runner->L;
    lua_pushglobaltable(L);
    std::set<std::string> registered = keys_of_type(LUA_TFUNCTION, "ov_");
    lua_pop(L, 1);
    // The interface is some three dozen functions; fewer means the state was not built.
    ASSERT_GE(registered.size(), 30u);

    EXPECT_EQ(missing(registered, documented), "") << "registered but not documented";
    EXPECT_EQ(missing(documented, registered), "") << "documented but not registered";
}

TEST_F(ModsReferenceTest, DocumentsEveryFunctionOfTheOvTableAndNoOther) {
    std::set<std::string> documented;
    for (const std::string& line : section(lines, "Lua helpers"))
        for (const std::string& name : quoted_names(first_cell(line), "ov.")) documented.insert(name);

    lua_State* L = runner->L;
    lua_getglobal(L, "ov");
    ASSERT_EQ(lua_type(L, -1), LUA_TTABLE);
    std::set<std::string> fields = keys_of_type(LUA_TFUNCTION, "");
    // The named form fields are a table of their own.
    for (const std::string& name : keys_of_type(LUA_TTABLE, "")) fields.insert(name);
    lua_pop(L, 1);
    ASSERT_FALSE(fields.empty());

    EXPECT_EQ(missing(fields, documented), "") << "in the ov table but not documented";
    EXPECT_EQ(missing(documented, fields), "") << "documented but not in the ov table";
}

TEST_F(ModsReferenceTest, DocumentsEveryItemKeyAndNoOther) {
    std::set<std::string> documented;
    for (const std::string& line : section(lines, "Item keys"))
        for (const std::string& name : quoted_names(first_cell(line), "")) documented.insert(name);

    std::set<std::string> keys;
    for (int k = 0; k < mods_item_keys_count; k++) keys.insert(mods_item_keys[k].name);
    ASSERT_FALSE(keys.empty());

    EXPECT_EQ(missing(keys, documented), "") << "item keys not documented";
    EXPECT_EQ(missing(documented, keys), "") << "documented item keys the engine does not know";
}

}  // namespace
