// Base64 (RFC 4648 alphabet) for binary data carried inside text.
#pragma once

#include <string>

// The 64-character alphabet; a character's index is its 6-bit value.
extern const std::string base64_chars;

// Padded with "=", no line breaks; an empty input gives an empty text.
std::string base64_encode(const unsigned char* bytes, unsigned int len);
// Reads alphabet characters until the end, the first "=" or any other character; padding is optional.
std::string base64_decode(const std::string& text);
