// The play screens that lie over another screen or show the mod's own interface: the scene screen,
// the pause, dialog and overlay screens, the mod's menu screen, the lobby and the tab screens.
#pragma once

#include "states.h"

class StatesScene : public State {
public:
    explicit StatesScene(Game& g) : State(g) {}
    void loop(float dt) override;
    Container gui;
    int player = 0;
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
