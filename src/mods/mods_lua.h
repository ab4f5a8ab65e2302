// The mod runner: the interface through which the engine drives a mod, and its Lua implementation,
// which owns the mod's reduced Lua state and calls _init, _loop and _event with values as Lua source.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include <lua.hpp>

#include "mods_lua_sandbox.h"
#include "ryn_var.h"

class ModsAPI;

class ModsBase {
public:
    virtual void init() {}
    virtual void loop(float dt) { (void)dt; }
    virtual void event(var e) { (void)e; }
    // Runs source text of the given length under a chunk name; returns the Lua status (0 success).
    virtual int script(const char* source, size_t length, const char* chunk) {
        (void)source;
        (void)length;
        (void)chunk;
        return 0;
    }
    // A console line: like script, but its failure, a stop by the watchdog too, is the line's alone.
    virtual int line(const char* source, size_t length) { return script(source, length, "=console"); }
    // The mod failed before it could start (its main file missing or failing): nothing more runs.
    virtual void fail() {}
    virtual bool is_okay() { return false; }
    virtual ~ModsBase() {}

    // Calls into the mod under way. While non-zero, a restart or teardown of the mod (which a
    // screen's init may ask for in the middle of a Lua call) only leaves its request here; the
    // lifecycle carries it out once the outermost call has returned.
    int busy = 0;
    // init has run to its end; until then a reload that runs the main file cleanly calls it.
    bool started = false;
    int request = 0;  // MODS_REQUEST_*
    int request_run_loop = 0;
    var request_extra;
    // The mod start record as the restart found it: a screen that starts a mod may put the
    // player's remembered mod back before the restart is carried out.
    int request_builtin = 0;
    std::string request_path;

    // The text up to its first zero byte.
    int script(const char* source, const char* chunk) { return script(source, source ? strlen(source) : 0, chunk); }
};

class ModsLua : public ModsBase {
public:
    explicit ModsLua(ModsAPI& facade) : api(&facade) {}
    // Closes the state, then stops the output hooks writing to this runner's facade.
    ~ModsLua() override;
    ModsLua(const ModsLua&) = delete;
    ModsLua& operator=(const ModsLua&) = delete;

    ModsAPI* api;          // not owned
    lua_State* L = nullptr;
    int err = 0;           // the latched Lua status; 0 while healthy
    SandboxLimits limits;  // the allocator's user data of L
    double time_limit = 0; // seconds one outermost call may run; 0 none (the game's -mod-time)

    // Builds the reduced state, registers the mod interface and loads the embedded modules.
    void lua_init();

    void init() override;
    void loop(float dt) override;
    void event(var e) override;
    using ModsBase::script;
    // Clears the latch, unless the watchdog stopped the script or it reached the memory ceiling.
    int script(const char* source, size_t length, const char* chunk) override;
    // Clears the latch, whatever becomes of the line.
    int line(const char* source, size_t length) override;
    void fail() override;
    bool is_okay() override { return err == 0 && L != nullptr; }

    // The chunks of a frame and of an event: "_loop(0.016667)", "_event({type=[===[x]===]});".
    static std::string loop_source(float dt);
    static std::string event_source(var e);
    static std::string var2lua(var v);

private:
    // Runs the text as one call into the mod: the outermost call under the watchdog. A call the
    // watchdog stopped, or one that reached the state's memory ceiling, is logged and reported
    // through `stopped`, since it must fail the mod whatever kind of call it was, a console line
    // (`line`) alone excepted.
    int call(const char* source, size_t length, const char* chunk, bool* stopped, bool line = false);

public:
    static std::string dict2lua(var d);
};

// A new runner for the facade with its state built; the caller owns it.
ModsBase* mods_lua(ModsAPI& api);

// Lua source for a number: six decimals at most, trailing zeros cut, whole numbers bare;
// NaN and the infinities as expressions, since Lua has no literal for them.
std::string mods_lua_number_text(double value);
