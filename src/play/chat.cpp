// The chat model: lines with their time stamps, the keyword list and the stored input box.
#include "chat.h"

#include "game.h"
#include "ryn_font.h"
#include "ryn_driver.h"
#include "ryn_gui.h"

// Holds the chat's state and guards access to it: reset ties a chat to the game's current
// endpoints, and chat_shown withholds it once either differs. The chat_ functions that write or
// take from the rate use game.chat directly, without that check.
Chat::Chat(Game& owner) : game(&owner) { reset(); }

Chat::~Chat() {
    delete input;
    input = nullptr;
}

void Chat::reset() {
    if (!game->headless) {
        TextInput* box = new TextInput();
        box->font = font_load("font", 20);
        box->_mktxt2();
        box->style.loop();
        box->_resize();
        box->_adjust(false, false);
        delete input;
        input = box;
    }
    typing = false;
    lines.clear();
    client = game->client;
    server = game->server;
}

void Chat::append(time_t now, int32_t color, const std::string& text, int32_t bg) {
    // Makes room before the push: at 1000 lines, 1000 - 1000 + 1 = 1 is erased, so the list ends
    // at 1000 again.
    if (lines.size() >= CHAT_LINES_MAX) lines.erase(lines.begin(), lines.begin() + (lines.size() - CHAT_LINES_MAX + 1));
    lines.push_back(ChatLine{now, color, text, bg});
}

Chat* chat_shown(Game& game) {
    Chat* chat = game.chat;
    if (!chat || chat->client != game.client || chat->server != game.server) return nullptr;
    return chat;
}

bool chat_rate_take(Game& game) {
    if (!game.chat) return true;
    // Uses the game's own clock when it has one, else the driver's ticks; reset leaves sent alone,
    // so a new connection does not refill the rate.
    const int now = game.clock.ticks ? game.clock.ticks(game.clock.context) : driver_timer_get_ticks();
    return net_rate_take(game.chat->sent, NetLimits().rates[NET_KIND_CHAT], now);
}

void chat_append(Game& game, int32_t color, const std::string& text, int32_t bg) {
    if (!game.chat) return;
    game.chat->append(time(nullptr), color, text, bg);
}

void chat_keywords_set(Game& game, const std::vector<std::string>& keywords) {
    if (!game.chat) return;
    game.chat->keywords = keywords;
}
