// The Steam back end of the social layer and of the cloud files; every call takes its fallback without Steam.
#include "ryn_driver_steam.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "ryn_driver.h"
#include "ryn_log.h"
#include "ryn_social.h"

// Puts login, achievements, friends, overlay and cloud files on top of one replaceable SteamApi
// pointer. driver_social_init must run first, since it sets the flag that, together with a live
// user interface, decides on each call whether Steam is used. Without Steam, cloud calls go to the
// driver_doc functions, while social calls do nothing or return an empty or -1 result. Achievement
// changes are only counted when made, and driver_social_loop later stores them and runs the Steam
// callbacks.
static SteamApiAbsent _driver_steam_absent;
// Never null, because driver_steam_set_api swaps null for the absent object, so calls through it
// need no check.
static SteamApi* _driver_steam_api = &_driver_steam_absent;
static bool _driver_steam_initialised = false;
// Nonzero means changes are waiting for StoreStats in driver_social_loop.
static int _driver_steam_stats_changed = 0;
static char _driver_steam_uid[256];

void driver_steam_set_api(SteamApi* api) { _driver_steam_api = api ? api : &_driver_steam_absent; }

// InitSafe succeeding is not enough: the user interface is asked for again on every call, so a
// caller moves to its fallback as soon as that is gone.
bool _driver_steam_is_init() { return _driver_steam_initialised && _driver_steam_api->has_user(); }

bool driver_steam_is_init() { return _driver_steam_is_init(); }

// Pads the id to 16 lowercase hex digits, so ids have equal length: prefix "s:" and id 255 give
// "s:00000000000000ff".
static void _driver_steam_format_id(char* out, size_t size, const char* prefix, uint64_t id) {
    snprintf(out, size, "%s%016" PRIx64, prefix, id);
}

void driver_social_init() {
    _driver_steam_initialised = _driver_steam_api->InitSafe();
    // Logs the result of InitSafe alone, so a 1 here can still be followed by the FAIL line when
    // there is no user interface.
    ryn_iprintf("_driver_steam_api: %d\n", _driver_steam_initialised ? 1 : 0);
    if (!_driver_steam_is_init()) {
        fputs("steam init FAIL\n", stderr);
        // The login is reported on failure too, with nulls in place of the service, id and name.
        social_login(nullptr, nullptr, nullptr);
        return;
    }
    fputs("steam init OK\n", stderr);
    _driver_steam_format_id(_driver_steam_uid, sizeof(_driver_steam_uid), "", _driver_steam_api->ISteamUser_GetSteamID());
    char name[256] = {};
    const char* persona = _driver_steam_api->ISteamFriends_GetPersonaName();
    // Copies at most 255 bytes into the zeroed array, so the last byte stays 0 and a longer name
    // is cut but still terminated.
    if (persona) strncpy(name, persona, sizeof(name) - 1);
    _driver_steam_api->ISteamUserStats_RequestCurrentStats();
    social_login("s", _driver_steam_uid, name);
}

// Many achievement changes within a frame are stored once.
void driver_social_loop() {
    if (!_driver_steam_is_init()) return;
    if (_driver_steam_stats_changed != 0) {
        _driver_steam_api->ISteamUserStats_StoreStats();
        _driver_steam_stats_changed = 0;
    }
    _driver_steam_api->RunCallbacks();
}

void driver_social_deinit() {
    // Shutdown has to come before the flag is cleared, as the readiness check reads that flag.
    if (_driver_steam_is_init()) _driver_steam_api->Shutdown();
    _driver_steam_initialised = false;
    _driver_steam_stats_changed = 0;
}

// Returns the shared static buffer, which the next call rewrites; copy the text to keep it.
// Clearing it first makes the result empty when Steam is not ready.
const char* driver_steam_get_uid() {
    memset(_driver_steam_uid, 0, sizeof(_driver_steam_uid));
    if (_driver_steam_is_init()) {
        _driver_steam_format_id(_driver_steam_uid, sizeof(_driver_steam_uid), "", _driver_steam_api->ISteamUser_GetSteamID());
    }
    return _driver_steam_uid;
}

void driver_social_achievment_set(const char* name, double value) {
    (void)value;
    if (!_driver_steam_is_init() || !name) return;
    _driver_steam_api->ISteamUserStats_SetAchievement(name);
    _driver_steam_stats_changed += 1;
}

void driver_social_achievements_reset() {
    if (!_driver_steam_is_init()) return;
    // Passing true resets the achievements along with the stats; the reset then counts as a
    // change, so the next loop stores it.
    _driver_steam_api->ISteamUserStats_ResetAllStats(true);
    _driver_steam_stats_changed += 1;
}

void driver_social_achievements_show() {
    if (_driver_steam_is_init()) _driver_steam_api->ISteamFriends_ActivateGameOverlay("Achievements");
}

void driver_social_leaderboard_show(const char*) {}

void driver_social_leaderboard_submit(const char*, double) {
    if (_driver_steam_is_init()) ryn_iprintf("steam:driver_social_leaderboard_submit - not implemented\n");
}

std::vector<std::string> driver_social_friends_get() {
    std::vector<std::string> friends;
    if (!_driver_steam_is_init() || !_driver_steam_api->has_friends()) return friends;
    // The same flag goes to the count and to the lookup, so that the indices refer to the same
    // list.
    const int immediate = 4;
    int count = _driver_steam_api->ISteamFriends_GetFriendCount(immediate);
    for (int i = 0; i < count; ++i) {
        char uuid[64];
        _driver_steam_format_id(uuid, sizeof(uuid), "s:", _driver_steam_api->ISteamFriends_GetFriendByIndex(i, immediate));
        friends.push_back(uuid);
    }
    return friends;
}

void driver_social_friends_invite() {}

void driver_social_share(const char*, const char*, const char*) {}

// 0 means the request was handed to Steam, -1 that Steam is not ready or its overlay is disabled.
int driver_steam_open_overlay(const char* dialog) {
    if (!_driver_steam_is_init() || !_driver_steam_api->ISteamUtils_IsOverlayEnabled()) return -1;
    _driver_steam_api->ISteamFriends_ActivateGameOverlay(dialog ? dialog : "");
    return 0;
}

int driver_steam_open_overlay_to_store(int app) {
    if (!_driver_steam_is_init() || !_driver_steam_api->ISteamUtils_IsOverlayEnabled()) return -1;
    const int add_to_cart_and_show = 2;
    _driver_steam_api->ISteamFriends_ActivateGameOverlayToStore(app, add_to_cart_and_show);
    return 0;
}

int driver_open_url_steam(const char* url) {
    ryn_iprintf("driver_open_url_steam\n");
    if (!_driver_steam_is_init()) {
        ryn_iprintf("...failed\n");
        return -1;
    }
    ryn_iprintf("Steam:WebPage\n");
    // Readiness, overlay and friends interface are tested in turn, each with its own log line, so
    // the log shows which one stopped the page.
    if (!_driver_steam_api->ISteamUtils_IsOverlayEnabled()) {
        ryn_iprintf("OverlayFail\n");
        return -1;
    }
    ryn_iprintf("OverlayEnabled\n");
    if (!_driver_steam_api->has_friends()) {
        ryn_iprintf("SteamFriends() is null\n");
        return -1;
    }
    ryn_iprintf("SteamFriends() is okay!\n");
    _driver_steam_api->ISteamFriends_ActivateGameOverlayToWebPage(url ? url : "");
    ryn_iprintf("We Made it!");
    return 0;
}

void driver_steam_trigger_screenshot() {
    if (_driver_steam_is_init()) _driver_steam_api->ISteamScreenshots_TriggerScreenshot();
}

// ---------------------------------------------------------------- cloud files

void driver_cloud_save(const char* name, const void* data, int len) {
    if (!_driver_steam_is_init()) {
        driver_doc_save(name, data, len);
        return;
    }
    // With Steam ready, a failed write is only logged; the user folder is not written instead.
    if (!_driver_steam_api->ISteamRemoteStorage_FileWrite(name, data, len)) {
        ryn_iprintf("SteamRemoteStorage()->FileWrite failed\n");
    }
}

void driver_cloud_save_private(const char* name, const void* data, int len) {
    if (!_driver_steam_is_init()) {
        driver_doc_save_private(name, data, len);
        return;
    }
    // Private storage differs only in the fallback above; with Steam ready both kinds of save take
    // the same path.
    driver_cloud_save(name, data, len);
}

bool driver_cloud_exists(const char* name) {
    if (!_driver_steam_is_init()) return driver_doc_exists(name);
    return _driver_steam_api->ISteamRemoteStorage_FileExists(name);
}

int driver_cloud_fsize(const char* name) {
    if (!_driver_steam_is_init()) return driver_doc_fsize(name);
    return _driver_steam_api->ISteamRemoteStorage_GetFileSize(name);
}

int driver_cloud_load(const char* name, void* buf, int len) {
    if (!_driver_steam_is_init()) return driver_doc_load(name, buf, len);
    int got = _driver_steam_api->ISteamRemoteStorage_FileRead(name, buf, len);
    // A read of 0 bytes counts as failure, and the whole buffer is zeroed so the caller finds no
    // stale data in it.
    if (got == 0) {
        if (buf && len > 0) memset(buf, 0, static_cast<size_t>(len));
        ryn_iprintf("SteamRemoteStorage_FileRead failed\n");
        return 0;
    }
    // The result is capped at len: with len 100, a read of 40 returns 40.
    return got < len ? got : len;
}

// Nothing to set up here: the cloud calls rely on the state made by driver_social_init.
void _driver_cloud_init() {}

void _driver_cloud_deinit() {}
