// The colour-blind palette assignment state (main thread only).
#include "colorblind.h"

#include <map>

static std::map<int, int> _colorblind_assigned;
static int _colorblind_count = 0;
static int _colorblind_exhausted = 0;

void colorblind_reset() {
    _colorblind_assigned.clear();
    _colorblind_count = 0;
    _colorblind_exhausted = 0;
}
