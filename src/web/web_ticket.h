// The game server a login is sent to and the ticket it presents there, and the signed round
// reports that server sends back.
#pragma once

#include <string>

struct WebHost;

struct WebTicket {
    std::string server;  // "host:port", the login reply's "X-Server"
    std::string token;   // the login reply's "X-Token"
};

// The ticket for a login of uid and name whose key text is key_text, good for a few minutes:
// mk_mask(login_ticket(S, U, N, window now), key_text, 15) with U and N cut to the 15 bytes a server
// sees. No server without -game; no token without a secret (such a server lets anyone in).
WebTicket web_ticket_issue(const WebHost& host, const std::string& uid, const std::string& name,
                           const std::string& key_text);

// The signature a game server puts on a report: md5hex(S + "|" + report).
std::string web_report_signature(const std::string& secret, const std::string& report);

// A round report's outcome: applied, or refused with the text for the server's log.
struct WebReportResult {
    bool applied = false;
    std::string refusal;
};

// Checks the signature sig of the report text (JSON: round id, winner uid, player uids) and adds
// each player's rank change once per round id: every player gains 1, the winner 1 more. address: the
// sender's, for the log.
WebReportResult web_report_apply(WebHost& host, const std::string& report, const std::string& sig,
                                 const std::string& address);
