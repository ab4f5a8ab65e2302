// Trial runs of work on untrusted input in a forked child process.
#include "ryn_trial.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int _trial_started = 0;
void (*_trial_child_hook)() = nullptr;

// The child's exit code when the work said no; sanitizers and the C library leave with 1 on errors.
enum { TRIAL_EXIT_NO = 86 };

// The bytes the process maps now: the child's ceiling counts from here, as sanitizers map a lot.
static long long _trial_mapped_bytes() {
    FILE* f = fopen("/proc/self/statm", "r");
    if (!f) return 0;
    long long pages = 0;
    if (fscanf(f, "%lld", &pages) != 1) pages = 0;
    fclose(f);
    return pages * sysconf(_SC_PAGESIZE);
}

static long long _trial_now_ms() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The child's side: only async-signal-safe calls, then the work, then _exit. Another thread may have
// held a lock at the fork; the work must not need one it cannot get (the parent's wait ends that).
[[noreturn]] static void _trial_child(bool (*work)(void*), void* arg, const TrialLimits& limits, long long ceiling) {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_UNBLOCK, &all, nullptr);
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &plain, nullptr);
    rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    rlim_t cpu = static_cast<rlim_t>(limits.cpu_seconds > 0 ? limits.cpu_seconds : 1);
    rlimit cpu_limit = {cpu, cpu + 1};
    setrlimit(RLIMIT_CPU, &cpu_limit);
    if (ceiling > 0) {
        rlimit memory = {static_cast<rlim_t>(ceiling), static_cast<rlim_t>(ceiling)};
        setrlimit(RLIMIT_AS, &memory);
    }
    if (_trial_child_hook) _trial_child_hook();
    _exit(work(arg) ? 0 : TRIAL_EXIT_NO);
}

static TrialResult _trial_status(int status) {
    if (WIFEXITED(status)) {
        int code = WEXITSTATUS(status);
        if (code == 0) return {TRIAL_PASSED, 0};
        if (code == TRIAL_EXIT_NO) return {TRIAL_FAILED, 0};
        return {TRIAL_CRASHED, -code};
    }
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        return {sig == SIGXCPU ? TRIAL_TIMED_OUT : TRIAL_CRASHED, sig};
    }
    return {TRIAL_CRASHED, 0};
}

// Waits up to wait_ms for the child to end: 1 when it ended (status set), 0 when it still runs, -1
// when it is no longer this process's to wait for. Its end wakes the wait through a process
// descriptor; without one, short sleeps instead.
static int _trial_wait(pid_t pid, int wait_ms, int* status) {
    int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    long long deadline = _trial_now_ms() + wait_ms;
    long pause_us = 100;
    int outcome = 0;
    for (;;) {
        pid_t done = waitpid(pid, status, WNOHANG);
        if (done == pid) {
            outcome = 1;
            break;
        }
        if (done < 0 && errno != EINTR) {
            outcome = -1;
            break;
        }
        long long left = deadline - _trial_now_ms();
        if (left <= 0) break;
        if (ended >= 0) {
            pollfd wait = {ended, POLLIN, 0};
            poll(&wait, 1, static_cast<int>(left < 1000 ? left : 1000));
        } else {
            timespec pause = {0, pause_us * 1000};
            nanosleep(&pause, nullptr);
            if (pause_us < 20000) pause_us *= 2;
        }
    }
    if (ended >= 0) close(ended);
    return outcome;
}

TrialResult trial_run(bool (*work)(void*), void* arg, const TrialLimits& limits) {
    long long ceiling = limits.memory > 0 ? _trial_mapped_bytes() + limits.memory : 0;
    pid_t pid = fork();
    if (pid < 0) return {TRIAL_NOT_RUN, errno};
    if (pid == 0) _trial_child(work, arg, limits, ceiling);
    ++_trial_started;

    int status = 0;
    int waited = _trial_wait(pid, limits.wait_ms, &status);
    if (waited < 0) return {TRIAL_CRASHED, 0};
    if (waited == 0) {
        kill(pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return {TRIAL_TIMED_OUT, SIGKILL};
    }
    return _trial_status(status);
}
