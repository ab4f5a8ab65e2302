// Only the server's transport says who joined and who left. A logged-in player who sends "leave",
// "join" and the other notices itself is not heard: the round goes on for the others, the server
// goes idle once every real player has gone, and the log tells of the forged notices in a line or
// two with the sender's name escaped, as it shows the id of a client turned away for its ticket.
#include "online_players_fixture.h"

namespace {

using namespace online_players;

TEST(OnlineForgedNotices, AreNotCountedAndTheServerIdlesWhenAllHaveGone) {
    OnlineServer server("forged-notices");
    ASSERT_TRUE(server.up()) << server.program->output();
    // A name with a line feed in it, as a ticket of our own can carry it.
    const std::string forger_name = "Mal\nlory";
    std::unique_ptr<Online> ann(new Online(server.port, "ann", "Ann"));
    std::unique_ptr<Online> mallory(new Online(server.port, "mallory", forger_name));
    ASSERT_TRUE(hear({ann.get(), mallory.get()}, "welcome ")) << server.program->output();
    ASSERT_TRUE(hear({ann.get()}, "state play"));
    run({ann.get(), mallory.get()}, 1000);
    ASSERT_GT(ann->planets(), 0);
    EXPECT_EQ(server.count("round with "), 1) << server.program->output();

    // Fifty forged leaves would have counted both players out and emptied the world under Ann.
    ann->seen.clear();
    // (A client's "disconnect" closes its own connection, as ever.)
    for (const char* kind : {"connect", "error", "challenge", "rejoin"}) mallory->net.send("", kind, "", 1);
    for (int k = 0; k < 50; k++) mallory->net.send("", "leave", "", 1);
    run({ann.get(), mallory.get()}, 3000);
    // Her seat is still hers (an emptied world would have none), whatever the bots took meanwhile.
    EXPECT_NE(ann->me(), 0) << "the round was taken from under a player still in it";
    EXPECT_FALSE(ann->saw("state idle"));
    EXPECT_EQ(mallory->net.opened, 1) << "a forged notice is not heard; the sender stays";

    // Forged joins would have kept the count above 0 after everyone had gone.
    for (int k = 0; k < 5; k++) mallory->net.send("", "join", "", 1);
    run({ann.get(), mallory.get()}, 1000);
    ann.reset();
    mallory.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    // Idle: the next player to come starts a round of its own rather than taking a bot's seat.
    int rounds = server.count("round with ");
    Online bob(server.port, "bob", "Bob");
    ASSERT_TRUE(hear({&bob}, "welcome ")) << server.program->output();
    ASSERT_TRUE(hear({&bob}, "status Round 2: players 1, bots 3")) << server.program->output();
    EXPECT_EQ(server.count("round with "), rounds + 1) << server.program->output();
    EXPECT_EQ(server.count("round with 1 players"), 2) << server.program->output();

    // The log names the forger escaped, in a line or two rather than one per notice: every forged
    // notice is counted once some NET_LIMIT_LOG_MS have passed.
    auto forged = [&] {
        std::string out = server.program->output();
        const std::string tail = " notices only the server sends";
        int sum = 0;
        for (size_t at = out.find(tail); at != std::string::npos; at = out.find(tail, at + 1))
            sum += atoi(out.c_str() + out.rfind(' ', at - 1) + 1);
        return sum;
    };
    Clock::time_point told_by = Clock::now() + std::chrono::seconds(8);
    while (forged() < 4 + 50 + 5 && Clock::now() < told_by) run({&bob}, 100);
    EXPECT_EQ(forged(), 4 + 50 + 5) << server.program->output();
    std::string out = server.program->output();
    EXPECT_NE(out.find("net: dropped from mallory|Mal\\x0alory at 127.0.0.1: "), std::string::npos) << out;
    EXPECT_LE(server.count("net: dropped from "), 3) << out;
    EXPECT_EQ(out.find("\nlory"), std::string::npos) << "no client byte starts a line";

    // Nor does the id of a client turned away for its ticket.
    NetClient stranger;
    stranger.init("127.0.0.1", server.port, "evil\nuid", "Eve", "0123456789abcde");
    stranger.open();
    stranger.send("", "hello", "", 1);
    auto refused = [&] {
        return server.program->output().find("evil\\x0auid|Eve from 127.0.0.1") != std::string::npos;
    };
    Clock::time_point refused_by = Clock::now() + std::chrono::seconds(5);
    while (!refused() && Clock::now() < refused_by) {
        stranger.loop(5);
        NetMessage m;
        while (stranger.poll(&m)) {
        }
    }
    EXPECT_TRUE(refused()) << server.program->output();
    EXPECT_EQ(server.program->output().find("\nuid|"), std::string::npos);
    if (stranger.opened) stranger.deinit();
}

}  // namespace
