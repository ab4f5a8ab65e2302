// Fuzzes a web API reply as the game takes it (the input is the whole HTTP response: status line,
// headers and body), above all the login reply's headers and JSON. Whatever it says, every text of
// the settings and of the login stays ended inside its field, the program's own files stay as they
// were, and nothing lands outside the user folder.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_folder.h"
#include "game.h"
#include "game_settings.h"
#include "game_web.h"
#include "ryn_web.h"

static void _check(bool ok) {
    if (!ok) abort();
}

static bool _ended(const char* field, size_t size) { return memchr(field, 0, size) != nullptr; }

static const char kLocal[] = "local settings";

FUZZ_QUIET_START

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const std::filesystem::path& user = fuzz_user_folder();
    static Game* game = [] {
        Game* g = new Game();
        g->headless = 1;  // no screens to open
        game_init(*g);
        return g;
    }();
    fuzz_clear_folder();
    fuzz_write(user / SETTINGS_LOCAL_FILE, kLocal);
    fuzz_write(user / SYNC_STATE_FILE, "{\"kept.txt\":1}");
    memset(game->settings.name, 0, sizeof(game->settings.name));
    if (size && (data[0] & 1)) strcpy(game->settings.name, "ann");

    WebRequest* r = new WebRequest();
    r->handle = ryn_web_create("127.0.0.1", 9, "/", nullptr, 0, 5);
    _ryn_web_receive_bytes(r->handle, reinterpret_cast<const char*>(data), static_cast<int>(size));
    _game_web_finished(*game, r);
    delete r;

    const Settings& s = game->settings;
    const char* texts[] = {s.name,  s.guest_name, s.email,    s.user_id,    s.display_name,
                           s.udid,  s.login_key,  s.login_id, s.login_name, s.guest_token};
    for (const char* field : texts) _check(_ended(field, 64));
    _check(_ended(game->login_server, sizeof(game->login_server)));
    _check(_ended(game->login_token, sizeof(game->login_token)));
    _check(fuzz_read(user / SETTINGS_LOCAL_FILE) == kLocal);
    for (const auto& entry : std::filesystem::directory_iterator(user.parent_path())) {
        _check(entry.path().filename() == "fuzz");
    }
    return 0;
}
