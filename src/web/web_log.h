// The log lines that requests cause, a stranger's as well as a client's: each address has a share of
// them and all together a budget, so that no flood fills the log and no one source crowds out the
// others' lines; the lines left out are counted in a line of their own.
#pragma once

#include <chrono>
#include <mutex>
#include <string>

#include "ryn_log.h"
#include "web_limit.h"

struct WebLogBudget {
    WebLimit per_address;  // each address's share
    WebLimit all;          // every address's together
    std::mutex mutex;
    long left_out = 0;           // since the last count line
    std::string left_out_last;   // the address of the last line left out
    std::chrono::steady_clock::time_point told;
};

// An address's share: a burst, then one line in 5 s; all lines together: a burst, then 10 a second.
enum { WEB_LOG_ADDRESS_BURST = 10, WEB_LOG_ALL_BURST = 100, WEB_LOG_ALL_PER_SECOND = 10 };
constexpr double WEB_LOG_ADDRESS_PER_SECOND = 0.2;
// The count of lines left out is told at most this often.
constexpr int WEB_LOG_TELL_MS = 1000;

// The host's budget.
WebLogBudget& web_log_budget();
// Whether a line caused by address may be written at now; a line that may not is counted.
bool web_log_allow(WebLogBudget& budget, const std::string& address, std::chrono::steady_clock::time_point now);
// Writes a line (as ryn_iprintf, naming the call's place) caused by a request from address when the
// host's budget allows it. Lines of the host's own that requests bring about (the database failing, no
// hash worker free) have address "".
#define web_log_caused(address, ...)                                                  \
    do {                                                                              \
        if (web_log_allow(web_log_budget(), (address), std::chrono::steady_clock::now())) \
            ryn_iprintf(__VA_ARGS__);                                                 \
    } while (0)
// Writes how many lines were left out since the last such line, when some were and WEB_LOG_TELL_MS
// has passed (at once with `at_stop`); the event thread calls it often.
void web_log_tell_left_out(WebLogBudget& budget, std::chrono::steady_clock::time_point now, bool at_stop = false);
