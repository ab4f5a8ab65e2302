// Collisions: finding touching items by halving space, recording contacts and pushing pairs apart.
#pragma once

#include "orvane.h"

enum { COLLIDE_LIST = 16384, COLLIDE_WINDOW = 32 };

// One collision pass over every live item with has_collide (not re-entrant: one shared list).
void collide_loop(Orvane& world);
// The recursive halving of a cell of list[0..count) with `room` entries of list to work in, on the
// boxes that the current collide_loop pass recorded.
// The x functions split at the middle of x, the y functions at the middle of y; in the "0" ones the
// low half goes on in the loop while the high half recurses, in the "1" ones the other way round.
void collide_split_x0(Orvane& world, int list[], int count, int room, float x0, float y0, float x1, float y1);
void collide_split_y0(Orvane& world, int list[], int count, int room, float x0, float y0, float x1, float y1);
void collide_split_x1(Orvane& world, int list[], int count, int room, float x0, float y0, float x1, float y1);
void collide_split_y1(Orvane& world, int list[], int count, int room, float x0, float y0, float x1, float y1);
// All pair tests among one leaf cell's items (a random window of 32 when there are more).
void collide_do(Orvane& world, int list[], int count);
// Elastic response between two has_physics items that touched.
void gc_do_collide(Orvane& world, Item* a, Item* b);
// Passes run so far.
int collide_pass_count();
