// The web API client: requests, the queue polled each frame, reply checks and dispatch, the login and
// its reply, actions, receipts, the store list and the rank achievements.
#include "game_web.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "builds.h"
#include "ext_store.h"
#include "game.h"
#include "game_reports.h"
#include "game_settings.h"
#include "game_web_login.h"
#include "game_web_sync.h"
#include "login_keys.h"
#include "mods_misc.h"
#include "ryn_driver.h"
#include "ryn_json.h"
#include "ryn_log.h"
#include "ryn_social.h"
#include "ryn_web.h"

std::vector<WebRequest*> web_reqs;

WebRequest::~WebRequest() {
    // The reading of a login's body ends first: it reads the reply in the handle.
    login_body.reset();
    if (handle) {
        ryn_web_destroy(handle);
        handle = nullptr;
    }
}

std::string WebRequest::urlencode(std::string s) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(s.data());
    int n = static_cast<int>(s.size());
    int size = ryn_web_urlencode_len(bytes, n);
    std::vector<char> out(static_cast<size_t>(size) + 1, 0);
    ryn_web_urlencode(out.data(), size + 1, bytes, n);
    return std::string(out.data());
}

static std::string _field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

#define WEB_FIELD(f) _field(f, sizeof(f))

std::string game_core_request(Game& game, WebRequest& request, std::string action) {
    (void)request;
    game_settings_sync(game);
    const Settings& s = game.settings;
    std::string q = std::string(WEB_API_PATH) + "?";
    q += "&_udata=" + WebRequest::urlencode("");
    q += "&_vinfo=" + WebRequest::urlencode(_get_game_version_info());
    q += "&_version=" + WebRequest::urlencode("1");
    q += "&_osinfo=" + WebRequest::urlencode(driver_get_osinfo());
    q += "&_lid=" + WebRequest::urlencode(WEB_FIELD(s.login_id));
    q += "&_name=" + WebRequest::urlencode(WEB_FIELD(s.login_name));
    q += "&_token=" + WebRequest::urlencode(WEB_FIELD(s.guest_token));
    q += "&_passwd=" + WebRequest::urlencode(WEB_FIELD(s.passwd_key));
    q += "&_udid=" + WebRequest::urlencode(WEB_FIELD(s.udid));
    q += "&_suuid=" + WebRequest::urlencode(social_user_uuid());
    q += "&_sname=" + WebRequest::urlencode(social_user_name());
    q += "&_action=" + WebRequest::urlencode(action);
    return q;
}

WebRequest* game_web_request(Game& game, const std::string& action) {
    WebRequest* r = new WebRequest();
    // No usable host leaves it empty: the request then fails at its first poll.
    settings_web_host(game.settings, r->host, r->port);
    r->timeout = 30.0f;
    r->path = game_core_request(game, *r, action);
    if (action == GAME_REPORT_ACTION) r->reply_max = WEB_REPORT_REPLY_MAX;
    return r;
}

void game_web_queue(Game& game, WebRequest* r) {
    if (!r) return;
    if (!r->handle) {
        // The whole path goes on the request line: a long action is never cut.
        r->handle = ryn_web_create(r->host.c_str(), r->port, r->path.c_str(), r->body.data(),
                                   static_cast<int>(r->body.size()), static_cast<int>(r->timeout));
        if (r->reply_max > 0) ryn_web_set_reply_max(r->handle, r->reply_max);
    }
    if (r->waited_on) r->screen = game.view.cur;
    web_reqs.push_back(r);
}

// The request whose reply is being handled: its handle is read until the handling is over.
static WebRequest* _web_handling = nullptr;

void game_web_abandon(Game& game, const char* screen) {
    (void)game;
    if (!screen) return;
    for (WebRequest* r : web_reqs) {
        if (!r->waited_on || r->abandoned || r->screen != screen) continue;
        ryn_iprintf("web_loop %p: abandoned, the player left %s\n", static_cast<void*>(r), screen);
        r->abandoned = true;
        // The connection closes now; the record goes at the next walk of the queue.
        if (r != _web_handling && r->handle) {
            ryn_web_destroy(r->handle);
            r->handle = nullptr;
        }
    }
}

// Header values are read into 256 bytes: a longer one is cut at 255.
static std::string _header(WebRequest* r, const char* name) {
    char value[256];
    ryn_web_get_header(r->handle, value, sizeof(value), name);
    return value;
}

static std::string _body(WebRequest* r) {
    if (!r->handle || !r->handle->body || r->handle->body_len <= 0) return std::string();
    return std::string(r->handle->body);  // up to the first zero byte
}

// The reply body stripped and read as JSON; none when it is empty or not JSON at all.
static var _decoded_body(WebRequest* r) {
    std::string text = str_strip(_body(r));
    var d;
    if (text.empty()) return d;
    if (json_decode(d, text.c_str(), static_cast<int>(text.size())) != 0) d = var();
    return d;
}

// A member of a decoded reply; none when the reply is no dict or lacks it.
static var _member(const var& d, const char* key) {
    if (d.__type__() != 4 || !d.__has__(var(key))) return var();
    return const_cast<var&>(d)[key];
}

std::string game_web_unreachable_text(const WebRequest& r) {
    return "Could not reach the web host at " + r.host + ":" + std::to_string(r.port) + ".";
}

// A reply that ended inside its header was broken off, whatever its first lines say.
static bool _game_web_cut_in_header(const RynWebRequest* h) {
    return h && !h->error && !h->header_done && h->response.length > 0;
}

std::string game_web_failure_text(const WebRequest& r) {
    const std::string host = "The web host at " + r.host + ":" + std::to_string(r.port);
    int failure = r.handle ? r.handle->failure : RYN_WEB_FAIL_UNREACHABLE;
    if (_game_web_cut_in_header(r.handle)) failure = RYN_WEB_FAIL_BROKEN;
    switch (failure) {
        case RYN_WEB_FAIL_TIMEOUT:
            return host + " did not answer in time.";
        case RYN_WEB_FAIL_TOO_LARGE:
            return host + " sent a reply too large to take.";
        case RYN_WEB_FAIL_BROKEN:
            return host + " broke off its reply.";
        case RYN_WEB_FAIL_REQUEST:
            return "The request to the web host at " + r.host + ":" + std::to_string(r.port) + " could not be made.";
        default:
            // Not reached: no address, no connection, or web access switched off (no attempt at all).
            return game_web_unreachable_text(r);
    }
}

const char* const WEB_NO_API_REPLY = "The web host gave no valid reply.";

// What a host sent, for a log line: at most 256 bytes, control and non-ASCII bytes as \xNN.
static std::string _log_text(const std::string& text) {
    const size_t shown = 256;
    std::string out = ryn_log_escape(text, shown);
    if (text.size() > shown) out += " (" + std::to_string(text.size()) + " bytes)";
    return out;
}

static bool _game_web_join_with_held(Game& game, const std::string& refusal);

void _game_web_finished(Game& game, WebRequest* r) {
    if (game_reports_finished(game, r)) return;
    RynWebRequest* h = r->handle;
    if (h->error || _game_web_cut_in_header(h)) {
        ryn_iprintf("web_loop %p: failure\n", static_cast<void*>(r));
        if (r->waited_on) game_web_error(game, game_web_failure_text(*r));
        return;
    }
    std::string response = _header(r, "X-Response");
    if (response != "OK") {
        ryn_iprintf("web_loop %p: invalid response '%s' body %d '%s'\n", static_cast<void*>(r),
                    _log_text(response).c_str(), ryn_web_get_status(h), _log_text(_body(r)).c_str());
        if (r->waited_on) game_web_error(game, WEB_NO_API_REPLY);
        return;
    }
    std::string error = _header(r, "X-Error");
    if (!error.empty()) {
        ryn_iprintf("web_loop %p: error '%s'\n", static_cast<void*>(r), _log_text(error).c_str());
        if (r->creation) game_web_login_restore(game);
        if (r->then_play && _game_web_join_with_held(game, error)) return;
        game_web_error(game, error);
        return;
    }
    game_web_handle(game, r);
}

void game_web_loop(Game& game) {
    // Handlers may queue more requests: the length is read anew, and those are polled in this walk too.
    for (size_t i = 0; i < web_reqs.size();) {
        WebRequest* r = web_reqs[i];
        // A screen left without its own word (game_web_abandon) is left all the same.
        if (r->waited_on && !r->abandoned && r->screen != game.view.cur) game_web_abandon(game, r->screen.c_str());
        if (r->abandoned) {
            ryn_iprintf("web_loop %p: dropped unread\n", static_cast<void*>(r));
            web_reqs.erase(web_reqs.begin() + static_cast<long>(i));
            delete r;
            continue;
        }
        if (r->login_body) {
            if (!game_web_login_body_read(*r)) {
                ++i;
                continue;
            }
            _web_handling = r;
            game_web_login_body_finish(game, r);
            _web_handling = nullptr;
        } else if (!r->handle || !ryn_web_poll(r->handle)) {
            ++i;
            continue;
        } else {
            _web_handling = r;
            _game_web_finished(game, r);
            _web_handling = nullptr;
            // A login's body is being read from the reply: the request stays, reply and all, until then.
            if (r->login_body) {
                ++i;
                continue;
            }
        }
        auto at = std::find(web_reqs.begin(), web_reqs.end(), r);
        if (at != web_reqs.end()) web_reqs.erase(at);
        delete r;
    }
}

void game_web_handle(Game& game, WebRequest* r) {
    std::string type = _header(r, "X-Type");
    if (type == "login") game_web_handle_login(game, r);
    if (type == "receipts") ext_store_web_receipts_callback(_member(_decoded_body(r), "valid"));
    if (type == "store") ext_store_web_store_callback(_decoded_body(r));
    // A login's waits for its body to be applied (game_web_login_body_finish).
    if (!r->login_body) game_web_mod_event(game, r);
}

void game_web_mod_event(Game& game, WebRequest* r) {
    if (!game.runner || !r->handle) return;
    var k_type("type"), k_value("value");
    var t("api:" + _header(r, "X-Type"));
    // The mod's event is handled on the frame, its value as Lua source text: a longer body would hold
    // the frame for seconds.
    var v("");
    if (r->handle->body_len <= WEB_MOD_EVENT_BODY_MAX) {
        v = var(_body(r));
    } else {
        ryn_iprintf("web_loop %p: a reply of %d bytes reaches the mod without its body\n", static_cast<void*>(r),
                    r->handle->body_len);
    }
    mods_event(game, var(4, 4, &k_type, &t, &k_value, &v));
}

void game_web_error(Game& game, std::string text) {
    if (game.headless) return;
    game.view.push("menus_error", 2);
    // Only the error screen gets the text, should it be missing from the registry.
    State* top = strcmp(game.view.stack[0], "menus_error") == 0 ? game.view.get_state(0) : nullptr;
    if (!top) return;
    var type("content");
    var value(text);
    var k_type("type"), k_value("value");
    top->call(var(4, 4, &k_type, &type, &k_value, &value));
}

int game_web_rank_of(double value) {
    if (std::isnan(value)) return 0;
    value = std::trunc(value);
    if (value <= 0) return 0;
    if (value >= WEB_RANK_MAX) return WEB_RANK_MAX;
    return static_cast<int>(value);
}

void game_web_handle_rank(Game& game, int rank) {
    (void)game;
    rank = std::max(0, std::min(rank, WEB_RANK_MAX));
    ryn_iprintf("rank: cur = %d\n", rank);
    char name[32];
    for (int i = 1; i <= rank; ++i) {
        snprintf(name, sizeof(name), "rank%d", i);
        social_achievement_set(name, 100.0);
    }
}

// The login fields of the player's known login, for the game and device id that know it.
struct WebKnownLogin {
    const Game* game = nullptr;
    std::string udid, name, email, passwd;
    int32_t logged_in = 0;
};
static WebKnownLogin _web_known_login;

static void _game_web_login_keep(const Game& game) {
    const Settings& s = game.settings;
    _web_known_login.game = &game;
    _web_known_login.udid = WEB_FIELD(s.udid);
    _web_known_login.name = WEB_FIELD(s.name);
    _web_known_login.email = WEB_FIELD(s.email);
    _web_known_login.passwd = WEB_FIELD(s.passwd);
    _web_known_login.logged_in = s.logged_in;
}

static bool _game_web_login_known(const Game& game) {
    return _web_known_login.game == &game && _web_known_login.udid == WEB_FIELD(game.settings.udid);
}

void game_web_login_keep_first(const Game& game) {
    if (!_game_web_login_known(game)) _game_web_login_keep(game);
}

void game_web_login_restore(Game& game) {
    if (!_game_web_login_known(game)) return;
    Settings& s = game.settings;
    settings_set_text(s.name, _web_known_login.name.c_str());
    settings_set_text(s.email, _web_known_login.email.c_str());
    settings_set_text(s.passwd, _web_known_login.passwd.c_str());
    s.logged_in = _web_known_login.logged_in;
    game_settings_sync(game);
    s.save();
    ryn_iprintf("create: refused, the login stays as it was\n");
}

void game_web_create(Game& game, const std::string& data) {
    WebRequest* r = game_web_request(game, "create");
    r->body = "&data=" + WebRequest::urlencode(data);
    r->waited_on = !r->host.empty();
    r->creation = true;
    game_web_queue(game, r);
}

// When the ticket of the last accepted login came, for the game that holds it, and the uid and name
// it was made for (a login clears those while it waits).
struct WebTicketTime {
    const Game* game = nullptr;
    std::chrono::steady_clock::time_point at;
    std::string uid, name;
    bool held_once = false;  // a renewal was refused while it held: the next join goes with it
};
static WebTicketTime _web_ticket_time;

double game_web_ticket_age(const Game& game) {
    if (_web_ticket_time.game != &game || !game.login_token[0]) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - _web_ticket_time.at).count();
}

bool game_web_ticket_stale(const Game& game) {
    return game_web_ticket_age(game) > static_cast<double>(login_ticket_safe_age_s());
}

bool game_web_ticket_renew(const Game& game) {
    if (_web_ticket_time.game == &game && _web_ticket_time.held_once) {
        _web_ticket_time.held_once = false;
        return false;
    }
    return game_web_ticket_stale(game);
}

// A renewal refused while a game server still takes the ticket held (for the windows after its
// login's): the join goes on with it rather than end on the refusal.
static bool _game_web_join_with_held(Game& game, const std::string& refusal) {
    double age = game_web_ticket_age(game);
    double life = static_cast<double>(LOGIN_TICKET_WINDOWS_BACK * login_ticket_window_s());
    if (age < 0 || age >= life) return false;
    settings_set_text(game.settings.user_id, _web_ticket_time.uid.c_str());
    settings_set_text(game.settings.display_name, _web_ticket_time.name.c_str());
    ryn_iprintf("login: the renewal was refused ('%s'); joining with the ticket held, %.0f s old\n",
                _log_text(refusal).c_str(), age);
    _web_ticket_time.held_once = true;
    game_web_play_on(game);
    return true;
}

// The reply of a login made for a join: on to the launcher, past the news page.
void game_web_play_on(Game& game) {
    if (game.headless) return;
    ryn_iprintf("login: a fresh ticket, on to the join\n");
    game.view.next("menus_play", 2);
}

void game_web_handle_login(Game& game, WebRequest* r) {
    Settings& s = game.settings;
    settings_set_text(s.user_id, _header(r, "X-UID").c_str());
    settings_set_text(s.display_name, _header(r, "X-Name").c_str());
    settings_set_text(game.login_server, sizeof(game.login_server), _header(r, "X-Server").c_str());
    settings_set_text(game.login_token, sizeof(game.login_token), _header(r, "X-Token").c_str());
    long news = strtol(_header(r, "X-News").c_str(), nullptr, 10);
    s.news = static_cast<int32_t>(std::max<long>(INT32_MIN, std::min<long>(news, INT32_MAX)));
    s.logged_in = 1;
    _web_ticket_time.game = &game;
    _web_ticket_time.at = std::chrono::steady_clock::now();
    _web_ticket_time.uid = WEB_FIELD(s.user_id);
    _web_ticket_time.name = WEB_FIELD(s.display_name);
    _web_ticket_time.held_once = false;
    if (!s.logged_in_before) {
        s.logged_in_before = 1;
        s.save();
    }
    ryn_iprintf("login: %s %s\n", _log_text(WEB_FIELD(s.user_id)).c_str(), _log_text(WEB_FIELD(s.display_name)).c_str());
    ryn_iprintf("login-server: %s\n", _log_text(WEB_FIELD(game.login_server)).c_str());

    std::string uid = WEB_FIELD(s.user_id);
    std::string key;
    if (s.name[0]) {
        memset(s.email, 0, sizeof(s.email));
        memset(s.guest_name, 0, sizeof(s.guest_name));
        key = login_key_text(uid, WEB_FIELD(s.login_name), std::string(), true);
    } else {
        settings_set_text(s.guest_name, _header(r, "X-Name").c_str());
        key = login_key_text(uid, std::string(), WEB_FIELD(s.udid), false);
    }
    settings_set_text(s.login_key, key.c_str());
    _game_web_login_keep(game);

    // The body may be a whole sync list: it is read off the frame, straight from the reply, and handed
    // on by game_web_loop. The reply is taken, so the player's wait is over: a screen left meanwhile no
    // longer drops it.
    r->waited_on = false;
    const char* body = r->handle->body && r->handle->body_len > 0 ? r->handle->body : "";
    game_web_login_body_start(r, body, strnlen(body, static_cast<size_t>(std::max(r->handle->body_len, 0))));
}

static std::string _rdata() { return json_encode(ext_store_web_data()); }

// A login request the player waits on; not queued yet.
static WebRequest* _game_web_login_request(Game& game) {
    game_settings_sync(game);
    memset(game.settings.user_id, 0, sizeof(game.settings.user_id));
    memset(game.settings.display_name, 0, sizeof(game.settings.display_name));
    WebRequest* r = game_web_request(game, "login");
    std::string rdata = _rdata();
    r->body = "sync=" + WebRequest::urlencode(game_web_sync_state()) +
              "&friends=" + WebRequest::urlencode("") + "&rdata=" + WebRequest::urlencode(rdata);
    ryn_iprintf("player has %d friends\n", 0);
    ryn_iprintf("rdata: %s\n", rdata.c_str());
    // With no web host the login screen says so itself.
    r->waited_on = !r->host.empty();
    return r;
}

void game_web_login_then_play(Game& game) {
    ryn_iprintf("login: the ticket is %.0f s old, a fresh one first\n", game_web_ticket_age(game));
    WebRequest* r = _game_web_login_request(game);
    r->then_play = true;
    game_web_queue(game, r);
}

void Game::do_login() {
    game_web_queue(*this, _game_web_login_request(*this));
    if (State* top = view.get_state(0)) {
        var k_type("type"), v_type("one_moment");
        top->call(var(4, 2, &k_type, &v_type));
    }
}

void Game::do_action(std::string action, std::string data, bool waited_on) {
    WebRequest* r = game_web_request(*this, action);
    r->body = "&data=" + WebRequest::urlencode(data);
    r->waited_on = waited_on && !r->host.empty();
    game_web_queue(*this, r);
}

void Game::web_receipts() {
    WebRequest* r = game_web_request(*this, "receipts");
    r->body = "&rdata=" + WebRequest::urlencode(_rdata());
    game_web_queue(*this, r);
}

void Game::web_store() { game_web_queue(*this, game_web_request(*this, "store")); }

// This platform has no friend list.
void Game::web_friends() { ryn_iprintf("player has %d friends\n", 0); }

