// A running mod as the runtime sets it up: a game holding its facade and the Lua runner with the
// reduced state and the embedded modules, and helpers that read Lua expressions back as text.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "game.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "mods_lua_bind.h"

class ModsRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        game.reset(new Game());
        game_init(*game);
        start();
    }
    void TearDown() override { game.reset(); }

    // A fresh facade and runner in the game, as a restart makes them.
    void start() {
        delete game->runner;
        game->runner = nullptr;
        delete game->mods;
        game->mods = new ModsAPI(*game);
        api = game->mods;
        game->runner = mods_lua(*api);
        runner = static_cast<ModsLua*>(game->runner);
        ASSERT_NE(runner->L, nullptr);
    }

    // Runs mod code as a script (which clears any latch); returns its status.
    int script(const std::string& code, const char* chunk = "test") {
        return runner->script(code.data(), code.size(), chunk);
    }

    // The value of a Lua expression in the mod's globals, as text: "nil", "true", "false", numbers
    // as %.14g, strings as they are, other kinds by type name; "error: ..." when it fails.
    std::string eval(const std::string& expression) {
        lua_State* L = runner->L;
        int base = lua_gettop(L);
        std::string code = "return " + expression;
        std::string result;
        if (luaL_loadbufferx(L, code.data(), code.size(), "eval", "t") != 0 ||
            lua_pcallk(L, 0, 1, 0, 0, nullptr) != 0) {
            const char* text = lua_tostring(L, -1);
            result = std::string("error: ") + (text ? text : "?");
        } else {
            result = text_of(L, -1);
        }
        lua_settop(L, base);
        return result;
    }

    static std::string text_of(lua_State* L, int index) {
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
        case LUA_TSTRING: {
            size_t length = 0;
            const char* text = lua_tolstring(L, index, &length);
            return std::string(text, length);
        }
        default:
            return lua_typename(L, lua_type(L, index));
        }
    }

    // True when some line of the mod log contains the text.
    bool logged(const std::string& part) const {
        for (const std::string& line : api->log) {
            if (line.find(part) != std::string::npos) return true;
        }
        return false;
    }

    std::unique_ptr<Game> game;
    ModsAPI* api = nullptr;
    ModsLua* runner = nullptr;
};
