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
#include "display/chat_stand_in_fixture.h"
#include "game_settings.h"
#include "mods_api.h"
#include "net_server.h"
#include "states.h"
#include "states_scene.h"

namespace {

class ChatRoundStartTest : public ChatStandInTest {
protected:
    void SetUp() override {
        start("OK");
        // The online launcher starts the online client, which joins the server it names.
        ASSERT_NO_FATAL_FAILURE(join_stand_in(""));
        ASSERT_TRUE(game->mods && game->mod_select.builtin == 1);
    }
    // A character as a keyboard sends it, then a frame.
    void type_char(char c) {
        push_char(c);
        frame();
    }
    void type(const std::string& text) {
        for (char c : text) type_char(c);
    }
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
    ChatLog* chat_of(Container& gui) { return dynamic_cast<ChatLog*>(gui.find("chat")); }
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
