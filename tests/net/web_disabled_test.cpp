// A disabled HTTP client fails every new request at once (its own program: disabling is for the whole run).
#include <gtest/gtest.h>

#include <string>

#include "ryn_web.h"

TEST(WebDisabled, EveryRequestFailsAtOnce) {
    ASSERT_EQ(ryn_web_init(), 0);
    ryn_web_disable();
    for (int body_len : {0, 3}) {
        testing::internal::CaptureStdout();
        RynWebRequest* r = ryn_web_create("127.0.0.1", 80, "/", "a=1", body_len, 5);
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->error, 1);
        EXPECT_EQ(r->failure, RYN_WEB_FAIL_DISABLED);
        EXPECT_EQ(r->sock, -1);
        EXPECT_NE(out.find("_ryn_web_disabled == true\n"), std::string::npos) << out;
        EXPECT_EQ(ryn_web_poll(r), 1);
        EXPECT_EQ(ryn_web_get_status(r), 0);
        ryn_web_destroy(r);
    }
    ryn_web_deinit();
}
