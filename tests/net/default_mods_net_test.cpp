// The shipped server and client mods over loopback ENet, as a host and two players meet them: the
// server runs data/mod_server.lua with three seats, a second process joins with data/mod_client.lua,
// and this test's own player takes over a bot's seat, captures a neutral planet and then watches the
// last bot take the galaxy; both players hear the winner.
#include "net_program_fixture.h"

namespace {

using namespace net_program;

TEST(DefaultModsNet, PlayersJoinABotFilledRoundCaptureAndHearTheWinner) {
    int port = free_port();
    std::string p = std::to_string(port);
    Program server("dm-server", {"-headless", "-port", p, "-mod", data_file("mod_server.lua"), "-seats", "3",
                                 "-pace", "8"});
    ASSERT_TRUE(server.wait_for("hosting on port " + p, 10000)) << server.output();

    Program client("dm-client", {"-headless", "-port", p, "-mod", data_file("mod_client.lua")});
    ASSERT_TRUE(client.wait_for("net:welcome", 10000)) << client.output() << "\n--- server\n" << server.output();
    EXPECT_TRUE(client.wait_for("net:you", 5000)) << client.output();
    EXPECT_TRUE(server.wait_for("round with 1 players and 2 bots", 5000)) << server.output();

    // The tester takes over a bot's seat and sends ships at the nearest neutral planet.
    Player player(port);
    int from = 0, target = 0;
    Clock::time_point end = Clock::now() + std::chrono::seconds(30);
    Clock::time_point next_order = Clock::now();
    while (Clock::now() < end && !player.saw("captured tester ")) {
        player.run(100);
        if (Clock::now() < next_order) continue;
        next_order = Clock::now() + std::chrono::milliseconds(1000);
        if (player.pick(&from, &target)) {
            orvane_client_send(&player.net, *player.world, 100, from, target);
        } else {
            player.net.send("", "refresh", "", 1);
        }
    }
    ASSERT_TRUE(player.saw("captured tester ")) << server.output();
    EXPECT_TRUE(player.saw("welcome "));
    EXPECT_TRUE(player.saw("you tester"));
    EXPECT_EQ(player.users(), 4) << "the neutral user and three seats";
    EXPECT_TRUE(client.wait_for("net:captured tester", 5000)) << client.output();

    // Neither player plays on: the last bot takes the galaxy and everybody hears it.
    end = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < end && !player.saw("winner ")) player.run(100);
    ASSERT_TRUE(player.saw("winner ")) << server.output();
    EXPECT_FALSE(player.saw("winner tester"));
    EXPECT_TRUE(client.wait_for("net:winner Bot 3", 5000)) << client.output();
    EXPECT_TRUE(server.wait_for("$ winner: Bot 3", 1000)) << server.output();

    EXPECT_EQ(client.stop(), 0);
    EXPECT_EQ(server.stop(), 0) << server.output();
}

}  // namespace
