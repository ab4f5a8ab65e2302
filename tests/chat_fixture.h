// A current Game with a chat, the generated fonts and a screen's widget tree, for the chat glue and
// widgets. Without a window the virtual screen is vsize square: 1000 x 1000 here.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "chat.h"
#include "chat_client.h"
#include "chat_widgets.h"
#include "game.h"
#include "ryn_driver.h"
#include "ryn_font.h"
#include "ryn_gui.h"

class ChatScreenTest : public ::testing::Test {
protected:
    enum { SH = 1000 };

    void SetUp() override {
        const char* data = getenv("ORVANE_DATA");
        ASSERT_NE(data, nullptr) << "ORVANE_DATA names the build's data folder";
        driver_init(DRIVER_INIT_TIMER);
        driver_set_altdir(data);
        font_init();
        ASSERT_NE(font_load("font", 20), 0) << "the generated fonts are in " << data;
        game.reset(new Game());
        game_init(*game);
        game->settings.vsize = SH;
        game->settings.ui.chat_play = -1;
        game->settings.ui.chat_lobby = -1;
        game->settings.ui.chat_scene = -1;
        game->chat = new Chat(*game);
        chat_completion() = ChatCompletion();
        gui.reset(new Container());
    }
    void TearDown() override {
        gui.reset();
        game.reset();
        font_deinit();
        driver_set_altdir(nullptr);
        driver_deinit();
    }

    // The play screen's chat: on the stack as "states_play", built with (1, 1, 0).
    void build_play_chat() {
        strcpy(game->view.cur, "states_play");
        strcpy(game->view.stack[0], "states_play");
        chat_init(*game, *gui, 1, 1, 0);
    }
    ChatLog* log() { return dynamic_cast<ChatLog*>(gui->find("chat")); }
    TextInput* input() { return dynamic_cast<TextInput*>(gui->find("input")); }
    void open_chat() { log()->do_expand(); }

    static Event key_down(int key, int unicode) {
        Event e = gui_event_of(6);
        e.key = key;
        e.unicode = unicode;
        return e;
    }
    // Types a text into a field as key presses of its characters.
    void type(const std::string& text) {
        for (char c : text) {
            Event e = key_down(0, (unsigned char)c);
            _chat_event_input(*game, input(), e);
        }
    }

    std::unique_ptr<Game> game;
    std::unique_ptr<Container> gui;
};
