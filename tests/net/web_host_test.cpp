// The web host alone on 127.0.0.1, run as its own program on a port of its own pick: the game's own
// web client logs in as a guest, creates an account and logs in with it; refusals; names taken by
// case or past 15 bytes; SQL metacharacters; oversized requests; a flood from one address; a kill in
// the middle of account creation; two hosts on one file; schema versions; the sync folder; the store,
// receipts, mods' actions and pages.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ext_store.h"
#include "game.h"
#include "game_web.h"
#include "game_web_sync.h"
#include "ryn_driver.h"
#include "ryn_json.h"
#include "ryn_mask.h"
#include "ryn_md5.h"
#include "ryn_social.h"
#include "ryn_web.h"
#include "pg_server_fixture.h"
#include "user_folder_fixture.h"
#include "web_api.h"
#include "web_host_fixture.h"

namespace {

const std::string kUdid = "0123456789abcdef0123456789abcdef";
const std::string kUdid2 = "fedcba9876543210fedcba9876543210";

WebHostIdentity guest(const std::string& udid, const std::string& name) {
    return {"q:" + udid, name, md5_hex(udid + "|" + name), "", udid};
}

// An account's login: the password digest masked with the digest of the device id.
WebHostIdentity account(const std::string& name, const std::string& password, const std::string& udid) {
    return {"g:" + name, name, "", mk_mask(md5_hex(password).c_str(), md5_hex(udid).c_str(), 32), udid};
}

std::string login_body(const std::string& sync = std::string(), const std::string& rdata = "{}") {
    return "sync=" + WebRequest::urlencode(sync) + "&friends=&rdata=" + WebRequest::urlencode(rdata);
}

// An account creation: the password digest masked with the device id itself.
std::string create_body(const std::string& password, const std::string& udid, const std::string& email = "") {
    var data(4, 0);
    data["email"] = var(email);
    data["passwd"] = var(mk_mask(md5_hex(password).c_str(), udid.c_str(), 32));
    return "&data=" + WebRequest::urlencode(json_encode(data));
}

std::pair<std::string, std::string> create(const std::string& name, const std::string& password,
                                           const std::string& udid = kUdid, const std::string& email = "") {
    return {web_host_query(account(name, password, udid), "create"), create_body(password, udid, email)};
}

std::pair<std::string, std::string> login(const WebHostIdentity& id) { return {web_host_query(id, "login"), login_body()}; }

WebHostReply send(int port, const std::pair<std::string, std::string>& request) {
    return web_host_fetch(port, request.first, request.second);
}

// The storage back ends the host runs on: its tests that touch accounts run on each.
const char* const kBackends[] = {"sqlite", "postgresql"};

class WebHostAlone : public testing::Test {
protected:
    void SetUp() override { ryn_web_init(); }
    void TearDown() override { ryn_web_deinit(); }
    TempAppData folder{"webhost"};
};

class WebHostAloneOn : public WebHostAlone, public testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        WebHostAlone::SetUp();
        db = backend_db(GetParam(), folder.root);
        ASSERT_FALSE(db.empty());
    }
    std::string db;
};
INSTANTIATE_TEST_SUITE_P(Backends, WebHostAloneOn, testing::ValuesIn(kBackends));

// A screen that writes down what happens to it.
class RecordingScreen : public State {
public:
    RecordingScreen(Game& g, std::string n, std::vector<std::string>& l) : State(g), name(std::move(n)), log(l) {}
    var call(var request) override {
        log.push_back(name + " " + json_encode(request));
        return var();
    }
    std::string name;
    std::vector<std::string>& log;
};

// The game's web client (not started: no window) pointed at a host.
class WebHostClient : public testing::Test {
protected:
    void SetUp() override {
        driver_init(0);
        driver_set_gamename("webhost");
        ryn_web_init();
        game = std::make_unique<Game>();
        game_init(*game);
        game->settings.version = 6;
        strcpy(game->settings.udid, kUdid.c_str());
        for (const char* name : {"menus_main", "menus_login", "menus_news", "menus_error", EXT_STORE_VIEW}) {
            game->view.register_state(name, new RecordingScreen(*game, name, screens));
        }
    }
    void TearDown() override {
        for (WebRequest* r : web_reqs) delete r;
        web_reqs.clear();
        game->view.unregister_states();
        game.reset();
        ryn_web_deinit();
        social_deinit();
        driver_deinit();
    }
    void use(const WebHostProcess& host) {
        snprintf(game->settings.web_host, sizeof(game->settings.web_host), "127.0.0.1:%d", host.port);
    }
    // Frames of the web client until its queue is empty.
    bool run_frames() {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!web_reqs.empty()) {
            if (std::chrono::steady_clock::now() > end) return false;
            game_web_loop(*game);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // Logs in from the login screen over the main menu; the screens' record of it.
    std::vector<std::string> do_login() {
        game->view.clear();
        game->view.next("menus_main", -1);
        game->view.push("menus_login", -1);
        screens.clear();
        game->do_login();
        EXPECT_TRUE(run_frames());
        // The sync list is written off the frame thread.
        game_web_sync_wait();
        return screens;
    }
    std::string field(const char* text) { return text; }

    TempAppData appdata{"webhostclient"};
    std::unique_ptr<Game> game;
    std::vector<std::string> screens;
};

class WebHostClientOn : public WebHostClient, public testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        WebHostClient::SetUp();
        db = backend_db(GetParam(), appdata.root);
        ASSERT_FALSE(db.empty());
    }
    std::string db;
};
INSTANTIATE_TEST_SUITE_P(Backends, WebHostClientOn, testing::ValuesIn(kBackends));

bool has(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

TEST_P(WebHostClientOn, GuestThenNewAccountThenItsLoginsFromTwoDevices) {
    WebHostProcess host(appdata.root, {}, true, db);
    ASSERT_NE(host.port, 0);
    use(host);
    Settings& s = game->settings;

    strcpy(s.guest_name, "AbsurdAce~123");
    std::vector<std::string> seen = do_login();
    std::string guest_uid = s.user_id;
    EXPECT_FALSE(guest_uid.empty());
    EXPECT_LE(guest_uid.size(), 15u);
    EXPECT_STREQ(s.display_name, "AbsurdAce~123");
    EXPECT_EQ(s.logged_in, 1);
    EXPECT_EQ(field(s.login_key), md5_hex(guest_uid + "|" + kUdid));
    EXPECT_STREQ(game->view.stack[0], "menus_news");
    EXPECT_TRUE(has(seen, "menus_news {\"type\":\"content\"")) << seen.size();
    for (const char* tab : {"tab:play", "tab:stats", "tab:clans", "tab:store", "tab:legends"}) {
        EXPECT_TRUE(has(seen, tab)) << tab;
    }
    EXPECT_NE(s.news, 0);
    // The same device is the same guest.
    do_login();
    EXPECT_EQ(field(s.user_id), guest_uid);

    // The creation as the login screen sends it; it answers as a login of the new account.
    strcpy(s.name, "Ann Lee");
    strcpy(s.passwd, "pass word");
    game_settings_sync(*game);
    var data(4, 0);
    data["email"] = var("ann@example.org");
    data["passwd"] = var(mk_mask(md5_hex("pass word").c_str(), kUdid.c_str(), 32));
    game->view.clear();
    game->view.next("menus_main", -1);
    game->view.push("menus_login", -1);
    game->do_action("create", json_encode(data));
    ASSERT_TRUE(run_frames());
    std::string uid = s.user_id;
    EXPECT_FALSE(uid.empty());
    EXPECT_LE(uid.size(), 15u);
    EXPECT_NE(uid, guest_uid);
    EXPECT_STREQ(s.display_name, "Ann Lee");
    EXPECT_EQ(field(s.login_key), md5_hex(uid + "|" + md5_hex("Ann Lee")));
    EXPECT_STREQ(game->view.stack[0], "menus_news");

    // Logging in again, then from another device, is the same account.
    do_login();
    EXPECT_EQ(field(s.user_id), uid);
    strcpy(s.udid, kUdid2.c_str());
    do_login();
    EXPECT_EQ(field(s.user_id), uid);
    EXPECT_EQ(field(s.login_key), md5_hex(uid + "|" + md5_hex("Ann Lee")));

    // A wrong password opens the error screen with the host's text.
    strcpy(s.passwd, "pass wort");
    seen = do_login();
    EXPECT_TRUE(has(seen, "menus_error {\"type\":\"content\",\"value\":\"Wrong password.\"}")) << seen.back();
}

TEST_F(WebHostClient, SyncFolderFilesComeChangeAndGo) {
    std::filesystem::path offered = appdata.root / "offered";
    std::filesystem::create_directories(offered);
    std::ofstream(offered / "welcome.txt") << "hello";
    // Names the client refuses are never offered.
    std::ofstream(offered / "save.bin") << "x";
    std::ofstream(offered / "settings-local.dat") << "x";
    WebHostProcess host(appdata.root, {"-sync", offered.string()});
    ASSERT_NE(host.port, 0);
    use(host);
    strcpy(game->settings.guest_name, "AbsurdAce~123");

    do_login();
    EXPECT_EQ(driver_doc_load("welcome.txt"), "hello");
    var state;
    std::string text = driver_doc_load(SYNC_STATE_FILE);
    ASSERT_EQ(json_decode(state, text.c_str(), static_cast<int>(text.size())), 0) << text;
    EXPECT_EQ(state.__len__(), 1) << text;
    EXPECT_GT(state["welcome.txt"].__num__(), 0) << text;

    // A changed file has a new version and is written again; the host looks at its folder every 2 s.
    std::ofstream(offered / "welcome.txt") << "hello again";
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    do_login();
    EXPECT_EQ(driver_doc_load("welcome.txt"), "hello again");

    std::filesystem::remove(offered / "welcome.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    do_login();
    EXPECT_FALSE(driver_doc_exists("welcome.txt"));
    EXPECT_EQ(driver_doc_load(SYNC_STATE_FILE), "{}");
}

TEST_F(WebHostClient, ASyncFolderTheHostCannotReadDeletesNothing) {
    namespace fs = std::filesystem;
    fs::path offered = appdata.root / "offered", away = appdata.root / "away";
    fs::create_directories(offered);
    std::ofstream(offered / "welcome.txt") << "hello";
    WebHostProcess host(appdata.root, {"-sync", offered.string()});
    ASSERT_NE(host.port, 0);
    use(host);
    strcpy(game->settings.guest_name, "AbsurdAce~123");

    // Gone before the host ever read it: the reply has no sync at all, and the game changes nothing.
    fs::rename(offered, away);
    WebHostReply bare = web_host_fetch(host.port, web_host_query(guest(kUdid, "AbsurdAce~123"), "login"), login_body());
    ASSERT_EQ(bare.x_type, "login") << bare.x_error;
    var body;
    ASSERT_EQ(json_decode(body, bare.body.c_str(), static_cast<int>(bare.body.size())), 0) << bare.body;
    EXPECT_FALSE(body.__has__(var("sync"))) << bare.body;
    EXPECT_TRUE(body.__has__(var("rank"))) << bare.body;
    do_login();
    EXPECT_FALSE(driver_doc_exists(SYNC_STATE_FILE));

    // Back: its file arrives.
    fs::rename(away, offered);
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    do_login();
    EXPECT_EQ(driver_doc_load("welcome.txt"), "hello");
    const std::string state = driver_doc_load(SYNC_STATE_FILE);

    // Gone again: the last list read whole stays, and the player keeps the file.
    fs::rename(offered, away);
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    std::vector<std::string> seen = do_login();
    EXPECT_TRUE(has(seen, "menus_news")) << (seen.empty() ? std::string() : seen.back());
    EXPECT_EQ(driver_doc_load("welcome.txt"), "hello");
    EXPECT_EQ(driver_doc_load(SYNC_STATE_FILE), state);
    EXPECT_NE(host.output().find("sync: cannot read the folder"), std::string::npos) << host.output();
}

TEST_P(WebHostAloneOn, RefusalsCarryTheirTextForTheErrorScreen) {
    WebHostProcess host(folder.root, {}, true, db);
    ASSERT_NE(host.port, 0);
    ASSERT_EQ(send(host.port, create("Ann Lee", "pw")).x_type, "login");
    ASSERT_EQ(send(host.port, create("Abcdefghijklmno-one", "pw")).x_type, "login");
    WebHostIdentity bad_token = guest(kUdid, "AbsurdAce~123");
    bad_token.token = md5_hex("someone else");
    WebHostIdentity other_lid = account("Ann Lee", "pw", kUdid);
    other_lid.lid = "g:Bob";
    WebHostIdentity short_passwd = account("Ann Lee", "pw", kUdid);
    short_passwd.passwd.resize(20);
    struct Case {
        const char* what;
        std::pair<std::string, std::string> request;
        const char* error;
    } cases[] = {
        {"unknown account", login(account("Nobody", "pw", kUdid)), "Unknown OrvaneID."},
        {"account name cut inside a character", login(account(std::string(8, 'x') + "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "pw", kUdid)),
         "Unknown OrvaneID."},
        {"account name with a NUL byte", login(account(std::string("Ann Lee\0x", 9), "pw", kUdid)), "Unknown OrvaneID."},
        {"wrong password", login(account("Ann Lee", "px", kUdid)), "Wrong password."},
        {"name taken by case", create("ANN LEE", "other"), "That OrvaneID is taken."},
        {"name taken past 15 bytes", create("abcdefghijklmno-two", "other"), "That OrvaneID is taken."},
        {"guest token of another name", login(bad_token), "Malformed request."},
        {"login id of another name", login(other_lid), "Malformed request."},
        {"masked password cut short", login(short_passwd), "Malformed request."},
        {"creation from a device id that is no hex", create("Carl", "pw", "not-a-device-id-not-a-device-id"),
         "Malformed request."},
        {"markup in a new name", create("<b>Carl</b>", "pw"),
         "An OrvaneID has 1 to 63 letters, digits, \"_\", \"-\", \".\" or single spaces between them."},
        {"a guest under an account's name", login(guest(kUdid, "ann lee")), "That name belongs to an OrvaneID."},
        {"creation without data", {web_host_query(account("Dora", "pw", kUdid), "create"), "&data="},
         "Malformed request."},
    };
    for (const Case& c : cases) {
        WebHostReply r = send(host.port, c.request);
        EXPECT_FALSE(r.failed) << c.what;
        EXPECT_EQ(r.x_response, "OK") << c.what;
        EXPECT_EQ(r.x_error, c.error) << c.what;
        EXPECT_EQ(r.x_uid, "") << c.what;
    }
    // A creation sent again with the same password, its first answer lost, logs that account in.
    WebHostReply again = send(host.port, create("ann lee", "pw", kUdid2));
    EXPECT_EQ(again.x_type, "login");
    EXPECT_EQ(again.x_name, "Ann Lee");
    EXPECT_EQ(again.x_uid, send(host.port, login(account("Ann Lee", "pw", kUdid))).x_uid);
}

TEST_P(WebHostAloneOn, SqlMetacharactersAreOnlyText) {
    WebHostProcess host(folder.root, {}, true, db);
    ASSERT_NE(host.port, 0);
    ASSERT_EQ(send(host.port, create("Ann Lee", "pw")).x_type, "login");
    const std::string drop = "x'); DROP TABLE accounts; --";
    // Every field the host reads, each once with quotes, comment marks and wildcards (the e-mail
    // address still one the host takes).
    WebHostReply r = send(host.port, create("a_b", drop, kUdid, drop + "\"%_\\@x"));
    EXPECT_EQ(r.x_type, "login") << r.x_error;
    EXPECT_EQ(send(host.port, login(account("a_b", drop, drop))).x_name, "a_b");
    // "_" and "%" match only themselves.
    EXPECT_EQ(send(host.port, login(account("axb", drop, kUdid))).x_error, "Unknown OrvaneID.");
    EXPECT_EQ(send(host.port, create("a%", "pw")).x_uid, "");
    WebHostReply g = send(host.port, login(guest(drop + drop, "x; DELETE FROM ranks; --~1")));
    EXPECT_EQ(g.x_type, "login") << g.x_error;
    EXPECT_EQ(send(host.port, login(guest(kUdid, "Robert'); DROP TABLE accounts;--"))).x_error, "Malformed request.");
    WebHostIdentity odd = account("Ann Lee", "pw", kUdid);
    odd.token = drop;
    EXPECT_EQ(send(host.port, {web_host_query(odd, drop), "&data=" + WebRequest::urlencode(drop)}).x_response, "OK");
    // Nothing else changed: the accounts are there, their names still taken.
    EXPECT_EQ(send(host.port, login(account("Ann Lee", "pw", kUdid))).x_name, "Ann Lee");
    EXPECT_EQ(send(host.port, create("ann lee", "other")).x_error, "That OrvaneID is taken.");
    EXPECT_EQ(send(host.port, login(account("A_B", drop, kUdid))).x_name, "a_b");
}

TEST_F(WebHostAlone, TwoHostsOnOneFileGiveEachNameOneAccount) {
    // More creations from one address than its limit allows.
    const std::vector<std::string> args{"-create-limit", "16/3600"};
    WebHostProcess first(folder.root, args), second(folder.root, args);
    ASSERT_NE(first.port, 0);
    ASSERT_NE(second.port, 0);
    // Four names, each wanted by four players with passwords of their own, two on each host, all at once.
    const int players = 16, names = 4;
    auto name_of = [&](int p) { return "Pilot " + std::to_string(p % names); };
    auto password_of = [](int p) { return "pw" + std::to_string(p); };
    std::vector<WebHostRequest> requests;
    for (int p = 0; p < players; p++) {
        auto request = create(name_of(p), password_of(p));
        requests.push_back({(p / names) % 2 ? second.port : first.port, request.first, request.second});
    }
    std::vector<WebHostReply> replies = web_host_fetch_each(requests);
    std::vector<int> owner(names, -1);
    for (int p = 0; p < players; p++) {
        if (replies[p].x_type == "login") {
            EXPECT_EQ(owner[p % names], -1) << name_of(p) << " answered twice";
            owner[p % names] = p;
        } else {
            EXPECT_EQ(replies[p].x_error, "That OrvaneID is taken.") << p;
        }
    }
    // Each owner logs in through either host as the same account; the others are refused.
    for (int n = 0; n < names; n++) {
        ASSERT_NE(owner[n], -1) << n;
        for (int port : {first.port, second.port}) {
            WebHostReply r = send(port, login(account(name_of(n), password_of(owner[n]), kUdid)));
            EXPECT_EQ(r.x_uid, replies[owner[n]].x_uid) << name_of(n) << " " << r.x_error;
        }
    }
}

TEST_F(WebHostAlone, OversizedRequestsAreRefusedAndTheHostCarriesOn) {
    WebHostProcess host(folder.root);
    ASSERT_NE(host.port, 0);
    // The host refuses the body by its announced length and lingers a second for the client still
    // sending it; a client whose send meets the close first hears nothing, and asks again.
    WebHostReply big;
    for (int attempt = 0; attempt < 3 && big.x_response.empty(); attempt++)
        big = web_host_fetch(host.port, web_host_query(guest(kUdid, "AbsurdAce~123"), "login"),
                             "sync=" + std::string(WEB_BODY_MAX, 'a'));
    EXPECT_EQ(big.x_response, "OK");
    EXPECT_EQ(big.x_error, "Request too large.");
    WebHostReply long_name = send(host.port, login(guest(kUdid, std::string(600, 'n'))));
    EXPECT_EQ(long_name.x_error, "Malformed request.");
    WebHostReply huge_query = web_host_fetch(host.port, web_host_query(guest(kUdid, std::string(9000, 'n')), "login"));
    EXPECT_NE(huge_query.x_error, "");
    EXPECT_EQ(send(host.port, login(guest(kUdid, "AbsurdAce~123"))).x_type, "login");
}

TEST_F(WebHostAlone, AFloodFromOneAddressIsHeldToItsRate) {
    // Logins of any kind per second: the slower limit on guest logins is left out of it.
    WebHostProcess host(folder.root, web_host_guests_unlimited());
    ASSERT_NE(host.port, 0);
    std::vector<std::pair<std::string, std::string>> flood(80, login(guest(kUdid, "AbsurdAce~123")));
    auto start = std::chrono::steady_clock::now();
    std::vector<WebHostReply> replies = web_host_fetch_all(host.port, flood);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int in = 0, held = 0;
    for (const WebHostReply& r : replies) {
        in += r.x_type == "login";
        held += r.x_error == "Too many requests. Try again in a moment.";
    }
    EXPECT_EQ(in + held, 80);
    // A burst of 30 and 10 a second after it.
    EXPECT_GE(in, 30);
    EXPECT_LE(in, 30 + static_cast<int>(seconds * 10) + 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(send(host.port, login(guest(kUdid, "AbsurdAce~123"))).x_type, "login");
}

TEST_P(WebHostAloneOn, AKillDuringCreationLosesNoAnsweredAccount) {
    // More creations from one address than its limit allows.
    const std::vector<std::string> args{"-create-limit", "24/3600"};
    auto host = std::make_unique<WebHostProcess>(folder.root, args, true, db);
    ASSERT_NE(host->port, 0);
    const int n = 24;  // within the burst of creations one address may send
    std::vector<RynWebRequest*> handles;
    std::vector<std::string> bodies;
    for (int i = 0; i < n; i++) {
        auto request = create("Pilot " + std::to_string(i), "pw" + std::to_string(i));
        bodies.push_back(request.second);
        handles.push_back(ryn_web_create("127.0.0.1", host->port, request.first.c_str(), bodies.back().data(),
                                         static_cast<int>(bodies.back().size()), 20));
    }
    std::vector<int> answered;
    std::vector<bool> done(n, false);
    int finished = 0;
    while (finished < n) {
        for (int i = 0; i < n; i++) {
            if (done[i] || !ryn_web_poll(handles[i])) continue;
            done[i] = true;
            finished++;
            if (web_host_reply_of(handles[i]).x_type == "login") answered.push_back(i);
        }
        // Killed in the middle: some answered, the others under way or never read.
        if (host->pid > 0 && !answered.empty()) host->kill_hard();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (RynWebRequest* h : handles) ryn_web_destroy(h);
    EXPECT_FALSE(answered.empty());
    EXPECT_LT(answered.size(), static_cast<size_t>(n));

    host->start(args);
    ASSERT_NE(host->port, 0);
    for (int i : answered) {
        WebHostReply r = send(host->port, login(account("Pilot " + std::to_string(i), "pw" + std::to_string(i), kUdid)));
        EXPECT_EQ(r.x_type, "login") << i << " " << r.x_error;
    }
    // The others are either there whole or not at all: creating them again works.
    for (int i = 0; i < n; i++) {
        WebHostReply r = send(host->port, create("Pilot " + std::to_string(i), "pw" + std::to_string(i)));
        EXPECT_EQ(r.x_type, "login") << i << " " << r.x_error;
        std::this_thread::sleep_for(std::chrono::milliseconds(110));  // within the creation rate
    }
}

// The file's schema version (PRAGMA user_version), or sets it when to is 0 or more; -1 on failure.
int sqlite_version(const std::string& path, int to = -1) {
    sqlite3* db = nullptr;
    int version = -1;
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
        std::string sql = to >= 0 ? "PRAGMA user_version = " + std::to_string(to) : "PRAGMA user_version";
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK) {
            int rc = sqlite3_step(s);
            version = to >= 0 ? (rc == SQLITE_DONE ? to : -1) : (rc == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1);
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return version;
}

TEST_F(WebHostAlone, SchemaVersionUpgradesAnOlderFileAndRefusesANewerOne) {
    auto host = std::make_unique<WebHostProcess>(folder.root);
    ASSERT_NE(host->port, 0);
    ASSERT_EQ(send(host->port, create("Ann Lee", "pw")).x_type, "login");
    EXPECT_EQ(host->stop(), 0);
    const int known = sqlite_version(host->db);
    ASSERT_GE(known, 1);

    // A file from before the version was kept: its tables are there, its version 0.
    ASSERT_EQ(sqlite_version(host->db, 0), 0);
    host->start({});
    ASSERT_NE(host->port, 0);
    EXPECT_EQ(send(host->port, login(account("Ann Lee", "pw", kUdid))).x_name, "Ann Lee");
    EXPECT_EQ(host->stop(), 0);
    EXPECT_EQ(sqlite_version(host->db), known);

    // A file an orvane-web of a later version has set up: this one leaves it alone and says why.
    ASSERT_EQ(sqlite_version(host->db, known + 1), known + 1);
    host->start({}, false);
    EXPECT_EQ(host->port, 0);
    EXPECT_EQ(host->pid, -1);
    EXPECT_NE(host->output().find(", newer than the version " + std::to_string(known) +
                                  " this orvane-web knows: run a newer orvane-web"),
              std::string::npos)
        << host->output();
    EXPECT_EQ(sqlite_version(host->db), known + 1);
}

TEST_F(WebHostAlone, StoreReceiptsModActionsAndPages) {
    std::filesystem::path store = folder.root / "store.json";
    const std::string packs =
        "{\"data\":{\"1\":{\"coins\":1000,\"id\":\"p1\",\"price\":\"$1\",\"ready\":true,\"title\":\"A few\"}},"
        "\"footer\":\"\",\"header\":\"Packs\",\"limit\":5000,\"recent\":0}";
    std::ofstream(store) << packs;
    WebHostProcess host(folder.root, {"-store", store.string()});
    ASSERT_NE(host.port, 0);
    WebHostIdentity id = guest(kUdid, "AbsurdAce~123");

    WebHostReply list = web_host_fetch(host.port, web_host_query(id, "store"));
    EXPECT_EQ(list.x_type, "store");
    EXPECT_EQ(list.body, packs);
    // No purchase service: every receipt is refused (verdict 0).
    WebHostReply receipts = web_host_fetch(host.port, web_host_query(id, "receipts"),
                                           "&rdata=" + WebRequest::urlencode("{\"receipts\":{\"r1\":\"x\",\"r2\":\"y\"},\"valid\":{}}"));
    EXPECT_EQ(receipts.x_type, "receipts");
    EXPECT_EQ(receipts.body, "{\"valid\":{\"r1\":0,\"r2\":0}}");
    WebHostReply login_reply = web_host_fetch(host.port, web_host_query(id, "login"),
                                              login_body("", "{\"receipts\":{\"r1\":\"x\"},\"valid\":{}}"));
    var body;
    ASSERT_EQ(json_decode(body, login_reply.body.c_str(), static_cast<int>(login_reply.body.size())), 0);
    EXPECT_EQ(json_encode(body["valid"]), "{\"r1\":0}");
    EXPECT_EQ(body["rank"].__num__(), 0);
    EXPECT_FALSE(body.__has__(var("sync")));  // no sync folder: the client's files are left alone

    WebHostReply action = web_host_fetch(host.port, web_host_query(id, "clan:join"), "&data=x");
    EXPECT_EQ(action.x_response, "OK");
    EXPECT_EQ(action.x_type, "clan:join");
    EXPECT_EQ(action.x_error, "");
    EXPECT_EQ(action.body, "");

    WebHostReply policy = web_host_fetch(host.port, "/ov/preboard.php");
    EXPECT_EQ(policy.status, 200);
    EXPECT_NE(policy.body.find("salted slow hash"), std::string::npos);
    for (const char* page : {"/ov/community.php", "/ov/store.php", "/classic/policy.html", "/ov/learn.php",
                             "/ov/clans.php"}) {
        WebHostReply r = web_host_fetch(host.port, page);
        EXPECT_EQ(r.status, 200) << page;
        EXPECT_EQ(r.body.compare(0, 15, "<!DOCTYPE html>"), 0) << page;
    }
    EXPECT_EQ(web_host_fetch(host.port, "/ov/nothing.php").status, 404);
}

TEST_F(WebHostAlone, BadOptionsOrFilesStopTheHostAtStart) {
    std::ofstream(folder.root / "broken.json") << "{\"data\":";
    struct Case {
        std::vector<std::string> args;
    } cases[] = {
        {{"-store", (folder.root / "broken.json").string()}},
        {{"-secret-file", (folder.root / "missing").string()}},
        {{"-sync", (folder.root / "missing").string()}},
        {{"-port", "70000"}},
        {{"-colour", "blue"}},
        {{"-create-limit", "5"}},
        {{"-create-limit", "0/3"}},
        {{"-create-limit", "5/three"}},
    };
    for (const Case& c : cases) {
        WebHostProcess host(folder.root, c.args, false);
        EXPECT_EQ(host.port, 0) << c.args[0];
        EXPECT_EQ(host.pid, -1) << c.args[0] << ": " << host.output();
    }
}

}  // namespace
