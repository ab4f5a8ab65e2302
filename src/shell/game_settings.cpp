// The Settings block: loading both files with version defaults and forced values, saving, and the web identity.
#include "game_settings.h"

#include <sys/random.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "game.h"
#include "login_keys.h"
#include "ryn_driver.h"
#include "ryn_driver_steam.h"
#include "ryn_log.h"
#include "ryn_md5.h"

void settings_set_text(char* field, size_t size, const char* text) {
    // A null field or zero size is refused first, because size - 1 would wrap around to a huge
    // bound for strnlen.
    if (!field || size == 0) return;
    size_t n = text ? strnlen(text, size - 1) : 0;
    memcpy(field, text ? text : "", n);
    // The fill supplies the terminating zero and wipes what a longer earlier value left behind.
    // With a 64-byte field, a 70-character text keeps its first 63 characters and gets one zero.
    memset(field + n, 0, size - n);
}

// A damaged or foreign file must not let any reader run past a field.
static void _settings_terminate_texts(Settings& s) {
    // The pointers lose the array sizes, so only 64-byte fields may be listed here; index 63 is
    // their last byte.
    char* fields[] = {s.name, s.passwd, s.udid, s.guest_name, s.email, s.user_id, s.display_name};
    for (char* field : fields) field[63] = 0;
    s.web_host[sizeof(s.web_host) - 1] = 0;
}

// Zero counts as never set, which is why switches store "off" as -1: a vfull of 0 becomes 1, while
// a stored -1 stays.
static void _settings_default(int32_t& word, int32_t value) {
    if (word == 0) word = value;
}

void settings_from_files(Settings& s, const void* cloud, int cloud_len, const void* local, int local_len) {
    // Both blocks start zeroed, so whatever a short or missing file does not cover reads as 0 and
    // picks up its default below.
    Settings from_cloud{};
    Settings from_local{};
    // A missing file comes as a null pointer, which memcpy must not get even for no bytes.
    if (cloud && cloud_len > 0) memcpy(&from_cloud, cloud, std::min<size_t>(cloud_len, sizeof(Settings)));
    if (local && local_len > 0) memcpy(&from_local, local, std::min<size_t>(local_len, sizeof(Settings)));

    // The cloud block is laid down whole, then its first SETTINGS_LOCAL_BYTES are overwritten from
    // the local one. The order matters: reversed, the cloud copy would wipe the device's own
    // settings.
    s = from_cloud;
    memcpy(&s, &from_local, SETTINGS_LOCAL_BYTES);
    s.version = from_cloud.version;
    int local_version = from_local.version;

    // Volumes go by the local file's version rather than by their value, since 0 is a valid
    // volume: a player who muted the music keeps 0 on the next load.
    if (local_version == 0) {
        s.music = 50;
        s.sfx = 50;
    }
    _settings_default(s.vres, -1);
    _settings_default(s.vfull, 1);
    _settings_default(s.vsize, 640);
    _settings_default(s.gsize, 640);
    // Local versions 0 to 4 get both values, version 5 keeps its stored vquality, and version 6
    // keeps both.
    if (local_version <= 4) {
        s.vquality = 3;
        s.x_pause = -1;
    } else if (local_version == 5) {
        s.x_pause = -1;
    }
    SettingsUI& ui = s.ui;
    _settings_default(ui.ui_box, 1);
    _settings_default(ui.ui_double_select, 1);
    _settings_default(ui.ui_double_reinforce, -1);
    _settings_default(ui.ui_percent, 50);
    _settings_default(ui.ui_slider, 1);
    _settings_default(ui.ui_right_only, -1);
    _settings_default(ui.ui_drag_drop, 1);
    _settings_default(ui.ui_lefty, -1);
    _settings_default(ui.ui_colorblind, -1);
    _settings_default(ui.chat_play, -1);
    _settings_default(ui.chat_lobby, -1);
    _settings_default(ui.chat_scene, -1);

    // From here on the values are set on every load, whatever the files held. The non-zero version
    // also lets settings_sync work on the block.
    s.version = SETTINGS_VERSION;
    ui.ui_nonplayer_select = -1;
    ui.ui_scroll = 1;
    ui.ui_wheel_invert = -1;
    ui.ui_num_chat = -1;
    ui.ui_multitouch = 1;

    // Nobody is logged in right after a load.
    memset(s.reserved_text, 0, sizeof(s.reserved_text));
    s.reserved_word = 0;
    s.logged_in = 0;
    memset(s.login_key, 0, sizeof(s.login_key));
    memset(s.login_id, 0, sizeof(s.login_id));
    memset(s.login_name, 0, sizeof(s.login_name));
    memset(s.guest_token, 0, sizeof(s.guest_token));
    s.news_selection = 0;
    s.news = 0;
    memset(s.passwd_key, 0, sizeof(s.passwd_key));
    // Runs after the raw copies, since those can bring in texts without a terminating zero.
    _settings_terminate_texts(s);
}

void Settings::load() {
    Game* game = game_this();
    if (game && game->headless) return;
    ryn_iprintf("Settings::load\n");
    std::string cloud = driver_cloud_load(SETTINGS_CLOUD_FILE);
    std::string local = driver_doc_exists(SETTINGS_LOCAL_FILE) ? driver_doc_load(SETTINGS_LOCAL_FILE) : std::string();
    settings_from_files(*this, cloud.data(), static_cast<int>(cloud.size()), local.data(),
                        static_cast<int>(local.size()));
    // Rebuilds the login fields that settings_from_files has just cleared; the version it checks
    // is set by then.
    settings_sync(*this);
}

// Both files hold the password: replaced whole, readable by the owner only.
void Settings::save() {
    Game* game = game_this();
    if (game && game->headless) return;
    ryn_iprintf("Settings::save\n");
    // Each file receives the whole block, although a load takes only the leading part from the
    // local file and the rest from the cloud file.
    driver_cloud_save_private(SETTINGS_CLOUD_FILE, this, sizeof(Settings));
    driver_doc_save_private(SETTINGS_LOCAL_FILE, this, sizeof(Settings));
}

const char* get_mac_address() { return "de-ad-be-ef-de-ad"; }

const char* get_time_str() {
    // The buffer is shared by all calls, so a result holds only until the next one; settings_sync
    // copies it into a string at once.
    static char text[32];
    snprintf(text, sizeof(text), "%ld", static_cast<long>(time(nullptr)));
    return text;
}

// From the operating system, so two machines first started in the same second still differ.
const char* get_rand_str() {
    static char text[32];
    unsigned long value = 0;
    if (getrandom(&value, sizeof(value), 0) != static_cast<ssize_t>(sizeof(value))) {
        ryn_iprintf("getrandom failed\n");
        value = static_cast<unsigned long>(rand()) ^ (static_cast<unsigned long>(clock()) << 31);
    }
    // Masking off the top bit keeps the signed print from showing a minus sign.
    snprintf(text, sizeof(text), "%ld", static_cast<long>(value & LONG_MAX));
    return text;
}

void settings_sync(Settings& s) {
    if (s.version == 0) return;
    // An id of full length is kept, so a device's identity survives later calls; this function
    // does not save a new one itself.
    if (strnlen(s.udid, sizeof(s.udid)) < 32) {
        // The device id is a guest's whole credential: neither it nor the text it is made from is logged.
        std::string seed = std::string(get_mac_address()) + "|" + get_time_str() + "|" + get_rand_str();
        settings_set_text(s.udid, md5_hex(seed).c_str());
        ryn_iprintf("a new device id was made\n");
    }
    // All four are emptied first because each branch below fills only some of them: going from a
    // named player to a guest must not leave the old passwd_key behind.
    memset(s.login_id, 0, sizeof(s.login_id));
    memset(s.login_name, 0, sizeof(s.login_name));
    memset(s.guest_token, 0, sizeof(s.guest_token));
    memset(s.passwd_key, 0, sizeof(s.passwd_key));

    std::string name(s.name, strnlen(s.name, sizeof(s.name)));
    std::string guest(s.guest_name, strnlen(s.guest_name, sizeof(s.guest_name)));
    std::string udid(s.udid, strnlen(s.udid, sizeof(s.udid)));
    // A player name takes precedence over a guest name; with neither, the login fields stay empty.
    if (!name.empty()) {
        // At most one of each marker is dropped, in this order only: "!@Ann" gives "Ann", but
        // "@!Ann" gives "!Ann".
        size_t skip = 0;
        if (skip < name.size() && name[skip] == SETTINGS_EXTREME_MARKER) skip++;
        if (skip < name.size() && name[skip] == SETTINGS_DEVELOPMENT_MARKER) skip++;
        std::string plain = name.substr(skip);
        settings_set_text(s.login_name, plain.c_str());
        settings_set_text(s.login_id, ("g:" + plain).c_str());
        std::string passwd(s.passwd, strnlen(s.passwd, sizeof(s.passwd)));
        // The mask takes the device id as input, so the id must exist before this point, and a new
        // id changes the key.
        settings_set_text(s.passwd_key, login_passwd_mask(md5_hex(passwd), udid).c_str());
    } else if (!guest.empty()) {
        settings_set_text(s.login_name, guest.c_str());
        settings_set_text(s.login_id, ("q:" + udid).c_str());
        settings_set_text(s.guest_token, login_guest_token(udid, guest).c_str());
    }
}

void game_settings_sync(Game& game) { settings_sync(game.settings); }

void game_settings_web_arg(Game& game, const char* value) {
    // The value is tried on a copy, so a rejected one leaves the live settings untouched.
    Settings changed = game.settings;
    settings_set_text(changed.web_host, value);
    std::string host;
    int port = 0;
    // The length is tested separately because the bounded copy cuts silently, and a cut value
    // could still parse as a different host.
    if (value[0] && (strlen(value) >= sizeof(changed.web_host) || !settings_web_host(changed, host, port))) {
        ryn_iprintf("-web: '%s' is no host[:port], the web host stays as it was\n", value);
        return;
    }
    settings_set_text(game.settings.web_host, value);
    // In a headless run save returns early, so the new host then lasts only for this run.
    game.settings.save();
}

bool settings_web_host(const Settings& s, std::string& host, int& port) {
    std::string text(s.web_host, strnlen(s.web_host, sizeof(s.web_host)));
    host.clear();
    port = 80;
    if (text.empty()) return false;
    // The last colon splits host from port: "localhost:8080" gives "localhost" and 8080. Without a
    // colon the whole text is the host and port 80 stands.
    size_t colon = text.rfind(':');
    std::string name = colon == std::string::npos ? text : text.substr(0, colon);
    bool ok = !name.empty();
    if (ok && colon != std::string::npos) {
        std::string digits = text.substr(colon + 1);
        long value = 0;
        ok = !digits.empty() && digits.size() <= 5;
        // Only a port's five digits are summed: a longer run would overflow the long.
        for (size_t k = 0; ok && k < digits.size(); k++) {
            char c = digits[k];
            if (c < '0' || c > '9') ok = false;
            value = value * 10 + (c - '0');
        }
        // Five digits can still exceed the range, so "70000" fails here, as does "0", while
        // "00080" passes as 80.
        ok = ok && value >= 1 && value <= 65535;
        if (ok) port = static_cast<int>(value);
    }
    if (!ok) {
        ryn_iprintf("web host setting not usable: '%s'\n", text.c_str());
        // On failure the caller finds an empty host and port 80, never a half-parsed pair.
        port = 80;
        return false;
    }
    host = name;
    return true;
}
