// The Lua binding layer: the facade in the registry, the argument readers and the steps of the
// common wrapper that every Lua function of the mod interface follows, the conversions between
// var and Lua values, the routing of Lua output into the mod log, and protected runs of text.
#pragma once

#include <climits>
#include <cstdio>
#include <string>

#include <lua.hpp>

#include "ryn_var.h"

class ModsAPI;

// The facade that the output hooks write to; while it is null their text is dropped.
extern ModsAPI* _lua_modsapi;

// The registry field holding the facade as a light userdata.
#define MODS_LUA_REGISTRY_KEY "ov"

// The Lua library's console output: text for the standard streams goes to the mod log, the rest
// is dropped. Each returns the length of the text.
size_t lua_fwrite(const void* data, size_t size, size_t count, FILE* stream);
int lua_fputs(const char* text, FILE* stream);
int lua_fprintf(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The print of mods: the pieces of the base library's print (each value, the tabs between them,
// the line end), written through lua_fwrite, since Debian's print writes to stdout itself.
int lua_print(lua_State* L);

int panic(lua_State* L);
// The message handler of every protected run: the message with a stack traceback.
int traceback(lua_State* L);
// Loads the text up to its first zero byte (never bytecode) and runs it protected; an error goes
// to the mod log. Returns the Lua status, 0 on success.
int dostring(lua_State* L, const char* source, const char* chunk_name);
// The same for text of an explicit length, which may hold zero bytes.
int dostring(lua_State* L, const char* source, size_t length, const char* chunk_name);

// nil, booleans, numbers and text; anything else raises the argument error for the index.
var LUA_TO_VAR(lua_State* L, int index);
// Exactly one value: nil, a number, a boolean, or the text form of the rest.
void LUA_PUSH_VAR(lua_State* L, var value);

// A number cut toward zero into an int; beyond the range it saturates, NaN gives 0.
int mods_lua_int(double value);
// A number narrowed to a float; finite values beyond its range saturate.
float mods_lua_float_of(double value);

// Argument readers. Numbers: a value that is neither a number nor a numeric text reads 0.
int mods_lua_integer(lua_State* L, int index);
double mods_lua_number(lua_State* L, int index);
float mods_lua_float(lua_State* L, int index);
// Text (a number is converted); without a text form the fallback, or the argument error is
// raised when there is none.
const char* my_lua_tostring(lua_State* L, int index, const char* fallback);
// The text reader's result up to its first zero byte.
std::string mods_lua_text(lua_State* L, int index);

// The chunk name of the engine's Lua side of the interface, whose frames errors pass over.
#define MODS_LUA_API_CHUNK "mod_api.lua"
// Pushes "file:line: " of the innermost mod frame at the level or above (the engine's wrappers
// passed over), or "" when there is none.
void mods_lua_where(lua_State* L, int level);
// Raises "file:line: bad argument #I to 'NAME' (EXPECTED expected, got TYPE)" for the C function
// running now, at the mod's line that called it.
int mods_lua_argerror(lua_State* L, int index, const char* expected);

// Raises a plain Lua error (no position) with the message.
int mods_lua_raise(lua_State* L, const char* message);
// The wrapper's first steps: the count must lie in least..most, else "incorrect number of
// arguments"; then the facade from the registry.
ModsAPI& mods_lua_api(lua_State* L, int least, int most = INT_MAX);
// The wrapper's step after the call: a pending API error is cleared and raised.
void mods_lua_pending(lua_State* L, ModsAPI& api);
