// Ports for servers a test starts in a child process. They come from below the system's ephemeral
// range, so no client socket of a test running beside it can be given one between the pick and the
// server's bind, and each is held by a lock file for the life of the test process, so two tests run
// at once never pick the same.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace test_ports {

constexpr int FIRST = 20000;
constexpr int COUNT = 12000;  // up to 31999: below 32768, where Linux's ephemeral ports start

// Whether a socket of the kind can take the port on every address right now.
inline bool bindable(int port, int type) {
    int s = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(s);
    return ok;
}

// A port free for UDP and TCP alike, reserved for this process; 0 when none is found.
inline int reserve() {
    const std::string folder = "/tmp/orvane-test-ports";
    mkdir(folder.c_str(), 0777);
    unsigned seed = static_cast<unsigned>(getpid()) * 2654435761u ^
                    static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int k = 0; k < COUNT; k++) {
        int port = FIRST + static_cast<int>((seed + static_cast<unsigned>(k) * 7919u) % COUNT);
        std::string lock = folder + "/" + std::to_string(port);
        int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) continue;
        // A lock is taken per open file, so this process cannot take its own port twice either.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            continue;
        }
        if (bindable(port, SOCK_DGRAM) && bindable(port, SOCK_STREAM)) return port;  // fd stays open: held
        close(fd);
    }
    return 0;
}

}  // namespace test_ports
