// The play side's screens and what they share: the registration of the eleven screens that the
// mod's "state" chooses among, the per-frame step of the mod and the world, the quit request, the
// widget events without key strokes and the local player's user item.
#pragma once

#include "game_view.h"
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

// The screens as far as they are built: each keeps the mod and the world running from its loop.
// The world drawing, the HUD, the chat and the widgets of each come with the play screens' work.

// "states_play": the world of one local player.
class StatesPlay : public State {
public:
    explicit StatesPlay(Game& g) : State(g) {}
    void loop(float dt) override;
    void paint() override;
    // The picture without the console: world, HUD and widgets; the pause overlay draws it too.
    void game_paint();
    Container gui;
    int player = 0;  // the local player's user item, 0 when none
};

// "states_play2": two seats on one screen.
class StatesPlay2 : public State {
public:
    explicit StatesPlay2(Game& g) : State(g) {}
    void loop(float dt) override;
    Container gui;
    int player = 0;
    int player2 = 0;
};

// "states_pause2": the pause overlay over the split screen.
class StatesPause2 : public State {
public:
    explicit StatesPause2(Game& g) : State(g) {}
    void init() override;
    void loop(float dt) override;
    State* below = nullptr;  // "states_play2", not owned
};
