// JSON text of `var`: a compact writer with sorted keys and a reader over the push parser.
#pragma once

#include <string>

#include "ryn_var.h"

// Compact text; numbers by the value's number text, non-finite numbers as null. Never fails.
std::string json_encode(const var& value);
// Reads up to len bytes (stopping at a NUL) into out: 0 when accepted, 1 on a syntax error.
// After an error out keeps what was built so far; an empty text leaves it unchanged.
int json_decode(var& out, const char* text, int len);
// json_decode through the push parser alone, which json_decode falls back on for texts its direct
// reader does not take; both give the same value and result for every text.
int _json_decode_events(var& out, const char* text, int len);
