// The mod runner. Every call into the mod compiles a short source text: the frame step and events
// cross as Lua source, so the mod holds no references into the engine.
#include "mods_lua.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>

#include "mods_api.h"
#include "mods_lua_bind.h"
#include "mods_lua_funcs.h"
#include "mods_script.h"
#include "mods_watchdog.h"
#include "game.h"
#include "ryn_log.h"

extern "C" int luaopen_cjson(lua_State* L);

// Cuts the globals down to what mods may use. The library tables are new tables with only the
// listed members; Debian's 5.1 compatibility extras (unpack, table.maxn, math.log10) are not kept.
static const char _mods_lua_sandbox_script[] = R"lua(
function sandbox()
    local G, pairs, ipairs, type = _G, pairs, ipairs, type
    local function pick(from, names)
        local t = {}
        if from then
            for _, name in ipairs(names) do t[name] = from[name] end
        end
        return t
    end
    local keep = pick(G, {"setmetatable", "getmetatable", "rawset", "rawget", "error", "assert",
        "ipairs", "next", "pairs", "pcall", "print", "select", "tonumber", "tostring", "type"})
    keep._G = G
    keep.coroutine = pick(G.coroutine, {"create", "resume", "running", "status", "wrap", "yield"})
    keep.string = pick(G.string, {"byte", "char", "find", "format", "gmatch", "gsub", "len", "lower",
        "match", "rep", "reverse", "sub", "upper"})
    keep.table = pick(G.table, {"insert", "remove", "sort", "unpack", "concat"})
    keep.math = pick(G.math, {"abs", "acos", "asin", "atan", "atan2", "ceil", "cos", "cosh", "deg",
        "exp", "floor", "fmod", "frexp", "huge", "ldexp", "log", "max", "min", "modf", "pi", "pow",
        "rad", "random", "sin", "sinh", "sqrt", "tan", "tanh", "randomseed"})
    keep.os = pick(G.os, {"clock", "difftime", "time"})
    keep.bit32 = pick(G.bit32 or G.bit, {"arshift", "band", "bnot", "bor", "btest", "bxor", "extract",
        "lrotate", "lshift", "replace", "rrotate", "rshift"})
    local numbered, named = {}, {}
    for key in pairs(G) do
        if type(key) == "number" then numbered[#numbered + 1] = key else named[#named + 1] = key end
    end
    for _, key in ipairs(numbered) do G[key] = nil end
    for _, key in ipairs(named) do G[key] = nil end
    for key, value in pairs(keep) do G[key] = value end
end
sandbox()
)lua";

ModsLua::~ModsLua() {
    if (L) {
        // Finalizers run in the close, where no hook reaches: the watchdog bounds them.
        mods_watchdog_close(L, time_limit);
        L = nullptr;
    }
    // The facade may be gone already: the hooks must not write to it.
    if (_lua_modsapi == api) _lua_modsapi = nullptr;
}

void ModsLua::lua_init() {
    _lua_modsapi = api;
    if (L) return;
    L = sandbox_newstate(&limits);
    Game* game = api->game;
    if (game) {
        time_limit = game->mod_time;
        limits.limit = game_mod_mem_bytes(*game);
    }
    if (!L) {
        // Nothing can run without a state: the runner stays not-okay.
        err = LUA_ERRMEM;
        ryn_iprintf("lua_newstate failed\n");
        return;
    }
    // Protected: a failure here must not reach the panic handler, which would end the program.
    lua_pushcfunction(L, [](lua_State* S) -> int {
        sandbox_openlibs(S);
        return 0;
    });
    lua_pcallk(L, 0, 0, 0, 0, nullptr);
    lua_settop(L, 0);
    dostring(L, _mods_lua_sandbox_script, "sandbox");
    lua_pushlightuserdata(L, api);
    lua_setfield(L, LUA_REGISTRYINDEX, MODS_LUA_REGISTRY_KEY);
    mods_lua_register(L);
    ryn_iprintf("mod_api: mods_embed_load\n");
    mods_embed_load(api, this, "mod_api.lua", "mod_api.lua");
    mods_embed_load(api, this, "mod_util.lua", "mod_util.lua");
    // Debian's cjson opener returns its table without setting the global that mod_json.lua reads.
    lua_pushcfunction(L, luaopen_cjson);
    if (lua_pcallk(L, 0, 1, 0, 0, nullptr) == 0) lua_setglobal(L, "cjson");
    lua_settop(L, 0);
    mods_embed_load(api, this, "mod_json.lua", "mod_json.lua");
    static const char* const removals[] = {"setmetatable=nil", "getmetatable=nil", "rawset=nil", "rawget=nil"};
    for (const char* line : removals) dostring(L, line, "sandbox2");
}

int ModsLua::call(const char* source, size_t length, const char* chunk, bool* stopped, bool line) {
    const char* failed = line ? "console line failed" : "mod failed";
    bool outermost = busy == 0;
    busy++;
    if (outermost) mods_watchdog_enter(L, time_limit);
    int status = dostring(L, source, length, chunk);
    if (outermost) mods_watchdog_leave(L);
    busy--;
    *stopped = false;
    if (status == LUA_ERRMEM && limits.limit != 0) {
        ryn_iprintf("%s: its Lua state reached its memory ceiling of %llu MB\n", failed,
                    static_cast<unsigned long long>(limits.limit >> 20));
        *stopped = true;
    }
    if (outermost && limits.stop.load() != MODS_STOP_NONE) {
        ryn_iprintf("%s: %s\n", failed, limits.stop.load() == MODS_STOP_SIGNAL ? "stopped by a signal"
                                                                                 : "stopped by the watchdog");
        limits.stop.store(MODS_STOP_NONE);
        *stopped = true;
    }
    return status;
}

void ModsLua::init() {
    if (err != 0 || !L) return;
    bool stopped = false;
    err = call("_init()", strlen("_init()"), "=init", &stopped);
    if (err != 0) ryn_iprintf("Lua error: %d\n", err);
    started = err == 0;
}

void ModsLua::fail() {
    if (err == 0) err = LUA_ERRRUN;
}

// "%f" without the locale: a decimal comma would split the call's argument in two.
static std::string _mods_lua_fixed6(double value) {
    if (!std::isfinite(value)) return mods_lua_number_text(value);
    char text[512];
    std::to_chars_result r = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, 6);
    return r.ec == std::errc() ? std::string(text, static_cast<size_t>(r.ptr - text)) : std::string("0");
}

std::string ModsLua::loop_source(float dt) { return "_loop(" + _mods_lua_fixed6(static_cast<double>(dt)) + ")"; }

std::string ModsLua::event_source(var e) { return "_event(" + var2lua(e) + ");"; }

void ModsLua::loop(float dt) {
    if (err != 0 || !L) return;
    std::string text = loop_source(dt);
    bool stopped = false;
    err = call(text.data(), text.size(), "=loop", &stopped);
    if (err != 0) ryn_iprintf("Lua error: %d\n", err);
}

void ModsLua::event(var e) {
    if (err != 0 || !L || e.__type__() != 4) return;
    std::string text = event_source(e);
    // The explicit length: a zero byte in a value must not cut the chunk.
    bool stopped = false;
    err = call(text.data(), text.size(), "=event", &stopped);
    if (err != 0) ryn_iprintf("Lua error: %d\n", err);
}

int ModsLua::script(const char* source, size_t length, const char* chunk) {
    if (!L) return LUA_ERRMEM;
    err = 0;
    bool stopped = false;
    int status = call(source, length, chunk, &stopped);
    if (status != 0) ryn_iprintf("Lua error: %d\n", status);
    // A main body stopped by the watchdog or out of memory fails the mod like any other call.
    err = stopped ? status : 0;
    return status;
}

int ModsLua::line(const char* source, size_t length) {
    if (!L) return LUA_ERRMEM;
    err = 0;
    bool stopped = false;
    int status = call(source, length, "=console", &stopped, true);
    if (status != 0) ryn_iprintf("Lua error: %d\n", status);
    if (stopped) api->log_entry("The console line was stopped; the mod goes on.");
    return status;
}

std::string mods_lua_number_text(double value) {
    if (std::isnan(value)) return "(0/0)";
    if (std::isinf(value)) return value > 0 ? "math.huge" : "-math.huge";
    return var_number_text(value);
}

static void _mods_lua_long_string(std::string& out, const std::string& text) {
    out += "[===[";
    if (text.find("]===") == std::string::npos) {
        out += text;
    } else {
        out += str_replace(text, "]===", "?");
    }
    out += "]===]";
}

static bool _mods_lua_is_name(const std::string& key) {
    // Sorted, for the binary search.
    static const char* const reserved[] = {"and", "break", "do", "else", "elseif", "end", "false", "for",
        "function", "goto", "if", "in", "local", "nil", "not", "or", "repeat", "return", "then", "true",
        "until", "while"};
    if (key.empty() || (key[0] >= '0' && key[0] <= '9')) return false;
    bool lower = true;
    for (char c : key) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        if (!letter && !(c >= '0' && c <= '9')) return false;
        if (!(c >= 'a' && c <= 'z')) lower = false;
    }
    if (!lower || key.size() < 2 || key.size() > 8) return true;
    return !std::binary_search(std::begin(reserved), std::end(reserved), key.c_str(),
                               [](const char* a, const char* b) { return strcmp(a, b) < 0; });
}

std::string ModsLua::var2lua(var v) {
    switch (v.__type__()) {
    case 0:
        return "nil";
    case 5:
        return v.__bool__() ? "true" : "false";
    case 4:
        return dict2lua(v);
    case 1:
        return mods_lua_number_text(v.__num__());
    default: {
        std::string text;
        _mods_lua_long_string(text, v.__str__());
        return text;
    }
    }
}

// Keys that are not Lua names go in brackets as long strings; the spaces keep "[ [" from reading
// as the start of a long bracket.
std::string ModsLua::dict2lua(var d) {
    std::string text = "{";
    if (d.__type__() != 4) return text + "}";
    bool first = true;
    for (const auto& entry : static_cast<_var_dict*>(d._obj)->items) {
        const std::string& name = entry.first;
        const var& value = entry.second;
        if (!first) text += ",";
        first = false;
        if (_mods_lua_is_name(name)) {
            text += name;
        } else {
            text += "[ ";
            _mods_lua_long_string(text, name);
            text += " ]";
        }
        text += "=";
        text += var2lua(value);
    }
    text += "}";
    return text;
}

ModsBase* mods_lua(ModsAPI& api) {
    ModsLua* runner = new ModsLua(api);
    runner->lua_init();
    return runner;
}
