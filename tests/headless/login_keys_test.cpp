// What the game and the web host derive alike from a login, checked against the game server's own
// handshake code and against each other's halves.
#include <gtest/gtest.h>

#include <string>

#include "login_keys.h"
#include "net_pack.h"
#include "ryn_mask.h"
#include "ryn_md5.h"

namespace {

TEST(LoginKeys, TheTicketIsWhatTheGameServerExpectsOfTheUidAndName) {
    // The server checks mk_token3(secret, uid|name, challenge); the client answers with
    // mk_token2(ticket, challenge).
    struct Case {
        const char* secret;
        const char* uid;
        const char* name;
    } cases[] = {
        {"s3cret", "0123456789abcde", "Ann Lee"},
        {"x", "q:1", "~guest"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        std::string ticket = login_ticket(c.secret, c.uid, c.name);
        EXPECT_EQ(ticket.size(), 15u);
        EXPECT_EQ(ticket, mk_token2(c.secret, (std::string(c.uid) + "|" + c.name).c_str())) << c.uid;
        EXPECT_EQ(std::string(mk_token2(ticket.c_str(), "challenge")),
                  mk_token3(c.secret, (std::string(c.uid) + "|" + c.name).c_str(), "challenge"))
            << c.uid;
    }
}

TEST(LoginKeys, TheTicketSeesOnlyTheFifteenBytesAServerSees) {
    const std::string uid16 = "0123456789abcdefZ", name16 = "Abcdefghijklmnop";
    EXPECT_EQ(login_ticket("k", uid16, name16), login_ticket("k", uid16.substr(0, 15), name16.substr(0, 15)));
    EXPECT_NE(login_ticket("k", uid16, name16), login_ticket("k", uid16.substr(0, 14), name16.substr(0, 15)));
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

    const std::string ticket = login_ticket("secret", "uid", "Name");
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
