// MD5 against the RFC 1321 test suite and base64 against RFC 4648, plus the decoder's leniency.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ryn_base64.h"
#include "ryn_md5.h"

namespace {

// Checks MD5 digests and base64 text against published vectors, then goes past them. One table of
// MD5 inputs is hashed whole and again in pieces, which must not change the digest; each run goes
// through init, append and finish on a fresh state. Base64 is checked in both directions, with
// missing padding and with text the decoder has to stop in. Digests are compared as lower-case
// hex, high half of each byte first.
std::string hex(const unsigned char* d, int n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < n; i++) {
        s += digits[d[i] >> 4];
        s += digits[d[i] & 15];
    }
    return s;
}

struct Md5Case {
    const char* input;
    const char* digest;
};

// Both the whole and the piecewise test read this table. The last input has 80 bytes, so it is the
// one that runs past a 64-byte block.
const Md5Case rfc1321_suite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, Rfc1321SuiteInOneAppend) {
    for (const Md5Case& c : rfc1321_suite) {
        md5_state_s st;
        unsigned char d[16];
        md5_init(&st);
        md5_append(&st, reinterpret_cast<const unsigned char*>(c.input), int(strlen(c.input)));
        md5_finish(&st, d);
        EXPECT_EQ(hex(d, 16), c.digest) << '"' << c.input << '"';
    }
}

TEST(Md5, PiecewiseFeedingGivesTheSameDigest) {
    for (const Md5Case& c : rfc1321_suite) {
        // Byte by byte, and in uneven pieces that straddle the 64-byte blocks.
        for (int piece : {1, 7, 63, 64, 65}) {
            md5_state_s st;
            unsigned char d[16];
            md5_init(&st);
            const unsigned char* p = reinterpret_cast<const unsigned char*>(c.input);
            int left = int(strlen(c.input));
            // For the empty input this loop never runs, so finish directly after init must also
            // give the right digest.
            while (left > 0) {
                // With pieces of 63 the 80-byte input goes in as 63 + 17: the second piece
                // completes the first block with one byte and leaves 16 for the next.
                int n = left < piece ? left : piece;
                md5_append(&st, p, n);
                md5_append(&st, p, 0);  // empty and negative counts add nothing
                md5_append(&st, p, -5);
                p += n;
                left -= n;
            }
            md5_finish(&st, d);
            EXPECT_EQ(hex(d, 16), c.digest) << '"' << c.input << "\" in pieces of " << piece;
        }
    }
}

// Padding adds one marker byte and an 8-byte length. 55 + 1 + 8 = 64 just fits in one block, 56
// spills into a second, and 64 leaves the padding a block of its own.
TEST(Md5, PaddingBoundaries) {
    // Lengths around 55/56/64 bytes decide whether padding needs a second block.
    const struct {
        int len;
        const char* digest;
    } cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"},
        {56, "3b0c8ac703f828b04c6c197006d17218"},
        {57, "652b906d60af96844ebd21b674f35e93"},
        {64, "014842d480b571495a4a0363793f7367"},
    };
    for (const auto& c : cases) {
        std::string s(size_t(c.len), 'a');
        md5_state_s st;
        unsigned char d[16];
        md5_init(&st);
        md5_append(&st, reinterpret_cast<const unsigned char*>(s.data()), c.len);
        md5_finish(&st, d);
        EXPECT_EQ(hex(d, 16), c.digest) << c.len << " times a";
    }
}

TEST(Base64, Rfc4648Vectors) {
    const struct {
        const char* plain;
        const char* coded;
    } cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64_encode(reinterpret_cast<const unsigned char*>(c.plain), unsigned(strlen(c.plain))), c.coded);
        EXPECT_EQ(base64_decode(c.coded), c.plain) << c.coded;
    }
    EXPECT_EQ(base64_chars.size(), 64u);
    // The last two characters tell the standard alphabet from the URL-safe one, which has '-' and
    // '_' here.
    EXPECT_EQ(base64_chars[62], '+');
    EXPECT_EQ(base64_chars[63], '/');
}

TEST(Base64, RoundTripsEveryLengthUpTo64) {
    for (unsigned len = 0; len <= 64; len++) {
        std::string bytes;
        // As 97 is odd, no byte value repeats within one string, and len * 31 varies the first
        // byte between lengths.
        for (unsigned i = 0; i < len; i++) bytes += char((i * 97 + len * 31) & 0xff);  // NUL and high bytes too
        std::string coded = base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()), len);
        // Each started group of 3 bytes becomes 4 characters: for 4 bytes, (4 + 2) / 3 * 4 = 8.
        ASSERT_EQ(coded.size(), (len + 2) / 3 * 4) << len;
        // The outer remainder turns 3 into 0 when the length is a multiple of 3. For 4 bytes it
        // gives 2, so the first '=' is at 8 - 2 = 6.
        size_t pad = (3 - len % 3) % 3;
        EXPECT_EQ(coded.find('='), pad ? coded.size() - pad : std::string::npos) << len;
        EXPECT_EQ(base64_decode(coded), bytes) << len;
        // Padding is optional on the way back.
        EXPECT_EQ(base64_decode(coded.substr(0, coded.size() - pad)), bytes) << len;
    }
}

TEST(Base64, DecoderStopsAtFirstForeignCharacter) {
    const struct {
        std::string coded;
        // A std::string, because a C string would lose the decoded NUL byte. Leftover bits are
        // dropped: "AA" holds 12 bits, which make one byte, and a lone character's 6 bits make
        // none.
        std::string plain;
    } cases[] = {
        {"Zm9v\nYmFy", "foo"},         // line break ends the text
        {"=Zm9v", ""},                 // leading padding
        {" Zm9v", ""},                 // leading blank
        {"Zm9vY", "foo"},              // a lone final character carries nothing
        {"Zm9vYg==Zm9v", "foob"},      // nothing after "=" is read
        {"Zm9vYmFy!!!", "foobar"},
        {"AA", std::string(1, '\0')},  // NUL bytes come back
        {"/+8=", "\xff\xef"},
    };
    for (const auto& c : cases) EXPECT_EQ(base64_decode(c.coded), c.plain) << c.coded;
}

}  // namespace
