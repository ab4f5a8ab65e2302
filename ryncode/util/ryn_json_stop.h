// Reading a long JSON text off the main thread so that the reading can be called off: json_decode
// with a stop flag (ryn_json.cpp).
#pragma once

#include <atomic>

#include "ryn_json.h"

// json_decode that looks at stop every few thousand values (or 64 KiB of text): once it is set the
// reading ends with 2, out left as none.
int json_decode_stoppable(var& out, const char* text, int len, const std::atomic<bool>& stop);
