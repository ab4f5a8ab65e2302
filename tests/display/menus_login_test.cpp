// The login and account creation screens in a started game: which boxes and buttons each state of
// the account shows, the per-frame copy of the form into the settings (and what it must not cut),
// the account creation request as it leaves, the one-moment notice, the save when the screen is
// left, and a screenshot of the login screen checked by its properties.
#include <cctype>
#include <cstring>
#include <regex>
#include <set>

#include "display/menus_pages_fixture.h"
#include "ryn_json.h"

namespace {

class MenusLoginTest : public MenusPagesTest {
protected:
    void SetUp() override { start("OK"); }
    MenusLogin* login() { return dynamic_cast<MenusLogin*>(top()); }
    Widget* field(const char* name) { return login()->gui.find(name); }
    // Types into a field as the player would leave it, then runs one frame of the screen.
    void type(const char* name, const char* text) {
        Widget* w = field(name);
        ASSERT_NE(w, nullptr) << name;
        w->set_value(var(text));
        top()->loop(0.016f);
    }
};

TEST_F(MenusLoginTest, BoxesAndButtonsFollowTheAccountState) {
    struct Case {
        const char* name;
        const char* user_id;
        bool quick_play;  // the Quick Play box with its guest name
        bool create;      // the Create OrvaneID button
    } cases[] = {
        {"", "", true, true},
        {"", "u-17", true, true},
        {"ada", "", false, true},
        {"ada", "u-17", false, false},  // a player the server knows
    };
    for (const Case& c : cases) {
        settings_set_text(game->settings.name, c.name);
        settings_set_text(game->settings.user_id, c.user_id);
        show("menus_login");
        ASSERT_NE(login(), nullptr);
        Widget* gui = &login()->gui;
        EXPECT_EQ(field("qname") != nullptr, c.quick_play) << c.name << "/" << c.user_id;
        EXPECT_EQ(window_game_by_click(gui, "qlogin") != nullptr, c.quick_play) << c.name << "/" << c.user_id;
        EXPECT_EQ(window_game_by_click(gui, "create") != nullptr, c.create) << c.name << "/" << c.user_id;
        // Always: the named login, the policies and the current account tab.
        EXPECT_NE(window_game_by_click(gui, "login"), nullptr);
        EXPECT_NE(window_game_by_click(gui, "policy"), nullptr);
        Widget* tab = gui->find("tab:settings:account");
        ASSERT_NE(tab, nullptr);
        EXPECT_TRUE(tab->style.focused);
        ASSERT_NE(field("name"), nullptr);
        EXPECT_EQ(field("name")->get_value().__str__(), c.name);
    }
}

TEST_F(MenusLoginTest, AnEmptyGuestNameIsGeneratedOnceAndShown) {
    game->settings.guest_name[0] = 0;
    show("menus_login");
    std::string guest = game->settings.guest_name;
    EXPECT_TRUE(std::regex_match(guest, std::regex("[A-Z][a-z]+[A-Z][a-z]+~[1-9][0-9][0-9]"))) << guest;
    EXPECT_EQ(field("qname")->get_value().__str__(), guest);
    EXPECT_TRUE(field("qname")->disabled);
    // Shown again, the same name stays.
    show("menus_settings_audio");
    show("menus_login");
    EXPECT_EQ(std::string(game->settings.guest_name), guest);
}

TEST_F(MenusLoginTest, EditingAFieldStoresItAndClearsTheLoginInTheSameFrame) {
    struct Case {
        const char* screen;
        const char* field;
        const char* typed;
        const char* stored;  // surrounding white space goes
    } cases[] = {
        {"menus_login", "name", "  bob ", "bob"},
        {"menus_login", "passwd", "hunter2", "hunter2"},
        {"menus_create", "name", "carol", "carol"},
        {"menus_create", "email", " carol@example.org", "carol@example.org"},
        {"menus_create", "passwd", "pa ss", "pa ss"},
    };
    for (const Case& c : cases) {
        settings_set_text(game->settings.name, "ada");
        settings_set_text(game->settings.email, "ada@example.org");
        settings_set_text(game->settings.passwd, "old");
        show(c.screen);
        game->settings.logged_in = 1;
        type(c.field, c.typed);
        char* stored = strcmp(c.field, "name") == 0     ? game->settings.name
                       : strcmp(c.field, "email") == 0 ? game->settings.email
                                                        : game->settings.passwd;
        EXPECT_STREQ(stored, c.stored) << c.screen << " " << c.field;
        EXPECT_EQ(game->settings.logged_in, 0) << c.screen << " " << c.field;
        // An unchanged form leaves the login alone.
        game->settings.logged_in = 1;
        top()->loop(0.016f);
        EXPECT_EQ(game->settings.logged_in, 1) << c.screen << " " << c.field;
    }
}

TEST_F(MenusLoginTest, TypingANameKeepsQuickPlayAndClearingItRebuildsTheScreen) {
    game->settings.name[0] = 0;
    settings_set_text(game->settings.user_id, "u-17");
    show("menus_login");
    type("name", "bob");
    EXPECT_STREQ(game->settings.name, "bob");
    // The box stays until the screen is rebuilt.
    EXPECT_NE(field("qname"), nullptr);
    // Rebuilt with a name and a user id: no Quick Play, no creation button.
    show("menus_settings_audio");
    show("menus_login");
    EXPECT_EQ(field("qname"), nullptr);
    EXPECT_EQ(window_game_by_click(&login()->gui, "create"), nullptr);
    // Clearing the name rebuilds at once.
    type("name", "");
    EXPECT_STREQ(game->settings.name, "");
    EXPECT_NE(field("qname"), nullptr);
    EXPECT_NE(window_game_by_click(&login()->gui, "create"), nullptr);
    EXPECT_EQ(field("name")->get_value().__str__(), "");
}

TEST_F(MenusLoginTest, AStoredTextTheFieldCannotHoldIsKeptWhole) {
    // 20 characters, longer than the name field's 12 (possible through -name), and names with bytes the
    // text field does not take as they are.
    const char* names[] = {"CommandLineNameOf20c", "Zo\xC3\xAB", "!ExtremePlayerName"};
    for (const char* name : names) {
        settings_set_text(game->settings.name, name);
        game->settings.logged_in = 1;
        for (const char* screen : {"menus_login", "menus_create"}) {
            show(screen);
            for (int i = 0; i < 3; i++) top()->loop(0.016f);
            EXPECT_STREQ(game->settings.name, name) << screen;
            EXPECT_EQ(game->settings.logged_in, 1) << screen;
        }
    }
    // The long name shows whole, and the player's edit of it is stored.
    settings_set_text(game->settings.name, "CommandLineNameOf20c");
    show("menus_login");
    EXPECT_EQ(field("name")->get_value().__str__(), "CommandLineNameOf20c");
    type("name", "CommandLineNameOf20");
    EXPECT_STREQ(game->settings.name, "CommandLineNameOf20");
    EXPECT_EQ(game->settings.logged_in, 0);
}

TEST_F(MenusLoginTest, TheCreationRequestCarriesOnlyTheMaskedDigest) {
    settings_set_text(game->settings.name, "carol");
    settings_set_text(game->settings.passwd, "secret");
    settings_set_text(game->settings.email, "carol@example.org");
    settings_set_text(game->settings.udid, "0123456789abcdef0123456789abcdef");
    // A web host is set (nothing answers on port 9): the player waits for its reply.
    settings_set_text(game->settings.web_host, "127.0.0.1:9");
    show("menus_create");
    size_t before = web_reqs.size();
    Widget* button = window_game_by_click(&login()->gui, "create_do");
    ASSERT_NE(button, nullptr);
    click(button);
    ASSERT_EQ(web_reqs.size(), before + 1);
    const WebRequest* r = web_reqs.back();
    // md5("secret") = 5ebe2294ecd0e0f08eab7690d2a6ee69, each digit XOR the device id's digit.
    const std::string json = "{\"email\":\"carol@example.org\",\"passwd\":\"5f9d67f3657b2d1f8f8833f75b0d2386\"}";
    EXPECT_EQ(r->body, "&data=" + WebRequest::urlencode(json));
    EXPECT_NE(r->path.find("create"), std::string::npos) << r->path;
    EXPECT_EQ(r->body.find("secret"), std::string::npos);
    EXPECT_EQ(r->path.find("secret"), std::string::npos);
    // The notice lies over the form and holds the focus.
    Widget* notice = login()->gui.children.back();
    EXPECT_TRUE(notice->focusable);
    EXPECT_TRUE(notice->style.focused);
    EXPECT_EQ(notice->y, 44);
    EXPECT_EQ(notice->style.base().bg_alpha, 170);
}

TEST(MenusCreateData, MaskRuleAndUnusableDeviceIds) {
    struct Case {
        const char* passwd;
        const char* udid;
        const char* masked;  // "" : nothing may be sent
    } cases[] = {
        // md5("") = d41d8cd98f00b204e9800998ecf8427e; a zero device id leaves it as it is.
        {"", "00000000000000000000000000000000", "d41d8cd98f00b204e9800998ecf8427e"},
        // All f: every digit inverted (15 - d).
        {"", "ffffffffffffffffffffffffffffffff", "2be2732670ff4dfb167ff6671307bd81"},
        // Upper-case device id digits count as lower-case ones.
        {"secret", "0123456789ABCDEF0123456789ABCDEF", "5f9d67f3657b2d1f8f8833f75b0d2386"},
        // A device id that is no hex number, or too short, would let digest digits through unmasked.
        {"secret", "0123456789abcdefghijklmnopqrstuv", ""},
        {"secret", "0123", ""},
    };
    for (const Case& c : cases) {
        std::string data = menus_create_data("e@x.org", c.passwd, c.udid);
        if (!c.masked[0]) {
            EXPECT_EQ(data, "") << c.udid;
            continue;
        }
        EXPECT_EQ(data, std::string("{\"email\":\"e@x.org\",\"passwd\":\"") + c.masked + "\"}") << c.udid;
    }
}

TEST_F(MenusLoginTest, LeavingByATabSavesTheForm) {
    show("menus_login");
    type("name", "dave");
    type("passwd", "pw");
    Widget* tab = login()->gui.find("tab:settings:video");
    ASSERT_NE(tab, nullptr);
    click(tab);
    EXPECT_STREQ(game->view.cur, "menus_settings_video");
    Settings saved{};
    saved.load();
    EXPECT_STREQ(saved.name, "dave");
    EXPECT_STREQ(saved.passwd, "pw");
}

TEST_F(MenusLoginTest, ButtonsMoveToCreationAndAskForTheLoginWithTheNotice) {
    game->settings.name[0] = 0;
    game->settings.user_id[0] = 0;
    show("menus_login");
    press(window_game_by_click(&login()->gui, "create"));
    settle("menus_create");
    EXPECT_STREQ(game->view.cur, "menus_create");
    show("menus_login");
    size_t children = login()->gui.children.size();
    size_t before = web_reqs.size();
    press(window_game_by_click(&login()->gui, "qlogin"));
    EXPECT_EQ(web_reqs.size(), before + 1);
    EXPECT_NE(web_reqs.back()->path.find("login"), std::string::npos);
    // The login's one-moment call put the notice over the form.
    EXPECT_EQ(login()->gui.children.size(), children + 1);
    // Any other call changes nothing.
    var other(4, 0);
    other["type"] = var("else");
    EXPECT_EQ(login()->call(other).__type__(), 0);
    EXPECT_EQ(login()->gui.children.size(), children + 1);
}

TEST_F(MenusLoginTest, ScreenshotShowsTheTabsTheFormAndTheBar) {
    game->settings.name[0] = 0;
    show("menus_login");
    std::vector<unsigned char> px = screenshot("menus_login.png");
    // Tab row (five tabs of 144 with consent), form and bottom bar carry text; the sky between does not
    // fill a whole band.
    for (int i = 0; i < 5; i++) EXPECT_GT(bright(px, i * 144 + 10, 4, 124, 36), 0.01) << "tab " << i;
    EXPECT_GT(bright(px, 200, 60, 320, 360), 0.01);
    EXPECT_GT(bright(px, 10, H - 40, W - 20, 36), 0.005);
    // The current (Account) tab is drawn in its own skin.
    EXPECT_GT(std::abs(mean(px, 4, 2, 136, 40) - mean(px, 148, 2, 136, 40)), 2.0);
}

}  // namespace
