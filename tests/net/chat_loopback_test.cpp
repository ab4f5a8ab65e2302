// Return in the chat of a client game, over ENet on 127.0.0.1 (the server binds port 0, so parallel
// tests never share a port): the server gets the text once as a reliable "message", the mod gets one
// {"type": "message", "value": text} event, the field is emptied and the log shows the newest line.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "chat_fixture.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "net_client.h"
#include "net_server.h"

namespace {

using Clock = std::chrono::steady_clock;

class ChatLoopback : public ChatScreenTest {
protected:
    void SetUp() override {
        ChatScreenTest::SetUp();
        ASSERT_EQ(enet_initialize(), 0);
        game->mods = new ModsAPI(*game);
        game->runner = mods_lua(*game->mods);
        ModsLua* lua = static_cast<ModsLua*>(game->runner);
        const std::string mod =
            "events = 0 last = ''\n"
            "function _event(e) events = events + 1; last = tostring(e.type) .. '=' .. tostring(e.value) end\n";
        ASSERT_EQ(lua->script(mod.data(), mod.size(), "chat"), 0);

        server = new NetServer();
        server->init("", 0, "", "Server", "");
        server->open();
        ASSERT_EQ(server->opened, 1);
        NetClient* client = new NetClient();
        client->init("127.0.0.1", server->port, "u1", "Player", "");
        client->open();
        game->client = client;  // the game closes and frees it
        ASSERT_TRUE(pump([&] { return server->count_peers() > 0 && client->count_peers() > 0; }));
    }
    void TearDown() override {
        server->deinit();
        delete server;
        ChatScreenTest::TearDown();
        enet_deinitialize();
    }

    // Services both ends until done() or two seconds pass.
    template <typename F>
    bool pump(F done) {
        const auto until = Clock::now() + std::chrono::seconds(2);
        while (Clock::now() < until) {
            game->client->loop(0);
            server->loop(0);
            NetMessage m;
            while (server->poll(&m)) received.push_back(m);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    std::vector<NetMessage> messages() {
        std::vector<NetMessage> out;
        for (const NetMessage& m : received)
            if (m.type == "message") out.push_back(m);
        return out;
    }
    std::string lua(const char* name) {
        ModsLua* runner = static_cast<ModsLua*>(game->runner);
        lua_getglobal(runner->L, name);
        size_t n = 0;
        const char* s = lua_tolstring(runner->L, -1, &n);
        std::string out = s ? std::string(s, n) : "nil";
        lua_pop(runner->L, 1);
        return out;
    }

    NetServer* server = nullptr;
    std::vector<NetMessage> received;
};

TEST_F(ChatLoopback, ReturnSendsOnceToTheServerAndTheModThenEmptiesTheField) {
    build_play_chat();
    open_chat();
    for (int i = 0; i < 30; i++) game->chat->append(i, 0xFFFFFF, "line " + std::to_string(i), 0);
    log()->scroll = 200;  // the player had scrolled back
    type("gl hf");
    ASSERT_EQ(input()->value, "gl hf");

    EXPECT_TRUE(chat_event_handle(*game, *gui, key_down(8, 13), var(), 1));
    ASSERT_EQ(game->client->outgoing.size(), 1u);
    EXPECT_EQ(game->client->outgoing[0].type, "message");
    EXPECT_EQ(game->client->outgoing[0].data, "gl hf");
    EXPECT_EQ(game->client->outgoing[0].flags & 1, 1) << "reliable";
    EXPECT_EQ(input()->value, "");
    EXPECT_EQ(log()->scroll, 0) << "scrolled to the newest line";
    EXPECT_EQ(lua("events"), "1");
    EXPECT_EQ(lua("last"), "message=gl hf");

    ASSERT_TRUE(pump([&] { return !messages().empty(); }));
    pump([] { return false; });  // a while longer: nothing more may come
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].data, "gl hf");
    EXPECT_EQ(messages()[0].uid, "u1");
}

}  // namespace
