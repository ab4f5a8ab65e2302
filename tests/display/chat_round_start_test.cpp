// A windowed player of the online client types a chat line while a round starts and while one ends:
// the keys go through the real SDL driver (key and text events pushed into SDL's queue, polled as the
// entry point polls them) and a stand-in game server on 127.0.0.1 switches the client's state between
// "lobby" and "play" in the middle of the line. Every character of the line reaches the server as
// one message and the player's own chat line, the send share stays as it was, and once the line is
// sent the share keys work on the play screen again.
#include <SDL.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "chat.h"
#include "chat_widgets.h"
#include "display/menus_pages_fixture.h"
#include "game_settings.h"
#include "mods_api.h"
#include "net_server.h"
#include "states.h"
#include "states_scene.h"

namespace {

const char* const TABS =
    "<table><tr><td><input type='button' value='Result' onclick='*page\tresult' width=160 /></table>";
const char* const RESULT = "<table><tr><td><h1>Zed wins</h1><tr><td><p>A new round begins soon.</p></table>";

class ChatRoundStartTest : public MenusPagesTest {
protected:
    void SetUp() override {
        start("OK");
        server.init("", 0, "", "Server", "");
        server.open();
        ASSERT_EQ(server.opened, 1);
        settings_set_text(game->settings.display_name, "Tess");
        snprintf(game->login_server, sizeof(game->login_server), "127.0.0.1:%d", server.port);
        show("menus_main");
        // The online launcher starts the online client, which joins the server it names.
        show("menus_play");
        ASSERT_TRUE(frames_until([&] { return !uid.empty(); }, 10)) << "the client joins the stand-in";
        ASSERT_TRUE(game->mods && game->mod_select.builtin == 1);
    }
    void TearDown() override {
        MenusPagesTest::TearDown();
        server.deinit();
    }

    // The stand-in's side of a frame: what the client sent, and what was queued for it goes out.
    void serve() {
        server.loop(0);
        NetMessage m;
        while (server.poll(&m)) {
            if (uid.empty() && !m.uid.empty()) uid = m.uid;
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
    static void push(SDL_Event ev) { display_push(ev); }
    static void push_key(SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
        SDL_Event ev{};
        ev.type = SDL_KEYDOWN;
        ev.key.keysym.sym = sym;
        ev.key.keysym.mod = mod;
        push(ev);
        ev.type = SDL_KEYUP;
        push(ev);
    }
    // A character as a keyboard sends it: its key goes down, its text comes, its key goes up; then a
    // frame.
    void type_char(char c) {
        SDL_Event down{};
        down.type = SDL_KEYDOWN;
        down.key.keysym.sym = c == ' ' ? SDLK_SPACE : SDL_Keycode(c);
        push(down);
        display_push_text(c);
        SDL_Event up = down;
        up.type = SDL_KEYUP;
        push(up);
        frame();
    }
    void type(const std::string& text) {
        for (char c : text) type_char(c);
    }
    void key(SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
        push_key(sym, mod);
        frame();
    }
    bool on(const char* screen) { return strcmp(game->view.cur, screen) == 0; }
    bool shown(const std::string& text) {
        for (const ChatLine& line : game->chat->lines)
            if (line.text == text) return true;
        return false;
    }
    // Types filler letters, one a frame, until the screen is up; the rest of the line follows there.
    std::string type_until(const char* screen) {
        std::string typed;
        const std::string filler = "ell played, that was close and ";
        for (size_t k = 0; !on(screen) && k < 400; k++) {
            typed += filler[k % filler.size()];
            type_char(typed.back());
        }
        return typed;
    }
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
    ChatLog* chat_of(Container& gui) { return dynamic_cast<ChatLog*>(gui.find("chat")); }

    NetServer server;
    std::string uid;
    std::vector<std::string> lines;  // the chat lines the server got, in order
};

TEST_F(ChatRoundStartTest, ALineTypedAcrossARoundsStartAndEndArrivesWholeAndOrdersNothing) {
    tell("color", "4259584");
    round_ends();
    ASSERT_TRUE(frames_until([&] { return on("states_lobby"); }, 10)) << game->view.cur;
    auto* lobby = screen<StatesLobby>("states_lobby");
    ASSERT_NE(lobby, nullptr);
    Widget* icon = lobby->gui.find("chat_icon");
    ASSERT_NE(icon, nullptr);
    click(icon);
    ASSERT_TRUE(frames_until([&] { return chat_of(lobby->gui)->setting_height() > 1; }, 3)) << "the lobby's chat opens";
    const int share = game->settings.ui.ui_percent;
    ASSERT_EQ(share, 50);

    // The round starts while the player types; the line goes on with digits on the play screen.
    std::string line = "gg w";
    type(line);
    round_starts();
    line += type_until("states_play");
    ASSERT_TRUE(on("states_play")) << game->view.cur;
    const std::string rest = "p 50 or 100";
    type(rest);
    line += rest;
    auto* play = screen<StatesPlay>("states_play");
    ASSERT_NE(play, nullptr);
    ChatLog* log = chat_of(play->gui);
    ASSERT_NE(log, nullptr);
    EXPECT_GT(log->setting_height(), 1) << "the round's chat is open for the line";
    TextInput* input = dynamic_cast<TextInput*>(play->gui.find("input"));
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->value, line);
    EXPECT_EQ(game->ui.percent, share) << "no digit of the line set the share";
    key(SDLK_RETURN);
    ASSERT_TRUE(frames_until([&] { return !lines.empty(); }, 5));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], line);
    EXPECT_TRUE(shown("<Tess> " + line));
    EXPECT_EQ(input->value, "");
    EXPECT_EQ(game->ui.percent, share);

    // Not typing in the chat now: the keys of the play screen set the share.
    struct ShareKey {
        const char* name;
        std::function<void()> press;
        int percent;
    };
    const std::vector<ShareKey> keys = {
        {"7", [&] { type_char('7'); }, 70},
        {"0", [&] { type_char('0'); }, 100},
        {"3", [&] { type_char('3'); }, 30},
        {"Up", [&] { key(SDLK_UP); }, 35},
        {"Page Up", [&] { key(SDLK_PAGEUP); }, 60},
        {"Down", [&] { key(SDLK_DOWN); }, 55},
        {"Page Down", [&] { key(SDLK_PAGEDOWN); }, 30},
    };
    for (const ShareKey& k : keys) {
        SCOPED_TRACE(k.name);
        k.press();
        EXPECT_EQ(game->ui.percent, k.percent);
    }
    EXPECT_EQ(input->value, "") << "the share keys typed nothing";
    const bool console = game->mods->console_shown;
    key(SDLK_F1);
    EXPECT_NE(game->mods->console_shown, console) << "F1 shows the console";
    key(SDLK_F1);

    // The round ends while the player types; the line goes on in the lobby's chat, which the player
    // had shut.
    game->settings.ui.chat_lobby = -1;
    std::string second = "see y";
    type(second);
    const int before = game->ui.percent;
    round_ends();
    second += type_until("states_lobby");
    const std::string tail = "ou in 2 min";
    type(tail);
    second += tail;
    EXPECT_GT(chat_of(lobby->gui)->setting_height(), 1);
    key(SDLK_RETURN);
    ASSERT_TRUE(frames_until([&] { return lines.size() >= 2; }, 5));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], second);
    EXPECT_TRUE(shown("<Tess> " + second));
    EXPECT_EQ(game->ui.percent, before);
    screenshot("chat_round_end_lobby.png");
}

}  // namespace
