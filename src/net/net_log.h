// How what a client sent may appear in the server's log: escaped and cut short, in lines held to a
// budget so that no client can fill the log or start a line of its own, nor crowd out the lines of
// others.
#pragma once

#include <map>
#include <string>

#include "net_limit.h"

// Text a client sent, fit for one log line: every byte outside printable ASCII, and the backslash
// itself, as "\xNN"; at most NET_LOG_TEXT_BYTES of it, then "...".
enum { NET_LOG_TEXT_BYTES = 32 };
std::string net_log_text(const std::string& text);

// One source's share of the lines (an address): its own bucket, and when it last wrote one.
struct NetLogShare {
    NetRate rate;
    int wrote_at = 0;
    bool wrote = false;
};

// Lines that a client or a stranger causes: a burst, then one a second in all; the lines left out
// are counted and told with the next line that may be written. A source is also held to its own
// share, and one that has written nothing for NET_LOG_QUIET_MS gets its next line from a reserve
// of its own kind when the common budget is spent: a few busy sources cannot hide every other's
// lines. At most NET_LOG_SOURCES sources are remembered.
struct NetLogBudget {
    NetRate rate;
    NetRate reserve;
    std::map<std::string, NetLogShare> shares;
    int left_out = 0;
};
enum { NET_LOG_BURST = 20, NET_LOG_PER_SECOND = 1 };
enum { NET_LOG_SOURCE_BURST = 5, NET_LOG_SOURCE_PER_SECOND = 1, NET_LOG_QUIET_MS = 10000, NET_LOG_SOURCES = 1024 };
// Whether such a line may be written at now (timer ms); when not, it is counted as left out.
bool net_log_allow(NetLogBudget& budget, int now);
// The same for a line caused from source (an address), held to its share as well.
bool net_log_allow_from(NetLogBudget& budget, const std::string& source, int now);
