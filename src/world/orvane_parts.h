// Particles: the world's ring of short-lived sparks, the two bursts, and their ageing.
#pragma once

#include "orvane.h"

// The next ring record, zeroed and in use; on a full ring the oldest one is overwritten.
Particle& part_init(Orvane& world);
// Ages every particle by dt, frees the expired ones and moves the ring's start past freed records.
void parts_loop(Orvane& world, float dt);
// The burst of a planet changing hands: trunc(r * r / 35) sparks in the planet's disc.
void parts_planet_explode(Orvane& world, float x, float y, float r, int style);
// The burst of a destroyed ship group: 16 small sparks.
void parts_ship_explode(Orvane& world, float x, float y, int style);
// Draws every live particle at its age, additively, one draw call per run of equal textures.
void parts_paint(Orvane& world);
