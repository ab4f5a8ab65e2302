// Fuzzes the server-driven file synchronisation with arbitrary sync texts over a private user folder:
// nothing may land outside that folder, and the program's own state files are never replaced.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "game.h"
#include "game_web.h"
#include "ryn_driver.h"

namespace fs = std::filesystem;

static fs::path _root;
static fs::path _user;
static Game* _game = nullptr;
static const char* kSettings = "settings";

static std::string _read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

static void _setup() {
    char pattern[] = "/tmp/orvane-fuzz-sync-XXXXXX";
    if (!mkdtemp(pattern)) abort();
    _root = pattern;
    setenv("APPDATA", pattern, 1);
    driver_init(0);
    driver_set_gamename("fuzz");
    _user = _root / "fuzz";
    fs::create_directories(_user);
    _game = new Game();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!_game) _setup();
    std::ofstream(_user / "settings-local.dat", std::ios::binary) << kSettings;
    std::ofstream(_user / "sync.dat", std::ios::binary) << "{\"kept.txt\":1}";
    game_web_handle_sync(*_game, std::string(reinterpret_cast<const char*>(data), size));
    if (_read(_user / "settings-local.dat") != kSettings) abort();
    // The user folder is the only thing under the root: no name climbed out of it.
    for (const auto& entry : fs::directory_iterator(_root)) {
        if (entry.path().filename() != "fuzz") abort();
    }
    for (const auto& entry : fs::directory_iterator(_user)) {
        if (!entry.is_regular_file()) abort();
    }
    return 0;
}
