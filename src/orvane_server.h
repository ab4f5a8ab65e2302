// The server side of the world sync: the prediction map from clients' prediction ids to fleet slots.
#pragma once

struct Orvane;

// Empties the prediction map (every world reset).
void _orvane_server_on_reset();
// Drops the prediction entry of item n when that fleet dies.
void _orvane_server_on_destroy(Orvane& world, int n);
// x below 65536 is a slot already; otherwise the fleet slot predicted under id x, 0 when unknown.
int _orvane_server_n_decode(Orvane& world, int x);
