// The first-run consent answer, kept in "preboard.txt" in the user folder.
#pragma once

#include "sync_name.h"  // PREBOARD_FILE

enum {
    PREBOARD_GIVEN = 1,
    PREBOARD_REFUSED = -1,     // also any content other than exactly "OK"
    PREBOARD_UNANSWERED = -2,  // file missing or empty
};

// Reads the file once per run; later calls answer the cached status.
int preboard_get();
// Caches the status and writes "OK", "FAIL" or an empty file; 0 makes the next preboard_get read the file again.
void preboard_set(int status);
