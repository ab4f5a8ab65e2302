// What the chat's input shows of the line being typed, in a window of the online client against a
// stand-in game server on 127.0.0.1: after lines typed across several round starts and ends, a short
// line shows whole from the field's left and a line longer than the field shows its end with the
// caret at the field's right, on the play screen and on the lobby between rounds, at 1280 x 720 and
// at the smallest window, and after the client connected again. Read from the field's scroll and from the window's pixels (the caret is the
// one full-height white column). And once the player has left online play for the practice game,
// none of the online chat is on its screen.
#include <SDL.h>

#include <functional>
#include <string>
#include <vector>

#include "chat.h"
#include "chat_widgets.h"
#include "display/chat_stand_in_fixture.h"
#include "game_settings.h"
#include "mods_api.h"
#include "net_server.h"
#include "ryn_font.h"
#include "states.h"
#include "states_scene.h"

namespace {

class ChatInputWindow : public ChatStandInTest {
protected:
    // The game in a w x h window joined to the stand-in through the online launcher.
    void start_online(int w, int h) {
        width = w;
        height = h;
        driver_init(0);
        driver_set_gamename("Orvane 2");
        const char* data = getenv("ORVANE_DATA");
        ASSERT_NE(data, nullptr) << "ORVANE_DATA names the build's data folder";
        driver_set_altdir(data);
        window_game_run_folder(appdata.root, data,
                               {{"mod_demo.lua", "function init() ov_param_set(\"state\", \"idle\") end\n"
                                                 "function loop(t) end\nfunction event(e) end\n"}});
        game = window_game_start(appdata.root, w, h, "OK", &clock);
        ASSERT_EQ(game_get_sw(), w);
        ASSERT_EQ(game_get_sh(), h);
        ASSERT_NO_FATAL_FAILURE(join_stand_in("127.0.0.1"));
        tell("color", "4259584");
    }
    // Characters as a keyboard sends them (key down, its text, key up), `per_frame` of them a frame.
    void type(const std::string& text, size_t per_frame = 1) {
        for (size_t k = 0; k < text.size(); k++) {
            push_char(text[k]);
            if ((k + 1) % per_frame == 0 || k + 1 == text.size()) frame();
        }
    }
    // Sends the line in the input: it reaches the stand-in.
    void send_line(const std::string& expected) {
        const size_t before = lines.size();
        key(SDLK_RETURN);
        ASSERT_TRUE(frames_until([&] { return lines.size() > before; }, 5)) << expected;
        EXPECT_EQ(lines.back(), expected);
    }
    // Types filler, a letter a frame, until the screen is up: the line goes on across the change.
    std::string type_until(const char* screen) {
        std::string typed;
        const std::string filler = "nice one ";
        for (size_t k = 0; !on(screen) && k < 400; k++) {
            typed += filler[k % filler.size()];
            type(typed.substr(typed.size() - 1));
        }
        EXPECT_TRUE(on(screen)) << game->view.cur;
        return typed;
    }
    Container& screen_gui() {
        if (on("states_lobby")) return screen<StatesLobby>("states_lobby")->gui;
        return screen<StatesPlay>("states_play")->gui;
    }
    TextInput* input() { return dynamic_cast<TextInput*>(screen_gui().find("input")); }
    ChatLog* log() { return dynamic_cast<ChatLog*>(screen_gui().find("chat")); }
    void open_chat() {
        if (log()->setting_height() <= 1) click(screen_gui().find("chat_icon"));
        ASSERT_TRUE(frames_until([&] { return log()->setting_height() > 1; }, 3)) << "the chat opens";
    }

    // What the field shows of `line` just typed into it: whole from its left when it fits, else its
    // end, the caret at the field's right edge. From the field's scroll and from the pixels.
    void expect_shows(const std::string& line, const char* what) {
        SCOPED_TRACE(what);
        TextInput* in = input();
        ASSERT_NE(in, nullptr);
        ASSERT_EQ(in->value, line);
        ASSERT_EQ(in->cursor, int(line.size()));
        const int font = font_load("font", 20);
        const float text_w = font_get_width(font, line.c_str());
        float x0 = 0, y0 = 0;
        chat_abs_content(in, &x0, &y0);
        EXPECT_GE(in->cw, std::max(150.0f, float(width) / 2 - 150)) << "the field takes the room of its row";
        EXPECT_LE(x0 + in->cw, float(width)) << "the field ends within the window";
        const bool fits = text_w + float(in->caret_w) <= in->cw;
        // The caret's left edge within the field's content box.
        float caret = text_w - in->sx;
        if (fits) {
            EXPECT_EQ(in->sx, 0) << "a line that fits shows whole";
        } else {
            EXPECT_NEAR(caret, in->cw - float(in->caret_w), 1.0) << "the caret at the field's right edge";
        }
        // Whole pixels of scroll: the caret may reach less than a pixel past the edge.
        EXPECT_GE(caret, 0);
        EXPECT_LE(caret + float(in->caret_w), in->cw + 1);

        // The pixels: the caret is the right-most column lit over (nearly) the field's whole height;
        // text starts at the field's left and, for a long line, fills the field.
        game->view.state_paint();
        const std::vector<unsigned char> px = window_game_picture(width, height, "");
        auto lit = [&](int x, int y) {
            if (x < 0 || y < 0 || x >= width || y >= height) return false;
            const unsigned char* p = &px[size_t(y * width + x) * 4];
            return p[0] > 200 && p[1] > 200 && p[2] > 200;
        };
        const int left = int(x0), top = int(y0), w = int(in->cw), h = int(in->ch);
        int caret_col = -1, first_col = -1, lit_cols = 0;
        for (int x = left; x < left + w; x++) {
            int n = 0;
            for (int y = top; y < top + h; y++) n += lit(x, y) ? 1 : 0;
            if (n * 20 >= h * 19) caret_col = x;
            if (n > 0) {
                lit_cols++;
                if (first_col < 0) first_col = x;
            }
        }
        EXPECT_GE(caret_col, int(x0 + caret) - 1) << "the caret is drawn where the line ends";
        EXPECT_LE(caret_col, int(x0 + caret) + in->caret_w);
        if (fits) {
            EXPECT_GE(first_col, left);
            EXPECT_LE(first_col, left + 4) << "the line's first letter is at the field's left";
        } else {
            EXPECT_GE(lit_cols * 5, w * 2) << "a long line fills the field";
        }
    }
    // A short and a long line typed on the current screen, each checked and sent.
    void check_short_and_long(const char* screen_name) {
        ASSERT_EQ(input()->value, "");
        type("ok");
        expect_shows("ok", (std::string(screen_name) + ": a short line").c_str());
        send_line("ok");
        std::string long_line;
        const int font = font_load("font", 20);
        const std::string words = "wabc move now to the left side ";
        while (long_line.size() < 250 &&
               font_get_width(font, long_line.c_str()) < input()->cw + 60)
            long_line += words[long_line.size() % words.size()];
        type(long_line, 16);
        expect_shows(long_line, (std::string(screen_name) + ": a long line").c_str());
        send_line(long_line);
    }

    int width = 0, height = 0;
};

struct WindowSize {
    int w, h;
};

class ChatInputView : public ChatInputWindow, public testing::WithParamInterface<WindowSize> {};

TEST_P(ChatInputView, ShowsTheLineBeingTypedAfterLinesCarriedAcrossRoundChanges) {
    start_online(GetParam().w, GetParam().h);
    round_ends();
    ASSERT_TRUE(frames_until([&] { return on("states_lobby"); }, 10)) << game->view.cur;
    open_chat();

    // A line carried into a round's start and one into its end.
    std::string line = "hi";
    type(line);
    round_starts();
    line += type_until("states_play");
    type("!");
    send_line(line + "!");
    line = "gg";
    type(line);
    round_ends();
    line += type_until("states_lobby");
    send_line(line);
    // The client connects again, as the online client does after a lost connection, while a line is
    // being typed.
    const std::string half = "half a line";
    type(half);
    const int before = joins;
    game->mods->net_join("127.0.0.1", server.port, "");
    ASSERT_TRUE(frames_until([&] { return joins > before; }, 10)) << "the client joins again";
    ASSERT_EQ(input()->value, half);
    // Into the next round and back with it, then it is sent.
    round_starts();
    line = half + type_until("states_play");
    round_ends();
    line += type_until("states_lobby");
    send_line(line);
    check_short_and_long("lobby");
    round_starts();
    ASSERT_TRUE(frames_until([&] { return on("states_play"); }, 10)) << game->view.cur;
    ASSERT_GT(log()->setting_height(), 1) << "the round's chat opens as the last one was";
    check_short_and_long("play");
}

INSTANTIATE_TEST_SUITE_P(Sizes, ChatInputView, testing::Values(WindowSize{1280, 720}, WindowSize{320, 320}),
                         [](const testing::TestParamInfo<WindowSize>& info) {
                             return std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
                         });

// The player leaves online play (lines in the chat, one being typed in it) for the main menu and
// starts the practice game: its screen has the chat shut, no line and an empty input, and its keys
// play the game.
TEST_F(ChatInputWindow, PracticeAfterOnlinePlayShowsNoneOfTheOnlineChat) {
    start_online(720, 480);
    tell("chat", "{\"uid\":\"zed\",\"value\":\"<Zed> hello\",\"color\":255,\"bgcolor\":0}");
    round_starts();
    ASSERT_TRUE(frames_until([&] { return on("states_play"); }, 10)) << game->view.cur;
    open_chat();
    type("xyz");
    ASSERT_EQ(input()->value, "xyz");
    ASSERT_TRUE(frames_until([&] { return game->chat && !game->chat->lines.empty(); }, 5));

    show("menus_main");
    frame();
    show("menus_lite");
    ASSERT_TRUE(frames_until([&] { return on("states_play") && game->mod_select.builtin == 0; }, 10))
        << game->view.cur;
    for (int k = 0; k < 5; k++) frame();
    ASSERT_EQ(game->client, nullptr) << "the practice game is offline";
    ChatLog* practice = log();
    ASSERT_NE(practice, nullptr);
    EXPECT_LE(practice->setting_height(), 1) << "the chat is shut";
    EXPECT_EQ(input()->value, "");
    auto* table = dynamic_cast<ChatTable*>(screen_gui().find("table"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->shown, 0) << "no prompt row is drawn";
    // Keys go to the practice game: a digit sets the share.
    type("7");
    EXPECT_EQ(game->ui.percent, 70);
    EXPECT_EQ(input()->value, "");
    // Opened by the player, it has none of the online lines to draw.
    open_chat();
    frame();
    EXPECT_EQ(log()->total, 0.0f);
    EXPECT_EQ(input()->value, "");
}

}  // namespace
