// Game-server tickets: none yet, so the client plays offline after its login.
#include "web_ticket.h"

WebTicket web_ticket_issue(const WebHost& host, const std::string& uid, const std::string& name,
                           const std::string& key_text) {
    (void)host;
    (void)uid;
    (void)name;
    (void)key_text;
    return WebTicket{};
}
