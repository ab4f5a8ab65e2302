// The mod facade: its log (line splitting, blanks, order, the 255-line cap, the echo) and the
// pending API error.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game.h"
#include "mods_api.h"
#include "mods_lua_bind.h"

namespace {

using Lines = std::vector<std::string>;

// Checks a ModsAPI built directly on a new Game, with no mod started. Text goes in through
// log_entry or log_printf and is read back from api.log, newest line first, and from captured
// output, where the echo appears in the order written. The remaining tests cover the pending
// error, the state after construction and the global _lua_modsapi, which a facade's destructor may
// have to clear.
struct ModsApiTest : ::testing::Test {
    // Must stay above api, which is built from *game; destruction then also ends the facade before
    // its game.
    std::unique_ptr<Game> game{new Game()};
    ModsAPI api{*game};
};

// Text is split at CR and LF, tabs become four spaces, and pieces that are empty or only spaces
// are dropped. Printing x and 2 hands over "x", "\t", "2" and "\n": the tab turns into blanks and
// vanishes, the newline leaves empty pieces, and "2", "x" remain. A vertical tab is no space and
// stays.
TEST_F(ModsApiTest, LogEntryCases) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;  // handed to log_entry one by one
        Lines log;                        // newest first
    };
    const Case cases[] = {
        {"tab becomes four spaces", {"a\tb"}, {"a    b"}},
        {"CR LF splits, empty piece dropped", {"one\r\ntwo"}, {"two", "one"}},
        {"three spaces", {"   "}, {}},
        {"empty text", {""}, {}},
        {"other blanks are kept", {"\v"}, {"\v"}},
        {"print of two values", {"x", "\t", "2", "\n"}, {"2", "x"}},
        {"several lines, last first", {"a\nb\n\nc\n"}, {"c", "b", "a"}},
        {"lone CR", {"p\rq"}, {"q", "p"}},
    };
    for (const Case& c : cases) {
        // A new facade for each case, as the log would otherwise carry lines over from the one
        // before.
        ModsAPI fresh(*game);
        for (const std::string& piece : c.pieces) fresh.log_entry(piece);
        EXPECT_EQ(fresh.log, c.log) << c.name;
    }
}

TEST_F(ModsApiTest, BlankTextWritesNothingToTheProgramLog) {
    testing::internal::CaptureStdout();
    api.log_entry("   ");
    api.log_entry("");
    // Splits into empty pieces and a tab, which counts as four spaces, so nothing is left to echo.
    api.log_entry("\r\n\t");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(ModsApiTest, EachKeptLineIsEchoed) {
    testing::internal::CaptureStdout();
    api.log_entry("first\nsecond");
    std::string out = testing::internal::GetCapturedStdout();
    size_t first = out.find("$ first\n");
    size_t second = out.find("$ second\n");
    // Both asserts are needed before the comparison: npos is the largest size_t, so a missing
    // second line would pass as coming later.
    ASSERT_NE(first, std::string::npos) << out;
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_LT(first, second);
    EXPECT_EQ(out.find(".cpp:"), std::string::npos) << "no file, function or line part: " << out;
}

TEST_F(ModsApiTest, LogKeepsTheNewest255Lines) {
    testing::internal::CaptureStdout();
    for (int k = 1; k <= 300; k++) api.log_printf("line %d", k);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(api.log.size(), 255u);
    EXPECT_EQ(api.log.front(), "line 300");
    EXPECT_EQ(api.log.back(), "line 46");
}

// The result has 100002 characters in a single entry; formatting through a fixed buffer would cut
// it short.
TEST_F(ModsApiTest, LogPrintfHasNoLengthLimit) {
    std::string long_text(100000, 'z');
    testing::internal::CaptureStdout();
    api.log_printf("<%s>", long_text.c_str());
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(api.log.size(), 1u);
    EXPECT_EQ(api.log[0], "<" + long_text + ">");
}

TEST_F(ModsApiTest, PendingError) {
    EXPECT_EQ(api.api_error(), 0);
    EXPECT_EQ(api.api_error_get(), "");
    api.api_error_set("invalid item");
    api.api_error_set("file missing");  // a later call replaces the message
    // A flag and not a count: two calls of api_error_set still give 1, and one clear resets flag
    // and text together.
    EXPECT_EQ(api.api_error(), 1);
    EXPECT_EQ(api.api_error_get(), "file missing");
    api.api_error_clear();
    EXPECT_EQ(api.api_error(), 0);
    EXPECT_EQ(api.api_error_get(), "");
}

TEST_F(ModsApiTest, ConstructionDefaults) {
    EXPECT_EQ(api.game, game.get());
    EXPECT_EQ(api.params.__type__(), 4);
    EXPECT_EQ(api.params.__len__(), 0);
    EXPECT_TRUE(api.log.empty());
    EXPECT_TRUE(api.scripts.empty());
    EXPECT_EQ(api.console_shown, 0);
    EXPECT_TRUE(api.gui.children.empty());
    // Asserted, since the next line reads children[0].
    ASSERT_EQ(api.console.children.size(), 1u) << "a game with a screen has the console built";
    EXPECT_EQ(api.console.children[0]->name, "table");
    EXPECT_EQ(api.error_set, 0);
    EXPECT_EQ(api.poke.opened, 0);
}

// _lua_modsapi is a plain pointer that would dangle after its facade ends. The destructor clears
// it only if it points to that same facade; clearing it regardless would cut off another one still
// in use.
TEST_F(ModsApiTest, DestructionForgetsTheHookTarget) {
    auto named = std::make_unique<ModsAPI>(*game);
    auto other = std::make_unique<ModsAPI>(*game);
    _lua_modsapi = named.get();
    other.reset();
    EXPECT_EQ(_lua_modsapi, named.get()) << "another facade's end leaves it";
    named.reset();
    EXPECT_EQ(_lua_modsapi, nullptr);
}

}  // namespace
