// A mod's Lua state as the runner builds it, for binding and sandbox tests: counting allocator,
// standard libraries, the facade in the registry and every registered Lua function.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game.h"
#include "mods_api.h"
#include "mods_lua_bind.h"
#include "mods_lua_funcs.h"
#include "mods_lua_sandbox.h"

class ModsLuaTest : public ::testing::Test {
protected:
    void SetUp() override {
        game.reset(new Game());
        api.reset(new ModsAPI(*game));
        L = sandbox_newstate(&limits);
        ASSERT_NE(L, nullptr);
        sandbox_openlibs(L);
        lua_pushlightuserdata(L, api.get());
        lua_setfield(L, LUA_REGISTRYINDEX, MODS_LUA_REGISTRY_KEY);
        mods_lua_register(L);
        _lua_modsapi = api.get();
    }
    void TearDown() override {
        if (L) lua_close(L);
        api.reset();
        _lua_modsapi = nullptr;
    }

    // Runs the chunk protected and gives its status; the results, as text ("nil", "true", "false",
    // numbers as %.14g, strings as they are), go to `results`, an error message to `error_text`.
    int run(const std::string& code) {
        results.clear();
        error_text.clear();
        int base = lua_gettop(L);
        int status = luaL_loadbufferx(L, code.data(), code.size(), "test", "t");
        if (status == 0) status = lua_pcallk(L, 0, LUA_MULTRET, 0, 0, nullptr);
        if (status != 0) {
            const char* text = lua_tostring(L, -1);
            error_text = text ? text : "(non-string error)";
        } else {
            for (int k = base + 1; k <= lua_gettop(L); k++) results.push_back(text_of(k));
        }
        lua_settop(L, base);
        return status;
    }

    std::string text_of(int index) {
        switch (lua_type(L, index)) {
        case LUA_TNIL:
            return "nil";
        case LUA_TBOOLEAN:
            return lua_toboolean(L, index) ? "true" : "false";
        case LUA_TNUMBER: {
            char buffer[64];
            snprintf(buffer, sizeof(buffer), "%.14g", lua_tonumber(L, index));
            return buffer;
        }
        case LUA_TSTRING:
            return std::string(lua_tostring(L, index));
        default:
            return lua_typename(L, lua_type(L, index));
        }
    }

    std::unique_ptr<Game> game;
    std::unique_ptr<ModsAPI> api;
    SandboxLimits limits;
    lua_State* L = nullptr;
    std::vector<std::string> results;
    std::string error_text;
};
