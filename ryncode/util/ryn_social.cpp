// The social layer over the platform back end: login state, login and logout events, forwarded services.
#include "ryn_social.h"

#include <cstdio>
#include <cstring>

#include "ryn_driver.h"
#include "ryn_driver_steam.h"
#include "ryn_log.h"

// One login state lives here, created on demand together with the platform back end. social_login
// and social_logout change it and report through the event handler; the getters return copies of
// its strings, and the remaining services go straight to the driver. Any call after social_deinit
// starts both again.
_SocialData* _social = nullptr;

void (*_social_event_handler)(Event) = nullptr;

static void _social_raise(int type) {
    Event e;
    // Leaves every field but the type zero for the handler.
    memset(&e, 0, sizeof(e));
    e.type = type;
    if (_social_event_handler) _social_event_handler(e);
}

// Every entry point makes the state first; the back end's start may already log someone in.
static void _social_ensure() {
    if (_social) return;
    ryn_iprintf("social_init\n");
    // Set before the back end starts, so a social_login made during that start finds the state
    // instead of starting it again.
    _social = new _SocialData();
    _social->logged_in = 0;
    driver_social_init();
}

bool social_init() {
    _social_ensure();
    return true;
}

// Clears the login without raising an event; social_logout is the call that reports it.
void social_reset() {
    _social_ensure();
    _social->logged_in = 0;
    _social->network.clear();
    _social->uid.clear();
    _social->uuid.clear();
    _social->name.clear();
}

std::string social_user_uuid() {
    _social_ensure();
    return _social->uuid;
}

std::string social_user_name() {
    _social_ensure();
    return _social->name;
}

std::string social_user_network() {
    _social_ensure();
    return _social->network;
}

void social_login(const char* network, const char* uid, const char* name) {
    _social_ensure();
    if (!network || !uid || !name) {
        social_logout();
        return;
    }
    char uuid[256];
    snprintf(uuid, sizeof(uuid), "%s:%s", network, uid);
    // Network "s" with uid "42" compares as "s:42".
    if (_social->logged_in && _social->uuid == uuid) return;
    // On a change of user, the handler gets 31 for the old one before 30 for the new.
    social_logout();
    _social->logged_in = 1;
    _social->network = network;
    _social->uid = uid;
    _social->uuid = uuid;
    _social->name = name;
    ryn_iprintf("social_login name: %s, uuid: %s\n", name, uuid);
    // Raised last, so the handler can already query the new user.
    _social_raise(30);
}

void social_logout() {
    _social_ensure();
    if (!_social->logged_in) return;
    ryn_iprintf("social_logout: %s\n", _social->uuid.c_str());
    // Raised before the reset, so the handler can still read who is leaving.
    _social_raise(31);
    social_reset();
}

void social_loop() {
    _social_ensure();
    driver_social_loop();
}

void social_deinit() {
    _social_ensure();
    ryn_iprintf("social_deinit\n");
    driver_social_deinit();
    // Must precede the delete, as it reads the state; it does nothing if the back end's shutdown
    // already logged the user out.
    social_logout();
    delete _social;
    _social = nullptr;
}

void social_leaderboard_submit(const char* board, double value) {
    _social_ensure();
    driver_social_leaderboard_submit(board, value);
}

void social_leaderboard_show(const char* board) {
    _social_ensure();
    driver_social_leaderboard_show(board);
}

void social_achievements_show() {
    _social_ensure();
    driver_social_achievements_show();
}

void social_achievement_set(const char* name, double value) {
    _social_ensure();
    driver_social_achievment_set(name, value);
}

void social_achievements_reset() {
    _social_ensure();
    driver_social_achievements_reset();
}

std::vector<std::string> social_friends_get() {
    _social_ensure();
    return driver_social_friends_get();
}

void social_friends_invite() {
    _social_ensure();
    driver_social_friends_invite();
}

void social_share(const char* a, const char* b, const char* c) {
    _social_ensure();
    driver_social_share(a, b, c);
}
