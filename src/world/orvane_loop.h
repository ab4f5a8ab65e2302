// The simulation step: ships steer, arrive, fight and capture, planets produce, items bounce, sparks age.
#pragma once

#include "orvane.h"

// One step of dt seconds; particles non-zero also ages the particles. dt <= 0 is the paused step.
void sys_loop(Orvane& world, float dt, int particles);
// The paused step: production with dt 0 for every live planet.
void sys_loop0(Orvane& world);
