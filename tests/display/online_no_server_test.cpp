// Online play in a window when the web host answers but the game server it names does not: PLAY,
// a guest login and the play tab start the online client, which says where it connects, and once
// the network gives the join up it says it could not connect, with Back to the menus, all within
// the connect time-out. Screenshots of both lines (online_no_server_*.png) stay in the test's folder.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "display/menus_pages_fixture.h"
#include "menus_login.h"
#include "menus_main.h"
#include "menus_news.h"
#include "mods_api.h"
#include "ryn_driver_steam.h"
#include "web_host_fixture.h"

namespace {

class OnlineNoServerTest : public MenusPagesTest {
protected:
    void SetUp() override {
        // A game server that never answers.
        int port = quiet_port();
        ASSERT_NE(port, 0);
        where = "127.0.0.1:" + std::to_string(port);
        host = std::make_unique<WebHostProcess>(appdata.root, std::vector<std::string>{"-game", where});
        ASSERT_NE(host->port, 0);
        start("OK", {"-web", "127.0.0.1:" + std::to_string(host->port)});
    }
    void TearDown() override {
        MenusPagesTest::TearDown();
        host.reset();
    }

    std::string where;
    std::unique_ptr<WebHostProcess> host;
};

TEST_F(OnlineNoServerTest, TheJoinEndsOnCouldNotConnectWithBackWithinTheTimeOut) {
    settle("menus_main");
    auto* menu = screen<MenusMain>("menus_main");
    ASSERT_NE(menu, nullptr);
    // A player with a practice game behind them: PLAY leads to the login.
    const char* save = "{\"rank\":2}";
    driver_cloud_save("mod_practice.bin", save, static_cast<int>(strlen(save)));
    press(window_game_by_click(&menu->gui, "menus_play"));
    ASSERT_TRUE(on_top("menus_login")) << game->view.stack[0];
    auto* login = screen<MenusLogin>("menus_login");
    ASSERT_NE(login, nullptr);
    press(window_game_by_click(&login->gui, "qlogin"));
    ASSERT_TRUE(on_top("menus_news"));
    EXPECT_EQ(std::string(game->login_server), where);
    auto* news = screen<MenusNews>("menus_news");
    ASSERT_NE(news, nullptr);
    press(window_game_by_click(&news->gui, "tab:play"));

    ASSERT_TRUE(until([&] { return param("html").find("Connecting to " + where + " ...") != std::string::npos; }, 10))
        << param("html");
    auto joined = std::chrono::steady_clock::now();
    ASSERT_TRUE(until([&] { return strncmp(game->view.cur, "states_", 7) == 0; }, 5)) << game->view.cur;
    screenshot("online_no_server_connecting.png");

    // The network gives a join nobody answers up after about half a minute. The frame after it sees
    // that: the longest frame of the wait, which a busy machine stretches, is the measure's grain.
    auto frame_at = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration longest_frame{};
    ASSERT_TRUE(until([&] {
        auto now = std::chrono::steady_clock::now();
        longest_frame = std::max(longest_frame, now - frame_at);
        frame_at = now;
        return param("html").find("Could not connect to " + where + ".") != std::string::npos;
    }, 45)) << param("html");
    EXPECT_LT(std::chrono::steady_clock::now() - joined, std::chrono::seconds(35) + 2 * longest_frame);
    ASSERT_TRUE(until([&] { return strncmp(game->view.cur, "states_", 7) == 0; }, 5)) << game->view.cur;
    screenshot("online_no_server_could_not_connect.png");

    // Nothing joins again, and Back leaves the client for the menus.
    for (int i = 0; i < 60; i++) {
        clock.now += 17;
        game->loop();
    }
    EXPECT_NE(param("html").find("Could not connect to " + where + "."), std::string::npos) << param("html");
    Widget* back = window_game_by_click(&game->mods->gui, "client:back");
    ASSERT_NE(back, nullptr);
    click(back);
    ASSERT_TRUE(until([&] { return strncmp(game->view.cur, "menus_", 6) == 0; }, 5)) << game->view.cur;
    EXPECT_EQ(game->client, nullptr);
}

}  // namespace
