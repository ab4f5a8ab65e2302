// Time in tests that a busy machine cannot break: a wait for a state gets a deadline only a hang
// reaches, and a bound that is a test's point is taken in CPU time, which other programs on the same
// cores do not stretch.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace load_proof {

// A wait that takes `quiet` on an idle machine may take many times that beside other builds and tests
// on the same cores under a sanitizer: its deadline is far past both, so that only a hang reaches it.
// (CTest ends a test program after 300 s in all.)
// A wait of nothing is a look at the state now, and stays one.
inline std::chrono::milliseconds hang_guard(std::chrono::milliseconds quiet) {
    if (quiet.count() <= 0) return std::chrono::milliseconds(0);
    return std::max(quiet * 6, std::chrono::milliseconds(60000));
}
inline std::chrono::milliseconds hang_guard_ms(long quiet_ms) { return hang_guard(std::chrono::milliseconds(quiet_ms)); }
inline std::chrono::milliseconds hang_guard_s(long quiet_seconds) { return hang_guard(std::chrono::seconds(quiet_seconds)); }

// Seconds of CPU the process has used so far, all its threads, user and system; -1 once it is gone.
inline double cpu_seconds_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command's name may hold spaces and parentheses: the fields start after its last ')'.
    size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) return -1;
    std::istringstream fields(stat.substr(name_end + 1));
    std::string skipped;
    for (int field = 3; field <= 13; field++) fields >> skipped;
    long long user = 0, system = 0;
    if (!(fields >> user >> system)) return -1;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Seconds of CPU in a child's usage as wait4 gives it at its end.
inline double cpu_seconds_of(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline double cpu_seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}
// This thread's CPU seconds so far: the work of a frame, whatever else the machine runs meanwhile.
inline double thread_cpu_seconds() { return cpu_seconds(CLOCK_THREAD_CPUTIME_ID); }
// This process's CPU seconds so far, all its threads.
inline double process_cpu_seconds() { return cpu_seconds(CLOCK_PROCESS_CPUTIME_ID); }

// The share of a core a busy thread gets now (1 on an idle machine, about a third beside four busy
// loops on two cores): spins for `spin_ms` of wall time and sees how much of it was its own.
inline double core_share(long spin_ms = 300) {
    double cpu_from = thread_cpu_seconds();
    auto from = std::chrono::steady_clock::now();
    auto until = from + std::chrono::milliseconds(spin_ms);
    while (std::chrono::steady_clock::now() < until) {
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    double share = (thread_cpu_seconds() - cpu_from) / wall;
    return share < 0.05 ? 0.05 : share > 1 ? 1 : share;
}

}  // namespace load_proof
