// The settings pages: the tab row they share, the entry screens that forward to a page, and the
// audio, video, control, more and extreme pages, which edit the Settings block while shown and save
// it when left.
#pragma once

#include <string>

#include "game_view.h"
#include "ryn_gui.h"

class Game;

// Adds the row of settings tabs at the top of gui and focuses the tab of page ("account", "audio",
// "video", "controls", "options", "extreme").
void settings_tabs_init(Game& game, Container& gui, const char* page);
// The tab row's markup with page's tab marked current; "$HEIGHT" is left as it is.
std::string settings_tabs_markup(Game& game, const char* page);

// The resolutions offered, as width * 65536 + height, largest area first; "Auto" not included.
int settings_vres_sizes(int out[], int max);
// The video page's markup for a virtual screen sw wide; account adds the game size choice.
std::string settings_video_markup(int sw, bool account);
// The extreme page's markup with its window size and version line filled in.
std::string settings_extreme_markup();

// Screens that only forward to a page.
class MenusSettings : public State {
public:
    explicit MenusSettings(Game& owner) : State(owner) {}
    void init() override;
    Container gui;
};
class MenusSettingsPopup : public State {
public:
    explicit MenusSettingsPopup(Game& owner) : State(owner) {}
    void init() override;
    Container gui;
};
class MenusSettingsAccount : public State {
public:
    explicit MenusSettingsAccount(Game& owner) : State(owner) {}
    void init() override;
    Container gui;
};

// What the editing pages share: the page's tree under the background, the bottom bar and the tab
// row; the tab values on every event; the save when left.
class MenusSettingsPage : public State {
public:
    MenusSettingsPage(Game& owner, const char* page) : State(owner), page(page) {}
    void deinit() override;
    void paint() override;
    void event(Event e) override;

    // Rebuilds gui: background, bar, tab row, then tree in a scroll frame below the tabs
    // (scroll false: a plain box of the same place and size).
    void build(Widget* tree, bool scroll);

    Container gui;
    const char* page;
};

class MenusSettingsAudio : public MenusSettingsPage {
public:
    explicit MenusSettingsAudio(Game& owner) : MenusSettingsPage(owner, "audio") {}
    void init() override;
    void loop(float dt) override;
    void event(Event e) override;
};

class MenusSettingsVideo : public MenusSettingsPage {
public:
    explicit MenusSettingsVideo(Game& owner) : MenusSettingsPage(owner, "video") {}
    void init() override;
    void loop(float dt) override;
};

// The More and Control pages: toggles and the percent slider over the UI options block.
class MenusSettingsUI : public MenusSettingsPage {
public:
    MenusSettingsUI(Game& owner, const char* page, const char* markup)
        : MenusSettingsPage(owner, page), markup(markup) {}
    void init() override;
    void loop(float dt) override;
    const char* markup;
};
class MenusSettingsOptions : public MenusSettingsUI {
public:
    explicit MenusSettingsOptions(Game& owner);
};
class MenusSettingsControls : public MenusSettingsUI {
public:
    explicit MenusSettingsControls(Game& owner);
};

class MenusSettingsExtreme : public MenusSettingsPage {
public:
    explicit MenusSettingsExtreme(Game& owner) : MenusSettingsPage(owner, "extreme") {}
    void init() override;
    void loop(float dt) override;
};

extern const char* const SETTINGS_OPTIONS_MARKUP;
extern const char* const SETTINGS_CONTROLS_MARKUP;
