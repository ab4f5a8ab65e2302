// The web API client: the request record and its queue, the API query, the checks and dispatch of
// replies, the login and its reply, the server-driven file synchronisation, actions, receipts, the store
// list and the rank achievements. Everything is polled from the frame; nothing blocks.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ryn_var.h"
#include "sync_name.h"

class Game;
struct GameWebLoginBody;
struct RynWebRequest;

// One queued request; owned by web_reqs once queued, deleted after its reply is handled.
class WebRequest {
public:
    virtual ~WebRequest();

    std::string host;
    int port = 0;
    std::string path = "/";
    std::string body;        // empty: GET, else a form POST
    float timeout = 30.0f;   // seconds, handed over whole
    RynWebRequest* handle = nullptr;
    // A player waits on the reply (login, account creation): a transfer that fails ends the wait on
    // the error screen instead of only in the log.
    bool waited_on = false;
    // The player's account creation: refused, it gives the login back (game_web_login_restore).
    bool creation = false;
    // Bytes of reply taken at most, header included; 0 keeps the HTTP client's cap (RYN_WEB_REPLY_MAX).
    int reply_max = 0;
    // The screen the player waits on the reply from, set when a waited-on request is queued.
    std::string screen;
    // The player left that screen: whatever comes back changes nothing, and the request is dropped.
    bool abandoned = false;
    // A login for a fresh ticket on the way to a join: its reply goes on to the online launcher.
    bool then_play = false;
    // A login's body being read off the frame (game_web_login.h): the request stays queued meanwhile.
    std::shared_ptr<GameWebLoginBody> login_body;

    // Letters and digits stay; every other byte becomes "%" and two lower-case hex digits.
    static std::string urlencode(std::string s);
};

// Appended at the end, scanned from the front.
extern std::vector<WebRequest*> web_reqs;

// The API's path on the web host.
constexpr const char* WEB_API_PATH = "/ov/api.php";
// A round report's answer is a few headers and no body: far less than a login with its sync files.
constexpr int WEB_REPORT_REPLY_MAX = 64 * 1024;
// The most of a reply's body a mod's event carries.
constexpr int WEB_MOD_EVENT_BODY_MAX = 1024 * 1024;
// Ranks beyond this are a server's or a mod's error, not achievements to unlock one by one.
constexpr int WEB_RANK_MAX = 100;

// The API path with the query of every request for action.
std::string game_core_request(Game& game, WebRequest& request, std::string action);
// A request for action to the configured web host; not queued yet.
WebRequest* game_web_request(Game& game, const std::string& action);
// Starts r and appends it to web_reqs, which owns it from here; a waited-on one is tied to the
// current screen.
void game_web_queue(Game& game, WebRequest* r);
// The player has left the screen: the requests waited on there are abandoned.
void game_web_abandon(Game& game, const char* screen);
// Once per frame: drops abandoned requests (also those whose screen is no longer on top), polls every
// other one and handles those that finished, in queue order.
void game_web_loop(Game& game);
// A finished request: a failure or a reply without "X-Response: OK" is logged (and shown when a screen
// waits on it), an "X-Error" opens the error screen, anything else goes to game_web_handle.
void _game_web_finished(Game& game, WebRequest* r);
// An accepted reply by its "X-Type"; every one also reaches the running mod as "api:" + type (a
// login's once its body is applied).
void game_web_handle(Game& game, WebRequest* r);
// The running mod's event for an accepted reply: {"type": "api:" + X-Type, "value": the body up to its
// first zero byte}, the value empty for a body past WEB_MOD_EVENT_BODY_MAX.
void game_web_mod_event(Game& game, WebRequest* r);
// The error screen with the server's text; headless only the log line of the caller.
void game_web_error(Game& game, std::string text);
// The error screen's text for a waited-on request whose host could not be reached, naming the address.
std::string game_web_unreachable_text(const WebRequest& r);
// The error screen's text for a waited-on request whose transfer failed, by what happened: the host
// not reached, no whole answer in time, a reply too large, a reply broken off.
std::string game_web_failure_text(const WebRequest& r);
// The error screen's text for a waited-on request whose reply was no reply of the web API.
extern const char* const WEB_NO_API_REPLY;

void game_web_handle_login(Game& game, WebRequest* r);
// Seconds since the ticket of the game's last accepted login came (a steady clock); negative when
// none came in this run.
double game_web_ticket_age(const Game& game);
// The ticket came longer ago than login_ticket_safe_age_s: a join with it may be turned away.
bool game_web_ticket_stale(const Game& game);
// Whether the launcher logs in for a fresh ticket before the join: the ticket is stale, except once
// after a renewal was refused while the ticket held was still taken (that join goes with it).
bool game_web_ticket_renew(const Game& game);
// Logs in again for a fresh ticket from the online launcher, which waits on it; the reply starts
// the launcher again, which then joins.
void game_web_login_then_play(Game& game);
// After a login made for a join: on to the online launcher, which joins with the fresh ticket.
void game_web_play_on(Game& game);

// The account creation the player asked for on the creation screen, with the data of
// menus_create_data; the player waits on it.
void game_web_create(Game& game, const std::string& data);
// The login the player's own is known to be: the one the last accepted login used, else the one
// the account screens found when first opened. The creation screen writes what is typed into the
// login fields, so a refused creation puts this login back (name, e-mail, password, logged-in flag)
// rather than leave the game logging in as an account that is not the player's.
void game_web_login_keep_first(const Game& game);
void game_web_login_restore(Game& game);
// Unlocks "rank1" up to "rank<rank>", rank clamped to 0..WEB_RANK_MAX.
void game_web_handle_rank(Game& game, int rank);
// A number read from outside as a rank: truncated, saturated, NaN as 0.
int game_web_rank_of(double value);

// Server-driven files in the user folder; SYNC_STATE_FILE (sync_name.h) keeps the list applied last.
void game_web_handle_sync(Game& game, std::string text);
// A bare file name that is not one of the program's own state files; logs a refused one.
bool sync_fname_ok(std::string name);
float sync_get_value(var& list, std::string name);
// Both write the whole file at once (temporary file, then rename).
void sync_doc_save(std::string name, std::string bytes);
void sync_doc_remove(std::string name);
