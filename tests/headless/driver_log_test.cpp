// The log file "ryncode.log": truncated at start, lines queued until the user folder is known.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "game.h"
#include "ryn_driver.h"
#include "user_folder_fixture.h"
#include "ryn_log.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every case starts with a closed log and an empty backlog: nothing logs between the cases.
class DriverLogTest : public testing::Test {
protected:
    void TearDown() override {
        if (_driver) driver_deinit();
    }
    TempAppData appdata{"log"};
    fs::path root = appdata.root;
    fs::path log_path = root / "G" / "ryncode.log";
};

TEST_F(DriverLogTest, LinesBeforeTheGameNameAreWrittenFirstInOrder) {
    driver_init(DRIVER_INIT_LOG);
    driver_log_printf("one %d\n", 1);
    driver_log_printf("%s%s%s%s", "", "", "two", "\n");
    driver_log_printf("three\n");
    EXPECT_FALSE(fs::exists(log_path));
    driver_set_gamename("G");
    driver_log_printf("four\n");
    driver_deinit();
    EXPECT_EQ(read_file(log_path), "[_driver_log_init]\none 1\ntwo\nthree\nfour\n\n[_driver_log_deinit]\n");
}

// Each run starts the file afresh and keeps the run before it as "ryncode.log.1"; older runs go.
TEST_F(DriverLogTest, EachRunTruncatesTheFileAndKeepsThePreviousOne) {
    for (const char* line : {"first run\n", "second run\n", "third run\n"}) {
        driver_init(DRIVER_INIT_LOG);
        driver_set_gamename("G");
        _driver_log_init();
        driver_log_printf("%s", line);
        driver_deinit();
    }
    EXPECT_EQ(read_file(log_path), "[_driver_log_init]\nthird run\n\n[_driver_log_deinit]\n");
    EXPECT_EQ(read_file(root / "G" / "ryncode.log.1"), "[_driver_log_init]\nsecond run\n\n[_driver_log_deinit]\n");
}

// A process killed outright leaves every line it logged in the file.
TEST_F(DriverLogTest, AKilledProcessLeavesEveryLine) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        driver_init(DRIVER_INIT_LOG);
        driver_log_printf("before the name\n");
        driver_set_gamename("G");
        for (int k = 1; k <= 21; k++) driver_log_printf("line %d\n", k);
        raise(SIGKILL);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    std::string want = "[_driver_log_init]\nbefore the name\n";
    for (int k = 1; k <= 21; k++) want += "line " + std::to_string(k) + "\n";
    EXPECT_EQ(read_file(log_path), want);
}

TEST_F(DriverLogTest, LinesAreWrittenAsGiven) {
    driver_init(DRIVER_INIT_LOG);
    driver_set_gamename("G");
    driver_log_printf("no feed, ");
    driver_log_printf("then one\n");
    driver_deinit();
    EXPECT_EQ(read_file(log_path), "[_driver_log_init]\nno feed, then one\n\n[_driver_log_deinit]\n");
}

TEST_F(DriverLogTest, LoggingFunctionWritesTheSameLineToStdoutAndFile) {
    std::unique_ptr<Game> game(new Game());  // its banner waits in the backlog for the log file
    game->port = 0;  // no run tag
    game_init(*game);
    driver_init(DRIVER_INIT_LOG);
    driver_set_gamename("G");
    testing::internal::CaptureStdout();
    _ryn_iprintf(nullptr, 0, nullptr, 0, "abc");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "abc\n");
    driver_deinit();
    std::string log = read_file(log_path);
    const std::string tail = "\nabc\n\n[_driver_log_deinit]\n";
    EXPECT_EQ(log.rfind("[_driver_log_init]\n", 0), 0u) << log;
    ASSERT_GE(log.size(), tail.size()) << log;
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << log;
    EXPECT_LT(log.find("DO NOT SHARE LOG FILES WITH ANYONE BUT THE DEVELOPERS\n"), log.size() - tail.size()) << log;
}

TEST_F(DriverLogTest, AFileThatCannotOpenKeepsTheLinesUntilItCan) {
    // The user folder cannot be made under a plain file.
    std::ofstream(root / "blocker") << "x";
    setenv("APPDATA", (root / "blocker").c_str(), 1);
    driver_init(DRIVER_INIT_LOG);
    driver_set_gamename("G");
    driver_log_printf("kept 1\n");
    driver_log_printf("kept 2\n");
    setenv("APPDATA", root.c_str(), 1);
    driver_log_printf("now open\n");
    driver_deinit();
    EXPECT_EQ(read_file(log_path), "[_driver_log_init]\nkept 1\nkept 2\nnow open\n\n[_driver_log_deinit]\n");
}

// A run that cannot open its file yet keeps only the first 1000 lines and counts the rest.
TEST_F(DriverLogTest, BacklogKeepsTheFirstThousandLinesAndCountsTheRest) {
    driver_init(DRIVER_INIT_LOG);
    for (int k = 0; k < 100000; k++) driver_log_printf("early %d\n", k);
    driver_set_gamename("G");
    driver_log_printf("open\n");
    driver_log_printf("after\n");
    driver_deinit();
    std::string want = "[_driver_log_init]\n";
    for (int k = 0; k < 1000; k++) want += "early " + std::to_string(k) + "\n";
    want += "[99000 more lines before the log file opened were dropped]\nopen\nafter\n\n[_driver_log_deinit]\n";
    EXPECT_EQ(read_file(log_path), want);

    // The count starts afresh: a later run that fits drops nothing.
    driver_init(DRIVER_INIT_LOG);
    driver_log_printf("one\n");
    driver_set_gamename("G");
    driver_log_printf("two\n");
    driver_deinit();
    EXPECT_EQ(read_file(log_path), "[_driver_log_init]\none\ntwo\n\n[_driver_log_deinit]\n");
}

// Long lines fill the backlog's bytes before its lines: it keeps the first that fit in 256 KiB,
// and a short line after a dropped one is dropped too, so what is kept is the start, in order.
TEST_F(DriverLogTest, BacklogBoundsItsBytesAsWellAsItsLines) {
    driver_init(DRIVER_INIT_LOG);
    const std::string long_line(100 * 1024, 'x');
    for (int k = 0; k < 10; k++) driver_log_printf("%d%s\n", k, long_line.c_str());
    driver_log_printf("short\n");
    driver_set_gamename("G");
    driver_log_printf("open\n");
    driver_deinit();
    std::string want = "[_driver_log_init]\n0" + long_line + "\n1" + long_line + "\n" +
                       "[9 more lines before the log file opened were dropped]\nopen\n\n[_driver_log_deinit]\n";
    EXPECT_EQ(read_file(log_path), want);
}

TEST_F(DriverLogTest, NoFileWithoutTheLogFlagUntilALineIsLogged) {
    driver_init(0);
    driver_set_gamename("G");
    EXPECT_FALSE(fs::exists(log_path));
    driver_log_printf("late\n");
    driver_deinit();
    EXPECT_EQ(read_file(log_path), "[_driver_log_init]\nlate\n\n[_driver_log_deinit]\n");
}

}  // namespace
