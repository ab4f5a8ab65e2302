// What the game and the web host derive alike from a login, checked against the game server's own
// handshake code and against each other's halves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "login_keys.h"
#include "net_pack.h"
#include "ryn_mask.h"
#include "ryn_md5.h"

namespace {

TEST(LoginKeys, TheTicketIsWhatTheGameServerExpectsOfTheUidNameAndTimeWindow) {
    // The client answers the server's challenge with mk_token2(ticket, challenge); the server makes
    // the same ticket from its secret.
    struct Case {
        const char* secret;
        const char* uid;
        const char* name;
        long window;
        const char* hashed;  // what the ticket is the first 15 hex digits of the MD5 of
    } cases[] = {
        {"s3cret", "0123456789abcde", "Ann Lee", 29500000, "s3cret|0123456789abcde|Ann Lee|29500000"},
        {"x", "q:1", "~guest", 0, "x|q:1|~guest|0"},
        {"x", "q:1", "~guest", -1, "x|q:1|~guest|-1"},
        {"", "", "", 7, "|||7"},
    };
    for (const Case& c : cases) {
        std::string ticket = login_ticket(c.secret, c.uid, c.name, c.window);
        EXPECT_EQ(ticket, md5_hex(c.hashed).substr(0, 15)) << c.hashed;
        EXPECT_NE(ticket, login_ticket(c.secret, c.uid, c.name, c.window + 1)) << "another window, another ticket";
    }
}

TEST(LoginKeys, TheTicketSeesOnlyTheFifteenBytesAServerSees) {
    const std::string uid16 = "0123456789abcdefZ", name16 = "Abcdefghijklmnop";
    EXPECT_EQ(login_ticket("k", uid16, name16, 5), login_ticket("k", uid16.substr(0, 15), name16.substr(0, 15), 5));
    EXPECT_NE(login_ticket("k", uid16, name16, 5), login_ticket("k", uid16.substr(0, 14), name16.substr(0, 15), 5));
}

// A window is a minute since the epoch; a server takes its own, the one after (a web host's clock a
// little ahead) and the five before: a ticket holds 5 to 6 minutes after its login.
TEST(LoginKeys, TicketWindowsAreMinutesAndAServerTakesTheLastFiveAndTheNext) {
    struct Case {
        long seconds;
        long window;
    } windows[] = {{0, 0}, {59, 0}, {60, 1}, {1765670400, 29427840}, {1765670459, 29427840}, {-1, -1}, {-60, -1}, {-61, -2}};
    for (const Case& c : windows) EXPECT_EQ(login_ticket_window(static_cast<time_t>(c.seconds)), c.window) << c.seconds;

    const time_t now = 1765670430;  // in window 29427840
    std::vector<long> taken = login_ticket_windows_taken(now);
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken[0], 29427840) << "the current window is tried first";
    std::set<long> set(taken.begin(), taken.end());
    EXPECT_EQ(set, (std::set<long>{29427835, 29427836, 29427837, 29427838, 29427839, 29427840, 29427841}));
}

// Past the windows taken, an hour of windows more is where a server looks to call a ticket expired.
TEST(LoginKeys, TheExpiredWindowsAreTheHourBeforeThoseTaken) {
    const time_t now = 1765670430;  // in window 29427840; the oldest taken is 29427835
    std::vector<long> expired = login_ticket_windows_expired(now);
    ASSERT_EQ(expired.size(), 60u);
    EXPECT_EQ(expired.front(), 29427834);
    EXPECT_EQ(expired.back(), 29427775);
    std::set<long> set(expired.begin(), expired.end());
    EXPECT_EQ(set.size(), 60u);
    for (long taken : login_ticket_windows_taken(now)) EXPECT_EQ(set.count(taken), 0u) << taken;
}

// A ticket lives at least five windows; a game renews one older than three (a window for clocks
// apart, one for the way). Tests may shorten the window, never lengthen it.
TEST(LoginKeys, TheWindowAndTheSafeAgeAndTheirTestSetting) {
    unsetenv("ORVANE_TEST_TICKET_WINDOW_S");
    EXPECT_EQ(login_ticket_window_s(), 60);
    EXPECT_EQ(login_ticket_safe_age_s(), 180);
    struct Case {
        const char* value;
        long window_s;
    } cases[] = {{"2", 2}, {"1", 1}, {"60", 60}, {"", 60}, {"0", 60}, {"-5", 60}, {"61", 60}, {"3600", 60}, {"2s", 60}};
    for (const Case& c : cases) {
        setenv("ORVANE_TEST_TICKET_WINDOW_S", c.value, 1);
        EXPECT_EQ(login_ticket_window_s(), c.window_s) << "\"" << c.value << "\"";
        EXPECT_EQ(login_ticket_safe_age_s(), 3 * c.window_s) << "\"" << c.value << "\"";
    }
    setenv("ORVANE_TEST_TICKET_WINDOW_S", "2", 1);
    EXPECT_EQ(login_ticket_window(1001), 500);
    EXPECT_EQ(login_ticket_window(-1), -1);
    EXPECT_EQ(login_ticket_window(-3), -2);
    unsetenv("ORVANE_TEST_TICKET_WINDOW_S");
    EXPECT_EQ(login_ticket_window(1001), 16);
}

TEST(LoginKeys, MasksUndoThemselves) {
    const std::string digest = md5_hex("password"), udid = md5_hex("device");
    const std::string login = login_passwd_mask(digest, udid);
    const std::string create = create_passwd_mask(digest, udid);
    EXPECT_EQ(login.size(), 32u);
    EXPECT_NE(login, digest);
    EXPECT_NE(create, login);  // a creation masks with the device id itself, a login with its digest
    EXPECT_EQ(login_passwd_mask(login, udid), digest);
    EXPECT_EQ(create_passwd_mask(create, udid), digest);
    EXPECT_EQ(login, std::string(mk_mask(digest.c_str(), md5_hex(udid).c_str(), 32)));

    const std::string ticket = login_ticket("secret", "uid", "Name", 1);
    const std::string key = login_key_text("uid", "Name", "", true);
    const std::string handed = login_ticket_mask(ticket, key);
    EXPECT_EQ(handed.size(), 15u);
    EXPECT_EQ(login_ticket_mask(handed, key), ticket);
}

TEST(LoginKeys, KeyTextAndReportSignature) {
    // An account keys on the name's digest, a guest on the device id.
    EXPECT_EQ(login_key_text("u1", "Ann", "dev", true), md5_hex("u1|" + md5_hex("Ann")));
    EXPECT_EQ(login_key_text("u1", "Ann", "dev", false), md5_hex("u1|dev"));
    EXPECT_EQ(login_key_text("u1", "", "dev", false), login_key_text("u1", "Bob", "dev", false));
    // A guest's token binds the device to the name it logs in with.
    EXPECT_EQ(login_guest_token("dev", "~Ann"), md5_hex("dev|~Ann"));
    EXPECT_NE(login_guest_token("dev", "~Ann"), login_guest_token("dev", "~Bob"));
    // The signature's first 15 digits are the handshake's token of the same two texts.
    const std::string report = "{\"round\":\"r1\",\"players\":[\"a\"]}";
    EXPECT_EQ(report_signature("s", report).size(), 32u);
    EXPECT_EQ(report_signature("s", report).substr(0, 15), std::string(mk_token2("s", report.c_str())));
    EXPECT_NE(report_signature("s", report), report_signature("t", report));
}

}  // namespace
