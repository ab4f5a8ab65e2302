// The windowed game's screens while a login is on its way to a slow web host on 127.0.0.1: the player
// who waits gets the news; the player who leaves the login screen (Escape, its Main Menu button,
// another tab) and starts a practice game keeps playing it when the reply would have come, and the game
// closed the request when the screen was left.
#include <atomic>
#include <memory>

#include "display/menus_pages_fixture.h"
#include "menus_main.h"
#include "misbehaving_web_host.h"

namespace {

// The reply to a player who waits.
const int kLateMs = 5000;
// The reply to a player who leaves: later than any busy machine takes to leave the screen and start a
// practice game, as the game lets the request go at once when the screen is left.
const int kLeaverLateMs = 60000;

class MenusWebWaitTest : public MenusPagesTest {
protected:
    void SetUp() override {
        host = std::make_unique<MisbehavingWebHost>([this](const std::string&) {
            MisbehavingAnswer a;
            const std::string body = "{\"html\":\"<p>news</p>\"}";
            a.head = "HTTP/1.0 200 OK\r\nX-Response: OK\r\nX-Type: login\r\nX-UID: u42\r\nX-Name: Ann\r\n"
                     "X-Server: 127.0.0.1:9\r\nX-News: 1\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\n\r\n" + body;
            a.delay_ms = late_ms;
            return a;
        });
        start("OK", {"-web", "127.0.0.1:" + std::to_string(host->port)});
        settings_set_text(game->settings.name, "ann");
        settings_set_text(game->settings.passwd, "pw");
        game->settings.user_id[0] = 0;
        show("menus_main");
    }
    // PLAY from the main menu: the login screen with its notice, the login on its way to the host.
    void play() {
        size_t visits = host->visits().size();
        screen<MenusMain>("menus_main")->act("menus_play");
        ASSERT_STREQ(game->view.stack[0], "menus_login");
        ASSERT_EQ(web_reqs.size(), 1u);
        ASSERT_TRUE(until([&] { return host->visits().size() > visits; }));
    }
    std::atomic<int> late_ms{kLateMs};
    std::unique_ptr<MisbehavingWebHost> host;
};

TEST_F(MenusWebWaitTest, APlayerWhoWaitsGetsTheNews) {
    ASSERT_NO_FATAL_FAILURE(play());
    ASSERT_TRUE(on_top("menus_news"));
    EXPECT_STREQ(game->settings.user_id, "u42");
    EXPECT_STREQ(game->login_server, "127.0.0.1:9");
}

TEST_F(MenusWebWaitTest, APlayerWhoLeftTheLoginKeepsPlayingPractice) {
    struct Case {
        const char* label;
        std::function<void()> leave;
    } cases[] = {
        {"Escape",
         [&] {
             Event e{};
             e.type = MENUS_EVT_KEYDOWN;
             e.key = MENUS_KEY_ESCAPE;
             game->view.state_event(e);
         }},
        {"the Main Menu button",
         [&] { press(dynamic_cast<MenusLogin*>(top())->gui.find("popup:done")); }},
        {"the video settings tab",
         [&] {
             press(dynamic_cast<MenusLogin*>(top())->gui.find("tab:settings:video"));
             settle("menus_settings_video");
             ASSERT_STREQ(game->view.cur, "menus_settings_video");
             game->view.next("menus_main", -1);
         }},
    };
    late_ms = kLeaverLateMs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        size_t visits = host->visits().size();
        ASSERT_NO_FATAL_FAILURE(play());
        c.leave();
        settle("menus_main");
        ASSERT_STREQ(game->view.cur, "menus_main");
        screen<MenusMain>("menus_main")->act("menus_lite");
        ASSERT_TRUE(until([&] { return strcmp(game->view.cur, "states_play") == 0; })) << game->view.cur;
        ASSERT_NE(game->mods, nullptr) << "the practice game runs";

        // The visit ends when the game lets go of it, or else once the reply is sent; a second of frames
        // more would apply a reply that came.
        MisbehavingVisit visit;
        ASSERT_TRUE(host->wait_over("login", kLeaverLateMs + 5000, &visit, visits));
        ASSERT_EQ(host->visits().size(), visits + 1);
        auto late = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        until([&] { return std::chrono::steady_clock::now() > late; });

        EXPECT_TRUE(visit.client_left) << "the game let the request go when the screen was left";
        double held_ms = std::chrono::duration<double, std::milli>(visit.end - visit.start).count();
        EXPECT_LT(held_ms, kLeaverLateMs);
        EXPECT_TRUE(web_reqs.empty());
        EXPECT_STREQ(game->view.stack[0], "states_play");
        EXPECT_FALSE(game->view.in_stack("menus_news"));
        EXPECT_FALSE(game->view.in_stack("menus_error"));
        EXPECT_NE(game->mods, nullptr) << "the practice game goes on";
        EXPECT_STREQ(game->settings.user_id, "");
        EXPECT_STREQ(game->login_server, "");
        game->view.next("menus_main", -1);
    }
}

}  // namespace
