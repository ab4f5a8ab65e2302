// Token buckets per address; full buckets are forgotten once the table grows, and the table never
// passes its size: past it, new addresses share one bucket.
#include "web_limit.h"

#include <algorithm>

bool web_limit_take(WebLimit& limit, const std::string& address, std::chrono::steady_clock::time_point now) {
    if (limit.per_second <= 0) return true;
    std::lock_guard<std::mutex> hold(limit.mutex);
    auto refill = [&](WebLimit::Bucket& b) {
        double seconds = std::chrono::duration<double>(now - b.last).count();
        if (seconds > 0) b.tokens = std::min(limit.burst, b.tokens + seconds * limit.per_second);
        b.last = now;
    };
    // A bucket refills one request in 1 / per_second: looking sooner would find next to nothing, and a
    // look on every request of a crowd from many addresses would hold every worker up.
    std::chrono::duration<double> refill_one(1 / limit.per_second);
    if (limit.buckets.size() >= WEB_LIMIT_TABLE_PRUNE && now - limit.pruned >= refill_one) {
        limit.pruned = now;
        for (auto it = limit.buckets.begin(); it != limit.buckets.end();) {
            refill(it->second);
            it = it->second.tokens >= limit.burst ? limit.buckets.erase(it) : std::next(it);
        }
    }
    WebLimit::Bucket* bucket = nullptr;
    auto found = limit.buckets.find(address);
    if (found != limit.buckets.end()) {
        bucket = &found->second;
    } else if (limit.buckets.size() < WEB_LIMIT_TABLE_MAX) {
        bucket = &limit.buckets.emplace(address, WebLimit::Bucket{limit.burst, now}).first->second;
    } else {
        if (limit.overflow.tokens < 0) limit.overflow = WebLimit::Bucket{limit.burst, now};
        bucket = &limit.overflow;
    }
    refill(*bucket);
    if (bucket->tokens < 1) return false;
    bucket->tokens -= 1;
    return true;
}
