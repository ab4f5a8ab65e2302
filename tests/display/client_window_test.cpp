// The windowed client of the mods list against a port where no server runs: it says where it
// connects while the join is under way, then, once the network gives up on the join, that it could
// not connect, with a Back button that leads to the menus. Against a LAN server (data/mod_server.lua)
// a window started with -name joins under that name, and shows the server's status line and the chat
// lines it relays. Screenshots go into the build folder as PNG.
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "chat.h"
#include "display/menus_pages_fixture.h"
#include "menus_play.h"
#include "mods_api.h"
#include "net_program_fixture.h"

namespace {

class ClientWindowTest : public MenusPagesTest {};

TEST_F(ClientWindowTest, ConnectingLineThenTheFailureLineWithTheWayBack) {
    int port = quiet_port();
    ASSERT_NE(port, 0);
    start("OK", {"-port", std::to_string(port)});
    show("menus_main");
    game->view.push("menus_mods", -1);
    screen<MenusMods>("menus_mods")->act("mod_client.lua");
    const std::string where = "127.0.0.1:" + std::to_string(port);

    ASSERT_TRUE(until([&] { return strcmp(game->view.cur, "states_dialog") == 0; }, 5)) << game->view.cur;
    EXPECT_NE(param("html").find("Connecting to " + where + " ..."), std::string::npos) << param("html");
    screenshot("client_connecting.png");

    // The network gives a join that is never answered up after about half a minute.
    ASSERT_TRUE(until([&] { return param("html").find("Could not connect to " + where + ".") != std::string::npos; },
                      45))
        << param("html");
    EXPECT_STREQ(game->view.cur, "states_dialog");
    EXPECT_TRUE(game->mods->log.empty()) << "the player's lines are on the screen, not in the console";
    screenshot("client_could_not_connect.png");

    // Back leaves the client for the menus.
    Widget* back = window_game_by_click(&game->mods->gui, "quit");
    ASSERT_NE(back, nullptr);
    click(back);
    ASSERT_TRUE(until([&] { return strncmp(game->view.cur, "menus_", 6) == 0; }, 5)) << game->view.cur;
}

TEST_F(ClientWindowTest, JoinsALanServerUnderItsNameAndShowsItsStatusAndChat) {
    const int port = net_program::free_port();
    const std::string p = std::to_string(port);
    net_program::Program server("cw-lan-server", {"-headless", "-bind", "127.0.0.1", "-port", p, "-mod",
                                                  net_program::data_file("mod_server.lua"), "-seats", "3"});
    ASSERT_TRUE(server.wait_for("hosting on port " + p, 10000)) << server.output();
    start("OK", {"-port", p, "-name", "Dave"});
    show("menus_main");
    game->view.push("menus_mods", -1);
    screen<MenusMods>("menus_mods")->act("mod_client.lua");
    ASSERT_TRUE(until([&] { return strcmp(game->view.cur, "states_play") == 0; }, 20))
        << game->view.cur << "\n--- server\n" << server.output();
    // The join's line names the player.
    EXPECT_TRUE(server.wait_for(": Dave\n", 5000)) << server.output();
    EXPECT_TRUE(until([&] { return std::string(game->world.status) == "Round 1: players 1, bots 2"; }, 60))
        << game->world.status;

    // Another player joins and says something: the window's status line counts it, its chat shows it.
    net_program::Player tester(port);
    ASSERT_TRUE(until([&] {
        tester.run(5);
        return tester.saw("welcome ");
    }, 60)) << server.output();
    EXPECT_TRUE(until([&] {
        tester.run(5);
        return std::string(game->world.status) == "Round 1: players 2, bots 1";
    }, 60)) << game->world.status << "\n--- server\n" << server.output();
    tester.net.send("", "message", "gl hf", 1);
    auto shown = [&] {
        for (const ChatLine& line : game->chat->lines)
            if (line.text == "<Tester> gl hf") return true;
        return false;
    };
    EXPECT_TRUE(until([&] {
        tester.run(5);
        return game->chat && shown();
    }, 60)) << server.output();
    screenshot("client_lan_round.png");
}

}  // namespace
