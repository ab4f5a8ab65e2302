// The watchdog over a mod's own code: endless Lua loops of every kind stopped after the limit or at
// a signal with the state usable after, and the process ended with its own status when a call or
// a finalizer sits where no hook reaches.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "load_proof.h"
#include "mods_lua_fixture.h"
#include "mods_watchdog.h"

namespace {

using Clock = std::chrono::steady_clock;
using ModsWatchdog = ModsLuaTest;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

const char* const STUCK[] = {
    "while true do end",
    "while true do pcall(function() while true do end end) end",
    "while true do coroutine.resume(coroutine.create(function() while true do end end)) end",
    "while true do pcall(coroutine.wrap(function() while true do pcall(function() while true do end end) end end)) end",
    "coroutine.resume(early)",
    "while true do ov_sandbox(function() while true do end end, 0, 0) end",
    "while true do ov_sandbox(function() ov_sandbox(function() while true do end end, 0, 0) end, 1000000, 0) end",
};

TEST_F(ModsWatchdog, StopsEveryKindOfEndlessLoopAfterItsLimit) {
    alarm(60);  // a watchdog that fails to stop a loop ends the program rather than hanging the suite
    for (const char* code : STUCK) {
        ASSERT_EQ(run("early = coroutine.create(function() while true do end end)"), 0) << error_text;
        // The limit is on the wall clock, which load only lengthens; the loop's time past it is the CPU
        // time it spun, which load does not.
        Clock::time_point start = Clock::now();
        double cpu_start = load_proof::thread_cpu_seconds();
        mods_watchdog_enter(L, 0.2);
        EXPECT_NE(run(code), 0) << code;
        mods_watchdog_leave(L);
        double took = seconds_since(start), spun = load_proof::thread_cpu_seconds() - cpu_start;
        EXPECT_TRUE(contains(error_text, "ran over its time limit")) << code << ": " << error_text;
        EXPECT_GE(took, 0.2) << code;
        EXPECT_LT(spun, 1.5) << code << ": CPU seconds until the stop";
        EXPECT_EQ(limits.stop.load(), MODS_STOP_TIME) << code;
        limits.stop.store(MODS_STOP_NONE);
        // The state goes on without any hook left, also in the coroutine the loop ran in.
        ASSERT_EQ(run("local n = 0 for k = 1, 100000 do n = n + 1 end return n"), 0) << code << ": " << error_text;
        EXPECT_EQ(results, std::vector<std::string>{"100000"}) << code;
        EXPECT_EQ(lua_gethook(L), nullptr) << code;
    }
    alarm(0);
}

TEST_F(ModsWatchdog, CallsWithinTheirLimitRunUntouched) {
    mods_watchdog_enter(L, 5);
    EXPECT_EQ(run("local n = 0 for k = 1, 1000000 do n = n + k % 3 end "
                  "local co = coroutine.wrap(function() for k = 1, 3 do coroutine.yield(k) end end) "
                  "return n, co() + co() + co()"),
              0)
        << error_text;
    mods_watchdog_leave(L);
    EXPECT_EQ(results, (std::vector<std::string>{"1000000", "6"}));
    EXPECT_EQ(limits.stop.load(), MODS_STOP_NONE);
}

TEST_F(ModsWatchdog, ASignalStopsACallWithoutATimeLimit) {
    alarm(60);
    for (const char* code : STUCK) {
        ASSERT_EQ(run("early = coroutine.create(function() while true do end end)"), 0) << error_text;
        mods_watchdog_enter(L, 0);
        std::thread signaller([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            mods_watchdog_signal();
        });
        double cpu_start = load_proof::thread_cpu_seconds();
        EXPECT_NE(run(code), 0) << code;
        mods_watchdog_leave(L);
        signaller.join();
        EXPECT_LT(load_proof::thread_cpu_seconds() - cpu_start, 1.0) << code << ": CPU seconds until the stop";
        EXPECT_TRUE(contains(error_text, "the program is ending")) << code << ": " << error_text;
        EXPECT_EQ(limits.stop.load(), MODS_STOP_SIGNAL);
        limits.stop.store(MODS_STOP_NONE);
        _mods_watchdog_signal_clear();
        ASSERT_EQ(run("return 1 + 1"), 0) << error_text;
    }
    alarm(0);
}

// The cases that end the process run in a fresh copy of this program.
class ModsWatchdogExit : public ModsLuaTest {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ModsLuaTest::SetUp();
    }
};

int sleep_in_c(lua_State*) {
    sleep(30);
    return 0;
}

TEST_F(ModsWatchdogExit, ACallStuckInCEndsTheProcessAfterTheGrace) {
    Clock::time_point start = Clock::now();
    EXPECT_EXIT(
        {
            _mods_watchdog_graces(0.3, 0.3);
            lua_register(L, "sleep_in_c", sleep_in_c);
            mods_watchdog_enter(L, 0.2);
            run("sleep_in_c()");
            _exit(0);
        },
        testing::ExitedWithCode(MODS_EXIT_STUCK), "");
    // The call sleeps 30 s: ended by the grace, the copy ends long before, however slowly it starts.
    EXPECT_LT(seconds_since(start), 20.0);
}

TEST_F(ModsWatchdogExit, ASignalEndsACallStuckInCWithinASecond) {
    EXPECT_EXIT(
        {
            lua_register(L, "sleep_in_c", sleep_in_c);
            mods_watchdog_enter(L, 0);
            std::thread([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                mods_watchdog_signal();
                // The watchdog's exit comes well before this one.
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                _exit(0);
            }).detach();
            run("sleep_in_c()");
            _exit(0);
        },
        testing::ExitedWithCode(MODS_EXIT_STUCK), "");
}

TEST_F(ModsWatchdogExit, EndlessFinalizersAtCloseEndTheProcess) {
    EXPECT_EXIT(
        {
            run("setmetatable({}, {__gc = function() while true do end end})");
            mods_watchdog_close(L, 0.3);
            _exit(0);
        },
        testing::ExitedWithCode(MODS_EXIT_STUCK), "");
    // After a signal the finalizers get under a second, whatever the limit.
    EXPECT_EXIT(
        {
            run("setmetatable({}, {__gc = function() while true do end end})");
            mods_watchdog_signal();
            mods_watchdog_close(L, 0);
            _exit(0);
        },
        testing::ExitedWithCode(MODS_EXIT_STUCK), "");
    // Finalizers that end let the close end normally.
    ASSERT_EQ(run("done = 0 for k = 1, 10 do setmetatable({}, {__gc = function() done = done + 1 end}) end"), 0);
    mods_watchdog_close(L, 1);
    L = nullptr;
}

}  // namespace
