// One logged-in player floods the online game server with 10,000 chat lines, or redirects of a
// fleet of its own, a second for 10 s while four others play: the others' round trips stay short
// during the flood and shorter after it, an honest chat line still arrives soon, the server's
// memory grows little, and the log tells of what it dropped in a few lines.
#include "online_players_fixture.h"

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

// The sum of the counts before `what` in the server's "net: dropped from" lines.
int dropped(const std::string& out, const std::string& what) {
    int sum = 0;
    for (size_t line = out.find("net: dropped from "); line != std::string::npos;
         line = out.find("net: dropped from ", line + 1)) {
        size_t end = out.find('\n', line), at = out.find(" " + what, line);
        if (at == std::string::npos || at > end) continue;
        sum += atoi(out.c_str() + out.rfind(' ', at - 1) + 1);
    }
    return sum;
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
    Clock::time_point wait_end = Clock::now() + std::chrono::seconds(20);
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
    int flood_dropped = dropped(out, flood.dropped) + dropped(out, "packets unread");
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

}  // namespace
