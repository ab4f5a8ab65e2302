// The library functions whose work in C grows without bound with their arguments (string.rep,
// the pattern functions, table.concat, sort, insert and remove at a position, upper, lower and
// reverse): our wrappers estimate the work before the call, charge it
// to the run under way and refuse a call past the bound for one call. Lua itself is untouched.
#pragma once

#include <cstddef>

#include <lua.hpp>

// Wraps the functions in the string and table library tables, which the string metatable and
// the mod's reduced globals both reach.
void costly_wrap_libs(lua_State* L);

// The worst-case work of a pattern function over the subject: starting places times the ways
// its repeated items can split the subject times the pattern's items. With may_anchor a leading
// "^" ties it to the start (not for gmatch).
double costly_pattern_steps(const char* subject, size_t n, const char* pattern, size_t length, bool may_anchor);
