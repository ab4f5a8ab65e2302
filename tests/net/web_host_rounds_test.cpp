// Game servers and the web host on 127.0.0.1: a login's ticket lets exactly that player into a game
// server holding the host's secret (a handshake table with tickets the host made); a round report
// signed with the secret changes the players' ranks once, and the next login and its news page show
// them; a bad signature, another secret's signature, a malformed report or the same round again
// change nothing. Reports run on both storage back ends.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game_client.h"
#include "game_web.h"
#include "net_ticket_fixture.h"
#include "pg_server_fixture.h"
#include "ryn_json.h"
#include "ryn_mask.h"
#include "ryn_md5.h"
#include "ryn_web.h"
#include "user_folder_fixture.h"
#include "web_host_backend_fixture.h"
#include "web_host_fixture.h"

namespace {

const std::string kSecret = "5c0ffee5c0ffee5c0ffee5c0ffee5c0f";
const std::string kOtherSecret = "0123456789abcdef0123456789abcdef";
const std::string kUdidAnn = "0123456789abcdef0123456789abcdef";
const std::string kUdidBob = "fedcba9876543210fedcba9876543210";

WebHostIdentity guest_of(const std::string& udid, const std::string& name) {
    return {"q:" + udid, name, md5_hex(udid + "|" + name), "", udid};
}

WebHostReply login_of(int port, const WebHostIdentity& id) {
    return web_host_fetch(port, web_host_query(id, "login"), "sync=&friends=&rdata=%7b%7d");
}

int rank_in(const WebHostReply& r) {
    var body;
    if (json_decode(body, r.body.c_str(), static_cast<int>(r.body.size())) != 0 || body.__type__() != 4) return -1;
    return static_cast<int>(body["rank"].__num__());
}

std::string news_in(const WebHostReply& r) {
    var body;
    if (json_decode(body, r.body.c_str(), static_cast<int>(r.body.size())) != 0 || body.__type__() != 4) return "";
    return body["html"].__str__();
}

// The request a game server's mod makes at a round's end: the report text and its signature.
WebHostReply report(int port, const std::string& text, const std::string& sig) {
    var data(4, 0);
    data["report"] = var(text);
    data["sig"] = var(sig);
    WebHostIdentity server{"", "", "", "", ""};
    return web_host_fetch(port, web_host_query(server, "report"), "&data=" + WebRequest::urlencode(json_encode(data)));
}

std::string signed_by(const std::string& secret, const std::string& text) { return md5_hex(secret + "|" + text); }

class WebHostRounds : public WebHostOnBackend {
protected:
    WebHostRounds() : WebHostOnBackend("webrounds", kSecret) {}
};
INSTANTIATE_TEST_SUITE_P(Backends, WebHostRounds, testing::Values("sqlite", "postgresql"));

TEST_P(WebHostRounds, ASignedReportChangesRanksOnceAndNothingElseDoes) {
    WebHostProcess host(folder.root, {"-secret-file", secret_file}, true, db);
    ASSERT_NE(host.port, 0);
    WebHostIdentity ann = guest_of(kUdidAnn, "Ann~1"), bob = guest_of(kUdidBob, "Bob~2");
    WebHostReply first = login_of(host.port, ann);
    std::string a = first.x_uid, b = login_of(host.port, bob).x_uid;
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(rank_in(first), 0);
    EXPECT_NE(news_in(first).find("Rank 0"), std::string::npos) << news_in(first);

    auto ranks = [&] { return std::to_string(rank_in(login_of(host.port, ann))) + " " +
                              std::to_string(rank_in(login_of(host.port, bob))); };
    const std::string round1 = web_host_round_text("run7-1", a, {a, b});
    // One player past the most a report may name.
    std::vector<std::string> crowd{a, b};
    for (int k = 0; crowd.size() < 257; k++) crowd.push_back("q" + md5_hex("seat " + std::to_string(k)).substr(0, 14));
    const std::string too_many = web_host_round_text("run7-7", a, crowd);
    struct Refused {
        const char* what;
        std::string text, sig;
    } refused[] = {
        {"a signature of other text", round1, signed_by(kSecret, round1 + " ")},
        {"a signature made with another secret", round1, signed_by(kOtherSecret, round1)},
        {"no signature", round1, ""},
        {"the signature in capitals", round1, [&] {
             std::string s = signed_by(kSecret, round1);
             for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
             return s;
         }()},
        {"signed, but no list of players", "{\"round\":\"run7-9\",\"winner\":\"x\",\"players\":\"x\"}",
         signed_by(kSecret, "{\"round\":\"run7-9\",\"winner\":\"x\",\"players\":\"x\"}")},
        {"signed, but a player uid past 15 bytes", web_host_round_text("run7-8", "", {"abcdefghijklmnop"}),
         signed_by(kSecret, web_host_round_text("run7-8", "", {"abcdefghijklmnop"}))},
        {"signed, but no round id", web_host_round_text("", a, {a}),
         signed_by(kSecret, web_host_round_text("", a, {a}))},
        {"signed, but 257 players", too_many, signed_by(kSecret, too_many)},
    };
    for (const Refused& r : refused) {
        WebHostReply reply = report(host.port, r.text, r.sig);
        EXPECT_EQ(reply.x_response, "OK") << r.what;
        EXPECT_EQ(reply.x_error.compare(0, 15, "Report refused:"), 0) << r.what << ": " << reply.x_error;
        EXPECT_EQ(ranks(), "0 0") << r.what;
    }

    // Refused as malformed, which a game server drops rather than sends again, but saying why.
    EXPECT_EQ(report(host.port, too_many, signed_by(kSecret, too_many)).x_error,
              "Report refused: malformed, 257 players (at most 256).");

    // Every player gains 1 and the winner 1 more; the same round again changes nothing.
    WebHostReply applied = report(host.port, round1, signed_by(kSecret, round1));
    EXPECT_EQ(applied.x_error, "");
    EXPECT_EQ(applied.x_type, "report");
    EXPECT_EQ(ranks(), "2 1");
    WebHostReply again = report(host.port, round1, signed_by(kSecret, round1));
    EXPECT_NE(again.x_error.find("reported already"), std::string::npos) << again.x_error;
    EXPECT_EQ(ranks(), "2 1");

    // A bot's win: the players gain 1 each; a uid named twice gains once.
    const std::string round2 = web_host_round_text("run7-2", "", {b, a, b});
    EXPECT_EQ(report(host.port, round2, signed_by(kSecret, round2)).x_error, "");
    EXPECT_EQ(ranks(), "3 2");
    WebHostReply news = login_of(host.port, ann);
    EXPECT_NE(news_in(news).find("Rank 3"), std::string::npos) << news_in(news);

    // A host restarted on the same database still knows the rounds it took.
    ASSERT_EQ(host.stop(), 0);
    host.start({"-secret-file", secret_file});
    ASSERT_NE(host.port, 0);
    EXPECT_NE(report(host.port, round1, signed_by(kSecret, round1)).x_error, "");
    EXPECT_EQ(ranks(), "3 2");
}

TEST(WebHostRoundsAlone, AHostWithoutASecretTakesNoReport) {
    ryn_web_init();
    TempAppData folder("webrounds-nosecret");
    WebHostProcess host(folder.root);
    ASSERT_NE(host.port, 0);
    const std::string text = web_host_round_text("r-1", "q1", {"q1"});
    // Signed with the empty secret, as a server without one would.
    WebHostReply reply = report(host.port, text, signed_by("", text));
    EXPECT_EQ(reply.x_error.compare(0, 15, "Report refused:"), 0) << reply.x_error;
    EXPECT_EQ(rank_in(login_of(host.port, guest_of(kUdidAnn, "Ann~1"))), 0);
    ryn_web_deinit();
}

// The host's tickets at a game server holding the secret: the login's X-Server names the server
// of -game, and its X-Token, unmasked with the login's key text, lets in that uid and name only.
TEST(WebHostTickets, TheLoginsTicketLetsThatPlayerIntoTheGameServer) {
    ASSERT_EQ(enet_initialize(), 0);
    ryn_web_init();
    TempAppData folder("webtickets");
    std::string ours = (folder.root / "secret.txt").string(), theirs = (folder.root / "other.txt").string();
    std::ofstream(ours) << kSecret << "\n";
    std::ofstream(theirs) << kOtherSecret << "\n";
    TicketServer run(kSecret);
    const std::string game = "127.0.0.1:" + std::to_string(run.server.port);

    WebHostProcess host(folder.root, {"-secret-file", ours, "-game", game});
    ASSERT_NE(host.port, 0);
    WebHostReply ann = login_of(host.port, guest_of(kUdidAnn, "Ann~1"));
    ASSERT_EQ(ann.x_type, "login");
    EXPECT_EQ(ann.x_server, game);
    EXPECT_EQ(ann.x_token.size(), 15u);
    const std::string key = md5_hex(ann.x_uid + "|" + kUdidAnn);  // a guest's key text

    for (const char* sub : {"other", "plain", "open"}) std::filesystem::create_directories(folder.root / sub);
    WebHostProcess other_host(folder.root / "other", {"-secret-file", theirs, "-game", game});
    WebHostReply forged = login_of(other_host.port, guest_of(kUdidAnn, "Ann~1"));
    ASSERT_EQ(forged.x_uid, ann.x_uid);

    struct Case {
        const char* what;
        std::string name, ticket;
        bool let_in;
    } cases[] = {
        {"the ticket of this login", "Ann~1", ann.x_token, true},
        {"the ticket presented under another name", "Bob~2", ann.x_token, false},
        {"a ticket of a host with another secret", "Ann~1", forged.x_token, false},
        {"no ticket", "Ann~1", "", false},
    };
    for (const Case& c : cases) {
        NetClient client;
        client.init("127.0.0.1", run.server.port, ann.x_uid, c.name, game_client_secret(c.ticket, key));
        client.open();
        run.heard.clear();
        EXPECT_EQ(ticket_handshake(run, client, ann.x_uid), c.let_in) << c.what;
        client.deinit();
    }

    // An OrvaneID logged in with its name typed in other capitals: the client's key text hashes the
    // name as typed, the ticket is for the name the reply gives, and together they get in.
    const std::string pw_digest = md5_hex("pass word");
    var data(4, 0);
    data["email"] = var("");
    data["passwd"] = var(std::string(mk_mask(pw_digest.c_str(), kUdidBob.c_str(), 32)));
    WebHostIdentity maker{"g:Ann Lee", "Ann Lee", "", "", kUdidBob};
    ASSERT_EQ(web_host_fetch(host.port, web_host_query(maker, "create"),
                             "&data=" + WebRequest::urlencode(json_encode(data))).x_type, "login");
    WebHostIdentity typed{"g:ann LEE", "ann LEE", "", mk_mask(pw_digest.c_str(), md5_hex(kUdidBob).c_str(), 32),
                          kUdidBob};
    WebHostReply account = login_of(host.port, typed);
    ASSERT_EQ(account.x_type, "login") << account.x_error;
    EXPECT_EQ(account.x_name, "Ann Lee");
    {
        NetClient client;
        std::string account_key = md5_hex(account.x_uid + "|" + md5_hex("ann LEE"));
        client.init("127.0.0.1", run.server.port, account.x_uid, account.x_name,
                    game_client_secret(account.x_token, account_key));
        client.open();
        EXPECT_TRUE(ticket_handshake(run, client, account.x_uid));
        client.deinit();
    }

    // Without -game no server is named; without a secret the server is named with no ticket.
    WebHostProcess plain(folder.root / "plain");
    WebHostReply none = login_of(plain.port, guest_of(kUdidBob, "Bob~2"));
    EXPECT_EQ(none.x_server, "");
    EXPECT_EQ(none.x_token, "");
    WebHostProcess open_host(folder.root / "open", {"-game", game});
    WebHostReply open = login_of(open_host.port, guest_of(kUdidBob, "Bob~2"));
    EXPECT_EQ(open.x_server, game);
    EXPECT_EQ(open.x_token, "");
    for (const char* bad : {"7000", "127.0.0.1:", ":7000", "127.0.0.1:70000", "127.0.0.1:x"}) {
        WebHostProcess refused(folder.root / "plain", {"-game", bad}, false);
        EXPECT_EQ(refused.port, 0) << bad;
    }
    ryn_web_deinit();
    enet_deinitialize();
}

}  // namespace
