// One logged-in player floods the online game server with 10,000 chat lines, or redirects of a
// fleet of its own, a second for 10 s while four others play: the others' round trips stay short
// during the flood and shorter after it, an honest chat line still arrives soon, the server's
// memory grows little, and the log tells of what it dropped in a few lines. A crowd of a hundred
// players chatting each under the rate cannot take the chat from an honest player.
#include <cmath>

#include "net_server.h"
#include "online_players_fixture.h"
#include "sanitized.h"

namespace {

using namespace online_players;

struct FloodCase {
    FloodKind kind;
    const char* name;
    const char* dropped;  // what the log counts of it: "N chat lines", "N orders"
};

void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }

class OnlineFlood : public testing::TestWithParam<FloodCase> {};

int ms_between(Clock::time_point from, Clock::time_point to) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

// AddressSanitizer keeps up to 256 MB of freed memory aside to catch late uses: the churn of a
// flood's packets would fill that and count as the server's own. The server started meanwhile keeps
// 8 MB at most.
struct SmallQuarantine {
    SmallQuarantine() {
        const char* old = getenv("ASAN_OPTIONS");
        if (old) saved = old;
        had = old != nullptr;
        setenv("ASAN_OPTIONS", (saved + (saved.empty() ? "" : ":") + "quarantine_size_mb=8").c_str(), 1);
    }
    ~SmallQuarantine() {
        if (had) setenv("ASAN_OPTIONS", saved.c_str(), 1);
        else unsetenv("ASAN_OPTIONS");
    }
    std::string saved;
    bool had = false;
};

TEST_P(OnlineFlood, TheOthersPlayOnAndTheServerKeepsItsMemory) {
    const FloodCase& flood = GetParam();
    std::unique_ptr<SmallQuarantine> quarantine(new SmallQuarantine());
    OnlineServer server(flood.name);
    quarantine.reset();
    ASSERT_TRUE(server.up()) << server.program->output();
    std::vector<std::unique_ptr<Online>> honest;
    std::vector<Online*> all;
    for (int k = 0; k < 4; k++) {
        honest.emplace_back(new Online(server.port, "honest" + std::to_string(k), "Honest" + std::to_string(k)));
        all.push_back(honest.back().get());
    }
    ASSERT_TRUE(hear(all, "welcome ", 15000)) << server.program->output();

    Flooder mallory(server.port, flood.kind, 10000, 10);
    Clock::time_point wait_end = Clock::now() + load_proof::hang_guard_s(20);
    while (!mallory.says('r') && !mallory.says('x') && Clock::now() < wait_end) run(all, 20);
    ASSERT_TRUE(mallory.says('r')) << "the flooder did not get going: " << mallory.said() << "\n"
                                   << server.program->output();
    Clock::time_point start = Clock::now();
    long base_kb = server.resident_kb(), most_kb = base_kb;
    ASSERT_GT(base_kb, 0);

    // During the flood: each honest player pings four times a second; halfway through one says a line.
    const std::string line = "honest words amid the spam";
    Clock::time_point next_probe = start, said_at{}, heard_at{};
    Clock::time_point flood_end = start + std::chrono::seconds(20);
    bool said = false, heard = false;
    while (Clock::now() < flood_end) {
        run(all, 20);
        most_kb = std::max(most_kb, server.resident_kb());
        if (Clock::now() >= next_probe) {
            for (Online* p : all) p->probe();
            next_probe += std::chrono::milliseconds(250);
        }
        if (!said && Clock::now() >= start + std::chrono::seconds(5)) {
            all[0]->net.send("", "message", line, 1);
            said_at = Clock::now();
            said = true;
        }
        if (said && !heard && all[1]->saw("<Honest0> " + line)) {
            heard_at = Clock::now();
            heard = true;
        }
        if (mallory.says('d')) flood_end = Clock::now();
    }
    ASSERT_TRUE(mallory.says('d')) << "the flood did not end on time";

    // After it: the pings of the last seconds.
    Clock::time_point after_end = flood_end + std::chrono::seconds(5);
    while (Clock::now() < after_end) {
        run(all, 20);
        most_kb = std::max(most_kb, server.resident_kb());
        if (Clock::now() >= next_probe) {
            for (Online* p : all) p->probe();
            next_probe += std::chrono::milliseconds(250);
        }
        if (said && !heard && all[1]->saw("<Honest0> " + line)) {
            heard_at = Clock::now();
            heard = true;
        }
    }

    std::string out = server.program->output();
    printf("%s flood: server memory %ld kB before, at most %ld kB; round trips during it at most", flood.name, base_kb,
           most_kb);
    for (Online* p : all) printf(" %d", p->longest(start, flood_end));
    printf(" ms, after it at most");
    for (Online* p : all)
        printf(" %d", p->longest(flood_end + std::chrono::seconds(2), after_end - std::chrono::seconds(1)));
    int flood_dropped = dropped_in_log(out, flood.dropped) + dropped_in_log(out, "packets unread");
    printf(" ms; the honest line in %d ms; dropped %d\n", heard ? ms_between(said_at, heard_at) : -1, flood_dropped);
    EXPECT_LE(most_kb - base_kb, 64 * 1024) << "kB grown from " << base_kb;
    for (Online* p : all) {
        EXPECT_LT(p->longest(start, flood_end), 3000) << p->uid << " during the flood";
        EXPECT_LT(p->longest(flood_end + std::chrono::seconds(2), after_end - std::chrono::seconds(1)), 2000)
            << p->uid << " after the flood";
    }
    ASSERT_TRUE(heard) << "the honest line never arrived";
    EXPECT_LT(ms_between(said_at, heard_at), 3000);
    // The flood hit the server, and the log told of it in a line every few seconds.
    EXPECT_GE(flood_dropped, 10000) << out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
    EXPECT_LE(server.count("net: dropped from "), 6) << out;
    EXPECT_EQ(server.program->status, -2) << "the server is still up";
}

INSTANTIATE_TEST_SUITE_P(Floods, OnlineFlood,
                         testing::Values(FloodCase{FloodKind::chat, "chat", "chat lines"},
                                         FloodCase{FloodKind::redirects, "redirects", "orders"}),
                         [](const testing::TestParamInfo<FloodCase>& info) { return std::string(info.param.name); });

// A logged-in player of a crowd: the transport only, what it hears read and dropped.
struct CrowdMember {
    CrowdMember(int port, const std::string& uid) {
        net.init("127.0.0.1", port, uid, uid, ticket(uid, uid));
        net.open();
    }
    ~CrowdMember() {
        if (net.opened) net.deinit();
    }
    void step() {
        net.loop(0);
        NetMessage msg;
        while (net.poll(&msg))
            if (msg.type == "welcome") welcomed = true;
    }
    NetClient net;
    bool welcomed = false;
};

// A hundred players of one address chat 4.9 lines a second each (the server takes 5 of one player),
// 390 bytes a line, for 6 s beside two honest players. Every line would go to 101 others; the server
// sends each player 4 KiB of chat a second, shared by those who chat: about 40 bytes a second each,
// against some 480 a crowd line, so after each member's first line hardly any. An honest line reaches
// the other within 3 s; a second line of the same sender right after is past its share, not sent, and
// its sender is told.
TEST(OnlineCrowd, AnHonestLineArrivesWhileAHundredChatUnderTheRate) {
    // The caps per address and on players would turn most of the crowd away; lifted, the chat's own budget shows.
    OnlineServer server("crowd-chat", {"-per-address", "200", "-max-players", "200"});
    ASSERT_TRUE(server.up()) << server.program->output();
    Online ann(server.port, "honest-ann", "Ann"), bob(server.port, "honest-bob", "Bob");
    std::vector<Online*> honest = {&ann, &bob};
    ASSERT_TRUE(hear(honest, "welcome ", 15000)) << server.program->output();

    // The server holds only so many handshakes of one address at once: the crowd joins a batch at a time.
    const int crowd_size = 100;
    std::vector<std::unique_ptr<CrowdMember>> crowd;
    for (int k = 0; k < crowd_size; k += NET_PENDING_PER_ADDRESS) {
        for (int j = k; j < std::min(crowd_size, k + NET_PENDING_PER_ADDRESS); j++)
            crowd.emplace_back(new CrowdMember(server.port, "crowd" + std::to_string(j)));
        Clock::time_point end = Clock::now() + load_proof::hang_guard_s(10);
        bool all = false;
        while (!all && Clock::now() < end) {
            run(honest, 5);
            all = true;
            for (auto& m : crowd) {
                m->step();
                all = all && m->welcomed;
            }
        }
        ASSERT_TRUE(all) << "crowd member " << k << " not seated\n" << server.program->output();
    }
    for (Online* p : honest) p->seen.clear();

    // The share of a core a busy thread gets here: a loaded machine gives the server and the crowd that
    // much of the time they need, and the round trips' bounds grow by as much.
    const double share = load_proof::core_share();
    const std::string filler(380, 'x');
    const std::string first = "honest words amid the crowd", second = "and a second line at once";
    const int seconds = 6;
    Clock::time_point start = Clock::now(), said_at{}, heard_at{}, next_probe = start;
    const long all_lines = static_cast<long>(crowd_size) * 49 * seconds / 10;
    // Every member's first line goes in one round: the server counts them all among those who share
    // at once. Paced over the first 0.2 s, a long round of this process on a busy machine would leave
    // the first few to share the whole relay for seconds, and they would save up for more lines.
    for (long k = 0; k < crowd_size; k++)
        crowd[static_cast<size_t>(k)]->net.send("", "message", filler + " " + std::to_string(k), 1);
    long sent = crowd_size;
    // When Bob last heard a line of the crowd, and how far he has read.
    Clock::time_point last_crowd_line_at = start;
    size_t bob_read = 0;
    auto note_crowd_lines = [&] {
        for (; bob_read < bob.seen.size(); bob_read++)
            if (bob.seen[bob_read].find("<crowd") != std::string::npos) last_crowd_line_at = Clock::now();
    };
    bool said = false, heard = false;
    // This process steps the whole crowd: a busy machine may make one round of it take long, and no
    // round trip can be seen sooner than the round after its answer came. The longest round is the
    // measure's own grain, added to each bound below.
    int longest_round_ms = 0;
    Clock::time_point round_at = start;
    while (Clock::now() - start < std::chrono::seconds(seconds) || sent < all_lines) {
        long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        longest_round_ms = std::max(longest_round_ms, ms_between(round_at, Clock::now()));
        round_at = Clock::now();
        // 4.9 lines a second each, spread over the crowd.
        for (long due = std::min(all_lines, ms * crowd_size * 49 / 10000); sent < due; sent++)
            crowd[static_cast<size_t>(sent % crowd_size)]->net.send("", "message", filler + " " + std::to_string(sent), 1);
        for (auto& m : crowd) m->step();
        run(honest, 1);
        note_crowd_lines();
        if (Clock::now() >= next_probe) {
            for (Online* p : honest) p->probe();
            next_probe += std::chrono::milliseconds(250);
        }
        if (!said && ms >= 2000) {
            ann.net.send("", "message", first, 1);
            said_at = Clock::now();
            said = true;
            // Right after: past her share, however long this process's next round would have been.
            ann.net.send("", "message", second, 1);
        }
        if (said && !heard && bob.saw("<Ann> " + first)) {
            heard_at = Clock::now();
            heard = true;
        }
    }
    Clock::time_point flood_end = Clock::now(), after_end = flood_end + std::chrono::seconds(4);
    int longest_round_after_ms = 0;
    round_at = flood_end;
    while (Clock::now() < after_end) {
        longest_round_after_ms = std::max(longest_round_after_ms, ms_between(round_at, Clock::now()));
        round_at = Clock::now();
        for (auto& m : crowd) m->step();
        run(honest, 5);
        note_crowd_lines();
        if (Clock::now() >= next_probe) {
            for (Online* p : honest) p->probe();
            next_probe += std::chrono::milliseconds(250);
        }
        if (said && !heard && bob.saw("<Ann> " + first)) {
            heard_at = Clock::now();
            heard = true;
        }
    }
    int chat_lines = 0;
    for (const std::string& s : bob.seen) chat_lines += s.compare(0, 5, "chat ") == 0;
    printf("crowd chat: %ld lines sent, Bob got %d; round trips from 2 s into it at most %d %d ms, after it %d %d ms; "
           "the honest line in %d ms; the longest round of the crowd %d ms during it, %d ms after\n",
           sent, chat_lines, ann.longest(start + std::chrono::seconds(2), flood_end),
           bob.longest(start + std::chrono::seconds(2), flood_end),
           ann.longest(flood_end + std::chrono::seconds(2), after_end - std::chrono::seconds(1)),
           bob.longest(flood_end + std::chrono::seconds(2), after_end - std::chrono::seconds(1)),
           heard ? static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(heard_at - said_at).count())
                 : -1,
           longest_round_ms, longest_round_after_ms);
    printf("crowd chat: a busy thread got %.2f of a core\n", share);
    ASSERT_GE(sent, crowd_size * 49 * seconds / 10 - crowd_size);
    ASSERT_TRUE(heard) << "the honest line never arrived";
    const int grain_ms = 2 * std::max(longest_round_ms, longest_round_after_ms);
    EXPECT_LT(ms_between(said_at, heard_at), static_cast<int>(3000 / share) + grain_ms);
    // Once the crowd's first lines are through, honest round trips stay under 2 s, and after it too. The
    // sanitized server and crowd on a small machine take about that long already.
    const int during_ms = static_cast<int>((kSanitized ? 4000 : 2000) / share);
    for (Online* p : honest) {
        EXPECT_LT(p->longest(start + std::chrono::seconds(2), flood_end), during_ms + 2 * longest_round_ms)
            << p->uid << " during the chat";
        EXPECT_LT(p->longest(flood_end + std::chrono::seconds(2), after_end - std::chrono::seconds(1)),
                  2000 + 2 * longest_round_after_ms)
            << p->uid << " after the chat";
    }
    // A first line of each member and Ann's, and past them what the relay's own budget allows, however
    // slowly a busy machine let the server take the lines in: a sender's lines cost at most its starting
    // balance, its refills and one line of overdraft. Newcomers start with the share of those counted so
    // far (4096, 4096 / 2, ... 4096 / 101 bytes); the refills of all senders together come to 4096 bytes a
    // second, counted in whole seconds, for no longer than the server took crowd lines in, which ended
    // before Bob heard the last one. A crowd line costs at least 400 bytes.
    const double crowd_span = std::chrono::duration<double>(last_crowd_line_at - start).count();
    double newcomers = 0;
    for (int k = 1; k <= crowd_size + 1; k++) newcomers += 1.0 / k;
    const int past_first = static_cast<int>(std::ceil(4096 * (newcomers + crowd_span + 2) / 400));
    printf("crowd chat: Bob heard the crowd's last line %.1f s into it; at most %d lines past the first ones\n",
           crowd_span, past_first);
    EXPECT_LE(chat_lines, crowd_size + 1 + past_first) << "lines relayed past the budget";
    EXPECT_TRUE(ann.saw("message Not sent: ")) << "the sender is told";
    EXPECT_FALSE(bob.saw("<Ann> " + second)) << "a line past the sender's share";
    EXPECT_EQ(server.program->status, -2) << "the server is still up";
}

}  // namespace
