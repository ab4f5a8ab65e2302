// Collisions: finding touching items by halving space, recording contacts and pushing pairs apart.
#pragma once

#include "orvane.h"

enum { COLLIDE_LIST = 16384, COLLIDE_WINDOW = 32 };

// One collision pass over every live item with has_collide (not re-entrant: one shared list): space is
// halved, alternating axes, until a cell holds at most 32 items, and each cell's pairs are tested in list
// order (a random window of 32 when a cell cannot be split further).
void collide_loop(Orvane& world);
// Elastic response between two has_physics items that touched.
void gc_do_collide(Orvane& world, Item* a, Item* b);
// Passes run so far.
int collide_pass_count();
