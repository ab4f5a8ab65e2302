// The dedicated server as players and hosts meet it: the program serves data/mod_server.lua, a second
// process running data/mod_client.lua joins it, and this test's own client captures a neutral planet
// with "send" orders; the crash policies; a signal ends the server in its normal shutdown order; -bind
// keeps the server to one address.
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
    // The pauses before the second and third start take 3 s of it.
    Clock::time_point end = Clock::now() + std::chrono::seconds(30);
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

// A mod that fails at once is started again after a pause that doubles with each failure in a row:
// the server's own lines tell each pause, and exactly one start comes between two failures.
TEST(DedicatedServer, CrashRestartWaitsLongerAfterEachFailureInARow) {
    TempAppData mods("ded-pacing");
    std::string failing = (mods.root / "fail.lua").string();
    std::ofstream(failing) << "function init() print('started') end\nfunction loop(t) error('boom') end\n";

    Program restarts("ded-pacing", {"-headless", "-crash", "restart", "-mod", failing});
    // 1 + 2 + 4 s of pauses before the fourth failure; only a hang takes a minute.
    ASSERT_TRUE(restarts.wait_for("restarting in 8 s (failure 4 in a row)", 60000)) << restarts.output();
    kill(restarts.pid, SIGINT);
    EXPECT_EQ(restarts.wait_exit(10000), 0);

    // The starts and the failures in the order the server wrote them.
    std::vector<std::string> events;
    std::istringstream lines(restarts.output());
    for (std::string line; std::getline(lines, line);) {
        if (line.find("$ started") != std::string::npos) events.push_back("started");
        size_t at = line.find("mod failed: restarting in ");
        if (at != std::string::npos) events.push_back(line.substr(at + strlen("mod failed: ")));
    }
    const std::vector<std::string> expected = {
        "started", "restarting in 1 s (failure 1 in a row)",
        "started", "restarting in 2 s (failure 2 in a row)",
        "started", "restarting in 4 s (failure 3 in a row)",
        "started", "restarting in 8 s (failure 4 in a row)",
    };
    ASSERT_GE(events.size(), expected.size()) << restarts.output();
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + expected.size()), expected)
        << restarts.output();
}

// Whether a UDP socket can be bound to ip here: the address is one of this machine's.
bool local_address(const std::string& ip) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    bool ok = inet_pton(AF_INET, ip.c_str(), &address.sin_addr) == 1 &&
              bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(s);
    return ok;
}

// Every address by default; with -bind only that one: at another address of this machine (a second
// loopback address, which Linux routes to lo, or the machine's own outside address) nothing listens,
// and a client there gets no connection. Each server first answers where it should, so a silence
// elsewhere is not a slow start.
TEST(DedicatedServer, ListensWhereItIsTold) {
    const std::string outside = outside_address();
    struct Case {
        const char* bind;
        const char* answers;
        std::vector<std::string> taken, free;
    } cases[] = {
        {nullptr, "127.0.0.1", {"127.0.0.2", outside}, {}},
        {"127.0.0.1", "127.0.0.1", {}, {"127.0.0.2", outside}},
        {"127.0.0.2", "127.0.0.2", {}, {"127.0.0.1", outside}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bind ? c.bind : "every address");
        const int port = free_port();
        const std::string p = std::to_string(port);
        std::vector<std::string> args{"-headless", "-port", p, "-mod", data_file("mod_server.lua")};
        if (c.bind) args.insert(args.end(), {"-bind", c.bind});
        Program server("ded-bind", args);
        ASSERT_TRUE(server.wait_for("hosting on port " + p, 10000)) << server.output();
        if (c.bind) {
            EXPECT_NE(server.output().find("hosting on port " + p + " at " + c.bind), std::string::npos);
        }
        EXPECT_TRUE(enet_answers(c.answers, port, 5000)) << server.output();
        EXPECT_TRUE(udp_taken(c.answers, port));
        for (const std::string& ip : c.taken) {
            if (!ip.empty()) {
                EXPECT_TRUE(udp_taken(ip, port)) << "at " << ip;
            }
        }
        for (const std::string& ip : c.free) {
            if (ip.empty()) continue;
            EXPECT_FALSE(udp_taken(ip, port)) << "at " << ip;
            EXPECT_FALSE(enet_answers(ip, port, 1500)) << "at " << ip;
        }
        EXPECT_EQ(server.stop(), 0) << server.output();
    }
}

// An address that is not this machine's, or a text that names none, ends the server with a line
// saying so, never a server listening on every address instead.
TEST(DedicatedServer, AnAddressItCannotListenOnEndsIt) {
    struct Case {
        std::string bind, says;
    } cases[] = {{"203.0.113.77", "cannot listen on 203.0.113.77 port "},
                 {"no such host.invalid", "cannot listen on \"no such host.invalid\": no such address"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bind);
        if (local_address(c.bind)) continue;  // the machine's own, after all
        const int port = free_port();
        Program server("ded-bind-bad", {"-headless", "-bind", c.bind, "-port", std::to_string(port), "-mod",
                                        data_file("mod_server.lua")});
        // A name is looked up first, which may wait on the resolver.
        EXPECT_NE(server.wait_exit(30000), 0) << server.output();
        EXPECT_NE(server.output().find(c.says), std::string::npos) << server.output();
        EXPECT_EQ(server.output().find("hosting on port"), std::string::npos) << server.output();
        EXPECT_FALSE(udp_taken("127.0.0.1", port));
    }
}

}  // namespace
