// Game-server tickets and round reports. Both rest on the secret S that the host and its game
// servers read from one file; it never travels.
#include "web_ticket.h"

#include <sodium.h>

#include <ctime>
#include <map>

#include "login_keys.h"
#include "ryn_json.h"
#include "ryn_log.h"
#include "web_form.h"
#include "web_host.h"
#include "web_log.h"

// The network identity cuts uids and names here.
static const size_t WEB_TICKET_ID_BYTES = 15;
// A report names at most 256 players; a round id is the server's own short text.
static const size_t WEB_REPORT_PLAYERS_MAX = 256;
static const size_t WEB_REPORT_ROUND_MAX = 64;

WebTicket web_ticket_issue(const WebHost& host, const std::string& uid, const std::string& name,
                           const std::string& key_text) {
    WebTicket ticket;
    ticket.server = host.config.game;
    if (ticket.server.empty() || host.secret.empty()) return ticket;
    ticket.token = login_ticket_mask(login_ticket(host.secret, uid, name, login_ticket_window(time(nullptr))), key_text);
    return ticket;
}

std::string web_report_signature(const std::string& secret, const std::string& report) {
    return report_signature(secret, report);
}

// Anyone may send a report, signed or not: its refusal's line is held to the log's budget.
static WebReportResult _web_refused(const std::string& address, const std::string& why) {
    WebReportResult r;
    r.refusal = why;
    web_log_caused(address, "report: refused, %s (from %s)\n", why.c_str(), address.c_str());
    return r;
}

static bool _web_uid_ok(const var& v) {
    if (v.__type__() != 2) return false;
    std::string uid = v.__str__();
    return !uid.empty() && uid.size() <= WEB_TICKET_ID_BYTES;
}

WebReportResult web_report_apply(WebHost& host, const std::string& report, const std::string& sig,
                                 const std::string& address) {
    if (host.secret.empty()) return _web_refused(address, "this host has no game servers' secret");
    std::string expected = web_report_signature(host.secret, report);
    if (sig.size() != expected.size() || sodium_memcmp(sig.data(), expected.data(), expected.size()) != 0) {
        return _web_refused(address, "bad signature");
    }
    var d;
    if (report.empty() || json_decode(d, report.c_str(), static_cast<int>(report.size())) != 0 || d.__type__() != 4 ||
        !d.__has__(var("round")) || !d.__has__(var("players"))) {
        return _web_refused(address, "malformed");
    }
    var round = d["round"], players = d["players"];
    var winner = d.__has__(var("winner")) ? d["winner"] : var("");
    if (round.__type__() != 2 || round.__str__().empty() || round.__str__().size() > WEB_REPORT_ROUND_MAX ||
        players.__type__() != 3 || winner.__type__() != 2) {
        return _web_refused(address, "malformed");
    }
    // Still "malformed", which a game server drops rather than sends again, but saying why.
    if (static_cast<size_t>(players.__len__()) > WEB_REPORT_PLAYERS_MAX) {
        return _web_refused(address, "malformed, " + std::to_string(players.__len__()) + " players (at most " +
                                         std::to_string(WEB_REPORT_PLAYERS_MAX) + ")");
    }
    // A uid named twice still gains once; a winner who is no player (a bot) gains nothing.
    std::map<std::string, int> changes;
    for (int k = 0; k < players.__len__(); k++) {
        var uid = players[k];
        if (!_web_uid_ok(uid)) return _web_refused(address, "malformed");
        changes[uid.__str__()] = 1;
    }
    auto won = changes.find(winner.__str__());
    if (won != changes.end()) won->second = 2;
    std::vector<std::pair<std::string, int>> deltas(changes.begin(), changes.end());
    WebDbResult stored = host.db->report_apply(round.__str__(), deltas);
    if (stored == WebDbResult::taken) return _web_refused(address, "that round was reported already");
    if (stored != WebDbResult::ok) return _web_refused(address, "the database cannot take it now");
    ryn_iprintf("report: round %s, %d players\n", web_log_text(round.__str__()).c_str(),
                static_cast<int>(deltas.size()));
    WebReportResult r;
    r.applied = true;
    return r;
}
