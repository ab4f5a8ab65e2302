// What the world asks of the program that runs it: the game's own world and view, whether it serves,
// its orders, its sound, its options and its mod. The shell installs the answers when the program
// starts; a world run without them (tools, tests) behaves as when no game exists: no sound, no mod,
// no HUD options, orders applied to the world at once.
#pragma once

#include "orvane.h"
#include "ryn_var.h"

struct OrvaneUI;

// Each member may be null: the helpers below then give the answer of a program without a game.
struct OrvaneHost {
    Orvane* (*world)();  // the game's own world, null while no game exists
    OrvaneUI* (*ui)();   // the play view of the game's world
    bool (*serves)();    // this game also runs the server
    // Orders for the game's own world: the game applies them or sends them to its server.
    void (*send)(int percent, int from, int to);
    void (*redirect)(int fleet, int target);
    void (*sound)(const char* name);  // plays the named sound, unless the game runs headless
    int (*video_quality)();
    int (*x_hide)();   // the HUD-hiding option word
    int (*x_pause)();  // the pause option word
    bool (*paused)();  // the pause screen is in the screen stack
    bool (*mod_runs)();
    var (*mod_param)(const char* key);  // the running mod's parameter
    void (*mod_event)(var event);       // hands an event dict to the running mod
};

extern OrvaneHost _orvane_host;

Orvane* orvane_host_world();
OrvaneUI* orvane_host_ui();
bool orvane_host_serves();
// True when the order went to the game (the world is the game's own); false leaves it to the caller.
bool orvane_host_send(Orvane& world, int percent, int from, int to);
bool orvane_host_redirect(Orvane& world, int fleet, int target);
void orvane_host_sound(const char* name);
int orvane_host_video_quality();  // 0 without a game
int orvane_host_x_hide();
int orvane_host_x_pause();
bool orvane_host_paused();
bool orvane_host_mod_runs();
var orvane_host_mod_param(const char* key);  // none without a mod
void orvane_host_mod_event(var event);
