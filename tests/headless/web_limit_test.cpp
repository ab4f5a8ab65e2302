// The web host's per-address limits on a clock the test sets: logins and creations, a burst of 30 then 10
// a second; creations alone, a burst of 5 then 3 an hour; each address on its own.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "web_limit.h"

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

}  // namespace
