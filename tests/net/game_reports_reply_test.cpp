// The dedicated server's outbox against a web API on 127.0.0.1 run by the test, which answers each
// report as scripted: what becomes of a report by the reply (taken, kept for a later try, dropped
// when refused as malformed), which report goes next, and that a reply is never applied as anything
// but a report's answer. The server binds port 0, so parallel tests never share a port.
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
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "game.h"
#include "game_reports.h"
#include "game_settings.h"
#include "game_web.h"
#include "misbehaving_web_host.h"
#include "net.h"
#include "ryn_driver.h"
#include "ryn_json.h"
#include "ryn_web.h"
#include "user_folder_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// HTTP/1.0, one connection at a time, each closed after its reply; the replies in script order,
// a 500 when the script has run out. It keeps the round id of each report it was sent.
class ReportsApi {
public:
    ReportsApi() {
        listener = loopback_listener(8, &port);
        worker = std::thread([this] { serve(); });
    }
    ~ReportsApi() {
        stop = true;
        worker.join();
        close(listener);
    }
    void answer(const std::string& headers) {
        std::lock_guard<std::mutex> hold(mutex);
        script.push_back("HTTP/1.0 200 OK\r\n" + headers + "\r\n");
    }
    std::vector<std::string> rounds() {
        std::lock_guard<std::mutex> hold(mutex);
        return sent;
    }
    void forget() {
        std::lock_guard<std::mutex> hold(mutex);
        script.clear();
        sent.clear();
    }
    int port = 0;

private:
    void serve() {
        while (!stop) {
            pollfd p{listener, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            int peer = accept(listener, nullptr, nullptr);
            if (peer < 0) continue;
            std::string request = loopback_read_request(peer, 2000);
            std::string reply = "HTTP/1.0 500 Unscripted\r\n\r\n";
            {
                std::lock_guard<std::mutex> hold(mutex);
                // The round ids are "r-" and a digit in the test's reports: enough to tell them apart.
                size_t at = request.find("r%2d");
                sent.push_back(at == std::string::npos ? "?" : "r-" + request.substr(at + 4, 1));
                if (!script.empty()) {
                    reply = script.front();
                    script.pop_front();
                }
            }
            send(peer, reply.data(), reply.size(), MSG_NOSIGNAL);
            close(peer);
        }
    }
    int listener = -1;
    std::thread worker;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::deque<std::string> script;
    std::vector<std::string> sent;
};

class GameReportsReply : public testing::Test {
protected:
    void SetUp() override {
        driver_init(0);
        driver_set_gamename("reports-reply");
        ryn_web_init();
        game_reports_reset();
        game = std::make_unique<Game>();
        game_init(*game);
        game->headless = 1;
        game->port = 7124;
        std::string host = "127.0.0.1:" + std::to_string(api.port);
        settings_set_text(game->settings.web_host, host.c_str());
        game->server = &hosting;
        // Each case begins with an empty outbox.
        std::filesystem::remove(driver_doc_fname(game_reports_file(game->port).c_str()));
        api.forget();
    }
    void TearDown() override {
        for (WebRequest* r : web_reqs) delete r;
        web_reqs.clear();
        game_reports_reset();
        game->server = nullptr;
        game->view.unregister_states();
        game.reset();
        ryn_web_deinit();
        driver_deinit();
    }
    static std::string data(int k) {
        return "{\"report\":\"{\\\"round\\\":\\\"r-" + std::to_string(k) + "\\\"}\",\"sig\":\"x\"}";
    }
    // Frames of the server until the API was sent count reports in all, or the time is up; the log.
    std::string run_until_sent(size_t count, int ms) {
        testing::internal::CaptureStdout();
        Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end && (api.rounds().size() < count || !web_reqs.empty())) {
            game_reports_loop(*game);
            game_web_loop(*game);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return testing::internal::GetCapturedStdout();
    }

    TempAppData appdata{"reports-reply"};
    ReportsApi api;
    Net hosting;
    std::unique_ptr<Game> game;
};

// Each reply to the first of two reports, and what it leaves: whether the first still waits, the log
// line, and whether the second goes at once (it is taken).
TEST_F(GameReportsReply, EachReplyTakesKeepsOrDropsTheReportAndTheNextGoesWhenItShould) {
    struct Case {
        const char* what;
        const char* reply;
        size_t waiting;    // after the second report was taken, or after the first reply alone
        const char* line;  // in the log
        bool next_at_once;
    } cases[] = {
        {"taken", "X-Response: OK\r\nX-Type: report\r\n", 0, "reported round r-1\n", true},
        {"taken before", "X-Response: OK\r\nX-Error: Report refused: that round was reported already.\r\n", 0,
         "reported round r-1 (the host had it already)", true},
        {"refused as malformed", "X-Response: OK\r\nX-Error: Report refused: malformed.\r\n", 0,
         "report of round r-1 dropped: Report refused: malformed.", true},
        {"a malformed request", "X-Response: OK\r\nX-Error: Malformed request.\r\n", 0,
         "report of round r-1 dropped: Malformed request.", true},
        {"refused for its signature: it waits, the next goes",
         "X-Response: OK\r\nX-Error: Report refused: bad signature.\r\n", 1,
         "report of round r-1 not taken: Report refused: bad signature.; next try in 1 s", true},
        {"a busy host: both wait", "X-Response: OK\r\nX-Error: The server cannot answer right now. Try again later.\r\n",
         2, "report of round r-1 not taken: The server cannot answer right now. Try again later.; next try in 1 s",
         false},
        {"a busy database: both wait", "X-Response: OK\r\nX-Error: Report refused: the database cannot take it now.\r\n",
         2, "next try in 1 s", false},
        {"no reply of the API", "X-Powered-By: something else\r\n", 2,
         "report of round r-1 not taken: The web host gave no valid reply.; next try in 1 s", false},
        {"a login's reply to a report", "X-Response: OK\r\nX-Type: login\r\nX-UID: mallory\r\nX-Name: Mallory\r\n"
         "X-Server: 10.6.6.6:7000\r\nX-Token: 0123456789abcde\r\n", 2,
         "report of round r-1 not taken: the reply is no answer to a report; next try in 1 s", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        api.answer(c.reply);
        api.answer("X-Response: OK\r\nX-Type: report\r\n");
        game_reports_put(*game, data(1));
        game_reports_put(*game, data(2));
        const std::string user_id = game->settings.user_id, server = game->login_server;
        // Within the first pause of 1 s, the second goes only when nothing holds it back.
        std::string log = run_until_sent(2, c.next_at_once ? 5000 : 500);
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        std::vector<std::string> rounds = api.rounds();
        if (c.next_at_once) {
            ASSERT_EQ(rounds.size(), 2u) << log;
            EXPECT_EQ(rounds[1], "r-2");
            EXPECT_NE(log.find("reported round r-2"), std::string::npos) << log;
        } else {
            EXPECT_EQ(rounds.size(), 1u) << log;
        }
        EXPECT_EQ(game_reports_waiting(), c.waiting) << log;
        // Nothing of a reply is applied as a login.
        EXPECT_EQ(game->settings.user_id, user_id);
        EXPECT_EQ(game->login_server, server);
        EXPECT_STREQ(game->login_token, "");
        EXPECT_EQ(game->settings.logged_in, 0);
    }
}

}  // namespace
