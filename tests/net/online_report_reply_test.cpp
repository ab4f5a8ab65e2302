// The online game server (data/mod_online.lua) run as its program, its round reports answered by a web
// host on 127.0.0.1 that sends 500 MB for each: the server reads no more than a report's answer may
// take, keeps the report in its outbox, keeps its player and plays the next round, its memory under
// 256 MB.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "login_keys.h"
#include "misbehaving_process.h"
#include "misbehaving_web_host.h"
#include "net_pack.h"

namespace {

using namespace net_program;

const char* const SECRET = "7e1d0c2b3a4958676f5e4d3c2b1a0918";

// Runs the player until it has heard n winners; false when they did not come within ms.
bool hear_winners(Player& player, size_t n, int ms) {
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        player.run(50);
        size_t heard = 0;
        for (const std::string& s : player.seen)
            if (s.compare(0, 7, "winner ") == 0) heard++;
        if (heard >= n) return true;
    }
    return false;
}

// Writes the secret under root and makes root/server, the game server's user folder; returns the
// command line of a server on game_port that reports its short rounds to the web host on web_port.
std::vector<std::string> reporting_server_args(const std::filesystem::path& root, int game_port, int web_port) {
    std::string secret_file = (root / "secret.txt").string();
    std::ofstream(secret_file) << SECRET << "\n";
    std::filesystem::create_directories(root / "server");
    return {"-headless", "-port", std::to_string(game_port), "-secret-file", secret_file, "-mod",
            data_file("mod_online.lua"), "-web", "127.0.0.1:" + std::to_string(web_port), "-round", "3",
            "-pace", "4", "-break", "1"};
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

TEST(OnlineReportReply, AnAnswerOf500MBLeavesTheServerPlaying) {
    MisbehavingWebHost host([](const std::string&) {
        MisbehavingAnswer a;
        a.head = "HTTP/1.0 200 OK\r\nX-Response: OK\r\nX-Type: report\r\n\r\n";
        a.filler_bytes = 500LL * 1000 * 1000;
        return a;
    });
    TempAppData files("report-reply");
    std::filesystem::path appdata = files.root / "server";
    int game_port = free_port();
    Program server("report-reply-server", reporting_server_args(files.root, game_port, host.port), appdata);
    ASSERT_TRUE(server.wait_for("hosting on port " + std::to_string(game_port), 10000)) << server.output();

    Player ann(game_port, login_ticket(SECRET, "tester", "Tester", login_ticket_window(time(nullptr))), "tester", "Tester");
    ASSERT_TRUE(hear_winners(ann, 1, 30000)) << server.output();
    // The report's answer is read up to its cap and fails; the outbox keeps the round.
    ASSERT_TRUE(server.wait_for("not taken: ", 10000)) << server.output();
    MisbehavingVisit visit;
    ASSERT_TRUE(host.wait_over("report", 10000, &visit));
    EXPECT_TRUE(visit.client_left);
    EXPECT_LT(visit.sent, 100LL * 1000 * 1000) << "the server stopped reading at the cap";
    EXPECT_NE(server.output().find("ryn_web: reply larger than 65536 bytes"), std::string::npos) << server.output();

    // The player is still in, and the next round is played and reported (and fails) too.
    size_t winners = 0;
    for (const std::string& s : ann.seen)
        if (s.compare(0, 7, "winner ") == 0) winners++;
    ASSERT_TRUE(hear_winners(ann, winners + 1, 30000)) << server.output();
    EXPECT_NE(ann.user("tester"), 0) << "the player still has a seat";
    std::string outbox = read_file(appdata / "Orvane 2" / ("round-reports-" + std::to_string(game_port) + ".json"));
    EXPECT_NE(outbox.find("report"), std::string::npos) << outbox;
    EXPECT_EQ(server.output().find("reported round"), std::string::npos) << server.output();

    long peak_kb = misbehaving_stop_for_peak_kb(server);
    printf("%zu tries answered with 500 MB; peak memory of the server: %ld KB\n",
           count(server.output(), "not taken: "), peak_kb);
    EXPECT_EQ(server.status, 0) << server.output();
    EXPECT_GT(peak_kb, 0);
    EXPECT_LT(peak_kb, 256 * 1024);
}

// The host's refusal of a report, its X-Error holding control and escape bytes, is logged escaped.
TEST(OnlineReportReply, TheHostsErrorIsLoggedEscaped) {
    MisbehavingWebHost host([](const std::string&) {
        MisbehavingAnswer a;
        a.head = "HTTP/1.0 200 OK\r\nX-Response: OK\r\nX-Type: report\r\n"
                 "X-Error: Report refused: \x1b[2Jforged\x01\x7f \xc3\xa9\\.\r\nContent-Length: 0\r\n\r\n";
        return a;
    });
    TempAppData files("report-error");
    std::filesystem::path appdata = files.root / "server";
    int game_port = free_port();
    Program server("report-error-server", reporting_server_args(files.root, game_port, host.port), appdata);
    ASSERT_TRUE(server.wait_for("hosting on port " + std::to_string(game_port), 10000)) << server.output();
    Player ann(game_port, login_ticket(SECRET, "tester", "Tester", login_ticket_window(time(nullptr))), "tester", "Tester");
    ASSERT_TRUE(hear_winners(ann, 1, 30000)) << server.output();
    ASSERT_TRUE(server.wait_for("not taken: Report refused: ", 10000)) << server.output();
    std::string out = server.output();
    EXPECT_NE(out.find("not taken: Report refused: \\x1b[2Jforged\\x01\\x7f \\xc3\\xa9\\x5c.; next try in "),
              std::string::npos) << out;
    EXPECT_EQ(out.find("\x1b"), std::string::npos) << "no raw escape byte";
    EXPECT_EQ(server.stop(), 0);
}

}  // namespace
