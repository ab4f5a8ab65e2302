// The social layer: who the player is on the platform, login and logout events, and the back end's services.
#pragma once

#include <string>
#include <vector>

struct Event;

// The login state, held by _social from the first social call to social_deinit.
struct _SocialData {
    int logged_in;
    std::string network;  // platform tag, "s" for Steam
    std::string uid;      // the user's id on that platform
    std::string uuid;     // "network:uid"
    std::string name;     // display name
};

extern _SocialData* _social;

// Where login (30) and logout (31) events go: installed by the program (the game hands them to its
// event handling); none while null.
extern void (*_social_event_handler)(Event);

bool social_init();
void social_reset();
std::string social_user_uuid();
std::string social_user_name();
std::string social_user_network();
// A null argument logs out; the same user again raises nothing.
void social_login(const char* network, const char* uid, const char* name);
void social_logout();
void social_loop();
void social_deinit();
void social_leaderboard_submit(const char* board, double value);
void social_leaderboard_show(const char* board);
void social_achievements_show();
void social_achievement_set(const char* name, double value);
void social_achievements_reset();
std::vector<std::string> social_friends_get();
void social_friends_invite();
void social_share(const char* a, const char* b, const char* c);
