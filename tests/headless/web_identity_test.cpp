// The web host's password hashes in one process: many at once are held to the gate's slots and all still
// answer; a full gate answers "busy" after its wait rather than a verdict; which stored hashes are made
// again; and client text made fit for a log line.
#include <gtest/gtest.h>
#include <sodium.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ryn_md5.h"
#include "web_form.h"
#include "web_identity.h"

namespace {

class WebPwhash : public testing::Test {
protected:
    void SetUp() override { ASSERT_GE(sodium_init(), 0); }
};

TEST_F(WebPwhash, ManyAtOnceAreHeldToTheSlotsAndAllAnswer) {
    WebPwhashGate& gate = web_pwhash_gate();
    const int slots = gate.slots;
    ASSERT_GE(slots, 1);
    const std::string digest = md5_hex("pw");
    const std::string stored = web_pwhash_make(digest);
    ASSERT_FALSE(stored.empty());
    {
        std::lock_guard<std::mutex> hold(gate.mutex);
        gate.peak = 0;
    }
    // Three waiting for every slot, half of them with the wrong password.
    const int callers = std::min(64, 3 * slots + 1);
    std::atomic<int> right{0}, wrong{0}, other{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < callers; k++) {
        threads.emplace_back([&, k] {
            WebPwhashVerdict v = web_pwhash_verify(stored, k % 2 ? digest : md5_hex("px"));
            (v == WebPwhashVerdict::match ? right : v == WebPwhashVerdict::mismatch ? wrong : other)++;
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(right, callers / 2);
    EXPECT_EQ(wrong, callers - callers / 2);
    EXPECT_EQ(other, 0);
    std::lock_guard<std::mutex> hold(gate.mutex);
    EXPECT_GE(gate.peak, 1);
    EXPECT_LE(gate.peak, slots);
    EXPECT_EQ(gate.busy, 0);
}

TEST_F(WebPwhash, AFullGateAnswersBusyAfterItsWait) {
    WebPwhashGate& gate = web_pwhash_gate();
    const std::string digest = md5_hex("pw");
    const std::string stored = web_pwhash_make(digest);
    ASSERT_FALSE(stored.empty());
    int slots = 0;
    std::chrono::milliseconds wait{0};
    {
        std::lock_guard<std::mutex> hold(gate.mutex);
        slots = gate.slots;
        wait = gate.wait;
        gate.slots = 0;  // every slot taken
        gate.wait = std::chrono::milliseconds(50);
    }
    EXPECT_EQ(web_pwhash_verify(stored, digest), WebPwhashVerdict::busy);
    EXPECT_FALSE(web_pwhash_check(stored, digest));
    EXPECT_EQ(web_pwhash_make(digest), "");
    {
        std::lock_guard<std::mutex> hold(gate.mutex);
        gate.slots = slots;
        gate.wait = wait;
    }
    EXPECT_EQ(web_pwhash_verify(stored, digest), WebPwhashVerdict::match);
}

TEST_F(WebPwhash, OnlyHashesLighterThanTodaysAreMadeAgain) {
    const std::string digest = md5_hex("pw");
    auto argon2id = [&](unsigned long long passes, size_t bytes) {
        char out[crypto_pwhash_STRBYTES];
        EXPECT_EQ(crypto_pwhash_str_alg(out, digest.data(), digest.size(), passes, bytes, crypto_pwhash_ALG_ARGON2ID13), 0);
        return std::string(out);
    };
    std::string today = web_pwhash_make(digest);
    EXPECT_EQ(today.compare(0, 31, "$argon2id$v=19$m=19456,t=2,p=1$"), 0) << today;
    struct Case {
        const char* what;
        std::string stored;
        bool again;
        bool verifies;  // every real hash still logs in, whatever its cost
    } cases[] = {
        {"today's", today, false, true},
        {"2 MiB, one pass (an older host's)", argon2id(1, 2u << 20), true, true},
        {"19 MiB, one pass", argon2id(1, 19u << 20), true, true},
        {"8 MiB, two passes", argon2id(2, 8u << 20), true, true},
        {"heavier in both", argon2id(3, 32u << 20), false, true},
        {"not a hash", "$argon2id$v=19$m=x", false, false},
        {"empty", "", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(web_pwhash_needs_rehash(c.stored), c.again) << c.what;
        EXPECT_EQ(web_pwhash_check(c.stored, digest), c.verifies) << c.what;
    }
}

TEST(WebLogText, ClientTextCannotForgeALineOrDriveATerminal) {
    struct Case {
        std::string text, logged;
    } cases[] = {
        {"round-7", "round-7"},
        {"r1\r\norvane-web: forged", "r1\\x0d\\x0aorvane-web: forged"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x1b[2J\x7f", "\\x1b[2J\\x7f"},
        {"back\\x0a", "back\\x5cx0a"},  // an escape in the text itself stays told apart
        {"Zo\xc3\xab", "Zo\\xc3\\xab"},
        {std::string(64, 'a'), std::string(64, 'a')},
        {std::string(65, 'a'), std::string(64, 'a') + "..."},
    };
    for (const Case& c : cases) EXPECT_EQ(web_log_text(c.text), c.logged) << c.logged;
}

}  // namespace
