// Reading the shared secret from its file.
#include "net_secret.h"

#include <fstream>
#include <sstream>

// Reads the whole file in one go, then trims only its ends, so blanks inside the secret stay part
// of it.
bool net_secret_load(const char* path, std::string* secret) {
    secret->clear();
    if (!path || !path[0]) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    const char* blanks = " \t\r\n";
    size_t first = all.find_first_not_of(blanks);
    if (first == std::string::npos) return false;
    size_t last = all.find_last_not_of(blanks);
    // Both positions are inclusive, hence the + 1: " ab\n" gives first 1, last 2, length 2.
    secret->assign(all, first, last - first + 1);
    return true;
}
