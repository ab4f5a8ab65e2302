// The game itself, a headless run whose mod asks the web API, against a web host on 127.0.0.1 that
// misbehaves: a reply of 500 MB sent as fast as the game reads and one trickled at a byte a second
// both end as failures within 35 s, while the game's memory stays under 256 MB and it runs on; a
// whole reply on a connection the host keeps open is taken at once.
#include <gtest/gtest.h>

#include <fstream>

#include "misbehaving_process.h"
#include "misbehaving_web_host.h"

namespace {

using namespace net_program;

const long long kHuge = 500LL * 1000 * 1000;

TEST(WebReplyLimits, AHugeReplyAndATrickledOneEndInTimeWithinBoundedMemory) {
    MisbehavingWebHost host([](const std::string& action) {
        MisbehavingAnswer a;
        a.head = "HTTP/1.0 200 OK\r\nX-Response: OK\r\nX-Type: " + action + "\r\n\r\n";
        if (action == "huge") a.filler_bytes = kHuge;
        if (action == "trickle") a.filler_bytes = -1, a.trickle_ms = 1000;
        return a;
    });
    TempAppData mods("limits-mod");
    std::string mod = (mods.root / "asks.lua").string();
    // Both at once, as a mod's actions.
    std::ofstream(mod) << "function init() ov_api_call('huge', '') ov_api_call('trickle', '') print('asked') end\n"
                          "function loop(t) end\n"
                          "function event(e) end\n";
    Program game("limits-game", {"-headless", "-port", std::to_string(free_port()), "-web",
                                 "127.0.0.1:" + std::to_string(host.port), "-mod", mod});
    ASSERT_TRUE(game.wait_for("asked", 10000)) << game.output();

    MisbehavingVisit huge, trickle;
    ASSERT_TRUE(host.wait_over("huge", 40000, &huge)) << game.output();
    ASSERT_TRUE(host.wait_over("trickle", 40000, &trickle)) << game.output();
    double huge_s = std::chrono::duration<double>(huge.end - huge.start).count();
    double trickle_s = std::chrono::duration<double>(trickle.end - trickle.start).count();
    printf("500 MB reply: left after %.1f s and %lld bytes; trickle: left after %.1f s and %lld bytes\n", huge_s,
           huge.sent, trickle_s, trickle.sent);
    EXPECT_TRUE(huge.client_left);
    EXPECT_LT(huge_s, 35.0);
    EXPECT_LT(huge.sent, kHuge / 4) << "the game stopped reading at its cap";
    EXPECT_TRUE(trickle.client_left);
    EXPECT_GT(trickle_s, 20.0) << "a reply still coming is given its time";
    EXPECT_LT(trickle_s, 35.0);

    std::string out = game.output();
    EXPECT_NE(out.find("ryn_web: reply larger than 33554432 bytes"), std::string::npos) << out;
    EXPECT_NE(out.find("timeout :: state = 3"), std::string::npos) << out;
    EXPECT_EQ(out.find("api:huge"), std::string::npos);

    long peak_kb = misbehaving_stop_for_peak_kb(game);
    printf("peak memory of the game: %ld KB\n", peak_kb);
    EXPECT_EQ(game.status, 0) << game.output();
    EXPECT_GT(peak_kb, 0);
    EXPECT_LT(peak_kb, 256 * 1024);
}

// The host sends a whole reply with its Content-Length and keeps the connection open: the game takes
// the reply as soon as it is all there, not after its 30 s, and leaves the connection.
TEST(WebReplyLimits, AWholeReplyOnAConnectionKeptOpenIsTakenAtOnce) {
    const std::string body(300 * 1024, 'w');  // more than a frame reads, so it spans several
    MisbehavingWebHost host([&body](const std::string& action) {
        MisbehavingAnswer a;
        a.head = "HTTP/1.0 200 OK\r\nX-Response: OK\r\nX-Type: " + action +
                 "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        a.hold = true;
        return a;
    });
    TempAppData mods("held-mod");
    std::string mod = (mods.root / "asks.lua").string();
    std::ofstream(mod) << "function init() ov_api_call('held', '') print('asked') end\n"
                          "function loop(t) end\n"
                          "function event(e) if e.type == 'api:held' then print('held reply ' .. #e.value) end end\n";
    Program game("held-game", {"-headless", "-port", std::to_string(free_port()), "-web",
                               "127.0.0.1:" + std::to_string(host.port), "-mod", mod});
    ASSERT_TRUE(game.wait_for("asked", 10000)) << game.output();
    Clock::time_point asked = Clock::now();
    ASSERT_TRUE(game.wait_for("held reply", 25000)) << game.output();
    double took = std::chrono::duration<double>(Clock::now() - asked).count();

    MisbehavingVisit visit;
    ASSERT_TRUE(host.wait_over("held", 5000, &visit)) << "the game left the connection";
    printf("a whole reply on a connection kept open: taken in %.1f s\n", took);
    EXPECT_LT(took, 10.0) << "well before the 30 s of a reply that never ends";
    EXPECT_TRUE(visit.client_left);
    const std::string head = "HTTP/1.0 200 OK\r\nX-Response: OK\r\nX-Type: held\r\nContent-Length: 307200\r\n\r\n";
    EXPECT_EQ(visit.sent, static_cast<long long>(head.size() + body.size()));
    std::string out = game.output();
    EXPECT_NE(out.find("held reply 307200\n"), std::string::npos) << out.substr(0, 3000);
    EXPECT_EQ(out.find("timeout :: state"), std::string::npos) << out.substr(0, 3000);
    EXPECT_GT(misbehaving_stop_for_peak_kb(game), 0) << "the game ends on SIGTERM";
    EXPECT_EQ(game.status, 0) << game.output();
}

}  // namespace
