// The windowed online client joined through the online launcher to a stand-in game server on
// 127.0.0.1, as the chat tests drive it: the stand-in's side of each frame (the client's uid, its
// joins and the chat lines it sent), the lobby and play states it switches the client between, and
// keys as a keyboard sends them.
#pragma once

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "display/menus_pages_fixture.h"
#include "game_settings.h"
#include "net_server.h"

class ChatStandInTest : public MenusPagesTest {
protected:
    static constexpr const char* TABS =
        "<table><tr><td><input type='button' value='Result' onclick='*page\tresult' width=160 /></table>";
    static constexpr const char* RESULT =
        "<table><tr><td><h1>Zed wins</h1><tr><td><p>A new round begins soon.</p></table>";

    void TearDown() override {
        MenusPagesTest::TearDown();
        server.deinit();
    }

    // Opens the stand-in on bind at a port the system picks; the started game's online launcher
    // joins it as Tess.
    void join_stand_in(const char* bind) {
        server.init(bind, 0, "", "Server", "");
        server.open();
        ASSERT_EQ(server.opened, 1);
        settings_set_text(game->settings.display_name, "Tess");
        snprintf(game->login_server, sizeof(game->login_server), "127.0.0.1:%d", server.port);
        show("menus_main");
        show("menus_play");
        ASSERT_TRUE(frames_until([&] { return !uid.empty(); }, 10)) << "the client joins the stand-in";
    }

    // The stand-in's side of a frame: what the client sent, and what was queued for it goes out.
    void serve() {
        server.loop(0);
        NetMessage m;
        while (server.poll(&m)) {
            if (uid.empty() && !m.uid.empty()) uid = m.uid;
            if (m.type == "join" || m.type == "rejoin") joins++;
            if (m.type == "message") lines.push_back(m.data);
        }
    }
    void tell(const char* type, const std::string& value) {
        server.send(uid, type, value, 1);
        serve();
    }
    // One frame as the entry point runs it: SDL's queue to the game, then its loop and paint.
    void frame() {
        window_game_events_and_loop(*game, clock);
        game->paint();
        serve();
    }
    bool frames_until(const std::function<bool()>& done, int seconds) {
        return display_frames_until(done, seconds, [&] { frame(); });
    }
    bool on(const char* screen) { return strcmp(game->view.cur, screen) == 0; }

    // The lobby between rounds with the result and its tab, as the online server shows it.
    void round_ends() {
        tell("tabs", TABS);
        tell("html", RESULT);
        tell("state", "lobby");
    }
    void round_starts() {
        tell("tabs", "");
        tell("html", "");
        tell("state", "play");
    }

    // A character as a keyboard sends it: its key goes down, its text comes, its key goes up.
    static void push_char(char c) {
        SDL_Event down{};
        down.type = SDL_KEYDOWN;
        down.key.keysym.sym = c == ' ' ? SDLK_SPACE : SDL_Keycode(c);
        display_push(down);
        display_push_text(c);
        SDL_Event up = down;
        up.type = SDL_KEYUP;
        display_push(up);
    }
    // A key pressed and let go, then a frame.
    void key(SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
        SDL_Event ev{};
        ev.type = SDL_KEYDOWN;
        ev.key.keysym.sym = sym;
        ev.key.keysym.mod = mod;
        display_push(ev);
        ev.type = SDL_KEYUP;
        display_push(ev);
        frame();
    }

    NetServer server;
    std::string uid;
    std::vector<std::string> lines;  // the chat lines the stand-in got, in order
    int joins = 0;                   // joins and rejoins the stand-in saw
};
