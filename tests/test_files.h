// Files for tests that read from data folders: whole texts and modification times set by hand.
#pragma once

#include <gtest/gtest.h>
#include <sys/time.h>

#include <cstdio>
#include <filesystem>
#include <string>

// Writes the text as the whole file, making its folders.
inline void test_write_text(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

inline void test_set_mtime(const std::filesystem::path& path, long seconds) {
    struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimes(path.c_str(), times), 0) << path;
}
