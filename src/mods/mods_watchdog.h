// The watchdog over a mod's own code: a thread that stops a call into the mod which runs past its
// time limit or past a signal to end the program (through the Lua hook), and ends the process when
// the call sits in C code that no hook reaches. It also bounds the finalizers of a closing state.
#pragma once

#include <lua.hpp>

// The exit status of a process that abandoned a mod call stuck in C, so that a supervisor
// restarts it.
enum { MODS_EXIT_STUCK = 3 };

// Why a call was stopped (SandboxLimits::stop).
enum { MODS_STOP_NONE = 0, MODS_STOP_TIME = 1, MODS_STOP_SIGNAL = 2 };

// Watches one outermost call into the state L: after `seconds` (0 or less: no time limit) or after
// a signal, the call is stopped with a Lua error; a call that does not end within the grace
// after that ends the process with MODS_EXIT_STUCK.
void mods_watchdog_enter(lua_State* L, double seconds);
void mods_watchdog_leave(lua_State* L);
// Closes the state with its finalizers bounded: past `seconds` (1 s at most after a signal) the
// process ends with MODS_EXIT_STUCK, since no hook runs inside a finalizer.
void mods_watchdog_close(lua_State* L, double seconds);
// A signal to end the program arrived: the call under way is stopped. Safe in a signal handler.
void mods_watchdog_signal();
bool mods_watchdog_signalled();
// The running thread of a watched state becomes `to` (a coroutine resumed, or its resumer back),
// so that a stop reaches the thread that runs; nothing unless `from` is the one watched now.
void mods_watchdog_switch(lua_State* from, lua_State* to);
// Tests: the graces after a stop by time and after a signal, in seconds; and forgets a signal.
void _mods_watchdog_graces(double time_grace, double signal_grace);
void _mods_watchdog_signal_clear();
