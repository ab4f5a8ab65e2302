// The watchdog thread: what it watches (one call into a mod, or the close of a mod's state), the
// stop through the Lua hook, and the exit when a stopped call does not come back.
#include "mods_watchdog.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

#include "mods_lua_sandbox.h"
#include "ryn_log.h"

using WatchClock = std::chrono::steady_clock;

enum { WATCH_IDLE = 0, WATCH_CALL = 1, WATCH_CLOSE = 2 };

// A spin lock: the frame takes it twice a call, and the watchdog only for a moment every tick,
// so a system mutex would cost the frame more than all the rest of the watch.
struct WatchLock {
    std::atomic_flag flag = ATOMIC_FLAG_INIT;
    void lock() {
        while (flag.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    }
    void unlock() { flag.clear(std::memory_order_release); }
};

struct ModsWatch {
    WatchLock mutex;
    bool started = false;
    int mode = WATCH_IDLE;
    lua_State* current = nullptr;  // the thread that runs the watched call
    SandboxLimits* limits = nullptr;
    double seconds = 0;            // the call's limit; 0: none
    bool timed = false;
    bool deadline_set = false;     // the thread reads the clock when it first sees the call
    bool signal_seen = false;      // the signal has been acted on for this call or close
    int reason = MODS_STOP_NONE;   // why the call was stopped
    WatchClock::time_point deadline;
    WatchClock::time_point exit_at;  // a stopped call still running then ends the process
    double time_grace = 4.0;
    double signal_grace = 0.8;
};

// Never destroyed: the detached thread may still look at it while the program's statics go.
static ModsWatch& _watch() {
    static ModsWatch* watch = new ModsWatch();
    return *watch;
}

// Set by a signal handler, read by the watchdog thread: a lock-free atomic serves both.
static std::atomic<int> _watch_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch lock-free atomics");

static WatchClock::duration _watch_seconds(double seconds) {
    return std::chrono::duration_cast<WatchClock::duration>(std::chrono::duration<double>(seconds));
}

[[noreturn]] static void _watch_exit(const char* why) {
    ryn_iprintf("watchdog: %s: exiting with status %d\n", why, static_cast<int>(MODS_EXIT_STUCK));
    fflush(stdout);
    _exit(MODS_EXIT_STUCK);
}

// Every instruction of the running thread raises from now on, so that neither pcall nor a
// coroutine absorbs the stop; the hook reads the reason.
static void _watch_stop(ModsWatch& w, int reason, WatchClock::time_point now) {
    w.reason = reason;
    w.exit_at = now + _watch_seconds(reason == MODS_STOP_SIGNAL ? w.signal_grace : w.time_grace);
    w.limits->stop.store(reason);
    lua_sethook(w.current, _sandbox_hook, LUA_MASKCOUNT, 1);
}

static void _watch_close_step(ModsWatch& w, WatchClock::time_point now, bool signalled) {
    if (w.timed && !w.deadline_set) {
        w.deadline = now + _watch_seconds(w.seconds);
        w.deadline_set = true;
    }
    if (signalled && !w.signal_seen) {
        w.signal_seen = true;
        WatchClock::time_point soon = now + _watch_seconds(w.signal_grace);
        if (!w.timed || soon < w.deadline) w.deadline = soon;
        w.timed = true;
    }
    if (w.timed && now >= w.deadline) _watch_exit("the mod's finalizers ran over their time");
}

static void _watch_call_step(ModsWatch& w, WatchClock::time_point now, bool signalled) {
    if (w.timed && !w.deadline_set) {
        w.deadline = now + _watch_seconds(w.seconds);
        w.deadline_set = true;
    }
    if (w.reason == MODS_STOP_NONE) {
        if (signalled) {
            w.signal_seen = true;
            ryn_iprintf("watchdog: a signal stops the mod's call\n");
            _watch_stop(w, MODS_STOP_SIGNAL, now);
        } else if (w.timed && now >= w.deadline) {
            ryn_iprintf("watchdog: the mod's call ran over %g s: stopping it\n", w.seconds);
            _watch_stop(w, MODS_STOP_TIME, now);
        }
        return;
    }
    if (signalled && !w.signal_seen) {
        w.signal_seen = true;
        w.exit_at = std::min(w.exit_at, now + _watch_seconds(w.signal_grace));
    }
    if (now >= w.exit_at) _watch_exit("the mod's call is stuck in C code");
}

// Limits are seconds: a tick of 20 ms is precision enough.
static void _watch_thread() {
    ModsWatch& w = _watch();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        WatchClock::time_point now = WatchClock::now();
        bool signalled = _watch_signal.load() != 0;
        std::lock_guard<WatchLock> lock(w.mutex);
        if (w.mode == WATCH_CALL) _watch_call_step(w, now, signalled);
        if (w.mode == WATCH_CLOSE) _watch_close_step(w, now, signalled);
    }
}

static SandboxLimits* _watch_limits(lua_State* L) {
    void* limits = nullptr;
    lua_getallocf(L, &limits);
    return static_cast<SandboxLimits*>(limits);
}

static void _watch_arm(ModsWatch& w, int mode, lua_State* L, double seconds) {
    if (!w.started) {
        std::thread(_watch_thread).detach();
        w.started = true;
    }
    w.mode = mode;
    w.current = L;
    w.limits = _watch_limits(L);
    w.limits->stop.store(MODS_STOP_NONE);
    w.seconds = seconds;
    w.timed = seconds > 0;
    w.signal_seen = false;
    w.reason = MODS_STOP_NONE;
    w.deadline_set = false;
}

void mods_watchdog_enter(lua_State* L, double seconds) {
    ModsWatch& w = _watch();
    std::lock_guard<WatchLock> lock(w.mutex);
    _watch_arm(w, WATCH_CALL, L, seconds);
}

void mods_watchdog_leave(lua_State* L) {
    ModsWatch& w = _watch();
    std::lock_guard<WatchLock> lock(w.mutex);
    if (w.mode != WATCH_CALL) return;
    w.mode = WATCH_IDLE;
    w.current = nullptr;
    // The reason stays on the limits for the runner; the hooks it left remove themselves.
    if (w.reason != MODS_STOP_NONE) lua_sethook(L, nullptr, 0, 0);
}

void mods_watchdog_close(lua_State* L, double seconds) {
    ModsWatch& w = _watch();
    {
        std::lock_guard<WatchLock> lock(w.mutex);
        _watch_arm(w, WATCH_CLOSE, L, seconds);
        w.limits = nullptr;
    }
    lua_close(L);
    std::lock_guard<WatchLock> lock(w.mutex);
    w.mode = WATCH_IDLE;
    w.current = nullptr;
}

void mods_watchdog_signal() { _watch_signal.store(1); }

bool mods_watchdog_signalled() { return _watch_signal.load() != 0; }

void mods_watchdog_switch(lua_State* from, lua_State* to) {
    ModsWatch& w = _watch();
    std::lock_guard<WatchLock> lock(w.mutex);
    if (w.mode != WATCH_CALL || w.current != from) return;
    w.current = to;
    if (w.reason != MODS_STOP_NONE) lua_sethook(to, _sandbox_hook, LUA_MASKCOUNT, 1);
}

void _mods_watchdog_graces(double time_grace, double signal_grace) {
    ModsWatch& w = _watch();
    std::lock_guard<WatchLock> lock(w.mutex);
    w.time_grace = time_grace;
    w.signal_grace = signal_grace;
}

void _mods_watchdog_signal_clear() { _watch_signal.store(0); }
