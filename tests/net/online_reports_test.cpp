// Round reports of the online game server (data/mod_online.lua) to the web host, both run as their
// programs on 127.0.0.1: a round that ends while the host is down reaches its database once the host
// is back, also from a server restarted meanwhile; the outbox in the server's user folder drains as
// the host takes each report, counts a round the host already has as delivered, and keeps one the
// host refuses without holding back the others.
#include <gtest/gtest.h>

#include "net_program_fixture.h"
#include "net_pack.h"
#include "ryn_md5.h"
#include "web_host_fixture.h"

namespace {

using namespace net_program;

const char* const SECRET = "7e1d0c2b3a4958676f5e4d3c2b1a0918";
const std::string kUdid = "0123456789abcdef0123456789abcdef";

// A web host with the servers' secret on a port fixed up front, so that a game server can be told
// where it is before it runs.
struct Hosting {
    explicit Hosting(const char* tag) : files(tag), web_port(free_port(true)), game_port(free_port()) {
        secret_file = (files.root / "secret.txt").string();
        std::ofstream(secret_file) << SECRET << "\n";
        ryn_web_init();
    }
    ~Hosting() { ryn_web_deinit(); }
    void host_up() {
        if (!host) {
            host.reset(new WebHostProcess(files.root, {"-secret-file", secret_file, "-port", std::to_string(web_port)}));
        } else {
            host->start({"-secret-file", secret_file, "-port", std::to_string(web_port)});
        }
        ASSERT_EQ(host->port, web_port) << host->output();
    }
    // The guest's login: its uid and name, or its rank with rank_only.
    WebHostReply login() {
        WebHostIdentity guest{"q:" + kUdid, "Ann~1", md5_hex(kUdid + "|Ann~1"), "", kUdid};
        return web_host_fetch(web_port, web_host_query(guest, "login"), "sync=&friends=&rdata=%7b%7d");
    }
    int rank() {
        WebHostReply reply = login();
        var body;
        if (json_decode(body, reply.body.c_str(), static_cast<int>(reply.body.size())) != 0 || body.__type__() != 4)
            return -1;
        return static_cast<int>(body["rank"].__num__());
    }
    std::unique_ptr<Program> server(const char* tag, const std::filesystem::path& appdata) {
        return std::unique_ptr<Program>(new Program(
            tag,
            {"-headless", "-port", std::to_string(game_port), "-secret-file", secret_file, "-mod",
             data_file("mod_online.lua"), "-web", "127.0.0.1:" + std::to_string(web_port), "-round", "3", "-pace", "4"},
            appdata));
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
            Player ann(hosting.game_port, mk_token2(SECRET, (guest.x_uid + "|" + guest.x_name).c_str()),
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

}  // namespace
