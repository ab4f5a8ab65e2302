// The chat model: the chat lines, the completion keywords and the stored input box, kept by the
// Game across screens. The widgets draw it; the mod interface appends to it and sets the keywords.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "net_limit.h"

class Game;
class Net;
class TextInput;

// Lines from servers and mods are kept up to this many, oldest dropped first, so that a peer
// cannot grow a client's memory and per-frame work without bound.
constexpr size_t CHAT_LINES_MAX = 1000;

struct ChatLine {
    time_t time;    // seconds since the epoch when appended
    int32_t color;  // 0xRRGGBB
    std::string text;  // plain text, never markup; the log wraps it
    int32_t bg;     // 0xRRGGBB; 0 or less draws no background
};

class Chat {
public:
    explicit Chat(Game& game);
    Chat(const Chat&) = delete;
    Chat& operator=(const Chat&) = delete;
    virtual ~Chat();

    // A fresh empty input box (none when headless), nothing being typed and no lines; the keywords stay.
    // The chat then belongs to the game's endpoints of now.
    void reset();
    // Appends a line stamped `now`, dropping the oldest beyond CHAT_LINES_MAX.
    void append(time_t now, int32_t color, const std::string& text, int32_t bg);

    std::vector<ChatLine> lines;        // oldest first
    std::vector<std::string> keywords;  // offered by Tab completion, in the mod's order
    TextInput* input = nullptr;         // owned; null in a headless run
    // The stored box held a line being typed as its screen closed: the next screen's chat opens and
    // its input goes on taking the keys, digits too.
    bool typing = false;
    // The endpoints the chat was reset for: once the game has others (online play left), it is not shown.
    Net* client = nullptr;
    Net* server = nullptr;
    // The player's own lines held to the server's chat rate, across reconnects as the server holds them.
    NetRate sent;

private:
    Game* game;
};

// The game's chat when it belongs to the endpoints the game has now; null when there is none or it
// was left behind with the online play it came from.
Chat* chat_shown(Game& game);
// Takes one of the player's own lines from the chat rate the server holds it to; false when the
// server would drop it.
bool chat_rate_take(Game& game);

// The mod interface's entry points: nothing happens while the game has no chat.
void chat_append(Game& game, int32_t color, const std::string& text, int32_t bg);
void chat_keywords_set(Game& game, const std::vector<std::string>& keywords);
