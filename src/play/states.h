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

// "states_play" and "states_scene": the world of one local player.
class StatesPlay : public State {
public:
    explicit StatesPlay(Game& g) : State(g) {}
    void loop(float dt) override;
    Container gui;
    int player = 0;  // the local player's user item, 0 when none
};

class StatesScene : public State {
public:
    explicit StatesScene(Game& g) : State(g) {}
    void loop(float dt) override;
    Container gui;
    int player = 0;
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

// "states_menu": the mod's interface over the menu background; no world step.
class StatesMenu : public State {
public:
    explicit StatesMenu(Game& g) : State(g) {}
    void init() override;
    void loop(float dt) override;
};

// The overlays over a screen they look up by name: "states_pause", "states_pause2",
// "states_dialog", "states_overlay". The world goes on under them only in a networked game.
class StatesOverlayBase : public State {
public:
    StatesOverlayBase(Game& g, const char* below) : State(g), below_name(below) {}
    void init() override;
    void loop(float dt) override;
    const char* below_name;
    State* below = nullptr;  // not owned
};

class StatesPause : public StatesOverlayBase {
public:
    explicit StatesPause(Game& g) : StatesOverlayBase(g, "states_play") {}
};

class StatesPause2 : public StatesOverlayBase {
public:
    explicit StatesPause2(Game& g) : StatesOverlayBase(g, "states_play2") {}
};

class StatesDialog : public StatesOverlayBase {
public:
    explicit StatesDialog(Game& g) : StatesOverlayBase(g, "states_scene") {}
};

class StatesOverlay : public StatesOverlayBase {
public:
    explicit StatesOverlay(Game& g) : StatesOverlayBase(g, "states_scene") {}
};

// "states_lobby": the mod's interface and the chat; the mod runs, the world does not.
class StatesLobby : public State {
public:
    explicit StatesLobby(Game& g) : State(g) {}
    void init() override;
    void loop(float dt) override;
    Container gui;
};

// "states_tabs" and "states_xlobby": the mod's pages with the world running behind them.
class StatesTabs : public State {
public:
    explicit StatesTabs(Game& g) : State(g) {}
    void init() override;
    void loop(float dt) override;
    Container gui;
};
