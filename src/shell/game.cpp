// The Game object: construction and the banner, the command line, start-up and shutdown in their
// fixed orders, the frame (loop, paint with its limiter, events) and the daily reset of an idle
// dedicated server.
#include "game.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "builds.h"
#include "chat.h"
#include "game_client.h"
#include "game_hooks.h"
#include "game_reports.h"
#include "game_server.h"
#include "states.h"
#include "test.h"
#include "game_web.h"
#include "game_web_sync.h"
#include "ext_store.h"
#include "menus.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "mods_misc.h"
#include "net.h"
#include "net_secret.h"
#include "preboard.h"
#include "ryn_font.h"
#include "ryn_gfx.h"
#include "ryn_log.h"
#include "ryn_mixer.h"
#include "ryn_social.h"
#include "ryn_web.h"
#include "trans.h"

// Event types the shell tells apart.
enum {
    EVT_QUIT = 1,
    EVT_SUSPEND = 2,
    EVT_RESUME = 3,
    EVT_RESIZE = 4,
    EVT_RESET = 5,
    EVT_KEYDOWN = 6,
    EVT_KEYUP = 7,
    EVT_DOWN = 8,
    EVT_MOVE = 9,
    EVT_UP = 10,
    EVT_MOUSEDOWN = 11,
    EVT_MOUSEMOVE = 12,
    EVT_MOUSEUP = 13,
    EVT_TOUCHDOWN = 15,
    EVT_TOUCHMOVE = 16,
    EVT_TOUCHUP = 17,
    EVT_ORIENT = 19,
    EVT_SOCIAL_LOGIN = 30,
    EVT_SOCIAL_LOGOUT = 31,
    EVT_LOWMEM = 32,
};

static Game* _game = nullptr;
static Game* _game_current = nullptr;

static const char* const GAME_NAME = "Orvane 2";
static const char* const GAME_VERSION = "1.9.6";
static const char* const GAME_RULE = "=====================================================\n";

const char* _get_game_version() { return GAME_VERSION; }
const char* _get_game_platform() { return "Linux"; }

const char* _get_game_version_info() {
    static char info[64];
    snprintf(info, sizeof(info), "%s-%s-%s-%s", GAME_VERSION, "Desktop", _get_game_platform(), "ZOZ");
    return info;
}

// ---------------------------------------------------------------- the driver's clock

static int _game_driver_ticks(void*) { return driver_timer_get_ticks(); }
static void _game_driver_delay(void*, int ms) { driver_timer_delay(ms); }
static void _game_driver_reset(void*) { driver_timer_reset_ticks(); }
static int64_t _game_driver_micros(void*) { return driver_timer_get_micros(); }
static void _game_driver_delay_micros(void*, int64_t us) { driver_timer_delay_micros(us); }

// Milliseconds from then to now across the int wrap of the timer; negative when time went back.
static int _game_ms_since(int now, int then) {
    return static_cast<int>(static_cast<uint32_t>(now) - static_cast<uint32_t>(then));
}

static int _game_ticks(Game& game) { return game.clock.ticks(game.clock.context); }

GameClock game_driver_clock() {
    return GameClock{_game_driver_ticks, _game_driver_delay, _game_driver_reset, nullptr, _game_driver_micros,
                     _game_driver_delay_micros};
}

// ---------------------------------------------------------------- the object

Game::Game() : audio(this) {
    clock = game_driver_clock();
    sys_init(world);
    // The banner stands alone in the log, without the source location of ordinary lines.
    const char* banner[] = {"\n", GAME_RULE, "DO NOT SHARE LOG FILES WITH ANYONE BUT THE DEVELOPERS\n", GAME_RULE};
    for (const char* line : banner) _ryn_iprintf(nullptr, 0, nullptr, 0, "%s", line);
    _ryn_iprintf(nullptr, 0, nullptr, 0, "VERSION: %s\n", _get_game_version_info());
    _ryn_iprintf(nullptr, 0, nullptr, 0, "%s", GAME_RULE);
    _ryn_iprintf(nullptr, 0, nullptr, 0, "\n");
}

// A game that ends stops being the current one, so the pointer never dangles.
// What deinit did not free goes with the object.
Game::~Game() {
    // The registered screens hold this game (some restore its input state): they go first.
    if (_game_current == this) view.unregister_states();
    game_web_sync_stop(*this);
    game_client_deinit(*this);
    game_server_deinit(*this);
    // The runner before the facade: closing the Lua state may still write to the mod log.
    delete runner;
    runner = nullptr;
    delete mods;
    mods = nullptr;
    delete chat;
    chat = nullptr;
    ui_deinit(ui);
    if (_game_current == this) _game_current = nullptr;
}

void Game::args(int argc_in, char** argv_in) {
    argc = argc_in;
    argv = argv_in;
    game_args_read(*this, argc, argv);
    game_settings_sync(*this);
}

// The current game, with its screens registered.
static void _game_make_current(Game& game) {
    _game_current = &game;
    menus_init(game);
    test_init(game);
    states_init(game);
    builds_init(game);
}

void Game::init() {
    srand(static_cast<unsigned>(time(nullptr)));
    _game_make_current(*this);
    driver_init(headless ? (DRIVER_INIT_TIMER | DRIVER_INIT_LOG) : 255);
    driver_set_gamename(GAME_NAME);
    driver_doc_sweep();
    // A host's mistake ends the start before anything is served, named on the terminal and in the log.
    bool args_ok = game_args_tell(*this);
    if (headless && !mod_file[0]) {
        ryn_iprintf("error -mod $FNAME must be provided when running in -headless mode\n");
        args_ok = false;
    }
    if (!args_ok) {
        // The screens registered above go first; the log file is closed so that the lines reach it.
        view.unregister_states();
        driver_deinit();
        exit(-1);
    }
    driver_set_caption(GAME_NAME);
    driver_set_icon(driver_data_fname("icon.png"));
    if (!headless) social_init();
    // The command line's -name, before a window's settings put the login form's name in its place.
    name_arg.assign(settings.name, strnlen(settings.name, sizeof(settings.name)));
    settings.load();
    settings.version = SETTINGS_VERSION;
    if (web_arg) game_settings_web_arg(*this, web_arg);
    web_arg = nullptr;  // the command line need not outlive the start
    state = 1;
    quit = 0;
    game_settings_sync(*this);
    driver_timer_set(60);
    ryn_web_init();
    if (!headless) {
        video.video_reset();  // the window, the drawing set-up, the logo, the transition from it
        mixer_init();
    }
    ryn_iprintf("sizeof(Game) = %ld\n", static_cast<long>(sizeof(Game)));
    ryn_iprintf("sizeof(Orvane) = %ld, sizeof(Item) = %ld, items %ld\n", static_cast<long>(sizeof(Orvane)),
                static_cast<long>(sizeof(Item)), static_cast<long>(sizeof(world.items)));
    ryn_iprintf("sizeof(Particle) = %ld, particles %ld\n", static_cast<long>(sizeof(Particle)),
                static_cast<long>(sizeof(world.parts)));
    mod_select = GameModSelect{};
    view.clear();
    server = nullptr;
    client = nullptr;
    chat = nullptr;
    if (!headless) {
        game_startup_paint();
        builds_game_init_start(*this);
        ext_store_init(*this);
        return;
    }
    if (!secret_file.empty()) {
        // The server mod hosts with it and signs its reports; it is never logged.
        std::string secret;
        if (!net_secret_load(secret_file.c_str(), &secret)) {
            ryn_iprintf("error -secret-file %s: no secret could be read from it\n", secret_file.c_str());
            view.unregister_states();
            driver_deinit();
            exit(-1);
        }
        mod_args["secret"] = secret;
    }
    mod_select.path = mod_file;
    game_signals_install();
    mods_restart(*this, 1, var(4, 0));
    if (args_found.refused) {
        view.unregister_states();
        driver_deinit();
        exit(-1);
    }
    ext_store_init(*this);
}

void Game::deinit() {
    game_web_sync_stop(*this);
    game_client_deinit(*this);
    game_server_deinit(*this);
    if (!headless) view.state_deinit();
    // Headless runs register the screens too: they go with the game whose reference they hold.
    view.unregister_states();
    // The runner before the facade: closing the Lua state may still write to the mod log.
    delete runner;
    runner = nullptr;
    delete mods;
    mods = nullptr;
    if (!headless) {
        settings.save();
        mixer_deinit();
        // The buffers die with the window's context; a later game in this process makes new ones.
        game_trans_deinit(*this);
        font_deinit();
        gfx_deinit();
    }
    // Requests still on their way end here; a report among them waits in its file for the next start.
    for (WebRequest* r : web_reqs) delete r;
    web_reqs.clear();
    game_reports_reset();
    ryn_web_deinit();
    social_deinit();
    driver_deinit();
}

// ---------------------------------------------------------------- the frame

bool game_server_is_idle(Game& game) {
    if (!game.headless || !game.server || game.server->count_peers() > 0) return false;
    if (!web_reqs.empty() || !game.mods) return false;
    std::string state = game.mods->params["state"].__str__();
    return state == "empty" || state == "galaxy" || state == "idle";
}

bool game_server_reset_ok(Game& game) { return game_server_is_idle(game); }
bool game_server_blocking_ok(Game& game) { return game_server_is_idle(game); }

void game_do_daily_server_reset(Game& game) {
    ryn_iprintf("game_do_daily_server_reset\n");
    game.clock.reset(game.clock.context);
    game.times.since_daily_ms = 0;
    mods_restart(game, 1, var(4, 0));
    game.times.last_loop = _game_ticks(game);
}

uint64_t game_mod_mem_bytes(Game& game) {
    int mb = game.mod_mem >= 0 ? game.mod_mem : game.headless ? GAME_MOD_MEM_SERVER_MB : 0;
    return static_cast<uint64_t>(mb) << 20;
}

// A failed mod starts again once its pause is over; the failed one stays as it is meanwhile.
static void _game_crash_restart(Game& game) {
    GameCrashPacing& p = game.crash_pacing;
    const int now = _game_ticks(game);
    if (!p.waiting) {
        const bool ran_a_while = p.pause_ms == 0 || _game_ms_since(now, p.started_at) >= GAME_CRASH_RAN_A_WHILE_MS;
        p.pause_ms = ran_a_while ? GAME_CRASH_PAUSE_FIRST_MS : std::min(2 * p.pause_ms, GAME_CRASH_PAUSE_MAX_MS);
        p.failures = ran_a_while ? 1 : p.failures + 1;
        p.failed_at = now;
        p.waiting = true;
        ryn_iprintf("mod failed: restarting in %d s (failure %d in a row)\n", p.pause_ms / 1000, p.failures);
    }
    if (_game_ms_since(now, p.failed_at) < p.pause_ms) return;
    p.waiting = false;
    p.started_at = now;
    ryn_iprintf("mod failed: restarting now\n");
    mods_restart(game, 1, var(4, 0));
}

// The crash policy of a dedicated server whose mod has failed. A mod call stopped by a signal is
// no failure: the next frame shuts down.
static void _game_crash_policy(Game& game) {
    // A mod started again by other means (the daily reset) waits out no pause.
    if (game.runner && game.runner->is_okay()) game.crash_pacing.waiting = false;
    if (!game.runner || game.runner->is_okay() || game_signal_caught()) return;
    if (game.crash == GAME_CRASH_EXIT) {
        ryn_iprintf("mod failed: exiting\n");
        game.quit = 1;
        game.exit_status = 1;
    }
    if (game.crash == GAME_CRASH_RESTART) _game_crash_restart(game);
}

void Game::loop() {
    if (preboard_get() == PREBOARD_REFUSED) ryn_web_disable();
    frames++;
    if (!times.debug_known) {
        times.debug_known = true;
        times.debug = builds_get_debug();
    }
    if (times.debug) {
        char caption[256];
        snprintf(caption, sizeof(caption), "%s - %s", GAME_NAME, settings.name);
        driver_set_caption(caption);
    }
    game_server_loop(*this);
    game_client_loop(*this);
    social_loop();
    ext_store_loop(*this);
    if (!headless) {
        gfx_reload_auto();
        font_reload_auto();
        mixer_reload_auto();
    }

    // Readings are compared only by difference, so the int wrap after 24.8 days is harmless.
    if (_game_ticks(*this) < 0) clock.reset(clock.context);
    int now = _game_ticks(*this);
    if (!times.loop_started) {
        // The first day counts from the timer's start.
        times.loop_started = true;
        times.last_loop = now;
        times.since_daily_ms = now > 0 ? now : 0;
    }
    int delta = _game_ms_since(now, times.last_loop);
    if (delta < 0) delta = 0;
    times.last_loop = now;
    times.since_daily_ms += delta;
    float dt = delta / 1000.0f;
    if (dt > 1) dt = 1;

    if (game_server_is_idle(*this) && times.since_daily_ms > GAME_DAILY_RESET_MS) {
        game_do_daily_server_reset(*this);
        return;
    }
    game_web_loop(*this);
    if (headless) {
        game_reports_loop(*this);
        // A signal only raised the flag: the shutdown runs in its normal order after this frame.
        if (game_signal_caught()) {
            ryn_iprintf("signal: shutting down\n");
            quit = 1;
            return;
        }
        run_the_game_sim(*this, dt);
        _game_crash_policy(*this);
        return;
    }
    if (game_trans_active(*this)) {
        game_trans_loop(*this, dt);
        return;
    }
    view.state_loop(dt);
    audio.loop(dt);
}

// 1/60 s rounded up: the longest step of the grid.
static const int64_t GAME_FRAME_US = 16667;
// Frames this far behind are made up at once (a busy machine often holds a process for 100 to 200 ms);
// further behind, the grid starts again.
static const int64_t GAME_FRAME_BEHIND_MAX = 15;

int64_t game_frame_due(GameFrameGrid grid) {
    int64_t seconds = grid.frame / 60, rest = grid.frame % 60;
    return grid.start + seconds * 1000000 + (rest * 1000000 + 59) / 60;
}

// A late frame keeps the grid: the next ones wait less, or not at all, until they are back on it.
GameFrameWait game_frame_wait(int64_t now, GameFrameGrid grid) {
    int64_t due = game_frame_due(grid);
    if (due - now > GAME_FRAME_US) {  // the clock went back
        grid = GameFrameGrid{now, 1};
        due = game_frame_due(grid);
    } else if (now > game_frame_due(GameFrameGrid{grid.start, grid.frame + GAME_FRAME_BEHIND_MAX})) {
        return GameFrameWait{0, GameFrameGrid{now, 1}};
    }
    GameFrameGrid next{grid.start, grid.frame + 1};
    if (next.frame >= 60) next = GameFrameGrid{next.start + 1000000, next.frame - 60};
    return GameFrameWait{due > now ? due - now : 0, next};
}

static int64_t _game_micros(Game& game) {
    if (game.clock.micros) return game.clock.micros(game.clock.context);
    GameFrameTimes& times = game.times;
    int ms = _game_ticks(game);
    if (times.paint_started) times.paint_us += int64_t(_game_ms_since(ms, times.paint_ms)) * 1000;
    times.paint_ms = ms;
    return times.paint_us;
}

static void _game_delay_micros(Game& game, int64_t us) {
    if (us <= 0) return;
    if (game.clock.delay_micros) {
        game.clock.delay_micros(game.clock.context, us);
    } else {
        game.clock.delay(game.clock.context, int((us + 999) / 1000));
    }
}

// Each frame ends on the next step of the 1/60 s grid; battery mode sleeps 25 ms more and starts
// the grid after that sleep.
void _game_paint_tick(Game& game) {
    GameFrameTimes& times = game.times;
    int64_t now = _game_micros(game);
    if (!times.paint_started) {
        times.paint_started = true;
        times.paint_grid = GameFrameGrid{now, 1};
    }
    GameFrameWait w = game_frame_wait(now, times.paint_grid);
    _game_delay_micros(game, w.wait);
    times.paint_grid = w.next;
    if (battery_do_delay()) {
        game.clock.delay(game.clock.context, 25);
        times.paint_grid = GameFrameGrid{_game_micros(game), 1};
    }
}

// One remembered error per site, so a repeated error is logged once.
static void _game_gl_check(int site) {
    static GLenum last[6] = {};
    GLenum error = glGetError();
    if (error == last[site]) return;
    ryn_iprintf("glGetError() -> %d\n", static_cast<int>(error));
    last[site] = error;
}

// ---------------------------------------------------------------- low-resolution mode

enum { LOWRES_LONG = 480, LOWRES_SHORT = 320 };

static GLint _lowres_viewport[4];
static bool _lowres_running = false;  // lowres_begin redirected drawing; lowres_end puts it back

bool lowres_ok(Game& game) { return game.settings.x_retro == 1 && game_trans_support(); }

// The low-resolution picture's size in pixels: 480 x 320, or 320 x 480 on a portrait screen.
static void _lowres_size(int* w, int* h) {
    bool landscape = game_get_sw() > game_get_sh();
    *w = landscape ? LOWRES_LONG : LOWRES_SHORT;
    *h = landscape ? LOWRES_SHORT : LOWRES_LONG;
}

void lowres_begin(Game& game) {
    _lowres_running = lowres_ok(game) && game_trans_fbo(1) != 0;
    if (!_lowres_running) return;
    glGetIntegerv(GL_VIEWPORT, _lowres_viewport);
    fbo_bind(game_trans_fbo(1));
    int w = 0, h = 0;
    _lowres_size(&w, &h);
    glViewport(0, 0, w, h);
}

void lowres_end(Game& game) {
    (void)game;
    if (!_lowres_running) return;
    _lowres_running = false;
    int w = 0, h = 0;
    _lowres_size(&w, &h);
    float sw = static_cast<float>(game_get_sw()), sh = static_cast<float>(game_get_sh());
    gfx_ortho();
    // Every second low-resolution row darkened by half, as on an old screen.
    int black = gfx_img_load("black");
    float row = sh / static_cast<float>(h);
    glColor4f(0, 0, 0, 0.5f);
    for (int r = 0; r < h; r += 2) gfx_img_blit(black, 0, static_cast<float>(r) * row, sw, row);
    glColor4f(1, 1, 1, 1);
    fbo_bind(0);
    glViewport(_lowres_viewport[0], _lowres_viewport[1], _lowres_viewport[2], _lowres_viewport[3]);
    unsigned tex = game_trans_tex(1);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The frame buffer's rows run bottom up: its top-left w x h corner, flipped.
    float u = static_cast<float>(w) / TRANS_FBO_W, v = static_cast<float>(h) / TRANS_FBO_H;
    gfx_tex_blit2(static_cast<int>(tex), 0, v, u, -v, 0, 0, sw, sh);
}

void Game::paint() {
    if (headless) {
        _game_paint_tick(*this);
        return;
    }
    // Drawing needs the window's GL context.
    if (active && driver_sdl2_window()) {
        game_trans_fbo0();
        _game_gl_check(0);
        bool lowres = lowres_ok(*this);
        if (game_trans_active(*this) && !lowres) {
            if (!game_trans_ready(*this)) game_trans_grab(*this, 2, -1);
            game_trans_paint(*this);
            driver_video_flip();
            return;
        }
        lowres_begin(*this);
        gfx_gl_state_reset();
        _game_gl_check(1);
        _game_gl_check(2);
        view.state_paint();
        _game_gl_check(3);
        video.paint_tick();
        _game_gl_check(4);
        builds_game_paint_overlay();
        _game_gl_check(4);
        lowres_end(*this);
        driver_video_flip();
        _game_gl_check(5);
    }
    _game_paint_tick(*this);
}

void Game::do_chvideo() {
    // A mod on a dedicated server reaches this through a menu: no window to make there.
    if (headless) {
        ryn_iprintf("do_chvideo: skipped while headless\n");
        return;
    }
    video.video_reset();
    game_post_reset(*this);
}

void game_post_reset(Game& game) {
    int percent = game.ui.percent;
    game.view.state_deinit();
    game.view.state_init();
    game.ui.initialised = 0;
    game.ui.screen_set = 0;
    driver_keyboard_hide();
    game.ui.percent_next = percent;
}

// The mod hears of suspend and resume as {"type": word, "value": ""}.
static void _game_tell_mod(Game& game, const char* word) {
    if (!game.runner) return;
    var e(4, 0);
    e["type"] = var(word);
    e["value"] = var("");
    mods_event(game, e);
}

// Driver key codes and modifier bits of the shell's hotkeys.
enum { GAME_KEY_F = 43, GAME_KEY_Q = 54, GAME_KEY_R = 55, GAME_MOD_CTRL = 2, GAME_MOD_GUI = 8 };

// Ctrl+F full screen, Ctrl+R a graphics reset, the system key with Q quits. True when the event ends here.
static bool _game_hotkeys(Game& game, const Event& e) {
    bool ctrl = (e.mods & (GAME_MOD_CTRL | GAME_MOD_GUI)) != 0, gui = (e.mods & GAME_MOD_GUI) != 0;
    if (e.key == GAME_KEY_F && ctrl) {
        game.settings.vfull = game.settings.vfull == 1 ? -1 : 1;
        game.video.video_reset();
        game_post_reset(game);
    } else if (e.key == GAME_KEY_Q && gui) {
        Event suspend{};
        suspend.type = EVT_SUSPEND;
        game.event(suspend);
        game.quit = 1;
        return true;
    } else if (e.key == GAME_KEY_R && ctrl) {
        Event reset{};
        reset.type = EVT_RESET;
        game.event(reset);
    }
    return false;
}

// The split-screen pair keeps its own orientation.
static void _game_orient(Game& game, int degrees) {
    if (strcmp(game.view.cur, "states_play2") == 0 || strcmp(game.view.cur, "states_pause2") == 0) return;
    if (static_cast<float>(degrees) == gfx_get_orient()) return;
    gfx_init();
    gfx_set_orient(static_cast<float>(degrees));
    gfx_set_size(game_get_sw(), game_get_sh());
    game_set_scale();
    game_post_reset(game);
}

// The driver may already have taken the new window size in; the drawing size tells whether the shell has.
static void _game_resize(Game& game, int w, int h) {
    int cw = 0, ch = 0, lw = 0, lh = 0;
    driver_get_size(&cw, &ch);
    gfx_get_size(&lw, &lh);
    if (w == cw && h == ch && lw == game_get_sw() && lh == game_get_sh()) return;
    if (w <= 0 || h <= 0) return;
    driver_set_size(w, h);
    driver_set_aspect(static_cast<float>(w) / static_cast<float>(h));
    float scale = driver_get_scale();
    glViewport(0, 0, static_cast<int>(static_cast<float>(w) * scale), static_cast<int>(static_cast<float>(h) * scale));
    gfx_init();
    gfx_set_size(game_get_sw(), game_get_sh());
    game_set_scale();
    game_post_reset(game);
}

void Game::event(Event e) {
    if (e.type == EVT_QUIT) {
        quit = 1;
        return;
    }
    if (e.type == EVT_SOCIAL_LOGIN || e.type == EVT_SOCIAL_LOGOUT) {
        game_settings_sync(*this);
        return;
    }
    if (headless) return;
    game_grab(view.cur, e);
    if (e.type == EVT_KEYDOWN && _game_hotkeys(*this, e)) return;
    if (e.type == EVT_ORIENT) {
        _game_orient(*this, e.key);
    } else if (e.type == EVT_RESIZE) {
        _game_resize(*this, static_cast<int>(e.width), static_cast<int>(e.height));
    } else if (e.type == EVT_RESET) {
        ryn_iprintf("EVT_RESET\n");
        _sdl2_create_context(driver_sdl2_window());
        video.video_init(1);
        game_post_reset(*this);
    } else if (e.type == EVT_SUSPEND) {
        ryn_iprintf("EVT_SUSPEND\n");
        settings.save();
        active = 0;
        times.suspended = 1;
        _game_tell_mod(*this, "suspend");
    } else if (e.type == EVT_LOWMEM) {
        ryn_iprintf("EVT_LOWMEM\n");
    } else if (e.type == EVT_RESUME) {
        ryn_iprintf("EVT_RESUME\n");
        active = 1;
        times.suspended = 0;
        _game_tell_mod(*this, "resume");
    }
    video.event(e);
    gfx_event_correct(&e);
    if (game_trans_active(*this) && e.type != EVT_KEYDOWN && e.type != EVT_KEYUP) return;
    view.state_event(e);
    // Screens see the raw mouse event first, then the generic one in virtual coordinates.
    Event generic = e;
    switch (e.type) {
        case EVT_MOUSEDOWN:
        case EVT_TOUCHDOWN:
            generic.type = EVT_DOWN;
            break;
        case EVT_MOUSEMOVE:
        case EVT_TOUCHMOVE:
            generic.type = EVT_MOVE;
            break;
        case EVT_MOUSEUP:
        case EVT_TOUCHUP:
            generic.type = EVT_UP;
            break;
        default:
            return;
    }
    event(generic);
}

// ---------------------------------------------------------------- wrappers and accessors

Game* game_this() { return _game_current; }

void game_init(Game& game) { _game_make_current(game); }

void game_init(int argc, char** argv) {
    if (_game) return;
    _game = new Game();
    _game->args(argc, argv);
    _game->init();
}

static int _game_exit_status = 0;

int game_exit_status() { return _game_exit_status; }

void game_deinit() {
    if (!_game) return;
    _game_exit_status = _game->exit_status;
    _game->deinit();
    delete _game;
    _game = nullptr;
}

bool game_is_quit() { return !_game || _game->quit != 0; }

void game_loop() {
    if (_game) _game->loop();
}

void game_paint() {
    if (_game) _game->paint();
}

void game_event(Event e) {
    if (_game) _game->event(e);
}

bool game_is_active() {
    Game* game = game_this();
    return game && game->active;
}

int game_get_vquality() {
    Game* game = game_this();
    return game ? game->settings.vquality : 0;
}

bool battery_do_delay() { return game_get_vquality() < 0; }
bool battery_do_skip() { return false; }

// The lower layers ask the game through hooks; they are in place from the program's start, so even the
// lines logged before the first game carry the run tag.
[[maybe_unused]] static const bool _game_hooks_installed = (game_hooks_install(), true);

const char* game_log_info() {
    static char info[32];
    Game* game = game_this();
    if (!game) return "-1";
    snprintf(info, sizeof(info), "%d", game->port);
    return info;
}
