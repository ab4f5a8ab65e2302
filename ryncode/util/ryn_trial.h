// Trial runs: work on input the program does not trust is done first in a forked child process with
// a CPU limit, a memory ceiling and a time limit, so that a crash or hang there costs only the child.
#pragma once

struct TrialLimits {
    int cpu_seconds;     // CPU time the child may use
    int wait_ms;         // how long the parent waits before it kills the child
    long long memory;    // bytes the child may map beyond what the process maps at the fork
};

enum TrialVerdict {
    TRIAL_PASSED,     // the work ran to its end and said yes
    TRIAL_FAILED,     // the work ran to its end and said no
    TRIAL_CRASHED,    // the child died of a signal (detail) or exited otherwise (detail = -status)
    TRIAL_TIMED_OUT,  // the child ran out of CPU time or was killed after wait_ms
    TRIAL_NOT_RUN,    // no child could be started: nothing is known about the input
};

struct TrialResult {
    TrialVerdict verdict;
    int detail;  // the signal of a crash, errno when not run
};

// Runs work(arg) in a child that has default signal dispositions, no core file and the limits,
// then leaves with _exit: it touches nothing of the parent's but what work does. The parent
// blocks until the child ends or wait_ms passes. Main thread; other threads keep running.
TrialResult trial_run(bool (*work)(void* arg), void* arg, const TrialLimits& limits);

// When set, called first thing in every child after its limits are set (a fuzz target takes the
// fuzzer's crash reporting out of the child there: the child's end is the verdict, not a finding).
extern void (*_trial_child_hook)();

// Children started so far (tests see that a verdict was reused rather than made again).
extern int _trial_started;
