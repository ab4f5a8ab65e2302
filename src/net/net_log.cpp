// What a client sent as the server's log shows it: escaped excerpts and the budget of their lines.
#include "net_log.h"

#include "ryn_log.h"

std::string net_log_text(const std::string& text) { return ryn_log_escape(text, NET_LOG_TEXT_BYTES); }

bool net_log_allow(NetLogBudget& budget, int now) {
    NetRateLimit limit;
    limit.burst = NET_LOG_BURST;
    limit.per_second = NET_LOG_PER_SECOND;
    if (!net_rate_take(budget.rate, limit, now)) {
        budget.left_out++;
        return false;
    }
    if (budget.left_out > 0) {
        ryn_iprintf("net: %d lines about what clients sent were left out\n", budget.left_out);
        budget.left_out = 0;
    }
    return true;
}
