// The windowed game against a real web host on 127.0.0.1: the first start with -web shows the
// host's policy on the consent screen; PLAY as a guest reaches the host's news page and its synced
// file; an OrvaneID is created and logged in with, its key text the one the host derives; a wrong
// password opens the error screen with the host's text; a file the host drops is deleted; the store
// reply opens the store screen.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "display/menus_pages_fixture.h"
#include "ext_store.h"
#include "ext_store_view.h"
#include "menus_login.h"
#include "menus_main.h"
#include "menus_news.h"
#include "ryn_driver_steam.h"
#include "ryn_json.h"
#include "ryn_md5.h"
#include "web_host_fixture.h"
#include "web_identity.h"

namespace {

class WebHostWindowTest : public MenusPagesTest {
protected:
    void SetUp() override {
        offered = appdata.root / "offered";
        std::filesystem::create_directories(offered);
        std::ofstream(offered / "welcome.txt") << "hello";
        std::ofstream(appdata.root / "store.json")
            << "{\"data\":{\"1\":{\"coins\":1000,\"id\":\"p1\",\"price\":\"$1\",\"ready\":true,\"title\":\"A few\"}},"
               "\"footer\":\"\",\"header\":\"Packs\",\"limit\":5000,\"recent\":0}";
        host = std::make_unique<WebHostProcess>(
            appdata.root,
            std::vector<std::string>{"-sync", offered.string(), "-store", (appdata.root / "store.json").string()});
        ASSERT_NE(host->port, 0);
        web = "127.0.0.1:" + std::to_string(host->port);
        start(nullptr, {"-web", web});
    }
    void press_click(const char* value) {
        auto* login = dynamic_cast<MenusLogin*>(top());
        ASSERT_NE(login, nullptr);
        Widget* w = window_game_by_click(&login->gui, value);
        ASSERT_NE(w, nullptr) << value;
        press(w);
    }
    // Logs in from the login screen with the password; true when the news came.
    bool log_in(const char* password) {
        show("menus_login");
        type("passwd", password);
        press_click("login");
        return on_top("menus_news");
    }

    std::filesystem::path offered;
    std::unique_ptr<WebHostProcess> host;
    std::string web;
};

TEST_F(WebHostWindowTest, ConsentNewsAccountErrorSyncAndStoreAgainstTheHost) {
    // The option is kept for the next start.
    std::string local = driver_doc_load(SETTINGS_LOCAL_FILE);
    ASSERT_EQ(local.size(), sizeof(Settings));
    EXPECT_EQ(std::string(local.c_str() + 44), web);

    ASSERT_TRUE(until([&] { return strcmp(game->view.cur, "menus_preboard") == 0; }));
    auto* pre = screen<MenusPreboard>("menus_preboard");
    ASSERT_NE(pre, nullptr);
    ASSERT_TRUE(until([&] { return pre->received != 0; }));
    EXPECT_NE(pre->policy.find("salted slow hash"), std::string::npos) << pre->policy;
    EXPECT_EQ(pre->policy.find("HTTP Error Code"), std::string::npos) << pre->policy;
    press(pre->gui.find("age"));
    press(pre->gui.find("tos"));
    press(window_game_by_click(&pre->gui, "continue"));
    settle("menus_main");
    ASSERT_STREQ(game->view.cur, "menus_main");

    // A player with a practice game behind them: PLAY leads to the login screen; Quick Play is a guest.
    const char* save = "{\"rank\":2}";
    driver_cloud_save("mod_practice.bin", save, static_cast<int>(strlen(save)));
    auto* menu = screen<MenusMain>("menus_main");
    ASSERT_NE(menu, nullptr);
    press(window_game_by_click(&menu->gui, "menus_play"));
    ASSERT_TRUE(on_top("menus_login"));
    press_click("qlogin");
    ASSERT_TRUE(on_top("menus_news"));
    auto* news = screen<MenusNews>("menus_news");
    ASSERT_NE(news, nullptr);
    for (const char* tab : {"tab:play", "tab:stats", "tab:clans", "tab:store", "tab:legends"}) {
        EXPECT_NE(window_game_by_click(&news->gui, tab), nullptr) << tab;
    }
    screenshot("web_host_news.png");
    const Settings& s = game->settings;
    EXPECT_STREQ(s.display_name, s.guest_name);
    EXPECT_EQ(std::string(s.login_key), web_key_text(s.user_id, s.guest_name, s.udid, false));
    EXPECT_EQ(driver_doc_load("welcome.txt"), "hello");

    // A new OrvaneID from the creation screen.
    show("menus_create");
    type("name", "Ann Lee");
    type("passwd", "pass word");
    type("email", "ann@example.org");
    press_click("create_do");
    ASSERT_TRUE(on_top("menus_news"));
    std::string uid = s.user_id;
    EXPECT_EQ(uid[0], 'g');
    EXPECT_STREQ(s.display_name, "Ann Lee");
    EXPECT_EQ(std::string(s.login_key), web_key_text(uid, "Ann Lee", s.udid, true));
    EXPECT_EQ(std::string(s.login_key), md5_hex(uid + "|" + md5_hex("Ann Lee")));

    // Logging in with it.
    ASSERT_TRUE(log_in("pass word"));
    EXPECT_EQ(std::string(s.user_id), uid);
    EXPECT_EQ(std::string(s.login_key), web_key_text(uid, "Ann Lee", s.udid, true));

    // A wrong password: the error screen with the host's text.
    show("menus_login");
    type("passwd", "pass wort");
    press_click("login");
    ASSERT_TRUE(on_top("menus_error"));
    auto* error = screen<MenusError>("menus_error");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->markup, "Wrong password.");

    // The host drops its file (it looks at its folder every two seconds): the next login deletes it.
    std::filesystem::remove(offered / "welcome.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    ASSERT_TRUE(log_in("pass word"));
    EXPECT_FALSE(driver_doc_exists("welcome.txt"));

    // The store list opens the store screen with the host's packs.
    game->web_store();
    ASSERT_TRUE(on_top(EXT_STORE_VIEW));
    auto* store = screen<ExtStoreView>(EXT_STORE_VIEW);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->store_data["data"]["1"]["id"].__str__(), "p1");
}

}  // namespace
