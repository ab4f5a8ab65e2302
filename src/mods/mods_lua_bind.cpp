// The Lua binding layer. Lua is built as C++ here, so a raised error unwinds through the wrapper's
// frames and destroys its strings and values.
#include "mods_lua_bind.h"

#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "mods_api.h"
#include "mods_lua_sandbox.h"
#include "orvane_planet_style.h"
#include "ryn_log.h"

ModsAPI* _lua_modsapi = nullptr;

static size_t _lua_output(const char* data, size_t length, FILE* stream) {
    if (length == 0) return 0;
    if ((stream == stdout || stream == stderr) && _lua_modsapi) _lua_modsapi->log_entry(std::string(data, length));
    return length;
}

size_t lua_fwrite(const void* data, size_t size, size_t count, FILE* stream) {
    size_t length;
    if (__builtin_mul_overflow(size, count, &length)) return 0;
    return _lua_output(static_cast<const char*>(data), length, stream);
}

int lua_fputs(const char* text, FILE* stream) {
    size_t length = text ? strlen(text) : 0;
    if (length > INT_MAX) length = INT_MAX;
    return static_cast<int>(_lua_output(text, length, stream));
}

int lua_fprintf(FILE* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = ryn_vformat(format, args);
    va_end(args);
    return lua_fputs(text.c_str(), stream);
}

int lua_print(lua_State* L) {
    int count = lua_gettop(L);
    lua_getglobal(L, "tostring");
    // One write per call, so that the values of one print stay on one log line.
    std::string line;
    for (int k = 1; k <= count; k++) {
        lua_pushvalue(L, count + 1);
        lua_pushvalue(L, k);
        lua_call(L, 1, 1);
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        if (!text) return luaL_error(L, "'tostring' must return a string to 'print'");
        if (k > 1) line += '\t';
        line.append(text, length);
        lua_pop(L, 1);
    }
    line += '\n';
    lua_fwrite(line.data(), 1, line.size(), stdout);
    return 0;
}

static const char* _lua_error_text(lua_State* L, int index) {
    const char* text = lua_tostring(L, index);
    return text ? text : "(error object is not a string)";
}

int panic(lua_State* L) {
    lua_fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", _lua_error_text(L, -1));
    fflush(stderr);
    return 0;
}

int traceback(lua_State* L) {
    const char* message = lua_tostring(L, 1);
    if (message) {
        luaL_traceback(L, L, message, 1);
    } else if (!lua_isnoneornil(L, 1)) {
        if (!luaL_callmeta(L, 1, "__tostring")) lua_pushliteral(L, "(no error message)");
    }
    return 1;
}

int dostring(lua_State* L, const char* source, const char* chunk_name) {
    return dostring(L, source, source ? strlen(source) : 0, chunk_name);
}

int dostring(lua_State* L, const char* source, size_t length, const char* chunk_name) {
    if (!source) {
        source = "";
        length = 0;
    }
    // Text only: Lua does not verify bytecode, and a crafted chunk can corrupt the process.
    int status = luaL_loadbufferx(L, source, length, chunk_name, "t");
    if (status == 0) {
        int base = lua_gettop(L);
        lua_pushcfunction(L, traceback);
        lua_insert(L, base);
        status = lua_pcallk(L, 0, 0, base, 0, nullptr);
        lua_remove(L, base);
    }
    if (status == 0) return 0;
    if (!lua_isnil(L, -1)) {
        // The message first: it starts with the author's file and line.
        lua_fprintf(stderr, "%s\n", _lua_error_text(L, -1));
        fflush(stderr);
        lua_pop(L, 1);
        lua_gc(L, LUA_GCCOLLECT, 0);
    } else {
        lua_pop(L, 1);
    }
    return status;
}

// The frames of the engine's own Lua wrappers are passed over: a mistake is the caller's.
static bool _lua_engine_frame(const lua_Debug& ar) { return strcmp(ar.source, "@" MODS_LUA_API_CHUNK) == 0; }

void mods_lua_where(lua_State* L, int level) {
    lua_Debug ar;
    for (int k = level; lua_getstack(L, k, &ar); k++) {
        if (!lua_getinfo(L, "Sl", &ar) || ar.currentline <= 0 || _lua_engine_frame(ar)) continue;
        lua_pushfstring(L, "%s:%d: ", ar.short_src, ar.currentline);
        return;
    }
    lua_pushliteral(L, "");
}

// Pushes the running C function's name: as called, or else the global that holds it (a tail
// call or pcall leaves no name at the call site).
static void _lua_push_function_name(lua_State* L) {
    lua_Debug ar;
    if (!lua_getstack(L, 0, &ar)) {
        lua_pushliteral(L, "?");
        return;
    }
    if (lua_getinfo(L, "n", &ar) && ar.name) {
        lua_pushstring(L, ar.name);
        return;
    }
    lua_getinfo(L, "f", &ar);
    int function = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_rawequal(L, -1, function)) {
            lua_pop(L, 1);
            lua_replace(L, function);
            lua_settop(L, function);
            return;
        }
        lua_pop(L, 1);
    }
    lua_settop(L, function - 1);
    lua_pushliteral(L, "?");
}

int mods_lua_argerror(lua_State* L, int index, const char* expected) {
    const char* type = luaL_typename(L, index);
    mods_lua_where(L, 1);
    _lua_push_function_name(L);
    const char* name = lua_tostring(L, -1);
    lua_pushfstring(L, "bad argument #%d to '%s' (%s expected, got %s)", index, name, expected, type);
    lua_remove(L, -2);
    lua_concat(L, 2);
    return lua_error(L);
}

var LUA_TO_VAR(lua_State* L, int index) {
    switch (lua_type(L, index)) {
    case LUA_TNIL:
        return var();
    case LUA_TBOOLEAN:
        return var(lua_toboolean(L, index) != 0);
    case LUA_TNUMBER:
        return var(lua_tonumberx(L, index, nullptr));
    default: {
        const char* text = lua_tolstring(L, index, nullptr);
        if (!text) mods_lua_argerror(L, index, "nil, boolean, number or text");
        return var(text);
    }
    }
}

void LUA_PUSH_VAR(lua_State* L, var value) {
    switch (value.__type__()) {
    case 0:
        lua_pushnil(L);
        break;
    case 1:
        lua_pushnumber(L, value.__num__());
        break;
    case 5:
        lua_pushboolean(L, value.__bool__());
        break;
    default:
        lua_pushstring(L, value.__str__().c_str());
        break;
    }
}

int mods_lua_int(double value) { return orvane_int_of(value); }

float mods_lua_float_of(double value) { return orvane_float_of(value); }

double mods_lua_number(lua_State* L, int index) { return lua_tonumberx(L, index, nullptr); }

// Through the number, not lua_tointegerx: Lua's own cast is undefined for huge values and a
// 64-bit lua_Integer would wrap when cut to int.
int mods_lua_integer(lua_State* L, int index) { return mods_lua_int(mods_lua_number(L, index)); }

float mods_lua_float(lua_State* L, int index) { return mods_lua_float_of(mods_lua_number(L, index)); }

const char* my_lua_tostring(lua_State* L, int index, const char* fallback) {
    const char* text = lua_tolstring(L, index, nullptr);
    if (text) return text;
    if (fallback) return fallback;
    mods_lua_argerror(L, index, "text");
    return "";
}

std::string mods_lua_text(lua_State* L, int index) { return std::string(my_lua_tostring(L, index, nullptr)); }

int mods_lua_raise(lua_State* L, const char* message) {
    lua_pushstring(L, message);
    return lua_error(L);
}

ModsAPI& mods_lua_api(lua_State* L, int least, int most) {
    int count = lua_gettop(L);
    if (count < least || count > most) mods_lua_raise(L, "incorrect number of arguments");
    // Text the engine keeps for a sandbox run counts against the run's memory limit.
    uint64_t bytes = 0;
    for (int k = 1; k <= count; k++)
        if (lua_type(L, k) == LUA_TSTRING) bytes += lua_rawlen(L, k);
    if (bytes > 0) sandbox_charge_copy(L, bytes);
    lua_getfield(L, LUA_REGISTRYINDEX, MODS_LUA_REGISTRY_KEY);
    ModsAPI* api = static_cast<ModsAPI*>(lua_touserdata(L, -1));
    lua_settop(L, -2);
    return *api;
}

void mods_lua_pending(lua_State* L, ModsAPI& api) {
    if (!api.api_error()) return;
    std::string message = api.api_error_get();
    lua_pushstring(L, message.c_str());
    api.api_error_clear();
    lua_error(L);
}
