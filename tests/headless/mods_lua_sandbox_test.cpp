// The sandbox: runs under instruction and memory limits (also against pcall and coroutine loops,
// and requests beyond 4 GiB), the string metatable during a run, ov_compile and ov_sandbox_stats.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "load_proof.h"
#include "mods_lua_costly.h"
#include "mods_lua_fixture.h"
#include "mods_script.h"

namespace {

using Lines = std::vector<std::string>;

using ModsLuaSandbox = ModsLuaTest;

// Passing 0 to rfind allows a match at position 0 only, so the rest of the text is not searched.
// An empty start matches any text.
bool starts_with(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// All cases share one Lua state and run in table order. After each, the test checks that no limit,
// hook or missing string method is left over, since a leftover would change the result of the next
// case.
TEST_F(ModsLuaSandbox, Runs) {
    // Results are compared as text, so true, numbers and nil appear as "true", "1" and "nil". A
    // case must list exactly as many results as its chunk returns.
    struct Case {
        const char* name;
        const char* code;   // a chunk whose results are compared
        Lines results;      // "~text" matches a result containing the text
    };
    // The second argument of ov_sandbox counts thousands of instructions and the third counts KB.
    // A limit of 2.9 is cut to 2, so the run stops at 2000 and the stats report 2, while 0.5 is
    // cut to 0, which means no limit. 4194304 KB is 2^32 bytes, which would become 0 in 32 bits.
    // Where an inner run asks for 1000000 under an outer limit of 5, the outer run ends too, so
    // the assignment to inner never happens and it stays nil.
    const Case cases[] = {
        {"no limits, success", "return ov_sandbox(function() end, 0, 0)", {"true"}},
        {"no limits, error", "local ok, m = ov_sandbox(function() error('bad') end, 0, 0) return ok, m",
         {"false", "~bad"}},
        {"endless loop, limit 1",
         "local ok, m = ov_sandbox(function() while true do end end, 1, 0) "
         "return ok, m:match('instruction limit exceeded') ~= nil, m:match('stack traceback:') ~= nil, "
         "ov_sandbox_stats()",
         {"false", "true", "true", "1", "0"}},
        {"pcall loop cannot swallow the limit",
         "return ov_sandbox(function() while true do pcall(function() while true do end end) end end, 1, 0)",
         {"false", "~instruction limit exceeded"}},
        {"pcall of a coroutine.wrap endless loop, repeated",
         "local ok, m = ov_sandbox(function() "
         "  while true do pcall(coroutine.wrap(function() while true do end end)) end end, 1, 0) "
         "return ok, ov_sandbox_stats()",
         {"false", "1", "0"}},
        {"coroutine catching its own errors",
         "return ov_sandbox(function() coroutine.wrap(function() "
         "  while true do pcall(function() while true do end end) end end)() end, 2, 0)",
         {"false", "~instruction limit exceeded"}},
        {"limit 2.9 stops at 2000 instructions",
         "local ok = ov_sandbox(function() while true do end end, 2.9, 0) return ok, ov_sandbox_stats()",
         {"false", "2", "0"}},
        {"limit below 1 is off",
         "return ov_sandbox(function() for k = 1, 100000 do end end, 0.5, 0)", {"true"}},
        {"negative limits are off",
         "return ov_sandbox(function() local t = {} for k = 1, 10000 do t[k] = k end end, -1, -1)", {"true"}},
        {"4 GiB of KB does not wrap to nothing",
         "return ov_sandbox(function() local t = {} for k = 1, 10000 do t[k] = k end end, 0, 4194304)",
         {"true"}},
        {"big table under 1 KB",
         "local ok, m = ov_sandbox(function() local t = {} for k = 1, 100000 do t[k] = k end end, 0, 1) "
         "local after = {} for k = 1, 10000 do after[k] = k end "
         "return ok, m, #after",
         {"false", "not enough memory", "10000"}},
        {"appends and pattern calls on short strings stay cheap",
         "local big = {} for k = 1, 300000 do big[k] = k end "
         "return ov_sandbox(function() for k = 1, 100 do table.insert(big, 1) table.remove(big) "
         "  string.find('key = value', '=', 1, true) string.find('key = value', '%w+$') end end, 100, 0)",
         {"true"}},
        {"error(nil) is a failure without a value", "return ov_sandbox(function() error(nil) end, 0, 0)",
         {"false", "(error with no value)"}},
        {"error() is a failure without a value", "return ov_sandbox(function() local x = 1 error() end, 0, 0)",
         {"false", "(error with no value)"}},
        {"an inner error(nil) fails the inner run only",
         "local inner, m local ok = ov_sandbox(function() inner, m = ov_sandbox(function() error(nil) end, 0, 0) end, 0, 0) "
         "return ok, inner, m",
         {"true", "false", "(error with no value)"}},
        {"error with a table",
         "return ov_sandbox(function() error({}) end, 0, 0)", {"false", "(no error message)"}},
        {"string methods fail in a run and work after",
         "local ok, m = ov_sandbox(function() return ('x'):rep(3) end, 0, 0) "
         "local inside = ov_sandbox(function() assert(string.rep('y', 2) == 'yy') end, 0, 0) "
         "return ok, m:match('attempt to index') ~= nil, inside, ('x'):rep(3)",
         {"false", "true", "true", "xxx"}},
        {"an inner run without limits keeps the outer instruction limit",
         "return ov_sandbox(function() ov_sandbox(function() end, 0, 0) while true do end end, 10, 0)",
         {"false", "~instruction limit exceeded"}},
        {"an inner run without limits keeps the outer memory limit",
         "return ov_sandbox(function() ov_sandbox(function() end, 0, 0) "
         "  local t = {} for k = 1, 100000 do t[k] = k end end, 0, 1)",
         {"false", "not enough memory"}},
        {"an inner run gets only what the outer run has left",
         "local inner local ok, m = ov_sandbox(function() "
         "  inner = {ov_sandbox(function() while true do end end, 1000000, 0)} end, 5, 0) "
         "return ok, m, inner",
         {"false", "~instruction limit exceeded", "nil"}},
        {"an inner run's own tighter limit ends it and the outer one goes on",
         "local inner, m local ok = ov_sandbox(function() "
         "  inner, m = ov_sandbox(function() while true do end end, 2, 0) "
         "  for k = 1, 20000 do end end, 100, 0) "
         "return ok, inner, m:match('instruction limit exceeded') ~= nil",
         {"true", "false", "true"}},
        {"an inner memory limit ends the inner run only",
         "local inner, m local ok = ov_sandbox(function() "
         "  inner, m = ov_sandbox(function() local t = {} for k = 1, 100000 do t[k] = k end end, 0, 1) "
         "  local t = {} for k = 1, 1000 do t[k] = k end end, 0, 200) "
         "return ok, inner, m",
         {"true", "false", "not enough memory"}},
        {"an inner run keeps the outer strings without methods",
         "return ov_sandbox(function() ov_sandbox(function() end, 0, 0) return ('x'):rep(2) end, 0, 0)",
         {"false", "~attempt to index"}},
    };
    alarm(60);  // a limit that fails to stop a loop ends the program rather than hanging the suite
    for (const Case& c : cases) {
        ASSERT_EQ(run(c.code), 0) << c.name << ": " << error_text;
        // This has to be an ASSERT, because the loop below indexes c.results with positions taken
        // from results.
        ASSERT_EQ(results.size(), c.results.size()) << c.name;
        for (size_t k = 0; k < results.size(); k++) {
            const std::string& want = c.results[k];
            // Error messages carry a position and perhaps a traceback, so "~bad" asks only that
            // "bad" occurs somewhere in the result.
            if (starts_with(want, "~")) {
                EXPECT_TRUE(contains(results[k], want.substr(1))) << c.name << ": " << results[k];
            } else {
                EXPECT_EQ(results[k], want) << c.name << " result " << k;
            }
        }
        // Limits and hook must be gone once the outermost run has ended, whether it succeeded,
        // failed or was stopped. Otherwise plain code run later on this state would still be
        // counted and cut off.
        EXPECT_EQ(limits.limit, 0u) << c.name;
        EXPECT_EQ(limits.hook_limit, 0u) << c.name;
        EXPECT_EQ(lua_gethook(L), nullptr) << c.name;
        // A method call on a string literal goes through the string metatable, which has no
        // methods during a run, so this passes only if they were put back. The call overwrites
        // results, so it must come after the comparisons above.
        ASSERT_EQ(run("return ('ab'):upper()"), 0) << c.name << ": the state goes on";
        EXPECT_EQ(results, Lines{"AB"}) << c.name;
    }
    alarm(0);
}

// What a hostile author tries inside a run: each comes back as false with the limit's message
// within a second, and the state goes on.
TEST_F(ModsLuaSandbox, EscapesEndWithTheLimitsMessage) {
    // The before and run parts are compiled as separate chunks, so anything they share has to be a
    // Lua global such as co, s or big. Building it outside the run also keeps its cost off the
    // run's limits.
    struct Case {
        const char* name;
        const char* before;  // run outside any run first
        const char* run;     // the function body run under the limits
        int instructions, kb;
        const char* message;  // part of ov_sandbox's message
    };
    // Most cases do a lot of work inside a single library call, where few Lua instructions pass. A
    // thousand inserts at the front of 300000 elements move about 300 million values, yet the loop
    // itself needs only a few thousand instructions of the 100000 allowed. The message depends on
    // the limits in force: string.rep gives "not enough memory" under a KB limit, "instruction
    // limit exceeded" under an instruction limit, and "operation too costly" with neither, when
    // the bound of one call refuses it.
    const Case cases[] = {
        {"a coroutine made before the run", "co = coroutine.create(function() while true do end end)",
         "coroutine.resume(co) while true do end", 10, 0, "instruction limit exceeded"},
        {"a coroutine made before the run, resumed only", "co = coroutine.create(function() while true do end end)",
         "coroutine.resume(co)", 10, 0, "instruction limit exceeded"},
        {"a wrapped coroutine made before the run", "w = coroutine.wrap(function() while true do end end)",
         "pcall(w)", 10, 0, "instruction limit exceeded"},
        {"a backtracking pattern", "s = string.rep('a', 40)", "string.find(s, 'a*a*a*a*a*a*a*a*b')", 100, 0,
         "instruction limit exceeded"},
        {"a backtracking pattern under a memory limit only", "s = string.rep('a', 40)",
         "string.find(s, 'a*a*a*a*a*a*a*a*b')", 0, 1024, "operation too costly"},
        {"a lazy pattern over a long subject", "s = string.rep('a', 200000)", "string.gsub(s, '.-b', '')", 100, 0,
         "instruction limit exceeded"},
        {"gmatch over a long subject", "s = string.rep('a', 200000)", "for w in string.gmatch(s, 'a-b') do end",
         100, 0, "instruction limit exceeded"},
        {"a balanced match over a long subject", "s = string.rep('(', 100000)", "string.match(s, '%b()x')", 100, 0,
         "instruction limit exceeded"},
        {"a back reference over a long subject", "s = string.rep('a', 100000)", "string.match(s, '(a*)%1b')", 100,
         0, "instruction limit exceeded"},
        {"string.rep of an empty string", "", "string.rep('', 2^31 - 1)", 100, 0, "instruction limit exceeded"},
        {"string.rep past the memory limit", "", "string.rep('x', 2^26)", 0, 1024, "not enough memory"},
        {"string.rep past the bound of one call", "", "string.rep('x', 2^31 - 1)", 0, 0, "operation too costly"},
        {"string.rep under an instruction limit only", "", "string.rep('x', 2^28)", 100, 0,
         "instruction limit exceeded"},
        {"table.concat of a table made before the run", "big = {} for k = 1, 300000 do big[k] = 'x' end",
         "table.concat(big)", 100, 0, "instruction limit exceeded"},
        {"table.concat over a huge range", "", "table.concat({}, '', 1, 2^31)", 100, 0,
         "instruction limit exceeded"},
        {"table.sort of a table made before the run", "big = {} for k = 1, 300000 do big[k] = -k end",
         "table.sort(big)", 100, 0, "instruction limit exceeded"},
        {"inserts at the front of a table made before the run", "big = {} for k = 1, 300000 do big[k] = k end",
         "for k = 1, 1000 do table.insert(big, 1, k) end", 100, 0, "instruction limit exceeded"},
        {"removals from the front of a table made before the run", "big = {} for k = 1, 300000 do big[k] = k end",
         "for k = 1, 1000 do table.remove(big, 1) end", 100, 0, "instruction limit exceeded"},
        {"string.upper of a string made before the run", "s = string.rep('a', 2^24)",
         "for k = 1, 100 do string.upper(s) end", 100, 0, "instruction limit exceeded"},
        {"parameters under new keys", "",
         "local v = string.rep('p', 100000) for k = 1, 1000 do ov_param_set('key' .. k, v) end", 0, 1024,
         "not enough memory"},
        {"one huge parameter", "v = string.rep('p', 2^21)", "ov_param_set('huge', v)", 0, 0,
         "value too large"},
        {"ov_sandbox(f, 0, 0) inside a run", "", "ov_sandbox(function() while true do end end, 0, 0)", 10, 0,
         "instruction limit exceeded"},
    };
    alarm(60);  // a charge that fails to stop a call ends the program rather than hanging the suite
    for (const Case& c : cases) {
        ASSERT_EQ(run(c.before), 0) << c.name << ": " << error_text;
        // The body is pasted between "function()" and "end", so it must be complete statements.
        // The two limits follow as plain numbers.
        std::string code = std::string("return ov_sandbox(function() ") + c.run + " end, " +
                           std::to_string(c.instructions) + ", " + std::to_string(c.kb) + ")";
        // In the CPU time of the call, which a busy machine does not stretch.
        double start = load_proof::thread_cpu_seconds();
        ASSERT_EQ(run(code), 0) << c.name << ": " << error_text;
        double seconds = load_proof::thread_cpu_seconds() - start;
        EXPECT_LT(seconds, 1.0) << c.name << ": CPU seconds";
        // A run that succeeds returns only "true", so a count other than two means the limit did
        // not stop it. The message then shows the first result, and the empty check keeps it from
        // reading past the end.
        ASSERT_EQ(results.size(), 2u) << c.name << ": " << (results.empty() ? "" : results[0]);
        EXPECT_EQ(results[0], "false") << c.name;
        EXPECT_TRUE(contains(results[1], c.message)) << c.name << ": " << results[1];
        EXPECT_EQ(limits.limit, 0u) << c.name;
        EXPECT_EQ(limits.hook_limit, 0u) << c.name;
        // The work charged for library calls and the count of runs must return to zero along with
        // the limits, or the next run would start with part of its allowance already spent.
        EXPECT_EQ(limits.charged, 0u) << c.name;
        EXPECT_EQ(limits.runs, 0) << c.name;
        // Assigning a single nil to five names clears them all, which lets the large strings and
        // tables of this case be collected. Filling 100000 entries and calling a string method
        // then shows that neither the memory limit nor the missing methods outlive the run.
        ASSERT_EQ(run("co, w, s, big, v = nil local t = {} for k = 1, 100000 do t[k] = k end "
                      "return ('ab'):upper(), #t"),
                  0)
            << c.name << ": " << error_text;
        EXPECT_EQ(results, (Lines{"AB", "100000"})) << c.name << ": the state goes on";
    }
    alarm(0);
}

// The worst-case work of a pattern call, worked out by hand: starting places x the choices of the
// repeated items x the pattern's items (one more than those matched).
TEST(ModsLuaCostly, PatternSteps) {
    // may_anchor says whether a leading "^" ties the match to the first place. When it is false,
    // "^" counts as an ordinary item and every starting place is tried.
    struct Case {
        const char* subject;
        const char* pattern;
        bool may_anchor;
        double steps;
    };
    // A subject of n characters has n + 1 starting places, and a repeated item can take 0 to n
    // characters, so it has n + 1 choices. The trim pattern on six characters is anchored: one
    // start, 7 choices for each of three repeated items, and 3 + 1 items, giving 1372. Captures
    // and the final "$" add no item. "%b()" counts as a repeated item, so "(a)" gives 4 starts x 4
    // choices x 2.
    const Case cases[] = {
        {"0123456789", "abc", true, 11 * 4},         // 11 starts, no choices
        {"aaaa", "^a*b", true, 1 * 5 * 3},           // anchored; a* takes 0 to 4
        {"aaaa", "^a*b", false, 5 * 5 * 4},          // gmatch: "^" is one more item
        {"  ab  ", "^%s*(.-)%s*$", true, 7 * 7 * 7 * 4},
        {"(a)", "%b()", true, 4 * 4 * 2},
    };
    for (const Case& c : cases) {
        // Comparing doubles for equality is sound here because the products are small whole
        // numbers, which a double holds exactly.
        EXPECT_EQ(costly_pattern_steps(c.subject, strlen(c.subject), c.pattern, strlen(c.pattern), c.may_anchor),
                  c.steps)
            << c.pattern << " on " << c.subject;
    }
    // Eight repeated items over 40 characters share them: at best 5 each, 6^8 ways from each of 41
    // starts, over the bound of one call.
    std::string as(40, 'a');
    // 17 is the length of the pattern: eight pairs of "a*" and the final "b".
    double steps = costly_pattern_steps(as.data(), as.size(), "a*a*a*a*a*a*a*a*b", 17, true);
    // The factor 10 is the nine items plus one, and the product is 688,642,560 steps.
    EXPECT_EQ(steps, 41.0 * 1679616 * 10);
    // This ties the estimate to the bound. The same pattern and subject appear in the escape cases
    // with only a memory limit, where passing this bound is what yields "operation too costly".
    EXPECT_GT(steps, SANDBOX_CALL_STEPS_MAX);
}

// Lua's own format refuses widths and precisions of more than two digits.
TEST_F(ModsLuaSandbox, FormatWidthsStayBounded) {
    // 100 is the smallest width with three digits, and the next check does the same for the
    // precision.
    EXPECT_NE(run("return string.format('%100d', 1)"), 0);
    EXPECT_TRUE(contains(error_text, "invalid format")) << error_text;
    EXPECT_NE(run("return string.format('%.100f', 1)"), 0);
    // The largest two-digit width and precision must still be accepted, which shows that the third
    // digit is what the two calls above were refused for.
    ASSERT_EQ(run("return #string.format('%99.99f', 1)"), 0) << error_text;
}

// The mod's own code keeps the library's results: the wrappers charge, they do not change.
TEST_F(ModsLuaSandbox, WrappedFunctionsGiveTheLibrarysResults) {
    // These chunks run outside any sandbox run, so method calls such as ('Ab'):upper() are
    // available and reach the same wrapped functions.
    struct Case {
        const char* code;
        Lines results;
    };
    // Several cases depend on arguments getting through the wrapper. Without the plain flag, '.'
    // would match at 1 instead of 2, and without the start index, concat would begin at 1. In the
    // table case {3, 1, 2} is sorted, gains 0 at the front and 9 at the end, and loses both again,
    // leaving "123". In '[]]' a bracket directly after the opening one is a literal member of the
    // set, so the match is the third character.
    const Case cases[] = {
        {"return string.find('hello world', 'o w')", {"5", "7"}},
        {"return string.find('a.b', '.', 1, true)", {"2", "2"}},
        {"return ('  trim me  '):match('^%s*(.-)%s*$')", {"trim me"}},
        {"return string.gsub('a,b,,c', ',', ';')", {"a;b;;c", "3"}},
        {"local t = {} for w in ('one two'):gmatch('%a+') do t[#t + 1] = w end return table.concat(t, '+')",
         {"one+two"}},
        {"return string.rep('ab', 3, '-')", {"ab-ab-ab"}},
        {"return table.concat({1, 2, 3}, ', ', 2)", {"2, 3"}},
        {"local t = {3, 1, 2} table.sort(t) table.insert(t, 1, 0) table.insert(t, 9) "
         "return table.remove(t, 1), table.remove(t), table.concat(t)",
         {"0", "9", "123"}},
        {"return ('Ab'):upper(), ('Ab'):lower(), ('Ab'):reverse()", {"AB", "ab", "bA"}},
        {"return string.match('key = value', '(%w+)%s*=%s*(%w+)')", {"key", "value"}},
        {"return string.find('[x]', '[]]')", {"3", "3"}},
        {"local co = coroutine.wrap(function(a) local b = coroutine.yield(a + 1) return b * 2 end) "
         "return co(1), co(5)",
         {"2", "10"}},
        {"local co = coroutine.create(function() error('inside') end) "
         "local ok, m = coroutine.resume(co) return ok, m:match('inside') ~= nil",
         {"false", "true"}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(run(c.code), 0) << c.code << ": " << error_text;
        EXPECT_EQ(results, c.results) << c.code;
    }
    // A wrapped coroutine's error reaches its caller with the position, as the library gives it.
    EXPECT_NE(run("coroutine.wrap(function() error('deep') end)()"), 0);
    EXPECT_TRUE(contains(error_text, "deep")) << error_text;
}

// The shared metatable of item proxies cannot carry a finalizer onto new proxies: a finalizer
// runs where neither a run's limits nor the watchdog reach.
TEST_F(ModsLuaSandbox, ItemProxiesGetNoFinalizer) {
    // The embedded files form an array closed by a row whose name is null. The loop tests the name
    // before comparing it, so it stops at that row if mod_api.lua is absent.
    const ModsEmbed* row = mods_embed;
    while (row->name && strcmp(row->name, "mod_api.lua") != 0) row++;
    ASSERT_NE(row->name, nullptr);
    // The decoded text runs outside any run, so the proxy functions and their metatable are in
    // place before the setups try to change them.
    std::string text = _mods_embed_decode(row->data, row->data_size);
    ASSERT_EQ(run(text), 0) << error_text;
    // The first setup adds a field to the existing metatable, the second replaces the global that
    // names it. A guard against one alone would miss the other.
    const char* setups[] = {"_ov_object_meta.__gc = function() while true do end end",
                            "_ov_object_meta = {__gc = function() while true do end end}"};
    // Each setup asks for a proxy with a number of its own, 7 and then 8, so the second check
    // cannot be answered by a proxy made for the first.
    int n = 7;
    for (const char* setup : setups) {
        // Only the chunk itself has to succeed. Whether the setup is refused or merely has no
        // effect is left open, and the metatable check below decides.
        ASSERT_EQ(run(std::string("return ov_sandbox(function() ") + setup + " end, 10, 0)"), 0) << error_text;
        // debug.getmetatable ignores a __metatable field and rawget ignores __index, so this reads
        // the field that is really there.
        ASSERT_EQ(run("return rawget(debug.getmetatable(_ov_object(" + std::to_string(n++) + ")), '__gc')"), 0)
            << error_text;
        EXPECT_EQ(results, Lines{"nil"}) << setup;
    }
}

// A coroutine made in a run inherits its hook; resumed after the run it must run to its end.
TEST_F(ModsLuaSandbox, CoroutineMadeInARunRunsToItsEndAfterIt) {
    // The coroutine is kept in the global co, so it outlives the run that made it.
    struct Case {
        const char* run_end;  // what the run does after making the coroutine
        const char* outcome;
    };
    // The first run ends normally, the second is stopped by its limit. The coroutine must be
    // usable after both.
    const Case cases[] = {{"", "true"}, {"while true do end", "false"}};
    for (const Case& c : cases) {
        ASSERT_EQ(run(std::string("co = nil local ok = ov_sandbox(function() "
                                  "  co = coroutine.create(function() for k = 1, 100000 do end return 'done' end) ") +
                      c.run_end + " end, 1, 0) return ok"),
                  0)
            << error_text;
        EXPECT_EQ(results, Lines{c.outcome}) << c.run_end;
        // The coroutine loops 100000 times, far beyond the 1000 instructions of the run it was
        // made in. If the inherited hook still enforced that limit, resume would return false
        // here.
        ASSERT_EQ(run("return coroutine.resume(co)"), 0) << error_text;
        EXPECT_EQ(results, (Lines{"true", "done"})) << c.run_end;
    }
}

// A wrong argument raises a Lua error in the caller, unlike a failure inside the sandboxed
// function, which comes back as false and a message.
TEST_F(ModsLuaSandbox, ArgumentErrors) {
    struct Case {
        const char* code;
        const char* message_part;
    };
    // ov_sandbox takes exactly three arguments. For ov_compile an explicit nil environment is
    // refused, although leaving it out is allowed. The doubled backslash leaves "\27Lua" for Lua
    // to read, which is the opening of a precompiled chunk, so ov_compile accepts source text
    // only.
    const Case cases[] = {
        {"ov_sandbox(function() end, 1)", "incorrect number of arguments"},
        {"ov_sandbox(function() end, 1, 1, 1)", "incorrect number of arguments"},
        {"ov_sandbox('f', 1, 1)", "bad argument #1"},
        {"ov_sandbox(function() end, 'x', 1)", "bad argument #2"},
        {"ov_sandbox(function() end, 1, nil)", "bad argument #3"},
        {"ov_compile(5)", "bad argument #1"},
        {"ov_compile('return 1', nil)", "bad argument #2"},
        {"ov_compile('\\27Lua')", "invalid string"},
    };
    for (const Case& c : cases) {
        EXPECT_NE(run(c.code), 0) << c.code;
        EXPECT_TRUE(contains(error_text, c.message_part)) << c.code << ": " << error_text;
        EXPECT_EQ(limits.limit, 0u);
        // A refused call must not have taken the string methods away, since no run follows that
        // would put them back.
        ASSERT_EQ(run("return ('ab'):upper()"), 0) << c.code << ": string methods stay";
    }
    EXPECT_NE(run("ov_sandbox(function() end, 1)"), 0);
    // The whole text is compared here rather than a part, so a position in front of the message
    // would fail the test.
    EXPECT_EQ(error_text, "incorrect number of arguments") << "no position prefix";
}

TEST_F(ModsLuaSandbox, Compile) {
    struct Case {
        const char* code;
        Lines results;
    };
    // A syntax error is returned as nil and a message, not raised. A given table replaces the
    // globals entirely, so print and y are nil and only x is seen; without one the chunk reads the
    // real globals. Further arguments are ignored, and empty source compiles to a function that
    // returns nothing.
    const Case cases[] = {
        {"local f, m = ov_compile('x = = 1') return f, m:match('^%[string \"script\"%]:1:') ~= nil",
         {"nil", "true"}},
        {"y = 7 local f = ov_compile('return print, y, x', {x = 5}) return f()", {"nil", "nil", "5"}},
        {"y = 7 local f = ov_compile('return y') return f()", {"7"}},
        {"return ov_compile('return 1', {}, 'ignored')()", {"1"}},
        {"return ov_compile('')()", {}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(run(c.code), 0) << c.code << ": " << error_text;
        EXPECT_EQ(results, c.results) << c.code;
    }
}

// The function is called directly rather than through run, so little is allocated between its
// reading of the heap size and the one it is compared with.
TEST_F(ModsLuaSandbox, StatsBeforeAnyRun) {
    lua_pushcfunction(L, lua_sandbox_stats);
    lua_call(L, 0, 2);
    // With no run to report on, the second result is the size of the whole Lua heap in KB, the
    // unit that LUA_GCCOUNT also uses.
    int kb = lua_gc(L, LUA_GCCOUNT, 0);
    EXPECT_EQ(lua_tointegerx(L, -2, nullptr), 0);
    EXPECT_EQ(lua_tointegerx(L, -1, nullptr), kb);
    EXPECT_GT(kb, 0);
    lua_pop(L, 2);
}

TEST_F(ModsLuaSandbox, StatsShowTheRunsGrowth) {
    // Garbage collected during the run would be counted against its growth.
    lua_gc(L, LUA_GCCOLLECT, 0);
    // The string is stored in a global so that it still counts as growth when the run ends. It is
    // 64 * 1024 bytes, hence the lower bound of 64 KB below.
    ASSERT_EQ(run("keep = nil return ov_sandbox(function() keep = string.rep('k', 64 * 1024) end, 0, 1000)"), 0);
    ASSERT_EQ(run("return ov_sandbox_stats()"), 0);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], "0") << "no instruction limit, no count";
    EXPECT_GE(std::stoi(results[1]), 64);
    // The upper bound leaves room for working copies and small objects made along the way, but
    // would catch a figure in bytes.
    EXPECT_LT(std::stoi(results[1]), 200);
}

// Runs the check in a child process whose address space may grow by at most `headroom` bytes,
// so a request the limit fails to refuse cannot take the machine's memory. The check gives 0
// when it holds, else a code of its own.
int in_child(unsigned long long headroom, const std::function<int()>& check) {
    // The child inherits a copy of any buffered output, so the buffers are emptied first to keep
    // text from appearing twice.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        unsigned long long size_kb = 0;
        FILE* status = fopen("/proc/self/status", "r");
        char line[256];
        // The limit covers the whole address space, so the child first needs its present size. If
        // the line is not found, size_kb stays 0 and the child gives up with code 90.
        while (status && fgets(line, sizeof(line), status))
            if (sscanf(line, "VmSize: %llu kB", &size_kb) == 1) break;
        if (status) fclose(status);
        struct rlimit limit;
        // VmSize is in kB. A child of 100000 kB with 512 MiB of headroom gets 102,400,000 +
        // 536,870,912 = 639,270,912 bytes.
        limit.rlim_cur = limit.rlim_max = size_kb * 1024 + headroom;
        if (size_kb == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(90);
        // The child leaves through _exit, so it never returns into the test runner and does not
        // run the parent's exit handlers.
        _exit(check());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST_F(ModsLuaSandbox, StringOver4GiBUnderASmallLimitIsRefused) {
    // The forked child works on its own copy of the Lua state, so the fixture's state in the
    // parent stays as it was.
    int code = in_child(512ull << 20, [this]() {
        uint64_t before = limits.used;
        // The string would be 4 * (2^30 + 1) = 2^32 + 4 bytes. Cut to 32 bits that is 4, which
        // would fit under the 1 KB limit.
        if (run("big = nil "
                "local ok, m = ov_sandbox(function() big = string.rep('xxxx', 2^30 + 1) end, 0, 1) "
                "return ok, m, ov_sandbox_stats()") != 0)
            return 1;
        if (results != Lines{"false", "not enough memory", "0", "0"}) {
            // Only the exit code reaches the parent, so the child prints the results itself.
            for (auto& r : results) fprintf(stderr, "[%s]\n", r.c_str());
            return 2;
        }
        // The refused size must not have been added to the count. 4096 bytes are allowed for the
        // chunk and its small strings.
        if (limits.used > before + 4096) return 3;
        return 0;
    });
    EXPECT_EQ(code, 0);
}

TEST(ModsLuaAllocator, RequestsBeyond4GiBNeverPassASmallLimit) {
    // The heap may grant 6 GiB of untouched address space here: only the limit refuses.
    int code = in_child(6ull << 30, []() {
        // With 100 bytes used and a ceiling of 1124, exactly 1024 bytes are free.
        SandboxLimits limits;
        limits.used = 100;
        limits.limit = 1124;
        // In 32 bits the first two sizes would shrink to 1 and 16. The last one wraps in 64 bits
        // when added to the 100 bytes in use, giving 35, so a plain sum compared with the ceiling
        // would let it through.
        const size_t sizes[] = {(size_t(1) << 32) + 1, (size_t(1) << 32) + 16, size_t(5) << 30, SIZE_MAX - 64};
        // Each size has two codes, 10 and 11 for the first up to 16 and 17 for the last, so the
        // exit code tells both the size and the check that failed.
        int code = 10;
        for (size_t size : sizes) {
            // When Lua's allocator is given no block, the third argument is the kind of object and
            // not an old size, so it must not enter the count.
            if (_sandbox_l_alloc(&limits, nullptr, LUA_TSTRING, size) != nullptr) return code;
            if (limits.used != 100) return code + 1;
            code += 2;
        }
        void* block = _sandbox_l_alloc(&limits, nullptr, LUA_TSTRING, 16);
        if (!block || limits.used != 116) return 30;
        // A refused growth must leave the old block valid and still counted at 16 bytes, because
        // Lua goes on using it.
        if (_sandbox_l_alloc(&limits, block, 16, (size_t(1) << 32) + 16) != nullptr) return 31;
        if (limits.used != 116) return 32;
        // A new size of 0 frees the block, which takes its 16 bytes off the count again.
        _sandbox_l_alloc(&limits, block, 16, 0);
        if (limits.used != 100) return 33;
        return 0;
    });
    EXPECT_EQ(code, 0);
}

TEST(ModsLuaAllocator, CountsWithoutALimit) {
    SandboxLimits limits;
    // The count is exactly 100, which shows that the LUA_TTABLE tag was not subtracted as if it
    // were an old size.
    void* block = _sandbox_l_alloc(&limits, nullptr, LUA_TTABLE, 100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(limits.used, 100u);
    block = _sandbox_l_alloc(&limits, block, 100, 40);  // a shrink
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(limits.used, 40u);
    limits.limit = 40;  // at the ceiling: a shrink still passes, growth does not
    // Growing by a single byte is over the ceiling. The null result means refusal, and the block
    // stays in use for the shrink that follows.
    EXPECT_EQ(_sandbox_l_alloc(&limits, block, 40, 41), nullptr);
    block = _sandbox_l_alloc(&limits, block, 40, 8);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(limits.used, 8u);
    // Here null is the normal result of freeing and no sign of failure.
    EXPECT_EQ(_sandbox_l_alloc(&limits, block, 8, 0), nullptr);
    EXPECT_EQ(limits.used, 0u);
}

}  // namespace
