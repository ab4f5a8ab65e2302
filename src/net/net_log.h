// How what a client sent may appear in the server's log: escaped and cut short, in lines held to a
// budget so that no client can fill the log or start a line of its own.
#pragma once

#include <string>

#include "net_limit.h"

// Text a client sent, fit for one log line: every byte outside printable ASCII, and the backslash
// itself, as "\xNN"; at most NET_LOG_TEXT_BYTES of it, then "...".
enum { NET_LOG_TEXT_BYTES = 32 };
std::string net_log_text(const std::string& text);

// Lines that carry a client's text: a burst, then one a second; the lines left out are counted
// and told with the next line that may be written.
struct NetLogBudget {
    NetRate rate;
    int left_out = 0;
};
enum { NET_LOG_BURST = 20, NET_LOG_PER_SECOND = 1 };
// Whether such a line may be written at now (timer ms); when not, it is counted as left out.
bool net_log_allow(NetLogBudget& budget, int now);
