// The game server a login is sent to and the token it presents there.
#pragma once

#include <string>

struct WebHost;

struct WebTicket {
    std::string server;  // "host:port", the login reply's "X-Server"
    std::string token;   // the login reply's "X-Token"
};

// The ticket for a login of uid and name whose key text is key_text; empty while the host
// knows no game server.
WebTicket web_ticket_issue(const WebHost& host, const std::string& uid, const std::string& name,
                           const std::string& key_text);
