// The web host's per-address limits on a clock the test sets: logins and creations, a burst of 30 then 10
// a second; creations alone, a burst of 5 then 3 an hour; each address on its own (an IPv6 one by its
// /64); a table that never passes its size and forgets the address seen least recently. The devices
// seen per address, bound the same way. And the log's budget built on them: a share per address
// within one for all.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "web_limit.h"
#include "web_log.h"

namespace {

TEST(WebLimit, BurstOfThirtyThenTenASecondForEachAddress) {
    WebLimit limit;
    const auto t0 = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    struct Step {
        int ms;           // since t0
        const char* address;
        int sent;
        int admitted;
    } steps[] = {
        {0, "10.0.0.1", 40, 30},       // the burst
        {0, "10.0.0.2", 5, 5},         // another address has its own
        {100, "10.0.0.1", 5, 1},       // a tenth of a second: one more
        {1100, "10.0.0.1", 20, 10},    // a second: ten more, not a new burst
        {1100, "10.0.0.1", 1, 0},
        {1150, "10.0.0.1", 1, 0},      // half a request's worth
        {1200, "10.0.0.1", 1, 1},
        {11200, "10.0.0.1", 200, 30},  // ten idle seconds refill no more than the burst
    };
    for (const Step& s : steps) {
        int admitted = 0;
        for (int k = 0; k < s.sent; k++) {
            admitted += web_limit_take(limit, s.address, t0 + std::chrono::milliseconds(s.ms));
        }
        EXPECT_EQ(admitted, s.admitted) << s.address << " at " << s.ms << " ms";
    }
}

TEST(WebLimit, AccountCreationsBurstOfFiveThenThreeAnHour) {
    WebLimit limit;
    limit.burst = 5;
    limit.per_second = 3 / 3600.0;
    const auto t0 = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    struct Step {
        int minutes;  // since t0
        const char* address;
        int sent;
        int admitted;
    } steps[] = {
        {0, "10.0.0.1", 8, 5},    // the burst
        {0, "10.0.0.2", 1, 1},    // another address has its own
        {10, "10.0.0.1", 1, 0},   // half of one
        {20, "10.0.0.1", 2, 1},   // a third of an hour: one
        {80, "10.0.0.1", 5, 3},   // an hour more: three, not a new burst
        {600, "10.0.0.1", 9, 5},  // hours idle refill no more than the burst
    };
    for (const Step& s : steps) {
        int admitted = 0;
        for (int k = 0; k < s.sent; k++) {
            admitted += web_limit_take(limit, s.address, t0 + std::chrono::minutes(s.minutes));
        }
        EXPECT_EQ(admitted, s.admitted) << s.address << " at " << s.minutes << " min";
    }
}

TEST(WebLimit, ManyAddressesAreForgottenOnceTheirBucketsAreFullAgain) {
    WebLimit limit;
    const auto t0 = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    for (int a = 0; a < 5000; a++) {
        ASSERT_TRUE(web_limit_take(limit, "10.1." + std::to_string(a / 256) + "." + std::to_string(a % 256), t0));
    }
    // A tenth of a second later every one of them is full again and need not be kept: the requests
    // that follow forget them a few at a time.
    for (int k = 0; k < 2500; k++) web_limit_take(limit, "10.2.0.1", t0 + std::chrono::milliseconds(100));
    EXPECT_LE(web_limit_size(limit), 2u);
}

// address a of a /8 as text.
std::string address_in(const char* net, int a) {
    return std::string(net) + std::to_string(a / 65536) + "." + std::to_string(a / 256 % 256) + "." +
           std::to_string(a % 256);
}

TEST(WebLimit, AFullTableForgetsTheAddressSeenLeastRecently) {
    // Three addresses kept, a burst of 2 that does not refill meanwhile.
    WebLimit limit;
    limit.table_max = 3;
    limit.burst = 2;
    limit.per_second = 1 / 3600.0;
    const auto t0 = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    struct Step {
        const char* address;
        int sent;
        int admitted;
    } steps[] = {
        {"10.0.0.1", 3, 2},  // a, b and c spend their bursts
        {"10.0.0.2", 2, 2},
        {"10.0.0.3", 2, 2},
        {"10.0.0.1", 1, 0},  // a is seen again: b is now the one seen least recently
        {"10.0.0.4", 2, 2},  // d is let in, b forgotten
        {"10.0.0.1", 1, 0},  // a and c kept, still spent
        {"10.0.0.3", 1, 0},
        {"10.0.0.2", 2, 2},  // b starts afresh; d, seen least recently, is forgotten
        {"10.0.0.3", 1, 0},  // c kept; a is now the least recent
        {"10.0.0.4", 2, 2},  // d afresh, a forgotten
        {"10.0.0.1", 3, 2},  // a afresh
    };
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); i++) {
        const Step& s = steps[i];
        int admitted = 0;
        for (int k = 0; k < s.sent; k++) admitted += web_limit_take(limit, s.address, t0);
        EXPECT_EQ(admitted, s.admitted) << "step " << i << ", " << s.address;
        EXPECT_LE(web_limit_size(limit), 3u) << "step " << i;
    }
}

TEST(WebLimit, ATableFullOfSpentAddressesStillLetsEachNewcomerHaveItsOwnBurst) {
    WebLimit limit;
    const auto t0 = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    // Every address keeps a bucket that is not full, so none is forgotten for being full.
    for (int a = 0; a < WEB_LIMIT_TABLE_MAX; a++) ASSERT_TRUE(web_limit_take(limit, address_in("10.", a), t0));
    EXPECT_EQ(web_limit_size(limit), static_cast<size_t>(WEB_LIMIT_TABLE_MAX));
    // Each newcomer has a burst of 30 of its own, however many come.
    for (int a = 0; a < 200; a++) {
        int admitted = 0;
        for (int k = 0; k < 40; k++) admitted += web_limit_take(limit, address_in("11.", a), t0);
        ASSERT_EQ(admitted, 30) << address_in("11.", a);
    }
    EXPECT_EQ(web_limit_size(limit), static_cast<size_t>(WEB_LIMIT_TABLE_MAX));
    // An address seen just now is kept: 29 left of its 30 after the first, since forgotten, comes back.
    std::string recent = address_in("10.", WEB_LIMIT_TABLE_MAX - 1);
    int admitted = 0;
    for (int k = 0; k < 40; k++) admitted += web_limit_take(limit, recent, t0);
    EXPECT_EQ(admitted, 29);
    // The first of the table was seen least recently and is forgotten: a full burst again.
    admitted = 0;
    for (int k = 0; k < 40; k++) admitted += web_limit_take(limit, address_in("10.", 0), t0);
    EXPECT_EQ(admitted, 30);
}

TEST(WebLimitKey, AnIpv6AddressCountsByItsSlash64AndAMappedOneAsIpv4) {
    struct Case {
        const char* address;
        const char* key;
    } cases[] = {
        {"10.1.2.3", "10.1.2.3"},
        {"127.0.0.1", "127.0.0.1"},
        {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::ffff", "2001:db8:1:2::/64"},
        {"2001:0db8:0001:0002:0000:0000:0000:0001", "2001:db8:1:2::/64"},  // the same network, written long
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},                          // the next network
        {"::1", "::/64"},
        {"fe80::1:2", "fe80::/64"},
        {"::ffff:10.1.2.3", "10.1.2.3"},
        {"::ffff:a01:203", "10.1.2.3"},  // the same, written in hex
        {"::10.1.2.3", "::/64"},         // not mapped: an IPv6 address of its own
        // Not an address: counted as the text it is.
        {"", ""},
        {"host.example", "host.example"},
        {"10.1.2", "10.1.2"},
        {"10.1.2.3/24", "10.1.2.3/24"},
        {"2001:db8::1::2", "2001:db8::1::2"},
        {"2001:db8:1:2::/64", "2001:db8:1:2::/64"},
    };
    for (const Case& c : cases) EXPECT_EQ(web_limit_key(c.address), c.key) << c.address;
}

TEST(WebLimitKey, OneSlash64SharesOneBucketAndAMappedAddressItsIpv4One) {
    WebLimit limit;
    const auto t0 = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    int admitted = 0;
    for (int a = 0; a < 40; a++) admitted += web_limit_take(limit, "2001:db8:1:2::" + std::to_string(a + 1), t0);
    EXPECT_EQ(admitted, 30);
    EXPECT_TRUE(web_limit_take(limit, "2001:db8:1:3::1", t0));
    admitted = 0;
    for (int k = 0; k < 20; k++) admitted += web_limit_take(limit, "10.1.2.3", t0);
    for (int k = 0; k < 20; k++) admitted += web_limit_take(limit, "::ffff:10.1.2.3", t0);
    EXPECT_EQ(admitted, 30);
    EXPECT_EQ(web_limit_size(limit), 3u);
}

TEST(WebSeen, ADeviceCountsAsSeenFromItsAddressForAnHour) {
    WebSeen seen;
    const auto t0 = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    const std::string device = "0123456789abcdef0123456789abcdef";
    web_seen_mark(seen, "10.0.0.1", device, t0);
    web_seen_mark(seen, "2001:db8:1:2::1", device, t0);
    struct Case {
        const char* what;
        const char* address;
        std::string device;
        int minutes;  // since the mark
        bool recent;
    } cases[] = {
        {"at once", "10.0.0.1", device, 0, true},
        {"59 minutes on", "10.0.0.1", device, 59, true},
        {"an hour on", "10.0.0.1", device, 60, false},
        {"from another address", "10.0.0.2", device, 0, false},
        {"another device", "10.0.0.1", device + "0", 0, false},
        {"a device never marked", "10.0.0.1", "", 0, false},
        {"from the address written as mapped", "::ffff:10.0.0.1", device, 0, true},
        {"from another address of the /64", "2001:db8:1:2::99", device, 0, true},
        {"from another /64", "2001:db8:1:3::1", device, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(web_seen_recent(seen, c.address, c.device, t0 + std::chrono::minutes(c.minutes)), c.recent) << c.what;
    }
    // Marked again, it counts for an hour from then.
    web_seen_mark(seen, "10.0.0.1", device, t0 + std::chrono::minutes(30));
    EXPECT_TRUE(web_seen_recent(seen, "10.0.0.1", device, t0 + std::chrono::minutes(89)));
    EXPECT_FALSE(web_seen_recent(seen, "10.0.0.1", device, t0 + std::chrono::minutes(90)));
}

TEST(WebSeen, AFullMemoryForgetsTheDeviceSeenLeastRecently) {
    WebSeen seen;
    seen.count_max = 3;
    const auto t0 = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    auto at = [&](int s) { return t0 + std::chrono::seconds(s); };
    web_seen_mark(seen, "10.0.0.1", "d1", at(0));
    web_seen_mark(seen, "10.0.0.2", "d2", at(1));
    web_seen_mark(seen, "2001:db8::5", "d3", at(2));
    // d1 logs in again: d2 is now the one seen least recently.
    web_seen_mark(seen, "10.0.0.1", "d1", at(3));
    web_seen_mark(seen, "10.0.0.4", "d4", at(4));
    EXPECT_EQ(web_seen_size(seen), 3u);
    EXPECT_FALSE(web_seen_recent(seen, "10.0.0.2", "d2", at(5)));
    EXPECT_TRUE(web_seen_recent(seen, "10.0.0.1", "d1", at(5)));
    web_seen_mark(seen, "10.0.0.5", "d5", at(6));
    EXPECT_FALSE(web_seen_recent(seen, "2001:db8::5", "d3", at(6)));
    for (const char* kept : {"d1", "d4", "d5"}) {
        std::string address = std::string("10.0.0.") + kept[1];
        EXPECT_TRUE(web_seen_recent(seen, address, kept, at(6))) << kept;
    }
    // A device past its hour goes first.
    seen.count_max = 1;
    web_seen_mark(seen, "10.0.0.6", "d6", at(4000));
    EXPECT_EQ(web_seen_size(seen), 1u);
    EXPECT_TRUE(web_seen_recent(seen, "10.0.0.6", "d6", at(4000)));
}

TEST(WebSeen, TheMemoryIsBoundInBytesAndALongDeviceIdCostsNoMore) {
    WebSeen seen;
    const auto t0 = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    web_seen_mark(seen, "10.0.0.1", "d", t0);
    size_t one = web_seen_bytes(seen);
    ASSERT_GT(one, 0u);
    web_seen_mark(seen, "10.0.0.1", std::string(500, 'x'), t0);
    EXPECT_EQ(web_seen_bytes(seen), 2 * one);
    // Room for two and a half: the third device forgets the first.
    seen.bytes_max = 2 * one + one / 2;
    web_seen_mark(seen, "10.0.0.1", "e", t0);
    EXPECT_EQ(web_seen_size(seen), 2u);
    EXPECT_LE(web_seen_bytes(seen), seen.bytes_max);
    EXPECT_FALSE(web_seen_recent(seen, "10.0.0.1", "d", t0));
    EXPECT_TRUE(web_seen_recent(seen, "10.0.0.1", "e", t0));
    // Thousands of devices from many addresses stay within the bound.
    seen.bytes_max = 100 * one;
    for (int a = 0; a < 5000; a++) web_seen_mark(seen, address_in("10.", a), "device", t0);
    // Longer addresses cost a few bytes more than "10.0.0.1": nearly a hundred of them fit.
    EXPECT_LE(web_seen_bytes(seen), seen.bytes_max);
    EXPECT_GE(web_seen_size(seen), 90u);
    EXPECT_LE(web_seen_size(seen), 100u);
}

TEST(WebLogBudget, EachAddressHasAShareWithinTheBudgetForAll) {
    WebLogBudget budget;
    budget.per_address.burst = WEB_LOG_ADDRESS_BURST;
    budget.per_address.per_second = WEB_LOG_ADDRESS_PER_SECOND;
    budget.all.burst = WEB_LOG_ALL_BURST;
    budget.all.per_second = WEB_LOG_ALL_PER_SECOND;
    const auto t0 = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    struct Step {
        int ms;  // since t0
        const char* address;  // "*": each line from an address of its own
        int lines;
        int written;
        long left_out;  // counted so far
    } steps[] = {
        {0, "10.0.0.1", 15, 10, 5},     // a flood: its share of 10
        {0, "10.0.0.2", 3, 3, 5},       // another address's lines still go in
        {0, "", 12, 10, 7},             // the host's own lines have a share like an address
        {4000, "10.0.0.1", 1, 0, 8},    // a line in 5 s: not yet
        {5000, "10.0.0.1", 2, 1, 9},
        // 23 of the 100 taken, refilled at 10 a second to 100 again, less the line above: 99 left.
        {5000, "*", 100, 99, 10},
        {5100, "*", 3, 1, 12},          // a tenth of a second: one more
    };
    int fresh = 0;
    for (const Step& s : steps) {
        int written = 0;
        for (int k = 0; k < s.lines; k++) {
            std::string address = std::string(s.address) == "*" ? "10.1.0." + std::to_string(fresh++) : s.address;
            written += web_log_allow(budget, address, t0 + std::chrono::milliseconds(s.ms));
        }
        EXPECT_EQ(written, s.written) << s.address << " at " << s.ms << " ms";
        EXPECT_EQ(budget.left_out, s.left_out) << s.address << " at " << s.ms << " ms";
    }
    EXPECT_EQ(budget.left_out_last, "10.1.0.102");
    // The count is told at most once a second, and starts again from nothing.
    web_log_tell_left_out(budget, t0 + std::chrono::milliseconds(5100));
    EXPECT_EQ(budget.left_out, 0);
    EXPECT_FALSE(web_log_allow(budget, "10.0.0.1", t0 + std::chrono::milliseconds(5200)));
    web_log_tell_left_out(budget, t0 + std::chrono::milliseconds(5900));
    EXPECT_EQ(budget.left_out, 1);
    web_log_tell_left_out(budget, t0 + std::chrono::milliseconds(6100));
    EXPECT_EQ(budget.left_out, 0);
}

}  // namespace
