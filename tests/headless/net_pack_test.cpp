// Run-length packing, the 64-byte packet header, the size limit and the challenge tokens.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "net_pack.h"

namespace {

// Takes ints so that bytes of 0x80 and above can be listed without narrowing errors. The result
// carries its own length, so zero bytes inside it count like the others.
std::string bytes(std::initializer_list<int> list) {
    std::string out;
    for (int b : list) out.push_back(static_cast<char>(b));
    return out;
}

// Checks that a packed string is made of well-formed groups the packer may emit.
void expect_packer_groups(const std::string& packed) {
    // Hops from control byte to control byte. Below 0x80 the control byte counts the literal bytes
    // after it, otherwise one byte to repeat follows: 0x03 starts a group of 4 bytes, 0x83 a group
    // of 2.
    size_t i = 0;
    while (i < packed.size()) {
        unsigned c = static_cast<unsigned char>(packed[i]);
        // These three codes unpack without complaint (nothing, nothing and a single byte), so a
        // round trip alone would not show that the packer wasted space on them.
        ASSERT_NE(c, 0x00u) << "at " << i;
        ASSERT_NE(c, 0x80u) << "at " << i;
        ASSERT_NE(c, 0x81u) << "at " << i;
        size_t size = c >= 0x80 ? 2 : 1 + c;
        // Stops before a bad length can carry the walk past the string. An ASSERT leaves only this
        // helper; the calling test is marked as failed but goes on.
        ASSERT_LE(i + size, packed.size()) << "group at " << i << " runs past the end";
        i += size;
    }
}

// A run of three breaks into a literal group, a pair inside one does not: "abbbc" is split in
// three groups while "abbc" stays one. A control byte counts to 127 at most, so 130 equal bytes
// become 127 (0xff) and 3 (0x83).
TEST(NetPack, WorkedExamples) {
    struct Case {
        std::string in;
        std::string packed;
    } cases[] = {
        {"aaab", bytes({0x83, 0x61, 0x01, 0x62})},
        {"abc", bytes({0x03, 0x61, 0x62, 0x63})},
        {"abbc", bytes({0x04, 0x61, 0x62, 0x62, 0x63})},
        {"abbbc", bytes({0x01, 0x61, 0x83, 0x62, 0x01, 0x63})},
        {"hello    world", bytes({0x05, 0x68, 0x65, 0x6c, 0x6c, 0x6f, 0x84, 0x20, 0x05, 0x77, 0x6f, 0x72, 0x6c, 0x64})},
        {std::string(130, '\x78'), bytes({0xff, 0x78, 0x83, 0x78})},
        {"", ""},
        {"aab", bytes({0x82, 0x61, 0x01, 0x62})},  // a pair opens a repeat only at a group start
        {std::string(127, 'z'), bytes({0xff, 0x7a})},
        {std::string(128, 'z'), bytes({0xff, 0x7a, 0x01, 0x7a})},
        {std::string(129, 'z'), bytes({0xff, 0x7a, 0x82, 0x7a})},
        {std::string("\0\0\0\x01", 4), bytes({0x83, 0x00, 0x01, 0x01})},
    };
    // Both directions are checked, since a matching mistake in packer and unpacker would still
    // pass a plain round trip.
    for (const Case& c : cases) {
        EXPECT_EQ(net_pack(c.in), c.packed) << "packing " << c.in.size() << " bytes";
        EXPECT_EQ(net_unpack(c.packed), c.in);
    }
}

TEST(NetPack, LiteralGroupsStopAt127Bytes) {
    std::string in;
    // Alternating letters leave no two equal neighbours, so no repeat group can shorten the
    // output.
    for (int k = 0; k < 300; k++) in.push_back(static_cast<char>(k % 2 ? 'a' : 'b'));
    std::string packed = net_pack(in);
    ASSERT_EQ(packed.size(), 300u + 3u);  // 127 + 127 + 46, one control byte each
    // A full literal group takes 1 + 127 = 128 bytes, which puts the control bytes at 0, 128 and
    // 256.
    EXPECT_EQ(static_cast<unsigned char>(packed[0]), 127);
    EXPECT_EQ(static_cast<unsigned char>(packed[128]), 127);
    EXPECT_EQ(static_cast<unsigned char>(packed[256]), 46);
    EXPECT_EQ(net_unpack(packed), in);
}

// Groups with a count of zero add nothing, and a group cut off by the end gives the bytes that are
// there. What was unpacked before the odd spot is kept.
TEST(NetPack, UnpackToleratesOddAndCutInput) {
    struct Case {
        std::string packed;
        std::string out;
    } cases[] = {
        {bytes({0x80, 0x41}), ""},
        {bytes({0x00}), ""},
        {bytes({0x03, 0x61, 0x62}), "ab"},               // literal cut short
        {bytes({0x81, 0x41, 0x00, 0x82, 0x42}), "ABB"},  // 0x81 and 0x00 are accepted
        {bytes({0x82, 0x41, 0x85}), "AA"},               // dangling repeat control byte
        {bytes({0x02, 0x41, 0x42, 0x05}), "AB"},         // dangling literal control byte
    };
    for (const Case& c : cases) EXPECT_EQ(net_unpack(c.packed), c.out);
}

TEST(NetPack, RandomRoundTrips) {
    // The fixed seed makes each run see the same inputs, so a failing round number can be
    // reproduced.
    std::mt19937 random(1234);
    for (int round = 0; round < 200; round++) {
        size_t length = random() % 3000;
        // The rounds take turns between noise, long zero runs broken by about one random byte in
        // ten, and text where 'a' is twice as likely as 'b'. Together they reach literals, long
        // repeats and the pair rule.
        int kind = round % 3;
        std::string in(length, '\0');
        for (size_t k = 0; k < length; k++) {
            if (kind == 0) in[k] = static_cast<char>(random() & 0xFF);
            if (kind == 1 && random() % 10 == 0) in[k] = static_cast<char>(random() & 0xFF);  // mostly zero
            if (kind == 2) in[k] = static_cast<char>("aab"[random() % 3]);                     // short runs
        }
        std::string packed = net_pack(in);
        expect_packer_groups(packed);
        ASSERT_EQ(net_unpack(packed), in) << "round " << round;
    }
}

// The packer never cuts: its buffer is sized for the worst case (one control byte per 127).
TEST(NetPack, LargeInputIsNeverCut) {
    std::mt19937 random(99);
    std::string in(NET_PACKET_MAX, '\0');
    for (char& c : in) c = static_cast<char>(random() & 0xFF);
    // Goes left to right so that each byte is compared with a neighbour that is already final.
    // Flipping the lowest bit of a byte equal to its neighbour is enough to make them differ.
    for (size_t k = 1; k < in.size(); k++)
        if (in[k] == in[k - 1]) in[k] = static_cast<char>(in[k] ^ 1);  // no repeats at all
    std::string packed = net_pack(in);
    // Adding 126 rounds the division up: 65536 bytes need 517 control bytes, 66053 in all. The
    // packed form may therefore be larger than NET_PACKET_MAX, which limits the unpacked size.
    EXPECT_EQ(packed.size(), in.size() + (in.size() + 126) / 127);
    EXPECT_GT(packed.size(), static_cast<size_t>(NET_PACKET_MAX));
    EXPECT_EQ(net_unpack(packed), in);
}

// Unpacking past the limit is an invalid packet, not a cut one.
TEST(NetPack, UnpackPastTheLimitIsRefused) {
    std::string exact;
    for (int k = 0; k < 516; k++) exact += bytes({0xff, 0x00});  // 516 * 127 = 65532
    exact += bytes({0x84, 0x07});                                 // 65536
    std::string out = net_unpack(exact);
    ASSERT_EQ(out.size(), static_cast<size_t>(NET_PACKET_MAX));
    // The last byte comes from the closing repeat of four, so that group was applied in full.
    EXPECT_EQ(out.back(), '\x07');
    // One byte too many, as a literal or as part of a repeat, empties the whole result.
    EXPECT_EQ(net_unpack(exact + bytes({0x01, 0x41})), "");
    EXPECT_EQ(net_unpack(exact + bytes({0xff, 0x41})), "");
    EXPECT_EQ(net_unpack(exact + bytes({0x80, 0x41, 0x00})), out);  // nothing more comes out
}

TEST(NetPacket, HeaderLayoutByteForByte) {
    std::string data("x\0y", 3);
    std::string packet = net_unpack(net_packet_build("u1", "Alice", "0123456789abcde", "send", data));
    ASSERT_EQ(packet.size(), 64u + 3u);
    // Four fields of 16 bytes start at 0, 16, 32 and 48, and unused bytes are zero. The data
    // follows at 64 and runs to the end of the packet, so the zero byte inside it is kept.
    std::string expected(64, '\0');
    expected.replace(0, 2, "u1");
    expected.replace(16, 5, "Alice");
    expected.replace(32, 15, "0123456789abcde");
    expected.replace(48, 4, "send");
    EXPECT_EQ(packet.substr(0, 64), expected);
    EXPECT_EQ(packet.substr(64), data);
}

// The sixteenth byte of a field stays zero as terminator, so 15 characters fit whole and longer
// texts lose their tail silently.
TEST(NetPacket, LongFieldsAreCutTo15Bytes) {
    std::string sixteen = "ABCDEFGHIJKLMNOP";
    std::string packet = net_unpack(net_packet_build(sixteen, sixteen + "more", "", "fifteen-bytes!!", ""));
    ASSERT_EQ(packet.size(), 64u);
    EXPECT_EQ(packet.substr(0, 16), std::string("ABCDEFGHIJKLMNO\0", 16));
    EXPECT_EQ(packet.substr(16, 16), std::string("ABCDEFGHIJKLMNO\0", 16));
    EXPECT_EQ(packet.substr(32, 16), std::string(16, '\0'));
    EXPECT_EQ(packet.substr(48, 16), std::string("fifteen-bytes!!\0", 16));

    NetPacket parsed;
    ASSERT_TRUE(net_packet_parse(net_pack(packet), &parsed));
    EXPECT_EQ(parsed.uid, "ABCDEFGHIJKLMNO");
    EXPECT_EQ(parsed.name, "ABCDEFGHIJKLMNO");
    EXPECT_EQ(parsed.token, "");
    EXPECT_EQ(parsed.type, "fifteen-bytes!!");
}

// net_build leaves out the uid and name even though the message has them set; only the type field
// of the header is filled.
TEST(NetPacket, ServerPacketCarriesOnlyTheType) {
    NetMessage m;
    m.uid = "u1";
    m.name = "Alice";
    m.type = "challenge";
    m.data = "12345";
    std::string packet = net_unpack(net_build(m));
    std::string expected(64, '\0');
    expected.replace(48, 9, "challenge");
    EXPECT_EQ(packet, expected + "12345");
}

TEST(NetPacket, ParseDistrustsTheSender) {
    NetPacket parsed;
    EXPECT_FALSE(net_packet_parse("", &parsed));
    // One byte short of a header is refused; the 64-byte packet further down parses and has empty
    // data.
    EXPECT_FALSE(net_packet_parse(net_pack(std::string(63, 'a')), &parsed));

    // Every header byte set: each field is read as its first 15 bytes.
    std::string packet(64, 'Q');
    packet += std::string("\0\0data\0", 7);
    ASSERT_TRUE(net_packet_parse(net_pack(packet), &parsed));
    EXPECT_EQ(parsed.uid, std::string(15, 'Q'));
    EXPECT_EQ(parsed.name, std::string(15, 'Q'));
    EXPECT_EQ(parsed.token, std::string(15, 'Q'));
    EXPECT_EQ(parsed.type, std::string(15, 'Q'));
    EXPECT_EQ(parsed.data, std::string("\0\0data\0", 7));

    // A field's text ends at its first zero byte.
    std::string early(64, '\0');
    // The bytes after the zero must not leak into the type, which would otherwise no longer
    // compare equal to "ab".
    early.replace(48, 7, std::string("ab\0cdef", 7));
    ASSERT_TRUE(net_packet_parse(net_pack(early), &parsed));
    EXPECT_EQ(parsed.type, "ab");
    EXPECT_EQ(parsed.data, "");

    // 65536 - 64 leaves 65472 bytes of data. One byte more goes over the unpacking limit and the
    // parse fails.
    std::string huge(NET_PACKET_MAX, '\0');
    ASSERT_TRUE(net_packet_parse(net_pack(huge), &parsed));
    EXPECT_EQ(parsed.data.size(), static_cast<size_t>(NET_PACKET_MAX - 64));
    EXPECT_FALSE(net_packet_parse(net_pack(huge + "x"), &parsed));
}

TEST(NetPacket, OversizedMessageIsRefusedWithALogLine) {
    const size_t fits = NET_PACKET_MAX - NET_HEADER_SIZE;
    std::string packed = net_packet_build("u", "n", "", "big", std::string(fits, '\x01'));
    EXPECT_EQ(net_unpack(packed).size(), static_cast<size_t>(NET_PACKET_MAX));

    // The number in the log line is the size of the data without its header: 65472 fits, 65473
    // does not.
    testing::internal::CaptureStdout();
    std::string refused = net_packet_build("u", "n", "", "big", std::string(fits + 1, '\x01'));
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(refused, "");
    EXPECT_NE(log.find("refusing \"big\" message of 65473 bytes"), std::string::npos) << log;

    // The server's builder has the same limit. Its output is captured only to keep it off the
    // test's own output.
    NetMessage m;
    m.type = "big";
    m.data = std::string(fits + 1, '\0');
    testing::internal::CaptureStdout();
    EXPECT_EQ(net_build(m), "");
    testing::internal::GetCapturedStdout();
}

// Expected digests are MD5 of the joined texts, worked out outside this program.
TEST(NetToken, Md5OfTheJoinedText) {
    // The texts are joined with '|' and the hex digest is cut to 15 characters, the most a header
    // field holds.
    EXPECT_STREQ(mk_token2("abc", "def"), "3584771072cb165");  // md5("abc|def")
    EXPECT_STREQ(mk_token2("", ""), "b99834bc19bbad2");        // md5("|")
    EXPECT_STREQ(mk_token2("a-very-long-secret-value-that-is-over-fifteen", "x"), "aa0934dea1bbc8e");
    // md5("secret|u1|Alice") = 93289741794fb7a..., then md5("93289741794fb7a|12345")
    EXPECT_STREQ(mk_token3("secret", "u1|Alice", "12345"), "3bbf1b759018707");
}

TEST(NetToken, ClientAndServerAgreeThroughThePerUserSecret) {
    // The client side needs only the per-user secret and the challenge, while the server derives
    // the same token from its main secret. A changed challenge must change the token.
    std::string per_user = mk_token2("secret", "u1|Alice");
    std::string client = mk_token2(per_user.c_str(), "12345");
    std::string server = mk_token3("secret", "u1|Alice", "12345");
    EXPECT_EQ(client, server);
    EXPECT_EQ(client.size(), 15u);
    EXPECT_NE(std::string(mk_token3("secret", "u1|Alice", "12346")), server);
}

}  // namespace
