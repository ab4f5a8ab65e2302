// Applying the login's file sync list (game_web_handle_sync, game_web.h) away from the frame: one list at
// a time on a thread of its own, the newest list given meanwhile waiting for it; a stop ends it between
// files with "sync.dat" naming what is on disk. And the list a login sends back, held to what the web
// host takes.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

class Game;

// The text a login sends as "sync": "sync.dat" as it is, or, when that is past SYNC_STATE_SENT_MAX as
// sent (an older game's list), the entries that fit, in name order; none when it is past it and unreadable.
std::string game_web_sync_state();
// Ends the list under way once the files being written are whole, saves what is on disk as the list
// and drops the one waiting; returns once the thread is gone. For the shutdown.
void game_web_sync_stop(Game& game);
// Returns once every list given has been applied.
void game_web_sync_wait();
// A list is being applied or waits.
bool game_web_sync_busy();

// The bound on the list as sent, SYNC_STATE_SENT_MAX; tests lower it.
extern size_t _game_web_sync_state_max;
// Files written or removed at once: their fsyncs share the disk's flushes.
constexpr int SYNC_WRITERS = 4;
// While a list is written, what is on disk is saved as the list this often, so that a crash costs
// little; a stop saves it at once. Tests shorten it.
constexpr int SYNC_CHECKPOINT_MS = 5000;
extern int _game_web_sync_checkpoint_ms;
// Names walked by the checks of every list so far, counted each time the stop flag is looked at: how
// far a list is before its files are written. Tests wait on it to stop a list midway.
extern std::atomic<long long> _game_web_sync_walked;
