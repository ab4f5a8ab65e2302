// Fuzzes events written as Lua source for a mod: whatever keys and values a peer sends, the
// chunk must compile and run, reach the mod's event, and define nothing else in the mod's state.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game.h"
#include "mods_api.h"
#include "mods_lua.h"

// Turns each input into a nested dictionary, hands it to a mod's event function through the Lua
// runner, and checks the mod's state afterwards. The game, the runner and its Lua state are built
// at the first input and kept, so the counter calls grows over the run and is compared before and
// after each event.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

// Reads the input as a stream of small records.
struct Bytes {
    const uint8_t* data;
    size_t left;
    uint8_t byte() {
        if (!left) return 0;
        left--;
        return *data++;
    }
    std::string text() {
        // The length byte is consumed before the cap: a byte of 30 asks for 6 characters, and
        // fewer come only when fewer are left.
        size_t length = byte() % 24;
        if (length > left) length = left;
        std::string out(reinterpret_cast<const char*>(data), length);
        data += length;
        left -= length;
        return out;
    }
    double number() {
        uint64_t bits = 0;
        // Any bit pattern can come out, NaN and infinities included; past the end of the input,
        // byte() supplies zeros.
        for (int k = 0; k < 8; k++) bits = bits << 8 | byte();
        double value;
        memcpy(&value, &bits, sizeof(value));
        return value;
    }
};

static var make_value(Bytes& in, int depth);

static var make_dict(Bytes& in, int depth) {
    var dict(4, 0);
    int keys = in.byte() % 6;
    for (int k = 0; k < keys && in.left; k++) {
        std::string key = in.text();
        dict[key.c_str()] = make_value(in, depth);
    }
    return dict;
}

static var make_value(Bytes& in, int depth) {
    switch (in.byte() % 6) {
    case 0:
        return var();
    case 1:
        return var((in.byte() & 1) != 0);
    case 2:
        return var(in.number());
    case 3:
        // At depth 4 a text takes the dictionary's place, which bounds the recursion.
        return depth < 4 ? make_dict(in, depth + 1) : var(in.text());
    default:
        return var(in.text());
    }
}

static int global_count(lua_State* L) {
    int count = 0;
    lua_pushglobaltable(L);
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        // Drops only the value: lua_next needs the key to find the next entry, and pops it itself
        // at the end.
        lua_pop(L, 1);
        count++;
    }
    lua_pop(L, 1);
    return count;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Game* game = [] {
        Game* g = new Game();
        game_init(*g);
        g->mods = new ModsAPI(*g);
        g->runner = mods_lua(*g->mods);
        g->runner->script("calls = 0 function event(e) calls = calls + 1 end", "fuzz");
        return g;
    }();
    static ModsLua* runner = static_cast<ModsLua*>(game->runner);
    // Counted once the script has loaded, so calls and event belong to the baseline.
    static int globals = global_count(runner->L);

    Bytes in{data, size};
    var e = make_dict(in, 0);
    lua_getglobal(runner->L, "calls");
    double before = lua_tonumber(runner->L, -1);
    lua_pop(runner->L, 1);
    runner->event(e);
    if (!runner->is_okay()) abort();
    lua_getglobal(runner->L, "calls");
    double after = lua_tonumber(runner->L, -1);
    lua_pop(runner->L, 1);
    if (after != before + 1) abort();
    if (global_count(runner->L) != globals) abort();
    return 0;
}
