// The screens that start a mod: the online, practice and first-game launchers, the mods list, and
// the splash that shows the logo for a moment before the online launcher.
#pragma once

#include <string>

#include "game_view.h"
#include "ryn_gui.h"

// A launcher starts its fixed mod when shown and puts the player's remembered mod path back.
class MenusLauncher : public GuiState {
public:
    MenusLauncher(Game& owner, const char* tab, const char* mod, int official, bool first)
        : GuiState(owner), tab(tab), mod(mod), official(official), first(first) {}
    void init() override;
    void paint() override;
    void event(Event e) override;

    const char* tab;
    const char* mod;  // data file of the mod
    int official;     // the official-mod flag it starts with
    bool first;       // passes {"first": true}
};

class MenusPlay : public MenusLauncher {
public:
    explicit MenusPlay(Game& owner) : MenusLauncher(owner, "play", "mod_play.lua", 1, false) {}
};
class MenusLite : public MenusLauncher {
public:
    explicit MenusLite(Game& owner) : MenusLauncher(owner, "lite", "mod_practice.lua", 0, false) {}
};
class MenusFirst : public MenusLauncher {
public:
    explicit MenusFirst(Game& owner) : MenusLauncher(owner, "lite", "mod_practice.lua", 0, true) {}
};

// The mods list: the example and user mods, and a field for a mod file of the player's own.
class MenusMods : public GuiState {
public:
    using GuiState::GuiState;
    void init() override;
    void paint() override;
    void event(Event e) override;
    // What a click value of the page does: "open", "learn" or a data file to start.
    void act(const std::string& value);
};

// The mods list's page markup.
extern const char* const MENUS_MODS_MARKUP;

class MenusSplash : public GuiState {
public:
    using GuiState::GuiState;
    void init() override;
    void paint() override;
    void loop(float dt) override;

    float elapsed = 0;  // seconds since init
};
