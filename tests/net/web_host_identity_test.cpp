// The web host's identity and input handling, run as its own program on 127.0.0.1: a new OrvaneID takes
// its device's guest rank once; e-mail addresses are checked with a reason; a password hash an older host
// made lighter still logs in and is stored again at today's cost; text a client sends reaches the log
// escaped; the sync folder offers only its own regular files. Database cases run on both back ends.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game_web.h"
#include "pg_server_fixture.h"
#include "ryn_json.h"
#include "ryn_mask.h"
#include "ryn_md5.h"
#include "ryn_temp_name.h"
#include "ryn_web.h"
#include "user_folder_fixture.h"
#include "web_host_backend_fixture.h"
#include "web_host_fixture.h"
#include "web_pg.h"

namespace {

// Shared with the host through its secret file; report() mixes it into each signature, so both
// sides must hold the same text.
const std::string kSecret = "5c0ffee5c0ffee5c0ffee5c0ffee5c0f";
// The first three characters end up in the guest's name: this device plays as "AbsurdAce~012", the
// second one as "AbsurdAce~fed".
const std::string kUdid = "0123456789abcdef0123456789abcdef";
const std::string kUdid2 = "fedcba9876543210fedcba9876543210";
const char* const kTaken = "That OrvaneID is taken.";

// The same udid gives the same guest on each call, so a later login reaches the rank an earlier
// one earned. The hash covers udid and name together, so changing one means computing it anew.
WebHostIdentity guest(const std::string& udid) {
    std::string name = "AbsurdAce~" + udid.substr(0, 3);
    return {"q:" + udid, name, md5_hex(udid + "|" + name), "", udid};
}

// The password travels as its MD5 digest masked with the MD5 of the udid, so the same password
// looks different from another device. 32 is the length of the hex digest.
WebHostIdentity account(const std::string& name, const std::string& password, const std::string& udid) {
    return {"g:" + name, name, "", mk_mask(md5_hex(password).c_str(), md5_hex(udid).c_str(), 32), udid};
}

// The form body is fixed; "%7b%7d" is an empty JSON object, "{}". Tests read the rank, uid and
// error from the reply.
WebHostReply login(int port, const WebHostIdentity& id) {
    return web_host_fetch(port, web_host_query(id, "login"), "sync=&friends=&rdata=%7b%7d");
}

// A creation as the login screen sends it; data_json, when given, is sent as the data instead.
WebHostReply create(int port, const std::string& name, const std::string& password, const std::string& udid,
                    const std::string& email = "", const std::string& data_json = "") {
    // Type 4 is the keyed kind of var, the same number rank_in() asks of a decoded reply.
    var data(4, 0);
    data["email"] = var(email);
    // The mask key here is the udid itself, while account() uses the MD5 of the udid. The two must
    // not be swapped: the digest sent here is what a later login is checked against.
    data["passwd"] = var(mk_mask(md5_hex(password).c_str(), udid.c_str(), 32));
    // data_json replaces the whole object, so a caller who gives it must put its own "passwd" in
    // as well.
    std::string text = data_json.empty() ? json_encode(data) : data_json;
    return web_host_fetch(port, web_host_query(account(name, password, udid), "create"),
                          "&data=" + WebRequest::urlencode(text));
}

// Gives -1 when the body is not a JSON object, so a refused or broken reply can't pass for a rank
// of 0.
int rank_in(const WebHostReply& r) {
    var body;
    if (json_decode(body, r.body.c_str(), static_cast<int>(r.body.size())) != 0 || body.__type__() != 4) return -1;
    return static_cast<int>(body["rank"].__num__());
}

// Sends a finished round signed with kSecret rather than with a player's identity, which is why
// the identity is empty. Players and winner are given by uid, so they must have logged in first; a
// winner of "" is a round nobody won.
WebHostReply report(int port, const std::string& round, const std::string& winner,
                    const std::vector<std::string>& players) {
    std::string text = web_host_round_text(round, winner, players);
    var data(4, 0);
    data["report"] = var(text);
    // The signature is taken over the plain report text, before JSON and URL encoding; the very
    // same string must go into "report".
    data["sig"] = var(md5_hex(kSecret + "|" + text));
    return web_host_fetch(port, web_host_query({"", "", "", "", ""}, "report"),
                          "&data=" + WebRequest::urlencode(json_encode(data)));
}

// One statement on the test's database, either back end, with parameters $1..; the first column of the
// first row, or "".
std::string db_query(const std::string& db, const std::string& sql, const std::vector<std::string>& params) {
    // The form of db picks the back end. A connection is opened and closed for each call, so a
    // statement sees what the running host has stored by then.
    if (web_pg_is_url(db)) {
        WebPgConn conn;
        web_pg_open(conn, db);
        WebPgResult r = web_pg_exec(conn, sql, params);
        web_pg_close(conn);
        // A failed statement fails the test but doesn't stop it; the caller then gets "", the same
        // as for no row.
        EXPECT_EQ(r.status, WebPgStatus::ok) << r.error;
        return r.rows.empty() ? std::string() : r.rows[0][0];
    }
    std::string lite = sql;  // SQLite numbers its parameters ?1..
    // Each turn removes one "$", so the loop ends. It changes every "$" in the statement, so a
    // value that holds one, such as a password hash, must be passed as a parameter. "pwhash = $2
    // WHERE uid = $1" becomes "pwhash = ?2 WHERE uid = ?1", still bound by number.
    for (size_t at; (at = lite.find('$')) != std::string::npos;) lite[at] = '?';
    std::string out;
    sqlite3* handle = nullptr;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_open(db.c_str(), &handle) == SQLITE_OK && sqlite3_prepare_v2(handle, lite.c_str(), -1, &s, nullptr) == SQLITE_OK) {
        for (size_t k = 0; k < params.size(); k++) {
            // SQLite counts parameters from 1, hence k + 1. The length of -1 reads up to the first
            // NUL, so a value with a NUL inside would be bound short.
            sqlite3_bind_text(s, static_cast<int>(k + 1), params[k].c_str(), -1, SQLITE_TRANSIENT);
        }
        // One step is enough: an UPDATE runs to its end and gives SQLITE_DONE, a SELECT stops at
        // its first row with SQLITE_ROW.
        int rc = sqlite3_step(s);
        // A NULL column comes back as a null pointer, which must not reach std::string; it leaves
        // out as "".
        if (rc == SQLITE_ROW && sqlite3_column_text(s, 0)) out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        EXPECT_TRUE(rc == SQLITE_ROW || rc == SQLITE_DONE) << sqlite3_errmsg(handle);
    } else {
        ADD_FAILURE() << sqlite3_errmsg(handle);
    }
    // The statement goes before the connection, because sqlite3_close refuses while one is still
    // open. Both calls accept null, so the failure branch comes through here too.
    sqlite3_finalize(s);
    sqlite3_close(handle);
    return out;
}

// Gives the database cases their folder, secret file and database on the back end named by the
// test parameter. The host must be started with that secret file for report() to be accepted.
class WebHostIdentityOn : public WebHostOnBackend {
protected:
    WebHostIdentityOn() : WebHostOnBackend("webidentity", kSecret) {}
};
INSTANTIATE_TEST_SUITE_P(Backends, WebHostIdentityOn, testing::Values("sqlite", "postgresql"));

// Follows one rank of 3 from a guest to the device's first account, then checks that a second
// account, a refused creation and a repeated one move nothing more.
TEST_P(WebHostIdentityOn, ANewAccountTakesItsDevicesGuestRankOnce) {
    WebHostProcess host(folder.root, {"-secret-file", secret_file}, true, db);
    ASSERT_NE(host.port, 0);
    // These logins come first because the reports below need the uids the host gives out.
    WebHostReply first = login(host.port, guest(kUdid));
    WebHostReply second = login(host.port, guest(kUdid2));
    ASSERT_EQ(first.x_type, "login");
    ASSERT_EQ(second.x_type, "login");
    // The first device's guest wins one round and plays another: rank 3; the second device's plays two: 2.
    ASSERT_EQ(report(host.port, "r1", first.x_uid, {first.x_uid, second.x_uid}).x_type, "report");
    // With no winner both players get one point. A win is worth two, so the first guest has 2 + 1
    // = 3 and the second 1 + 1 = 2.
    ASSERT_EQ(report(host.port, "r2", "", {first.x_uid, second.x_uid}).x_type, "report");
    ASSERT_EQ(rank_in(login(host.port, guest(kUdid))), 3);
    ASSERT_EQ(rank_in(login(host.port, guest(kUdid2))), 2);

    WebHostReply ann = create(host.port, "Ann Lee", "pw", kUdid);
    ASSERT_EQ(ann.x_type, "login") << ann.x_error;
    // The reply to the creation already shows the moved rank, with no second login needed.
    EXPECT_EQ(rank_in(ann), 3);
    EXPECT_EQ(rank_in(login(host.port, account("Ann Lee", "pw", kUdid))), 3);
    // The rank is moved, not copied: the guest is left with 0.
    EXPECT_EQ(rank_in(login(host.port, guest(kUdid))), 0);

    // A second account from the same device gets nothing again.
    WebHostReply bob = create(host.port, "Bob", "pw", kUdid);
    ASSERT_EQ(bob.x_type, "login") << bob.x_error;
    EXPECT_EQ(rank_in(bob), 0);
    EXPECT_EQ(rank_in(login(host.port, account("Ann Lee", "pw", kUdid))), 3);

    // A refused creation moves nothing; nor does Ann's creation sent again from the other device, which
    // only logs her in.
    EXPECT_EQ(create(host.port, "ANN LEE", "other", kUdid2).x_error, kTaken);
    WebHostReply again = create(host.port, "Ann Lee", "pw", kUdid2);
    // The same uid shows that no second account was made; the name and password matched the one
    // already there.
    EXPECT_EQ(again.x_uid, ann.x_uid) << again.x_error;
    EXPECT_EQ(rank_in(again), 3);
    // The second device still has its guest rank of 2, so Ann's repeated creation from there did
    // not claim it.
    EXPECT_EQ(rank_in(login(host.port, guest(kUdid2))), 2);

    // The moved rank goes on growing with the account, the guest's anew with its own rounds.
    ASSERT_EQ(report(host.port, "r3", "", {ann.x_uid, first.x_uid}).x_type, "report");
    // 3 moved plus 1 for taking part in r3; the guest beside it starts again from 0 and reaches 1.
    EXPECT_EQ(rank_in(login(host.port, account("Ann Lee", "pw", kUdid))), 4);
    EXPECT_EQ(rank_in(login(host.port, guest(kUdid))), 1);
}

// The two hosts are separate processes on one database, so a lock inside either of them could not
// keep the rank from moving twice; that has to hold in the database.
TEST_P(WebHostIdentityOn, CreationsFromOneDeviceAtOnceOnTwoHostsMoveTheRankOnce) {
    WebHostProcess first(folder.root, {"-secret-file", secret_file}, true, db);
    WebHostProcess second(folder.root, {"-secret-file", secret_file}, true, db);
    ASSERT_NE(first.port, 0);
    ASSERT_NE(second.port, 0);
    WebHostReply g = login(first.port, guest(kUdid));
    // A player alone in a round still scores: 2 for this win and 1 for the next round make 3.
    ASSERT_EQ(report(first.port, "r1", g.x_uid, {g.x_uid}).x_type, "report");
    ASSERT_EQ(report(first.port, "r2", "", {g.x_uid}).x_type, "report");
    // Read through the second host, this also shows that both share the same data before the race
    // begins.
    ASSERT_EQ(rank_in(login(second.port, guest(kUdid))), 3);

    // Eight accounts from the device, half through each host, all at once.
    const int accounts = 8;
    std::vector<WebHostRequest> requests;
    for (int k = 0; k < accounts; k++) {
        std::string name = "Pilot " + std::to_string(k);
        // The same data as create() sends, built here because create() waits for its reply; these
        // requests must be in flight together.
        var data(4, 0);
        data["email"] = var("");
        data["passwd"] = var(mk_mask(md5_hex("pw").c_str(), kUdid.c_str(), 32));
        // Even numbers go to the first host and odd ones to the second, four each.
        requests.push_back({k % 2 ? second.port : first.port, web_host_query(account(name, "pw", kUdid), "create"),
                            "&data=" + WebRequest::urlencode(json_encode(data))});
    }
    std::vector<WebHostReply> replies = web_host_fetch_each(requests);
    int total = 0, holders = 0;
    for (int k = 0; k < accounts; k++) {
        ASSERT_EQ(replies[k].x_type, "login") << k << " " << replies[k].x_error;
        int rank = rank_in(login(first.port, account("Pilot " + std::to_string(k), "pw", kUdid)));
        total += rank;
        // The comparison adds 1 for each account that holds any rank.
        holders += rank != 0;
    }
    // Both sums are needed. A rank moved twice would give a total of 6, a lost one 0, and one
    // split as 2 + 1 would still total 3 but with two holders.
    EXPECT_EQ(total, 3);
    EXPECT_EQ(holders, 1);
    EXPECT_EQ(rank_in(login(second.port, guest(kUdid))), 0);
}

// Each bad address must be refused with its own reason and leave no account behind; the good ones
// must reach the database byte for byte.
TEST_P(WebHostIdentityOn, EmailAddressesAreCheckedWithAReason) {
    WebHostProcess host(folder.root, {}, true, db);
    ASSERT_NE(host.port, 0);
    const char* const control = "That e-mail address holds a control character.";
    const char* const one_at = "An e-mail address has exactly one \"@\", with text before and after it.";
    const char* const too_long = "That e-mail address is too long: it has at most 63 characters.";
    const std::string passwd = mk_mask(md5_hex("pw").c_str(), kUdid.c_str(), 32);
    struct Case {
        const char* what;
        std::string email;
        std::string data_json;  // sent as the data when not empty
        const char* error;      // "" for a creation taken
    } cases[] = {
        {"CR/LF", "ann@example.org\r\nBcc: all@example.org", "", control},
        {"a tab", "ann\t@example.org", "", control},
        {"DEL", "ann\x7f@example.org", "", control},
        {"NUL, and what follows it", "", "{\"email\":\"ann@example.org\\u0000x\",\"passwd\":\"" + passwd + "\"}",
         control},
        {"no @", "ann.example.org", "", one_at},
        {"two @", "ann@lee@example.org", "", one_at},
        {"nothing before @", "@example.org", "", one_at},
        {"nothing after @", "ann@", "", one_at},
        {"64 bytes", std::string(52, 'a') + "@example.org", "", too_long},
        {"not UTF-8", "ann\xff@example.org", "", "That e-mail address is not UTF-8 text."},
    };
    // Counts on through both loops, so no name is used twice: the ten refused cases take Pilot 0
    // to 9 and the accepted ones Pilot 10 to 12.
    int k = 0;
    for (const Case& c : cases) {
        std::string name = "Pilot " + std::to_string(k++);
        WebHostReply r = create(host.port, name, "pw", kUdid, c.email, c.data_json);
        EXPECT_EQ(r.x_error, c.error) << c.what;
        EXPECT_EQ(r.x_uid, "") << c.what;
        // Refused: the name is still free.
        EXPECT_EQ(login(host.port, account(name, "pw", kUdid)).x_error, "Unknown OrvaneID.") << c.what;
    }
    // 63 bytes, one "@", letters beyond ASCII, and none at all are taken and stored as sent.
    const std::string fine[] = {std::string(51, 'a') + "@example.org", "Zoë.Müller+orvane@example.org", ""};
    // "@example.org" is 12 bytes, so 51 letters before it make 63, the longest allowed, while the
    // 52 above make 64.
    for (const std::string& email : fine) {
        std::string name = "Pilot " + std::to_string(k++);
        WebHostReply r = create(host.port, name, "pw", kUdid, email);
        EXPECT_EQ(r.x_type, "login") << email << ": " << r.x_error;
        // db_query() gives "" for an empty address and for a missing row alike, so for the empty
        // one it is the login check above that shows the account was made.
        EXPECT_EQ(db_query(db, "SELECT email FROM accounts WHERE uid = $1", {r.x_uid}), email);
    }
}

// The order matters: a wrong password is tried while the light hash is still stored, then the
// right one that replaces it, then more logins against the new hash.
TEST_P(WebHostIdentityOn, ALighterHashFromAnOlderHostLogsInAndIsStoredAgainAtTodaysCost) {
    WebHostProcess host(folder.root, {}, true, db);
    ASSERT_NE(host.port, 0);
    WebHostReply made = create(host.port, "Ann Lee", "pw", kUdid);
    ASSERT_EQ(made.x_type, "login") << made.x_error;
    // Argon2 writes its memory in KiB: 19456 is 19 MiB, with two passes and one lane. The salt and
    // hash that follow differ each time, so tests compare this prefix alone.
    const std::string current = "$argon2id$v=19$m=19456,t=2,p=1$";
    const std::string select = "SELECT pwhash FROM accounts WHERE uid = $1";
    EXPECT_EQ(db_query(db, select, {made.x_uid}).compare(0, current.size(), current), 0);

    // What an older host stored: Argon2id of the password digest at 2 MiB and one pass.
    const std::string digest = md5_hex("pw");
    char old_hash[crypto_pwhash_STRBYTES];
    // One pass and 2u << 20 bytes; 2 MiB is 2048 KiB, which gives the "m=2048,t=1" in the
    // 30-character prefix checked next.
    ASSERT_EQ(crypto_pwhash_str_alg(old_hash, digest.data(), digest.size(), 1, 2u << 20, crypto_pwhash_ALG_ARGON2ID13), 0);
    ASSERT_EQ(std::string(old_hash).compare(0, 30, "$argon2id$v=19$m=2048,t=1,p=1$"), 0) << old_hash;
    db_query(db, "UPDATE accounts SET pwhash = $2 WHERE uid = $1", {made.x_uid, old_hash});
    // An UPDATE that matches no row also ends without an error, so the value is read back before
    // the test relies on it.
    ASSERT_EQ(db_query(db, select, {made.x_uid}), old_hash);

    // A wrong password changes nothing; the right one logs in and stores a hash at today's cost.
    EXPECT_EQ(login(host.port, account("Ann Lee", "px", kUdid)).x_error, "Wrong password.");
    EXPECT_EQ(db_query(db, select, {made.x_uid}), old_hash);
    EXPECT_EQ(login(host.port, account("Ann Lee", "pw", kUdid)).x_uid, made.x_uid);
    std::string stored = db_query(db, select, {made.x_uid});
    EXPECT_EQ(stored.compare(0, current.size(), current), 0) << stored;
    // The right cost is not enough: the new hash must still be of the same digest, or the next
    // login would fail. Zero means it matches.
    EXPECT_EQ(crypto_pwhash_str_verify(stored.c_str(), digest.data(), digest.size()), 0);

    // Logins go on working with it, and leave it as it is.
    EXPECT_EQ(login(host.port, account("Ann Lee", "pw", kUdid2)).x_uid, made.x_uid);
    EXPECT_EQ(login(host.port, account("Ann Lee", "px", kUdid)).x_error, "Wrong password.");
    // A hash made again would have a new salt, so equal text shows that nothing was rewritten once
    // the cost is current.
    EXPECT_EQ(db_query(db, select, {made.x_uid}), stored);
}

// For cases that need no choice of back end. The web library is set up and shut down around each
// test, and the folder outlives TearDown.
class WebHostInput : public testing::Test {
protected:
    void SetUp() override { ryn_web_init(); }
    void TearDown() override { ryn_web_deinit(); }
    TempAppData folder{"webidentity"};
};

// Like guest(), but with a name of the test's choosing. The hash is computed over that name, so
// the identity agrees with itself and a refusal is about the name.
WebHostIdentity guest_named(const std::string& udid, const std::string& name) {
    return {"q:" + udid, name, md5_hex(udid + "|" + name), "", udid};
}

// Names are compared as they are shown: cut at 15 bytes, without a space left at the end, and
// ignoring case. "Abcdefghijklmn Q" is cut to 14 letters and a space, and so shows as the account
// "Abcdefghijklmn".
TEST_F(WebHostInput, NoGuestOrNewAccountShowsAsAnExistingAccount) {
    WebHostProcess host(folder.root);
    ASSERT_NE(host.port, 0);
    // The last is cut at 15 bytes after its space: it shows as "Pilotpilotpilo".
    for (const char* name : {"Alice", "Ann Lee", "Abcdefghijklmn", "Pilotpilotpilo X"}) {
        ASSERT_EQ(create(host.port, name, "pw", kUdid).x_type, "login") << name;
    }
    const char* const malformed = "Malformed request.";
    const char* const owned = "That name belongs to an OrvaneID.";
    const char* const name_rule = "An OrvaneID has 1 to 63 letters, digits, \"_\", \"-\", \".\" or single spaces between them.";
    struct Case {
        const char* what;
        std::string name;
        const char* error;  // "" for a login
    } guests[] = {
        {"a space after", "Alice ", malformed},
        {"a space before", " Alice", malformed},
        {"spaces around", "  Alice  ", malformed},
        {"another case", "aLICE", owned},
        {"two spaces inside", "Ann  Lee", malformed},
        {"the account's own spelling", "Ann Lee", owned},
        {"cut at 15 bytes after a space", "Abcdefghijklmn Q", owned},
        {"what an account cut after its space shows as", "PILOTPILOTPILO", owned},
        {"the same 15 bytes plus more", "Pilotpilotpilo Xavier", owned},
        {"a name beside an account's", "Alice~123", ""},
        {"one more letter within the cut", "Abcdefghijklmno", ""},
        {"an automatic name", "AbsurdAce~123", ""},
    };
    // Every guest here comes from the same device under another name; the accounts were made from
    // the first device.
    for (const Case& c : guests) {
        WebHostReply r = login(host.port, guest_named(kUdid2, c.name));
        EXPECT_EQ(r.x_error, c.error) << c.what;
        // A refused login carries no type, so the error and the type must agree.
        EXPECT_EQ(r.x_type, c.error[0] ? "" : "login") << c.what;
    }
    Case accounts[] = {
        {"two spaces inside", "Ann  Lee", name_rule},
        {"cut at 15 bytes after a space", "Abcdefghijklmn Y", kTaken},
        {"what an account cut after its space shows as", "pilotpilotpilo", kTaken},
        {"another case", "ALICE", kTaken},
    };
    // The password differs from the accounts' own, because a creation with a matching name and
    // password would count as a login instead of a clash.
    for (const Case& c : accounts) {
        EXPECT_EQ(create(host.port, c.name, "other", kUdid2).x_error, c.error) << c.what;
    }
}

// Creations have their own limit, so reaching it must not keep players at the same address from
// logging in.
TEST_F(WebHostInput, AccountCreationsHaveALimitOfTheirOwnPerAddress) {
    const char* const held = "Too many new OrvaneIDs from this address. Try again later.";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        // Also names the case's folder, so it must differ between cases.
        int made;  // creations taken before the first refused
    } cases[] = {{"by default a burst of 5", {}, 5}, {"a burst of 2 as the option gives", {"-create-limit", "2/3"}, 2}};
    for (const Case& c : cases) {
        // A folder of its own gives each host an empty store, so "Pilot 0" is free again in the
        // second case.
        std::filesystem::create_directories(folder.root / std::to_string(c.made));
        WebHostProcess host(folder.root / std::to_string(c.made), c.args);
        ASSERT_NE(host.port, 0) << c.what;
        for (int k = 0; k < c.made; k++) {
            WebHostReply r = create(host.port, "Pilot " + std::to_string(k), "pw", kUdid);
            EXPECT_EQ(r.x_type, "login") << c.what << " " << k << " " << r.x_error;
        }
        // The first creation past the burst; the login after it shows that no account was left
        // behind.
        WebHostReply refused = create(host.port, "Late Pilot", "pw", kUdid);
        EXPECT_EQ(refused.x_error, held) << c.what;
        EXPECT_EQ(login(host.port, account("Late Pilot", "pw", kUdid)).x_error, "Unknown OrvaneID.") << c.what;
        // Logins go on from the address: the accounts', a guest's, and a creation sent again, which only
        // logs its account in.
        EXPECT_EQ(login(host.port, account("Pilot 0", "pw", kUdid2)).x_type, "login") << c.what;
        EXPECT_EQ(login(host.port, guest(kUdid)).x_type, "login") << c.what;
        EXPECT_EQ(create(host.port, "Pilot 1", "pw", kUdid).x_type, "login") << c.what;
        // A taken name is reported as taken even while creations are held, so that answer takes
        // precedence over the limit.
        EXPECT_EQ(create(host.port, "Pilot 1", "other", kUdid).x_error, kTaken) << c.what;
        // The logins and repeated creations in between have not opened the way for a new account.
        EXPECT_EQ(create(host.port, "Late Pilot", "pw", kUdid).x_error, held) << c.what;
    }
}

// Control characters and the backslash must appear in the log as \x and two hex digits.
TEST_F(WebHostInput, ClientTextReachesTheLogEscaped) {
    const std::string secret_file = (folder.root / "secret.txt").string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the host starts and reads it.
    std::ofstream(secret_file) << kSecret << "\n";
    WebHostProcess host(folder.root, {"-secret-file", secret_file});
    ASSERT_NE(host.port, 0);
    WebHostReply g = login(host.port, guest(kUdid));
    ASSERT_EQ(g.x_type, "login");
    // A round id that would forge a line of its own, and one that would drive a terminal.
    EXPECT_EQ(report(host.port, "r1\r\norvane-web: forged line", "", {g.x_uid}).x_type, "report");
    EXPECT_EQ(report(host.port, "r2\x1b[2J\\", "", {g.x_uid}).x_type, "report");
    // Stopping the host first means the log read below is complete; it must also exit with 0.
    EXPECT_EQ(host.stop(), 0);
    std::string log = host.output();
    EXPECT_NE(log.find("report: round r1\\x0d\\x0aorvane-web: forged line, 1 players"), std::string::npos) << log;
    // The backslash is escaped too, as \x5c; otherwise a client could send the characters "\x0d"
    // and they would look like an escaped control character.
    EXPECT_NE(log.find("report: round r2\\x1b[2J\\x5c, 1 players"), std::string::npos) << log;
    // The forged words do stay in the log, inside the report's line, so the search includes the
    // line break that would make them a line of their own.
    EXPECT_EQ(log.find("\norvane-web: forged"), std::string::npos) << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
    EXPECT_EQ(log.find('\r'), std::string::npos) << log;
}

// Puts one plain file among links, folders, a FIFO, a socket and a temporary file; just the plain
// one may be offered.
TEST_F(WebHostInput, TheSyncFolderOffersOnlyItsOwnRegularFiles) {
    namespace fs = std::filesystem;
    fs::path offered = folder.root / "offered";
    fs::create_directories(offered / "inner");
    std::ofstream(folder.root / "secret.txt") << "the secret";
    std::ofstream(offered / "welcome.txt") << "hello";
    std::ofstream(offered / "inner" / "deep.txt") << "deep";
    fs::create_symlink(folder.root / "secret.txt", offered / "out.txt");
    // A link is left out even when it leads to a file that is itself offered.
    fs::create_symlink("welcome.txt", offered / "in.txt");
    fs::create_symlink(offered / "inner", offered / "folder.txt");
    fs::create_symlink(offered / "nowhere", offered / "dangling.txt");
    // By type this is a regular file like welcome.txt; what sets it apart is its link count of 2.
    fs::create_hard_link(folder.root / "secret.txt", offered / "hard.txt");
    ASSERT_EQ(mkfifo((offered / "pipe.txt").c_str(), 0600), 0);
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string sock_path = (offered / "socket.txt").string();
    // sun_path is a short fixed array, so a long temporary path stops the test here instead of
    // running past it in memcpy. Being strictly shorter leaves room for the closing NUL, already
    // there because the address starts zeroed.
    ASSERT_LT(sock_path.size(), sizeof(address.sun_path));
    memcpy(address.sun_path, sock_path.c_str(), sock_path.size());
    // Binding is what creates the socket's file in the folder.
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // A save in progress: the game's own name for its temporary file.
    std::string temp_name = "welcome.txt" + ryn_temp_name_suffix(4242);
    // Fills in the six-character placeholder as the creation of a temporary file would, giving a
    // name of the kind left in the folder during a save.
    temp_name.replace(temp_name.find("XXXXXX"), 6, "aB3dE9");
    std::ofstream(offered / temp_name) << "half written";

    WebHostProcess host(folder.root, {"-sync", offered.string()});
    ASSERT_NE(host.port, 0);
    // The whole reply comes back at once: a FIFO opened for reading would hold it.
    WebHostReply r = login(host.port, guest(kUdid));
    close(sock);
    ASSERT_EQ(r.x_type, "login") << r.x_error;
    var body, sync;
    ASSERT_EQ(json_decode(body, r.body.c_str(), static_cast<int>(r.body.size())), 0);
    // "sync" is a string that holds JSON of its own, so the reply is decoded twice.
    std::string sync_text = body["sync"].__str__();
    ASSERT_EQ(json_decode(sync, sync_text.c_str(), static_cast<int>(sync_text.size())), 0) << sync_text;
    std::vector<std::string> names;
    var key, value;
    for (var it(sync["sync"].__iter__()); it.__pair__(key, value);) names.push_back(key.__str__());
    // The whole list is compared, so any extra name fails the test.
    EXPECT_EQ(names, std::vector<std::string>{"welcome.txt"}) << sync_text;
    // "hello" in base64 is "aGVsbG8=", sent without its padding.
    EXPECT_EQ(json_encode(sync["data"]), "{\"welcome.txt\":\"aGVsbG8\"}");
    // Looks through the whole reply, so the secret would be found under any name or outside the
    // sync part as well.
    EXPECT_EQ(r.body.find("dGhlIHNlY3JldA"), std::string::npos);  // "the secret" in base64
    // The link is skipped with a line in the log, which tells whoever runs the host why the file
    // is not offered.
    EXPECT_NE(host.output().find("sync: 'out.txt' is a symbolic link, not offered"), std::string::npos) << host.output();
}

}  // namespace
