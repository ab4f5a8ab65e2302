// The way back into online play for a windowed guest against the real web host and game server on
// 127.0.0.1: a guest who came online through SETTINGS -> Account -> quick play (no practice game
// won) loses the connection when the game server stops, and Back then PLAY logs in again and lands
// in a round; and a login kept on the news page past its ticket's life (the window shortened for
// the test) is renewed when Play is pressed, the join going in with the fresh ticket. A renewal the
// web host refuses (its guest logins held to one) lets the join go on with the ticket held while a
// game server still takes it, and shows the refusal once it does not.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "display/menus_pages_fixture.h"
#include "login_keys.h"
#include "menus_login.h"
#include "menus_main.h"
#include "menus_news.h"
#include "mods_misc.h"
#include "net_program_fixture.h"
#include "orvane.h"
#include "ryn_md5.h"
#include "web_host_fixture.h"

namespace {

using net_program::Program;

const char* const SECRET = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

class OnlineWayBackTest : public MenusPagesTest {
protected:
    // window_s: the ticket window every program of the test reads, 0 for the product's; web_args:
    // the web host's options besides its secret and game server.
    void begin(int window_s, std::vector<std::string> web_args = {}) {
        if (window_s > 0) setenv("ORVANE_TEST_TICKET_WINDOW_S", std::to_string(window_s).c_str(), 1);
        else unsetenv("ORVANE_TEST_TICKET_WINDOW_S");
        game_port = net_program::free_port();
        secret_file = (appdata.root / "secret.txt").string();
        std::ofstream(secret_file) << SECRET << "\n";
        web_args.insert(web_args.end(),
                        {"-secret-file", secret_file, "-game", "127.0.0.1:" + std::to_string(game_port)});
        host = std::make_unique<WebHostProcess>(appdata.root, web_args);
        ASSERT_NE(host->port, 0);
        ASSERT_NO_FATAL_FAILURE(server_up());
        start("OK", {"-web", "127.0.0.1:" + std::to_string(host->port)});
        settle("menus_main");
        ASSERT_STREQ(game->view.cur, "menus_main");
    }
    void TearDown() override {
        MenusPagesTest::TearDown();
        server.reset();
        host.reset();
        unsetenv("ORVANE_TEST_TICKET_WINDOW_S");
    }
    // The game server on the test's port, started anew (its user folder kept).
    void server_up() {
        server.reset();
        std::filesystem::create_directories(appdata.root / "server");
        server.reset(new Program("way-back-server",
                                 {"-headless", "-port", std::to_string(game_port), "-secret-file", secret_file, "-mod",
                                  net_program::data_file("mod_online.lua")},
                                 appdata.root / "server"));
        // Its folder of output takes APPDATA over: the window's game keeps its own user folder.
        setenv("APPDATA", appdata.root.c_str(), 1);
        ASSERT_TRUE(server->wait_for("hosting on port " + std::to_string(game_port), 10000)) << server->output();
    }
    // Presses the widget of gui whose click value is value.
    void press_in(Container& gui, const char* value) {
        Widget* w = window_game_by_click(&gui, value);
        ASSERT_NE(w, nullptr) << value << " on " << game->view.stack[0];
        press(w);
    }
    void press_on_main(const char* value) {
        auto* menu = screen<MenusMain>("menus_main");
        ASSERT_NE(menu, nullptr);
        ASSERT_STREQ(game->view.stack[0], "menus_main");
        press_in(menu->gui, value);
    }
    // SETTINGS, whose first page is the Account page, and its quick play: the news page.
    void quick_play_from_settings() {
        ASSERT_NO_FATAL_FAILURE(press_on_main("menus_settings"));
        ASSERT_TRUE(on_top("menus_login")) << game->view.stack[0];
        auto* login = screen<MenusLogin>("menus_login");
        ASSERT_NE(login, nullptr);
        ASSERT_NO_FATAL_FAILURE(press_in(login->gui, "qlogin"));
        ASSERT_TRUE(on_top("menus_news")) << game->view.stack[0];
    }
    int my_user() {
        const std::string uid = std::string(game->settings.user_id).substr(0, 15);
        const Orvane& w = game->world;
        for (int n = 1; n < w.high_water && n < ORVANE_ITEMS; n++) {
            const Item& item = w.items[n];
            if (item.in_use == 1 && item.has_user && uid == std::string(item.user_uid, strnlen(item.user_uid, 16)))
                return n;
        }
        return 0;
    }
    // The news page's Play, then frames until the player holds a seat of the round; a lost connection
    // on the way is a failure.
    void play_from_news(const char* shot) {
        auto* news = screen<MenusNews>("menus_news");
        ASSERT_NE(news, nullptr);
        ASSERT_STREQ(game->view.stack[0], "menus_news");
        ASSERT_NO_FATAL_FAILURE(press_in(news->gui, "tab:play"));
        bool lost = false;
        ASSERT_TRUE(until([&] {
            lost = lost || param("html").find("connection") != std::string::npos;
            return lost || (param("state") == "play" && my_user() != 0 && strcmp(game->view.cur, "states_play") == 0);
        }, 20))
            << "state " << param("state") << " " << param("html") << "\n" << server->output();
        EXPECT_FALSE(lost) << param("html") << "\n" << server->output();
        screenshot(shot);
    }

    // Frames until the seconds have passed since then.
    void wait_past(std::chrono::steady_clock::time_point then, double seconds) {
        const auto past = then + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(seconds));
        until([&] { return std::chrono::steady_clock::now() > past; }, static_cast<int>(seconds) + 5);
    }
    // The web host starts again on its port allowing one new guest a minute. It kept the devices it had
    // let in only in memory, so the game's next login counts as a new device's.
    void web_host_restarted() {
        const int port = host->port;
        ASSERT_EQ(host->stop(), 0);
        host->start({"-port", std::to_string(port), "-guest-limit", "1/1", "-secret-file", secret_file, "-game",
                     "127.0.0.1:" + std::to_string(game_port)});
        ASSERT_EQ(host->port, port) << host->output();
    }
    // Another device at this address takes that guest: for a minute, the game's next login is refused.
    void guest_budget_spent() {
        const int port = host->port;
        const std::string udid = md5_hex("another device at this address"), name = "Guest~other";
        WebHostReply other = web_host_fetch(
            port, web_host_query(WebHostIdentity{"q:" + udid, name, md5_hex(udid + "|" + name), "", udid}, "login"),
            "sync=&friends=&rdata=%7b%7d");
        ASSERT_FALSE(other.failed);
        ASSERT_EQ(other.x_error, "");
    }
    // A ticket window of quiet_s seconds, as many times longer as a busy machine slows this process
    // (at most 4 times): the steps that must end within a ticket's life then still do.
    static int window_for_load(int quiet_s) {
        return static_cast<int>(std::ceil(quiet_s / std::max(0.25, load_proof::core_share())));
    }
    std::string game_log() { return net_program::read_file(appdata.root / "Orvane 2" / "ryncode.log"); }

    int game_port = 0;
    std::string secret_file;
    std::unique_ptr<WebHostProcess> host;
    std::unique_ptr<Program> server;
};

TEST_F(OnlineWayBackTest, AGuestOfTheAccountPageGetsBackInWithBackAndPlay) {
    ASSERT_NO_FATAL_FAILURE(begin(0));
    EXPECT_EQ(game->settings.logged_in_before, 0);
    // No practice game won: SETTINGS -> Account -> quick play, the news page's Play.
    ASSERT_NO_FATAL_FAILURE(quick_play_from_settings());
    EXPECT_EQ(game->settings.logged_in_before, 1);
    ASSERT_NO_FATAL_FAILURE(play_from_news("way_back_1_joined.png"));

    // The game server stops: the connection is lost, and Back leads to the main menu.
    EXPECT_EQ(server->stop(), 0);
    ASSERT_TRUE(until([&] { return param("html").find("Lost the connection") != std::string::npos; }, 40))
        << param("state") << " " << param("html");
    screenshot("way_back_2_lost.png");
    ASSERT_NO_FATAL_FAILURE(back_from_client());

    // The server is back; PLAY logs in at once (no tutorial, no login form) and Play joins.
    ASSERT_NO_FATAL_FAILURE(server_up());
    ASSERT_NO_FATAL_FAILURE(press_on_main("menus_play"));
    EXPECT_STRNE(game->view.stack[0], "menus_first");
    ASSERT_TRUE(on_top("menus_news")) << game->view.stack[0];
    EXPECT_EQ(strlen(game->login_token), 15u);
    screenshot("way_back_3_news.png");
    ASSERT_NO_FATAL_FAILURE(play_from_news("way_back_4_joined_again.png"));
}

TEST_F(OnlineWayBackTest, ALoginOlderThanItsTicketLogsInAgainBeforeTheJoin) {
    // Windows of 2 s (longer on a busy machine): a ticket holds 10 to 12 s, and the game renews one
    // older than 6 s.
    const int window = window_for_load(2);
    ASSERT_NO_FATAL_FAILURE(begin(window));
    ASSERT_EQ(login_ticket_safe_age_s(), 3 * window);
    ASSERT_NO_FATAL_FAILURE(quick_play_from_settings());
    const std::string first_ticket = game->login_token;
    ASSERT_EQ(first_ticket.size(), 15u);

    // On the news page past the ticket's whole life: the server would refuse it now.
    const auto past = std::chrono::steady_clock::now() + std::chrono::seconds(6 * window + 1);
    until([&] { return std::chrono::steady_clock::now() > past; }, 6 * window + 3);
    ASSERT_STREQ(game->view.stack[0], "menus_news");
    ASSERT_NO_FATAL_FAILURE(play_from_news("way_back_5_old_login_joined.png"));
    EXPECT_STRNE(game->login_token, first_ticket.c_str()) << "a fresh ticket";
    EXPECT_EQ(server->output().find("refusing"), std::string::npos) << server->output();
}

// Windows of 5 s: the game renews a ticket older than 15 s, and a server takes one for 25 to 30 s
// after its login. Play at 16 s, after the web host started again: the renewal is refused, and the
// join goes on with the ticket held, which the server takes (9 s left for the handshake on a loaded
// machine; one past the ticket's life would read as refused). A busy machine lengthens the windows
// as it slows the web host's restart and the join.
TEST_F(OnlineWayBackTest, ARefusedRenewalJoinsWithTheTicketHeldWhileItIsTaken) {
    const int window = window_for_load(5);
    ASSERT_NO_FATAL_FAILURE(begin(window));
    ASSERT_EQ(login_ticket_safe_age_s(), 3 * window);
    ASSERT_NO_FATAL_FAILURE(quick_play_from_settings());
    const auto logged_in = std::chrono::steady_clock::now();
    const std::string held = game->login_token, uid = game->settings.user_id;
    ASSERT_EQ(held.size(), 15u);
    ASSERT_NO_FATAL_FAILURE(web_host_restarted());

    // The budget is spent just before Play: a minute later it would be back, and a busy machine's
    // windows are that long.
    wait_past(logged_in, 3 * window + 1);
    ASSERT_NO_FATAL_FAILURE(guest_budget_spent());
    ASSERT_STREQ(game->view.stack[0], "menus_news");
    ASSERT_NO_FATAL_FAILURE(play_from_news("way_back_6_renewal_refused_joined.png"));
    EXPECT_EQ(game->login_token, held) << "the ticket held";
    EXPECT_EQ(std::string(game->settings.user_id), uid);
    const std::string log = game_log();
    EXPECT_NE(log.find("Too many guest logins from this address. Try again later."), std::string::npos) << log;
    EXPECT_NE(log.find("joining with the ticket held"), std::string::npos) << log;
    EXPECT_EQ(server->output().find("refusing"), std::string::npos) << server->output();
}

// Windows of 1 s: a ticket is renewed past 3 s, and is no longer taken 5 to 6 s after its login.
// Play at 7 s, after the web host started again: the renewal is refused and the refusal shows, as
// the held ticket would be turned away.
TEST_F(OnlineWayBackTest, ARefusedRenewalOfAnExpiredTicketShowsTheRefusal) {
    ASSERT_NO_FATAL_FAILURE(begin(1));
    ASSERT_NO_FATAL_FAILURE(quick_play_from_settings());
    const auto logged_in = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(web_host_restarted());
    ASSERT_NO_FATAL_FAILURE(guest_budget_spent());

    wait_past(logged_in, 7);
    auto* news = screen<MenusNews>("menus_news");
    ASSERT_NE(news, nullptr);
    ASSERT_NO_FATAL_FAILURE(press_in(news->gui, "tab:play"));
    ASSERT_TRUE(until([&] { return on_top("menus_error"); }, 20)) << game->view.stack[0];
    auto* error = screen<MenusError>("menus_error");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->markup, "Too many guest logins from this address. Try again later.");
    const std::string log = game_log();
    EXPECT_EQ(log.find("joining with the ticket held"), std::string::npos) << log;
    EXPECT_EQ(log.find("game_client_init: 127.0.0.1"), std::string::npos) << "no join: " << log;
}

}  // namespace
