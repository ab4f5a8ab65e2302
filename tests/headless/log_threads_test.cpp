// Logging from several threads at once (the audio thread's owner logs while others do): every line
// reaches stdout and the log file whole, with its own run tag, and each thread's lines keep their order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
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
const int kLines = 400;

// Checks that text holds exactly the expected lines, whole, each thread's in order.
void expect_whole_lines(const std::string& text, const char* where) {
    static const std::regex line_form(R"(\[4040\]\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \[log_threads_test\.cpp:operator\(\):\d+\] thread (\d) line (\d+) [x]{100}$)");
    std::vector<int> next(kThreads, 0);
    std::istringstream in(text);
    std::string line;
    int total = 0;
    while (std::getline(in, line)) {
        if (line.find("thread ") == std::string::npos) continue;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, line_form)) << where << ": " << line;
        int thread = std::stoi(m[1]);
        int index = std::stoi(m[2]);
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
