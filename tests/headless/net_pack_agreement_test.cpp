// The packers that scan many bytes at a time, and the plain ones that other targets build, give
// byte for byte what the shipped byte-at-a-time packer gave: on random, structured and edge
// inputs, and in exactly sized buffers so that reading or writing past them shows under ASan.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "net_pack.h"
#include "net_pack_reference.h"

namespace {

struct Packer {
    const char* name;
    size_t (*pack)(const unsigned char*, size_t, unsigned char*);
    long (*unpack)(const unsigned char*, size_t, unsigned char*);
};

const Packer kPackers[] = {
    {"wide", net_pack_to, net_unpack_to},
    {"plain", _net_pack_to_plain, _net_unpack_to_plain},
};

// Packs from an input buffer of exactly its size into an output of exactly the bound.
std::string pack_with(const Packer& packer, const std::string& in) {
    std::vector<unsigned char> from(in.begin(), in.end());
    std::vector<unsigned char> to(net_pack_bound(in.size()));
    size_t size = packer.pack(from.data(), from.size(), to.data());
    EXPECT_LE(size, to.size() - NET_PACK_SLACK);
    return std::string(to.begin(), to.begin() + static_cast<long>(size));
}

// The unpacked bytes, or "refused" for a packet that would pass the limit.
std::string unpack_with(const Packer& packer, const std::string& packed) {
    std::vector<unsigned char> from(packed.begin(), packed.end());
    static std::vector<unsigned char> to(NET_PACKET_MAX + NET_PACK_SLACK);
    long size = packer.unpack(from.data(), from.size(), to.data());
    if (size < 0) return "refused";
    return std::string(to.begin(), to.begin() + size);
}

std::string unpack_reference(const std::string& packed) {
    long size = net_unpack_reference_walk(reinterpret_cast<const unsigned char*>(packed.data()), packed.size(), nullptr);
    return size < 0 ? "refused" : net_unpack_reference(packed);
}

void expect_agreement(const std::string& in, const std::string& what) {
    std::string reference = net_pack_reference(in);
    for (const Packer& packer : kPackers) {
        ASSERT_EQ(pack_with(packer, in), reference) << packer.name << " packing " << what;
        ASSERT_EQ(unpack_with(packer, reference), unpack_reference(reference)) << packer.name << " unpacking " << what;
    }
    ASSERT_EQ(net_pack(in), reference) << what;
}

std::string random_bytes(std::mt19937& random, size_t length, int alphabet) {
    std::string out(length, '\0');
    for (char& c : out) c = static_cast<char>(random() % static_cast<unsigned>(alphabet));
    return out;
}

// No two neighbours equal: nothing to pack.
std::string incompressible(std::mt19937& random, size_t length) {
    std::string out = random_bytes(random, length, 256);
    for (size_t k = 1; k < out.size(); k++)
        if (out[k] == out[k - 1]) out[k] = static_cast<char>(out[k] ^ 0x55);
    return out;
}

// Whole items as the world sync sends them: zero but for a few scattered 4-byte fields.
std::string sync_like(std::mt19937& random, size_t items) {
    std::string out(items * 640, '\0');
    for (size_t item = 0; item < items; item++)
        for (int field = 0; field < 24; field++) {
            size_t at = item * 640 + (random() % 160) * 4;
            for (int k = 0; k < 4; k++) out[at + k] = static_cast<char>(random() & 0xFF);
        }
    return out;
}

TEST(NetPackAgreement, FormatExamplesOnEveryPacker) {
    const std::string hello = "hello    world";
    const std::string expected = std::string("\x05hello\x84 \x05world", 14);
    for (const Packer& packer : kPackers) {
        EXPECT_EQ(pack_with(packer, hello), expected) << packer.name;
        EXPECT_EQ(pack_with(packer, "abbbc"), std::string("\x01" "a\x83" "b\x01" "c")) << packer.name;
        EXPECT_EQ(pack_with(packer, std::string(130, 'x')), std::string("\xff" "x\x83" "x")) << packer.name;
        EXPECT_EQ(pack_with(packer, ""), "") << packer.name;
        EXPECT_EQ(unpack_with(packer, expected), hello) << packer.name;
        EXPECT_EQ(unpack_with(packer, std::string("\x80\x41", 2)), "") << packer.name;
        EXPECT_EQ(unpack_with(packer, std::string("\x03\x61\x62", 3)), "ab") << packer.name;
    }
}

// A run of every length up to past two caps, placed at every offset around the 16- and 64-byte
// steps of the scans and the point where the tail takes over, between bytes of another value.
TEST(NetPackAgreement, RunsOfEveryLengthAtEveryOffset) {
    std::mt19937 random(5);
    for (size_t offset : {0, 1, 2, 15, 16, 17, 62, 63, 64, 65, 127, 128, 190, 200}) {
        std::string before = incompressible(random, offset);
        for (size_t run = 1; run <= 260; run++) {
            std::string in = before + std::string(run, '\x07') + incompressible(random, 300);
            ASSERT_NO_FATAL_FAILURE(expect_agreement(in, "run " + std::to_string(run) + " at " + std::to_string(offset)));
            // The same run ending the input.
            ASSERT_NO_FATAL_FAILURE(expect_agreement(before + std::string(run, '\x07'), "final run " + std::to_string(run)));
        }
    }
}

// A literal stretch of every length up to past the cap, ended by a pair or by three or more
// equal bytes, so each group ends at the cap, at a triple or at the input's end.
TEST(NetPackAgreement, LiteralsOfEveryLengthAndEnding) {
    std::mt19937 random(6);
    for (size_t offset : {0, 1, 61, 64, 250}) {
        std::string before(offset, '\0');
        for (size_t literal = 1; literal <= 260; literal++)
            for (size_t ending = 1; ending <= 4; ending++) {
                std::string stretch = incompressible(random, literal);
                char other = static_cast<char>(stretch.back() ^ 0x33);
                std::string in = before + stretch + std::string(ending, other) + incompressible(random, 80);
                ASSERT_NO_FATAL_FAILURE(expect_agreement(in, "literal " + std::to_string(literal)));
                ASSERT_NO_FATAL_FAILURE(expect_agreement(before + stretch + std::string(ending, other), "final"));
            }
    }
}

TEST(NetPackAgreement, PatternedInputs) {
    std::mt19937 random(7);
    for (size_t length : {0, 1, 2, 3, 17, 64, 65, 255, 256, 257, 1000, 4096, 20000, 65536, 70000}) {
        std::string alternating(length, 'a');
        for (size_t k = 1; k < length; k += 2) alternating[k] = 'b';
        std::string pairs(length, 'a');
        for (size_t k = 0; k < length; k++) pairs[k] = (k / 2) % 2 ? 'b' : 'a';
        std::string triples(length, 'a');
        for (size_t k = 0; k < length; k++) triples[k] = (k / 3) % 2 ? 'b' : 'a';
        const std::string inputs[] = {std::string(length, '\0'), alternating, pairs, triples,
                                      incompressible(random, length), random_bytes(random, length, 256),
                                      random_bytes(random, length, 2), random_bytes(random, length, 3)};
        for (const std::string& in : inputs) ASSERT_NO_FATAL_FAILURE(expect_agreement(in, std::to_string(length)));
    }
}

TEST(NetPackAgreement, RandomAndSyncLikeInputs) {
    std::mt19937 random(8);
    for (int round = 0; round < 400; round++) {
        size_t length = random() % (round % 10 == 0 ? 70000 : 2000);
        std::string in;
        switch (round % 5) {
            case 0: in = random_bytes(random, length, 256); break;
            case 1: in = sync_like(random, 1 + random() % 8); break;
            case 2: in = random_bytes(random, length, 2 + static_cast<int>(random() % 4)); break;
            case 3:  // runs of random lengths between random bytes
                while (in.size() < length) in += std::string(1 + random() % 200, static_cast<char>(random() % 4));
                break;
            default:  // mostly zero
                in = std::string(length, '\0');
                for (char& c : in)
                    if (random() % 12 == 0) c = static_cast<char>(random());
        }
        ASSERT_NO_FATAL_FAILURE(expect_agreement(in, "round " + std::to_string(round)));
    }
}

// Long inputs are packed in two halves, cut where three equal bytes follow a different one a
// little past the middle. Around such a point: literal stretches that reach the cap just before
// it, runs of every length from it, a byte before it that equals the run (no cut there), and
// inputs with no such point at all; then long inputs of every structure.
TEST(NetPackAgreement, LongInputsPackedInHalves) {
    std::mt19937 random(10);
    for (size_t length : {4096, 12345, 65536}) {
        const size_t middle = length / 2;
        for (long shift = -130; shift <= 130; shift += 26) {
            for (size_t run : {3, 4, 5, 126, 127, 128, 129, 300}) {
                std::string in = incompressible(random, length);
                size_t at = middle + static_cast<size_t>(shift);
                for (size_t k = 0; k < run && at + k < length; k++) in[at + k] = '\x5a';
                if (in[at - 1] == '\x5a') in[at - 1] = '\x01';
                ASSERT_NO_FATAL_FAILURE(expect_agreement(in, "run " + std::to_string(run) + " at " + std::to_string(at)));
                in[at - 1] = '\x5a';  // the run starts one byte earlier
                ASSERT_NO_FATAL_FAILURE(expect_agreement(in, "longer run " + std::to_string(run)));
            }
        }
        // Short runs everywhere, one long run across the middle, and a second run right behind.
        std::string in = random_bytes(random, length, 3);
        in.replace(middle - 200, 400, std::string(400, '\x02'));
        ASSERT_NO_FATAL_FAILURE(expect_agreement(in, "run across the middle"));
        in.replace(middle + 200, 3, "\x01\x01\x01");
        ASSERT_NO_FATAL_FAILURE(expect_agreement(in, "runs behind each other"));
    }
    for (int round = 0; round < 60; round++) {
        size_t length = 4096 + random() % 66000;
        std::string in;
        switch (round % 4) {
            case 0: in = sync_like(random, length / 640); break;
            case 1: in = random_bytes(random, length, 2 + static_cast<int>(random() % 3)); break;
            case 2:
                while (in.size() < length) in += incompressible(random, random() % 300) + std::string(random() % 200, static_cast<char>(random()));
                break;
            default:
                in = incompressible(random, length);
                in[length / 2 + random() % 1500] = in[length / 2 + 1];
        }
        ASSERT_NO_FATAL_FAILURE(expect_agreement(in, "long round " + std::to_string(round)));
    }
}

// Whatever a peer sends: control bytes 0x00, 0x80 and 0x81, groups cut short, and outputs ending
// just before, at and past the limit.
TEST(NetPackAgreement, UnpackingArbitraryBytes) {
    std::mt19937 random(9);
    for (int round = 0; round < 3000; round++) {
        std::string packed;
        size_t groups = random() % 40;
        if (round % 3 == 0) {
            packed = random_bytes(random, random() % 600, 256);
        } else {
            // Long repeats first, to come near the limit, then small groups of every kind.
            size_t fill = round % 3 == 1 ? 500 + random() % 20 : 0;
            for (size_t k = 0; k < fill; k++) packed += std::string("\xff", 1) + static_cast<char>(random());
            for (size_t k = 0; k < groups; k++) {
                unsigned c = random() % 256;
                packed += static_cast<char>(c);
                size_t body = c >= 0x80 ? 1 : c;
                packed += random_bytes(random, body, 256);
            }
            if (random() % 2) packed.resize(packed.size() - random() % (packed.size() + 1));
        }
        for (const Packer& packer : kPackers)
            ASSERT_EQ(unpack_with(packer, packed), unpack_reference(packed)) << packer.name << " round " << round;
        std::string reference = unpack_reference(packed);
        ASSERT_EQ(net_unpack(packed), reference == "refused" ? "" : reference) << "round " << round;
    }
}

}  // namespace
