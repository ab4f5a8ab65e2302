// MD5 message digest (RFC 1321): challenge tokens, device ids and request digests.
#pragma once

#include <cstdint>
#include <string>

struct md5_state_s {
    uint32_t count[2];  // message length in bits, low word first
    uint32_t abcd[4];   // chaining words A, B, C, D
    uint8_t buf[64];    // partial block waiting for more input
};
typedef md5_state_s md5_state_t;

void md5_init(md5_state_s* pms);
// A count of 0 or less adds nothing.
void md5_append(md5_state_s* pms, const unsigned char* data, int nbytes);
// Writes the 16-byte binary digest: A, B, C, D, each least significant byte first.
void md5_finish(md5_state_s* pms, unsigned char digest[16]);
// The digest of the text as 32 lower-case hex digits.
std::string md5_hex(const std::string& text);
