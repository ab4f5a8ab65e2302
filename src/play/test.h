// The network self-test screen "test": a server and a client of this process on one port trade a
// message each way, and every message they receive goes to the log. test_init registers it and the
// planet layout screen.
#pragma once

#include <string>

#include "game_view.h"
#include "ryn_gui.h"

class Game;

enum {
    TEST_PORT = 8399,
    TEST_CYCLES = 100,
    TEST_KEY_DOWN = 6,
    TEST_KEY_ESCAPE = 5,
    TEST_KEY_SPACE = 27,
};

// The secret both ends share, and the identity the client presents.
#define TEST_SECRET "bexil"
#define TEST_CLIENT_UID "client"
#define TEST_CLIENT_NAME "Client"

// Registers "test" and "test_magnetset".
void test_init(Game& game);
// The secret the client must hold to answer the server's challenge: the server expects the token of
// the shared secret joined with the client's "uid|name", so the client is given that joined secret.
std::string test_client_secret();
// True when a UDP socket can be bound to the port on every address (the server's own bind).
bool test_port_free(int port);

class Test : public GuiState {
public:
    using GuiState::GuiState;
    // The whole exchange runs here, blocking for about a tenth of a second.
    void init() override;
    void paint() override;
    void event(Event e) override;
};
