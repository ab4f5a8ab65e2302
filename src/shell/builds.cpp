// Build glue: the first screen, the transition table, fonts and the debug overlay, switches, the web
// host and store page, and the mods' platform requests.
#include "builds.h"

#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "game.h"
#include "game_web.h"
#include "menus_webiap.h"
#include "orvane.h"
#include "orvane_draw_paint.h"
#include "preboard.h"
#include "ryn_driver.h"
#include "ryn_driver_steam.h"
#include "ryn_font.h"
#include "ryn_gfx.h"
#include "ryn_json.h"
#include "ryn_log.h"
#include "ryn_md5.h"
#include "ryn_social.h"
#include "ryn_web.h"

// Answers the engine's questions about this build with free functions that work on the Game passed
// in or on game_this(), which may be null. Between calls the code keeps just the cached debug
// answer, the overlay's toggle and its frame average. At start-up builds_init must register the
// store screen before anything pushes it by name; windowed runs then open their first screen
// through builds_game_init_start. Game::paint calls the overlay after the screen has painted. A
// mod's request arrives in builds_mods_api_ext_call as a name and a text, which is decoded where
// needed and passed to the world, the web code, the browser or the store.
const char* builds_debug_marker() { return "/opt/orvane-dev/debug"; }

const char* builds_debug_datadir() { return "/opt/orvane-dev/data"; }

// The marker file is looked up on the first call and the answer is kept, so creating or removing
// the file takes effect at the next start.
bool builds_get_debug() {
    static int known = -1;
    if (known < 0) known = access(builds_debug_marker(), F_OK) == 0 ? 1 : 0;
    return known == 1;
}

bool builds_get_debug_server() {
    Game* game = game_this();
    if (game) {
        const char* name = game->settings.name;
        // The development marker counts as the first character, or as the second when the extreme
        // marker comes first.
        size_t skip = name[0] == SETTINGS_EXTREME_MARKER ? 1 : 0;
        if (name[skip] == SETTINGS_DEVELOPMENT_MARKER) return true;
    }
    return builds_get_debug();
}

// ---------------------------------------------------------------- screens and transitions

std::string _builds_state_group(std::string name) {
    if (name == "states_pause" || name == "states_play") return "play";
    // The 14 characters compared are the whole of "menus_settings", so this is a prefix test: a
    // longer name that starts this way joins the group too.
    if (name.compare(0, 14, "menus_settings") == 0 || name == "menus_login") return "settings";
    if (name == "states_lobby" || name == "states_xlobby") return "lobby";
    return name;
}

// The first matching rule wins, so the order matters. From menus_news to menus_main gives 4,
// because the main menu is tested before the news page. Pausing from states_play to states_pause
// stays within "play" and returns the caller's kind unchanged.
int builds_trans_get(const char* from_in, const char* to_in, int kind, int dir) {
    if (kind == -1) return -1;
    std::string from = from_in ? from_in : "", to = to_in ? to_in : "";
    std::string F = _builds_state_group(from), T = _builds_state_group(to);
    ryn_iprintf("trans: %s (%s) -> %s (%s)\n", from.c_str(), F.c_str(), to.c_str(), T.c_str());
    if (F == T) return F == "lobby" ? 0 : kind;
    if (F.empty() || F == "menus_main") return 1;
    if (T == "menus_main") return 4;
    if (T == "menus_news" || F == "menus_news") return 1;
    if (F == "menus_lite" && T == "states_tabs") return 1;
    // Pushes and pops that no rule above has claimed end here; the lobby, play and tabs pairs
    // below apply to replacements alone.
    if (dir != 0) return 2;
    if (F == "lobby" && T == "play") return 1;
    if (F == "play" && T == "lobby") return 4;
    if (F == "states_tabs" && T == "lobby") return 1;
    if (F == "lobby" && T == "states_tabs") return 4;
    if (F == "states_tabs" && T == "play") return 1;
    if (F == "play" && T == "states_tabs") return 4;
    return 2;
}

void builds_init(Game& game) { game.view.register_state("menus_webiap", new MenusWebIAP(game)); }

void builds_game_init_start(Game& game) {
    game.view.next(preboard_get() == PREBOARD_UNANSWERED ? "menus_preboard" : "menus_main", 2);
}

// ---------------------------------------------------------------- fonts and the debug overlay

static unsigned char _builds_show_hud = 0;

const char* builds_font_play() { return ORVANE_FONT_PLAY; }

bool builds_hud_visible() {
    Game* game = game_this();
    bool hud_setting = game && game->settings.x_hud == 1;
    // The toggle inverts the setting instead of overriding it: with x_hud at 1, the first Ctrl+H
    // hides the overlay and the next shows it again. Without a game the toggle decides alone.
    return (_builds_show_hud != 0) != hud_setting;
}

// Runs before lowres_end, so in low-resolution mode the overlay is part of the small picture that
// gets enlarged.
void builds_game_paint_overlay() {
    font_set_margins(font_load("font-play", 24), 0.09375f, 0.09375f, -0.09375f, -0.09375f);
    font_set_margins(font_load("font-outline", 20), 0.0625f, 0.0625f, -0.0625f, -0.0625f);
    font_set_margins(font_load("font", 20), 0.0625f, 0.0625f, -0.0625f, -0.0625f);
    gfx_ortho();
    if (builds_hud_visible()) hud_fps();
}

void builds_game_hud_toggle() { _builds_show_hud = static_cast<unsigned char>(1 - _builds_show_hud); }

struct _HudFps {
    int started;
    float previous;  // timer reading of the previous frame
    int frames;
    float smoothed;  // frame time in ms
    // The last computed figure, held between updates so that the number stays readable.
    int shown;
};

static _HudFps _hud = {0, 0, 0, 1000.0f, 0};

void _hud_fps_reset() { _hud = _HudFps{0, 0, 0, 1000.0f, 0}; }

// The first call takes now as its own previous reading, so it measures 0 ms: the average goes from
// 1000 to 950 ms and the figure starts at 1.
int _hud_fps_step(float now) {
    if (!_hud.started) {
        _hud.started = 1;
        _hud.previous = now;
    }
    float frame_ms = now - _hud.previous;
    _hud.previous = now;
    // Each frame moves the average a twentieth of the way to the new time; a steady 20 ms settles
    // at 50 frames per second.
    _hud.smoothed = 0.95f * _hud.smoothed + 0.050000012f * frame_ms;
    // The figure is refreshed every 15 frames. Game::loop may reset the timer, which makes one
    // frame time negative; when the average is not above zero the old figure stays.
    if (_hud.frames % 15 == 0 && _hud.smoothed > 0) _hud.shown = static_cast<int>(std::lround(1000.0f / _hud.smoothed));
    // Starts again at 0 because signed overflow is undefined.
    _hud.frames = _hud.frames == INT_MAX ? 0 : _hud.frames + 1;
    return _hud.shown;
}

void hud_fps() {
    int shown = _hud_fps_step(static_cast<float>(driver_timer_get_ticks()));
    Game* game = game_this();
    char text[128];
    snprintf(text, sizeof(text), "%s\n%d FPS\n%d PING\n%d ITEMS", "CTRL-H", shown, game ? game->world.lag : 0,
             game ? game->world.live_count : 0);
    int font = font_load("font-gui", 16);
    font_set_margins(font, 0.0625f, 0.0625f, -0.0625f, -0.0625f);
    font_draw(font, text, 0, 0, 0, -1);
}

bool builds_orvane_ui_use_gmap() { return UI_USE_GMAP; }
bool builds_orvane_ui_show_rank_label() { return UI_SHOW_RANK_LABEL; }

// ---------------------------------------------------------------- store page

std::string builds_store_url(Game& game) {
    const Settings& s = game.settings;
    std::string host;
    int port = 80;
    // An empty result means that there is no usable host; callers must test for it before they
    // append anything.
    if (!settings_web_host(s, host, port)) return std::string();
    // Port 80 is the default for http and is left out; 8080 would be appended as ":8080".
    if (port != 80) host += ":" + std::to_string(port);
    // The length is bounded by the array, so a field filled to its last byte without a terminator
    // is still read correctly.
    std::string uid(s.user_id, strnlen(s.user_id, sizeof(s.user_id)));
    std::string udid(s.udid, strnlen(s.udid, sizeof(s.udid)));
    // The uid comes from the server: encoded, so it cannot add keys to the query.
    std::string encoded(static_cast<size_t>(ryn_web_urlencode_len(uid.c_str(), static_cast<int>(uid.size()))), '\0');
    ryn_web_urlencode(&encoded[0], static_cast<int>(encoded.size()), uid.c_str(), static_cast<int>(uid.size()));
    // The buffer was sized in advance; cutting at the first NUL keeps padding bytes out of the
    // middle of the URL.
    encoded.resize(strlen(encoded.c_str()));
    // The digest is taken over the raw uid, a bar and the udid, not over the encoded uid.
    return std::string("http://") + host + "/ov/store.php?" + "&uid=" + encoded + "&token=" + md5_hex(uid + "|" + udid);
}

// ---------------------------------------------------------------- platform requests

// A member of a decoded JSON dict; missing members and other values read as 0 or "", and so
// does a number no float holds.
static float _builds_json_number(var& d, const char* key) {
    // In these helpers type 4 is a dict, 1 a number and 2 a string.
    if (d.__type__() != 4 || !d.__has__(var(key))) return 0;
    var& v = d[key];
    double value = v.__type__() == 1 ? static_cast<double>(v) : 0;
    // The range is checked before the cast, since converting a double beyond the float range is
    // undefined.
    return std::isfinite(value) && std::fabs(value) <= FLT_MAX ? static_cast<float>(value) : 0.0f;
}

static std::string _builds_json_text(var& d, const char* key) {
    if (d.__type__() != 4 || !d.__has__(var(key))) return std::string();
    var& v = d[key];
    return v.__type__() == 2 ? static_cast<std::string>(v) : std::string();
}

static var _builds_json(const std::string& value) {
    var d;
    // On failure a fresh var is returned, so nothing half decoded reaches the readers.
    if (json_decode(d, value.c_str(), static_cast<int>(value.size())) != 0) return var();
    return d;
}

// The leading decimal integer of the text, saturated to the int range; 0 when there is none.
static int _builds_leading_int(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    // Parsing stops at the first non-digit, so "12abc" gives 12. Beyond long long, strtoll returns
    // its own limit, which the clamps below bring into int range.
    long long n = strtoll(text.c_str(), &end, 10);
    if (end == text.c_str()) return 0;
    if (n > INT_MAX) return INT_MAX;
    if (n < INT_MIN) return INT_MIN;
    return static_cast<int>(n);
}

// A result that a float cannot hold leaves the field as it was: the world keeps finite numbers.
static void _builds_set(float& field, double value) {
    if (std::isfinite(value) && std::fabs(value) <= FLT_MAX) field = static_cast<float>(value);
}

// Positions are computed from the underscored base coordinates, which stay untouched, so aa is an
// absolute angle and repeated calls do not add up. With aa a quarter turn and zscale 0.5, base
// (10, 0) lands at about (0, 5).
void builds_map_rotate(Orvane& world, float aa, float zscale, float zstar, float t) {
    double c = std::cos(aa), s = std::sin(aa);
    int high = world.high_water < ORVANE_ITEMS ? world.high_water : ORVANE_ITEMS;
    // Item 0 is skipped, and the bound above keeps n inside the array.
    for (int n = 1; n < high; n++) {
        Item& it = world.items[n];
        if (it.in_use != 1 || !it.has_xflag) continue;
        _builds_set(it.position_x, it._position_x * c - it._position_y * s);
        _builds_set(it.position_y, (it._position_x * s + it._position_y * c) * zscale);
        // Type 'L' has one further point to turn and 'T' has two; both use the same rotation and
        // squash as the position.
        if (it.has_draw && (it.draw_type == 'L' || it.draw_type == 'T')) {
            _builds_set(it.draw_x2, it._draw_x2 * c - it._draw_y2 * s);
            _builds_set(it.draw_y2, (it._draw_x2 * s + it._draw_y2 * c) * zscale);
            if (it.draw_type == 'T') {
                _builds_set(it.draw_x3, it._draw_x3 * c - it._draw_y3 * s);
                _builds_set(it.draw_y3, (it._draw_x3 * s + it._draw_y3 * c) * zscale);
            }
        }
        if (it.has_planet) {
            _builds_set(it.planet_r, static_cast<double>(zstar) * it.ships_production);
            // Unlike the rest, this angle builds on its last value, so it depends on how often the
            // call is made. With t = 1, odd items lose 0.05 and even ones gain it.
            _builds_set(it.image_a, it.image_a - 0.05 * t * (n % 2 == 1 ? 1.0 : -1.0));
        }
    }
}

static void _builds_iap(Game& game) {
    ryn_iprintf("IAP:USING_STEAM:BEGIN\n");
    if (driver_steam_is_init()) {
        ryn_iprintf("IAP:USING_STEAM:OVERLAY\n");
        std::string uid = driver_steam_get_uid();
        std::string encoded(static_cast<size_t>(ryn_web_urlencode_len(uid.c_str(), static_cast<int>(uid.size()))), '\0');
        ryn_web_urlencode(&encoded[0], static_cast<int>(encoded.size()), uid.c_str(), static_cast<int>(uid.size()));
        encoded.resize(strlen(encoded.c_str()));
        std::string url = builds_store_url(game);
        // Tested before the Steam parameters are appended, as the string would no longer be empty
        // afterwards.
        if (url.empty()) {
            ryn_iprintf("IAP: no web host set\n");
            return;
        }
        url += "&target=steam&steamid=" + encoded;
        // A result of -1 from the overlay leads to the same notice screen and browser as the route
        // without Steam.
        if (driver_open_url_steam(url.c_str()) == -1) {
            ryn_iprintf("IAP:USING_STEAM:WEB\n");
            game.view.push("menus_webiap", 2);
            game.video.open_url(url.c_str());
        }
        return;
    }
    ryn_iprintf("IAP:USING_STEAM:FALLBACK\n");
    std::string url = builds_store_url(game);
    // Offline (no web host): no store to show, so no notice that a browser was opened.
    if (url.empty()) {
        ryn_iprintf("IAP: no web host set\n");
        return;
    }
    game.view.push("menus_webiap", 2);
    game.video.open_url(url.c_str());
}

std::string builds_mods_api_ext_call(Game& game, std::string name, std::string value) {
    // Requests that show something stay off a dedicated server: a mod must not reach screens or windows there.
    bool shows = name == "vevira2:ext:invite" || name == "vevira2:ext:share" || name == "vevira2:open_url" ||
                 name == "vevira2:iap";
    // Map turning, rank and the ads log lines are not in the list above, so they still run
    // headless.
    if (shows && game.headless) {
        ryn_iprintf("%s: skipped while headless\n", name.c_str());
        return "";
    }
    if (name == "vevira2:ext:invite") {
        social_friends_invite();
    } else if (name == "vevira2:ext:share") {
        var d = _builds_json(value);
        social_share(_builds_json_text(d, "text").c_str(), _builds_json_text(d, "url").c_str(), "");
    } else if (name == "vevira2:map_rotate") {
        var d = _builds_json(value);
        // A missing member reads as 0: without zscale, the turned items all get a y of 0.
        builds_map_rotate(game.world, _builds_json_number(d, "aa"), _builds_json_number(d, "zscale"),
                          _builds_json_number(d, "zstar"), _builds_json_number(d, "t"));
    } else if (name == "vevira2:ads:init") {
        // Both ads requests do no more than log their value.
        ryn_iprintf("vevira2:ads:init %s\n", value.c_str());
    } else if (name == "vevira2:ads:show") {
        ryn_iprintf("vevira2:ads:show %s\n", value.c_str());
    } else if (name == "vevira2:rank") {
        game_web_handle_rank(game, _builds_leading_int(value));
    } else if (name == "vevira2:open_url") {
        game.video.open_url(value.c_str());
    } else if (name == "vevira2:iap") {
        _builds_iap(game);
    }
    return "";
}

// Headless there are no screens to change.
void builds_game_web_handle_login_content(Game& game, std::string html) {
    if (game.headless) return;
    game.view.pop(2);
    game.view.next("menus_main", 2);
    game.view.push("menus_news", 2);
    // The push should have left the news page at stack[0]; if another screen is there, the html is
    // dropped instead of going to the wrong one.
    State* top = strcmp(game.view.stack[0], "menus_news") == 0 ? game.view.get_state(0) : nullptr;
    if (!top) return;
    var k_type("type"), v_type("content"), k_value("value"), v_value(std::move(html));
    // Builds {"type": "content", "value": html} from two key and value pairs passed by address, so
    // the four locals must outlive the constructor call.
    top->call(var(4, 4, &k_type, &v_type, &k_value, &v_value));
}
