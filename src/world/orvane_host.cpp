// The world's questions to the program that runs it, answered as a program without a game would
// until the program installs its own answers.
#include "orvane_host.h"

// Forwards the world's questions through one shared table of function pointers, which starts out
// all null. A null entry is tested before the call and gives null, zero, false, an empty var or no
// action. Orders must also pass a check that they concern the game's own world.
OrvaneHost _orvane_host = {};

Orvane* orvane_host_world() { return _orvane_host.world ? _orvane_host.world() : nullptr; }
OrvaneUI* orvane_host_ui() { return _orvane_host.ui ? _orvane_host.ui() : nullptr; }
bool orvane_host_serves() { return _orvane_host.serves && _orvane_host.serves(); }

bool orvane_host_send(Orvane& world, int percent, int from, int to) {
    // Worlds are compared by address, so an order for another world returns false even with the
    // callback installed; true means handed over, not carried out.
    if (!_orvane_host.send || orvane_host_world() != &world) return false;
    _orvane_host.send(percent, from, to);
    return true;
}

bool orvane_host_redirect(Orvane& world, int fleet, int target) {
    if (!_orvane_host.redirect || orvane_host_world() != &world) return false;
    _orvane_host.redirect(fleet, target);
    return true;
}

void orvane_host_sound(const char* name) {
    // A null name is dropped here, before it can reach the installed function.
    if (_orvane_host.sound && name) _orvane_host.sound(name);
}

int orvane_host_video_quality() { return _orvane_host.video_quality ? _orvane_host.video_quality() : 0; }
int orvane_host_x_hide() { return _orvane_host.x_hide ? _orvane_host.x_hide() : 0; }
int orvane_host_x_pause() { return _orvane_host.x_pause ? _orvane_host.x_pause() : 0; }
bool orvane_host_paused() { return _orvane_host.paused && _orvane_host.paused(); }
bool orvane_host_mod_runs() { return _orvane_host.mod_runs && _orvane_host.mod_runs(); }
var orvane_host_mod_param(const char* key) { return _orvane_host.mod_param ? _orvane_host.mod_param(key) : var(); }

void orvane_host_mod_event(var event) {
    if (_orvane_host.mod_event) _orvane_host.mod_event(event);
}
