// The web host's per-address limit on logins and creations, on a clock the test sets: a burst of 30,
// then 10 a second, each address on its own.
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
