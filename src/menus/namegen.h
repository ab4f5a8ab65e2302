// The automatic player name.
#pragma once

#include <string>

// An adjective, a noun, "~" and three digits 100..999, drawn with rand().
std::string namegen();
