// Trial runs in a child process: what the work says, crashes, signals the parent ignores or blocks,
// CPU and wall time limits, and the memory ceiling counted from what the process maps already.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "ryn_trial.h"

namespace {

bool say_yes(void*) { return true; }
bool say_no(void*) { return false; }

bool raise_term(void*) {
    raise(SIGTERM);
    return true;
}

bool raise_usr1(void*) {
    raise(SIGUSR1);
    return true;
}

bool spin(void*) {
    volatile unsigned long n = 0;
    for (;;) n = n + 1;
    return true;
}

bool sleep_long(void*) {
    for (;;) sleep(100);
    return true;
}

// Allocates and touches the number of mebibytes arg points to.
bool touch_mebibytes(void* arg) {
    size_t bytes = static_cast<size_t>(*static_cast<int*>(arg)) << 20;
    char* p = static_cast<char*>(malloc(bytes));
    if (!p) return false;
    memset(p, 1, bytes);
    bool touched = p[bytes - 1] == 1;
    free(p);
    return touched;
}

const TrialLimits kLimits = {5, 20000, 256LL << 20};

TEST(Trial, TheVerdictFollowsWhatTheChildDid) {
    struct Case {
        const char* what;
        bool (*work)(void*);
        TrialVerdict verdict;
        int detail;
    } cases[] = {
        {"work says yes", say_yes, TRIAL_PASSED, 0},
        {"work says no", say_no, TRIAL_FAILED, 0},
        {"work is killed by a signal", raise_term, TRIAL_CRASHED, SIGTERM},
    };
    for (const Case& c : cases) {
        int before = _trial_started;
        TrialResult result = trial_run(c.work, nullptr, kLimits);
        EXPECT_EQ(result.verdict, c.verdict) << c.what;
        EXPECT_EQ(result.detail, c.detail) << c.what;
        EXPECT_EQ(_trial_started, before + 1) << c.what;
    }
}

TEST(Trial, TheChildHasDefaultSignalDispositions) {
    // A parent that ignores one signal and blocks another: the child still dies of either.
    struct sigaction ignore = {}, old_term = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(sigaction(SIGTERM, &ignore, &old_term), 0);
    sigset_t usr1, old_mask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, &old_mask), 0);

    TrialResult term = trial_run(raise_term, nullptr, kLimits);
    TrialResult user = trial_run(raise_usr1, nullptr, kLimits);

    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    sigaction(SIGTERM, &old_term, nullptr);
    EXPECT_EQ(term.verdict, TRIAL_CRASHED);
    EXPECT_EQ(term.detail, SIGTERM);
    EXPECT_EQ(user.verdict, TRIAL_CRASHED);
    EXPECT_EQ(user.detail, SIGUSR1);
}

TEST(Trial, AChildThatRunsOnIsStopped) {
    using Clock = std::chrono::steady_clock;
    // Busy: the CPU limit ends it long before the wait would.
    Clock::time_point start = Clock::now();
    TrialResult busy = trial_run(spin, nullptr, {1, 60000, 0});
    double busy_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(busy.verdict, TRIAL_TIMED_OUT);
    EXPECT_EQ(busy.detail, SIGXCPU);
    EXPECT_LT(busy_seconds, 30.0);

    // Asleep: it uses no CPU, so the parent kills it when the wait is over.
    start = Clock::now();
    TrialResult asleep = trial_run(sleep_long, nullptr, {5, 300, 0});
    double asleep_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(asleep.verdict, TRIAL_TIMED_OUT);
    EXPECT_EQ(asleep.detail, SIGKILL);
    EXPECT_GE(asleep_seconds, 0.3);
    EXPECT_LT(asleep_seconds, 10.0);
}

TEST(Trial, TheChildCannotMapMoreThanTheCeiling) {
    int small = 8, large = 256;
    // The ceiling counts from what the process maps already, which sanitizers make huge.
    EXPECT_EQ(trial_run(touch_mebibytes, &small, {5, 20000, 64LL << 20}).verdict, TRIAL_PASSED);
    TrialResult over = trial_run(touch_mebibytes, &large, {5, 20000, 64LL << 20});
    EXPECT_NE(over.verdict, TRIAL_PASSED);
    EXPECT_NE(over.verdict, TRIAL_TIMED_OUT);
    // Without the ceiling the same work passes: the refusal above is the ceiling's.
    EXPECT_EQ(trial_run(touch_mebibytes, &large, {5, 20000, 0}).verdict, TRIAL_PASSED);
}

}  // namespace
