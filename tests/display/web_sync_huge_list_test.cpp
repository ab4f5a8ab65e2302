// A login naming 2,000,000 files (a 30 MB reply, within the reply cap) from a stand-in web host on
// 127.0.0.1, to a windowed game run as the entry point runs it in a child process: the frames go on
// while the reply is read, checked and bounded (no frame's work takes a second of CPU), and SIGTERM,
// whether it comes while the list is read or while its files are written, ends the game within 5 s of
// its CPU time, leaving only whole files and a "sync.dat" that names exactly those.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "display/window_game_fixture.h"
#include "game_settings.h"
#include "load_proof.h"
#include "misbehaving_web_host.h"
#include "ryn_base64.h"
#include "ryn_json.h"
#include "ryn_temp_name.h"
#include "user_folder_fixture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The names listed, and the first of them whose contents come along (those the list keeps).
const int kNames = 2000000;
const int kSent = 2000;

std::string name_of(int i) {
    char name[16];
    snprintf(name, sizeof(name), "f%07d", i);
    return name;
}

std::string contents_of(const std::string& name) { return "the contents of " + name + "\n"; }

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The login reply: its body's "sync" is the sync document as a JSON string, so each of its quotes
// goes escaped.
std::string huge_login_reply() {
    std::string body = "{\"sync\":\"{\\\"sync\\\":{";
    body.reserve(static_cast<size_t>(kNames) * 15 + kSent * 60 + 256);
    for (int i = 0; i < kNames; i++) body += (i ? ",\\\"" : "\\\"") + name_of(i) + "\\\":1";
    body += "},\\\"data\\\":{";
    for (int i = 0; i < kSent; i++) {
        std::string name = name_of(i), contents = contents_of(name);
        body += (i ? ",\\\"" : "\\\"") + name + "\\\":\\\"" +
                base64_encode(reinterpret_cast<const unsigned char*>(contents.data()), static_cast<unsigned>(contents.size())) +
                "\\\"";
    }
    body += "}}\"}";
    return "HTTP/1.0 200 OK\r\nX-Response: OK\r\nX-Type: login\r\nX-UID: g7\r\nX-Name: Many\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

long peak_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmHWM:") == 0) return atol(line.c_str() + 6);
    return 0;
}

// The child: the game in a window under root, logged in at web, frames until it quits, then its
// shutdown; it logs its longest frame's work (the events and the frame, the paint aside) in the CPU
// time of the thread that runs the frames, which a busy machine does not stretch. A save is
// slowed a little, so that the files take a few seconds on any disk.
[[noreturn]] void run_game_until_quit(const fs::path& root, const std::string& web) {
    window_game_child_setup(root);
    _driver_file_save_hook = [](const char*, const char*) { std::this_thread::sleep_for(std::chrono::milliseconds(10)); };
    WindowTestClock clock;
    std::unique_ptr<Game> game = window_game_start(root, 720, 480, "OK", &clock, {"-web", web});
    settings_set_text(game->settings.guest_name, "Many");
    game->do_login();
    double longest = 0;
    int frames = 0;
    while (!game->quit) {
        double begin = load_proof::thread_cpu_seconds();
        window_game_events_and_loop(*game, clock);
        longest = std::max(longest, load_proof::thread_cpu_seconds() - begin);
        game->paint();
        frames++;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    printf("child: quit after %d frames, the longest frame's work %.0f ms\n", frames, longest * 1000);
    game->deinit();
    game.reset();
    printf("child: peak memory %ld kB\n", peak_kb());
    fflush(stdout);
    _exit(0);
}

class WebSyncHugeListTest : public testing::Test {
protected:
    void TearDown() override {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
    // The listed files in the user folder, temporary ones too, with their contents.
    std::map<std::string, std::string> files(const fs::path& user) {
        std::map<std::string, std::string> there;
        if (!fs::exists(user)) return there;
        for (const auto& entry : fs::directory_iterator(user)) {
            std::string name = entry.path().filename().string();
            if (name[0] == 'f') there[name] = read_file(entry.path());
        }
        return there;
    }
    pid_t child = -1;
};

TEST_F(WebSyncHugeListTest, SigtermEndsTheGamePromptlyAndTheFramesGoOn) {
    const std::string reply = huge_login_reply();
    ASSERT_LT(reply.size(), static_cast<size_t>(32 * 1024 * 1024));
    struct Case {
        const char* when;
        bool once_written;  // SIGTERM once some files are there, else once the reply is taken
    } cases[] = {{"while the reply is read", false}, {"while its files are written", true}};
    for (const Case& c : cases) {
        TempAppData appdata{"web-sync-huge"};
        fs::path user = appdata.root / "Orvane 2";
        // The child is made while this process has no thread, and learns the host's port after.
        int port_pipe[2];
        ASSERT_EQ(pipe(port_pipe), 0);
        fflush(nullptr);
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int port = 0;
            if (read(port_pipe[0], &port, sizeof(port)) != static_cast<ssize_t>(sizeof(port))) _exit(124);
            run_game_until_quit(appdata.root, "127.0.0.1:" + std::to_string(port));
        }
        MisbehavingWebHost host([&](const std::string& action) {
            MisbehavingAnswer answer;
            answer.head = action == "login" ? reply : "HTTP/1.0 200 OK\r\nX-Response: OK\r\nX-Type: " + action + "\r\n\r\n";
            return answer;
        });
        ASSERT_EQ(write(port_pipe[1], &host.port, sizeof(host.port)), static_cast<ssize_t>(sizeof(host.port)));
        close(port_pipe[0]);
        close(port_pipe[1]);
        // The game logs the login as it takes the reply, before its body is read.
        Clock::time_point give_up = Clock::now() + std::chrono::seconds(120);
        auto ready = [&] {
            return c.once_written ? files(user).size() >= 50
                                  : read_file(appdata.root / "game.txt").find("login: g7 Many\n") != std::string::npos;
        };
        int early = 0;
        while (!ready() && Clock::now() < give_up) {
            ASSERT_EQ(waitpid(child, &early, WNOHANG), 0) << c.when << ": the game ended early, status " << early << "\n" << read_file(appdata.root / "game.txt").substr(0, 3000);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::string log = read_file(appdata.root / "game.txt");
        ASSERT_TRUE(ready()) << c.when << ": " << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);

        // The stop is measured in the CPU time the game used after SIGTERM, which load does not stretch;
        // the wall clock only guards against a hang.
        Clock::time_point sent = Clock::now();
        double cpu_at_signal = load_proof::cpu_seconds_of(child);
        ASSERT_GE(cpu_at_signal, 0);
        ASSERT_EQ(kill(child, SIGTERM), 0);
        int status = 0;
        struct rusage usage {};
        pid_t ended = 0;
        while ((ended = wait4(child, &status, WNOHANG, &usage)) == 0 && Clock::now() - sent < load_proof::hang_guard_s(5))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        double took = std::chrono::duration<double>(Clock::now() - sent).count();
        ASSERT_EQ(ended, child) << c.when << ": still running " << took << " s after SIGTERM";
        child = -1;
        double stop_cpu = load_proof::cpu_seconds_of(usage) - cpu_at_signal;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.when << ": " << status;
        EXPECT_LT(stop_cpu, 5.0) << c.when << ": CPU seconds from SIGTERM to the end";

        log = read_file(appdata.root / "game.txt");
        std::string tail = log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
        size_t at = log.find("the longest frame's work ");
        ASSERT_NE(at, std::string::npos) << tail;
        double longest_ms = atof(log.c_str() + at + 25);
        EXPECT_LT(longest_ms, 1000) << c.when << ": the longest frame's work, in ms of CPU";
        if (c.once_written) {
            EXPECT_NE(log.find("sync: stopped while writing"), std::string::npos) << tail;
        }

        std::map<std::string, std::string> there = files(user);
        std::set<std::string> names;
        for (const auto& file : there) {
            EXPECT_EQ(ryn_temp_name_pid(file.first.c_str()), 0) << "a temporary file left: " << file.first;
            EXPECT_EQ(file.second, contents_of(file.first)) << file.first << " is whole";
            names.insert(file.first);
        }
        EXPECT_LT(names.size(), static_cast<size_t>(kSent)) << c.when << ": SIGTERM came before the end";
        std::set<std::string> listed;
        if (fs::exists(user / "sync.dat")) {
            std::string text = read_file(user / "sync.dat");
            var list;
            EXPECT_EQ(json_decode(list, text.c_str(), static_cast<int>(text.size())), 0) << text.substr(0, 200);
            var key, value;
            for (var it(list.__iter__()); it.__pair__(key, value);) listed.insert(key.__str__());
        }
        EXPECT_EQ(listed, names) << c.when << ": sync.dat names exactly the files there";
        size_t peak = log.find("child: peak memory");
        printf("%s: ended %.2f s (%.2f s of CPU) after SIGTERM with %d files; the longest frame's work %.0f ms of CPU; %s",
               c.when, took, stop_cpu, static_cast<int>(names.size()), longest_ms,
               peak == std::string::npos ? "\n" : log.substr(peak, log.find('\n', peak) + 1 - peak).c_str());
    }
}

}  // namespace
