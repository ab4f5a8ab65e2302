// Fuzzes the server-driven file synchronisation with arbitrary sync texts over a private user folder:
// nothing may land outside that folder, and the program's own state files are never replaced.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_folder.h"
#include "game.h"
#include "game_web.h"
#include "game_web_sync.h"

static const char* kSettings = "settings";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path& user = fuzz_user_folder();
    static Game* game = new Game();
    fuzz_write(user / "settings-local.dat", kSettings);
    fuzz_write(user / "sync.dat", "{\"kept.txt\":1}");
    game_web_handle_sync(*game, std::string(reinterpret_cast<const char*>(data), size));
    game_web_sync_wait();
    if (fuzz_read(user / "settings-local.dat") != kSettings) abort();
    // The user folder is the only thing under the root: no name climbed out of it.
    for (const auto& entry : std::filesystem::directory_iterator(user.parent_path())) {
        if (entry.path().filename() != "fuzz") abort();
    }
    for (const auto& entry : std::filesystem::directory_iterator(user)) {
        if (!entry.is_regular_file()) abort();
    }
    return 0;
}
