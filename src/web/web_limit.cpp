// Token buckets per address, kept in the order the addresses were last seen: a full table forgets the
// one seen least recently, and a bucket full again may be forgotten early, being as good as a new one.
// The devices recently let in per address, kept the same way.
#include "web_limit.h"

#include <arpa/inet.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

std::string web_limit_key(const std::string& address) {
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return address;
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) != 1) return address;
    char text[INET6_ADDRSTRLEN] = "";
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (memcmp(v6.s6_addr, mapped, sizeof(mapped)) == 0) {
        memcpy(&v4, v6.s6_addr + 12, 4);
        inet_ntop(AF_INET, &v4, text, sizeof(text));
        return text;
    }
    // One /64 is one network's: its owner has any number of addresses in it.
    memset(v6.s6_addr + 8, 0, 8);
    inet_ntop(AF_INET6, &v6, text, sizeof(text));
    return std::string(text) + "/64";
}

// Full buckets forgotten from the table's end per request: enough to empty it after a flood, little
// enough to cost next to nothing.
static const int WEB_LIMIT_FORGET_FULL = 2;

bool web_limit_take(WebLimit& limit, const std::string& address, std::chrono::steady_clock::time_point now) {
    if (limit.per_second <= 0) return true;
    std::string key = web_limit_key(address);
    std::lock_guard<std::mutex> hold(limit.mutex);
    auto refilled = [&](const WebLimit::Bucket& b) {
        double seconds = std::chrono::duration<double>(now - b.last).count();
        return seconds > 0 ? std::min(limit.burst, b.tokens + seconds * limit.per_second) : b.tokens;
    };
    auto found = limit.buckets.find(key);
    if (found != limit.buckets.end()) {
        limit.recent.splice(limit.recent.begin(), limit.recent, found->second);
    } else {
        size_t most = std::max<size_t>(1, limit.table_max);
        while (limit.recent.size() >= most) {
            limit.buckets.erase(limit.recent.back().key);
            limit.recent.pop_back();
        }
        limit.recent.push_front(WebLimit::Bucket{key, limit.burst, now});
        limit.buckets.emplace(key, limit.recent.begin());
    }
    WebLimit::Bucket& bucket = limit.recent.front();
    for (int k = 0; k < WEB_LIMIT_FORGET_FULL && limit.recent.size() > 1; k++) {
        const WebLimit::Bucket& last = limit.recent.back();
        if (refilled(last) < limit.burst) break;
        limit.buckets.erase(last.key);
        limit.recent.pop_back();
    }
    bucket.tokens = refilled(bucket);
    bucket.last = std::max(bucket.last, now);
    if (bucket.tokens < 1) return false;
    bucket.tokens -= 1;
    return true;
}

size_t web_limit_size(WebLimit& limit) {
    std::lock_guard<std::mutex> hold(limit.mutex);
    return limit.buckets.size();
}

// A device's id is the client's text: kept as a hash of a key of this process's own, so that every
// entry has the same small size and no one can make two ids that count as one.
static std::string _web_seen_key(const std::string& address_key, const std::string& device) {
    static const std::vector<unsigned char> secret = [] {
        std::vector<unsigned char> made(crypto_generichash_KEYBYTES);
        if (sodium_init() < 0) return made;
        randombytes_buf(made.data(), made.size());
        return made;
    }();
    unsigned char hash[16];
    crypto_generichash(hash, sizeof(hash), reinterpret_cast<const unsigned char*>(device.data()), device.size(),
                       secret.data(), secret.size());
    return address_key + '\n' + std::string(reinterpret_cast<const char*>(hash), sizeof(hash));
}

// What an entry costs besides its key's two copies: the list's and the table's nodes.
static const size_t WEB_SEEN_ENTRY_BYTES = 128;
// Entries past their time forgotten from the end per mark.
static const int WEB_SEEN_FORGET_OLD = 2;

static size_t _web_seen_cost(const std::string& key) { return 2 * key.size() + WEB_SEEN_ENTRY_BYTES; }

bool web_seen_recent(WebSeen& seen, const std::string& address, const std::string& device,
                     std::chrono::steady_clock::time_point now) {
    std::string key = _web_seen_key(web_limit_key(address), device);
    std::lock_guard<std::mutex> hold(seen.mutex);
    auto found = seen.entries.find(key);
    return found != seen.entries.end() && now - found->second->at < seen.within;
}

void web_seen_mark(WebSeen& seen, const std::string& address, const std::string& device,
                   std::chrono::steady_clock::time_point now) {
    std::string key = _web_seen_key(web_limit_key(address), device);
    std::lock_guard<std::mutex> hold(seen.mutex);
    auto forget_last = [&] {
        seen.bytes -= _web_seen_cost(seen.recent.back().key);
        seen.entries.erase(seen.recent.back().key);
        seen.recent.pop_back();
    };
    auto found = seen.entries.find(key);
    if (found != seen.entries.end()) {
        found->second->at = std::max(found->second->at, now);
        seen.recent.splice(seen.recent.begin(), seen.recent, found->second);
    } else {
        size_t cost = _web_seen_cost(key);
        if (seen.count_max == 0 || cost > seen.bytes_max) return;
        while (!seen.recent.empty() && (seen.recent.size() >= seen.count_max || seen.bytes + cost > seen.bytes_max)) {
            forget_last();
        }
        seen.recent.push_front(WebSeen::Entry{key, now});
        seen.entries.emplace(key, seen.recent.begin());
        seen.bytes += cost;
    }
    for (int k = 0; k < WEB_SEEN_FORGET_OLD && seen.recent.size() > 1; k++) {
        if (now - seen.recent.back().at < seen.within) break;
        forget_last();
    }
}

size_t web_seen_size(WebSeen& seen) {
    std::lock_guard<std::mutex> hold(seen.mutex);
    return seen.entries.size();
}

size_t web_seen_bytes(WebSeen& seen) {
    std::lock_guard<std::mutex> hold(seen.mutex);
    return seen.bytes;
}
