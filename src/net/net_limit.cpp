// What one client may make the server do: message kinds, their token buckets, and the notices only
// the transport raises.
#include "net_limit.h"

#include <algorithm>
#include <climits>

NetKind net_kind_of(const std::string& type) {
    if (type == "message") return NET_KIND_CHAT;
    if (type == "send" || type == "redirect") return NET_KIND_ORDER;
    return NET_KIND_OTHER;
}

NetRateLimit net_packets_limit(const NetLimits& limits) {
    long long burst = 0, per_second = 0;
    for (const NetRateLimit& rate : limits.rates) {
        burst += std::max(0, rate.burst);
        per_second += std::max(0, rate.per_second);
    }
    NetRateLimit all;
    all.burst = static_cast<int>(std::min<long long>(burst, INT_MAX));
    all.per_second = static_cast<int>(std::min<long long>(per_second, INT_MAX));
    return all;
}

bool net_rate_take(NetRate& rate, const NetRateLimit& limit, int now) {
    const long long full = 1000LL * std::max(0, limit.burst);
    if (!rate.started) {
        rate.started = true;
        rate.milli = full;
        rate.at = now;
    }
    // Unsigned difference: right across the timer's wrap; a step back is no time at all.
    int elapsed = static_cast<int>(static_cast<unsigned>(now) - static_cast<unsigned>(rate.at));
    rate.at = now;
    if (elapsed > 0)
        rate.milli = std::min(full, rate.milli + static_cast<long long>(elapsed) * std::max(0, limit.per_second));
    if (rate.milli < 1000) return false;
    rate.milli -= 1000;
    return true;
}

bool net_notice_kind(const std::string& type) {
    static const char* const notices[] = {"join", "rejoin", "leave", "connect", "disconnect", "error", "challenge"};
    for (const char* notice : notices)
        if (type == notice) return true;
    return false;
}
