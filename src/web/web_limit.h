// The web host's per-address limits: a bucket of `burst` requests that refills at `per_second`, so a
// LAN party behind one address still gets in and a flood does not. The host has one for logins and
// account creations together, a much slower one for creations alone, one for guest logins over
// minutes, and the log's. Also what an address is counted as (an IPv6 address by its /64), and the
// guest devices recently let in from each address, which log in again without spending its budget.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

// Addresses a limit keeps at most; past it the one seen least recently is forgotten.
enum { WEB_LIMIT_TABLE_MAX = 16384 };

struct WebLimit {
    double burst = 30;
    double per_second = 10;  // 0 or less: no limit
    size_t table_max = WEB_LIMIT_TABLE_MAX;
    std::mutex mutex;
    struct Bucket {
        std::string key;
        double tokens;
        std::chrono::steady_clock::time_point last;
    };
    std::list<Bucket> recent;  // the address seen last first
    std::unordered_map<std::string, std::list<Bucket>::iterator> buckets;
};

// What address counts as in every per-address limit: an IPv4 address as itself, an IPv6 address by
// its /64 ("2001:db8:1:2::/64"), an IPv4-mapped one (::ffff:a.b.c.d) as its IPv4 address; text that
// is neither is returned as it is.
std::string web_limit_key(const std::string& address);
// Takes one request from address's bucket at time now; false when it is empty.
bool web_limit_take(WebLimit& limit, const std::string& address, std::chrono::steady_clock::time_point now);
// The addresses the limit keeps now.
size_t web_limit_size(WebLimit& limit);

// The devices let in recently from each address, at most so many and so many bytes in all.
enum { WEB_SEEN_COUNT_MAX = 65536, WEB_SEEN_BYTES_MAX = 16 * 1024 * 1024 };

struct WebSeen {
    size_t count_max = WEB_SEEN_COUNT_MAX;
    size_t bytes_max = WEB_SEEN_BYTES_MAX;
    std::chrono::seconds within{3600};  // how long a device counts as seen
    std::mutex mutex;
    struct Entry {
        std::string key;  // the address's limit key, then a keyed hash of the device
        std::chrono::steady_clock::time_point at;
    };
    std::list<Entry> recent;  // the device seen last first
    std::unordered_map<std::string, std::list<Entry>::iterator> entries;
    size_t bytes = 0;
};

// Whether device was marked from address within `within` before now.
bool web_seen_recent(WebSeen& seen, const std::string& address, const std::string& device,
                     std::chrono::steady_clock::time_point now);
// Marks device as seen from address at now. A full memory forgets the device seen least recently; its
// address keeps its budget as spent, so that addresses filling the memory with newcomers never hand their
// own budgets back: that device, if it comes again, is a newcomer again.
void web_seen_mark(WebSeen& seen, const std::string& address, const std::string& device,
                   std::chrono::steady_clock::time_point now);
// The devices kept now, and their bytes as counted against bytes_max.
size_t web_seen_size(WebSeen& seen);
size_t web_seen_bytes(WebSeen& seen);
