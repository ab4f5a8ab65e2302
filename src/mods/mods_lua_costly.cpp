// Wrappers over the library functions of unbounded cost: each estimates its call's work, hands it
// to sandbox_charge, then calls the library's own function, which it holds as its upvalue.
#include "mods_lua_costly.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

#include "mods_lua_sandbox.h"

// Below this a pattern's rough bound is charged as it is; above it the subject is read to tighten it.
static const double COSTLY_ROUGH_STEPS = 65536.0;
// Repeated items whose reach is read; beyond these each counts the whole subject.
static const size_t COSTLY_REACHES_MAX = 32;
// memcpy and memcmp move this many bytes in the time of one instruction.
static const double COSTLY_BYTES_PER_STEP = 64.0;

static int _costly_through(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_callk(L, lua_gettop(L) - 1, LUA_MULTRET, 0, nullptr);
    return lua_gettop(L);
}

// ---------------------------------------------------------------- patterns

static bool _costly_letter(int c, char letter) {
    bool yes;
    switch (tolower(static_cast<unsigned char>(letter))) {
    case 'a': yes = isalpha(c); break;
    case 'c': yes = iscntrl(c); break;
    case 'd': yes = isdigit(c); break;
    case 'g': yes = isgraph(c); break;
    case 'l': yes = islower(c); break;
    case 'p': yes = ispunct(c); break;
    case 's': yes = isspace(c); break;
    case 'u': yes = isupper(c); break;
    case 'w': yes = isalnum(c); break;
    case 'x': yes = isxdigit(c); break;
    default: return static_cast<unsigned char>(letter) == c;
    }
    return isupper(static_cast<unsigned char>(letter)) ? !yes : yes;
}

// The end of the single-character class at p: "%x", "[set]" (a "]" first in the set is a member)
// or one character.
static const char* _costly_class_end(const char* p, const char* end) {
    if (*p == '%') return p + 2 <= end ? p + 2 : end;
    if (*p != '[') return p + 1;
    p++;
    if (p < end && *p == '^') p++;
    do {
        if (p >= end) return end;
        if (*p++ == '%' && p < end) p++;
    } while (p < end && *p != ']');
    return p < end ? p + 1 : end;
}

// Which bytes the class [p, ce) matches.
static void _costly_members(const char* p, const char* ce, bool* in) {
    if (*p == '.') {
        for (int c = 0; c < 256; c++) in[c] = true;
    } else if (*p == '%' && p + 1 < ce) {
        for (int c = 0; c < 256; c++) in[c] = _costly_letter(c, p[1]);
    } else if (*p == '[') {
        const char* q = p + 1;
        const char* last = ce - 1;  // the closing bracket
        bool negate = q < last && *q == '^';
        if (negate) q++;
        for (int c = 0; c < 256; c++) in[c] = false;
        while (q < last) {
            if (*q == '%' && q + 1 < last) {
                for (int c = 0; c < 256; c++) in[c] = in[c] || _costly_letter(c, q[1]);
                q += 2;
            } else if (q + 2 < last && q[1] == '-') {
                for (int c = static_cast<unsigned char>(q[0]); c <= static_cast<unsigned char>(q[2]); c++) in[c] = true;
                q += 3;
            } else {
                in[static_cast<unsigned char>(*q)] = true;
                q++;
            }
        }
        if (negate)
            for (int c = 0; c < 256; c++) in[c] = !in[c];
    } else {
        for (int c = 0; c < 256; c++) in[c] = false;
        in[static_cast<unsigned char>(*p)] = true;
    }
}

// The longest stretch of the subject that the class matches: how far one repeated item can reach.
static double _costly_reach(const char* s, size_t n, const char* p, const char* ce) {
    bool in[256];
    _costly_members(p, ce, in);
    size_t best = 0, run = 0;
    for (size_t k = 0; k < n; k++) {
        run = in[static_cast<unsigned char>(s[k])] ? run + 1 : 0;
        if (run > best) best = run;
    }
    return static_cast<double>(best);
}

// Rough (not tight): every repeated item may reach across the whole subject.
static double _costly_walk(const char* s, size_t n, const char* p, size_t length, bool may_anchor, bool tight) {
    const char* q = p;
    const char* end = p + length;
    double whole = static_cast<double>(n);
    double starts = whole + 1;
    if (may_anchor && q < end && *q == '^') {
        starts = 1;
        q++;
    }
    double paths = 1, items = 1;
    std::vector<double> reaches;  // of the repeated items, when tight
    while (q < end) {
        char c = *q;
        if (c == '(' || c == ')' || (c == '$' && q + 1 == end)) {
            q++;
            continue;
        }
        items++;
        if (c == '%' && q + 1 < end) {
            char e = q[1];
            if (e == 'b') {  // a balanced match scans ahead as far as the subject goes
                paths *= whole + 1;
                q = q + 4 <= end ? q + 4 : end;
                continue;
            }
            if (e == 'f') {
                q += 2;
                if (q < end) q = _costly_class_end(q, end);
                continue;
            }
            if (e >= '0' && e <= '9') {  // a back reference compares up to the whole capture
                paths *= whole + 1;
                q += 2;
                continue;
            }
        }
        const char* ce = _costly_class_end(q, end);
        if (ce < end && (*ce == '*' || *ce == '-' || *ce == '+')) {
            if (tight && reaches.size() < COSTLY_REACHES_MAX) {
                reaches.push_back(_costly_reach(s, n, q, ce));
            } else {
                paths *= whole + 1;
            }
            q = ce + 1;
        } else if (ce < end && *ce == '?') {
            paths *= 2;
            q = ce + 1;
        } else {
            q = ce;
        }
    }
    // The repeated items share one subject: their stretches add up to n at most, which bounds
    // the product of their choices most tightly when it is spread evenly under each one's reach.
    std::sort(reaches.begin(), reaches.end());
    double left = whole;
    for (size_t k = 0; k < reaches.size(); k++) {
        double share = std::min(reaches[k], left / static_cast<double>(reaches.size() - k));
        paths *= share + 1;
        left -= share;
    }
    return starts * paths * items;
}

double costly_pattern_steps(const char* s, size_t n, const char* p, size_t length, bool may_anchor) {
    double rough = _costly_walk(s, n, p, length, may_anchor, false);
    if (rough <= COSTLY_ROUGH_STEPS) return rough;
    return _costly_walk(s, n, p, length, may_anchor, true);
}

static bool _costly_specials(const char* p, size_t length) {
    for (size_t k = 0; k < length; k++)
        if (strchr("^$*+?.([%-", p[k]) && p[k] != '\0') return true;
    return false;
}

// find and match (plain_ok: find's plain search, by its fourth argument or a pattern without
// specials, is a memory search) and gmatch and gsub.
static void _costly_charge_pattern(lua_State* L, bool may_anchor, bool plain_ok) {
    size_t n = 0, length = 0;
    const char* s = lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER ? lua_tolstring(L, 1, &n) : nullptr;
    const char* p = lua_type(L, 2) == LUA_TSTRING || lua_type(L, 2) == LUA_TNUMBER ? lua_tolstring(L, 2, &length) : nullptr;
    if (!s || !p) return;  // the library raises its own argument error
    double steps;
    if (plain_ok && (lua_toboolean(L, 4) || !_costly_specials(p, length))) {
        steps = (static_cast<double>(n) + 1) * (1 + static_cast<double>(length) / COSTLY_BYTES_PER_STEP);
    } else {
        steps = costly_pattern_steps(s, n, p, length, may_anchor);
    }
    sandbox_charge(L, steps);
}

static int _costly_find(lua_State* L) {
    _costly_charge_pattern(L, true, true);
    return _costly_through(L);
}

static int _costly_match(lua_State* L) {
    _costly_charge_pattern(L, true, false);
    return _costly_through(L);
}

static int _costly_gmatch(lua_State* L) {
    _costly_charge_pattern(L, false, false);
    return _costly_through(L);
}

static int _costly_gsub(lua_State* L) {
    _costly_charge_pattern(L, true, false);
    int results = _costly_through(L);
    if (results >= 1 && lua_type(L, 1) == LUA_TSTRING)
        sandbox_charge(L, static_cast<double>(lua_rawlen(L, 1)) / COSTLY_BYTES_PER_STEP);
    return results;
}

// ---------------------------------------------------------------- building strings

// One step a copy (even an empty one) and the bytes copied.
static int _costly_rep(lua_State* L) {
    size_t length = 0, sep = 0;
    const char* s = lua_tolstring(L, 1, &length);
    if (!lua_isnoneornil(L, 3)) lua_tolstring(L, 3, &sep);
    double n = lua_tonumberx(L, 2, nullptr);
    if (s && n >= 1) sandbox_charge(L, n + n * static_cast<double>(length + sep) / COSTLY_BYTES_PER_STEP);
    return _costly_through(L);
}

// One step a field, then the bytes of the result.
static int _costly_concat(lua_State* L) {
    if (lua_type(L, 1) == LUA_TTABLE) {
        double first = lua_isnoneornil(L, 3) ? 1 : lua_tonumberx(L, 3, nullptr);
        double last = lua_isnoneornil(L, 4) ? static_cast<double>(lua_rawlen(L, 1)) : lua_tonumberx(L, 4, nullptr);
        if (last >= first) sandbox_charge(L, last - first + 1);
    }
    int results = _costly_through(L);
    if (results >= 1 && lua_type(L, 1) == LUA_TSTRING)
        sandbox_charge(L, static_cast<double>(lua_rawlen(L, 1)) / COSTLY_BYTES_PER_STEP);
    return results;
}

// ---------------------------------------------------------------- whole strings and tables

// upper, lower, reverse: one pass over the subject.
static int _costly_pass(lua_State* L) {
    size_t length = 0;
    if (lua_type(L, 1) == LUA_TSTRING) lua_tolstring(L, 1, &length);
    sandbox_charge(L, static_cast<double>(length) / COSTLY_BYTES_PER_STEP);
    return _costly_through(L);
}

// n log n comparisons.
static int _costly_sort(lua_State* L) {
    if (lua_type(L, 1) == LUA_TTABLE) {
        double n = static_cast<double>(lua_rawlen(L, 1));
        if (n > 1) sandbox_charge(L, n * std::log2(n));
    }
    return _costly_through(L);
}

// An insert or removal at a position moves every field after it. A position is there from
// with_position arguments on: insert's value alone is none.
static void _costly_shift(lua_State* L, int with_position) {
    if (lua_type(L, 1) != LUA_TTABLE || lua_gettop(L) < with_position) return;
    double n = static_cast<double>(lua_rawlen(L, 1));
    double pos = lua_tonumberx(L, 2, nullptr);
    if (n >= pos) sandbox_charge(L, n - pos + 1);
}

static int _costly_insert(lua_State* L) {
    _costly_shift(L, 3);
    return _costly_through(L);
}

static int _costly_remove(lua_State* L) {
    _costly_shift(L, 2);
    return _costly_through(L);
}

void costly_wrap_libs(lua_State* L) {
    sandbox_wrap_field(L, "string", "upper", _costly_pass);
    sandbox_wrap_field(L, "string", "lower", _costly_pass);
    sandbox_wrap_field(L, "string", "reverse", _costly_pass);
    sandbox_wrap_field(L, "table", "sort", _costly_sort);
    sandbox_wrap_field(L, "table", "insert", _costly_insert);
    sandbox_wrap_field(L, "table", "remove", _costly_remove);
    sandbox_wrap_field(L, "string", "find", _costly_find);
    sandbox_wrap_field(L, "string", "match", _costly_match);
    sandbox_wrap_field(L, "string", "gmatch", _costly_gmatch);
    sandbox_wrap_field(L, "string", "gsub", _costly_gsub);
    sandbox_wrap_field(L, "string", "rep", _costly_rep);
    sandbox_wrap_field(L, "table", "concat", _costly_concat);
}
