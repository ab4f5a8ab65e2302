// Collisions: finding touching items by halving space, recording contacts and pushing pairs apart.
#pragma once

#include "orvane.h"

enum { COLLIDE_LIST = 16384, COLLIDE_WINDOW = 32 };

// One collision pass over every live item with has_collide (not re-entrant: one shared list): space is
// halved, alternating axes, until a cell holds at most 32 items, and each cell's pairs are tested in list
// order (a random window of 32 when a cell cannot be split further).
void collide_loop(Orvane& world);
// The pass alone: the slots keep their old positions and contacts until they are written back, slot by
// slot (collide_put_back_one, for a step that walks the slots anyway) or all at once (collide_put_back).
void collide_pass(Orvane& world);
void collide_put_back(Orvane& world);

// Each collected item's collision fields by slot, so that the leaf cells never touch the 640-byte slots:
// position and radius (every push writes the new position here, so a later cell of the same pass sees it),
// weight, the rules of who moves, and the contact. Nothing reads positions or contacts from the slots
// between a pass and its write-back.
struct CollideBody {
    float x, y, r, area;
    uint32_t category, mask, group;
    int32_t contact;
};
extern CollideBody _collide_body[ORVANE_ITEMS];
// The pass in which each slot was collected, and the number of the last pass.
extern int _collide_seen[ORVANE_ITEMS];
extern int _collide_passes;

// Slot n's position and contact from the last pass; nothing when that pass did not collect it.
inline void collide_put_back_one(Orvane& world, int n) {
    if (_collide_seen[n] != _collide_passes) return;
    const CollideBody& body = _collide_body[n];
    Item& item = world.items[n];
    item.position_x = body.x;
    item.position_y = body.y;
    item.contact_n = body.contact;
}

// Whether the halving and the pair search may use the processor's 512-bit instructions where it has them
// (the default). The plain loops find the same cells and pairs on any processor; tests compare the two.
void collide_allow_wide(bool allowed);

// Elastic response between two has_physics items that touched.
void gc_do_collide(Orvane& world, Item* a, Item* b);
// Passes run so far.
int collide_pass_count();
