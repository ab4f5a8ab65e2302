// One address at its cap against the real online game server on 127.0.0.1 (data/mod_online.lua,
// "-per-address 1", a secret): a player of the embedded online client (run in this process as the
// launcher starts it) turned away reads why once, gets in once there is room, and then leaves or
// loses the connection as any player; a player whose game was killed is back in at once from the
// same device, its old connection closed, while a newcomer is still turned away.
#include <signal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "chat.h"
#include "game.h"
#include "game_client.h"
#include "login_keys.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "mods_misc.h"
#include "online_players_fixture.h"
#include "orvane.h"
#include "ryn_driver.h"
#include "web_host_fixture.h"

namespace {

using namespace online_players;

const char* const SCREENS[] = {"menus_main",    "states_menu",    "states_play", "states_play2",
                               "states_pause",  "states_lobby",   "states_xlobby", "states_scene",
                               "states_dialog", "states_overlay", "states_tabs", "menus_settings_popup"};

const char* const TOO_MANY = "Too many connections from your address.";

class OnlineAddressCap : public testing::Test {
protected:
    void SetUp() override {
        driver_init(0);
        driver_set_gamename("addresscap");
        game.reset(new Game());
        game_init(*game);
        for (const char* name : SCREENS) game->view.register_state(name, new State(*game));
        game->view.push("menus_main", -1);
    }
    void TearDown() override {
        mods_deinit(*game);
        delete game->chat;
        game->chat = nullptr;
        game->view.unregister_states();
        game.reset();
        driver_deinit();
    }
    // The online client as the launcher starts it after a login as uid: the server's address and a
    // ticket of its secret, masked with the login's key.
    void play(int port, const std::string& uid, const std::string& name) {
        const std::string key = login_key_text(uid, std::string(), "00112233445566778899aabbccddeeff", false);
        settings_set_text(game->settings.user_id, uid.c_str());
        settings_set_text(game->settings.display_name, name.c_str());
        settings_set_text(game->settings.login_key, key.c_str());
        settings_set_text(game->login_server, sizeof(game->login_server), ("127.0.0.1:" + std::to_string(port)).c_str());
        settings_set_text(game->login_token, sizeof(game->login_token), login_ticket_mask(ticket(uid, name), key).c_str());
        game->mod_select.path = driver_data_fname("mod_play.lua");
        game->mod_select.builtin = 1;
        mods_restart(*game, 1, var(4, 0));
        ASSERT_NE(game->runner, nullptr);
    }
    // Frames of the client, the other players stepped beside it and each new markup kept, until done
    // holds; false at a deadline far past the seconds it takes on a quiet machine.
    bool until(const std::function<bool()>& done, int seconds) {
        Clock::time_point end = Clock::now() + load_proof::hang_guard_s(seconds);
        while (!done()) {
            if (Clock::now() > end) return false;
            game_client_loop(*game);
            if (game->runner) game->runner->loop(1.0f / 60);
            mods_loop(*game);
            run(others, 0);
            if (shown.empty() || shown.back() != param("html")) shown.push_back(param("html"));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    void click(const std::string& value) {
        var e(4, 0);
        e["type"] = var("onclick");
        e["value"] = var(value);
        mods_event(*game, e);
    }
    std::string param(const char* name) { return game->mods ? game->mods->params[name].__str__() : std::string(); }
    bool in_round() {
        const std::string uid = game->settings.user_id;
        const Orvane& w = game->world;
        bool seated = false;
        for (int n = 1; n < w.high_water && n < ORVANE_ITEMS && !seated; n++) {
            const Item& item = w.items[n];
            seated = item.in_use == 1 && item.has_user && uid == std::string(item.user_uid, strnlen(item.user_uid, 16));
        }
        return seated && param("state") == "play";
    }

    TempAppData appdata{"addresscap"};
    std::unique_ptr<Game> game;
    std::vector<Online*> others;  // stepped with every frame
    std::vector<std::string> shown;
};

// Turned away while another player holds the address's one connection: the notice once, with no
// "Connecting" after it. Once the other has left, Back and Play again get in, and then Leave ends the
// online game, or the server's death reads as a lost connection, as for any player.
TEST_F(OnlineAddressCap, ARefusedPlayerGetsInLaterAndLeavesOrLosesTheConnectionAsAnyOther) {
    struct Case {
        const char* label;
        bool server_dies;
    } cases[] = {{"leave", false}, {"the server dies", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OnlineServer server("address-cap", {"-per-address", "1"});
        ASSERT_TRUE(server.up()) << server.program->output();
        Online ann(server.port, "u-ann", "Ann");
        ASSERT_TRUE(hear({&ann}, "welcome ")) << server.program->output();
        others = {&ann};

        shown.clear();
        ASSERT_NO_FATAL_FAILURE(play(server.port, "u-bob", "Bob"));
        ASSERT_TRUE(until([&] { return param("html").find(TOO_MANY) != std::string::npos; }, 15))
            << param("html") << "\n" << server.program->output();
        const size_t refused = shown.size();
        // Longer than the client's first quiet retries would wait.
        Clock::time_point later = Clock::now() + std::chrono::seconds(2);
        until([&] { return Clock::now() > later; }, 5);
        EXPECT_EQ(shown.size(), refused) << "the notice stays: " << shown.back();
        EXPECT_EQ(param("state"), "menu");
        EXPECT_EQ(server.count("refusing a connection from 127.0.0.1: it has 1 connections"), 1)
            << server.program->output();

        // Ann goes; Back leaves the online client, and Play gets in.
        ann.net.deinit();
        others.clear();
        click("client:back");
        ASSERT_TRUE(until([&] { return game->client == nullptr; }, 5)) << param("state");
        ASSERT_NO_FATAL_FAILURE(play(server.port, "u-bob", "Bob"));
        ASSERT_TRUE(until([&] { return in_round(); }, 30)) << param("state") << "\n" << server.program->output();
        EXPECT_EQ(param("html").find(TOO_MANY), std::string::npos);

        if (!c.server_dies) {
            click("leave");
            ASSERT_TRUE(until([&] { return game->client == nullptr; }, 5)) << param("state") << " " << param("html");
            EXPECT_EQ(param("state"), "quit");
        } else {
            kill(server.program->pid, SIGKILL);
            EXPECT_EQ(server.program->wait_exit(5000), -1);
            ASSERT_TRUE(until([&] { return param("html").find("Lost the connection to 127.0.0.1:") != std::string::npos; },
                              40))
                << param("state") << " " << param("html");
            EXPECT_EQ(param("state"), "menu");
            click("client:back");
            EXPECT_TRUE(until([&] { return game->client == nullptr; }, 5)) << param("state");
        }
    }
}

bool says_in_round(Program& player) {
    std::string out = player.output();
    return out.find("player: state play") != std::string::npos || out.find("player: state lobby") != std::string::npos;
}

// The online player logs in at the web host as a guest of its device and joins the game server; its
// process is killed and started again from the same device while the server still holds its old
// connection, which takes the address's one place.
TEST(OnlineAddressCapRestart, APlayerWhoseGameWasKilledIsBackAtOnceAndANewcomerIsStillTurnedAway) {
    OnlineServer server("address-cap-restart", {"-per-address", "1"});
    ASSERT_TRUE(server.up()) << server.program->output();
    TempAppData web_folder("address-cap-web");
    WebHostProcess web(web_folder.root, {"-secret-file", server.secret_file, "-game",
                                         "127.0.0.1:" + std::to_string(server.port)});
    ASSERT_NE(web.port, 0);
    const std::vector<std::string> device = {"-web", "127.0.0.1:" + std::to_string(web.port), "-udid",
                                             "0123456789abcdef0123456789abcdef", "-guest", "Crash Test"};

    std::unique_ptr<Program> first(new Program("address-cap-first", device, {}, "ORVANE_PLAYER_BIN"));
    Clock::time_point end = Clock::now() + load_proof::hang_guard_s(30);
    while (!says_in_round(*first) && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(says_in_round(*first)) << first->output() << "\n" << server.program->output();

    kill(first->pid, SIGKILL);
    EXPECT_EQ(first->wait_exit(5000), -1);
    Program again("address-cap-again", device, {}, "ORVANE_PLAYER_BIN");
    ASSERT_TRUE(again.wait_for("player: login ", 20000)) << again.output();
    end = Clock::now() + load_proof::hang_guard_s(20);
    while (!says_in_round(again) && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(says_in_round(again)) << again.output() << "\n" << server.program->output();
    // Back at once, whatever the clock says: the server took the new connection while the old one still
    // held the address's one place (the rejoin closed it), and never turned it away meanwhile. Waiting
    // for the old one's silence to end it would have shown as refusals and no rejoin.
    EXPECT_EQ(server.count("rejoins from 127.0.0.1: closing its 1 other connections"), 1) << server.program->output();
    EXPECT_EQ(server.count("refusing"), 0) << server.program->output();

    // A player of another identity from the address is still turned away.
    Online newcomer(server.port, "u-new", "Newcomer");
    EXPECT_TRUE(hear({&newcomer}, "error " + std::string(TOO_MANY))) << server.program->output();
    EXPECT_FALSE(newcomer.saw("welcome ")) << server.program->output();
    EXPECT_EQ(server.count("refusing a connection from 127.0.0.1: it has 1 connections"), 1)
        << server.program->output();
}

}  // namespace
