// Entry point of orvane-web: reads the options, opens the database, serves until SIGINT or SIGTERM.
#include <malloc.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ryn_log.h"
#include "web_host.h"
#include "web_http.h"
#include "web_log.h"

int main(int argc, char** argv) {
    WebConfig config;
    if (!web_config_args(argc, argv, config)) {
        ryn_iprintf("usage: orvane-web [-port N] [-bind ADDR] [-db FILE|postgresql://...] [-secret-file F] [-game HOST:PORT] "
                    "[-sync DIR] "
                    "[-store FILE] [-create-limit BURST/PER_HOUR] [-guest-limit BURST/PER_MINUTE]\n");
        return 2;
    }
    // The stop signals wait for one thread; every other thread, the workers too, has them blocked.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    signal(SIGPIPE, SIG_IGN);

    // Large buffers (replies, sync files) are mapped and unmapped on their own, so the memory of a burst
    // goes back when it is over rather than staying in the allocator's heaps.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);

    WebHost host;
    if (!web_host_open(host, config)) return 1;
    // Port 0 takes any free port; the line below names it.
    WebHttp* http = web_http_start(host, config.bind, config.port, config.threads);
    if (!http) {
        ryn_iprintf("orvane-web: cannot listen on %s:%d\n", config.bind.c_str(), config.port);
        return 1;
    }
    std::atomic<bool> stopping{false};
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stops, &sig);
        stopping = true;
        web_http_stop(http);
    });
    ryn_iprintf("orvane-web: listening on %s:%d\n", config.bind.c_str(), web_http_port(http));
    web_http_run(http);
    if (!stopping) pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    web_http_free(http);
    web_log_tell_left_out(web_log_budget(), std::chrono::steady_clock::now(), true);
    ryn_iprintf("orvane-web: stopped\n");
    return 0;
}
