// A dedicated server's round reports to the web host, kept in the user folder until the host takes
// them: a host that is down when a round ends gets the round once it is back, even from a server
// restarted meanwhile. The host applies a round id once, so sending one again is harmless.
#include "game_reports.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <deque>

#include "game.h"
#include "game_web.h"
#include "mods_misc.h"
#include "ryn_driver.h"
#include "ryn_json.h"
#include "ryn_log.h"
#include "ryn_web.h"
#include "sync_name.h"

using GameReportsClock = std::chrono::steady_clock;

struct GameReport {
    std::string data;     // the request data, as the file keeps it
    int refused_s = 0;    // its own pause after the host last refused it; 0 while it never was
    GameReportsClock::time_point next_try{};
};

struct GameReports {
    bool loaded = false;
    int port = 0;
    std::deque<GameReport> waiting;  // the next to send first
    WebRequest* on_its_way = nullptr;  // always the front's
    int pause_s = 0;  // after the last failed try; 0 after the host last answered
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
    for (const GameReport& report : _game_reports.waiting) list_append(list, var(report.data));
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
    _game_reports.waiting.push_back(GameReport{data, 0, {}});
    while (_game_reports.waiting.size() > GAME_REPORTS_MAX) {
        // Never the one on its way: its reply must still find it at the front.
        size_t oldest = _game_reports.on_its_way ? 1 : 0;
        ryn_iprintf("reports: more than %d wait, round %s is dropped\n", static_cast<int>(GAME_REPORTS_MAX),
                    _game_report_round(_game_reports.waiting[oldest].data).c_str());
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
    r->body = "&data=" + WebRequest::urlencode(_game_reports.waiting.front().data);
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
    GameReportsClock::time_point now = GameReportsClock::now();
    if (_game_reports.pause_s > 0 && now < _game_reports.next_try) return;
    // The first report not waiting on a refusal of its own goes, from the front where its reply finds it.
    auto due = std::find_if(_game_reports.waiting.begin(), _game_reports.waiting.end(),
                            [&](const GameReport& report) { return report.refused_s == 0 || now >= report.next_try; });
    if (due == _game_reports.waiting.end()) return;
    if (due != _game_reports.waiting.begin()) {
        GameReport report = *due;
        _game_reports.waiting.erase(due);
        _game_reports.waiting.push_front(report);
    }
    _game_reports_send(game);
}

static std::string _game_reports_header(RynWebRequest* h, const char* name) {
    char value[256];
    ryn_web_get_header(h, value, sizeof(value), name);
    return value;
}

static bool _game_reports_says(std::string text, const char* words) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(tolower(c)); });
    return text.find(words) != std::string::npos;
}

// What became of a report, by the host's reply.
enum class GameReportOutcome { taken, had_it, malformed, refused, failed };

static GameReportOutcome _game_reports_outcome(WebRequest* r, std::string* why) {
    RynWebRequest* h = r->handle;
    if (h->error) {
        *why = game_web_failure_text(*r);
        return GameReportOutcome::failed;
    }
    if (_game_reports_header(h, "X-Response") != "OK") {
        *why = WEB_NO_API_REPLY;
        return GameReportOutcome::failed;
    }
    *why = _game_reports_header(h, "X-Error");
    if (why->empty()) {
        if (_game_reports_header(h, "X-Type") == GAME_REPORT_ACTION) return GameReportOutcome::taken;
        *why = "the reply is no answer to a report";
        return GameReportOutcome::failed;
    }
    if (why->find(GAME_REPORT_HAD_IT) != std::string::npos) return GameReportOutcome::had_it;
    if (_game_reports_says(*why, "malformed")) return GameReportOutcome::malformed;
    // The host or its database busy: every report would get the same answer now.
    if (_game_reports_says(*why, "try again") || _game_reports_says(*why, "cannot take it now")) {
        return GameReportOutcome::failed;
    }
    return GameReportOutcome::refused;
}

// The mod hears of the report the host took, and of nothing else the reply may say.
static void _game_reports_tell_mod(Game& game, WebRequest* r) {
    if (!game.runner) return;
    var k_type("type"), k_value("value");
    var type(std::string("api:") + GAME_REPORT_ACTION);
    var value(r->handle->body && r->handle->body_len > 0 ? std::string(r->handle->body) : std::string());
    mods_event(game, var(4, 4, &k_type, &type, &k_value, &value));
}

static int _game_reports_doubled(int pause_s, int max_s) { return std::min(max_s, pause_s > 0 ? 2 * pause_s : 1); }

bool game_reports_finished(Game& game, WebRequest* r) {
    if (!r || r != _game_reports.on_its_way) return false;
    _game_reports.on_its_way = nullptr;
    if (_game_reports.waiting.empty()) return true;
    GameReport report = _game_reports.waiting.front();
    std::string round = _game_report_round(report.data);
    std::string why;
    GameReportOutcome outcome = _game_reports_outcome(r, &why);
    if (outcome != GameReportOutcome::failed) _game_reports.pause_s = 0;
    switch (outcome) {
        case GameReportOutcome::taken:
        case GameReportOutcome::had_it:
            _game_reports.waiting.pop_front();
            _game_reports_save();
            ryn_iprintf(outcome == GameReportOutcome::taken ? "reported round %s\n"
                                                            : "reported round %s (the host had it already)\n",
                        round.c_str());
            // A refusal raises no mod event, as for any other action.
            if (outcome == GameReportOutcome::taken) _game_reports_tell_mod(game, r);
            return true;
        case GameReportOutcome::malformed:
            // It would be refused so for ever.
            _game_reports.waiting.pop_front();
            _game_reports_save();
            ryn_iprintf("report of round %s dropped: %s\n", round.c_str(), ryn_log_escape(why, 256).c_str());
            return true;
        case GameReportOutcome::refused:
            // It waits on its own pause; the next report goes at once.
            report.refused_s = _game_reports_doubled(report.refused_s, GAME_REPORT_REFUSED_PAUSE_MAX_S);
            report.next_try = GameReportsClock::now() + std::chrono::seconds(report.refused_s);
            _game_reports.waiting.pop_front();
            _game_reports.waiting.push_back(report);
            _game_reports_save();
            ryn_iprintf("report of round %s not taken: %s; next try in %d s\n", round.c_str(), ryn_log_escape(why, 256).c_str(),
                        report.refused_s);
            return true;
        case GameReportOutcome::failed:
            break;
    }
    // The next report goes first: a host that cannot take this one now may take that one.
    _game_reports.waiting.pop_front();
    _game_reports.waiting.push_back(report);
    _game_reports_save();
    _game_reports.pause_s = _game_reports_doubled(_game_reports.pause_s, GAME_REPORT_PAUSE_MAX_S);
    _game_reports.next_try = GameReportsClock::now() + std::chrono::seconds(_game_reports.pause_s);
    ryn_iprintf("report of round %s not taken: %s; next try in %d s\n", round.c_str(), ryn_log_escape(why, 256).c_str(),
                _game_reports.pause_s);
    return true;
}

size_t game_reports_waiting() { return _game_reports.waiting.size(); }

void game_reports_reset() { _game_reports = GameReports(); }
