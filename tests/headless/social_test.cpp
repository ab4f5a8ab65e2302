// The social layer with the absent Steam back end and with a fake running Steam client; cloud files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "ryn_driver.h"
#include "ryn_driver_steam.h"
#include "ryn_social.h"
#include "user_folder_fixture.h"

namespace fs = std::filesystem;

namespace {

// The event handler is a plain function without a context argument, so it records into this shared
// list, which SetUp empties for each test.
std::vector<int> events;
void record_event(Event e) { events.push_back(e.type); }

// A Steam client that runs: fixed identity, friends, an overlay switch and an in-memory remote storage.
class FakeSteam : public SteamApiAbsent {
public:
    // Calls not overridden here keep the behaviour of the absent client. The counters let a test
    // tell one call from several.
    bool InitSafe() override {
        ++inits;
        return true;
    }
    void Shutdown() override { ++shutdowns; }
    void RunCallbacks() override { ++callbacks; }
    bool has_user() override { return true; }
    bool has_friends() override { return friends_interface; }
    // The id has a leading zero in hexadecimal, so its text form shows whether it is padded to 16
    // digits.
    uint64_t ISteamUser_GetSteamID() override { return 0x0110000100abcdefULL; }
    const char* ISteamFriends_GetPersonaName() override { return persona.c_str(); }
    // Friends are reported for flag value 4 only; a caller passing another value would get an
    // empty list.
    int ISteamFriends_GetFriendCount(int flags) override { return flags == 4 ? static_cast<int>(friend_ids.size()) : 0; }
    // The index is not checked, so callers must stay below the friend count.
    uint64_t ISteamFriends_GetFriendByIndex(int index, int) override { return friend_ids[static_cast<size_t>(index)]; }
    // The three ways to open the overlay record into one list, two of them with a prefix, so a
    // test can check their order as well as their arguments.
    void ISteamFriends_ActivateGameOverlay(const char* dialog) override { overlays.push_back(dialog); }
    void ISteamFriends_ActivateGameOverlayToWebPage(const char* url) override { overlays.push_back(std::string("web:") + url); }
    void ISteamFriends_ActivateGameOverlayToStore(int app, int flag) override {
        overlays.push_back("store:" + std::to_string(app) + ":" + std::to_string(flag));
    }
    bool ISteamUtils_IsOverlayEnabled() override { return overlay_enabled; }
    bool ISteamUserStats_RequestCurrentStats() override {
        ++stats_requests;
        return true;
    }
    bool ISteamUserStats_SetAchievement(const char* name) override {
        achievements.push_back(name);
        return true;
    }
    bool ISteamUserStats_StoreStats() override {
        ++stores;
        return true;
    }
    bool ISteamUserStats_ResetAllStats(bool) override {
        achievements.clear();
        return true;
    }
    // The length is used instead of a terminator, so zero bytes survive. When writable is false
    // the function returns before the map is touched, and earlier content stays.
    bool ISteamRemoteStorage_FileWrite(const char* name, const void* data, int len) override {
        if (!writable) return false;
        files[name] = std::string(static_cast<const char*>(data), static_cast<size_t>(len));
        return true;
    }
    // Copies at most len bytes and returns the number copied. The unreadable switch affects this
    // call alone: the file still exists and keeps its size, so a caller meets the failure only
    // when it reads.
    int ISteamRemoteStorage_FileRead(const char* name, void* buf, int len) override {
        auto it = files.find(name);
        if (it == files.end() || unreadable) return 0;
        int n = std::min(len, static_cast<int>(it->second.size()));
        memcpy(buf, it->second.data(), static_cast<size_t>(n));
        return n;
    }
    bool ISteamRemoteStorage_FileExists(const char* name) override { return files.count(name) != 0; }
    int ISteamRemoteStorage_GetFileSize(const char* name) override {
        // Checking count() first matters because operator[] alone would create the file that was
        // only asked about.
        return files.count(name) ? static_cast<int>(files[name].size()) : 0;
    }
    void ISteamScreenshots_TriggerScreenshot() override { ++screenshots; }

    int inits = 0, shutdowns = 0, callbacks = 0, stats_requests = 0, stores = 0, screenshots = 0;
    // These switches are changed in the middle of a test to make one part of a running client
    // fail.
    bool overlay_enabled = true, friends_interface = true, writable = true, unreadable = false;
    std::string persona = "Captain";
    // The first id is small and needs padding; the second has all 64 bits set, so treating it as
    // signed or shortening it would change its text.
    std::vector<uint64_t> friend_ids = {42, 0xffffffffffffffffULL};
    std::vector<std::string> overlays, achievements;
    std::map<std::string, std::string> files;
};

// A driver with a game name over a private user folder; social state is torn down after each case.
class SocialTest : public testing::Test {
protected:
    // The driver and the game name come first because user files are placed in a folder of that
    // name. No Steam client is set here, so a test that wants the fake one sets it before the
    // first social call.
    void SetUp() override {
        driver_init(0);
        driver_set_gamename("G");
        events.clear();
        _social_event_handler = record_event;
    }
    void TearDown() override {
        // Ending the social state can report a logout and shut Steam down, so it comes before the
        // client and the handler are removed. Some tests end it themselves, hence the check.
        if (_social) social_deinit();
        driver_steam_set_api(nullptr);
        _social_event_handler = nullptr;
        driver_deinit();
    }
    // Members are initialised in the order declared, and root copies from appdata, so appdata has
    // to stay first.
    TempAppData appdata{"social"};
    fs::path root = appdata.root;
    FakeSteam steam;  // outlives the social state that TearDown ends
};

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    // Moving on by one character after each hit means overlapping matches count too.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(SocialTest, WithoutSteamEveryCallTakesItsFallback) {
    // Standard output and standard error are captured separately, so both can be open at once.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(social_user_name(), "");  // the first call makes the state
    EXPECT_EQ(social_user_uuid(), "");
    EXPECT_EQ(social_user_network(), "");
    // The state already exists from the first call. Init still returns true, and the count of
    // "social_init" below shows that it did not start again.
    EXPECT_TRUE(social_init());
    social_loop();
    social_achievement_set("WIN", 1);
    social_achievements_reset();
    social_achievements_show();
    social_leaderboard_submit("board", 3);
    social_leaderboard_show("board");
    social_friends_invite();
    social_share("a", "b", "c");
    EXPECT_TRUE(social_friends_get().empty());
    EXPECT_FALSE(driver_steam_is_init());
    EXPECT_STREQ(driver_steam_get_uid(), "");
    // -1 reports that nothing was opened; with a running client the same calls return 0.
    EXPECT_EQ(driver_steam_open_overlay("Friends"), -1);
    EXPECT_EQ(driver_steam_open_overlay_to_store(1234), -1);
    EXPECT_EQ(driver_open_url_steam("https://example.com"), -1);
    driver_steam_trigger_screenshot();
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    // Exactly one failure line means that the later calls did not try to start Steam again.
    EXPECT_EQ(count_of(err, "steam init FAIL\n"), 1u) << err;
    EXPECT_EQ(count_of(out, "social_init\n"), 1u) << out;
    EXPECT_EQ(count_of(out, "_driver_steam_api: 0\n"), 1u) << out;
    EXPECT_NE(out.find("driver_open_url_steam\n"), std::string::npos);
    EXPECT_NE(out.find("...failed\n"), std::string::npos);
    EXPECT_EQ(out.find("not implemented"), std::string::npos) << "leaderboards are silent without Steam";
    EXPECT_TRUE(events.empty());

    testing::internal::CaptureStdout();
    social_deinit();
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("social_deinit\n"), std::string::npos);
    EXPECT_EQ(_social, nullptr);
    EXPECT_TRUE(events.empty()) << "nobody was logged in";
}

// Event 30 reports a login and 31 a logout. The list is never cleared in this test, so each
// comparison shows the whole history so far.
TEST_F(SocialTest, LoginAndLogoutEvents) {
    social_login("s", "1", "Ann");
    social_login("s", "1", "Ann again");  // same uuid: nothing
    EXPECT_EQ(events, std::vector<int>({30}));
    EXPECT_EQ(social_user_uuid(), "s:1");
    EXPECT_EQ(social_user_name(), "Ann");
    EXPECT_EQ(social_user_network(), "s");

    social_login("s", "2", "Bob");  // another user: the first logs out
    // The logout of the old user comes before the login of the new one.
    EXPECT_EQ(events, std::vector<int>({30, 31, 30}));
    EXPECT_EQ(social_user_uuid(), "s:2");

    social_login(nullptr, "2", "Bob");  // a null part logs out
    EXPECT_EQ(events, std::vector<int>({30, 31, 30, 31}));
    EXPECT_EQ(social_user_uuid(), "");
    EXPECT_EQ(social_user_name(), "");

    social_logout();  // already out
    EXPECT_EQ(events.size(), 4u);

    social_login("g", "3", "Cy");
    social_reset();  // resets quietly
    // The fifth event is the login of Cy. The reset clears the user without adding a 31, which is
    // why two 30s follow each other in the final list.
    EXPECT_EQ(events.size(), 5u);
    EXPECT_EQ(social_user_uuid(), "");
    social_login("g", "3", "Cy");
    social_deinit();  // the logout of the last user
    EXPECT_EQ(events, std::vector<int>({30, 31, 30, 31, 30, 30, 31}));
}

TEST_F(SocialTest, LongTextsAreCutSafely) {
    std::string long_uid(400, '7');
    social_login("s", long_uid.c_str(), "Long");
    // The limit of 255 applies to the joined text: "s:" takes two characters, so 253 of the 400
    // digits remain.
    EXPECT_EQ(social_user_uuid(), ("s:" + long_uid).substr(0, 255));
    EXPECT_EQ(events, std::vector<int>({30}));
    // The same long id must match the stored, cut text. Comparing the full 402 characters with it
    // would find a different user and send a logout and a login.
    social_login("s", long_uid.c_str(), "Long");
    EXPECT_EQ(events, std::vector<int>({30})) << "the same user stays logged in";
}

TEST_F(SocialTest, CloudFilesWithoutSteamLiveInTheUserFolder) {
    social_init();
    // The explicit length is needed because the text contains a zero byte: 5 + 1 + 4 = 10. Without
    // it the string would end after "cloud".
    const std::string data("cloud\0data", 10);
    driver_cloud_save("settings-cloud.dat", data.data(), static_cast<int>(data.size()));
    // Reading the file directly proves where it was stored, which loading it through the driver
    // would not.
    std::ifstream in(root / "G" / "settings-cloud.dat", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), data);
    EXPECT_TRUE(driver_cloud_exists("settings-cloud.dat"));
    EXPECT_EQ(driver_cloud_fsize("settings-cloud.dat"), 10);
    char buf[16] = {};
    // The buffer is larger than the file, so the result must be the 10 bytes read and not the
    // buffer's size.
    EXPECT_EQ(driver_cloud_load("settings-cloud.dat", buf, sizeof(buf)), 10);
    EXPECT_EQ(std::string(buf, 10), data);
    EXPECT_EQ(driver_cloud_load("settings-cloud.dat"), data);

    EXPECT_FALSE(driver_cloud_exists("none.bin"));
    EXPECT_EQ(driver_cloud_load("none.bin"), "");
    // A save of length 0 still creates a file. It loads as an empty string just like a missing
    // one, so only the existence check tells them apart.
    driver_cloud_save("empty.bin", "", 0);
    EXPECT_TRUE(driver_cloud_exists("empty.bin"));
    EXPECT_EQ(driver_cloud_load("empty.bin"), "");
}

TEST_F(SocialTest, RunningSteamLogsInAndServes) {
    // The client must be in place before social_init, which starts it and logs its user in.
    driver_steam_set_api(&steam);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    social_init();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "steam init OK\n");
    EXPECT_NE(out.find("_driver_steam_api: 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("social_login name: Captain, uuid: s:0110000100abcdef\n"), std::string::npos) << out;
    EXPECT_EQ(events, std::vector<int>({30}));
    EXPECT_EQ(social_user_uuid(), "s:0110000100abcdef");
    EXPECT_EQ(social_user_name(), "Captain");
    EXPECT_EQ(social_user_network(), "s");
    EXPECT_EQ(steam.stats_requests, 1);
    EXPECT_TRUE(driver_steam_is_init());
    EXPECT_STREQ(driver_steam_get_uid(), "0110000100abcdef");

    // Achievement changes are stored once at the next loop.
    social_achievement_set("FIRST_WIN", 1);
    social_achievement_set("TEN_WINS", 1);
    EXPECT_EQ(steam.achievements, std::vector<std::string>({"FIRST_WIN", "TEN_WINS"}));
    // The first loop stores the two changes in one call; the second finds nothing new to store but
    // still runs the callbacks.
    social_loop();
    social_loop();
    EXPECT_EQ(steam.stores, 1);
    EXPECT_EQ(steam.callbacks, 2);
    // A reset counts as a change as well, so the next loop stores once more.
    social_achievements_reset();
    social_loop();
    EXPECT_EQ(steam.stores, 2);

    // Ids are written as 16 hexadecimal digits after "s:", so 42 becomes 2a behind fourteen zeros.
    EXPECT_EQ(social_friends_get(), std::vector<std::string>({"s:000000000000002a", "s:ffffffffffffffff"}));
    steam.friends_interface = false;
    // Without the friends interface the list must be empty, although the fake still holds two ids.
    EXPECT_TRUE(social_friends_get().empty());
    steam.friends_interface = true;

    social_achievements_show();
    EXPECT_EQ(driver_steam_open_overlay("Friends"), 0);
    EXPECT_EQ(driver_steam_open_overlay_to_store(480), 0);
    EXPECT_EQ(driver_open_url_steam("https://example.com/"), 0);
    // One list covers all four calls, including social_achievements_show, which returns nothing to
    // check. The 2 in the store entry is the flag passed along with the app number.
    EXPECT_EQ(steam.overlays,
              std::vector<std::string>({"Achievements", "Friends", "store:480:2", "web:https://example.com/"}));
    driver_steam_trigger_screenshot();
    EXPECT_EQ(steam.screenshots, 1);

    // The client is still running here, so this covers a refusal by the overlay switch alone.
    steam.overlay_enabled = false;
    testing::internal::CaptureStdout();
    EXPECT_EQ(driver_steam_open_overlay("Friends"), -1);
    EXPECT_EQ(driver_steam_open_overlay_to_store(480), -1);
    EXPECT_EQ(driver_open_url_steam("https://example.com/"), -1);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Steam:WebPage\n"), std::string::npos);
    EXPECT_NE(out.find("OverlayFail\n"), std::string::npos);
    // The overlay is switched on again so that the missing friends interface is the only reason
    // left for the web page to fail.
    steam.overlay_enabled = true;
    steam.friends_interface = false;
    testing::internal::CaptureStdout();
    EXPECT_EQ(driver_open_url_steam("https://example.com/"), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("SteamFriends() is null\n"), std::string::npos);
    // Still the four entries from before: none of the failed calls reached the fake overlay.
    EXPECT_EQ(steam.overlays.size(), 4u);

    testing::internal::CaptureStdout();
    // With a running client the leaderboard call prints a message, where the absent one stays
    // silent.
    social_leaderboard_submit("board", 1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("steam:driver_social_leaderboard_submit - not implemented\n"),
              std::string::npos);

    // The order shows in the results: the last user is logged out, adding 31, and the client is
    // shut down once. TearDown then finds no social state and does not repeat it.
    social_deinit();
    EXPECT_EQ(steam.shutdowns, 1);
    EXPECT_EQ(events, std::vector<int>({30, 31}));
}

TEST_F(SocialTest, CloudFilesWithSteamUseRemoteStorage) {
    driver_steam_set_api(&steam);
    social_init();
    driver_cloud_save("mod.bin", "abc", 3);
    // The content is checked in the fake's own map, so the test does not depend on the load path.
    EXPECT_EQ(steam.files["mod.bin"], "abc");
    EXPECT_FALSE(fs::exists(root / "G" / "mod.bin")) << "nothing in the user folder";
    EXPECT_TRUE(driver_cloud_exists("mod.bin"));
    EXPECT_EQ(driver_cloud_fsize("mod.bin"), 3);
    EXPECT_EQ(driver_cloud_load("mod.bin"), "abc");

    steam.writable = false;
    testing::internal::CaptureStdout();
    driver_cloud_save("mod.bin", "xyz", 3);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("SteamRemoteStorage()->FileWrite failed\n"), std::string::npos);
    // A failed write is reported on the output only, since the save returns nothing, and the
    // earlier content stays.
    EXPECT_EQ(steam.files["mod.bin"], "abc");

    steam.unreadable = true;
    char buf[8];
    // The buffer starts full of q, so the zeros found afterwards can only have come from the load,
    // which clears the whole buffer even when reading fails.
    memset(buf, 'q', sizeof(buf));
    testing::internal::CaptureStdout();
    EXPECT_EQ(driver_cloud_load("mod.bin", buf, sizeof(buf)), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("SteamRemoteStorage_FileRead failed\n"), std::string::npos);
    EXPECT_EQ(std::string(buf, sizeof(buf)), std::string(sizeof(buf), '\0'));
    // The file still reports a size of 3 here; the result must be empty and not three zero bytes.
    EXPECT_EQ(driver_cloud_load("mod.bin"), "");
}

TEST_F(SocialTest, LongPersonaNameIsCut) {
    steam.persona = std::string(300, 'n');
    driver_steam_set_api(&steam);
    // No social_init is needed: asking for the name makes the state and logs the user in. Of the
    // 300 characters 255 are kept, the same limit as for the joined id.
    EXPECT_EQ(social_user_name(), std::string(255, 'n'));
}

}  // namespace
