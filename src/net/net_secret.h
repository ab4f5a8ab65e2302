// The secret a game server and its web host share: read from a file that neither sends anywhere.
#pragma once

#include <string>

// The file's text without blanks or line ends around it; false (and *secret empty) when the file
// cannot be read or holds nothing else.
bool net_secret_load(const char* path, std::string* secret);
