// The chat widgets: the log of time-stamped lines whose height the player drags (ChatLog), the icon
// that opens the chat or the on-screen keyboard (ChatIcon), and the prompt row that shows only while
// the chat is open (ChatTable); with the height setting's formulas and the line colour rules.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "html2gui_table.h"
#include "ryn_gui.h"
#include "states_icon.h"

class Game;

enum {
    CHAT_ROW = 44,       // one row of the chat: the icon, the time column, the drag column
    CHAT_EXPANDED = 88,  // the height "expand" opens a chat to
};

// The open height in pixels of a per-mille setting: sh * (setting - 1) / 1000 in integers.
int chat_height_of_setting(int32_t setting, int sh);
// The setting written back for a height: (int)(h * 1000 / sh + 1.0).
int32_t chat_setting_of_height(float h, int sh);
// True when the top screen says its lobby is split in two.
bool chat_lobby_split(Game& game);
// The height setting a chat uses: the scene's in layout mode 1, else the lobby's or the play one.
int32_t& chat_setting(Game& game, int lobby);
// The time stamp text: the local hour on a 12-hour clock (0 shows 12) and the minute, "%2d:%02d".
std::string chat_time_text(time_t t);
// A line colour after the colour-blind map, brightened until its luma reaches 85.
int chat_line_color(int color);
int chat_brighten(int color);

class ChatLog : public Widget {
public:
    ChatLog(Game& game, int tab, int lobby);
    ~ChatLog() override;

    virtual void scrollbox_loop();
    void set_value_i(int n) override;
    var event(Event* e) override;
    void loop() override;
    void paint() override;

    void change_tabpos(float h);
    void do_expand();
    void _paint_text();
    // The open height its setting gives now.
    int setting_height();
    bool split();  // a split lobby: the chat takes the right half

    int scrolling = 0;
    float velocity = 0;
    Game* game;
    int font;
    int reserved = 0;
    float scroll = 0;
    int one = 1;
    int tab;
    int pressed = 0;
    float height = 0;
    int lobby;
    float applied = 0;
    float tab_pos = 0;
    int tab_pos_set = 0;
    int press_ms = 0;
    int dragging = 0;  // the drag flag: moves apply the height at once
    int moved = 0;
    float press_applied = 0;  // the applied height when the press began
    Event press_event{};
    std::vector<float> line_heights;
    float total = 0;

private:
    bool _in_drag_region(float px, float py);
    void _height_rule();
};

class ChatIcon : public GameIcon {
public:
    ChatIcon(Game& game, Widget* log, Container* gui);
    ~ChatIcon() override;
    var event(Event* e) override;
    void loop() override;

    Widget* log;
    Container* gui;
};

class ChatTable : public Table {
public:
    explicit ChatTable(Container* gui);
    ~ChatTable() override;
    void loop() override;
    void paint() override;

    Container* gui;
    int shown = 1;
};

// Builds the log into gui at x0 with width W (the rest of chat_init makes the input row).
ChatLog* chat_log_build(Game& game, Container& gui, int tab, int lobby, int* x0, int* W);
// The open height of the "chat" widget of a tree, or 0 without one.
int chat_open_height(Game& game, Container& gui);
// The position of w's content box on the screen: positions and content offsets of w and its
// ancestors, less each ancestor's scroll.
void chat_abs_content(Widget* w, float* x, float* y);
