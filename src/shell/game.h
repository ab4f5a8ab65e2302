// The single top-level Game object and the shell functions every module may call.
#pragma once

#include <string>

#include "game_audio.h"
#include "game_settings.h"
#include "game_view.h"
#include "orvane.h"
#include "orvane_ui.h"

class Net;
class ModsAPI;
class ModsBase;

// Which mod runs: the mod runtime's require reads it.
struct GameModSelect {
    int builtin = 0;   // 1 while the play menu runs the embedded online client
    std::string path;  // the main file, as given to require
};

class Game {
public:
    Game();
    ~Game();

    int state;     // 0 until init has run, then 1
    int quit;      // non-zero ends the frame loop
    int headless;  // 1 when started with -headless: no window, no sounds
    int port;      // server port from -port, 0 by default
    int argc;
    char** argv;
    int active;  // 0 while the application is suspended
    Net* server = nullptr;  // null unless this instance serves
    Net* client = nullptr;  // null in a local game
    GameView view{};      // the screen registry's stack
    Settings settings{};  // the persisted block
    Orvane world;  // about 5 MB: a Game is always made with new, never on the stack
    OrvaneUI ui{};  // the play view's input and view state; its tracker is the game's to free
    GameAudio audio;
    GameModSelect mod_select;
    ModsAPI* mods = nullptr;     // the running mod's facade; null while no mod runs
    ModsBase* runner = nullptr;  // its runner; null while no mod runs
};

// The current game; null before one is made.
Game* game_this();
// Makes the given game the current one.
void game_init(Game& game);

// Creates the one game from the command line; game_deinit ends it.
void game_init(int argc, char** argv);
void game_deinit();
bool game_is_quit();

// The run tag of log lines: the port as "%d", or "-1" while no game exists.
const char* game_log_info();

struct Event;
// Hands one input event to the game's event handling; does nothing while no game exists.
void game_event(Event e);
