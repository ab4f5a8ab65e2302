// A game server's handshake with tickets, driven from a test: the tickets a web host issues, the
// engine's own server endpoint with a secret on a port of the system's pick, and a client serviced
// beside it until it is let in or turned away.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "login_keys.h"
#include "net_client.h"
#include "net_server.h"

// The ticket a web host with that secret issues for uid and name at this moment, unmasked: what the
// client holds. minutes_ago ages it, for a login made that long ago.
inline std::string ticket_now(const std::string& secret, const std::string& uid, const std::string& name,
                              int minutes_ago = 0) {
    return login_ticket(secret, uid, name, login_ticket_window(time(nullptr) - 60L * minutes_ago));
}

struct TicketServer {
    NetServer server;
    std::vector<NetMessage> heard;
    explicit TicketServer(const std::string& secret) {
        server.init("", 0, "server", "Server", secret);
        server.open();
    }
    ~TicketServer() { server.deinit(); }
    void step() {
        server.loop(1);
        NetMessage m;
        while (server.poll(&m)) heard.push_back(m);
    }
    bool joined(const std::string& uid) const {
        for (const NetMessage& m : heard)
            if ((m.type == "join" || m.type == "rejoin") && m.uid == uid) return true;
        return false;
    }
};

// Services the server and a client until the client is let in or turned away; true when let in.
inline bool ticket_handshake(TicketServer& run, NetClient& client, const std::string& uid) {
    client.send("", "hello", "", 1);
    bool refused = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end && !refused && !run.joined(uid.substr(0, 15))) {
        run.step();
        client.loop(0);
        NetMessage m;
        while (client.poll(&m)) refused = refused || m.type == "disconnect";
    }
    return run.joined(uid.substr(0, 15)) && !refused;
}
