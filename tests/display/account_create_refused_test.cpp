// A refused account creation against a real web host on 127.0.0.1: a guest types a name someone
// else has already taken, first into the login form and then on the creation screen with a
// password and an e-mail; the host answers "That OrvaneID is taken.", and the login is the guest's
// again, so the next PLAY logs in as that same guest at once, not as the taken name.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "display/menus_pages_fixture.h"
#include "menus.h"
#include "menus_login.h"
#include "menus_main.h"
#include "menus_news.h"
#include "ryn_driver_steam.h"
#include "ryn_json.h"
#include "ryn_mask.h"
#include "ryn_md5.h"
#include "web_host_fixture.h"

namespace {

class AccountCreateRefusedTest : public MenusPagesTest {
protected:
    void SetUp() override {
        host = std::make_unique<WebHostProcess>(appdata.root);
        ASSERT_NE(host->port, 0);
        start("OK", {"-web", "127.0.0.1:" + std::to_string(host->port)});
    }
    // The news on top once the login's reply is in (the screen may come before it on a busy machine).
    bool logged_in_with_news() {
        return until([&] { return strcmp(game->view.stack[0], "menus_news") == 0 && game->settings.user_id[0] != 0; });
    }
    Widget* by_click(const char* value) {
        auto* login = dynamic_cast<MenusLogin*>(top());
        return login ? window_game_by_click(&login->gui, value) : nullptr;
    }
    // An account of another player, made straight at the host from another device.
    void someone_creates(const std::string& name, const std::string& password) {
        const std::string udid = "fedcba9876543210fedcba9876543210";
        WebHostIdentity id{"g:" + name, name, "", mk_mask(md5_hex(password).c_str(), md5_hex(udid).c_str(), 32), udid};
        var data(4, 0);
        data["email"] = var("");
        data["passwd"] = var(mk_mask(md5_hex(password).c_str(), udid.c_str(), 32));
        WebHostReply made =
            web_host_fetch(host->port, web_host_query(id, "create"), "&data=" + WebRequest::urlencode(json_encode(data)));
        ASSERT_EQ(made.x_name, name) << made.x_error;
    }

    std::unique_ptr<WebHostProcess> host;
};

TEST_F(AccountCreateRefusedTest, ARefusedCreationLeavesTheGuestLoginWorking) {
    someone_creates("Ann Lee", "theirs");
    settle("menus_main");
    const char* save = "{\"rank\":2}";
    driver_cloud_save("mod_practice.bin", save, static_cast<int>(strlen(save)));

    // The guest's Quick Play.
    press(window_game_by_click(&screen<MenusMain>("menus_main")->gui, "menus_play"));
    ASSERT_TRUE(on_top("menus_login"));
    press(by_click("qlogin"));
    ASSERT_TRUE(logged_in_with_news()) << game->view.stack[0];
    const Settings& s = game->settings;
    const std::string guest_uid = s.user_id, guest_name = s.guest_name;
    ASSERT_FALSE(guest_uid.empty());
    EXPECT_EQ(std::string(s.display_name), guest_name);

    // The name typed into the login form, then the creation screen with a password and an e-mail.
    show("menus_login");
    type("name", "Ann Lee");
    press(by_click("create"));
    ASSERT_TRUE(on_top("menus_create"));
    type("passwd", "mine too");
    type("email", "me@example.org");
    EXPECT_STREQ(s.name, "Ann Lee") << "the form is in the settings while it is filled in";
    press(by_click("create_do"));
    ASSERT_TRUE(on_top("menus_error"));
    auto* error = screen<MenusError>("menus_error");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->markup, "That OrvaneID is taken.");

    // The login is the guest's again, also in the saved settings.
    EXPECT_STREQ(s.name, "");
    EXPECT_STREQ(s.passwd, "");
    EXPECT_STREQ(s.email, "");
    EXPECT_EQ(s.logged_in, 1);
    EXPECT_EQ(std::string(s.user_id), guest_uid);
    Settings saved{};
    std::string local = driver_doc_load(SETTINGS_LOCAL_FILE);
    ASSERT_EQ(local.size(), sizeof(Settings));
    memcpy(&saved, local.data(), sizeof(Settings));
    EXPECT_STREQ(saved.name, "");
    EXPECT_STREQ(saved.passwd, "");

    // Continue: the creation form shows the login as it is now.
    press(window_game_by_click(&error->gui, "continue"));
    ASSERT_TRUE(on_top("menus_create"));
    EXPECT_EQ(dynamic_cast<MenusLogin*>(top())->gui.find("name")->get_value().__str__(), "");

    // The next PLAY: the guest, logged in before, is logged in at once as the same guest, no "Wrong
    // password.". (A Quick Play pressed meanwhile would be a second login racing the first: once the
    // first's reply has come, the second clears the login it then leaves behind.)
    ASSERT_EQ(s.logged_in_before, 1);
    show("menus_main");
    settle("menus_main");
    press(window_game_by_click(&screen<MenusMain>("menus_main")->gui, "menus_play"));
    ASSERT_TRUE(on_top("menus_login")) << game->view.stack[0];
    ASSERT_TRUE(logged_in_with_news()) << game->view.stack[0];
    EXPECT_EQ(std::string(s.user_id), guest_uid);
    EXPECT_EQ(std::string(s.display_name), guest_name);
    screenshot("account_create_refused_guest_again.png");
}

}  // namespace
