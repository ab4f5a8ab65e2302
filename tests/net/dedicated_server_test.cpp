// The dedicated server as players and hosts meet it: the program serves data/mod_server.lua, a second
// process running data/mod_client.lua joins it, and this test's own client captures a neutral planet
// with "send" orders; the crash policies; a signal ends the server in its normal shutdown order.
#include "net_program_fixture.h"

namespace {

using namespace net_program;

TEST(DedicatedServer, ServesAModClientAndAPlayerWhoCapturesANeutralPlanet) {
    int port = free_port();
    std::string p = std::to_string(port);
    Program server("ded-server", {"-headless", "-port", p, "-mod", data_file("mod_server.lua")});
    ASSERT_TRUE(server.wait_for("hosting on port " + p, 10000)) << server.output();

    Program client("ded-client", {"-headless", "-port", p, "-mod", data_file("mod_client.lua")});
    ASSERT_TRUE(client.wait_for("net:welcome", 10000)) << client.output() << "\n--- server\n" << server.output();
    EXPECT_TRUE(server.wait_for("net:hello from", 5000)) << server.output();

    Player player(port);
    int home = 0, target = 0;
    Clock::time_point end = Clock::now() + std::chrono::seconds(30);
    Clock::time_point next_order = Clock::now();
    while (Clock::now() < end && !player.saw("captured tester ")) {
        player.run(100);
        if (!player.pick(&home, &target)) {
            // Once a second the server answers a request for the whole world.
            if (Clock::now() >= next_order) {
                player.net.send("", "refresh", "", 1);
                next_order = Clock::now() + std::chrono::milliseconds(1000);
            }
            continue;
        }
        if (Clock::now() >= next_order) {
            orvane_client_send(&player.net, *player.world, 100, home, target);
            next_order = Clock::now() + std::chrono::milliseconds(1500);
        }
    }
    ASSERT_TRUE(player.saw("captured tester ")) << "home " << home << " target " << target << "\n"
                                                 << server.output();
    EXPECT_TRUE(player.saw("welcome "));
    EXPECT_TRUE(client.wait_for("net:captured tester", 5000)) << client.output();
    EXPECT_TRUE(server.wait_for("captured ", 1000));

    kill(client.pid, SIGTERM);
    EXPECT_EQ(client.wait_exit(10000), 0);
    kill(server.pid, SIGTERM);
    EXPECT_EQ(server.wait_exit(10000), 0) << server.output();
    std::string log = server.log();
    EXPECT_NE(log.find("net:leave from"), std::string::npos) << "the client's leave reached the server mod";
    EXPECT_NE(log.find("shutting down"), std::string::npos) << log;
}

TEST(DedicatedServer, CrashPolicies) {
    TempAppData mods("ded-mods");
    std::string failing = (mods.root / "fail.lua").string();
    std::ofstream(failing) << "function init() print('started') end\nfunction loop(t) error('boom') end\n";

    Program exits("ded-exit", {"-headless", "-crash", "exit", "-mod", failing});
    EXPECT_NE(exits.wait_exit(10000), 0) << exits.output();
    EXPECT_NE(exits.wait_exit(0), -2);
    EXPECT_NE(exits.output().find("mod failed: exiting"), std::string::npos) << exits.output();

    Program restarts("ded-restart", {"-headless", "-crash", "restart", "-mod", failing});
    Clock::time_point end = Clock::now() + std::chrono::seconds(10);
    auto count = [&] {
        std::string text = restarts.output();
        int n = 0;
        for (size_t at = text.find("$ started"); at != std::string::npos; at = text.find("$ started", at + 1)) n++;
        return n;
    };
    while (Clock::now() < end && count() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(count(), 3) << restarts.output();
    kill(restarts.pid, SIGINT);
    EXPECT_EQ(restarts.wait_exit(10000), 0);
    std::string log = restarts.log();
    EXPECT_NE(log.find("shutting down"), std::string::npos);
}

}  // namespace
