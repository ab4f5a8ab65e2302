// A LAN round as the README sets it up: the program serves data/mod_server.lua and two players join
// with data/mod_client.lua under their -name. The server names them, every player's status line and
// chat come from the server, each player's result names the round's winner by name, and a server
// whose mod fails and starts again (-crash restart) gets its players back.
#include <fstream>
#include <string>
#include <vector>

#include "net_program_fixture.h"

namespace {

using namespace net_program;

// How often text stands in the program's output.
int occurrences(Program& program, const std::string& text) {
    const std::string out = program.output();
    int n = 0;
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) n++;
    return n;
}

// The rest of the line after the last occurrence of text in the output; "" when there is none.
std::string after_last(Program& program, const std::string& text) {
    const std::string out = program.output();
    size_t at = out.rfind(text);
    if (at == std::string::npos) return "";
    at += text.size();
    return out.substr(at, out.find('\n', at) - at);
}

// Waits until text stands at least n times in the output; false when only a hang is that slow.
bool wait_count(Program& program, const std::string& text, int n, int ms) {
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    while (occurrences(program, text) < n) {
        if (Clock::now() > end || program.wait_exit(0) != -2) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(LanRound, TwoNamedPlayersEachReadTheWinnerByName) {
    int port = free_port();
    std::string p = std::to_string(port);
    // Two seats, quick rounds decided by ships: the two players, who never move, hold both seats.
    Program server("lan-server", {"-headless", "-bind", "127.0.0.1", "-port", p, "-mod", data_file("mod_server.lua"),
                                  "-seats", "2", "-pace", "8", "-round", "40"});
    ASSERT_TRUE(server.wait_for("hosting on port " + p, 30000)) << server.output();
    Program dave("lan-dave", {"-headless", "-port", p, "-mod", data_file("mod_client.lua"), "-name", "Dave"});
    ASSERT_TRUE(dave.wait_for("net:welcome", 30000)) << dave.output() << "\n--- server\n" << server.output();
    Program erin("lan-erin", {"-headless", "-port", p, "-mod", data_file("mod_client.lua"), "-name", "Erin"});
    ASSERT_TRUE(erin.wait_for("net:welcome", 30000)) << erin.output() << "\n--- server\n" << server.output();
    EXPECT_NE(server.output().find(": Dave"), std::string::npos) << "the join's line names the player";
    EXPECT_NE(server.output().find(": Erin"), std::string::npos);

    // The server's status line reaches both.
    EXPECT_TRUE(dave.wait_for("net:status Round ", 30000)) << dave.output();
    EXPECT_TRUE(erin.wait_for("net:status Round ", 30000)) << erin.output();

    // The first round that ends once Erin has a seat is both players' round.
    const int winners = occurrences(server, "$ winner: ");
    ASSERT_TRUE(wait_count(server, "$ winner: ", winners + 1, 60000)) << server.output();
    const std::string winner = after_last(server, "$ winner: ");
    ASSERT_TRUE(winner == "Dave" || winner == "Erin") << winner;
    Program& won = winner == "Dave" ? dave : erin;
    Program& lost = winner == "Dave" ? erin : dave;
    EXPECT_TRUE(won.wait_for("result: Victory!", 30000)) << won.output();
    EXPECT_TRUE(lost.wait_for("result: " + winner + " wins", 30000)) << lost.output();
    // The winner's uid is no name to show.
    const std::string uid = after_last(won, "net:you ");
    ASSERT_FALSE(uid.empty()) << won.output();
    EXPECT_EQ(lost.output().find("result: " + uid), std::string::npos) << lost.output();

    EXPECT_EQ(dave.stop(), 0);
    EXPECT_EQ(erin.stop(), 0);
    EXPECT_EQ(server.stop(), 0) << server.output();
}

// A chat line goes to every player with its sender's name; the status line counts the round's
// players and bots.
TEST(LanRound, ChatAndStatusComeFromTheServer) {
    int port = free_port();
    std::string p = std::to_string(port);
    Program server("lan-chat-server", {"-headless", "-bind", "127.0.0.1", "-port", p, "-mod",
                                       data_file("mod_server.lua"), "-seats", "3"});
    ASSERT_TRUE(server.wait_for("hosting on port " + p, 30000)) << server.output();
    Program dave("lan-chat-dave", {"-headless", "-port", p, "-mod", data_file("mod_client.lua"), "-name", "Dave"});
    ASSERT_TRUE(dave.wait_for("net:welcome", 30000)) << dave.output() << "\n--- server\n" << server.output();
    EXPECT_TRUE(dave.wait_for("net:status Round 1: players 1, bots 2", 30000)) << dave.output();

    Player tester(port);
    Clock::time_point end = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < end && !tester.saw("welcome ")) tester.run(50);
    ASSERT_TRUE(tester.saw("welcome ")) << server.output();
    EXPECT_TRUE(dave.wait_for("net:status Round 1: players 2, bots 1", 30000)) << dave.output();

    tester.net.send("", "message", "gl hf", 1);
    auto own_line = [&] {
        for (const std::string& s : tester.seen)
            if (s.compare(0, 5, "chat ") == 0 && s.find("<Tester> gl hf") != std::string::npos) return true;
        return false;
    };
    end = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < end && !own_line()) tester.run(50);
    EXPECT_TRUE(own_line()) << "the sender reads its own line as the others do\n" << server.output();
    EXPECT_TRUE(dave.wait_for("<Tester> gl hf", 30000)) << dave.output() << "\n--- server\n" << server.output();

    EXPECT_EQ(dave.stop(), 0);
    EXPECT_EQ(server.stop(), 0) << server.output();
}

// The server's mod fails once a player chats "fail"; -crash restart starts it again, which drops every
// player, and the client joins again by itself and is seated in the new round.
TEST(LanRound, PlayersComeBackAfterTheServersModStartsAgain) {
    TempAppData mods("lan-restart-mods");
    for (const char* name : {"mod_server.lua", "mod_common.lua"})
        std::filesystem::copy_file(data_file(name), mods.root / name);
    std::ofstream(mods.root / "failing_server.lua")
        << "require(\"mod_server\")\n"
           "local base_event = event\n"
           "function event(e)\n"
           "    if e.type == \"net:message\" and e.value == \"fail\" then error(\"failing on purpose\") end\n"
           "    base_event(e)\n"
           "end\n";
    int port = free_port();
    std::string p = std::to_string(port);
    Program server("lan-restart-server", {"-headless", "-bind", "127.0.0.1", "-port", p, "-crash", "restart", "-mod",
                                          (mods.root / "failing_server.lua").string()});
    ASSERT_TRUE(server.wait_for("hosting on port " + p, 30000)) << server.output();
    Program dave("lan-restart-dave", {"-headless", "-port", p, "-mod", data_file("mod_client.lua"), "-name", "Dave"});
    ASSERT_TRUE(dave.wait_for("net:welcome", 30000)) << dave.output() << "\n--- server\n" << server.output();

    {
        Player tester(port);
        Clock::time_point end = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < end && !tester.saw("welcome ")) tester.run(50);
        ASSERT_TRUE(tester.saw("welcome ")) << server.output();
        tester.net.send("", "message", "fail", 1);
        tester.run(200);
    }
    ASSERT_TRUE(server.wait_for("restarting in 1 s", 30000)) << server.output();
    ASSERT_TRUE(wait_count(server, "hosting on port " + p, 2, 30000)) << server.output();
    // Dave's connection went with the mod; he joins again and plays the new round.
    EXPECT_TRUE(wait_count(dave, "net:welcome", 2, 60000)) << dave.output() << "\n--- server\n" << server.output();
    EXPECT_GE(occurrences(dave, "joining 127.0.0.1:" + p), 2) << dave.output();
    EXPECT_NE(after_last(server, "round with ").find("1 players"), std::string::npos) << server.output();

    EXPECT_EQ(dave.stop(), 0);
    EXPECT_EQ(server.stop(), 0) << server.output();
}

}  // namespace
