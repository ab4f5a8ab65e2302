// A dedicated server's round reports to the web host, kept in the user folder until the host takes
// them: a host that is down when a round ends gets the round once it is back, even from a server
// restarted meanwhile. The host applies a round id once, so sending one again is harmless.
#include "game_reports.h"

#include <algorithm>
#include <chrono>
#include <deque>

#include "game.h"
#include "game_web.h"
#include "ryn_driver.h"
#include "ryn_json.h"
#include "ryn_log.h"
#include "ryn_web.h"
#include "sync_name.h"

using GameReportsClock = std::chrono::steady_clock;

struct GameReports {
    bool loaded = false;
    int port = 0;
    std::deque<std::string> waiting;  // request data, the next to send first
    WebRequest* on_its_way = nullptr;
    int pause_s = 0;  // after the last failed try; 0 after a report was taken
    GameReportsClock::time_point next_try{};
};

static GameReports _game_reports;

std::string game_reports_file(int port) {
    return ROUND_REPORTS_PREFIX + std::to_string(port) + ROUND_REPORTS_SUFFIX;
}

// The round id inside a report's request data, for the log; "?" when it has none.
static std::string _game_report_round(const std::string& data) {
    var outer, inner;
    if (json_decode(outer, data.c_str(), static_cast<int>(data.size())) != 0 || outer.__type__() != 4 ||
        !outer.__has__(var("report")) || outer["report"].__type__() != 2) {
        return "?";
    }
    std::string text = outer["report"].__str__();
    if (json_decode(inner, text.c_str(), static_cast<int>(text.size())) != 0 || inner.__type__() != 4 ||
        !inner.__has__(var("round")) || inner["round"].__type__() != 2) {
        return "?";
    }
    return inner["round"].__str__();
}

static void _game_reports_save() {
    var list(3, 0);
    for (const std::string& data : _game_reports.waiting) list_append(list, var(data));
    std::string text = json_encode(list);
    std::string name = game_reports_file(_game_reports.port);
    driver_doc_save(name.c_str(), text.data(), static_cast<int>(text.size()));
}

// Appends one report, dropping the oldest past the limit; false when it is too long to keep.
static bool _game_reports_add(const std::string& data) {
    if (data.empty() || data.size() > GAME_REPORT_BYTES_MAX) {
        ryn_iprintf("report of round %s: %d bytes, not kept\n", _game_report_round(data).c_str(),
                    static_cast<int>(data.size()));
        return false;
    }
    _game_reports.waiting.push_back(data);
    while (_game_reports.waiting.size() > GAME_REPORTS_MAX) {
        // Never the one on its way: its reply must still find it at the front.
        size_t oldest = _game_reports.on_its_way ? 1 : 0;
        ryn_iprintf("reports: more than %d wait, round %s is dropped\n", static_cast<int>(GAME_REPORTS_MAX),
                    _game_report_round(_game_reports.waiting[oldest]).c_str());
        _game_reports.waiting.erase(_game_reports.waiting.begin() + static_cast<long>(oldest));
    }
    return true;
}

// The reports a former run of this server left in its file.
static void _game_reports_load(Game& game) {
    _game_reports.loaded = true;
    _game_reports.port = game.port;
    std::string name = game_reports_file(game.port);
    if (!driver_doc_exists(name.c_str())) return;
    std::string text = driver_doc_load(name.c_str());
    if (text.empty()) return;
    var list;
    if (json_decode(list, text.c_str(), static_cast<int>(text.size())) != 0 || list.__type__() != 3) {
        ryn_iprintf("reports: %s is unreadable, its reports are lost\n", name.c_str());
        return;
    }
    for (int k = 0; k < list.__len__(); k++) {
        if (list[k].__type__() == 2) _game_reports_add(list[k].__str__());
    }
    if (!_game_reports.waiting.empty()) {
        ryn_iprintf("reports: %d rounds wait for the web host\n", static_cast<int>(_game_reports.waiting.size()));
    }
}

static void _game_reports_send(Game& game) {
    WebRequest* r = game_web_request(game, GAME_REPORT_ACTION);
    r->body = "&data=" + WebRequest::urlencode(_game_reports.waiting.front());
    _game_reports.on_its_way = r;
    game_web_queue(game, r);
}

void game_reports_put(Game& game, const std::string& data) {
    if (!_game_reports.loaded) _game_reports_load(game);
    if (!_game_reports_add(data)) return;
    _game_reports_save();
    game_reports_loop(game);
}

void game_reports_loop(Game& game) {
    // A headless client on the same port and user folder must not take up the server's outbox.
    if (!_game_reports.loaded && !game.server) return;
    if (!_game_reports.loaded) _game_reports_load(game);
    if (_game_reports.on_its_way || _game_reports.waiting.empty()) return;
    if (_game_reports.pause_s > 0 && GameReportsClock::now() < _game_reports.next_try) return;
    _game_reports_send(game);
}

static std::string _game_reports_header(RynWebRequest* h, const char* name) {
    char value[256];
    ryn_web_get_header(h, value, sizeof(value), name);
    return value;
}

bool game_reports_finished(Game& game, WebRequest* r) {
    if (!r || r != _game_reports.on_its_way) return false;
    _game_reports.on_its_way = nullptr;
    if (_game_reports.waiting.empty()) return true;
    std::string data = _game_reports.waiting.front();
    std::string round = _game_report_round(data);
    RynWebRequest* h = r->handle;
    std::string why, refusal;
    if (h->error) {
        why = game_web_unreachable_text(*r);
    } else if (_game_reports_header(h, "X-Response") != "OK") {
        why = WEB_NO_API_REPLY;
    } else {
        refusal = _game_reports_header(h, "X-Error");
        if (!refusal.empty() && refusal.find(GAME_REPORT_HAD_IT) == std::string::npos) why = refusal;
    }
    if (why.empty()) {
        _game_reports.waiting.pop_front();
        _game_reports.pause_s = 0;
        _game_reports_save();
        ryn_iprintf(refusal.empty() ? "reported round %s\n" : "reported round %s (the host had it already)\n",
                    round.c_str());
        // A refusal raises no mod event, as for any other action.
        if (refusal.empty()) game_web_handle(game, r);
        return true;
    }
    // The next report goes first: one the host keeps refusing must not hold back the others.
    _game_reports.waiting.pop_front();
    _game_reports.waiting.push_back(data);
    _game_reports_save();
    _game_reports.pause_s = std::min(GAME_REPORT_PAUSE_MAX_S, _game_reports.pause_s > 0 ? 2 * _game_reports.pause_s : 1);
    _game_reports.next_try = GameReportsClock::now() + std::chrono::seconds(_game_reports.pause_s);
    ryn_iprintf("report of round %s not taken: %s; next try in %d s\n", round.c_str(), why.c_str(),
                _game_reports.pause_s);
    return true;
}

size_t game_reports_waiting() { return _game_reports.waiting.size(); }

void game_reports_reset() { _game_reports = GameReports(); }
