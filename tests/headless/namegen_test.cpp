// The automatic player name and the hex mask.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "game_settings.h"
#include "login_keys.h"
#include "namegen.h"
#include "ryn_mask.h"

namespace {

TEST(Namegen, AdjectiveNounTildeAndThreeDigits) {
    const std::regex form("([A-Z][a-z]+)([A-Z][a-z]+)~([0-9]{3})");
    srand(7);
    for (int i = 0; i < 2000; i++) {
        std::string name = namegen();
        std::smatch m;
        ASSERT_TRUE(std::regex_match(name, m, form)) << name;
        int number = std::stoi(m[3]);
        EXPECT_GE(number, 100);
        EXPECT_LE(number, 999);
        EXPECT_NE(name[0], SETTINGS_EXTREME_MARKER);
        EXPECT_NE(name[0], SETTINGS_DEVELOPMENT_MARKER);
    }
}

TEST(Namegen, FirstAndLastWordsOfEachTable) {
    // Draws are made adjective, noun, number: the tables hold 227 and 221 words.
    bool first_adjective = false, last_adjective = false, first_noun = false, last_noun = false;
    srand(1);
    for (int i = 0; i < 200000 && !(first_adjective && last_adjective && first_noun && last_noun); i++) {
        std::string name = namegen();
        first_adjective |= name.rfind("Absurd", 0) == 0;
        last_adjective |= name.rfind("Zippy", 0) == 0;
        first_noun |= name.find("Ace~") != std::string::npos;
        last_noun |= name.find("Zebra~") != std::string::npos;
    }
    EXPECT_TRUE(first_adjective && last_adjective && first_noun && last_noun);
}

// A game server shows 15 bytes of a name, the news page all of it: every name made fits in 15, and the
// longest adjectives and nouns (six letters each) are still drawn, each beside a shorter other word.
TEST(Namegen, EveryNameFitsTheBytesAGameServerShows) {
    ASSERT_EQ(LOGIN_ID_BYTES, 15u);
    const std::regex six_first("[A-Z][a-z]{5}[A-Z][a-z]{1,4}~.*"), six_last("[A-Z][a-z]{1,4}[A-Z][a-z]{5}~.*");
    int longest = 0, too_long = 0;
    bool six_adjective = false, six_noun = false;
    std::string example;
    srand(11);
    for (int i = 0; i < 200000; i++) {
        std::string name = namegen();
        longest = std::max(longest, static_cast<int>(name.size()));
        if (name.size() > LOGIN_ID_BYTES) too_long++, example = name;
        if (i % 50 == 0) {
            six_adjective |= std::regex_match(name, six_first);
            six_noun |= std::regex_match(name, six_last);
        }
    }
    EXPECT_EQ(too_long, 0) << "e.g. " << example;
    EXPECT_EQ(longest, 15);
    EXPECT_TRUE(six_adjective && six_noun);
}

TEST(MkMask, DigitByDigitExclusiveOr) {
    struct Case {
        const char* a;
        const char* b;
        int n;
        const char* want;
    } cases[] = {
        {"0f", "ff", 32, "f0"},
        {"1234", "12", 32, "00"},           // the shorter length counts
        {"abcdef", "000000", 3, "abc"},      // cut at n
        {"ABCDEF", "000000", 32, "abcdef"},  // upper case in, lower case out
        {"zz9", "a5x", 32, "a59"},           // a non-hex character counts as 0
        {"", "abc", 32, ""},
        {"5ebe2294ecd0e0f08eab7690d2a6ee69", "8516ac99dc60603295de7bdb6a153530", 32,
         "dba88e0d30b080c21b750d4bb8b3db59"},
    };
    for (const Case& c : cases) EXPECT_STREQ(mk_mask(c.a, c.b, c.n), c.want) << c.a << " ^ " << c.b;
}

TEST(MkMask, InputsBeyond255CharactersAreUsedUpTo255) {
    std::string a(400, 'f');
    std::string b(400, '1');
    std::string out = mk_mask(a.c_str(), b.c_str(), 255);
    EXPECT_EQ(out, std::string(255, 'e'));
}

// The web host masks password digests on several request workers at once: each thread's result is
// its own, never another thread's half-written one.
TEST(MkMask, ThreadsMaskingAtOnceEachGetTheirOwnResult) {
    std::vector<std::thread> threads;
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([t, &wrong] {
            std::string a(32, "0123456789abcdef"[t]), b(32, '0');
            for (int k = 0; k < 20000; k++) {
                std::string out = mk_mask(a.c_str(), b.c_str(), 32);
                if (out != a) wrong[t]++;
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < 8; t++) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
