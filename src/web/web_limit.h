// A per-address limit: a bucket of `burst` requests that refills at `per_second`, so a LAN party behind
// one address still gets in and a flood does not. The host has one for logins and account creations
// together, a much slower one for creations alone, one for guest logins over minutes, and the log's.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

struct WebLimit {
    double burst = 30;
    double per_second = 10;  // 0 or less: no limit
    std::mutex mutex;
    struct Bucket {
        double tokens;
        std::chrono::steady_clock::time_point last;
    };
    std::unordered_map<std::string, Bucket> buckets;
    std::chrono::steady_clock::time_point pruned;  // the last look for full buckets
    // Shared by the addresses that find the table full, until it has room again.
    Bucket overflow{-1, {}};
};

// Addresses past which full buckets are looked for and forgotten, and past which newcomers share the
// overflow bucket.
enum { WEB_LIMIT_TABLE_PRUNE = 4096, WEB_LIMIT_TABLE_MAX = 16384 };

// Takes one request from address's bucket at time now; false when it is empty.
bool web_limit_take(WebLimit& limit, const std::string& address, std::chrono::steady_clock::time_point now);
