// The first-run consent file: the status read from it once, and what each answer writes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "preboard.h"
#include "ryn_driver.h"
#include "user_folder_fixture.h"

namespace {

class PreboardTest : public ::testing::Test {
protected:
    // The game name decides the folder, so it is set before the file is touched. preboard_set(0)
    // clears the cache but also writes an empty file, so the removal has to come last.
    void SetUp() override {
        driver_init(0);
        driver_set_gamename("preboard");
        preboard_set(0);  // clears the cache
        std::filesystem::remove(file());
    }
    void TearDown() override {
        // The cached answer outlives the fixture, and clearing it writes to the file, so this runs
        // while the driver is still up.
        preboard_set(0);
        driver_deinit();
    }
    std::filesystem::path file() const { return appdata.root / "preboard" / "preboard.txt"; }
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the next read. Binary mode keeps "OK\n" byte for byte.
    void write(const std::string& text) { std::ofstream(file(), std::ios::binary) << text; }
    std::string read() {
        std::ifstream in(file(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    TempAppData appdata{"preboard"};
};

TEST_F(PreboardTest, StatusFromTheFile) {
    struct Case {
        const char* content;  // null: no file
        int status;
    } cases[] = {
        {nullptr, PREBOARD_UNANSWERED}, {"", PREBOARD_UNANSWERED}, {"OK", PREBOARD_GIVEN},
        {"FAIL", PREBOARD_REFUSED},     {"ok", PREBOARD_REFUSED},  {"OK\n", PREBOARD_REFUSED},
    };
    // Only the exact text OK counts as consent; other case or a trailing newline is a refusal.
    for (const Case& c : cases) {
        preboard_set(0);
        std::filesystem::remove(file());
        if (c.content) write(c.content);
        EXPECT_EQ(preboard_get(), c.status) << (c.content ? c.content : "(no file)");
    }
}

TEST_F(PreboardTest, AnswersAreWrittenAndCached) {
    preboard_set(PREBOARD_REFUSED);
    EXPECT_EQ(read(), "FAIL");
    preboard_set(PREBOARD_GIVEN);
    EXPECT_EQ(read(), "OK");
    write("FAIL");  // not read again: the cache answers
    EXPECT_EQ(preboard_get(), PREBOARD_GIVEN);
    preboard_set(0);
    EXPECT_EQ(read(), "");
    EXPECT_EQ(preboard_get(), PREBOARD_UNANSWERED);
}

}  // namespace
