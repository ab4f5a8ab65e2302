// Build-specific switches: the developers' set-up is recognised by a marker file.
#include "builds.h"

#include <unistd.h>

const char* builds_debug_marker() { return "/opt/orvane-dev/debug"; }

const char* builds_debug_datadir() { return "/opt/orvane-dev/data"; }

bool builds_get_debug() {
    static int known = -1;
    if (known < 0) known = access(builds_debug_marker(), F_OK) == 0 ? 1 : 0;
    return known == 1;
}
