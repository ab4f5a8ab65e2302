// The automatic player name.
#pragma once

#include <string>

// An adjective, a noun, "~" and three digits 100..999, drawn with rand(); at most LOGIN_ID_BYTES
// bytes, so that a round shows it whole as the news page does.
std::string namegen();
