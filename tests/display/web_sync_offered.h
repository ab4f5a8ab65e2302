// The files a test web host offers for a login's sync list: numbered names and contents that tell
// them apart, so that a file can be checked whole by its name alone.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "web_host_fixture.h"

inline std::string offered_name(int i) {
    char name[32];
    snprintf(name, sizeof(name), "file%04d.txt", i);
    return name;
}

inline std::string offered_contents(int i) { return "the contents of file " + std::to_string(i) + "\n"; }

// Writes the first n offered files into folder, making it first.
inline void write_offered_files(const std::filesystem::path& folder, int n) {
    std::filesystem::create_directories(folder);
    for (int i = 0; i < n; i++) std::ofstream(folder / offered_name(i)) << offered_contents(i);
}

// A web host under root offering the first n offered files for sync, written first to root/offered.
inline std::unique_ptr<WebHostProcess> offering_web_host(const std::filesystem::path& root, int n) {
    std::filesystem::path offered = root / "offered";
    write_offered_files(offered, n);
    return std::make_unique<WebHostProcess>(root, std::vector<std::string>{"-sync", offered.string()});
}
