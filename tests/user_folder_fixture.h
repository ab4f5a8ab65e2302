// A private user-data root for one test: APPDATA points into a fresh temporary folder until the end.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// Swaps APPDATA for a new temporary folder while the object lives, then restores it and deletes
// the folder; the variable is process-wide, so overlapping objects must end in reverse order.
class TempAppData {
public:
    explicit TempAppData(const char* name) {
        std::string pattern = std::string("/tmp/orvane-") + name + "-XXXXXX";
        if (!mkdtemp(&pattern[0])) ADD_FAILURE() << "mkdtemp " << pattern;
        root = pattern;
        const char* old = getenv("APPDATA");
        // Kept apart from the text so that an empty APPDATA returns as empty, not unset.
        had_appdata = old != nullptr;
        // Copied because setenv may invalidate getenv's pointer.
        if (old) saved_appdata = old;
        setenv("APPDATA", root.c_str(), 1);
    }
    ~TempAppData() {
        if (had_appdata) {
            setenv("APPDATA", saved_appdata.c_str(), 1);
        } else {
            unsetenv("APPDATA");
        }
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    TempAppData(const TempAppData&) = delete;
    TempAppData& operator=(const TempAppData&) = delete;

    std::filesystem::path root;

private:
    bool had_appdata = false;
    std::string saved_appdata;
};
