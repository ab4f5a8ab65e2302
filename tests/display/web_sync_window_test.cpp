// The windowed game while a login's sync list of 5,000 files is written: a real web host on 127.0.0.1
// offers them (-sync), the game logs in as a guest from the login screen, and its frames run as the
// entry point runs them (SDL's queue polled, a frame, a paint). No frame may take a second, text typed
// through SDL reaches its field frame by frame meanwhile, and every file is there, whole and listed,
// within a minute.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "display/menus_pages_fixture.h"
#include "display/web_sync_offered.h"
#include "game_web_sync.h"
#include "menus_login.h"
#include "ryn_json.h"
#include "web_host_fixture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const int kFiles = 5000;

class WebSyncWindowTest : public MenusPagesTest {
protected:
    void SetUp() override {
        host = offering_web_host(appdata.root, kFiles);
        ASSERT_NE(host->port, 0);
        start("OK", {"-web", "127.0.0.1:" + std::to_string(host->port)});
        user = appdata.root / "Orvane 2";
    }
    void TearDown() override {
        _driver_file_save_hook = nullptr;
        MenusPagesTest::TearDown();
    }
    // One frame as the entry point runs it; how long it took, in seconds of this thread's CPU time
    // (which a busy machine does not stretch; the paint is drawn here too), and the part before the
    // paint (the events and the frame's work, the sync's part of it among them).
    double frame(double* before_paint) {
        double begin = load_proof::thread_cpu_seconds();
        window_game_events_and_loop(*game, clock);
        *before_paint = load_proof::thread_cpu_seconds() - begin;
        game->paint();
        return load_proof::thread_cpu_seconds() - begin;
    }
    int offered_files_there() {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(user)) n += entry.path().filename().string().compare(0, 4, "file") == 0;
        return n;
    }

    std::unique_ptr<WebHostProcess> host;
    fs::path user;
};

TEST_F(WebSyncWindowTest, TheWindowDrawsAndTakesKeysWhileALargeListIsWritten) {
    // However fast the disk, the writing lasts a few seconds of frames.
    _driver_file_save_hook = [](const char*, const char*) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
    show("menus_login");
    auto* login = dynamic_cast<MenusLogin*>(top());
    ASSERT_NE(login, nullptr);
    layout();
    press(window_game_by_click(&login->gui, "qlogin"));

    Clock::time_point pressed = Clock::now();
    double longest = 0, longest_work = 0;
    int frames = 0, frames_while_writing = 0, there = 0, keys = 0;
    std::string typed;
    Widget* field = nullptr;
    while (Clock::now() - pressed < std::chrono::seconds(60)) {
        double work = 0, whole = frame(&work);
        longest = std::max(longest, whole);
        longest_work = std::max(longest_work, work);
        frames++;
        if (work > 0.2) printf("frame %d: %.0f ms before its paint, %d files there\n", frames, work * 1000, there);
        if (!field && strcmp(game->view.stack[0], "menus_news") == 0 && strcmp(game->view.cur, "menus_news") == 0) {
            // The news came: the login screen again, its name field taking the keys.
            show("menus_login");
            login = dynamic_cast<MenusLogin*>(top());
            ASSERT_NE(login, nullptr);
            layout();
            field = login->gui.find("name");
            ASSERT_NE(field, nullptr);
            field->_focus();
        }
        if (field && frames % 2 == 0) {
            // What was typed a frame ago is in the field.
            EXPECT_EQ(field->get_value().__str__(), typed) << "frame " << frames;
            if (typed.size() == 10) {
                field->set_value(var(""));
                typed.clear();
            }
            char c = static_cast<char>('a' + keys++ % 26);
            ASSERT_NO_FATAL_FAILURE(display_push_text(c));
            typed += c;
        }
        if (frames % 5 == 0) {
            there = offered_files_there();
            if (there > 0 && there < kFiles) frames_while_writing += 5;
            // Ten keys at least: a busy machine may run only a few frames while the files are written.
            if (there == kFiles && !game_web_sync_busy() && keys >= 10) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    double took = std::chrono::duration<double>(Clock::now() - pressed).count();
    ASSERT_EQ(there, kFiles) << "after " << took << " s";
    // The paint alone may take a good part of a second with software GL under the sanitizers; the
    // frame's own work, where the sync's main-thread part runs, must not.
    EXPECT_LT(longest_work, 1.0) << "the longest frame's work before its paint, in CPU seconds";
    EXPECT_LT(longest, 3.0) << "the longest frame, in CPU seconds";
    EXPECT_GE(frames_while_writing, 10) << "frames drawn while the files were written";
    EXPECT_GE(keys, 10);
    printf("%d files in %.1f s, %d frames, %d of them while writing, %d keys, the longest %.0f ms (%.0f ms before "
           "its paint)\n",
           kFiles, took, frames, frames_while_writing, keys, longest * 1000, longest_work * 1000);

    for (int i = 0; i < kFiles; i += 97) EXPECT_EQ(driver_doc_load(offered_name(i).c_str()), offered_contents(i));
    var list;
    std::string text = driver_doc_load(SYNC_STATE_FILE);
    ASSERT_EQ(json_decode(list, text.c_str(), static_cast<int>(text.size())), 0);
    EXPECT_EQ(list.__len__(), kFiles);
}

}  // namespace
