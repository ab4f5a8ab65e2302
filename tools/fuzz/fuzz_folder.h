// What the fuzz targets that read files share: a private user folder (APPDATA under a fresh
// temporary folder, the driver running with a game name), files written into it, and the input
// cut into pieces.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "ryn_driver.h"

inline std::filesystem::path& _fuzz_root() {
    static std::filesystem::path root;
    return root;
}

// The user folder, made at the first call and removed when the run ends.
inline const std::filesystem::path& fuzz_user_folder() {
    static std::filesystem::path user = [] {
        char pattern[] = "/tmp/orvane-fuzz-XXXXXX";
        if (!mkdtemp(pattern)) abort();
        _fuzz_root() = pattern;
        atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(_fuzz_root(), ignored);
        });
        setenv("APPDATA", pattern, 1);
        driver_init(0);
        driver_set_gamename("fuzz");
        std::filesystem::path folder = std::filesystem::path(pattern) / "fuzz";
        std::filesystem::create_directories(folder);
        return folder;
    }();
    return user;
}

// Log lines go to standard output; the fuzzer's own report stays readable without them.
inline void fuzz_quiet() {
    if (!freopen("/dev/null", "w", stdout)) abort();
}

// The start of a target that logs as it reads: its output goes nowhere.
#define FUZZ_QUIET_START                                      \
    extern "C" int LLVMFuzzerInitialize(int*, char***) {      \
        fuzz_quiet();                                         \
        return 0;                                             \
    }

inline void fuzz_write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string fuzz_read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Removes every file of the user folder but the log, so each input starts from the same folder.
inline void fuzz_clear_folder() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(fuzz_user_folder(), ignored)) {
        std::string name = entry.path().filename().string();
        if (name != DRIVER_LOG_FILE && name != DRIVER_LOG_PREVIOUS_FILE) std::filesystem::remove_all(entry.path(), ignored);
    }
}

// The input as pieces: each piece's length is a byte of the input, the last piece takes the rest.
struct FuzzPieces {
    const uint8_t* data;
    size_t left;
    std::string next(size_t unit) {
        size_t length = left ? static_cast<size_t>(data[0]) * unit : 0;
        if (left) {
            data++;
            left--;
        }
        if (length > left) length = left;
        std::string out(reinterpret_cast<const char*>(data), length);
        data += length;
        left -= length;
        return out;
    }
    std::string rest() {
        std::string out(reinterpret_cast<const char*>(data), left);
        data += left;
        left = 0;
        return out;
    }
};
