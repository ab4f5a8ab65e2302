// The log line format: run tag and time stamp, location, message, line feed.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game.h"
#include "ryn_log.h"

namespace {

// Runs the logger with stdout captured and compares the text it prints. The run tag comes from the
// port of the current game, which is shared by the whole process, so a test makes its own
// GameWithPort and keeps it alive while it logs. When that goes out of scope there is no game
// again, a state RunTagFollowsTheGame needs at its start. The escaping of outside text is checked
// on its own, by return value.
std::string capture(const char* file, int line, const char* func, const char* message) {
    testing::internal::CaptureStdout();
    _ryn_iprintf(file, line, func, 0, "%s", message);
    return testing::internal::GetCapturedStdout();
}

// Every digit becomes '#', so lines with a time stamp compare as text.
std::string digits_masked(std::string text) {
    for (char& c : text)
        if (c >= '0' && c <= '9') c = '#';
    return text;
}

// The Game holds the world (megabytes), so it lives on the heap.
struct GameWithPort {
    explicit GameWithPort(int port) : owned(new Game()), game(*owned) {
        game.port = port;
        game_init(game);
    }
    // Must stay declared before game: members are built in declaration order, and game binds to
    // what owned points at.
    std::unique_ptr<Game> owned;
    Game& game;
};

TEST(Log, UntaggedLines) {
    GameWithPort current(0);  // tag "0": no prefix at all
    struct Case {
        const char* file;
        int line;
        const char* func;
        const char* message;
        // The location needs a file, a function and a nonzero line; without one of them the whole
        // bracket is dropped. A line feed is added only if the message does not already end in
        // one.
        const char* expected;
    } cases[] = {
        {nullptr, 0, nullptr, "abc", "abc\n"},
        {nullptr, 0, nullptr, "ends\n", "ends\n"},
        {nullptr, 0, nullptr, "mid\ndle", "mid\ndle\n"},
        {nullptr, 0, nullptr, "", "\n"},
        {"a/b/c/file.cpp", 12, "f", "msg", "[file.cpp:f:12] msg\n"},
        {"a/b/c/file.cpp", 12, "f", "", "[file.cpp:f:12] \n"},
        {"a/b/c/file.cpp", 0, "f", "msg", "msg\n"},
        {"a/b/c/file.cpp", 12, nullptr, "msg", "msg\n"},
        {"dir\\win\\file.cpp", 3, "g", "m", "[dir\\win\\file.cpp:g:3] m\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(capture(c.file, c.line, c.func, c.message), c.expected) << c.message;
    }
}

TEST(Log, TaggedLinesCarryPortAndTime) {
    GameWithPort current(4040);
    std::string out = capture("x/y.cpp", 7, "fn", "hello");
    EXPECT_EQ(out.substr(0, 7), "[4040][");
    // The mask also covers the port and the source line, so the port itself is checked just above.
    EXPECT_EQ(digits_masked(out), "[####][####-##-## ##:##:##] [y.cpp:fn:#] hello\n");
}

TEST(Log, FormatArgumentsAndMacro) {
    GameWithPort current(0);
    testing::internal::CaptureStdout();
    long big = 5000000000L;
    ryn_iprintf("%d %s %ld", 42, "x", big);
    std::string out = testing::internal::GetCapturedStdout();
    // Only the start is compared, so the source line number may change freely. TestBody is the
    // function GoogleTest puts a test's body in.
    EXPECT_EQ(out.rfind("[log_test.cpp:TestBody:", 0), 0u) << out;
    EXPECT_EQ(out.substr(out.find("] ")), "] 42 x 5000000000\n");
}

TEST(Log, RunTagFollowsTheGame) {
    EXPECT_EQ(game_this(), nullptr);
    EXPECT_STREQ(game_log_info(), "-1");
    std::string out = capture(nullptr, 0, nullptr, "early");
    EXPECT_EQ(out.substr(0, 5), "[-1][");
    EXPECT_EQ(digits_masked(out), "[-#][####-##-## ##:##:##] early\n");
    {
        GameWithPort current(0);
        EXPECT_STREQ(game_log_info(), "0");
        // The tag is worked out at each call, so a port changed after game_init shows at once.
        current.game.port = 27015;
        EXPECT_STREQ(game_log_info(), "27015");
    }
    EXPECT_EQ(game_this(), nullptr);
}

TEST(Log, VeryLongMessageIsWhole) {
    GameWithPort current(0);
    std::string message(100000, 'q');
    EXPECT_EQ(capture(nullptr, 0, nullptr, message.c_str()), message + "\n");
}

}  // namespace

// Outside text in a log line: nothing of it can end the line or pass for the start of another.
TEST(Log, OutsideTextIsEscapedAndCut) {
    struct Case {
        std::string text;
        // A text of exactly this length stays uncut; only a longer one gets the dots.
        size_t shown;
        const char* logged;
    } cases[] = {
        {"plain text", 64, "plain text"},
        {"a\n$ round 9", 64, "a\\x0a$ round 9"},
        {std::string("nul\0cr\r", 7), 64, "nul\\x00cr\\x0d"},
        {"back\\slash", 64, "back\\x5cslash"},
        {"\x7f\xe2\x80\xae", 64, "\\x7f\\xe2\\x80\\xae"},
        {"abcdef", 4, "abcd..."},
        {"abcd", 4, "abcd"},
        {"", 4, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ryn_log_escape(c.text, c.shown), c.logged) << c.text;
}
