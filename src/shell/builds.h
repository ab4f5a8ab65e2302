// Build-specific switches and glue that the platform layer and the screens ask about.
#pragma once

// True only in the developers' own set-up, marked by the file builds_debug_marker() on their machine.
bool builds_get_debug();
const char* builds_debug_marker();
// The fixed data folder used in the developers' set-up.
const char* builds_debug_datadir();
