// The network self-test: a server and a client in this process, 100 cycles of servicing both, one
// message each way and the client's leave, every received message logged.
#include "test.h"

#include <enet/enet.h>

#include <ctime>

#include "game.h"
#include "login_keys.h"
#include "net_client.h"
#include "net_enet.h"
#include "net_pack.h"
#include "net_server.h"
#include "ryn_driver.h"
#include "ryn_gfx.h"
#include "ryn_log.h"
#include "test_magnetset.h"

void test_init(Game& game) {
    game.view.register_state("test", new Test(game));
    game.view.register_state("test_magnetset", new TestMagnetSet(game));
}

// The ticket belongs to the time window of this call, so it has to be made anew for each run; a
// stored one would stop matching after some minutes.
std::string test_client_secret() {
    return login_ticket(TEST_SECRET, TEST_CLIENT_UID, TEST_CLIENT_NAME, login_ticket_window(time(nullptr)));
}

// The probe socket is closed again before the answer is returned, which leaves the port for the
// server to bind. The answer therefore holds only for that moment.
bool test_port_free(int port) {
    _net_enet_startup();
    ENetSocket socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    // Without a socket the port counts as taken, so init() skips the test.
    if (socket == ENET_SOCKET_NULL) return false;
    ENetAddress address;
    address.host = ENET_HOST_ANY;
    address.port = static_cast<enet_uint16>(port);
    bool free = enet_socket_bind(socket, &address) == 0;
    enet_socket_destroy(socket);
    return free;
}

// Takes at most one message per call. init() calls it once per side and cycle, so a backlog drains
// one message a cycle, and whatever is still queued after the last cycle goes unlogged.
static void _test_log_received(Net& net, const char* side) {
    NetMessage message;
    if (!net.poll(&message)) return;
    ryn_iprintf("%s: [%s] %s '%s'\n", side, message.uid.c_str(), message.type.c_str(), message.data.c_str());
}

void Test::init() {
    ryn_iprintf("test ...\n");
    gui = Container();
    // A server that cannot bind its port ends the process; a developer screen must not take the
    // game down with it.
    if (!test_port_free(TEST_PORT)) {
        ryn_iprintf("test: port %d is taken, no test\n", static_cast<int>(TEST_PORT));
        // The screen stays up with an empty gui; Escape still leaves it and Space tries again.
        return;
    }
    NetServer* server = new NetServer();
    server->init(std::string(), TEST_PORT, "server", "Server", TEST_SECRET);
    server->open();
    NetClient* client = new NetClient();
    client->init("127.0.0.1", TEST_PORT, TEST_CLIENT_UID, TEST_CLIENT_NAME, test_client_secret());
    client->open();
    for (int r = 0; r < TEST_CYCLES; r++) {
        client->loop(0);
        server->loop(0);
        _test_log_received(*client, "client");
        _test_log_received(*server, "server");
        driver_timer_delay(1);
        // Sent after both ends were serviced, so the server can receive it from cycle 26 at the
        // earliest. The cycles before it leave time for the connection to be made.
        if (r == 25) client->send("hello world", 1);
        if (r == 50) server->send("delta update", 1);
        // The 24 cycles left let the server see the leave. They still call loop() and poll() on
        // the closed client, and deinit() runs once more after them, so NetClient has to accept
        // all three in that state.
        if (r == 75) client->deinit();
    }
    client->deinit();
    server->deinit();
    delete client;
    delete server;
}

void Test::event(Event e) {
    if (e.type == TEST_KEY_DOWN && e.key == TEST_KEY_ESCAPE) game.view.next("menus_splash", 2);
    // Runs the whole exchange again and blocks as long as the first time.
    if (e.type == TEST_KEY_DOWN && e.key == TEST_KEY_SPACE) init();
    gui.event(&e);
}

void Test::paint() {
    gfx_set_size(game_get_sw(), game_get_sh());
    gfx_clear();
    gfx_ortho();
    gui.resize();
    gui.paint();
}
