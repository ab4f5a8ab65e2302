// Server world sync: the prediction map kept outside the world (main thread only).
#include "orvane_server.h"

#include <map>

#include "orvane.h"

static std::map<int, int> _orvane_server_predicted;

void _orvane_server_on_reset() { _orvane_server_predicted.clear(); }

void _orvane_server_on_destroy(Orvane& world, int n) {
    if (n < 1 || n >= ORVANE_ITEMS) return;
    int p = world.items[n].predict_id;
    if (p != 0) _orvane_server_predicted.erase(p);
}

int _orvane_server_n_decode(Orvane& world, int x) {
    (void)world;
    if (x < 65536) return x;
    auto found = _orvane_server_predicted.find(x);
    return found == _orvane_server_predicted.end() ? 0 : found->second;
}
