// Entry point of orvane-web: reads the options, opens the database, serves until SIGINT or SIGTERM.
#include <httplib.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "ryn_log.h"
#include "web_host.h"

int main(int argc, char** argv) {
    WebConfig config;
    if (!web_config_args(argc, argv, config)) {
        ryn_iprintf("usage: orvane-web [-port N] [-bind ADDR] [-db FILE|postgresql://...] [-secret-file F] [-game HOST:PORT] "
                    "[-sync DIR] "
                    "[-store FILE]\n");
        return 2;
    }
    // The stop signals wait for one thread; every other thread, the workers too, has them blocked.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    signal(SIGPIPE, SIG_IGN);

    WebHost host;
    if (!web_host_open(host, config)) return 1;
    httplib::Server server;
    web_host_routes(host, server);
    std::atomic<bool> stopping{false};
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stops, &sig);
        stopping = true;
        server.stop();
    });
    auto end_stopper = [&] {
        if (!stopping) pthread_kill(stopper.native_handle(), SIGTERM);
        stopper.join();
    };
    // Port 0 takes any free port; the line below names it.
    int port = web_host_bind(server, config.bind, config.port);
    if (port <= 0) {
        ryn_iprintf("orvane-web: cannot listen on %s:%d\n", config.bind.c_str(), config.port);
        end_stopper();
        return 1;
    }
    ryn_iprintf("orvane-web: listening on %s:%d\n", config.bind.c_str(), port);
    server.listen_after_bind();
    end_stopper();
    ryn_iprintf("orvane-web: stopped\n");
    return 0;
}
