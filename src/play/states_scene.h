// The play screens that lie over another screen or show the mod's own interface: the scene screen,
// the pause, dialog and overlay screens, the mod's menu screen, the lobby and the tab screens.
#pragma once

#include "states.h"

// Drawing steps of the scene screen whose GL error state is checked.
enum { STATES_SCENE_PAINT_STEPS = 8 };

// "states_scene": the world without the player's HUD (only the mod's status line), with the chat
// and a pause icon that asks for the dialog rather than the pause.
class StatesScene : public State {
public:
    explicit StatesScene(Game& g) : State(g) {}
    void init() override;
    void deinit() override;
    void paint() override;
    void event(Event ev) override;
    void loop(float dt) override;
    void init_resume();
    // The picture without the console: world, status line and widgets; the dialog and overlay
    // screens draw it too. A GL error lasting at one step is logged once, not every frame.
    void game_paint();

    Container gui;
    int player = 0;  // the local player's user item, 0 when none
    int gl_error[STATES_SCENE_PAINT_STEPS] = {};  // the last code read after each drawing step
};

// "states_menu": the mod's interface over the menu background; no world step.
class StatesMenu : public State {
public:
    explicit StatesMenu(Game& g) : State(g) {}
    void init() override;
    void paint() override;
    void event(Event ev) override;
    void loop(float dt) override;
};

// The overlays over a screen they look up by name: "states_pause" over the play screen,
// "states_dialog" and "states_overlay" over the scene screen. The screen underneath stays alive:
// the overlay initialises it, keeps it current, draws it first and hands it the chat keys. The
// world goes on under them only in a networked game.
class StatesOverlayBase : public State {
public:
    StatesOverlayBase(Game& g, const char* below_name, int layout, int dim)
        : State(g), below_name(below_name), layout(layout), dim(dim) {}
    void init() override;
    void deinit() override;
    void paint() override;
    void event(Event ev) override;
    void loop(float dt) override;

    // Looks the screen underneath up again; gui and player are those of that screen.
    void find_below();
    virtual void paint_below() = 0;
    // What Escape answers.
    virtual var escape_answer() = 0;
    // The answer a quit request becomes instead, none when it goes to states_do_quit.
    virtual var quit_answer() { return var(); }
    // After Escape's answer went its way; before: what the mod showed until then.
    virtual void escaped(const StatesPauseSeen& before) { (void)before; }

    const char* below_name;
    int layout;  // the world view's layout mode set at init; -1 leaves it
    int dim;     // alpha of the black veil over the screen underneath; 0 draws none
    State* below = nullptr;             // not owned
    Container* below_gui = nullptr;     // the widgets of the screen underneath
    int* below_player = nullptr;        // its local player
};

class StatesPause : public StatesOverlayBase {
public:
    explicit StatesPause(Game& g) : StatesOverlayBase(g, "states_play", -1, 170) {}
    StatesPlay* play();
    void paint_below() override;
    var escape_answer() override;
    // Under "xpause" the pause cannot be left by quitting: the request counts as going back.
    var quit_answer() override;
    // A "back" the mod leaves unanswered still ends the engine's pause.
    void escaped(const StatesPauseSeen& before) override;
};

class StatesDialog : public StatesOverlayBase {
public:
    explicit StatesDialog(Game& g) : StatesOverlayBase(g, "states_scene", 1, 170) {}
    StatesScene* scene();
    void paint_below() override;
    var escape_answer() override;
};

class StatesOverlay : public StatesDialog {
public:
    explicit StatesOverlay(Game& g) : StatesDialog(g) { dim = 0; }
};

// "states_lobby": the mod's interface and the chat; the mod runs, the world does not. From 640
// units wide the lobby is split and the chat takes the right half.
class StatesLobby : public State {
public:
    explicit StatesLobby(Game& g) : State(g) {}
    void init() override;
    void deinit() override;
    void paint() override;
    void event(Event ev) override;
    void loop(float dt) override;
    var call(var request) override;
    void init_resume();

    Container gui;
};

// "states_tabs" and "states_xlobby": the mod's pages under the menu tab bar with the world running
// behind them. Entering the tab pages starts an empty chat history; "xlobby" pages keep it.
class StatesTabs : public State {
public:
    explicit StatesTabs(Game& g) : State(g) {}
    void init() override;
    void paint() override;
    void event(Event ev) override;
    void loop(float dt) override;
    void init_resume();

    Container gui;
    int tabs_mode = 0;  // 1 when the mod's "state" is "tabs": the bar and Escape act as in the menus
    int spare = 0;
};
