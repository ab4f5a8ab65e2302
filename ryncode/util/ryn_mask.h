// The digit-by-digit exclusive-or of two hex texts: how a password digest and a session token are
// masked with a device id or a key text before they travel.
#pragma once

// The first min(strlen(a), strlen(b), 255, n) hex digits of a XOR b, lower case; a character that is no
// hex digit counts as 0; n must lie in 0..255.
// The result lives in the calling thread's static buffer, which its next call overwrites.
const char* mk_mask(const char* a, const char* b, int n);
