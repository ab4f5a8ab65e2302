// The bar's HELP button: connected, it asks the server over ENet on 127.0.0.1 (the server binds port
// 0, so parallel tests never share a port); in a local game the running mod hears a "help" event.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "menus.h"
#include "mods_misc.h"
#include "mods_runner_fixture.h"
#include "net_client.h"
#include "net_pack.h"
#include "net_server.h"
#include "net_ticket_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// The mod writes the type of every event it gets into a list.
const char* const RECORDING_MOD = R"lua(
got = {}
function _init() end
function _loop(dt) end
function _event(e) got[#got + 1] = tostring(e.type) .. "|" .. tostring(e.value) end
)lua";

class MenusHelpTest : public ModsRunnerTest {
protected:
    void SetUp() override {
        ModsRunnerTest::SetUp();
        ASSERT_EQ(script(RECORDING_MOD), 0);
        game->headless = 1;  // no screens: only the message or the event is under test
    }
    void TearDown() override {
        game->client = nullptr;
        if (client) client->deinit();
        if (server) server->deinit();
        ModsRunnerTest::TearDown();
    }
    static var help_click() { return menus_result("onclick", "popup:help"); }

    std::unique_ptr<Net> server, client;
};

TEST_F(MenusHelpTest, ConnectedTheServerGetsAHelpMessage) {
    ASSERT_EQ(enet_initialize(), 0);
    server.reset(new NetServer());
    server->init("", 0, "", "Server", "server-secret");
    server->open();
    ASSERT_EQ(server->opened, 1);
    client.reset(new NetClient());
    client->init("127.0.0.1", server->port, "u7", "Ada", ticket_now("server-secret", "u7", "Ada"));
    client->open();
    game->client = client.get();

    Event none{};
    EXPECT_TRUE(menus_tabs_handle(*game, none, help_click()));
    ASSERT_EQ(client->outgoing.size(), 1u);
    EXPECT_EQ(client->outgoing[0].uid, "");
    EXPECT_EQ(client->outgoing[0].type, "help");
    EXPECT_EQ(client->outgoing[0].data, "");
    EXPECT_EQ(client->outgoing[0].flags, 1) << "reliable";

    std::vector<NetMessage> inbox;
    auto end = Clock::now() + std::chrono::seconds(5);
    bool heard = false;
    while (!heard && Clock::now() < end) {
        server->loop(1);
        client->loop(0);
        NetMessage m;
        while (server->poll(&m)) inbox.push_back(m);
        while (client->poll(&m)) {
        }
        for (const NetMessage& got : inbox) heard = heard || got.type == "help";
    }
    ASSERT_TRUE(heard);
    for (const NetMessage& got : inbox) {
        if (got.type != "help") continue;
        EXPECT_EQ(got.uid, "u7");
        EXPECT_EQ(got.data, "");
    }
    EXPECT_EQ(eval("#got"), "0") << "the local mod hears nothing";
}

TEST_F(MenusHelpTest, LocalGameTheModHearsAHelpEvent) {
    ASSERT_EQ(game->client, nullptr);
    Event none{};
    EXPECT_TRUE(menus_tabs_handle(*game, none, help_click()));
    EXPECT_EQ(eval("#got"), "1");
    EXPECT_EQ(eval("got[1]"), "help|nil") << "a dict holding only the type";
    // A server of its own does not count as a connection.
    server.reset(new Net());
    game->server = server.get();
    EXPECT_TRUE(menus_tabs_handle(*game, none, help_click()));
    game->server = nullptr;
    EXPECT_EQ(eval("#got"), "2");
    EXPECT_TRUE(server->outgoing.empty());
}

}  // namespace
