// A login whose news page is huge, from a web host on 127.0.0.1: a child process of this test runs the
// windowed game as the entry point does (events, a frame, a paint) and logs in as a guest. A page of
// 1,000,000 paragraphs (8 MB) is never parsed: the news screen says it is too large, no frame with it
// up takes a second of CPU, the frame that handles the reply takes no parse, and the game's peak memory stays
// under 256 MB. A page just within the bounds is shown as sent, as quickly.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "display/window_game_fixture.h"
#include "game_settings.h"
#include "load_proof.h"
#include "menus_news.h"
#include "misbehaving_web_host.h"
#include "ryn_html.h"
#include "sanitized.h"
#include "user_folder_fixture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string repeat(const std::string& unit, size_t n) {
    std::string s;
    s.reserve(unit.size() * n);
    for (size_t i = 0; i < n; i++) s += unit;
    return s;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

long status_kb(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string name = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.compare(0, name.size(), name) == 0) return atol(line.c_str() + name.size());
    return -1;
}

// The child: the game in a window under root, logged in at web as a guest. Once the news screen has
// been up for a second it tells what the screen holds, its longest frame from the login until the news
// came (the frame that handles the reply among them) and its longest frame with the news up, then
// runs on until it quits. A frame is measured in the CPU time of the thread that runs it (events,
// loop and paint: the drawing is done there too), which a busy machine does not stretch.
[[noreturn]] void run_game(const fs::path& root, const std::string& web) {
    window_game_child_setup(root);
    WindowTestClock clock;
    std::unique_ptr<Game> game = window_game_start(root, 720, 480, "OK", &clock, {"-web", web});
    settings_set_text(game->settings.guest_name, "Reader");
    // The first frames load what the menus draw; the login comes after them.
    for (int i = 0; i < 30; i++) {
        window_game_events_and_loop(*game, clock);
        game->paint();
    }
    Clock::time_point asked = Clock::now(), news_at{};
    game->do_login();
    double until_news = 0, with_news = 0;
    bool told = false;
    while (!game->quit) {
        double begin = load_proof::thread_cpu_seconds();
        window_game_events_and_loop(*game, clock);
        double work = load_proof::thread_cpu_seconds() - begin;
        game->paint();
        double whole = load_proof::thread_cpu_seconds() - begin;
        bool was_up = news_at != Clock::time_point{};
        double& longest = was_up ? with_news : until_news;
        longest = std::max(longest, whole);
        if (whole > 0.1)
            printf("child: a frame of %.0f ms of CPU (%.0f before its paint) on %s\n", whole * 1000, work * 1000,
                   game->view.stack[0]);
        auto* news = strcmp(game->view.stack[0], "menus_news") == 0 ? dynamic_cast<MenusNews*>(game->view.get_state(0))
                                                                     : nullptr;
        if (news && !was_up) news_at = Clock::now();
        bool shown = news && Clock::now() - news_at > std::chrono::seconds(1);
        if (!told && (shown || Clock::now() - asked > std::chrono::seconds(100))) {
            printf("child: news %zu bytes, too large %d\n", news ? news->markup.size() : 0,
                   news && news->markup == MENUS_PAGE_TOO_LARGE);
            printf("child: longest frames %.0f ms until the news, %.0f ms with it\nchild: ready\n", until_news * 1000,
                   with_news * 1000);
            fflush(stdout);
            told = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    game->deinit();
    game.reset();
    fflush(stdout);
    _exit(0);
}


TEST(NewsPageBounds, AHugePageShowsAShortMessageAndOneAtTheBoundsIsShown) {
    struct Case {
        const char* label;
        size_t units;  // of the page's unit, made by the host only when asked
        const char* unit;
        bool too_large;
    } cases[] = {
        // 4,096 tags: the outer table's rows, a paragraph each. It also gives the memory of a login
        // with a real page, which the huge page must not pass by much.
        {"a page at the tag bound", 1024, "<tr><td><p>x</p>", false},
        {"1,000,000 paragraphs", 1000000, "<p>x</p>", true},
    };
    long at_bound_kb = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempAppData appdata("news-bounds");
        // The child is made while this process has no thread (a fork beside the host's thread could
        // leave a lock held in the child for ever), and learns the host's port after.
        int port_pipe[2];
        ASSERT_EQ(pipe(port_pipe), 0);
        fflush(nullptr);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int port = 0;
            if (read(port_pipe[0], &port, sizeof(port)) != static_cast<ssize_t>(sizeof(port))) _exit(124);
            run_game(appdata.root, "127.0.0.1:" + std::to_string(port));
        }
        MisbehavingWebHost host([&c](const std::string&) {
            const std::string body = "{\"html\":\"" + repeat(c.unit, c.units) + "\"}";
            MisbehavingAnswer a;
            a.head = "HTTP/1.0 200 OK\r\nX-Response: OK\r\nX-Type: login\r\nX-UID: u7\r\nX-Name: Reader\r\n"
                     "X-Server: 127.0.0.1:9\r\nX-News: 1\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\n\r\n" + body;
            return a;
        });
        ASSERT_EQ(write(port_pipe[1], &host.port, sizeof(host.port)), static_cast<ssize_t>(sizeof(host.port)));
        close(port_pipe[0]);
        close(port_pipe[1]);

        Clock::time_point give_up = Clock::now() + std::chrono::seconds(120);
        std::string log;
        while (Clock::now() < give_up && (log = read_file(appdata.root / "game.txt")).find("child: ready") == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        long peak_kb = status_kb(child, "VmHWM");
        kill(child, SIGTERM);
        int status = 0;
        pid_t ended = 0;
        Clock::time_point sent = Clock::now();
        while ((ended = waitpid(child, &status, WNOHANG)) == 0 && Clock::now() - sent < load_proof::hang_guard_s(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (ended != child) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        std::string tail = log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
        ASSERT_NE(log.find("child: ready"), std::string::npos) << tail;
        EXPECT_EQ(ended, child) << "SIGTERM ends the game";

        size_t bytes = 0;
        int too_large = -1;
        double until_news_ms = -1, with_news_ms = -1;
        size_t at = log.find("child: news ");
        ASSERT_NE(at, std::string::npos) << tail;
        sscanf(log.c_str() + at, "child: news %zu bytes, too large %d", &bytes, &too_large);
        sscanf(log.c_str() + log.find("child: longest frames "), "child: longest frames %lf ms until the news, %lf",
               &until_news_ms, &with_news_ms);
        printf("%s: the news screen holds %zu bytes; the longest frames %.0f ms until the news, %.0f ms with it; "
               "peak memory %ld KB\n",
               c.label, bytes, until_news_ms, with_news_ms, peak_kb);
        for (size_t line = log.find("child: a frame"); line != std::string::npos; line = log.find("child: a frame", line + 1))
            printf("  %s\n", log.substr(line, log.find('\n', line) - line).c_str());
        EXPECT_EQ(too_large, c.too_large ? 1 : 0) << tail;
        if (c.too_large) {
            EXPECT_NE(log.find("page: 8000000 bytes not shown"), std::string::npos) << tail;
        } else {
            EXPECT_EQ(bytes, strlen(c.unit) * c.units) << "the page as sent";
        }
        // The reply's body is read off the frame; parsing the whole page took 8.5 s, unsanitized.
        EXPECT_GE(until_news_ms, 0);
        EXPECT_LT(until_news_ms, 1000.0) << "the longest frame from the login until the news, in ms of CPU";
        EXPECT_GE(with_news_ms, 0);
        EXPECT_LT(with_news_ms, 1000.0) << "the longest frame with the news up, in ms of CPU";
        EXPECT_GT(peak_kb, 0);
        // The sanitizers' shadow memory and quarantine inflate any figure, and keep every freed copy of the
        // reply; the growth over a login with a page at the bound holds there too (a parsed 8 MB page grew
        // the game by some 600 MB).
        if (!kSanitized) {
            EXPECT_LT(peak_kb, 256 * 1024) << "the game's peak memory";
        }
        if (c.too_large) {
            EXPECT_LT(peak_kb - at_bound_kb, 192 * 1024) << "growth over a page at the bound";
        }
        at_bound_kb = peak_kb;
    }
}

}  // namespace
