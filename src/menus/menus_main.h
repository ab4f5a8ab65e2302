// The two screens the game opens on: the first-run consent screen ("menus_preboard"), which fetches
// the policy text and records the player's answer, and the main menu ("menus_main") over a demo game.
#pragma once

#include <string>

#include "game_view.h"
#include "game_web.h"
#include "ryn_gui.h"

class MenusPreboard : public State {
public:
    explicit MenusPreboard(Game& owner);
    ~MenusPreboard() override;
    void init() override;
    void paint() override;
    void event(Event e) override;
    void loop(float dt) override;
    // Continue: the status refused, then given when both boxes are ticked; on to the main menu.
    void proceed();

    Container gui;
    WebRequest request;  // the policy fetch
    std::string policy = "Loading\n...";
    unsigned char received = 0;       // the fetch has ended, well or not
    unsigned char fetch_pending = 1;  // the first init starts the fetch
};

// The policy text as markup text: markup characters escaped, line feeds as line breaks; a short text
// gets eight more line breaks.
std::string menus_preboard_escape(const std::string& text);
// The consent page's markup around the escaped policy text, for a virtual screen sh high.
std::string menus_preboard_markup(const std::string& policy, int sh);

class MenusMain : public State {
public:
    explicit MenusMain(Game& owner) : State(owner) {}
    void init() override;
    void paint() override;
    void event(Event e) override;
    void loop(float dt) override;
    // What a click value of the page does.
    void act(const std::string& value);

    Container gui;  // the markup's box, then the About icon
    float elapsed = 0;    // seconds since the slide-in was armed
    float slide = 0;      // the button column's vertical offset
    int first_show = 1;   // the slide-in plays on the first show only
    int skip = 0;         // a release put the column in place for the rest of the run
};

// The main menu's markup for a consent status and a virtual screen sh high, version placed.
std::string menus_main_markup(int consent, int sh);
