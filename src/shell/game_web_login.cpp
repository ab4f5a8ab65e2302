// A login reply's body read away from the frame (see the header): the thread decodes and takes the
// members apart; the frame only hands them on.
#include "game_web_login.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "builds.h"
#include "ext_store.h"
#include "game.h"
#include "game_web.h"
#include "ryn_json.h"
#include "ryn_json_stop.h"
#include "ryn_log.h"
#include "ryn_var.h"

// One body being read. The thread writes the members, then sets read; the frame reads them after.
struct GameWebLoginBody {
    const char* body = "";  // the reply's, which outlives the reading
    size_t length = 0;
    std::atomic<bool> stop{false}, read{false};
    std::thread thread;
    bool taken = false;  // the body held something to hand on
    std::string html, sync;
    double rank = 0;
    var valid;
    // A request dropped or a game ending while the body is read: the reading stops between values.
    ~GameWebLoginBody() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
};

static var _login_member(var& d, const char* key) {
    if (d.__type__() != 4 || !d.__has__(var(key))) return var();
    return d[key];
}

// A member's text, taken out of the decoded body rather than copied (a sync list may be most of it).
static std::string _login_text(var& d, const char* key) {
    var member = _login_member(d, key);
    if (member.__type__() == 2 && member._obj) return std::move(static_cast<_var_string*>(member._obj)->value);
    return member.__str__();
}

// The blanks str_strip takes off.
static bool _login_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Read in place: the reply's body is not copied.
static void _login_body_read(GameWebLoginBody& job) {
    const char* text = job.body;
    size_t length = job.length;
    while (length > 0 && _login_blank(*text)) text++, length--;
    while (length > 0 && _login_blank(text[length - 1])) length--;
    if (length > 1) {
        var d;
        int decoded = json_decode_stoppable(d, text, static_cast<int>(std::min<size_t>(length, INT_MAX)), job.stop);
        // A body that is no JSON still ends the login as an empty one does; one stopped is dropped.
        if (decoded != 2) {
            if (decoded != 0) d = var();
            job.html = _login_text(d, "html");
            job.sync = _login_text(d, "sync");
            job.rank = _login_member(d, "rank").__num__();
            job.valid = _login_member(d, "valid");
            job.taken = true;
        }
    }
    job.read = true;
}

void game_web_login_body_start(WebRequest* r, const char* body, size_t len) {
    auto job = std::make_shared<GameWebLoginBody>();
    job->body = body;
    job->length = len;
    r->login_body = job;
    try {
        GameWebLoginBody* reading = job.get();
        job->thread = std::thread([reading] { _login_body_read(*reading); });
    } catch (...) {
        ryn_iprintf("login: no thread to read the reply, read at once\n");
        _login_body_read(*job);
    }
}

bool game_web_login_body_read(const WebRequest& r) { return r.login_body && r.login_body->read.load(); }

void game_web_login_body_finish(Game& game, WebRequest* r) {
    std::shared_ptr<GameWebLoginBody> job = std::move(r->login_body);
    if (!job || !job->read.load()) return;
    if (job->thread.joinable()) job->thread.join();
    if (job->taken) {
        game_web_handle_sync(game, std::move(job->sync));
        game_web_handle_rank(game, game_web_rank_of(job->rank));
        ext_store_web_receipts_callback(job->valid);
        if (!r->then_play) builds_game_web_handle_login_content(game, job->html);
    }
    // A player who left the launcher while the body was read is not taken back to it.
    if (r->then_play && r->screen == game.view.cur) game_web_play_on(game);
    game_web_mod_event(game, r);
}
