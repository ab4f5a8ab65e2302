// SIGTERM to a windowed game while it writes a login's sync list of 3,000 files from a real web host
// on 127.0.0.1: a child process of this test runs the game as the entry point does (SDL turns the
// signal into a quit), logs in as a guest and is sent SIGTERM once some files are there. It ends
// within seconds and cleanly, leaving only whole files and a "sync.dat" that names exactly those;
// the next login then brings the rest.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "display/web_sync_offered.h"
#include "display/window_game_fixture.h"
#include "game_settings.h"
#include "game_web.h"
#include "game_web_sync.h"
#include "load_proof.h"
#include "ryn_json.h"
#include "ryn_social.h"
#include "ryn_temp_name.h"
#include "ryn_web.h"
#include "user_folder_fixture.h"
#include "web_host_fixture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const int kFiles = 3000;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The child: the game in a window under root, logged in at web, frames until it quits, then its
// shutdown. A save is slowed a little, so that the list lasts a few seconds on any disk.
[[noreturn]] void run_game_until_quit(const fs::path& root, const std::string& web) {
    window_game_child_setup(root);
    _driver_file_save_hook = [](const char*, const char*) { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
    WindowTestClock clock;
    std::unique_ptr<Game> game = window_game_start(root, 720, 480, "OK", &clock, {"-web", web});
    settings_set_text(game->settings.guest_name, "Stopper");
    game->do_login();
    while (!game->quit) {
        window_game_events_and_loop(*game, clock);
        game->paint();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    printf("child: quit\n");
    game->deinit();
    game.reset();
    fflush(stdout);
    _exit(0);
}

class WebSyncStopTest : public testing::Test {
protected:
    void SetUp() override {
        host = offering_web_host(appdata.root, kFiles);
        ASSERT_NE(host->port, 0);
        web = "127.0.0.1:" + std::to_string(host->port);
        user = appdata.root / "Orvane 2";
    }
    void TearDown() override {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
    // The offered files in the user folder, their temporary files too, with their contents.
    std::map<std::string, std::string> folder() {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(user)) {
            std::string name = entry.path().filename().string();
            if (name.compare(0, 4, "file") == 0) files[name] = read_file(entry.path());
        }
        return files;
    }
    std::set<std::string> listed() {
        std::string text = read_file(user / "sync.dat");
        var list;
        std::set<std::string> names;
        EXPECT_EQ(json_decode(list, text.c_str(), static_cast<int>(text.size())), 0) << text.substr(0, 200);
        var key, value;
        for (var it(list.__iter__()); it.__pair__(key, value);) {
            EXPECT_GT(value.__num__(), 0) << key.__str__();
            names.insert(key.__str__());
        }
        return names;
    }

    TempAppData appdata{"web-sync-stop"};
    std::unique_ptr<WebHostProcess> host;
    std::string web;
    fs::path user;
    pid_t child = -1;
};

TEST_F(WebSyncStopTest, SigtermDuringAListEndsPromptlyWithWholeFilesAndTheirList) {
    fflush(nullptr);
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) run_game_until_quit(appdata.root, web);

    Clock::time_point give_up = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < give_up && (!fs::exists(user) || folder().size() < 200))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (folder().size() < 200u) {
        std::string out = read_file(appdata.root / "game.txt");
        FAIL() << "no files came: " << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
    }

    // The stop in the CPU time the game used after SIGTERM, which load does not stretch; the wall clock
    // only guards against a hang.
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
    ASSERT_EQ(ended, child) << "still running " << took << " s after SIGTERM";
    child = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_LT(load_proof::cpu_seconds_of(usage) - cpu_at_signal, 5.0) << "CPU seconds from SIGTERM to the end";
    std::string log = read_file(appdata.root / "game.txt");
    EXPECT_NE(log.find("sync: stopped while writing"), std::string::npos) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);

    std::map<std::string, std::string> files = folder();
    std::set<std::string> names;
    for (const auto& file : files) {
        EXPECT_EQ(ryn_temp_name_pid(file.first.c_str()), 0) << "a temporary file left: " << file.first;
        EXPECT_EQ(file.second, offered_contents(atoi(file.first.c_str() + 4))) << file.first << " is whole";
        names.insert(file.first);
    }
    EXPECT_LT(names.size(), static_cast<size_t>(kFiles)) << "SIGTERM came before the end of the list";
    printf("ended %.2f s after SIGTERM with %d of %d files\n", took, static_cast<int>(names.size()), kFiles);
    EXPECT_EQ(listed(), names) << "sync.dat names exactly the files there";

    // The next login, in this process with no window, brings the rest.
    driver_init(0);
    driver_set_gamename("Orvane 2");
    ryn_web_init();
    {
        auto game = std::make_unique<Game>();
        game_init(*game);
        game->headless = 1;
        game->settings.version = SETTINGS_VERSION;
        strcpy(game->settings.udid, "00112233445566778899aabbccddeeff");
        game_settings_web_arg(*game, web.c_str());
        settings_set_text(game->settings.guest_name, "Stopper");
        for (const char* name : {"menus_main", "menus_news", "menus_login", "menus_error"})
            game->view.register_state(name, new State(*game));
        testing::internal::CaptureStdout();
        game->do_login();
        Clock::time_point end = Clock::now() + std::chrono::seconds(30);
        while (!web_reqs.empty() && Clock::now() < end) {
            game_web_loop(*game);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        game_web_sync_wait();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(game->settings.user_id[0], 0) << out.substr(0, 2000);
        game->view.unregister_states();
    }
    files = folder();
    EXPECT_EQ(files.size(), static_cast<size_t>(kFiles));
    for (const auto& file : files) EXPECT_EQ(file.second, offered_contents(atoi(file.first.c_str() + 4))) << file.first;
    EXPECT_EQ(listed().size(), static_cast<size_t>(kFiles));
    ryn_web_deinit();
    social_deinit();
    driver_deinit();
}

}  // namespace
