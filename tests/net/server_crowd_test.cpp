// A crowd of identities from one address against the online game server, each within its own rates:
// the address holds only so many connections, the server only so many players (a joiner past them
// reads why), redirects of many fleets leave the honest players' round trips short, and tickets
// reconnecting in a loop grow the server's log files little.
#include <filesystem>

#include "net_log.h"
#include "online_players_fixture.h"

namespace {

using namespace online_players;

std::vector<Online*> pointers(const std::vector<std::unique_ptr<Online>>& players) {
    std::vector<Online*> all;
    for (const auto& p : players) all.push_back(p.get());
    return all;
}

// Whether the player heard its seat or was turned away (its "error", or the transport's goodbye).
bool settled(Online& p) { return p.saw("welcome ") || p.saw("error ") || p.saw("disconnect"); }

// Players named prefix0, prefix1 ... join from 127.0.0.1, eight at a time (the server lets one
// address have only so many handshakes open); each batch is stepped until all of it has settled.
// The others and the batches before go on being stepped: a connection left unanswered for 5 s, as a
// busy machine makes a late batch take, is one the server rightly gives up on.
void join_crowd(std::vector<std::unique_ptr<Online>>& into, const std::vector<Online*>& others_in, int port,
                const std::string& prefix, int count) {
    std::vector<Online*> others = others_in;
    for (const auto& p : into) others.push_back(p.get());
    for (int k = 0; k < count; k += 8) {
        if (k > 0)
            for (size_t j = into.size() - 8; j < into.size(); j++) others.push_back(into[j].get());
        std::vector<Online*> batch;
        for (int j = k; j < std::min(count, k + 8); j++) {
            into.emplace_back(new Online(port, prefix + std::to_string(j), prefix + std::to_string(j)));
            batch.push_back(into.back().get());
        }
        Clock::time_point end = Clock::now() + load_proof::hang_guard_s(20);
        auto all_settled = [&] {
            for (Online* p : batch)
                if (!settled(*p)) return false;
            return true;
        };
        while (!all_settled() && Clock::now() < end) {
            run(batch, 20);
            run(others, 0);
        }
    }
}

int count_saw(const std::vector<std::unique_ptr<Online>>& players, const std::string& text) {
    int n = 0;
    for (const auto& p : players) n += p->saw(text);
    return n;
}

struct AddressCase {
    const char* name;
    std::vector<std::string> args;
    int cap;  // connections one address may hold
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class AddressCap : public testing::TestWithParam<AddressCase> {};

TEST_P(AddressCap, OneAddressHoldsOnlySoManyAndTheRestReadWhy) {
    const AddressCase& c = GetParam();
    OnlineServer server(c.name, c.args);
    ASSERT_TRUE(server.up()) << server.program->output();
    std::vector<std::unique_ptr<Online>> crowd;
    std::vector<Online*> none;
    join_crowd(crowd, none, server.port, "crowd", c.cap + 2);

    EXPECT_EQ(count_saw(crowd, "welcome "), c.cap) << server.program->output();
    EXPECT_EQ(count_saw(crowd, "error Too many connections from your address."), 2) << server.program->output();
    for (int k = 0; k < c.cap; k++) EXPECT_TRUE(crowd[k]->saw("welcome ")) << crowd[k]->uid;
    EXPECT_NE(server.program->output().find("refusing a connection from 127.0.0.1: it has " + std::to_string(c.cap) +
                                            " connections, the most one address may have"),
              std::string::npos)
        << server.program->output();

    // A cap on what is held, not a ban: once one leaves, another gets in.
    crowd[0]->net.deinit();
    run(pointers(crowd), 500);
    std::vector<std::unique_ptr<Online>> late;
    join_crowd(late, pointers(crowd), server.port, "late", 1);
    EXPECT_TRUE(late[0]->saw("welcome ")) << server.program->output();
    EXPECT_EQ(server.program->status, -2) << "the server is still up";
}

INSTANTIATE_TEST_SUITE_P(Caps, AddressCap,
                         testing::Values(AddressCase{"lan_party_by_default", {}, 32},
                                         AddressCase{"option", {"-per-address", "4"}, 4}),
                         [](const testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.name); });

TEST(PlayerCap, AJoinerPastItReadsTheServerIsFullAndAPlayerInComesBack) {
    OnlineServer server("player_cap", {"-max-players", "3"});
    ASSERT_TRUE(server.up()) << server.program->output();
    std::vector<std::unique_ptr<Online>> players;
    std::vector<Online*> none;
    join_crowd(players, none, server.port, "player", 5);
    for (int k = 0; k < 3; k++) EXPECT_TRUE(players[k]->saw("welcome ")) << players[k]->uid;
    for (int k = 3; k < 5; k++) {
        EXPECT_TRUE(players[k]->saw("error The server is full.")) << players[k]->uid;
        EXPECT_FALSE(players[k]->saw("welcome ")) << players[k]->uid;
    }
    EXPECT_EQ(server.count("the server is full (3 players)"), 2) << server.program->output();

    // The same ticket on a new connection is a player in, not a new one: it is let in while full.
    std::unique_ptr<Online> again(new Online(server.port, "player0", "player0"));
    std::vector<Online*> all = pointers(players);
    all.push_back(again.get());
    Clock::time_point end = Clock::now() + load_proof::hang_guard_s(15);
    while (!settled(*again) && Clock::now() < end) run(all, 20);
    EXPECT_TRUE(again->saw("welcome ")) << server.program->output();
    EXPECT_FALSE(again->saw("error ")) << server.program->output();
}

// Takes in what came for the player without reading it.
void drain(Online& p) {
    p.net.loop(0);
    NetMessage msg;
    while (p.net.poll(&msg)) {
    }
}

int ms_since(Clock::time_point from) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count());
}

// 40 identities turn a fleet of their own back and forth 120 times a second each (under the 128 a
// second of one player) for 4 s, beside three honest players who ping four times a second. They
// are more than one address holds: as if they came from several. This process steps the crowd too: a
// busy machine may make one round of it take long, and no round trip is seen sooner than the round
// after its answer came, so the longest round is added to the bounds as the measure's own grain.
TEST(RedirectCrowd, HonestRoundTripsStayShortAndNobodyHonestIsDropped) {
    const int CROWD = 40, SECONDS = 4;
    // 120 redirects a second from each of the crowd where the server has a core of its own; where it
    // gets only a share (a loaded machine), the flood is that share of it, so that what is measured
    // is how the server shares its time, not how much time the machine gives it.
    const double share = load_proof::core_share();
    const int RATE = std::max(10, static_cast<int>(120 * share));
    printf("redirect crowd: a busy thread gets %.2f of a core; %d redirects a second each\n", share, RATE);
    OnlineServer server("redirect_crowd", {"-per-address", "64"});
    ASSERT_TRUE(server.up()) << server.program->output();
    std::vector<std::unique_ptr<Online>> honest, crowd;
    std::vector<Online*> none;
    join_crowd(honest, none, server.port, "honest", 3);
    std::vector<Online*> honest_all = pointers(honest);
    for (Online* p : honest_all) ASSERT_TRUE(p->saw("welcome ")) << server.program->output();
    join_crowd(crowd, honest_all, server.port, "crowd", CROWD);
    ASSERT_EQ(count_saw(crowd, "welcome "), CROWD) << server.program->output();

    // Each of the crowd sends a fleet to its farthest planet, to be turned back and forth.
    std::vector<Online*> crowd_all = pointers(crowd);
    std::vector<int> fleet(CROWD, 0), from(CROWD, 0), to(CROWD, 0);
    Clock::time_point end = Clock::now() + load_proof::hang_guard_s(20);
    int with_fleet = 0;
    while (with_fleet < CROWD && Clock::now() < end) {
        with_fleet = 0;
        for (int k = 0; k < CROWD; k++) {
            if (!fleet[k]) fleet[k] = crowd[k]->fleet();
            if (!fleet[k] && crowd[k]->pick_far(&from[k], &to[k]))
                orvane_client_send(&crowd[k]->net, *crowd[k]->world, 100, from[k], to[k]);
            with_fleet += fleet[k] != 0;
        }
        run(crowd_all, 200);
        run(honest_all, 0);
    }
    ASSERT_GE(with_fleet, CROWD * 3 / 4) << "too few of the crowd have a fleet";

    Clock::time_point start = Clock::now(), next_probe = start, round_at = start;
    long sent = 0;
    int longest_round_ms = 0, longest_round_after_ms = 0;
    while (ms_since(start) < SECONDS * 1000) {
        longest_round_ms = std::max(longest_round_ms, ms_since(round_at));
        round_at = Clock::now();
        long due = static_cast<long>(ms_since(start)) * RATE / 1000;
        for (; sent < due; sent++)
            for (int k = 0; k < CROWD; k++)
                if (fleet[k]) orvane_client_redirect(&crowd[k]->net, *crowd[k]->world, fleet[k], sent % 2 ? to[k] : from[k]);
        // The crowd only takes in what comes (its worlds stay as they were): this process's time
        // goes to the honest players' round trips.
        for (Online* p : crowd_all) drain(*p);
        for (Online* p : honest_all) p->step();
        if (Clock::now() >= next_probe) {
            for (Online* p : honest_all) p->probe();
            next_probe += std::chrono::milliseconds(250);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Clock::time_point flood_end = Clock::now();
    round_at = flood_end;
    // The crowd stays connected and quiet; the honest players ping on.
    while (ms_since(flood_end) < 5000) {
        longest_round_after_ms = std::max(longest_round_after_ms, ms_since(round_at));
        round_at = Clock::now();
        for (Online* p : crowd_all) drain(*p);
        run(honest_all, 20);
        if (Clock::now() >= next_probe) {
            for (Online* p : honest_all) p->probe();
            next_probe += std::chrono::milliseconds(250);
        }
    }
    Clock::time_point after_from = flood_end + std::chrono::seconds(2), after_to = Clock::now() - std::chrono::seconds(1);
    printf("redirect crowd: honest round trips during it at most");
    for (Online* p : honest_all) printf(" %d", p->longest(start, flood_end));
    printf(" ms, from 2 s after it at most");
    for (Online* p : honest_all) printf(" %d", p->longest(after_from, after_to));
    printf(" ms; the longest round of this process %d ms during it, %d ms after\n", longest_round_ms,
           longest_round_after_ms);
    const int grain_ms = 2 * std::max(longest_round_ms, longest_round_after_ms);
    // The server too gets only its share of a loaded core, for the honest players and the backlog alike.
    const double server_share = std::max(0.25, share);
    const int during_ms = static_cast<int>(3000 / server_share), after_ms = static_cast<int>(2000 / server_share);
    for (Online* p : honest_all) {
        EXPECT_LT(p->longest(start, flood_end), during_ms + grain_ms) << p->uid << " during the redirects";
        EXPECT_LT(p->longest(after_from, after_to), after_ms + grain_ms) << p->uid << " after the redirects";
        EXPECT_FALSE(p->saw("disconnect")) << p->uid << " was dropped";
    }
    EXPECT_EQ(server.program->status, -2) << "the server is still up";
}

// The sizes of the files in the server's user folder, and its output.
std::map<std::string, uintmax_t> log_sizes(OnlineServer& server) {
    std::map<std::string, uintmax_t> sizes;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(server.program->user_root, error))
        if (entry.is_regular_file(error)) sizes[entry.path().string()] = entry.file_size(error);
    sizes["stdout"] = std::filesystem::file_size(server.program->out, error);
    return sizes;
}

// Four tickets, each opening a new connection while its last is still in (a rejoin that closes
// the other), for 10 s and 40 rejoins at least.
TEST(ReconnectLoop, FourTicketsGrowEachLogFileByAtMostAMegabyte) {
    OnlineServer server("reconnect_loop");
    ASSERT_TRUE(server.up()) << server.program->output();
    std::vector<std::unique_ptr<Online>> players;
    std::vector<Online*> none;
    join_crowd(players, none, server.port, "again", 4);
    for (const auto& p : players) ASSERT_TRUE(p->saw("welcome ")) << server.program->output();
    run(pointers(players), 500);
    std::map<std::string, uintmax_t> before = log_sizes(server);

    // 10 s at least, and on a busy machine as long as it takes to have enough rejoins to tell a budget from
    // none: the log's budget below counts the seconds it took.
    Clock::time_point start = Clock::now(), give_up = start + load_proof::hang_guard_s(10);
    int rejoins = 0;
    while ((ms_since(start) < 10000 || rejoins < 40) && Clock::now() < give_up) {
        for (auto& p : players) {
            std::unique_ptr<Online> next(new Online(server.port, p->uid, p->uid));
            Clock::time_point end = Clock::now() + std::chrono::milliseconds(500);
            while (!next->saw("welcome ") && !next->saw("disconnect") && Clock::now() < end) {
                next->step();
                p->step();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            rejoins += next->saw("welcome ");
            p = std::move(next);
        }
    }
    const int took_s = (ms_since(start) + 999) / 1000;
    run(pointers(players), 1500);
    std::map<std::string, uintmax_t> after = log_sizes(server);
    printf("reconnect loop: %d rejoins in %d s; log growth:", rejoins, took_s);
    for (const auto& entry : after) {
        uintmax_t grown = entry.second - (before.count(entry.first) ? before[entry.first] : 0);
        printf(" %s +%ju", std::filesystem::path(entry.first).filename().c_str(), grown);
        EXPECT_LE(grown, 1024u * 1024u) << entry.first;
    }
    printf(" bytes\n");
    EXPECT_GE(rejoins, 40) << "the loop hardly ran: " << server.program->output().substr(0, 4000);
    // The engine's own lines for them: within its budget, and the rest counted.
    std::string out = server.program->output();
    int lines = server.count(" rejoins from 127.0.0.1: closing its ");
    EXPECT_LE(lines, NET_LOG_SOURCE_BURST + NET_LOG_SOURCE_PER_SECOND * (took_s + 2))
        << out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
    EXPECT_NE(out.find("lines about what clients sent were left out"), std::string::npos);
    EXPECT_EQ(server.program->status, -2) << "the server is still up";
}

}  // namespace
