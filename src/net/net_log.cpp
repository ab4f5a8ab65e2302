// What a client sent as the server's log shows it: escaped excerpts and the budget of their lines.
#include "net_log.h"

#include "ryn_log.h"

std::string net_log_text(const std::string& text) { return ryn_log_escape(text, NET_LOG_TEXT_BYTES); }

static const NetRateLimit _NET_LOG_ALL = {NET_LOG_BURST, NET_LOG_PER_SECOND};
static const NetRateLimit _NET_LOG_SOURCE = {NET_LOG_SOURCE_BURST, NET_LOG_SOURCE_PER_SECOND};

static int _net_log_elapsed(int start, int now) {
    return static_cast<int>(static_cast<unsigned>(now) - static_cast<unsigned>(start));
}

// The line may be written: the count of those left out goes first.
static bool _net_log_written(NetLogBudget& budget) {
    if (budget.left_out > 0) {
        ryn_iprintf("net: %d lines about what clients sent were left out\n", budget.left_out);
        budget.left_out = 0;
    }
    return true;
}

bool net_log_allow(NetLogBudget& budget, int now) {
    if (!net_rate_take(budget.rate, _NET_LOG_ALL, now)) {
        budget.left_out++;
        return false;
    }
    return _net_log_written(budget);
}

// Forgets the sources quiet for long; all of them if that leaves no room (each then counts as new,
// which the reserve's own bucket still bounds).
static void _net_log_prune(NetLogBudget& budget, int now) {
    for (auto it = budget.shares.begin(); it != budget.shares.end();) {
        if (!it->second.wrote || _net_log_elapsed(it->second.wrote_at, now) >= NET_LOG_QUIET_MS)
            it = budget.shares.erase(it);
        else
            ++it;
    }
    if (budget.shares.size() >= NET_LOG_SOURCES) budget.shares.clear();
}

bool net_log_allow_from(NetLogBudget& budget, const std::string& source, int now) {
    if (budget.shares.size() >= NET_LOG_SOURCES && budget.shares.find(source) == budget.shares.end())
        _net_log_prune(budget, now);
    NetLogShare& share = budget.shares[source];
    bool quiet = !share.wrote || _net_log_elapsed(share.wrote_at, now) >= NET_LOG_QUIET_MS;
    bool allowed = net_rate_take(share.rate, _NET_LOG_SOURCE, now) &&
                   (net_rate_take(budget.rate, _NET_LOG_ALL, now) || (quiet && net_rate_take(budget.reserve, _NET_LOG_ALL, now)));
    if (!allowed) {
        budget.left_out++;
        return false;
    }
    share.wrote = true;
    share.wrote_at = now;
    return _net_log_written(budget);
}
