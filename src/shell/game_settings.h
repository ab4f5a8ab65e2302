// The persisted Settings block: its byte layout, the two files it lives in, and the web identity derived from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "orvane_ui_settings.h"
#include "sync_name.h"

class Game;

// A player name that begins with this character shows the Extreme settings page.
constexpr char SETTINGS_EXTREME_MARKER = '!';
// A player name that begins with this character talks to the development web server.
constexpr char SETTINGS_DEVELOPMENT_MARKER = '@';
// namegen names begin with a capital letter, so they never carry either marker in front.

// The whole block, stored byte for byte; every number a little-endian 32-bit int, every text zero-ended.
struct Settings {
    int32_t version;  // layout version, 6 once loaded; 0 means not loaded yet
    int32_t music;    // percent
    int32_t sfx;      // percent
    int32_t vres;     // width * 65536 + height; 0 or less is the platform default
    int32_t vfull;    // 1 full screen, -1 window
    int32_t vsize;    // shorter side of the virtual screen
    int32_t x_retro;
    int32_t x_hud;
    int32_t vquality;  // negative saves battery
    int32_t x_hide;
    int32_t x_pause;
    // The web API's "host[:port]" (port 80 when none); empty by default, and then no web request leaves
    // the machine. A device setting: it lives in the local file only.
    char web_host[256];
    uint8_t reserved_local[752];
    char name[64];
    char passwd[64];
    char udid[64];  // 32 lower-case hex digits
    char reserved_text[5][64];
    int32_t reserved_word;
    SettingsUI ui;
    int32_t gsize;  // handed to mods at start
    char guest_name[64];
    char email[64];
    uint8_t reserved_account[896];
    char user_id[64];       // "X-UID" of the login reply
    char display_name[64];  // "X-Name" of the login reply
    int32_t logged_in;
    char login_key[64];  // from the login reply; the client start derives its secret from it
    char login_id[64];     // sent as "_lid"
    char login_name[64];   // sent as "_name"
    char guest_token[64];  // sent as "_token"
    int32_t news_selection;
    int32_t news;  // "X-News" of the login reply
    char passwd_key[64];  // sent as "_passwd"
    int32_t logged_in_before;  // a login reply has come once: from then on PLAY logs in at once
    uint8_t reserved_tail[952];

    // Both skip a headless run: a dedicated server never touches the files.
    void load();
    void save();
};

// Bytes below this come from the local file, the rest from the cloud file.
constexpr int SETTINGS_LOCAL_BYTES = 1048;
constexpr int SETTINGS_VERSION = 6;
// SETTINGS_CLOUD_FILE and SETTINGS_LOCAL_FILE: sync_name.h, with the program's other own files.

static_assert(sizeof(Settings) == 4268, "the stored block is 4268 bytes");
static_assert(std::is_trivially_copyable<Settings>::value, "stored by bytes");
static_assert(offsetof(Settings, music) == 4 && offsetof(Settings, sfx) == 8 && offsetof(Settings, vres) == 12,
              "volumes and resolution");
static_assert(offsetof(Settings, vfull) == 16 && offsetof(Settings, vsize) == 20 && offsetof(Settings, x_retro) == 24,
              "video words");
static_assert(offsetof(Settings, x_hud) == 28 && offsetof(Settings, vquality) == 32 && offsetof(Settings, x_hide) == 36,
              "display words");
static_assert(offsetof(Settings, x_pause) == 40 && offsetof(Settings, name) == 1052, "pause word and name");
static_assert(offsetof(Settings, web_host) == 44 && offsetof(Settings, web_host) + sizeof(Settings::web_host) <=
                                                        static_cast<size_t>(SETTINGS_LOCAL_BYTES),
              "the web host is a local setting");
static_assert(offsetof(Settings, passwd) == 1116 && offsetof(Settings, udid) == 1180, "password and device id");
static_assert(offsetof(Settings, reserved_text) == 1244 && offsetof(Settings, reserved_word) == 1564,
              "reserved texts");
static_assert(offsetof(Settings, ui) == 1568 && offsetof(Settings, gsize) == 1824, "UI block and game size");
static_assert(offsetof(Settings, guest_name) == 1828 && offsetof(Settings, email) == 1892, "guest and e-mail");
static_assert(offsetof(Settings, user_id) == 2852 && offsetof(Settings, display_name) == 2916, "login reply names");
static_assert(offsetof(Settings, logged_in) == 2980 && offsetof(Settings, login_key) == 2984, "login state");
static_assert(offsetof(Settings, login_id) == 3048 && offsetof(Settings, login_name) == 3112 &&
                  offsetof(Settings, guest_token) == 3176,
              "identity fields");
static_assert(offsetof(Settings, news_selection) == 3240 && offsetof(Settings, news) == 3244, "news words");
static_assert(offsetof(Settings, passwd_key) == 3248 && offsetof(Settings, logged_in_before) == 3312 &&
                  offsetof(Settings, reserved_tail) == 3316,
              "password key and the login once made");

// Fills the block from the two files' bytes (either may be short or empty): layout, version defaults, forced values.
void settings_from_files(Settings& s, const void* cloud, int cloud_len, const void* local, int local_len);
// Makes the device id and the login fields that the web API sends; nothing before the block is loaded.
void game_settings_sync(Game& game);
void settings_sync(Settings& s);

// Bounded copy into a text field: at most size - 1 characters, zero-filled behind.
void settings_set_text(char* field, size_t size, const char* text);
template <size_t N>
void settings_set_text(char (&field)[N], const char* text) {
    settings_set_text(field, N, text);
}

// The web host setting split into host and port; false, with a log line unless it is empty, when there is
// no usable host (empty, no host before the colon, or a port that is not 1..65535).
bool settings_web_host(const Settings& s, std::string& host, int& port);
// The -web option: "host[:port]" becomes the web host setting and is saved; "" clears it. A value that
// names no usable host is logged and changes nothing.
void game_settings_web_arg(Game& game, const char* value);

// Small helpers of the device id seed.
const char* get_mac_address();
const char* get_time_str();
const char* get_rand_str();
