// The automatic player name and the digit-by-digit exclusive-or of two hex texts.
#pragma once

#include <string>

// An adjective, a noun, "~" and three digits 100..999, drawn with rand().
std::string namegen();
// The first min(strlen(a), strlen(b), 255, n) hex digits of a XOR b, lower case; n must lie in 0..255.
// The result lives in one static buffer that the next call overwrites.
const char* mk_mask(const char* a, const char* b, int n);
