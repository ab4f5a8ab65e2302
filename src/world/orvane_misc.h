// World orders: send, redirect, capture, settle, destroy, and the world's sound function.
#pragma once

#include "orvane.h"

// Sends round(percent x ships / 100) ships (at most what the planet has) from one planet to another.
// Returns the new fleet's slot, or 0 when nothing was sent.
int ov_send(Orvane& world, int percent, int from, int to);
// Retargets a fleet and its units at another planet.
void ov_redirect(Orvane& world, int fleet, int target);
// Hands a planet to a new owner, with a burst and the capture sound.
void ov_chown(Orvane& world, int planet, int owner);
// Spreads planets apart so none overlap, inside the rectangle when w and h are non-zero.
void ov_settle(Orvane& world, float x, float y, float w, float h);
// Frees an item and its dependents (a fleet's units, the fleets bound for a planet).
void ov_destroy(Orvane& world, int n);
// The "kazoo" for a player's lone last ship.
void _ov_cancan(Orvane& world, int fleet);
// Plays "sfx-<name>" through the game's audio unless the game runs headless.
void _sfx_play(const char* name);
// The "hit" sound at a world position: only inside the clip rectangle, or when none is set.
void _sfx_hit(Orvane& world, float x, float y);
