// Fuzzes the two settings files as the game reads them at start (the input's first byte times 32 is
// the length of the cloud file, the rest is the local file): whatever they hold, every text of the
// block ends inside its field, the block has this version, nobody is logged in and the device id is
// at least 32 characters.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_folder.h"
#include "game_settings.h"

static void _check(bool ok) {
    if (!ok) abort();
}

static bool _ended(const char* field, size_t size) { return memchr(field, 0, size) != nullptr; }

FUZZ_QUIET_START

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4 * sizeof(Settings)) return 0;
    const std::filesystem::path& user = fuzz_user_folder();
    FuzzPieces in{data, size};
    std::string cloud = in.next(32), local = in.rest();
    fuzz_clear_folder();
    if (!cloud.empty() || (data[0] & 1)) fuzz_write(user / SETTINGS_CLOUD_FILE, cloud);
    if (!local.empty()) fuzz_write(user / SETTINGS_LOCAL_FILE, local);

    static Settings s;
    memset(&s, 0x5a, sizeof(s));  // what was in the block before must not matter
    s.load();

    _check(s.version == SETTINGS_VERSION && s.logged_in == 0);
    const char* texts[] = {s.name,        s.passwd,    s.udid,     s.guest_name,  s.email,      s.user_id,
                           s.display_name, s.login_key, s.login_id, s.login_name, s.guest_token, s.passwd_key};
    for (const char* field : texts) _check(_ended(field, 64));
    for (const char* field : s.reserved_text) _check(_ended(field, 64));
    _check(_ended(s.web_host, sizeof(s.web_host)));
    _check(strlen(s.udid) >= 32);
    std::string host;
    int port = 0;
    if (settings_web_host(s, host, port)) _check(!host.empty() && port >= 1 && port <= 65535);
    return 0;
}
