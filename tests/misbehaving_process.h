// The peak memory of a program run by a test: ended with SIGTERM as a host would end it, and reaped
// with its resource usage.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "net_program_fixture.h"

// The program's peak resident memory in KB once SIGTERM has ended it; -1 when it had ended before or
// does not end before a deadline only a hang reaches.
inline long misbehaving_stop_for_peak_kb(net_program::Program& program) {
    if (program.pid <= 0 || program.status != -2) return -1;
    kill(program.pid, SIGTERM);
    auto end = net_program::Clock::now() + load_proof::hang_guard_s(10);
    while (net_program::Clock::now() < end) {
        rusage usage{};
        if (wait4(program.pid, &program.raw, WNOHANG, &usage) == program.pid) {
            program.status = WIFEXITED(program.raw) ? WEXITSTATUS(program.raw) : -1;
            return usage.ru_maxrss;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}
