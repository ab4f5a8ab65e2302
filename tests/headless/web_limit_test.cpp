// The web host's per-address limits on a clock the test sets: logins and creations, a burst of 30 then 10
// a second; creations alone, a burst of 5 then 3 an hour; each address on its own; a table that never
// passes its size. And the log's budget built on them: a share per address within one for all.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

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
    // A tenth of a second later every one of them is full again and need not be kept.
    EXPECT_TRUE(web_limit_take(limit, "10.2.0.1", t0 + std::chrono::milliseconds(100)));
    EXPECT_LE(limit.buckets.size(), 2u);
}

TEST(WebLimit, PastTheTablesSizeNewAddressesShareOneBucketUntilOldOnesAreForgotten) {
    WebLimit limit;
    const auto t0 = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    auto address = [](const char* net, int a) {
        return std::string(net) + std::to_string(a / 65536) + "." + std::to_string(a / 256 % 256) + "." +
               std::to_string(a % 256);
    };
    // Every address keeps a bucket that is not full, so none may be forgotten yet.
    for (int a = 0; a < WEB_LIMIT_TABLE_MAX; a++) ASSERT_TRUE(web_limit_take(limit, address("10.", a), t0));
    EXPECT_EQ(limit.buckets.size(), static_cast<size_t>(WEB_LIMIT_TABLE_MAX));
    // Newcomers share one burst of 30 among them.
    int admitted = 0;
    for (int a = 0; a < 40; a++) admitted += web_limit_take(limit, address("11.", a), t0);
    EXPECT_EQ(admitted, 30);
    EXPECT_EQ(limit.buckets.size(), static_cast<size_t>(WEB_LIMIT_TABLE_MAX));
    // An address of the table still has its own bucket: 29 left of its 30.
    admitted = 0;
    for (int k = 0; k < 40; k++) admitted += web_limit_take(limit, address("10.", 7), t0);
    EXPECT_EQ(admitted, 29);
    // A tenth of a second on, the others are full again and forgotten: a newcomer has its own burst.
    admitted = 0;
    for (int k = 0; k < 40; k++) admitted += web_limit_take(limit, "12.0.0.1", t0 + std::chrono::milliseconds(100));
    EXPECT_EQ(admitted, 30);
    EXPECT_LE(limit.buckets.size(), 2u);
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
