// The single top-level Game object: what it owns, the command line, start-up, the frame loop and
// shutdown, and the shell functions every module may call.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "game_args.h"
#include "game_audio.h"
#include "game_server.h"
#include "game_settings.h"
#include "game_video.h"
#include "game_view.h"
#include "orvane.h"
#include "orvane_ui.h"
#include "ryn_driver.h"

class Net;
class Chat;
class ModsAPI;
class ModsBase;

// Which mod runs: the menus and the headless start fill it, the mod runtime's require reads it.
struct GameModSelect {
    int builtin = 0;   // 1 while the play menu runs the embedded online client
    std::string path;  // the main file, as given to require
};

enum {
    GAME_CRASH_WAIT = 0,     // a failed mod is left as it is
    GAME_CRASH_EXIT = 1,     // the server ends
    GAME_CRASH_RESTART = 2,  // the mod starts again
};

// The millisecond clock the frame loop reads and sleeps on; the driver's timer unless a test puts
// its own in. Readings are an int that wraps: only differences between them are used.
// The limiter paces frames on the microsecond pair; a clock without it paces on the milliseconds.
struct GameClock {
    int (*ticks)(void* context);
    void (*delay)(void* context, int ms);
    void (*reset)(void* context);  // the platform's timer re-base
    void* context;
    int64_t (*micros)(void* context);            // monotonic, any origin
    void (*delay_micros)(void* context, int64_t us);
};

// The frame limiter's grid: frame k of it is due at start + k/60 s, rounded up to the microsecond.
// Every 60 frames start moves on a second, so that frame stays below 60.
struct GameFrameGrid {
    int64_t start;  // us on the limiter's clock
    int64_t frame;
};

// -crash restart's pacing: a mod that keeps failing soon after it starts waits longer before each
// start, from the first pause doubling up to the last; one that ran a while before it failed waits
// the first again.
constexpr int GAME_CRASH_PAUSE_FIRST_MS = 1000;
constexpr int GAME_CRASH_PAUSE_MAX_MS = 30000;
constexpr int GAME_CRASH_RAN_A_WHILE_MS = 60000;

struct GameCrashPacing {
    bool waiting = false;  // a failed mod waits out its pause
    int failed_at = 0;     // timer time of that failure
    int started_at = 0;    // timer time of the mod's last start
    int pause_ms = 0;      // the last pause; 0 before the first failure
    int failures = 0;      // failures in a row, each soon after its start
};

// The timer readings the frame loop keeps from one frame to the next.
struct GameFrameTimes {
    bool loop_started;   // last_loop holds a reading
    bool paint_started;  // last_paint holds a reading
    int last_loop;       // ms, for the loop's dt
    GameFrameGrid paint_grid;  // the frame being drawn: it may end at its due time
    int64_t paint_us;    // a millisecond clock's last reading in us, unwrapped
    int paint_ms;        // ... and as read
    long long since_daily_ms;  // timer time since the start or the last daily reset
    bool debug_known;    // the debug switch has been read (first loop)
    bool debug;
    int suspended;       // 1 between a suspend and the next resume
};

// The memory ceiling of a dedicated server's mod when -mod-mem is not given.
constexpr int GAME_MOD_MEM_SERVER_MB = 1024;

// Idle dedicated servers restart their mod once this much timer time has passed.
constexpr int GAME_DAILY_RESET_MS = 86400000;

class Game {
public:
    Game();
    ~Game();
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    // The command line (game_args.h): the engine's options into their fields, other "-key value"
    // pairs into mod_args, and what cannot be used into args_found for the start to tell.
    void args(int argc, char** argv);
    // Start-up in its fixed order. An option's value it cannot use, an option the mod declares with
    // such a value, or headless without -mod: it logs why and ends the process (255).
    void init();
    void deinit();
    // One frame: network, web, mod or screen, audio; then drawing held to at least 1/60 s.
    void loop();
    void paint();
    void event(Event e);
    bool is_logged_in() { return settings.logged_in != 0; }
    // Applies changed video settings: the window again, then the top screen rebuilt. Nothing headless.
    void do_chvideo();

    int state = 0;  // 0 until init has run, then 1
    Orvane world{};  // about 5 MB: a Game is always made with new, never on the stack
    OrvaneUI ui{};   // the play view's input and view state; its tracker is the game's to free
    GameModSelect mod_select;
    ModsAPI* mods = nullptr;     // the running mod's facade; null while no mod runs
    ModsBase* runner = nullptr;  // its runner; null while no mod runs
    Net* server = nullptr;       // null unless this instance serves
    Net* client = nullptr;       // null in a local game
    Chat* chat = nullptr;        // made by the client or server start
    GameView view{};             // the screen registry's stack
    Settings settings{};         // the persisted block
    GameAudio audio;
    int quit = 0;      // non-zero ends the frame loop
    int headless = 0;  // 1 when started with -headless: no window, no sounds, no settings files
    int port = 0;      // server port from -port
    std::string bind_address;     // -bind: the one address a server listens on; empty: every address
    int per_address = 0;          // -per-address: connections one address may hold; 0 the server's default
    int max_players = 0;          // -max-players: players the server takes; 0 the server's default
    char mod_file[512] = {};      // the -mod value
    const char* web_arg = nullptr;  // the -web value: the web host setting to store at start
    char login_server[256] = {};  // "host:port" of the login reply
    char login_token[256] = {};   // token of the login reply
    std::string secret_file;      // -secret-file: a dedicated server's mod gets its text as "secret"
    std::string name_arg;         // -name: the name a player joins a server under without a login
    int argc = 0;
    char** argv = nullptr;
    int crash = GAME_CRASH_WAIT;  // what a dedicated server does when its mod fails
    GameCrashPacing crash_pacing{};
    double mod_time = 10;         // -mod-time: seconds one call into the mod may run; 0 none
    int mod_mem = -1;             // -mod-mem: MB for the mod's Lua state; 0 none, -1 the default
    int frames = 0;               // Game::loop calls so far
    int active = 1;               // 0 while the application is suspended
    int exit_status = 0;          // the process's status once the frame loop ends
    // Every "-key value" pair of the command line but the shell's own, by key without its "-";
    // the mod runtime hands them to the mod as parameters.
    std::map<std::string, std::string> mod_args;
    GameArgsFound args_found;  // what the command line held beside the values taken
    GameClock clock{};
    GameFrameTimes times{};
    GameVideo video{};  // window, drawing set-up and web links

    // Web API requests (game_web.cpp); none waits for its reply.
    void do_login();
    // waited_on: a player waits on the reply (see WebRequest::waited_on).
    void do_action(std::string action, std::string data, bool waited_on = false);
    void web_receipts();
    void web_store();
    void web_friends();
};

const char* _get_game_version();       // "1.9.6"
const char* _get_game_version_info();  // version, edition, platform and store joined by hyphens
const char* _get_game_platform();      // "Linux"

// The current game; null before one is made.
Game* game_this();
// Makes the given game the current one and registers its screens, as Game::init does.
void game_init(Game& game);

// The one game of the program, made from the command line; each does nothing while none exists.
void game_init(int argc, char** argv);
void game_deinit();
// The exit status of the last game shut down: non-zero when a failed mod ended a server.
int game_exit_status();
bool game_is_quit();
void game_loop();
void game_paint();
// Hands one input event to the game's event handling.
void game_event(Event e);

bool game_is_active();
int game_get_vquality();
bool battery_do_delay();  // negative video quality: every frame sleeps longer
bool battery_do_skip();

// The byte ceiling of the mod's Lua state: -mod-mem, else GAME_MOD_MEM_SERVER_MB headless and none
// in the window; 0 for none.
uint64_t game_mod_mem_bytes(Game& game);

// The run tag of log lines: the port as "%d", or "-1" while no game exists.
const char* game_log_info();

// True only for a dedicated server with no peer, no web request waiting and its mod idling
// ("empty", "galaxy" or "idle"). The other two names ask the same.
bool game_server_is_idle(Game& game);
bool game_server_reset_ok(Game& game);
bool game_server_blocking_ok(Game& game);
// Restarts the mod of an idle server and re-bases the daily mark.
void game_do_daily_server_reset(Game& game);
// After the window's size, orientation or GL context changed: the top screen is rebuilt for the
// new size and the world input with it, keeping the player's send percentage.
void game_post_reset(Game& game);
// The frame limiter alone: holds the frames to the grid of game_frame_wait.
void _game_paint_tick(Game& game);
// The limiter's schedule: frames end on a grid of exactly 1/60 s, so that sleeping coarsely or
// waking late costs no frames over a second. At now (us), with the frame of grid being drawn, sleep
// wait; next is the grid's following frame, or a new grid from now when the clock went back or the
// frame is more than 15 frames (a quarter second) late: a stall that long is not made up.
struct GameFrameWait {
    int64_t wait;
    GameFrameGrid next;
};
int64_t game_frame_due(GameFrameGrid grid);
GameFrameWait game_frame_wait(int64_t now, GameFrameGrid grid);
// The driver's clock, as a new game has it.
GameClock game_driver_clock();
// The low-resolution mode (the retro setting, while pictures can be grabbed): the frame is drawn at
// 480 x 320 (portrait 320 x 480) into the first transition buffer, every second row darkened, then
// stretched over the window.
bool lowres_ok(Game& game);
void lowres_begin(Game& game);
void lowres_end(Game& game);
