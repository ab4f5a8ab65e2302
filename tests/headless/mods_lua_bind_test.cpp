// The Lua binding: the common wrapper (count, text arguments, pending error), MD5, dostring, the
// output hooks and print, value conversions, the number readers, traceback and panic, errors
// unwinding C++ frames, and a state closed after its facade.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "mods_lua_fixture.h"

// Runs short Lua chunks through the fixture's run() and compares the returned values, as text,
// with tables of expected lines. Failures that a chunk is meant to hit are caught by pcall or
// ov_sandbox inside it, so a nonzero run() means the chunk itself broke. Small C functions
// registered as Lua globals expose the C++ converters and number readers to those chunks, while
// dostring, the output hooks, traceback and panic are also exercised directly from C++. Output
// lands in api->log, which the hooks reach through the global _lua_modsapi. The log holds its
// newest line first, so expected logs read backwards.
extern "C" int luaopen_cjson(lua_State* L);

namespace {

using Lines = std::vector<std::string>;

using ModsLuaBind = ModsLuaTest;

TEST_F(ModsLuaBind, Md5DigestMatchesRfc1321) {
    // The lengths matter as much as the text: 62 bytes plus the padding byte and the 8-byte length
    // make 71, which spills into a second 64-byte block, and the 80-byte input fills more than one
    // block by itself.
    const std::pair<const char*, const char*> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& v : vectors) {
        // The input is pasted into a single-quoted Lua literal, so a new vector must not contain a
        // quote, a backslash or a line break.
        ASSERT_EQ(run(std::string("return ov_md5_digest('") + v.first + "')"), 0) << error_text;
        EXPECT_EQ(results, Lines{v.second}) << v.first;
    }
}

TEST_F(ModsLuaBind, WrapperArguments) {
    struct Case {
        const char* code;
        Lines results;
    };
    // The count message carries no position, while the argument message starts with chunk and
    // line; the case with a leading newline shows the line is really looked up, giving 2 instead
    // of 1. In the last case Lua reads \0 as a zero byte because the d after it is no decimal
    // digit, and the digest equals that of 'abc' alone.
    const Case cases[] = {
        {"return pcall(ov_md5_digest)", {"false", "incorrect number of arguments"}},
        {"return pcall(ov_md5_digest, 'a', 'b')", {"false", "incorrect number of arguments"}},
        {"return pcall(ov_md5_digest, nil, {})", {"false", "incorrect number of arguments"}},  // count first
        // Called through pcall the name comes from the globals, the line from the caller's frame.
        {"return pcall(ov_md5_digest, nil)",
         {"false", "[string \"test\"]:1: bad argument #1 to 'ov_md5_digest' (text expected, got nil)"}},
        {"return pcall(ov_md5_digest, true)",
         {"false", "[string \"test\"]:1: bad argument #1 to 'ov_md5_digest' (text expected, got boolean)"}},
        {"return pcall(ov_md5_digest, {})",
         {"false", "[string \"test\"]:1: bad argument #1 to 'ov_md5_digest' (text expected, got table)"}},
        {"\nreturn pcall(ov_md5_digest, print)",
         {"false", "[string \"test\"]:2: bad argument #1 to 'ov_md5_digest' (text expected, got function)"}},
        {"return ov_md5_digest(123)", {"202cb962ac59075b964b07152d234b70"}},  // the number's text
        {"return ov_md5_digest('abc\\0def')", {"900150983cd24fb0d6963f7d28e17f72"}},  // cut at the zero
    };
    for (const Case& c : cases) {
        ASSERT_EQ(run(c.code), 0) << c.code << ": " << error_text;
        EXPECT_EQ(results, c.results) << c.code;
    }
}

TEST_F(ModsLuaBind, PendingErrorIsRaisedByTheNextWrapperThenCleared) {
    api->api_error_set("file missing");  // left by engine code, outside any wrapper
    // The call itself is valid, so the failure can only come from the message that was already
    // pending.
    ASSERT_EQ(run("return pcall(ov_md5_digest, 'a')"), 0);
    EXPECT_EQ(results, (Lines{"false", "file missing"}));
    // Checked before the next call, which shows that raising the error is what clears it;
    // otherwise each later call would fail with the same old message.
    EXPECT_EQ(api->api_error(), 0);
    ASSERT_EQ(run("return ov_md5_digest('a')"), 0) << error_text;
    EXPECT_EQ(results, Lines{"0cc175b9c0f1b6a831c399e269772661"});
}

TEST_F(ModsLuaBind, DostringFailureGoesToTheModLog) {
    // dostring has to leave the stack at this height on failure too, or repeated failing chunks
    // would pile up values.
    int top = lua_gettop(L);
    EXPECT_EQ(dostring(L, "error('boom')", "init"), LUA_ERRRUN);
    EXPECT_EQ(lua_gettop(L), top);
    // Guards the size() - 2 index below, which would wrap around on a shorter log.
    ASSERT_GE(api->log.size(), 2u);
    // The message comes first, starting with the chunk's line.
    EXPECT_EQ(api->log.back(), "[string \"init\"]:1: boom");
    // With the newest line at the front, the second line written is the second from the back.
    EXPECT_EQ(api->log[api->log.size() - 2], "stack traceback:");

    // Emptied so that the count of one below covers the syntax error alone.
    api->log.clear();
    // A chunk that does not compile never runs, so there is no call stack to report and the
    // message is the only line.
    EXPECT_EQ(dostring(L, "x = = 1", "event"), LUA_ERRSYNTAX);
    ASSERT_EQ(api->log.size(), 1u);
    EXPECT_EQ(api->log[0].rfind("[string \"event\"]:1:", 0), 0u) << api->log[0];
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(ModsLuaBind, DostringOfErrorNilLogsNothing) {
    int top = lua_gettop(L);
    // The nonzero status is the only sign of this failure, since a nil error value has no text to
    // log.
    EXPECT_NE(dostring(L, "error(nil)", "loop"), 0);
    EXPECT_TRUE(api->log.empty());
    EXPECT_EQ(lua_gettop(L), top);
    // The same state must still run chunks after the failed one; the global it sets proves that
    // the code was executed.
    EXPECT_EQ(dostring(L, "ran = 1", "loop"), 0);
    lua_getglobal(L, "ran");
    EXPECT_EQ(lua_tonumber(L, -1), 1);
    lua_pop(L, 1);
}

TEST_F(ModsLuaBind, DostringRefusesBytecode) {
    ASSERT_EQ(run("return string.dump(function() return 1 end)"), 0);
    ASSERT_FALSE(results.empty());
    std::string bytecode = results[0];
    // Precompiled chunks begin with the escape byte, 27. Without this check a refusal could come
    // from ordinary bad source text and prove nothing about bytecode.
    ASSERT_EQ(bytecode[0], 27);
    // Going through c_str() cuts the dump at its first zero byte, which does not matter here
    // because the first byte already marks it as binary.
    EXPECT_EQ(dostring(L, bytecode.c_str(), "console"), LUA_ERRSYNTAX);
    ASSERT_FALSE(api->log.empty());
    EXPECT_NE(api->log[0].find("attempt to load a binary chunk"), std::string::npos) << api->log[0];
}

TEST_F(ModsLuaBind, PrintWritesItsValuesAsOneLine) {
    testing::internal::CaptureStdout();
    ASSERT_EQ(run("print('a', 1.5) print() print('b', nil, true)"), 0) << error_text;
    std::string out = testing::internal::GetCapturedStdout();
    // A print is one line, its values apart by a tab (four spaces in the log); an empty print adds none.
    EXPECT_EQ(api->log, (Lines{"b    nil    true", "a    1.5"}));
    // Looks for the tab-separated form only, since the log's own form has four spaces there; a tab
    // would mean Lua's standard print had run.
    EXPECT_EQ(out.find("a\t1.5"), std::string::npos) << "Lua wrote to stdout itself";
}

TEST_F(ModsLuaBind, OutputHooks) {
    FILE* other = tmpfile();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(lua_fwrite("abc", 1, 3, stdout), 3u);
    EXPECT_EQ(lua_fwrite("err", 1, 3, stderr), 3u);
    // A stream other than stdout and stderr still gets the full count back, so the caller sees a
    // successful write although nothing reaches the stream or the log.
    EXPECT_EQ(lua_fwrite("elsewhere", 1, 9, other), 9u);
    EXPECT_EQ(lua_fwrite("x", 1, 0, stdout), 0u);
    EXPECT_EQ(lua_fputs("", stdout), 0);
    EXPECT_EQ(lua_fputs("put", stderr), 3);
    EXPECT_EQ(lua_fprintf(stdout, "%d-%s", 7, "z"), 3);
    EXPECT_EQ(lua_fprintf(stdout, "%s", ""), 0);
    // Four of the eight calls leave a line: the empty writes and the one to the other stream add
    // none.
    EXPECT_EQ(api->log, (Lines{"7-z", "put", "err", "abc"}));
    EXPECT_EQ(ftell(other), 0L) << "nothing written to other streams";
    fclose(other);

    // Without a facade the hook has no log to write to, yet it must still report all 7 bytes as
    // written; the log keeps its four lines.
    _lua_modsapi = nullptr;
    EXPECT_EQ(lua_fwrite("dropped", 1, 7, stdout), 7u);
    EXPECT_EQ(api->log.size(), 4u);
}

// Converts argument 1 with LUA_TO_VAR and returns the kind and the text form.
int probe_to_var(lua_State* L) {
    // For a table, a function or a missing argument this raises a Lua error, so the pushes below
    // are not reached.
    var value = LUA_TO_VAR(L, 1);
    lua_pushinteger(L, value.__type__());
    // lua_pushstring makes its own copy, so the temporary string may end with this statement.
    lua_pushstring(L, value.__str__().c_str());
    return 2;
}
int probe_integer(lua_State* L) {
    lua_pushinteger(L, mods_lua_integer(L, 1));
    return 1;
}
int probe_float(lua_State* L) {
    lua_pushnumber(L, mods_lua_float(L, 1));
    return 1;
}

TEST_F(ModsLuaBind, LuaToVar) {
    // The global name given here is the one the error messages quote, so the expected texts below
    // depend on it.
    lua_register(L, "to_var", probe_to_var);
    struct Case {
        const char* code;
        Lines results;
    };
    // The first value is the var's kind number: 0 for nil, 5 for a boolean, 1 for a number, 2 for
    // text. An explicit nil converts, but leaving the argument out is an error, reported as "got
    // no value".
    const Case cases[] = {
        {"return to_var(nil)", {"0", ""}},
        {"return to_var(true)", {"5", "True"}},
        {"return to_var(2.5)", {"1", "2.5"}},
        {"return to_var('ab\\0cd')", {"2", "ab"}},
        {"return pcall(to_var, {})",
         {"false", "[string \"test\"]:1: bad argument #1 to 'to_var' (nil, boolean, number or text expected, got table)"}},
        {"return pcall(to_var, print)",
         {"false",
          "[string \"test\"]:1: bad argument #1 to 'to_var' (nil, boolean, number or text expected, got function)"}},
        {"return pcall(to_var)",
         {"false", "[string \"test\"]:1: bad argument #1 to 'to_var' (nil, boolean, number or text expected, got no value)"}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(run(c.code), 0) << c.code << ": " << error_text;
        EXPECT_EQ(results, c.results) << c.code;
    }
}

TEST_F(ModsLuaBind, LuaPushVarPushesExactlyOneValue) {
    var list(3, 0);
    var dict(4, 0);
    // The explicit length 5 keeps the zero byte inside the var; a plain literal would already stop
    // at "ab" and the cut would go untested.
    const std::pair<var, std::string> cases[] = {
        {var(), "nil"},
        {var(3.5), "3.5"},
        {var(true), "true"},
        {var(std::string("ab\0cd", 5)), "ab"},
        {list, "<list instance at "},
        {dict, "<dict instance at "},
    };
    for (const auto& c : cases) {
        int top = lua_gettop(L);
        LUA_PUSH_VAR(L, c.first);
        ASSERT_EQ(lua_gettop(L), top + 1);
        // Only the start is compared, because the text of a list or dict goes on with an address
        // that differs between runs.
        EXPECT_EQ(text_of(-1).rfind(c.second, 0), 0u) << text_of(-1);
        lua_settop(L, top);
    }
    LUA_PUSH_VAR(L, list);
    EXPECT_EQ(lua_type(L, -1), LUA_TSTRING) << "never a table";
    lua_pop(L, 1);
}

TEST_F(ModsLuaBind, NumberReadersSaturate) {
    lua_register(L, "to_int", probe_integer);
    lua_register(L, "to_float", probe_float);
    struct Case {
        const char* code;
        const char* result;
    };
    // Out-of-range values stop at the nearest limit instead of wrapping: 2^32 + 1 would wrap to 1
    // but must read 2147483647. NaN and values with no number form read 0, and fractions are cut
    // toward zero. Finite floats stop at the largest single-precision value while infinity stays
    // infinite, and 0.1 comes back as 0.10000000149012 because it passed through single precision.
    const Case cases[] = {
        {"return to_int(2^32 + 1)", "2147483647"},
        {"return to_int(-2^40)", "-2147483648"},
        {"return to_int(1e300)", "2147483647"},
        {"return to_int(-math.huge)", "-2147483648"},
        {"return to_int(0/0)", "0"},
        {"return to_int(2.9)", "2"},
        {"return to_int(-2.9)", "-2"},
        {"return to_int('12')", "12"},
        {"return to_int('x')", "0"},
        {"return to_int({})", "0"},
        {"return to_int(2147483647)", "2147483647"},
        {"return to_float(1e300)", "3.4028234663853e+38"},
        {"return to_float(-1e300)", "-3.4028234663853e+38"},
        {"return to_float(math.huge)", "inf"},
        {"return to_float(0.1)", "0.10000000149012"},
        {"return to_float(true)", "0"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(run(c.code), 0) << c.code << ": " << error_text;
        EXPECT_EQ(results, Lines{c.result}) << c.code;
    }
}

TEST_F(ModsLuaBind, Traceback) {
    struct Case {
        const char* argument;  // Lua expression, or empty for no argument
        const char* starts;    // expected start of the result's text
    };
    // Text and numbers get a stack trace appended. Other values are turned into text: through
    // __tostring if the object has it, and a plain table falls back to a fixed phrase.
    const Case cases[] = {
        {"'m'", "m\nstack traceback:"},
        {"5", "5\nstack traceback:"},
        {"setmetatable({}, {__tostring = function() return 'custom' end})", "custom"},
        {"{}", "(no error message)"},
        {"nil", "nil"},
    };
    for (const Case& c : cases) {
        // Installed as an ordinary global so a chunk can pass it a value directly, without raising
        // a real error.
        lua_pushcfunction(L, traceback);
        lua_setglobal(L, "tb");
        ASSERT_EQ(run(std::string("return tb(") + c.argument + ")"), 0) << error_text;
        ASSERT_FALSE(results.empty()) << c.argument;
        EXPECT_EQ(results[0].rfind(c.starts, 0), 0u) << c.argument << " gave " << results[0];
    }
}

TEST_F(ModsLuaBind, PanicWritesToTheModLog) {
    lua_pushstring(L, "oops");
    // Called by hand, because after a real unprotected error Lua ends the process once the panic
    // function returns. The message stays on the stack, hence the pop below.
    EXPECT_EQ(panic(L), 0);
    lua_pop(L, 1);
    EXPECT_EQ(api->log, Lines{"PANIC: unprotected error in call to Lua API (oops)"});
}

// Counts destructions, to show that a raised error unwinds the C++ frames it leaves.
int destroyed = 0;
// Its destructor runs only if the error travels as a C++ exception; a longjmp out of the frame
// would skip it and leave the count unchanged.
struct Counted {
    ~Counted() { destroyed++; }
};
int raises_while_holding(lua_State* L) {
    Counted held;
    std::string text(1000, 'x');
    // Does not come back: control leaves through the unwinding, which also frees the
    // 1000-character string.
    return mods_lua_raise(L, "raised");
}
int pushes_while_holding(lua_State* L) {
    Counted held;
    std::string big(1 << 20, 'y');
    lua_pushlstring(L, big.data(), big.size());  // refused under a memory limit
    return 1;
}

TEST_F(ModsLuaBind, ErrorsUnwindCppFrames) {
    lua_register(L, "raises", raises_while_holding);
    lua_register(L, "pushes", pushes_while_holding);
    destroyed = 0;
    ASSERT_EQ(run("return pcall(raises)"), 0);
    EXPECT_EQ(results, (Lines{"false", "raised"}));
    EXPECT_EQ(destroyed, 1);
    // Here the error starts inside Lua's own allocation and not in mods_lua_raise, so it shows
    // that errors thrown by the library unwind C++ frames as well. The count going from 1 to 2
    // means one destruction per call.
    ASSERT_EQ(run("return ov_sandbox(pushes, 0, 1)"), 0) << error_text;
    EXPECT_EQ(results, (Lines{"false", "not enough memory"}));
    EXPECT_EQ(destroyed, 2);
}

TEST_F(ModsLuaBind, CjsonRaisesThroughTheCppBuild) {
    // Called directly, it leaves the module table on top of the stack, which lua_setglobal then
    // takes off.
    luaopen_cjson(L);
    lua_setglobal(L, "cjson");
    // Returns only the type of the error, so the test does not depend on the wording of cjson's
    // message.
    ASSERT_EQ(run("local ok, e = pcall(cjson.decode, '{bad') return ok, type(e)"), 0) << error_text;
    EXPECT_EQ(results, (Lines{"false", "string"}));
    ASSERT_EQ(run("return cjson.decode('[1,2]')[2], cjson.encode({5})"), 0) << error_text;
    EXPECT_EQ(results, (Lines{"2", "[5]"}));
    // The table is filled before the sandbox starts, so the memory error comes from encoding it:
    // 2000 numbers make a text of 8894 characters.
    ASSERT_EQ(run("local t = {} for k = 1, 2000 do t[k] = k end "
                  "return ov_sandbox(function() return cjson.encode(t) end, 0, 1)"),
              0)
        << error_text;
    EXPECT_EQ(results, (Lines{"false", "not enough memory"}));
}

TEST_F(ModsLuaBind, StateClosedAfterItsFacadeDropsFinaliserOutput) {
    // Held in a global, the table stays reachable until the state closes, so its finaliser cannot
    // run and print earlier.
    ASSERT_EQ(run("keep = setmetatable({}, {__gc = function() print('late') end})"), 0) << error_text;
    api.reset();  // the facade goes first; its end must stop the hooks writing to it
    EXPECT_EQ(_lua_modsapi, nullptr);
    lua_close(L);  // the finaliser prints: dropped, not written into freed memory
    // The closed state must not be touched again, so the fixture's pointer is cleared before its
    // teardown.
    L = nullptr;
}

}  // namespace
