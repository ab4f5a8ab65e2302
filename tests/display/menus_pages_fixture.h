// A started game in a 720 x 480 window (one virtual unit per pixel) for the login and settings
// pages: its own user folder and data folder, helpers that show a page, click a widget, find
// widgets by click value and take screenshots of the window.
#pragma once

#include <arpa/inet.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stb_image_write.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "display/display_support.h"
#include "display/window_game_fixture.h"
#include "game.h"
#include "game_client.h"
#include "game_server.h"
#include "game_web.h"
#include "load_proof.h"
#include "menus.h"
#include "menus_login.h"
#include "mods_api.h"
#include "mods_misc.h"
#include "net.h"
#include "preboard.h"
#include "ryn_driver.h"
#include "ryn_gfx.h"
#include "user_folder_fixture.h"

class MenusPagesTest : public testing::Test {
protected:
    static constexpr int W = 720, H = 480;

    // consent: the text of "preboard.txt", null for none; args: the command line after the program.
    // The main menu's demo mod counts its loops in the parameter "loops" and otherwise idles.
    void start(const char* consent, std::vector<std::string> args = {}) {
        driver_init(0);
        driver_set_gamename("Orvane 2");
        const char* data = getenv("ORVANE_DATA");
        ASSERT_NE(data, nullptr) << "ORVANE_DATA names the build's data folder";
        driver_set_altdir(data);
        window_game_run_folder(appdata.root, data,
                               {{"mod_demo.lua", "n = 0\nfunction init() ov_param_set(\"state\", \"idle\") end\n"
                                                 "function loop(t) n = n + 1 ov_param_set(\"loops\", n) end\n"
                                                 "function event(e) end\n"}});
        game = window_game_start(appdata.root, W, H, consent, &clock, std::move(args));
        ASSERT_EQ(game_get_sw(), W);
        ASSERT_EQ(game_get_sh(), H);
    }
    // The game closed the driver in each case's tear-down.
    static void TearDownTestSuite() { display_wait_for_library_threads(); }
    void TearDown() override {
        std::filesystem::current_path(cwd);
        if (game) {
            // Closed as the game closes them, which frees the ENet host of a connection still open.
            game_client_deinit(*game);
            game_server_deinit(*game);
            for (int i = 0; i < 20; i++) game_web_loop(*game);
            game->deinit();
            game.reset();
        }
        preboard_set(0);
        if (quiet >= 0) close(quiet);
        quiet = -1;
    }

    // Shows a screen at once, with no transition.
    void show(const char* name) { game->view.next(name, -1); }
    State* top() { return game->view.get_state(0); }
    template <typename T>
    T* screen(const char* name) {
        return dynamic_cast<T*>(game->view.find_state(name));
    }
    // Runs frames until name is the current screen (a move with a transition), at most two seconds.
    void settle(const char* name) {
        for (int i = 0; i < 120 && strcmp(game->view.cur, name) != 0; i++) {
            clock.now += 20;
            game->loop();
        }
    }
    // Frames as the entry point runs them, real time passing for the network, until done holds, then a
    // few more so that what it saw settles; false at a deadline far past the seconds it takes on a quiet
    // machine (only a hang reaches it).
    bool until(const std::function<bool()>& done, int seconds = 10) {
        auto end = std::chrono::steady_clock::now() + load_proof::hang_guard_s(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            clock.now += 17;
            game->loop();
            game->paint();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (int i = 0; i < 5; i++) {
            clock.now += 17;
            game->loop();
        }
        return true;
    }
    bool on_top(const char* name) {
        return until([&] { return strcmp(game->view.stack[0], name) == 0; });
    }
    // The player presses Back on the online client's notice: the client closes and the main menu is up.
    void back_from_client() {
        var back(4, 0);
        back["type"] = var("onclick");
        back["value"] = var("client:back");
        mods_event(*game, back);
        ASSERT_TRUE(until([&] { return !game->client && strcmp(game->view.stack[0], "menus_main") == 0; }, 10))
            << game->view.stack[0];
    }
    // Types into a field of the login screen on top as the player does: the screen's frame copies it.
    void type(const char* field, const char* text) {
        auto* login = dynamic_cast<MenusLogin*>(top());
        ASSERT_NE(login, nullptr);
        Widget* w = login->gui.find(field);
        ASSERT_NE(w, nullptr) << field;
        w->set_value(var(text));
        top()->loop(0.016f);
    }
    // A UDP port of this machine held by a socket that never answers: no server there; 0 when none could
    // be had. The socket is closed at tear-down.
    int quiet_port() {
        quiet = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (quiet < 0 || bind(quiet, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
            getsockname(quiet, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return 0;
        return ntohs(addr.sin_port);
    }
    // A parameter of the running mod, "" with none running.
    std::string param(const char* name) { return game->mods ? game->mods->param_get(name).__str__() : ""; }
    // Lays the current screen out (by painting it).
    void layout() { game->view.state_paint(); }

    // Press and release in the middle of w, handed to the current screen.
    void click(Widget* w) {
        layout();
        GfxRect r = w->get_abs_rect(true);
        Event e{};
        e.type = 8;
        e.x = r.x + r.w / 2;
        e.y = r.y + r.h / 2;
        e.buttons = 1;
        game->view.state_event(e);
        e.type = 10;
        e.buttons = 0;
        game->view.state_event(e);
    }

    // Focus on w and Return, as the keyboard clicks a widget that may lie below the frame's fold.
    void press(Widget* w) {
        layout();
        w->_focus();
        Event e{};
        e.type = 7;
        e.key = 8;
        game->view.state_event(e);
    }

    // Paints the current screen and keeps the picture, top row first, as RGB bytes; also writes it
    // as a PNG into the build folder.
    std::vector<unsigned char> screenshot(const char* file) {
        layout();
        return window_game_picture(W, H, cwd / file);
    }
    // Mean brightness (0..255) of a rectangle of a screenshot.
    static double mean(const std::vector<unsigned char>& px, int x0, int y0, int w, int h) {
        double sum = 0;
        for (int y = y0; y < y0 + h; y++)
            for (int x = x0; x < x0 + w; x++) {
                const unsigned char* p = &px[(y * W + x) * 4];
                sum += (p[0] + p[1] + p[2]) / 3.0;
            }
        return sum / (w * h);
    }
    // Share of pixels in a rectangle brighter than 160 (text and icons on the dark skins).
    static double bright(const std::vector<unsigned char>& px, int x0, int y0, int w, int h) {
        int n = 0;
        for (int y = y0; y < y0 + h; y++)
            for (int x = x0; x < x0 + w; x++) {
                const unsigned char* p = &px[(y * W + x) * 4];
                if (p[0] > 160 && p[1] > 160 && p[2] > 160) n++;
            }
        return double(n) / (w * h);
    }

    std::filesystem::path cwd = std::filesystem::current_path();
    TempAppData appdata{"menus-pages"};
    WindowTestClock clock;
    std::unique_ptr<Game> game;
    int quiet = -1;  // the socket of quiet_port
};
