// The social back end and cloud files over the Steam client library, reached through a small interface.
// This machine has no Steam client: the installed interface is the absent one unless a caller sets another.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The flat functions of the Steam client library that the back end calls.
class SteamApi {
public:
    virtual ~SteamApi() = default;
    virtual bool InitSafe() = 0;
    virtual void Shutdown() = 0;
    virtual void RunCallbacks() = 0;
    virtual bool has_user() = 0;     // SteamUser() returns an interface
    virtual bool has_friends() = 0;  // SteamFriends() returns an interface
    virtual uint64_t ISteamUser_GetSteamID() = 0;
    virtual const char* ISteamFriends_GetPersonaName() = 0;
    virtual int ISteamFriends_GetFriendCount(int flags) = 0;
    virtual uint64_t ISteamFriends_GetFriendByIndex(int index, int flags) = 0;
    virtual void ISteamFriends_ActivateGameOverlay(const char* dialog) = 0;
    virtual void ISteamFriends_ActivateGameOverlayToWebPage(const char* url) = 0;
    virtual void ISteamFriends_ActivateGameOverlayToStore(int app, int flag) = 0;
    virtual bool ISteamUtils_IsOverlayEnabled() = 0;
    virtual bool ISteamUserStats_RequestCurrentStats() = 0;
    virtual bool ISteamUserStats_SetAchievement(const char* name) = 0;
    virtual bool ISteamUserStats_StoreStats() = 0;
    virtual bool ISteamUserStats_ResetAllStats(bool achievements_too) = 0;
    virtual bool ISteamRemoteStorage_FileWrite(const char* name, const void* data, int len) = 0;
    virtual int ISteamRemoteStorage_FileRead(const char* name, void* buf, int len) = 0;
    virtual bool ISteamRemoteStorage_FileExists(const char* name) = 0;
    virtual int ISteamRemoteStorage_GetFileSize(const char* name) = 0;
    virtual void ISteamScreenshots_TriggerScreenshot() = 0;
};

// The library as it is on a machine without a running Steam client: initialisation fails.
class SteamApiAbsent : public SteamApi {
public:
    bool InitSafe() override { return false; }
    void Shutdown() override {}
    void RunCallbacks() override {}
    bool has_user() override { return false; }
    bool has_friends() override { return false; }
    uint64_t ISteamUser_GetSteamID() override { return 0; }
    const char* ISteamFriends_GetPersonaName() override { return ""; }
    int ISteamFriends_GetFriendCount(int) override { return 0; }
    uint64_t ISteamFriends_GetFriendByIndex(int, int) override { return 0; }
    void ISteamFriends_ActivateGameOverlay(const char*) override {}
    void ISteamFriends_ActivateGameOverlayToWebPage(const char*) override {}
    void ISteamFriends_ActivateGameOverlayToStore(int, int) override {}
    bool ISteamUtils_IsOverlayEnabled() override { return false; }
    bool ISteamUserStats_RequestCurrentStats() override { return false; }
    bool ISteamUserStats_SetAchievement(const char*) override { return false; }
    bool ISteamUserStats_StoreStats() override { return false; }
    bool ISteamUserStats_ResetAllStats(bool) override { return false; }
    bool ISteamRemoteStorage_FileWrite(const char*, const void*, int) override { return false; }
    int ISteamRemoteStorage_FileRead(const char*, void*, int) override { return 0; }
    bool ISteamRemoteStorage_FileExists(const char*) override { return false; }
    int ISteamRemoteStorage_GetFileSize(const char*) override { return 0; }
    void ISteamScreenshots_TriggerScreenshot() override {}
};

// Installs the library interface the back end uses (null restores the absent one); the caller keeps ownership.
// Takes effect at the next driver_social_init.
void driver_steam_set_api(SteamApi* api);

// Social back end.
void driver_social_init();
void driver_social_loop();
void driver_social_deinit();
bool driver_steam_is_init();
bool _driver_steam_is_init();
const char* driver_steam_get_uid();
void driver_social_achievment_set(const char* name, double value);
void driver_social_achievements_reset();
void driver_social_achievements_show();
void driver_social_leaderboard_show(const char* board);
void driver_social_leaderboard_submit(const char* board, double value);
std::vector<std::string> driver_social_friends_get();
void driver_social_friends_invite();
void driver_social_share(const char* a, const char* b, const char* c);
int driver_steam_open_overlay(const char* dialog);
int driver_steam_open_overlay_to_store(int app);
// 0 when the overlay shows the page; -1 tells the caller to open it another way.
int driver_open_url_steam(const char* url);
void driver_steam_trigger_screenshot();

// Cloud files: Steam's remote storage when the back end is ready, the user folder otherwise.
void driver_cloud_save(const char* name, const void* data, int len);
// As driver_cloud_save, but the user-folder fallback is written atomically with mode 0600.
void driver_cloud_save_private(const char* name, const void* data, int len);
bool driver_cloud_exists(const char* name);
int driver_cloud_fsize(const char* name);
int driver_cloud_load(const char* name, void* buf, int len);
void _driver_cloud_init();
void _driver_cloud_deinit();
