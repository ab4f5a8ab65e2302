// Build glue: the transition table, the first screen, the debug overlay's figure, the store page and
// the mods' platform requests (rank, map turn, purchase, links, invite and share, headless).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "builds.h"
#include "game.h"
#include "preboard.h"
#include "ryn_driver.h"
#include "ryn_driver_steam.h"
#include "ryn_social.h"
#include "user_folder_fixture.h"

namespace {

// One call of builds_trans_get with the transition number it must return. The names are screen
// names as the view holds them, and an empty one means there is no screen on that side.
struct TransCase {
    const char* from;
    const char* to;
    // The kind counts only when both names fall in one group, or when it is -1, which forces -1
    // whatever the names are. For menus_play to menus_mods the kinds 2 and 0 both give 2.
    int kind;
    // In the table 0 stands for next and 1 for push, while -1 appears on the way back. It can
    // decide the row: states_play to states_tabs gives 4 with 0 but 2 with -1.
    int dir;
    int expected;
};

// Worked out from the table by hand: same group keeps the kind (the lobby none); then the rows in order.
const TransCase trans_cases[] = {
    {"states_play", "states_pause", 2, 1, 2},        // same group "play": the caller's kind
    {"states_lobby", "states_xlobby", 2, 0, 0},      // same group "lobby": none
    {"states_lobby", "states_lobby", 4, 1, 0},
    {"menus_main", "menus_play", 2, 0, 1},           // from the main menu
    {"menus_play", "menus_main", 2, -1, 4},          // back to the main menu
    {"menus_settings_audio", "menus_login", 7, 0, 7}, // both "settings"
    {"menus_settings_video", "menus_settings_audio", 3, 1, 3},
    {"", "menus_preboard", 2, 0, 1},                 // no current screen
    {"", "menus_main", 2, 0, 1},                     // the empty group row wins over "to main"
    {"menus_play", "menus_news", 2, 1, 1},
    {"menus_news", "menus_play", 2, -1, 1},
    {"menus_lite", "states_tabs", 2, 0, 1},
    {"menus_lite", "states_tabs", 2, 1, 1},          // row 6 comes before the push row
    {"states_lobby", "states_play", 2, 0, 1},        // lobby -> play by next
    {"states_lobby", "states_play", 2, 1, 2},        // the same by push
    {"states_play", "states_lobby", 2, 0, 4},
    {"states_pause", "states_xlobby", 2, 0, 4},
    {"states_tabs", "states_lobby", 2, 0, 1},
    {"states_lobby", "states_tabs", 2, 0, 4},
    {"states_tabs", "states_play", 2, 0, 1},
    {"states_play", "states_tabs", 2, 0, 4},
    {"states_play", "states_tabs", 2, -1, 2},
    {"menus_play", "menus_mods", 2, 0, 2},           // otherwise
    {"menus_play", "menus_mods", 0, 0, 2},           // a differing group ignores the kind
    {"states_play", "states_scene", 2, 0, 2},
    {"menus_main", "states_play", -1, 0, -1},        // kind -1: none, whatever the names
    {"states_lobby", "states_xlobby", -1, 1, -1},
    {"", "", -1, -1, -1},
};

// EXPECT rather than ASSERT keeps the loop going, so a change to the table reports each row it
// breaks in one run. The message spells out the inputs because the line number is the same for all
// rows.
TEST(BuildsTransGet, PairsKindsAndDirections) {
    for (const TransCase& c : trans_cases) {
        EXPECT_EQ(builds_trans_get(c.from, c.to, c.kind, c.dir), c.expected)
            << c.from << " -> " << c.to << " kind " << c.kind << " dir " << c.dir;
    }
}

// The names must match exactly on the play and login side: states_play2 and menus_login2 are
// groups of their own. For settings any of the screens tried here, bare or with a suffix, joins
// the group. A name without a group is returned as it is, the empty one included.
TEST(BuildsTransGet, Groups) {
    EXPECT_EQ(_builds_state_group("states_pause"), "play");
    EXPECT_EQ(_builds_state_group("states_play2"), "states_play2");
    EXPECT_EQ(_builds_state_group("menus_settings"), "settings");
    EXPECT_EQ(_builds_state_group("menus_settings_extreme"), "settings");
    EXPECT_EQ(_builds_state_group("menus_login2"), "menus_login2");
    EXPECT_EQ(_builds_state_group("states_xlobby"), "lobby");
    EXPECT_EQ(_builds_state_group(""), "");
}

// The overlay's figure is smoothed in state kept between calls, so the reset has to come first or
// the numbers would depend on frames stepped earlier. Times are in milliseconds and only their
// differences matter after the first call.
TEST(BuildsHud, FirstFrameShowsOneFpsAndTheFigureMovesEveryFifteenFrames) {
    _hud_fps_reset();
    // The first call only sets the starting point: the fifteen smoothing steps counted below
    // belong to the fifteen calls after it.
    EXPECT_EQ(_hud_fps_step(5000), 1);  // smoothed frame time starts at 1000 ms
    float now = 5000;
    // Smoothing runs on underneath while the shown figure is held. After fourteen steps the
    // average is 10 + 990 * 0.95^14 = 492.8 ms, or 2.03 FPS, yet the overlay must still say 1.
    for (int frame = 1; frame < 15; frame++) {
        now += 10;
        EXPECT_EQ(_hud_fps_step(now), 1) << frame;
    }
    now += 10;
    // Fifteen steps of 0.95 from 1000 ms toward 10 ms: 10 + 990 * 0.95^15 = 467.2 ms, 2.14 FPS.
    EXPECT_EQ(_hud_fps_step(now), 2);
}

// Brings up a driver, a game and a few plain screens for each test, and records opened links
// instead of starting a browser. Driver, preboard and link hook are global state, so what SetUp or
// a test changes there has to be undone in TearDown.
class ShellTest : public testing::Test {
protected:
    // The driver comes up before the game that is built on it, and builds_init runs last, once the
    // game and its screens exist.
    void SetUp() override {
        driver_init(0);
        driver_set_gamename("G");
        game = std::make_unique<Game>();
        game_init(*game);
        // Bare State objects are enough, since the tests only look at which screen name is
        // current. Each holds a reference to the game, so TearDown unregisters them before the
        // game goes.
        for (const char* name : {"menus_main", "menus_preboard", "states_play"}) {
            game->view.register_state(name, new State(*game));
        }
        builds_init(*game);
        _driver_open_url_hook = record_url;
        // The list is static and outlives a test, so links from the test before would otherwise be
        // counted here.
        opened.clear();
    }
    // Takes things down in the reverse direction: the screens before the game, the game before the
    // driver.
    void TearDown() override {
        _driver_open_url_hook = nullptr;
        game->view.unregister_states();
        game.reset();
        preboard_set(0);
        // Tests that start the social part stop it themselves, but a failed ASSERT leaves the test
        // before that line, so whatever is still up is stopped here.
        if (_social) social_deinit();
        // The Steam object lives on a test's stack, so the driver must not keep its address into
        // the next test.
        driver_steam_set_api(nullptr);
        driver_deinit();
    }
    // Static because the hook is a plain function pointer and cannot carry a fixture object; that
    // is also why the list it fills is static.
    static void record_url(const char* url) { opened.push_back(url); }
    // Wrapping the name in a std::string makes EXPECT_EQ compare the text rather than two
    // addresses.
    std::string top() { return game->view.cur; }

    // Constructed with the fixture, so the temporary folder is in place before SetUp starts the
    // driver, and declared before the game so that it is destroyed after it.
    TempAppData appdata{"builds"};
    std::unique_ptr<Game> game;
    static std::vector<std::string> opened;
};

std::vector<std::string> ShellTest::opened;

// Any content counts as an answer already given, even "FAIL" or "yes"; only a missing or an empty
// file brings up the preboard screen.
TEST_F(ShellTest, FirstScreenFollowsTheConsentFile) {
    struct Case {
        const char* content;  // null: no file
        const char* first;
    } cases[] = {
        {nullptr, "menus_preboard"}, {"", "menus_preboard"}, {"OK", "menus_main"},
        {"FAIL", "menus_main"},      {"yes", "menus_main"},
    };
    // Each case has to forget the one before: the screen stack, the answer held in memory and the
    // file. Removing a file that is not there is no error, so the first case needs no check.
    for (const Case& c : cases) {
        game->view.clear();
        preboard_set(0);
        std::filesystem::remove(driver_doc_fname("preboard.txt"));
        if (c.content) driver_doc_save("preboard.txt", c.content, static_cast<int>(strlen(c.content)));
        builds_game_init_start(*game);
        EXPECT_EQ(top(), c.first) << (c.content ? c.content : "(no file)");
    }
}

// The toggle does not write the setting; it flips a separate inversion that is applied on top of
// it. The second toggle also puts that inversion back.
TEST_F(ShellTest, HudSettingMakesTheOverlayTheDefaultAndCtrlHInvertsIt) {
    game->settings.x_hud = 1;
    EXPECT_TRUE(builds_hud_visible());
    builds_game_hud_toggle();
    EXPECT_FALSE(builds_hud_visible());
    // The inversion from the first toggle is still on, so a setting of -1, normally hidden, now
    // shows the overlay.
    game->settings.x_hud = -1;
    EXPECT_TRUE(builds_hud_visible());
    builds_game_hud_toggle();
    EXPECT_FALSE(builds_hud_visible());
}

// The address is built from the host setting, the user id and a token hashed over the id and the
// udid. Without a usable host the result is an empty string, which callers take as being offline.
TEST_F(ShellTest, StoreUrlIsEmptyWithoutAHostAndCarriesTheTokenWithOne) {
    settings_set_text(game->settings.user_id, "12345");
    settings_set_text(game->settings.udid, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(builds_store_url(*game), "");
    settings_set_text(game->settings.web_host, "store.test:8080");
    // md5 of "12345|0123456789abcdef0123456789abcdef", by md5sum.
    EXPECT_EQ(builds_store_url(*game),
              "http://store.test:8080/ov/store.php?&uid=12345&token=18e25e36c071540f08ea45aaf3cd900b");
    // Port 80 is the default for http and is left out of the address. The token stays the same,
    // since the host is no part of what is hashed.
    settings_set_text(game->settings.web_host, "store.test:80");
    EXPECT_EQ(builds_store_url(*game), "http://store.test/ov/store.php?&uid=12345&token=18e25e36c071540f08ea45aaf3cd900b");
    // A port has 16 bits, so 99999 is above the largest one, 65535, and the whole host is refused
    // rather than the port cut down.
    settings_set_text(game->settings.web_host, "store.test:99999");  // unusable: offline
    EXPECT_EQ(builds_store_url(*game), "");
    settings_set_text(game->settings.web_host, "store.test:8080");
    // A uid from the server cannot add keys to the query; the token is of the uid as it is.
    settings_set_text(game->settings.user_id, "a&b=c");
    // In the query "&" becomes %26 and "=" becomes %3d, so the id stays one value. Hashing the
    // encoded form instead would give another token.
    EXPECT_EQ(builds_store_url(*game),
              "http://store.test:8080/ov/store.php?&uid=a%26b%3dc&token=1adbfba48f4779026dc7d8776f66b1df");
}

// A running Steam client whose achievements are recorded; its overlay can be switched off.
class RecordingSteam : public SteamApiAbsent {
public:
    bool InitSafe() override { return true; }
    bool has_user() override { return true; }
    bool has_friends() override { return true; }
    // The leading zero is deliberate: the store link must write the id as sixteen hexadecimal
    // digits, 0110000100abcdef, with the zero kept.
    uint64_t ISteamUser_GetSteamID() override { return 0x0110000100abcdefULL; }
    bool ISteamUtils_IsOverlayEnabled() override { return overlay; }
    void ISteamFriends_ActivateGameOverlayToWebPage(const char* url) override { pages.push_back(url); }
    // Calls are recorded in order and repeats are kept, so the size of the list is the number of
    // unlock calls and not of distinct names.
    bool ISteamUserStats_SetAchievement(const char* name) override {
        achievements.push_back(name);
        return true;
    }
    bool overlay = false;
    std::vector<std::string> achievements, pages;
};

// Rank n unlocks rank1 to rank n, with n read from the front of the text and held to 0..100. So "3
// stars" gives three unlocks, and text without a leading number gives none.
TEST_F(ShellTest, RankUnlocksUpToTheLeadingNumberWithinRange) {
    RecordingSteam steam;
    // The client is set before the social part starts, so that it starts with this one.
    driver_steam_set_api(&steam);
    driver_social_init();
    struct Case {
        const char* value;
        // How many achievements must be unlocked. The last two inputs are too large for a 32-bit
        // int, and one of them for 64 bits as well; wrapping could make them negative and unlock
        // nothing, so they must stop at 100.
        size_t unlocked;
    } cases[] = {
        {"3", 3}, {"3 stars", 3}, {"abc", 0}, {"", 0}, {"-4", 0}, {"0", 0},
        {"100", 100}, {"101", 100}, {"99999999999999999999", 100}, {"2147483648", 100},
    };
    for (const Case& c : cases) {
        steam.achievements.clear();
        EXPECT_EQ(builds_mods_api_ext_call(*game, "vevira2:rank", c.value), "");
        // An ASSERT, because front and back below are undefined on an empty list.
        ASSERT_EQ(steam.achievements.size(), c.unlocked) << c.value;
        if (c.unlocked) {
            EXPECT_EQ(steam.achievements.front(), "rank1");
            EXPECT_EQ(steam.achievements.back(), "rank" + std::to_string(c.unlocked));
        }
    }
    // Headless, the rank is data and still applies.
    game->headless = 1;
    steam.achievements.clear();
    builds_mods_api_ext_call(*game, "vevira2:rank", "2");
    EXPECT_EQ(steam.achievements, (std::vector<std::string>{"rank1", "rank2"}));
    driver_social_deinit();
}

// The underscored fields hold the unturned map and the plain ones the turned result. Positions are
// worked out from the unturned values on each call, so turns do not add up. A point becomes x cos
// a - y sin a, and (x sin a + y cos a) times zscale.
TEST_F(ShellTest, MapRotateTurnsFlaggedItemsOnly) {
    Orvane& w = game->world;
    Item& planet = item_init(w);  // odd slot
    planet.has_xflag = 1;
    planet.has_planet = 1;
    planet._position_x = 10;
    planet._position_y = 20;
    planet.ships_production = 3;
    planet.image_a = 1;
    Item& line = item_init(w);  // even slot
    line.has_xflag = 1;
    line.has_draw = 1;
    line.draw_type = 'T';
    line._position_x = -5;
    line._position_y = 0;
    line._draw_x2 = 1;
    line._draw_y2 = 2;
    line._draw_x3 = 3;
    line._draw_y3 = 4;
    // Without has_xflag the item must be passed over: its 99 would become 7 if it were turned like
    // the others.
    Item& plain = item_init(w);
    plain._position_x = 7;
    plain.position_x = 99;
    // The direction of the spin depends on the slot being odd or even, so the value expected for
    // image_a below holds only for an odd slot.
    ASSERT_EQ(planet.n % 2, 1);

    // Angle 0 and scale 1 copy the unturned values across, and t of 0 adds no spin. The radius is
    // zstar times production, here 0.
    builds_mods_api_ext_call(*game, "vevira2:map_rotate", "{\"aa\": 0, \"zscale\": 1, \"zstar\": 0, \"t\": 0}");
    EXPECT_FLOAT_EQ(planet.position_x, 10);
    EXPECT_FLOAT_EQ(planet.position_y, 20);
    EXPECT_FLOAT_EQ(planet.planet_r, 0);
    EXPECT_FLOAT_EQ(line.draw_x3, 3);
    EXPECT_FLOAT_EQ(line.draw_y3, 4);
    EXPECT_FLOAT_EQ(plain.position_x, 99);

    // A quarter turn, y squashed to half, radii 2 x production, spins of 0.05 x t in turn.
    builds_mods_api_ext_call(*game, "vevira2:map_rotate",
                             "{\"aa\": 1.5707963267948966, \"zscale\": 0.5, \"zstar\": 2, \"t\": 10}");
    // With cos 0 and sin 1, the point (10, 20) turns to (-20, 10), and half of 10 is 5.
    EXPECT_NEAR(planet.position_x, -20, 1e-4);
    EXPECT_NEAR(planet.position_y, 5, 1e-4);
    EXPECT_FLOAT_EQ(planet.planet_r, 6);
    // The spin adds up over calls, unlike the position: an odd slot goes down by 0.05 * 10, from 1
    // to 0.5.
    EXPECT_FLOAT_EQ(planet.image_a, 0.5f);
    // The position (-5, 0) turns to (0, -5), squashed to -2.5. The other two points turn about the
    // origin by themselves: (1, 2) gives (-2, 0.5) and (3, 4) gives (-4, 1.5).
    EXPECT_NEAR(line.position_x, 0, 1e-4);
    EXPECT_NEAR(line.position_y, -2.5, 1e-4);
    EXPECT_NEAR(line.draw_x2, -2, 1e-4);
    EXPECT_NEAR(line.draw_y2, 0.5, 1e-4);
    EXPECT_NEAR(line.draw_x3, -4, 1e-4);
    EXPECT_NEAR(line.draw_y3, 1.5, 1e-4);
    EXPECT_FLOAT_EQ(plain.position_x, 99);

    // Not JSON, or members missing: every number reads as 0, which collapses y.
    builds_mods_api_ext_call(*game, "vevira2:map_rotate", "not json");
    EXPECT_NEAR(planet.position_x, 10, 1e-4);
    EXPECT_FLOAT_EQ(planet.position_y, 0);

    // A number no float holds reads 0; a result no float holds leaves the field as it was.
    builds_mods_api_ext_call(*game, "vevira2:map_rotate",
                             "{\"aa\": 0, \"zscale\": 3e38, \"zstar\": 1e300, \"t\": -1e308}");
    // The 0 expected for position_y is left over from the call before. For image_a, t reads as 0,
    // so the spin stays at the 0.5 reached earlier.
    EXPECT_FLOAT_EQ(planet.position_x, 10);
    EXPECT_FLOAT_EQ(planet.position_y, 0) << "20 x 3e38 is beyond a float";
    EXPECT_FLOAT_EQ(planet.planet_r, 0);
    EXPECT_FLOAT_EQ(planet.image_a, 0.5f);
}

TEST_F(ShellTest, PurchaseWithoutSteamPushesTheNoticeAndOpensTheStorePage) {
    // Puts a screen under the notice, so the test can tell a push, which keeps it, from a
    // replacement.
    game->view.next("states_play", -1);
    settings_set_text(game->settings.user_id, "12345");
    settings_set_text(game->settings.udid, "0123456789abcdef0123456789abcdef");
    settings_set_text(game->settings.web_host, "store.test");
    testing::internal::CaptureStdout();
    EXPECT_EQ(builds_mods_api_ext_call(*game, "vevira2:iap", "ignored"), "");
    std::string log = testing::internal::GetCapturedStdout();
    size_t begin = log.find("IAP:USING_STEAM:BEGIN\n"), fallback = log.find("IAP:USING_STEAM:FALLBACK\n");
    ASSERT_NE(begin, std::string::npos) << log;
    // Both positions must be real before they are compared, as npos is the largest size_t and
    // would make the order check meaningless.
    ASSERT_NE(fallback, std::string::npos) << log;
    EXPECT_LT(begin, fallback);
    EXPECT_EQ(log.find("IAP:USING_STEAM:OVERLAY"), std::string::npos);
    EXPECT_EQ(top(), "menus_webiap");
    // Entry 0 of the stack is the current screen, so entry 1 is the one the notice was pushed
    // over.
    EXPECT_STREQ(game->view.stack[1], "states_play");
    EXPECT_EQ(opened,
              (std::vector<std::string>{"http://store.test/ov/store.php?&uid=12345&token=18e25e36c071540f08ea45aaf3cd900b"}));
}

TEST_F(ShellTest, PurchaseWithSteamButNoOverlayUsesTheBrowserWithTheSteamId) {
    RecordingSteam steam;
    driver_steam_set_api(&steam);
    driver_social_init();
    game->view.next("states_play", -1);
    settings_set_text(game->settings.user_id, "12345");
    settings_set_text(game->settings.udid, "0123456789abcdef0123456789abcdef");
    settings_set_text(game->settings.web_host, "store.test");
    testing::internal::CaptureStdout();
    builds_mods_api_ext_call(*game, "vevira2:iap", "");
    std::string log = testing::internal::GetCapturedStdout();
    // The overlay is tried first and logged even though it is off; only then does the purchase go
    // on to the browser.
    EXPECT_NE(log.find("IAP:USING_STEAM:OVERLAY\n"), std::string::npos) << log;
    EXPECT_NE(log.find("IAP:USING_STEAM:WEB\n"), std::string::npos) << log;
    EXPECT_EQ(top(), "menus_webiap");
    EXPECT_EQ(opened, (std::vector<std::string>{"http://store.test/ov/store.php?&uid=12345&token="
                                                "18e25e36c071540f08ea45aaf3cd900b&target=steam&steamid=0110000100abcdef"}));

    // With the overlay the page opens there and nothing else happens.
    steam.overlay = true;
    // Back to the play screen and an empty list, so the checks below see only the second purchase.
    game->view.pop(-1);
    opened.clear();
    builds_mods_api_ext_call(*game, "vevira2:iap", "");
    EXPECT_EQ(top(), "states_play");
    EXPECT_TRUE(opened.empty());
    // One page over both purchases: the first, with the overlay off, must not have sent its page
    // to Steam.
    ASSERT_EQ(steam.pages.size(), 1u);
    driver_social_deinit();
}

// No host is set, so there is no address to open. The fallback is still logged, but the notice
// must not appear either, as it would announce a page that never comes.
TEST_F(ShellTest, PurchaseOfflineShowsNothing) {
    game->view.next("states_play", -1);
    testing::internal::CaptureStdout();
    builds_mods_api_ext_call(*game, "vevira2:iap", "");
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("IAP:USING_STEAM:FALLBACK\n"), std::string::npos) << log;
    EXPECT_EQ(top(), "states_play");
    EXPECT_TRUE(opened.empty());
}

// Mods choose this text, so a link with another scheme, or an empty one, is dropped before it
// reaches the hook.
TEST_F(ShellTest, OpenUrlPassesWebLinksOnly) {
    builds_mods_api_ext_call(*game, "vevira2:open_url", "https://example.com/page?a=1");
    builds_mods_api_ext_call(*game, "vevira2:open_url", "file:///etc/passwd");
    builds_mods_api_ext_call(*game, "vevira2:open_url", "javascript:alert(1)");
    builds_mods_api_ext_call(*game, "vevira2:open_url", "");
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/page?a=1"}));
}

TEST_F(ShellTest, HeadlessSkipsEverythingThatShowsSomething) {
    game->view.next("states_play", -1);
    game->headless = 1;
    // With a host set the purchase would have a page to open, so its silence comes from the
    // headless flag and not from being offline.
    settings_set_text(game->settings.web_host, "store.test");
    const char* const shows[][2] = {
        {"vevira2:open_url", "https://example.com/"},
        {"vevira2:iap", ""},
        {"vevira2:ext:invite", ""},
        {"vevira2:ext:share", "{\"text\": \"hi\", \"url\": \"https://example.com/\"}"},
    };
    for (const auto& call : shows) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(builds_mods_api_ext_call(*game, call[0], call[1]), "");
        std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(log.find(std::string(call[0]) + ": skipped while headless"), std::string::npos) << log;
    }
    EXPECT_EQ(top(), "states_play");
    EXPECT_TRUE(opened.empty());
    // A video reset from a mod's menu must not make a window on a dedicated server.
    game->video.video_reset();
    EXPECT_EQ(driver_sdl2_window(), nullptr);
}

// The game is not headless here. Invite and share find no social service, the share text is broken
// JSON, and the last name is unknown; each still returns an empty string and leaves the screen
// alone.
TEST_F(ShellTest, OtherRequestsOnlyLogOrDoNothing) {
    game->view.next("states_play", -1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(builds_mods_api_ext_call(*game, "vevira2:ads:init", "{\"a\":1}"), "");
    EXPECT_EQ(builds_mods_api_ext_call(*game, "vevira2:ads:show", "x"), "");
    EXPECT_EQ(builds_mods_api_ext_call(*game, "vevira2:ext:invite", ""), "");
    EXPECT_EQ(builds_mods_api_ext_call(*game, "vevira2:ext:share", "[1,2"), "");
    EXPECT_EQ(builds_mods_api_ext_call(*game, "no such request", "x"), "");
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("vevira2:ads:init {\"a\":1}\n"), std::string::npos) << log;
    EXPECT_NE(log.find("vevira2:ads:show x\n"), std::string::npos) << log;
    EXPECT_EQ(top(), "states_play");
    EXPECT_TRUE(opened.empty());
}

}  // namespace
