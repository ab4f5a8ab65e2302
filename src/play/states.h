// The play side's screens and what they share: the registration of the eleven screens that the
// mod's "state" chooses among, the per-frame step of the mod and the world, the quit request, the
// widget events without key strokes and the local player's user item.
#pragma once

#include <map>
#include <string>

#include "game_view.h"
#include "orvane_ui.h"
#include "ryn_gui.h"
#include "ryn_var.h"

class Game;

// Creates the eleven play screens and registers them by name.
void states_init(Game& game);
// One frame of the mod and the world: the mod's _loop and mods_loop, then a world step while the
// state lets the world move; "ticks" passes (at least one), each at "speed" times dt.
void run_the_game_sim(Game& game, float dt);
// A screen's quit request: "quit" is set true and ev goes to the mod; unless the mod clears
// "quit" meanwhile, "state" becomes "quit".
void states_do_quit(Game& game, var ev);
// The tree's answer to ev; key strokes (types 6 and 7) are not offered and answer none.
var gui_event_no_kb(Container& gui, Event& ev);
// The local player's user item for seat 1 (seat 0 or 1) or seat 2: the last live user carrying
// the logged-in uid, else the mod's "player" ("player2" for seat 2). Marks it has_player and
// unmarks every other user.
int get_uid_mark_has_player(Game& game, int seat);
// The start of a screen showing one local player's world (play and scene), around the screen's own
// rebuild of its widgets. Before it: the HUD's layout and options, no local player yet.
void states_world_prepare(Game& game, int layout, int& player);
// After it: the HUD set up over the world, the local player, the chat and widgets laid out, the
// view fitted to the world.
void states_world_start(Game& game, Container& gui, int& player);
// One frame of a screen showing one local player's world (play and scene): the local player, the
// chat's layout, the widgets, the mod and world step, the view's easing.
void states_world_loop(Game& game, Container& gui, int& player, float dt);
// Input of such a screen, first taker wins: console, widgets (no keys), chat, Escape as a pause,
// then the world input. A widget's answer goes to the mod; a pause then sets "state" to pause_state.
void states_world_event(Game& game, Container& gui, int player, Event ev, const char* pause_state);
// A key-down of Escape.
bool states_is_escape(const Event& ev);
// What the mod shows before a pause screen hands it Escape's answer.
struct StatesPauseSeen {
    std::string state, html;
};
StatesPauseSeen states_pause_seen(Game& game);
// After that answer: a mod that left the engine's pause as it was (no new state, no new page: it
// shows no pause page, ignores the answer or has failed) has no way out to offer, so the round
// comes back.
void states_pause_way_out(Game& game, const StatesPauseSeen& before);
// The answer {"type": type} or {"type": type, "value": value} a screen gives in place of a widget's.
var states_answer(const char* type, const char* value = nullptr);
// Adds a plain focusable widget over the whole virtual screen, under everything added later: a press
// on empty screen lands there and takes the keyboard focus away from the chat input.
Widget* states_add_backdrop(Container& gui);
// The black veil over the whole virtual screen at the given alpha; the tint is white again after.
void states_dim(int alpha);

// "states_play": the world of one local player with its HUD, the chat and a pause icon. Input goes
// to the console, the widgets, the chat, the pause key and then the world, in that order.
class StatesPlay : public State {
public:
    explicit StatesPlay(Game& g) : State(g) {}
    void init() override;
    void deinit() override;
    void loop(float dt) override;
    void event(Event ev) override;
    void paint() override;
    // Rebuilds the widgets: the full-screen focus catcher, the chat and the pause icon.
    void init_resume();
    // The picture without the console: world, HUD and widgets; the pause overlay draws it too.
    void game_paint();
    Container gui;
    int player = 0;  // the local player's user item, 0 when none
};

// "states_play2": two seats on one screen, seat 1 in the bottom half, seat 2 in the top half turned
// by 180 degrees. The world code works on the one live view record, so each seat keeps a whole copy
// that is swapped in before its work (chplayer); slot 0 is the full screen.
class StatesPlay2 : public State {
public:
    explicit StatesPlay2(Game& g);
    ~StatesPlay2() override;
    void init() override;
    void loop(float dt) override;
    void event(Event ev) override;
    void paint() override;
    void init_resume();
    // Saves the live view into the current slot, loads the given one and sets its drawing geometry.
    void chplayer(int slot);
    // Both halves and the divider, without widgets; the pause overlay draws it too.
    void game_paint();
    Container gui;
    OrvaneUI slots[3];
    int current = 0;  // the slot whose contents are in the live view record
    int player = 0;   // the user item of the seat swapped in last
    // Which seat (1 or 2) owns a button since its press, 0 for none; keyed by the event's button word.
    std::map<int, int> owners;

private:
    int seat_event(int seat, Event ev);
};

// "states_pause2": the pause overlay over the split screen.
class StatesPause2 : public State {
public:
    explicit StatesPause2(Game& g) : State(g) {}
    void init() override;
    void loop(float dt) override;
    void event(Event ev) override;
    void paint() override;
    StatesPlay2* below = nullptr;  // "states_play2", not owned
};
