// The web API client against a small HTTP/1.0 web API on 127.0.0.1 run by the test: the query and bodies
// on the wire, the checks and dispatch of replies, the login reply, time-outs and failed connections.
// The server binds port 0, so parallel tests never share a port.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ext_store.h"
#include "game.h"
#include "game_web.h"
#include "game_web_sync.h"
#include "load_proof.h"
#include "misbehaving_web_host.h"
#include "mods_lua.h"
#include "ryn_driver.h"
#include "ryn_driver_steam.h"
#include "ryn_json.h"
#include "ryn_social.h"
#include "ryn_web.h"
#include "user_folder_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A fixed value keeps the md5 tokens and login keys in the expectations constant. Changing it
// means working out each of them again.
const char* kUdid = "0123456789abcdef0123456789abcdef";

// Each chunk goes out in a send of its own, so the pauses between chunks decide how the client
// sees a reply split up.
struct Chunk {
    std::string data;
    int delay_ms = 0;  // pause before sending it
};

// One scripted answer. A silent one accepts and reads the request but never answers until the server stops.
struct Reply {
    // Sent in order, after which the connection closes. With no chunks and silent false the client
    // sees only the close.
    std::vector<Chunk> chunks;
    bool silent = false;
};

Reply reply(const std::string& text) { return Reply{{{text, 0}}, false}; }

// The web API: HTTP/1.0, one connection at a time, each closed after its reply; answers in script order.
class ApiServer {
public:
    // The listener is opened first, so port is known once the constructor returns and a test can
    // write it into the settings. The thread is started in the body, when every member is
    // initialised, although worker is declared before stop and mutex, which serve() uses.
    ApiServer() {
        listener = loopback_listener(8, &port);
        worker = std::thread([this] { serve(); });
    }
    // The order matters: stop lets serve() leave its loop, including the wait of a silent reply,
    // and the listener may be closed only after the join, because serve() polls it until then.
    ~ApiServer() {
        stop = true;
        worker.join();
        close(listener);
    }
    // Replies are matched to connections by order alone, not by what is asked. Queue one before
    // running the frames that send the request, or the client gets the "500 Unscripted" reply. One
    // left unused goes to the next connection.
    void answer(Reply r) {
        std::lock_guard<std::mutex> hold(mutex);
        script.push_back(std::move(r));
    }
    // Returns a copy taken under the lock, since the server thread may be appending. Requests pile
    // up over the whole test, so the index of a request is its place among all sent so far.
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> hold(mutex);
        return received;
    }
    int port = 0;
    // Counted after the close, so a test that sees the number rise knows the whole reply was sent
    // and the connection ended.
    std::atomic<int> answered{0};  // connections closed after their reply

private:
    // The 10 ms poll bounds how long the destructor waits for an idle server. While one connection
    // is being answered later ones wait in the listen queue, so after a silent reply no further
    // request is served.
    void serve() {
        while (!stop) {
            pollfd p{listener, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            int peer = accept(listener, nullptr, nullptr);
            if (peer < 0) continue;
            std::string request = loopback_read_request(peer, 5000);
            Reply r = reply("HTTP/1.0 500 Unscripted\r\n\r\n");
            {
                std::lock_guard<std::mutex> hold(mutex);
                // Recorded before the answer is sent: once the client has its reply, requests() is
                // sure to hold the request that caused it.
                received.push_back(request);
                if (!script.empty()) {
                    r = script.front();
                    script.pop_front();
                }
            }
            // The lock is released by now, so a test can queue replies or read the requests while
            // a delayed chunk is pending.
            for (const Chunk& chunk : r.chunks) {
                std::this_thread::sleep_for(std::chrono::milliseconds(chunk.delay_ms));
                // The client closes early when it gives up on a reply, for instance one past its
                // size limit. MSG_NOSIGNAL turns the send into an error then, where SIGPIPE would
                // end the test process.
                send(peer, chunk.data.data(), chunk.data.size(), MSG_NOSIGNAL);
            }
            while (r.silent && !stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            close(peer);
            ++answered;
        }
    }
    int listener = -1;
    std::thread worker;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::deque<Reply> script;
    std::vector<std::string> received;
};

// A screen that writes down what happens to it.
class RecordingScreen : public State {
public:
    // Keeps a reference to the fixture's list, so all screens write into one list and the order of
    // events across screens can be compared.
    RecordingScreen(Game& g, std::string n, std::vector<std::string>& l) : State(g), name(std::move(n)), log(l) {}
    void init() override { log.push_back("init " + name); }
    // The request is logged as JSON, which lets a test compare the whole message as text. The
    // empty var returned tells the caller nothing.
    var call(var request) override {
        log.push_back("call " + name + " " + json_encode(request));
        return var();
    }
    std::string name;
    std::vector<std::string>& log;
};

// A running mod that writes down its events.
class RecordingMod : public ModsBase {
public:
    void event(var e) override { events.push_back(json_encode(e)); }
    std::vector<std::string> events;
};

// A platform back end with a logged-in user; it takes the unlocked achievements.
class AchievementsSteam : public SteamApiAbsent {
public:
    bool InitSafe() override { return true; }
    bool has_user() override { return true; }
    // The query carries this as 16 lower-case hex digits with the leading zero kept:
    // "_suuid=s%3a0110000100abcdef". The apostrophe in the persona name below likewise has to
    // arrive as %27.
    uint64_t ISteamUser_GetSteamID() override { return 0x0110000100abcdefULL; }
    const char* ISteamFriends_GetPersonaName() override { return "Cap'n"; }
    bool ISteamUserStats_SetAchievement(const char* name) override {
        achievements.push_back(name);
        return true;
    }
    std::vector<std::string> achievements;
};

// The time in seconds that the web client sees once a test installs fake_clock. It moves only when
// a test changes it, so 30 s can pass without waiting. Set it before installing the clock, as an
// earlier test may have left another value.
int fake_now = 1000;
int fake_clock() { return fake_now; }

class WebApi : public testing::Test {
protected:
    // The server is a member and therefore already listening when this runs, which is why its port
    // can go into web_host. The mod and the screens are attached last, once the game they belong
    // to exists.
    void SetUp() override {
        driver_init(0);
        driver_set_gamename("webapi");
        driver_steam_set_api(&steam);
        ryn_web_init();
        game = std::make_unique<Game>();
        game_init(*game);
        game->settings.version = 6;
        strcpy(game->settings.udid, kUdid);
        snprintf(game->settings.web_host, sizeof(game->settings.web_host), "127.0.0.1:%d", server.port);
        game->runner = &mod;
        // Replies open screens by name, so each screen a reply can lead to is registered here as a
        // recorder. A test of a new screen has to add its name.
        for (const char* name : {"menus_main", "menus_login", "menus_news", "menus_error", "menus_lite", EXT_STORE_VIEW}) {
            game->view.register_state(name, new RecordingScreen(*game, name, screens));
        }
    }
    // Undoes SetUp from the outside in. web_reqs is global, so requests a test left queued are
    // deleted here or the next test would run them. The runner and the screens are detached while
    // the game still exists, as the screens refer to it, and the real clock is put back for later
    // tests.
    void TearDown() override {
        for (WebRequest* r : web_reqs) delete r;
        web_reqs.clear();
        game->runner = nullptr;
        game->view.unregister_states();
        game.reset();
        _ryn_web_set_clock(nullptr);
        ryn_web_deinit();
        social_deinit();
        driver_steam_set_api(nullptr);
        driver_deinit();
    }

    // Frames of the web client until the queue is empty; false when that takes too long.
    bool run_frames(int limit_ms = 5000) {
        // A request leaves web_reqs when it is handled or has failed, so an empty queue means all
        // outcomes are in. The limit is passed through hang_guard_ms and only guards against a
        // hang; the 2 ms sleep gives the server thread time to answer.
        auto start = Clock::now();
        while (!web_reqs.empty()) {
            if (Clock::now() - start > load_proof::hang_guard_ms(limit_ms)) return false;
            game_web_loop(*game);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // One request answered with the reply; what the log said meanwhile.
    std::string answered_by(const std::string& text, const std::string& action = "news") {
        // The reply is queued before the request is made, so the server cannot meet an empty
        // script. The result of run_frames is checked only after the capture has ended, since a
        // failure message printed during it would land in the returned text.
        server.answer(reply(text));
        testing::internal::CaptureStdout();
        game->do_action(action, "");
        bool done = run_frames();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(done);
        return out;
    }

    std::string host_line() { return "Host: 127.0.0.1:" + std::to_string(server.port) + "\r\n"; }

    // Members are destroyed in reverse order, so the temporary folder, declared first, outlasts
    // the server, the game and everything else that might use it.
    TempAppData appdata{"webapi"};
    AchievementsSteam steam;
    ApiServer server;
    std::unique_ptr<Game> game;
    RecordingMod mod;
    std::vector<std::string> screens;
};

// The arguments must already be escaped, as they are pasted in unchanged. The action comes last so
// that a caller can pass "" and append its own. The client escapes everything but letters and
// digits, in lower-case hex: "1.9.6-Desktop" becomes "1%2e9%2e6%2dDesktop".
std::string query_for(const std::string& lid, const std::string& name, const std::string& token,
                      const std::string& passwd, const std::string& action) {
    return std::string("/ov/api.php?&_udata=&_vinfo=1%2e9%2e6%2dDesktop%2dLinux%2dZOZ&_version=1&_osinfo=Linux") +
           "&_lid=" + lid + "&_name=" + name + "&_token=" + token + "&_passwd=" + passwd + "&_udid=" + kUdid +
           "&_suuid=s%3a0110000100abcdef&_sname=Cap%27n&_action=" + action;
}

TEST_F(WebApi, QueryForAGuestAndForAnAccount) {
    WebRequest r;
    strcpy(game->settings.guest_name, "Guest1");
    // token: md5 of "<udid>|Guest1"
    EXPECT_EQ(game_core_request(*game, r, "login"),
              query_for(std::string("q%3a") + kUdid, "Guest1", "5639fd3b0bfe4e7cd0eda26cdf6e83d7", "", "login"));

    // An account: the markers dropped, a space as %20, the password key from md5("pw") and md5(udid).
    strcpy(game->settings.name, "!@Ann Lee");
    // guest_name is still "Guest1" here, so the expected query also shows that an account name
    // wins over it: the id starts with "g:" and not "q:", and the guest token stays empty.
    strcpy(game->settings.passwd, "pw");
    EXPECT_EQ(game_core_request(*game, r, "a b&c=d-._~"),
              query_for("g%3aAnn%20Lee", "Ann%20Lee", "", "0af26d8d8d487c3bdfbb033db7aa6bdd",
                        "a%20b%26c%3dd%2d%2e%5f%7e"));

    // Nobody at all, and an empty action: every key is still there.
    memset(game->settings.name, 0, sizeof(game->settings.name));
    memset(game->settings.guest_name, 0, sizeof(game->settings.guest_name));
    EXPECT_EQ(game_core_request(*game, r, ""), query_for("", "", "", "", ""));
    // A byte above 127 must give two hex digits. As a negative char widened to int it would print
    // as ffffffff, so the escape has to work on unsigned bytes.
    EXPECT_EQ(WebRequest::urlencode("\xff\x01 Az9"), "%ff%01%20Az9");
}

TEST_F(WebApi, EachRequestGoesAsItsMethodWithItsBody) {
    strcpy(game->settings.guest_name, "Guest1");
    std::string query = query_for(std::string("q%3a") + kUdid, "Guest1", "5639fd3b0bfe4e7cd0eda26cdf6e83d7", "", "");
    // Builds the whole expected request, so a header added, dropped or moved fails the comparison.
    // Content-Length counts the body after escaping.
    auto post = [&](const std::string& action, const std::string& body) {
        return "POST " + query + action + " HTTP/1.0\r\n" + host_line() +
               "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
    };
    const std::string rdata = "%7b%22receipts%22%3a%7b%7d%2c%22valid%22%3a%7b%7d%7d";  // {"receipts":{},"valid":{}}
    // An action of 3,000 characters shows that neither the query nor the request line is cut at a
    // fixed buffer size.
    const std::string long_action(3000, 'q');
    // The sends are lambdas because each must run only after its reply is queued. The last two
    // differ in a detail that is easy to break: the login body starts with "sync=", the others
    // with "&".
    struct Case {
        std::function<void()> send;
        std::string expected;
    } cases[] = {
        {[&] { game->do_action("create", "{\"x\":1}"); }, post("create", "&data=%7b%22x%22%3a1%7d")},
        {[&] { game->do_action("", ""); }, post("", "&data=")},
        {[&] { game->do_action(long_action, "1"); }, post(long_action, "&data=1")},
        {[&] { game->web_store(); }, "GET " + query + "store HTTP/1.0\r\n" + host_line() + "\r\n"},
        {[&] { game->web_receipts(); }, post("receipts", "&rdata=" + rdata)},
        {[&] { game->do_login(); }, post("login", "sync=&friends=&rdata=" + rdata)},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        server.answer(reply("HTTP/1.0 200 OK\r\nX-Response: OK\r\n\r\n"));
        testing::internal::CaptureStdout();
        cases[i].send();
        EXPECT_TRUE(run_frames());
        testing::internal::GetCapturedStdout();
        // The server keeps all requests, so exactly one more per case is expected. A request sent
        // twice or not at all stops the test here, before the indexing below.
        ASSERT_EQ(server.requests().size(), i + 1);
        EXPECT_EQ(server.requests()[i], cases[i].expected) << "case " << i;
    }
}

TEST_F(WebApi, LoginSendsTheSyncDocumentAndShowsTheWaitNotice) {
    const std::string sync = "{\"a.txt\":2}";
    driver_doc_save("sync.dat", sync.data(), static_cast<int>(sync.size()));
    strcpy(game->settings.user_id, "old");
    strcpy(game->settings.display_name, "Old");
    game->view.next("menus_login", -1);
    // Drops the "init menus_login" written while the screen was opened, so only what do_login does
    // is left.
    screens.clear();
    testing::internal::CaptureStdout();
    game->do_login();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_STREQ(game->settings.user_id, "") << "cleared when the login starts";
    EXPECT_STREQ(game->settings.display_name, "");
    EXPECT_EQ(screens, std::vector<std::string>({"call menus_login {\"type\":\"one_moment\"}"}));
    EXPECT_NE(out.find("player has 0 friends\n"), std::string::npos) << out;
    EXPECT_NE(out.find("rdata: {\"receipts\":{},\"valid\":{}}\n"), std::string::npos) << out;
    // No frame has run, so the request is still queued and its body can be read directly. TearDown
    // deletes it unsent.
    ASSERT_EQ(web_reqs.size(), 1u);
    // 35 characters are "sync=" (5), the escaped document (23) and "&friend" (7), enough to show
    // where the document ends.
    EXPECT_EQ(web_reqs[0]->body.substr(0, 35), "sync=%7b%22a%2etxt%22%3a2%7d&friend");
}

TEST_F(WebApi, RepliesAreCheckedThenDispatchedToTheMod) {
    const std::string ok = "HTTP/1.0 200 OK\r\nX-Response: OK\r\n";
    struct Case {
        std::string reply;
        std::vector<std::string> events;
        std::vector<std::string> screens;
        // Text that must occur in the log; an empty one matches any output. In the case with
        // control bytes the body has 304 bytes and 256 are logged, the 4 of the escape sequence
        // and 252 letters, so the limit counts bytes before escaping.
        std::string log;
    } cases[] = {
        {ok + "X-Type: news\r\n\r\n  <b>hi</b>\n",
         {"{\"type\":\"api:news\",\"value\":\"  <b>hi</b>\\n\"}"}, {}, ""},
        {ok + "\r\nbody", {"{\"type\":\"api:\",\"value\":\"body\"}"}, {}, ""},
        {ok + "X-Type: t\r\n\r\nab" + std::string(1, '\0') + "cd", {"{\"type\":\"api:t\",\"value\":\"ab\"}"}, {}, ""},
        {"HTTP/1.0 200 OK\r\nX-Response: ok\r\nX-Type: t\r\n\r\nb", {}, {}, ": invalid response 'ok' body 200 'b'\n"},
        {"HTTP/1.0 404 Not Found\r\n\r\nnope", {}, {}, ": invalid response '' body 404 'nope'\n"},
        {"", {}, {}, ": invalid response '' body 0 ''\n"},
        // A host's text goes to the log short, its control bytes escaped.
        {"HTTP/1.0 200 OK\r\nX-Response: \x1b]0;x\r\n\r\n\x1b[2J" + std::string(300, 'a'), {}, {},
         ": invalid response '\\x1b]0;x' body 200 '\\x1b[2J" + std::string(252, 'a') + "... (304 bytes)'\n"},
        {ok + "X-Error: Name taken\r\nX-Type: create\r\n\r\n{}",
         {},
         {"init menus_error", "call menus_error {\"type\":\"content\",\"value\":\"Name taken\"}"},
         ": error 'Name taken'\n"},
    };
    for (const Case& c : cases) {
        mod.events.clear();
        screens.clear();
        std::string out = answered_by(c.reply);
        // A reply without exactly "X-Response: OK" or with an X-Error reaches no mod. An accepted
        // one is passed on with its white space intact, but only up to its first zero byte:
        // "ab\0cd" arrives as "ab".
        EXPECT_EQ(mod.events, c.events) << c.reply;
        EXPECT_EQ(screens, c.screens) << c.reply;
        EXPECT_NE(out.find(c.log), std::string::npos) << c.reply << "\n" << out;
    }
}

TEST_F(WebApi, HeadlessRepliesNeverChangeScreens) {
    game->headless = 1;
    std::string out = answered_by("HTTP/1.0 200 OK\r\nX-Response: OK\r\nX-Error: Down\r\n\r\n");
    EXPECT_NE(out.find(": error 'Down'\n"), std::string::npos) << out;
    server.answer(reply("HTTP/1.0 200 OK\r\nX-Response: OK\r\nX-Type: login\r\nX-UID: u1\r\n\r\n{\"html\":\"n\"}"));
    game->do_login();
    EXPECT_TRUE(run_frames());
    server.answer(reply("HTTP/1.0 200 OK\r\nX-Response: OK\r\nX-Type: store\r\n\r\n{}"));
    game->web_store();
    EXPECT_TRUE(run_frames());
    // The text after << is evaluated only when the check fails, so screens[0] is never read from
    // an empty list.
    EXPECT_TRUE(screens.empty()) << screens[0];
    EXPECT_STREQ(game->settings.user_id, "u1") << "the login still applies";
    // The login and the store reply each raise an event even without screens; the reply with an
    // X-Error raises none.
    EXPECT_EQ(mod.events.size(), 2u);
}

TEST_F(WebApi, StoreReplyWithAnErrorNeverReachesTheStore) {
    // X-Error is looked at before X-Type, so the store reply ends on the error screen. The same
    // reply without the error follows as a counter-check that it would otherwise open the store.
    answered_by("HTTP/1.0 200 OK\r\nX-Response: OK\r\nX-Type: store\r\nX-Error: Closed\r\n\r\n{}", "store");
    EXPECT_EQ(screens, std::vector<std::string>(
                           {"init menus_error", "call menus_error {\"type\":\"content\",\"value\":\"Closed\"}"}));
    EXPECT_TRUE(mod.events.empty());
    screens.clear();
    answered_by("HTTP/1.0 200 OK\r\nX-Response: OK\r\nX-Type: store\r\n\r\n{}", "store");
    EXPECT_EQ(screens, std::vector<std::string>({"init ext_store_view"}));
    EXPECT_EQ(mod.events, std::vector<std::string>({"{\"type\":\"api:store\",\"value\":\"{}\"}"}));
}

TEST_F(WebApi, ErrorWithoutItsScreenReachesNoOtherScreen) {
    // The entry is erased as well as deleted, or unregister_states in TearDown would find a
    // dangling pointer.
    delete _game_states["menus_error"];
    _game_states.erase("menus_error");
    // Some screen must be on the view, or there would be none that the error could wrongly be
    // delivered to.
    game->view.next("menus_main", -1);
    screens.clear();
    answered_by("HTTP/1.0 200 OK\r\nX-Response: OK\r\nX-Error: Down\r\n\r\n");
    EXPECT_TRUE(screens.empty()) << screens[0];
    EXPECT_STREQ(game->view.stack[0], "menus_main");
}

TEST_F(WebApi, TwoRepliesInOneFrameAreHandledInQueueOrder) {
    server.answer(reply("HTTP/1.0 200 OK\r\nX-Response: OK\r\nX-Type: first\r\n\r\n1"));
    server.answer(reply("HTTP/1.0 200 OK\r\nX-Response: OK\r\nX-Type: second\r\n\r\n2"));
    game->do_action("a", "");
    game->do_action("b", "");
    // Each request is sent within a frame; then both replies arrive whole before the next frame.
    auto start = Clock::now();
    // Frames stop as soon as the server has closed both connections. The check on web_reqs below
    // then makes sure neither reply was handled on the way, without which the test would say
    // nothing about a single frame.
    while (server.answered < 2 && Clock::now() - start < std::chrono::seconds(5)) {
        game_web_loop(*game);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(server.answered, 2);
    ASSERT_EQ(web_reqs.size(), 2u) << "nothing handled before both replies were in";
    // Lets the data and the close of both connections reach the client's sockets, so that the one
    // frame below can finish both requests.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    game_web_loop(*game);
    EXPECT_TRUE(web_reqs.empty());
    EXPECT_EQ(mod.events, std::vector<std::string>({"{\"type\":\"api:first\",\"value\":\"1\"}",
                                                    "{\"type\":\"api:second\",\"value\":\"2\"}"}));
}

TEST_F(WebApi, HeaderSplitOverSeveralReceives) {
    // The cuts fall inside a header name, inside another and inside the blank line that ends the
    // header. The 60 ms pauses make the pieces arrive separately, so the client has to search the
    // text gathered so far and not each piece alone.
    server.answer(Reply{{{"HTTP/1.0 200 OK\r\nX-Resp", 0}, {"onse: OK\r\nX-Ty", 60}, {"pe: split\r", 60}, {"\n\r\nv", 60}},
                        false});
    game->do_action("a", "");
    EXPECT_TRUE(run_frames());
    EXPECT_EQ(mod.events, std::vector<std::string>({"{\"type\":\"api:split\",\"value\":\"v\"}"}));
}

TEST_F(WebApi, SilentServerTimesOutAfterThirtySecondsOfItsClock) {
    fake_now = 1000;
    _ryn_web_set_clock(fake_clock);
    server.answer(Reply{{}, true});
    game->do_action("a", "");
    // Some 100 ms of real time with the fake clock standing still: enough to connect and send, so
    // that what times out is the wait for the reply.
    for (int frame = 0; frame < 50; ++frame) {
        game_web_loop(*game);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The limit is strict: at 1030 exactly 30 s have passed and the request stays, at 1031 it is
    // dropped.
    fake_now += 30;
    game_web_loop(*game);
    ASSERT_EQ(web_reqs.size(), 1u) << "30 s without progress is not over yet";
    fake_now += 1;
    testing::internal::CaptureStdout();
    game_web_loop(*game);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(web_reqs.empty());
    EXPECT_NE(out.find("timeout :: state = 3\n"), std::string::npos) << out;
    EXPECT_NE(out.find(": failure\n"), std::string::npos) << out;
    EXPECT_TRUE(mod.events.empty());
    EXPECT_TRUE(screens.empty());
}

// A bound socket that does not listen keeps the port ours and refuses connections; its descriptor
// (-1 when it could not be had) and its "127.0.0.1:port".
std::pair<int, std::string> refusing_socket() {
    // The address is zeroed, so bind gets port 0 and the system picks a free port, which
    // getsockname then reads back. The caller must keep the descriptor open while it uses the
    // address and close it afterwards; closed earlier, the port could go to another program that
    // does listen.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (fd >= 0) close(fd);
        return {-1, ""};
    }
    return {fd, "127.0.0.1:" + std::to_string(ntohs(address.sin_port))};
}

TEST_F(WebApi, FailedConnectionsAreDroppedWithTheirLogLine) {
    auto [closed, refused] = refusing_socket();
    ASSERT_GE(closed, 0);
    // A port that refuses, no host at all and port 0 must all end the same way: a logged failure
    // and an empty queue, with no event and no screen.
    for (const std::string& host : {refused, std::string(""), std::string("127.0.0.1:0")}) {
        snprintf(game->settings.web_host, sizeof(game->settings.web_host), "%s", host.c_str());
        testing::internal::CaptureStdout();
        game->do_action("a", "");
        EXPECT_TRUE(run_frames()) << host;
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(": failure\n"), std::string::npos) << host << "\n" << out;
    }
    close(closed);
    EXPECT_TRUE(mod.events.empty());
    EXPECT_TRUE(screens.empty());
    EXPECT_TRUE(server.requests().empty()) << "no setting falls back to another address";
}

// Ends inside the header: a test adds its own header lines and then the "\r\n" that closes it.
const std::string kLoginHead = "HTTP/1.0 200 OK\r\nX-Response: OK\r\nX-Type: login\r\n";

// A login or an account creation has the player waiting: a failed transfer or a reply that is no
// reply of the API ends the wait on the error screen. A mod's request fails as silently as ever.
TEST_F(WebApi, WaitedOnRequestsThatFailEndOnTheErrorScreen) {
    auto [closed, refused] = refusing_socket();
    ASSERT_GE(closed, 0);
    const std::string answering = "127.0.0.1:" + std::to_string(server.port);

    // CREATE and MOD_ACTION send the same action and differ only in the last argument of
    // do_action, which marks a request the player waits on.
    enum Ask { LOGIN, CREATE, MOD_ACTION };
    enum Way { REFUSED, SILENT, NOT_THE_API, TOO_LARGE, CUT, CUT_IN_HEADER };
    const std::string host_at = "The web host at " + answering;
    struct Case {
        const char* label;
        Ask ask;
        Way way;
        std::string error;  // the error screen's text, empty for none
    } cases[] = {
        {"login, host refuses", LOGIN, REFUSED, "Could not reach the web host at " + refused + "."},
        {"login, a page that is no API reply", LOGIN, NOT_THE_API, WEB_NO_API_REPLY},
        {"creation, host refuses", CREATE, REFUSED, "Could not reach the web host at " + refused + "."},
        {"mod's action, host refuses", MOD_ACTION, REFUSED, ""},
        {"mod's action, a page that is no API reply", MOD_ACTION, NOT_THE_API, ""},
        // The host was reached: the text says what went wrong instead.
        {"login, a reply past 32 MiB", LOGIN, TOO_LARGE, host_at + " sent a reply too large to take."},
        {"login, a reply cut before its length", LOGIN, CUT, host_at + " broke off its reply."},
        {"creation, a reply cut inside its header", CREATE, CUT_IN_HEADER, host_at + " broke off its reply."},
        {"mod's action, a reply cut before its length", MOD_ACTION, CUT, ""},
        // Last: the test server holds a silent connection until it stops.
        {"login, host silent for 31 s", LOGIN, SILENT, host_at + " did not answer in time."},
    };
    for (const Case& c : cases) {
        // The login screen is put back on top for each case, since the error screen of the case
        // before may have replaced it and a login counts only while its screen is open.
        game->view.clear();
        game->view.next("menus_main", -1);
        game->view.push("menus_login", -1);
        screens.clear();
        fake_now = 1000;
        _ryn_web_set_clock(c.way == SILENT ? fake_clock : nullptr);
        snprintf(game->settings.web_host, sizeof(game->settings.web_host), "%s",
                 (c.way == REFUSED ? refused : answering).c_str());
        // A refused case queues nothing: its request never reaches the server, and the unused
        // reply would answer the next case instead.
        if (c.way == SILENT) server.answer(Reply{{}, true});
        if (c.way == NOT_THE_API) server.answer(reply("HTTP/1.0 404 Not Found\r\n\r\nno such page"));
        // Each would be a login the game applies, were it whole.
        const std::string head = kLoginHead + "X-UID: u9\r\n";
        // 33 MiB of body is just past the 32 MiB limit.
        if (c.way == TOO_LARGE) server.answer(reply(head + "\r\n" + std::string(33 * 1024 * 1024, ' ')));
        // The body has 12 bytes of the 20 announced. It is valid JSON by itself, so only the
        // length shows that the reply was cut.
        if (c.way == CUT) server.answer(reply(head + "Content-Length: 20\r\n\r\n{\"html\":\"n\"}"));
        // The connection closes before the blank line, so the header never ends although each line
        // in it is whole.
        if (c.way == CUT_IN_HEADER) server.answer(reply(head + "X-Name: Ann\r\n"));
        if (c.ask == LOGIN) game->do_login();
        if (c.ask == CREATE) game->do_action("create", "{}", true);
        if (c.ask == MOD_ACTION) game->do_action("create", "{}");
        if (c.way == SILENT) {
            for (int frame = 0; frame < 50; ++frame) {
                game_web_loop(*game);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            fake_now += 31;
        }
        EXPECT_TRUE(run_frames()) << c.label;
        std::vector<std::string> shown;
        // Only calls to the error screen are compared, because a login also records its wait
        // notice and the screens opened on the way. The list must match exactly, so an error shown
        // twice fails too.
        for (const std::string& line : screens)
            if (line.rfind("call menus_error", 0) == 0) shown.push_back(line);
        if (!c.error.empty()) {
            EXPECT_EQ(shown, std::vector<std::string>({std::string("call menus_error {\"type\":\"content\",\"value\":\"") +
                                                       c.error + "\"}"}))
                << c.label;
        } else {
            EXPECT_EQ(shown, std::vector<std::string>()) << c.label;
        }
    }
    close(closed);
    EXPECT_TRUE(mod.events.empty());
    EXPECT_STREQ(game->settings.user_id, "") << "no broken reply was taken as a login";
}

// The player left the screen that waited on the login (Escape from the login screen, then a practice
// game): its late reply, whatever it says, and its late failure change nothing.
TEST_F(WebApi, ALoginThePlayerLeftChangesNothing) {
    // Each reply is held back 300 ms so that the player has left before it arrives.
    struct Case {
        const char* label;
        Reply late;
    } cases[] = {
        {"a login reply", Reply{{{kLoginHead + "X-UID: u42\r\nX-Server: 10.0.0.1:7000\r\n\r\n{\"html\":\"n\"}", 300}}, false}},
        {"an error", Reply{{{"HTTP/1.0 200 OK\r\nX-Response: OK\r\nX-Error: Wrong password\r\n\r\n", 300}}, false}},
        {"a failure", Reply{{{"HTTP/1.0 200 OK\r\nContent-Length: 99\r\n\r\n", 300}}, false}},
    };
    for (const Case& c : cases) {
        game->view.clear();
        game->view.next("menus_main", -1);
        game->view.push("menus_login", -1);
        game->settings.logged_in = 0;
        // The server counts over the whole test, so each case waits for one more than the number
        // at its start.
        int answered = server.answered;
        server.answer(c.late);
        testing::internal::CaptureStdout();
        game->do_login();
        // One frame starts the request while the login screen is still open; only then does the
        // player leave.
        game_web_loop(*game);
        game->view.pop(-1);
        game->view.push("menus_lite", -1);
        screens.clear();
        mod.events.clear();
        auto start = Clock::now();
        while (server.answered == answered && Clock::now() - start < std::chrono::seconds(5)) {
            game_web_loop(*game);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The server being done does not mean the client has noticed. These frames let it read the
        // end of the reply and act on it before the checks that nothing changed.
        for (int frame = 0; frame < 20; ++frame) {
            game_web_loop(*game);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(server.answered, answered + 1) << c.label;
        EXPECT_TRUE(web_reqs.empty()) << c.label;
        EXPECT_TRUE(screens.empty()) << c.label << ": " << screens[0];
        EXPECT_TRUE(mod.events.empty()) << c.label;
        EXPECT_STREQ(game->view.stack[0], "menus_lite") << c.label;
        EXPECT_STREQ(game->view.stack[1], "menus_main") << c.label;
        EXPECT_STREQ(game->settings.user_id, "") << c.label;
        EXPECT_STREQ(game->login_server, "") << c.label;
        EXPECT_EQ(game->settings.logged_in, 0) << c.label;
        EXPECT_NE(out.find(": abandoned, the player left menus_login\n"), std::string::npos) << c.label << "\n" << out;
    }
}

// What the game is told about a round, far less than a login with its sync files, is capped lower.
TEST_F(WebApi, ARoundReportsReplyHasTheSmallerCap) {
    const std::string answer = "HTTP/1.0 200 OK\r\nX-Response: OK\r\nX-Type: t\r\n\r\n" + std::string(100 * 1024, 'r');
    // The body is 102,400 bytes against a cap of 65,536. The cap follows the action asked for, not
    // the X-Type of the reply: the same bytes pass below when the action is "news".
    std::string out = answered_by(answer, "report");
    EXPECT_NE(out.find("ryn_web: reply larger than 65536 bytes\n"), std::string::npos) << out.substr(0, 2000);
    EXPECT_TRUE(mod.events.empty());
    answered_by(answer, "news");
    ASSERT_EQ(mod.events.size(), 1u);
    // The 27 extra bytes are the JSON around the value, {"type":"api:t","value":""}.
    EXPECT_EQ(mod.events[0].size(), 100u * 1024 + 27);
}

TEST_F(WebApi, LoginReplySetsTheIdentityAndOpensTheNews) {
    struct Case {
        const char* name;  // the account name; empty logs in as a guest
        const char* key;   // md5 of "u42|" + md5("Ann Lee"), or of "u42|" + udid
        const char* guest_name;
        const char* email;
    } cases[] = {
        {"Ann Lee", "2067ab67888c592df10171d3c899c76e", "", ""},
        {"", "cd9821ad877fb50fab0210deb3e0705c", "Captain Nemo", "a@b.c"},
    };
    for (const Case& c : cases) {
        // The fields start with values a login must replace or clear. An account login empties
        // both guest name and email; a guest login takes its guest name from X-Name and keeps the
        // email.
        strcpy(game->settings.name, c.name);
        strcpy(game->settings.guest_name, "Old Guest");
        strcpy(game->settings.email, "a@b.c");
        game->settings.logged_in = 0;
        game->view.clear();
        game->view.next("menus_main", -1);
        game->view.push("menus_login", -1);
        screens.clear();
        server.answer(reply(kLoginHead +
                            "X-UID: u42\r\nX-Name: Captain Nemo\r\nX-Server: 10.0.0.1:7000\r\nX-Token: tok\r\n"
                            "X-News: 7\r\n\r\n {\"html\":\"<p>news</p>\",\"rank\":3}\n"));
        game->do_login();
        EXPECT_TRUE(run_frames());
        const Settings& s = game->settings;
        EXPECT_STREQ(s.user_id, "u42");
        EXPECT_STREQ(s.display_name, "Captain Nemo");
        EXPECT_STREQ(game->login_server, "10.0.0.1:7000");
        EXPECT_STREQ(game->login_token, "tok");
        EXPECT_EQ(s.news, 7);
        EXPECT_EQ(s.logged_in, 1);
        EXPECT_TRUE(game->is_logged_in());
        EXPECT_STREQ(s.login_key, c.key) << c.name;
        EXPECT_STREQ(s.guest_name, c.guest_name) << c.name;
        EXPECT_STREQ(s.email, c.email) << c.name;
        // The login screen is gone from the stack afterwards: the main menu is opened again and
        // the news laid over it, so leaving the news leads to the main menu.
        EXPECT_EQ(screens, std::vector<std::string>({"call menus_login {\"type\":\"one_moment\"}", "init menus_main",
                                                     "init menus_main", "init menus_news",
                                                     "call menus_news {\"type\":\"content\",\"value\":\"<p>news</p>\"}"}))
            << c.name;
        EXPECT_STREQ(game->view.stack[0], "menus_news");
        EXPECT_STREQ(game->view.stack[1], "menus_main");
        EXPECT_STREQ(game->view.stack[2], "");
    }
    // Rank 3 unlocks each rank up to it, once per login. The list is not cleared between the two
    // logins, hence the repeat.
    EXPECT_EQ(steam.achievements, std::vector<std::string>({"rank1", "rank2", "rank3", "rank1", "rank2", "rank3"}));
    ASSERT_EQ(mod.events.size(), 2u);
    // The first 29 characters are everything up to the start of the value, which holds the body in
    // escaped form.
    EXPECT_EQ(mod.events[0].substr(0, 29), "{\"type\":\"api:login\",\"value\":\"");
}

// What a host sends reaches the log escaped: headers with terminal escapes, and sync names that would
// start a forged log line or make a file with a line feed or a control byte in its name, which are
// refused (the whole list with them) and never written.
TEST_F(WebApi, AHostsHeadersAndFileNamesCannotForgeLogLines) {
    game->view.next("menus_main", -1);
    game->view.push("menus_login", -1);
    const std::string forged = "[game_web.cpp:game_web_handle_login:1] login: g999 Forged";
    struct Case {
        std::string name, shown;  // a name sent, as the log shows it
    } cases[] = {
        {"x\n" + forged, "x\\x0a" + forged},
        {"x\r" + forged, "x\\x0d" + forged},
        {std::string("ctl\x01\x1b[2J\x7f.txt"), "ctl\\x01\\x1b[2J\\x7f.txt"},
        {"bidi\xe2\x80\xaetxt.exe", "bidi\\xe2\\x80\\xaetxt.exe"},
    };
    fs::path user = driver_doc_fname("");
    for (const Case& c : cases) {
        // An ordinary name goes with each bad one, so finding no "ok.txt" shows that the whole
        // list was refused and not just the one entry.
        var list(4, 0), data(4, 0);
        for (const std::string& name : {c.name, std::string("ok.txt")}) {
            list.__set__(var(name), var(1));
            data.__set__(var(name), var("ZQ=="));
        }
        var doc(4, 0), body(4, 0);
        doc["sync"] = list;
        doc["data"] = data;
        // The sync document travels as a string inside the body's JSON and so is encoded twice.
        body["sync"] = var(json_encode(doc));
        server.answer(reply(kLoginHead + "X-UID: g\x1b[31mred\r\nX-Name: Nemo\x1b]0;title\x07\r\n\r\n" + json_encode(body)));
        testing::internal::CaptureStdout();
        game->do_login();
        EXPECT_TRUE(run_frames());
        // Comes before the capture ends and the folder is read, so that what the sync logs and
        // writes is in place for the checks.
        game_web_sync_wait();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_STREQ(game->settings.user_id, "g\x1b[31mred") << "taken as it is, only logged escaped";
        EXPECT_NE(out.find("login: g\\x1b[31mred Nemo\\x1b]0;title\\x07\n"), std::string::npos) << out;
        EXPECT_NE(out.find("sync: invalid filename '" + c.shown + "'\n"), std::string::npos) << out;
        // The forged text may appear in the log, but not at the start of a line, where it would
        // pass for an entry of the game's own.
        EXPECT_EQ(out.find("\n" + forged), std::string::npos) << out;
        EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
        EXPECT_EQ(out.find('\r'), std::string::npos) << out;
        for (const auto& entry : fs::directory_iterator(user)) {
            std::string there = entry.path().filename().string();
            // Looks for parts of the names, so a file placed under a shortened or altered form of
            // a bad name is caught as well.
            bool placed = there == "ok.txt" || there.find("Forged") != std::string::npos ||
                          there.compare(0, 3, "ctl") == 0 || there.compare(0, 4, "bidi") == 0;
            EXPECT_FALSE(placed) << "a file the host placed: " << there;
        }
    }
}

TEST_F(WebApi, LoginReplyWithoutBodyOrWithLongHeaders) {
    game->view.next("menus_main", -1);
    game->view.push("menus_login", -1);
    const std::string long_value(300, 'x');
    server.answer(reply(kLoginHead + "X-UID: " + long_value + "\r\nX-Server: " + long_value + "\r\nX-Token: " +
                        long_value + "\r\nX-News: many\r\n\r\n{"));
    game->do_login();
    // Drops the wait notice of do_login, so the check for no screens covers the reply alone.
    screens.clear();
    EXPECT_TRUE(run_frames());
    // Values of 300 characters are cut to the fields, one byte being kept for the closing zero: 63
    // of 64 and 255 of 256. The login itself still succeeds.
    EXPECT_EQ(strlen(game->settings.user_id), 63u);
    EXPECT_EQ(strlen(game->login_server), 255u);
    EXPECT_EQ(strlen(game->login_token), 255u);
    EXPECT_EQ(game->settings.news, 0);
    EXPECT_EQ(game->settings.logged_in, 1);
    EXPECT_EQ(strlen(game->settings.login_key), 32u);
    EXPECT_TRUE(screens.empty()) << "a one-character body shows no news";
    EXPECT_STREQ(game->view.stack[0], "menus_login");
    EXPECT_TRUE(steam.achievements.empty());

    // Not JSON at all: the news still opens, empty.
    server.answer(reply(kLoginHead + "X-UID: u\r\n\r\nnot json"));
    game->do_login();
    EXPECT_TRUE(run_frames());
    EXPECT_EQ(screens.back(), "call menus_news {\"type\":\"content\",\"value\":\"\"}");
}

TEST_F(WebApi, NewsWordIsADecimalNumber) {
    struct Case {
        const char* header;
        int news;
    } cases[] = {{"7", 7}, {"many", 0}, {"-3", -3}, {"12abc", 12}, {"99999999999", 2147483647}, {"", 0}};
    for (const Case& c : cases) {
        // Starts at a value no case expects, so a 0 must come from the reply and not be left over.
        // Digits are read up to the first other character, text without digits gives 0, and a
        // number too large stops at the largest int.
        game->settings.news = 55;
        server.answer(reply(kLoginHead + "X-News: " + c.header + "\r\n\r\n"));
        game->do_login();
        EXPECT_TRUE(run_frames());
        EXPECT_EQ(game->settings.news, c.news) << c.header;
    }
}

TEST_F(WebApi, RankIsClampedBeforeItsAchievements) {
    struct Case {
        const char* rank;
        size_t unlocked;
    } cases[] = {{"3", 3}, {"2.9", 2}, {"0", 0}, {"-4", 0}, {"1e12", 100}, {"[1]", 0}, {"\"5\"", 5}};
    // Fractions are cut off (2.9 unlocks 2), a number in a string counts, a list counts as 0, and
    // the result is held to 0 to 100, so a huge rank from the host cannot unlock achievements
    // without end.
    for (const Case& c : cases) {
        steam.achievements.clear();
        server.answer(reply(kLoginHead + "X-UID: u\r\n\r\n{\"rank\":" + c.rank + "}"));
        game->do_login();
        EXPECT_TRUE(run_frames());
        EXPECT_EQ(steam.achievements.size(), c.unlocked) << c.rank;
    }
    EXPECT_EQ(steam.achievements.back(), "rank5");
    steam.achievements.clear();
    // Called directly, past the conversion of the reply, to show that the unlocking has the upper
    // limit of 100 itself.
    game_web_handle_rank(*game, 2147483647);
    EXPECT_EQ(steam.achievements.size(), 100u);
    EXPECT_EQ(steam.achievements.back(), "rank100");
    // Converting a double outside the range of int, or one that is not a number, is undefined in
    // C++, so the limits must be applied before the cast. 0.0 / 0.0 is not a number and compares
    // false with everything, so it needs to end at 0 explicitly.
    EXPECT_EQ(game_web_rank_of(-1e300), 0);
    EXPECT_EQ(game_web_rank_of(1e300), 100);
    EXPECT_EQ(game_web_rank_of(0.0 / 0.0), 0);
}

TEST_F(WebApi, ReceiptsReplyStoresTheVerdicts) {
    const std::string receipts = "{\"p1\":\"r1\",\"p2\":\"r2\"}";
    // Two receipts are on disk and the reply confirms only p1. p2 is then stored as 0, and x,
    // which has no receipt, is kept as sent, still a string.
    driver_doc_save(EXT_STORE_RECEIPTS_FILE, receipts.data(), static_cast<int>(receipts.size()));
    answered_by("HTTP/1.0 200 OK\r\nX-Response: OK\r\nX-Type: receipts\r\n\r\n {\"valid\":{\"p1\":1,\"x\":\"1\"}} ",
                "receipts");
    EXPECT_EQ(driver_doc_load(EXT_STORE_VALID_FILE), "{\"p1\":1,\"p2\":0,\"x\":\"1\"}");
    // A receipt confirmed with 1 is not sent again; p2, turned down so far, stays in the next
    // request.
    EXPECT_EQ(json_encode(ext_store_web_data()), "{\"receipts\":{\"p2\":\"r2\"},\"valid\":{\"p1\":1,\"p2\":0,\"x\":\"1\"}}");
    // A reply without a usable "valid" leaves the verdicts as they were.
    answered_by("HTTP/1.0 200 OK\r\nX-Response: OK\r\nX-Type: receipts\r\n\r\n{\"valid\":[]}", "receipts");
    answered_by("HTTP/1.0 200 OK\r\nX-Response: OK\r\nX-Type: receipts\r\n\r\nnot json", "receipts");
    EXPECT_EQ(driver_doc_load(EXT_STORE_VALID_FILE), "{\"p1\":1,\"p2\":0,\"x\":\"1\"}");
    // The mod hears of all three replies, including the two the store could not use.
    EXPECT_EQ(mod.events.size(), 3u);
}

}  // namespace
