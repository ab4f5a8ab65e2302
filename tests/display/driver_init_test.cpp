// driver_init with every flag, as the shell starts it in a window, and driver_deinit after it.
#include <gtest/gtest.h>

#include "ryn_driver.h"

TEST(DriverInit, AllFlagsStartVideoAndEndCleanly) {
    driver_init(DRIVER_INIT_VIDEO | DRIVER_INIT_AUDIO | DRIVER_INIT_TIMER | DRIVER_INIT_LOG);
    ASSERT_NE(_driver, nullptr);
    EXPECT_STREQ(driver_get_idiom(), "desktop");
    EXPECT_FLOAT_EQ(driver_get_aspect(), 1.0f);
    EXPECT_GE(driver_timer_get_ticks(), 0);
    driver_deinit();
    EXPECT_EQ(_driver, nullptr);
    // A second start after a clean end works the same.
    driver_init(DRIVER_INIT_VIDEO | DRIVER_INIT_TIMER);
    EXPECT_STREQ(driver_get_idiom(), "desktop");
    driver_deinit();
}
