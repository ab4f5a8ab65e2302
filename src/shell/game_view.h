// The screens: the State interface every screen implements (and GuiState, a screen of one widget
// tree), the registry of screens by name, and GameView, the stack of screen names whose top receives
// the frame.
#pragma once

#include <map>
#include <string>

#include "ryn_driver.h"
#include "ryn_gui.h"
#include "ryn_var.h"

class Game;

class State {
public:
    explicit State(Game& owner) : game(owner) {}
    virtual void init() {}    // the screen becomes the top
    virtual void deinit() {}  // the screen stops being the top
    virtual void paint() {}
    virtual void event(Event e) { (void)e; }
    virtual void loop(float dt) { (void)dt; }
    virtual var call(var request) {
        (void)request;
        return var();
    }
    virtual ~State() {}

    Game& game;
};

// A screen whose page is one widget tree that its init rebuilds: by default the tree takes the events
// and runs each frame's step (focus of the first focusable widget, then every widget's loop).
class GuiState : public State {
public:
    explicit GuiState(Game& owner) : State(owner) {}
    void event(Event e) override { gui.event(&e); }
    void loop(float dt) override {
        (void)dt;
        gui.loop();
    }

    Container gui;
};

enum {
    GAME_VIEW_DEPTH = 16,     // names on the stack
    GAME_VIEW_NAME_SIZE = 32  // a name and its terminating zero
};

// Every registered screen by name; owned from registration until unregister_states.
extern std::map<std::string, State*>& _game_states;

class GameView {
public:
    char cur[GAME_VIEW_NAME_SIZE];                     // the current screen, always stack[0] after a switch
    char stack[GAME_VIEW_DEPTH][GAME_VIEW_NAME_SIZE];  // entry 0 on top; empty entries are ""

    // The registry owns s from here. A second screen under one name replaces the pointer; the first
    // is not deleted. A name over 31 characters is refused and s deleted.
    void register_state(const char* name, State* s);
    void unregister_states();

    // Screen switches by name; kind picks the transition (-1 asks for none). Names that no
    // screen is registered under are ignored with a log line.
    void next(const char* name, int kind);
    void push(const char* name, int kind);
    void pop(int kind);

    State* get_state(int i);  // the screen of stack entry i, null when none
    State* find_state(const char* name);
    bool in_stack(const char* name);
    bool _state_valid() { return true; }

    // The operation of the current screen; nothing while none is registered under cur.
    void state_init();
    void state_deinit();
    void state_paint();
    void state_loop(float dt);
    void state_event(Event e);
    var state_call(var request);

    // Empties the current name and the stack.
    void clear();
};

// An overlay's backdrop: paints the screen below the top one, then veils the whole virtual screen with
// the image "black" at alpha (of 255).
void game_view_paint_below(Game& game, int alpha);
// Draws the current screen and the overlay on a cleared target (a transition picture).
void game_fbo_paint(Game& game);
// Runs the current screen's loop with no time passing.
void game_fbo_loop(Game& game);
