// Logging from several threads at once (the audio thread's owner logs while others do): every line
// reaches stdout and the log file whole, with its own run tag, and each thread's lines keep their order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "game.h"
#include "ryn_driver.h"
#include "ryn_log.h"
#include "user_folder_fixture.h"

namespace {

const int kThreads = 4;
// Few enough that the lines logged before the file opens stay inside the backlog's 1000-line cap,
// however slowly the naming thread runs: 3 * 200 + 50 lines at most.
const int kLines = 200;

// Checks that text holds exactly the expected lines, whole, each thread's in order.
void expect_whole_lines(const std::string& text, const char* where) {
    const std::string tail(100, 'x');
    std::vector<int> next(kThreads, 0);
    std::istringstream in(text);
    std::string line;
    int total = 0;
    while (std::getline(in, line)) {
        if (line.find("thread ") == std::string::npos) continue;
        int date[6], source_line = 0, thread = -1, index = -1, used = 0;
        int fields = sscanf(line.c_str(), "[4040][%4d-%2d-%2d %2d:%2d:%2d] [log_threads_test.cpp:operator():%d] thread %d line %d %n",
                            &date[0], &date[1], &date[2], &date[3], &date[4], &date[5], &source_line, &thread, &index, &used);
        ASSERT_EQ(fields, 9) << where << ": " << line;
        ASSERT_EQ(line.substr(static_cast<size_t>(used)), tail) << where << ": " << line;
        ASSERT_TRUE(thread >= 0 && thread < kThreads) << where << ": " << line;
        ASSERT_EQ(index, next[thread]) << where << ": thread " << thread;
        ++next[thread];
        ++total;
    }
    EXPECT_EQ(total, kThreads * kLines) << where;
}

TEST(LogThreads, LinesFromSeveralThreadsComeOutWhole) {
    TempAppData appdata("logthreads");
    std::unique_ptr<Game> game(new Game());
    game->port = 4040;
    game_init(*game);
    driver_init(DRIVER_INIT_LOG);
    // The first lines go to the backlog, the rest straight to the file once the user folder is known.
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    const std::string tail(100, 'x');
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &tail] {
            for (int i = 0; i < kLines; ++i) {
                if (t == 0 && i == kLines / 4) driver_set_gamename("G");
                ryn_iprintf("thread %d line %d %s", t, i, tail.c_str());
            }
        });
    }
    for (std::thread& t : threads) t.join();
    std::string out = testing::internal::GetCapturedStdout();
    driver_deinit();

    expect_whole_lines(out, "stdout");
    std::ifstream file(appdata.root / "G" / "ryncode.log", std::ios::binary);
    std::string logged((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    expect_whole_lines(logged, "ryncode.log");
}

}  // namespace
