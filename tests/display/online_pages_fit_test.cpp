// Every page of the online game fits the window: a windowed player of the online client joins a
// headless server of data/mod_online.lua on 127.0.0.1, asks for the round's help page and its leave
// page, then waits for the round's end and looks at the three tabs of the result beside the chat.
// Each page is shown in a 1280 x 720 window and in the smallest window the game allows, 320 x 320,
// at the default interface size; every widget of the page lies inside its pane (the left half of a
// split lobby, else the window), so every text line starts and wraps inside it.
// Screenshots: online_pages_<page>_<w>x<h>.png in the test's working folder.
#include <SDL.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "display/menus_pages_fixture.h"
#include "game_settings.h"
#include "game_video.h"
#include "html2gui_values.h"
#include "mods_api.h"
#include "mods_misc.h"
#include "net_program_fixture.h"

namespace {

struct WindowSize {
    int w, h;
};
// The window size of the report, and the smallest the window can be made (the shell's video set-up
// asks SDL for no less than 320 x 320).
const WindowSize SIZES[] = {{1280, 720}, {320, 320}};

class OnlinePagesFitTest : public MenusPagesTest {
protected:
    void SetUp() override {
        port = net_program::free_port();
        // Rounds of 45 game seconds at three steps a frame, about 15 s for the round's pages on a quiet
        // machine; then the result stays up 40 s for its tabs. Both as much longer as a busy machine
        // slows this test's frames: the test waits for the round's end, so a round lasts no longer than
        // it must.
        const double share = load_proof::core_share();
        const int round = std::min(270, int(45 / share)), pause = std::min(240, int(40 / share));
        server.reset(new net_program::Program(
            "pages-server", {"-headless", "-port", std::to_string(port), "-mod", net_program::data_file("mod_online.lua"),
                             "-seats", "2", "-round", std::to_string(round), "-pace", "3", "-break",
                             std::to_string(pause)}));
        ASSERT_TRUE(server->wait_for("hosting on port", 20000)) << server->output();
        start("OK");
        // The game's own interface size, not the fixture's one unit a pixel.
        game->settings.vsize = 640;
        settings_set_text(game->settings.display_name, "Tess");
        snprintf(game->login_server, sizeof(game->login_server), "127.0.0.1:%d", port);
        show("menus_main");
        show("menus_play");
        ASSERT_TRUE(until([&] { return param("state") == "play" && on("states_play"); }, 20))
            << param("state") << "\n" << server->output();
    }
    void TearDown() override {
        MenusPagesTest::TearDown();
        if (server) server->stop();
    }

    bool on(const char* screen) { return strcmp(game->view.cur, screen) == 0; }
    void act(const char* value) {
        var e(4, 0);
        e["type"] = var("onclick");
        e["value"] = var(value);
        mods_event(*game, e);
    }
    // The window made w x h as a player drags it, and the shell told so as the driver tells it.
    void resize(const WindowSize& size) {
        SDL_SetWindowSize(driver_sdl2_window(), size.w, size.h);
        Event e{};
        e.type = 4;
        e.width = float(size.w);
        e.height = float(size.h);
        game->event(e);
        for (int i = 0; i < 5; i++) {
            clock.now += 17;
            game->loop();
            game->paint();
        }
        int w = 0, h = 0;
        SDL_GetWindowSize(driver_sdl2_window(), &w, &h);
        ASSERT_EQ(w, size.w);
        ASSERT_EQ(h, size.h);
        driver_get_size(&w, &h);
        ASSERT_EQ(w, size.w);
        ASSERT_EQ(h, size.h);
    }

    static std::string rect_text(const GfxRect& r) {
        std::ostringstream s;
        s << "(" << r.x << ", " << r.y << ") " << r.w << " x " << r.h;
        return s.str();
    }
    // The page's widgets against its pane, at the size the window has now.
    void check_fits(const std::string& page, const WindowSize& size) {
        SCOPED_TRACE(page + " at " + std::to_string(size.w) + " x " + std::to_string(size.h));
        layout();
        const float sw = float(game_get_sw()), sh = float(game_get_sh());
        Container& gui = game->mods->gui;
        const bool lobby = param("state") == "lobby";
        Widget* frame = gui.find(lobby ? "htmlbox" : "html");
        ASSERT_NE(frame, nullptr);
        // A split lobby gives the page the left half; the chat has the right one.
        const float right = lobby && game->view.state_call(var("lobby:split")).__bool__() ? float(int(sw) / 2) : sw;
        const GfxRect pane = frame->get_abs_rect(true);
        EXPECT_GE(pane.x, 0) << rect_text(pane);
        EXPECT_LE(pane.x + pane.w, right) << rect_text(pane);
        int texts = 0;
        auto check = [&](Widget* root, float x0, float x1, float y0) {
            for (Widget* d : root->_list_descendants()) {
                if (d->w <= 0 || d->h <= 0) continue;
                const GfxRect r = d->get_abs_rect(true);
                auto* label = dynamic_cast<Label*>(d);
                const std::string what = (label ? "\"" + label->text + "\" " : "a widget ") + rect_text(r);
                EXPECT_GE(r.x, x0) << what;
                EXPECT_LE(r.x + r.w, x1) << what;
                EXPECT_GE(r.y, y0) << what;
                EXPECT_LT(r.y, sh) << what;
                // A label draws its lines inside its own box, breaking a word too long for it.
                if (label && !label->text.empty()) texts++;
            }
        };
        check(frame, std::max(0.0f, pane.x), std::min(right, pane.x + pane.w), pane.y);
        if (Widget* tabs = gui.find("tabs")) check(tabs, 0, sw, 0);
        EXPECT_GT(texts, 1) << "the page's heading and text were measured";
        std::string file = "online_pages_" + page + "_" + std::to_string(size.w) + "x" + std::to_string(size.h) + ".png";
        window_game_picture(size.w, size.h, cwd / file);
    }
    void check_sizes(const std::string& page) {
        for (const WindowSize& size : SIZES) {
            ASSERT_NO_FATAL_FAILURE(resize(size));
            check_fits(page, size);
        }
    }

    // The round's result has replaced the round: its pages are gone with it.
    bool round_over() { return param("state") == "lobby"; }
    // A page over the round, asked for by ask and known by text, checked at every size, then closed:
    // false when the round ended before it was.
    bool page_in_round(const std::function<void()>& ask, const char* text, const char* page) {
        ask();
        bool shown = until([&] {
            return (on("states_dialog") && param("html").find(text) != std::string::npos) || round_over();
        }, 10);
        EXPECT_TRUE(shown) << page << ": " << param("state") << " " << param("html");
        if (!shown || round_over()) return false;
        check_sizes(page);
        act("*back");
        EXPECT_TRUE(until([&] { return on("states_play") || round_over(); }, 10)) << param("state");
        return param("state") == "play";
    }
    // The round's help page, from the chat's command, and the leave page, which the back key asks for
    // during a round: false when the round ended before both were looked at within it.
    bool round_pages() {
        if (!page_in_round([&] { act("/help"); }, "Orvane online", "help")) return false;
        return page_in_round([&] {
            var back(4, 0);
            back["type"] = var("back");
            mods_event(*game, back);
        }, "Leave the game?", "leave");
    }

    int port = 0;
    std::unique_ptr<net_program::Program> server;
};

TEST_F(OnlinePagesFitTest, TheRoundsPagesAndTheResultsTabsFitTheWindow) {
    // A round that ends before its pages were looked at (the machine got busier than the round's
    // length allowed for) is waited out, and the next round is used.
    bool looked = false;
    for (int round = 0; round < 3 && !looked && !HasFatalFailure(); round++) {
        ASSERT_TRUE(until([&] { return param("state") == "play" && on("states_play"); }, 60))
            << param("state") << "\n" << server->output();
        looked = round_pages();
    }
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(looked) << "the round's pages were looked at within a round";

    // The round's end: the result with its tabs beside the chat.
    ASSERT_TRUE(until([&] { return on("states_lobby") && param("html").find("</h1>") != std::string::npos; }, 90))
        << param("state") << "\n" << server->output();
    check_sizes("result");
    const struct {
        const char* tab;
        const char* text;
    } tabs[] = {{"players", ">Players</h1>"}, {"help", "every player of a round gains rank"}};
    for (const auto& t : tabs) {
        act((std::string("*page\t") + t.tab).c_str());
        ASSERT_TRUE(until([&] { return param("html").find(t.text) != std::string::npos; }, 10)) << param("html");
        ASSERT_TRUE(on("states_lobby")) << "the tabs were looked at within the break";
        check_sizes(std::string("tab_") + t.tab);
    }
}

}  // namespace
