// Round reports of the online game server (data/mod_online.lua) to the web host, both run as their
// programs on 127.0.0.1: a round that ends while the host is down reaches its database once the host
// is back, also from a server restarted meanwhile; the outbox in the server's user folder drains as
// the host takes each report, counts a round the host already has as delivered, keeps one the host
// refuses without holding back the others and drops one it refuses as malformed. A round credits only
// the players who played it, and the host's tickets let a player in for a few minutes after the login.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "game_client.h"
#include "login_keys.h"
#include "net_program_fixture.h"
#include "net_pack.h"
#include "net_ticket_fixture.h"
#include "ryn_md5.h"
#include "web_host_fixture.h"

namespace {

using namespace net_program;

const char* const SECRET = "7e1d0c2b3a4958676f5e4d3c2b1a0918";
const std::string kUdid = "0123456789abcdef0123456789abcdef";
const std::string kUdidBob = "fedcba9876543210fedcba9876543210";

// A web host with the servers' secret on a port fixed up front, so that a game server can be told
// where it is before it runs.
struct Hosting {
    explicit Hosting(const char* tag) : files(tag), web_port(free_port()), game_port(free_port()) {
        secret_file = (files.root / "secret.txt").string();
        std::ofstream(secret_file) << SECRET << "\n";
        ryn_web_init();
    }
    ~Hosting() { ryn_web_deinit(); }
    void host_up() {
        std::vector<std::string> args{"-secret-file", secret_file, "-port", std::to_string(web_port), "-game",
                                      "127.0.0.1:" + std::to_string(game_port)};
        if (!host) {
            host.reset(new WebHostProcess(files.root, args));
        } else {
            host->start(args);
        }
        ASSERT_EQ(host->port, web_port) << host->output();
    }
    // A guest's login: its uid, name and ticket.
    WebHostReply login(const std::string& udid = kUdid, const std::string& name = "Ann~1") {
        WebHostIdentity guest{"q:" + udid, name, md5_hex(udid + "|" + name), "", udid};
        return web_host_fetch(web_port, web_host_query(guest, "login"), "sync=&friends=&rdata=%7b%7d");
    }
    int rank(const std::string& udid = kUdid, const std::string& name = "Ann~1") {
        WebHostReply reply = login(udid, name);
        var body;
        if (json_decode(body, reply.body.c_str(), static_cast<int>(reply.body.size())) != 0 || body.__type__() != 4)
            return -1;
        return static_cast<int>(body["rank"].__num__());
    }
    std::unique_ptr<Program> server(const char* tag, const std::filesystem::path& appdata,
                                    std::vector<std::string> options = {"-round", "3", "-pace", "4"}) {
        std::vector<std::string> args{"-headless", "-port", std::to_string(game_port), "-secret-file", secret_file,
                                      "-mod", data_file("mod_online.lua"), "-web", "127.0.0.1:" + std::to_string(web_port)};
        args.insert(args.end(), options.begin(), options.end());
        return std::unique_ptr<Program>(new Program(tag, args, appdata));
    }
    bool up(Program& server) { return server.wait_for("hosting on port " + std::to_string(game_port), 10000); }
    std::filesystem::path outbox(const std::filesystem::path& appdata) {
        return appdata / "Orvane 2" / ("round-reports-" + std::to_string(game_port) + ".json");
    }
    TempAppData files;
    int web_port, game_port;
    std::string secret_file;
    std::unique_ptr<WebHostProcess> host;
};

// Runs the player until it has heard the winner; the winner's uid, or "" when none came in time.
std::string play_a_round(Player& player, int ms) {
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        player.run(50);
        for (const std::string& s : player.seen)
            if (s.compare(0, 7, "winner ") == 0) return s.substr(7);
    }
    return "";
}

TEST(OnlineReports, ARoundEndedWhileTheWebHostWasDownReachesItOnceItIsBack) {
    struct Case {
        const char* what;
        bool restart;  // the game server is restarted while the host is down
    } cases[] = {{"the same server", false}, {"a server restarted meanwhile", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Hosting hosting(c.restart ? "reports-restart" : "reports-down");
        hosting.host_up();
        WebHostReply guest = hosting.login();
        ASSERT_FALSE(guest.x_uid.empty()) << guest.x_error;
        ASSERT_EQ(hosting.host->stop(), 0);

        std::filesystem::path appdata = hosting.files.root / "server";
        std::filesystem::create_directories(appdata);
        std::unique_ptr<Program> server = hosting.server("reports-server", appdata);
        ASSERT_TRUE(hosting.up(*server)) << server->output();
        std::string winner;
        {
            Player ann(hosting.game_port, ticket_now(SECRET, guest.x_uid, guest.x_name),
                       guest.x_uid.c_str(), guest.x_name.c_str());
            winner = play_a_round(ann, 30000);
        }
        ASSERT_FALSE(winner.empty()) << server->output();
        ASSERT_TRUE(server->wait_for("not taken: Could not reach the web host", 10000)) << server->output();
        EXPECT_EQ(server->output().find("reported round"), std::string::npos) << server->output();

        if (c.restart) {
            ASSERT_EQ(server->stop(), 0) << server->output();
            server = hosting.server("reports-server-again", appdata);
            ASSERT_TRUE(hosting.up(*server)) << server->output();
            EXPECT_TRUE(server->wait_for("reports: 1 rounds wait for the web host", 5000)) << server->output();
        }

        hosting.host_up();
        // Tries pause at most 30 s.
        ASSERT_TRUE(server->wait_for("reported round ", 60000)) << server->output();
        EXPECT_EQ(hosting.rank(), winner == guest.x_uid ? 2 : 1) << winner;
        EXPECT_EQ(read_file(hosting.outbox(appdata)), "[]");
        EXPECT_EQ(server->stop(), 0);
    }
}

// The outbox a former run left: a round the host has already (its reply got lost), one it refuses
// and a new one.
TEST(OnlineReports, TheOutboxDrainsPastRoundsTheHostHasOrRefuses) {
    Hosting hosting("reports-outbox");
    hosting.host_up();
    std::string uid = hosting.login().x_uid;
    ASSERT_FALSE(uid.empty());
    auto request = [](const std::string& text, const std::string& sig) {
        var data(4, 0);
        data["report"] = var(text);
        data["sig"] = var(sig);
        return json_encode(data);
    };
    const std::string had = web_host_round_text("old-1", "", {uid}), refused = web_host_round_text("old-2", "", {uid}),
                      fresh = web_host_round_text("old-3", uid, {uid});
    const std::string had_request = request(had, md5_hex(std::string(SECRET) + "|" + had));
    const std::string refused_request = request(refused, md5_hex("another secret|" + refused));
    ASSERT_EQ(web_host_fetch(hosting.web_port, web_host_query({"", "", "", "", ""}, "report"),
                             "&data=" + WebRequest::urlencode(had_request))
                  .x_type,
              "report");
    ASSERT_EQ(hosting.rank(), 1);

    std::filesystem::path appdata = hosting.files.root / "server";
    std::filesystem::create_directories(appdata / "Orvane 2");
    var list(3, 0);
    for (const std::string& r : {had_request, refused_request, request(fresh, md5_hex(std::string(SECRET) + "|" + fresh))})
        list_append(list, var(r));
    std::ofstream(hosting.outbox(appdata)) << json_encode(list);

    std::unique_ptr<Program> server = hosting.server("reports-outbox-server", appdata);
    ASSERT_TRUE(hosting.up(*server)) << server->output();
    ASSERT_TRUE(server->wait_for("reported round old-3", 20000)) << server->output();
    std::string out = server->output();
    EXPECT_NE(out.find("reported round old-1 (the host had it already)"), std::string::npos) << out;
    EXPECT_NE(out.find("report of round old-2 not taken: Report refused: bad signature."), std::string::npos) << out;
    EXPECT_EQ(out.find("reported round old-2"), std::string::npos) << out;
    // old-1 counted once, old-3 won by the guest: 1 + 2.
    EXPECT_EQ(hosting.rank(), 3);
    var left(3, 0);
    list_append(left, var(refused_request));
    EXPECT_EQ(read_file(hosting.outbox(appdata)), json_encode(left));
    EXPECT_EQ(server->stop(), 0);
}

// The request data of a report as the server's mod makes it, signed with secret.
std::string report_request(const std::string& text, const std::string& secret) {
    var data(4, 0);
    data["report"] = var(text);
    data["sig"] = var(md5_hex(secret + "|" + text));
    return json_encode(data);
}

// An outbox a former run left: twenty rounds the host refuses (signed with another secret), one it
// refuses as malformed (a round of bots only, its empty player list an object, as older servers sent
// it) and a real round. The real one is taken next, before any refused one is tried again, the
// malformed one dropped, and the refused ones wait on their own.
TEST(OnlineReports, AReportRefusedAsMalformedIsDroppedAndRefusedOnesHoldBackNone) {
    Hosting hosting("reports-malformed");
    hosting.host_up();
    std::string uid = hosting.login().x_uid;
    ASSERT_FALSE(uid.empty());
    std::filesystem::path appdata = hosting.files.root / "server";
    std::filesystem::create_directories(appdata / "Orvane 2");
    var list(3, 0);
    std::vector<std::string> refused;
    for (int k = 1; k <= 20; k++) {
        refused.push_back(report_request(web_host_round_text("old-" + std::to_string(k), "", {uid}), "another secret"));
        list_append(list, var(refused.back()));
    }
    list_append(list, var(report_request("{\"players\":{},\"round\":\"old-bots\",\"winner\":\"\"}", SECRET)));
    list_append(list, var(report_request(web_host_round_text("old-real", "", {uid}), SECRET)));
    std::ofstream(hosting.outbox(appdata)) << json_encode(list);

    std::unique_ptr<Program> server = hosting.server("reports-malformed-server", appdata);
    ASSERT_TRUE(hosting.up(*server)) << server->output();
    ASSERT_TRUE(server->wait_for("reported round old-real", 30000)) << server->output();
    std::string out = server->output();
    // Held back by none, whatever the clock says: each refused one was tried once before it, each
    // refusal waits only on its own first pause, and none had a second try.
    std::string before = out.substr(0, out.find("reported round old-real"));
    const std::string refusal = "not taken: Report refused: bad signature.; next try in 1 s\n";
    int refusals = 0;
    for (size_t at = before.find(refusal); at != std::string::npos; at = before.find(refusal, at + 1)) refusals++;
    EXPECT_EQ(refusals, 20) << "the refused reports held it back\n" << out;
    EXPECT_EQ(before.find("; next try in 2 s"), std::string::npos) << "the refused reports held it back\n" << out;
    EXPECT_NE(out.find("report of round old-bots dropped: Report refused: malformed."), std::string::npos) << out;
    EXPECT_NE(out.find("report of round old-20 not taken: Report refused: bad signature.; next try in 1 s"),
              std::string::npos) << out;
    EXPECT_EQ(hosting.rank(), 1);
    // Only the refused ones wait, the malformed one is gone for good.
    var left;
    std::string kept = read_file(hosting.outbox(appdata));
    ASSERT_EQ(json_decode(left, kept.c_str(), static_cast<int>(kept.size())), 0) << kept;
    ASSERT_EQ(left.__type__(), 3);
    std::vector<std::string> waiting;
    for (int k = 0; k < left.__len__(); k++) waiting.push_back(left[k].__str__());
    std::sort(waiting.begin(), waiting.end());
    std::sort(refused.begin(), refused.end());
    EXPECT_EQ(waiting, refused);
    EXPECT_EQ(server->stop(), 0);
}

// Runs the players until the one has heard a message starting with prefix (count times in all).
bool hear_in(std::vector<Player*> players, Player& one, const std::string& prefix, int ms, int count = 1) {
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        for (Player* p : players) p->run(10);
        int heard = 0;
        for (const std::string& s : one.seen)
            if (s.compare(0, prefix.size(), prefix) == 0) heard++;
        if (heard >= count) return true;
    }
    return false;
}

// Rounds of 12 s: Ann plays the first from its start and leaves once Bob has joined in its last
// seconds; Bob gains nothing for it, winner or not, and with Ann gone the round has nobody to credit
// and is not reported. The next round, which Bob plays whole, is.
TEST(OnlineReports, APlayerSeatedInARoundsLastQuarterGainsNoRank) {
    Hosting hosting("reports-late");
    hosting.host_up();
    WebHostReply ann_login = hosting.login(), bob_login = hosting.login(kUdidBob, "Bob~2");
    ASSERT_FALSE(ann_login.x_token.empty()) << ann_login.x_error;
    ASSERT_FALSE(bob_login.x_token.empty()) << bob_login.x_error;
    std::filesystem::path appdata = hosting.files.root / "server";
    std::filesystem::create_directories(appdata);
    std::unique_ptr<Program> server = hosting.server("reports-late-server", appdata, {"-round", "12", "-break", "1"});
    ASSERT_TRUE(hosting.up(*server)) << server->output();

    auto join = [&](const WebHostReply& login, const std::string& udid) {
        std::string key = md5_hex(login.x_uid + "|" + udid);  // a guest's key text
        return std::unique_ptr<Player>(new Player(hosting.game_port, game_client_secret(login.x_token, key),
                                                  login.x_uid.c_str(), login.x_name.c_str()));
    };
    std::unique_ptr<Player> ann = join(ann_login, kUdid);
    ASSERT_TRUE(hear_in({ann.get()}, *ann, "color ", 10000)) << server->output();
    Clock::time_point began = Clock::now();
    // 10.5 s of 12: a round never runs faster than the wall clock without -pace.
    while (Clock::now() - began < std::chrono::milliseconds(10500)) ann->run(20);
    ASSERT_FALSE(ann->saw("winner ")) << "the round ended early";
    std::unique_ptr<Player> bob = join(bob_login, kUdidBob);
    ASSERT_TRUE(hear_in({ann.get(), bob.get()}, *bob, "color ", 5000)) << server->output();
    ann.reset();

    ASSERT_TRUE(hear_in({bob.get()}, *bob, "winner ", 20000)) << server->output();
    ASSERT_TRUE(server->wait_for("round 1 had no player: not reported", 5000)) << server->output();
    EXPECT_NE(server->output().find("round 1: " + bob_login.x_uid + " joined in its last quarter, no rank"),
              std::string::npos) << server->output();

    ASSERT_TRUE(hear_in({bob.get()}, *bob, "winner ", 40000, 2)) << server->output();
    ASSERT_TRUE(server->wait_for("reported round ", 10000)) << server->output();
    std::string second_winner;
    for (const std::string& s : bob->seen)
        if (s.compare(0, 7, "winner ") == 0) second_winner = s.substr(7);
    EXPECT_EQ(hosting.rank(kUdidBob, "Bob~2"), second_winner == bob_login.x_uid ? 2 : 1) << second_winner;
    EXPECT_EQ(hosting.rank(), 0) << "Ann left before the end";
    EXPECT_EQ(server->stop(), 0);
}

// A round of five players with the report's cap lowered to two: the round goes to the host in three
// parts, none refused, and every player gains its rank, the winner its two.
TEST(OnlineReports, ARoundOfMorePlayersThanAReportHoldsIsReportedInParts) {
    Hosting hosting("reports-parts");
    hosting.host_up();
    struct Guest {
        std::string udid, name;
        WebHostReply login;
    };
    std::vector<Guest> guests;
    for (int k = 0; k < 5; k++) {
        Guest g{std::string(31, 'a') + static_cast<char>('0' + k), "Pl~" + std::to_string(k), {}};
        g.login = hosting.login(g.udid, g.name);
        ASSERT_FALSE(g.login.x_token.empty()) << g.login.x_error;
        guests.push_back(g);
    }
    std::filesystem::path appdata = hosting.files.root / "server";
    std::filesystem::create_directories(appdata);
    std::unique_ptr<Program> server =
        hosting.server("reports-parts-server", appdata, {"-round", "12", "-pace", "2", "-report-players", "2"});
    ASSERT_TRUE(hosting.up(*server)) << server->output();
    std::vector<std::unique_ptr<Player>> players;
    std::vector<Player*> all;
    for (const Guest& g : guests) {
        std::string key = md5_hex(g.login.x_uid + "|" + g.udid);  // a guest's key text
        players.emplace_back(new Player(hosting.game_port, game_client_secret(g.login.x_token, key),
                                        g.login.x_uid.c_str(), g.login.x_name.c_str()));
        all.push_back(players.back().get());
    }
    for (Player* p : all) ASSERT_TRUE(hear_in(all, *p, "color ", 10000)) << server->output();
    ASSERT_TRUE(hear_in(all, *all[0], "winner ", 30000)) << server->output();
    std::string winner;
    for (const std::string& s : all[0]->seen)
        if (s.compare(0, 7, "winner ") == 0) winner = s.substr(7);
    for (int part = 1; part <= 3; part++)
        ASSERT_TRUE(server->wait_for("-1." + std::to_string(part) + "\n", 20000)) << part << server->output();
    ASSERT_TRUE(server->wait_for(" in 3 parts: ", 1000)) << server->output();
    Clock::time_point end = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < end && hosting.rank(guests[0].udid, guests[0].name) < 1) all[0]->run(200);
    for (const Guest& g : guests)
        EXPECT_EQ(hosting.rank(g.udid, g.name), g.login.x_uid == winner ? 2 : 1) << g.name << " winner " << winner;
    std::string out = server->output();
    EXPECT_EQ(out.find("dropped"), std::string::npos) << out;
    EXPECT_EQ(out.find("not taken"), std::string::npos) << out;
    EXPECT_EQ(server->stop(), 0);
}

// A ticket holds only a few minutes after its login: one a login got 10 minutes ago is refused, also
// by a web host restarted since, and the player's next login gets one that lets it in.
TEST(OnlineReports, ATicketOfAnEarlierLoginIsRefusedAndAFreshOneGetsIn) {
    Hosting hosting("reports-tickets");
    hosting.host_up();
    WebHostReply first = hosting.login();
    ASSERT_EQ(first.x_token.size(), 15u) << first.x_error;
    std::filesystem::path appdata = hosting.files.root / "server";
    std::filesystem::create_directories(appdata);
    std::unique_ptr<Program> server = hosting.server("reports-tickets-server", appdata, {});
    ASSERT_TRUE(hosting.up(*server)) << server->output();
    ASSERT_EQ(hosting.host->stop(), 0);
    hosting.host_up();

    const std::string key = md5_hex(first.x_uid + "|" + kUdid);  // a guest's key text
    const std::string old = login_ticket_mask(
        login_ticket(SECRET, first.x_uid, first.x_name, login_ticket_window(time(nullptr) - 600)), key);
    {
        Player stale(hosting.game_port, game_client_secret(old, key), first.x_uid.c_str(), first.x_name.c_str());
        EXPECT_TRUE(hear_in({&stale}, stale, "disconnect", 5000)) << server->output();
        EXPECT_FALSE(stale.saw("color "));
    }
    EXPECT_TRUE(server->wait_for("refusing " + first.x_uid + "|Ann~1 from 127.0.0.1: its ticket has expired", 3000))
        << server->output();

    WebHostReply again = hosting.login();
    ASSERT_EQ(again.x_uid, first.x_uid);
    Player fresh(hosting.game_port, game_client_secret(again.x_token, key), again.x_uid.c_str(), again.x_name.c_str());
    EXPECT_TRUE(hear_in({&fresh}, fresh, "color ", 10000)) << server->output();
    EXPECT_EQ(server->stop(), 0);
}

}  // namespace
