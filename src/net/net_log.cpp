// What a client sent as the server's log shows it: escaped excerpts and the budget of their lines.
#include "net_log.h"

#include "ryn_log.h"

std::string net_log_text(const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < text.size() && i < NET_LOG_TEXT_BYTES; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c >= 0x7f || c == '\\') {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    if (text.size() > NET_LOG_TEXT_BYTES) out += "...";
    return out;
}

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
