// What one client may make the server do, as rules: the kinds its messages are held to, the token
// bucket of each kind, the notices only the transport raises, and how its text appears in the log.
#include <gtest/gtest.h>

#include <climits>

#include "net_limit.h"
#include "net_log.h"

namespace {

TEST(NetLimit, KindsOfMessages) {
    struct Case {
        const char* type;
        NetKind kind;
    } cases[] = {
        {"message", NET_KIND_CHAT},  {"send", NET_KIND_ORDER},   {"redirect", NET_KIND_ORDER},
        {"P", NET_KIND_OTHER},       {"refresh", NET_KIND_OTHER}, {"messages", NET_KIND_OTHER},
        {"Message", NET_KIND_OTHER}, {"", NET_KIND_OTHER},       {"sen", NET_KIND_OTHER},
    };
    for (const Case& c : cases) EXPECT_EQ(net_kind_of(c.type), c.kind) << c.type;
}

// All packets together are held to the kinds' limits added up, which never overflow.
TEST(NetLimit, AllPacketsTogether) {
    struct Case {
        NetRateLimit chat, orders, other, all;
    } cases[] = {
        {{10, 5}, {512, 128}, {64, 32}, {586, 165}},
        {{0, 0}, {1, 2}, {-5, -5}, {1, 2}},
        {{1 << 30, 1 << 30}, {1 << 30, 1 << 30}, {1 << 30, 1 << 30}, {INT_MAX, INT_MAX}},
    };
    for (const Case& c : cases) {
        NetLimits limits;
        limits.rates[NET_KIND_CHAT] = c.chat;
        limits.rates[NET_KIND_ORDER] = c.orders;
        limits.rates[NET_KIND_OTHER] = c.other;
        NetRateLimit all = net_packets_limit(limits);
        EXPECT_EQ(all.burst, c.all.burst);
        EXPECT_EQ(all.per_second, c.all.per_second);
    }
}

TEST(NetLimit, OnlyTheTransportsOwnNoticesAreForbidden) {
    for (const char* type : {"join", "rejoin", "leave", "connect", "disconnect", "error", "challenge"})
        EXPECT_TRUE(net_notice_kind(type)) << type;
    for (const char* type : {"", "ping", "message", "send", "Join", "leaves", "join ", "hello", "welcome"})
        EXPECT_FALSE(net_notice_kind(type)) << type;
}

// Each step: the timer at the call and whether the message is let through.
struct Step {
    int now;
    bool taken;
};

void walk(const NetRateLimit& limit, int start, const std::vector<Step>& steps) {
    NetRate rate;
    for (size_t k = 0; k < steps.size(); k++) {
        // As the driver's timer runs: on past the top of int into the negatives.
        int now = static_cast<int>(static_cast<unsigned>(start) + static_cast<unsigned>(steps[k].now));
        EXPECT_EQ(net_rate_take(rate, limit, now), steps[k].taken) << "step " << k << " at " << steps[k].now;
    }
}

TEST(NetRate, ABurstThenTheRate) {
    // 3 at once, then one every 200 ms at 5 a second; 199 ms is not enough for the next.
    walk({3, 5}, 1000, {{0, true}, {0, true}, {0, true}, {0, false}, {199, false}, {200, true}, {200, false},
                        {399, false}, {400, true}});
}

TEST(NetRate, AQuietSpellFillsOnlyUpToTheBurst) {
    walk({2, 5}, 0, {{0, true}, {0, true}, {0, false}, {100000, true}, {100000, true}, {100000, false}});
}

TEST(NetRate, PartsOfAMessageAddUpAcrossCalls) {
    // 3 a second: 333 ms give 999 thousandths, a further millisecond the thousandth that was missing.
    walk({1, 3}, 0, {{0, true}, {333, false}, {334, true}});
}

TEST(NetRate, TheTimersWrapIsNoStepBack) {
    walk({1, 5}, INT_MAX - 100, {{0, true}, {50, false}, {100, false}, {150, false}, {200, true}});
}

TEST(NetRate, ATimerGoingBackGivesNothing) {
    walk({1, 5}, 5000, {{0, true}, {-3000, false}, {-2900, false}, {-2800, true}});
}

TEST(NetRate, AZeroLimitLetsNothingThrough) {
    walk({0, 100}, 0, {{0, false}, {1000, false}});
}

TEST(NetLog, ClientTextIsEscapedAndCut) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Tester", "Tester"},
        {"", ""},
        {"a\nb", "a\\x0ab"},
        {"\r\n\t", "\\x0d\\x0a\\x09"},
        {"back\\slash", "back\\x5cslash"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\x7f\x80\xff", "\\x7f\\x80\\xff"},
        {std::string(32, 'a'), std::string(32, 'a')},
        {std::string(33, 'a'), std::string(32, 'a') + "..."},
        {std::string(31, 'a') + "\n\n", std::string(31, 'a') + "\\x0a..."},
    };
    for (const Case& c : cases) EXPECT_EQ(net_log_text(c.in), c.out) << c.in;
}

TEST(NetLog, LinesAboutClientsKeepToTheirBudget) {
    NetLogBudget budget;
    int allowed = 0;
    for (int k = 0; k < 100; k++) allowed += net_log_allow(budget, 7000);
    EXPECT_EQ(allowed, NET_LOG_BURST);
    EXPECT_EQ(budget.left_out, 100 - NET_LOG_BURST);
    EXPECT_FALSE(net_log_allow(budget, 7999));
    // A second later one more may go, and the count of those left out is told (and starts again).
    EXPECT_TRUE(net_log_allow(budget, 8000));
    EXPECT_EQ(budget.left_out, 0);
    EXPECT_FALSE(net_log_allow(budget, 8000));
}

// Four busy addresses spend the common budget; a fifth that wrote nothing lately still gets its
// line, and no address passes its own share however much room is left in all.
TEST(NetLog, BusySourcesCannotHideAQuietOnesLines) {
    NetLogBudget budget;
    int a = 0;
    for (int k = 0; k < 6; k++) a += net_log_allow_from(budget, "10.0.0.1", 1000);
    EXPECT_EQ(a, 5) << "one address's share is 5 lines at once";
    EXPECT_EQ(budget.left_out, 1);
    for (const char* busy : {"10.0.0.2", "10.0.0.3", "10.0.0.4"})
        for (int k = 0; k < 5; k++) EXPECT_TRUE(net_log_allow_from(budget, busy, 1000)) << busy << " " << k;
    // 20 lines in all: the common budget is spent.
    EXPECT_FALSE(net_log_allow(budget, 1000));
    EXPECT_TRUE(net_log_allow_from(budget, "10.0.0.5", 1000)) << "a quiet address's first line";
    EXPECT_FALSE(net_log_allow_from(budget, "10.0.0.5", 1000)) << "its next waits for the common budget";
    EXPECT_EQ(budget.left_out, 1) << "the quiet address's line told the count before it";
    // A second later the common budget has one line again, and it goes to whoever asks first.
    EXPECT_TRUE(net_log_allow_from(budget, "10.0.0.2", 2000));
    EXPECT_EQ(budget.left_out, 0);
    EXPECT_FALSE(net_log_allow_from(budget, "10.0.0.3", 2000));
}

TEST(NetLog, TheSourcesRememberedAreBounded) {
    NetLogBudget budget;
    for (int k = 0; k < NET_LOG_SOURCES + 100; k++) net_log_allow_from(budget, "s" + std::to_string(k), 5000 + k);
    EXPECT_LE(budget.shares.size(), static_cast<size_t>(NET_LOG_SOURCES));
}

}  // namespace
