// What the server benchmarks share: a throw-away user folder, a free loopback port and the calling
// thread's CPU clock.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

// A fresh user folder, so the consent file and log go nowhere that matters.
struct BenchFolder {
    BenchFolder() {
        char pattern[] = "/tmp/orvane-bench-XXXXXX";
        if (mkdtemp(pattern)) setenv("APPDATA", pattern, 1);
        root = pattern;
    }
    ~BenchFolder() { std::system(("rm -rf '" + root + "'").c_str()); }
    std::string root;
};

// A UDP port nobody holds right now, from the system's own pick.
inline int free_port() {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

inline double thread_cpu_ms() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}
