// Payload room kept from sent messages and reused by the server sync, within its bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "net.h"
#include "orvane_planet.h"
#include "orvane_server.h"
#include "world_fixture.h"

namespace {

TEST(NetBuffers, SmallSpentPayloadsAreKeptForTheNextMessages) {
    Net net;
    net.send("", "D", std::string(640, 'd'), 0);
    const char* room = net.outgoing.back().data.data();
    net.send("", "big", std::string(NET_SPARE_BYTES + 1, 'b'), 1);  // large: its memory goes back
    net.send("", "P", "12", 0);                                      // no room of its own
    net.outgoing_sent();
    EXPECT_TRUE(net.outgoing.empty());
    ASSERT_EQ(net.spare.size(), 1u);

    std::string buffer = net.take_buffer();
    EXPECT_TRUE(buffer.empty());
    EXPECT_GE(buffer.capacity(), 640u);
    EXPECT_EQ(buffer.data(), room);
    EXPECT_TRUE(net.spare.empty());
    EXPECT_EQ(net.take_buffer().capacity(), std::string().capacity());  // none left: a fresh string
}

TEST(NetBuffers, AtMostACountOfPayloadsIsKept) {
    Net net;
    for (int k = 0; k < NET_SPARE_COUNT + 500; k++) net.send("", "D", std::string(640, 'd'), 0);
    net.outgoing_sent();
    EXPECT_EQ(net.spare.size(), static_cast<size_t>(NET_SPARE_COUNT));
    net.send("", "D", std::string(640, 'd'), 0);
    net.outgoing_sent();
    EXPECT_EQ(net.spare.size(), static_cast<size_t>(NET_SPARE_COUNT));
}

class SyncBuffers : public WorldTest {};

// The slot number that a delta carries in bytes 4..7.
int slot_of(const NetMessage& delta) {
    int32_t n = 0;
    memcpy(&n, delta.data.data() + 4, sizeof(n));
    return n;
}

// Once a pass has gone out, the next pass writes every item's payload into that room.
TEST_F(SyncBuffers, FullPassWritesIntoTheRoomOfTheLastOne) {
    Item& owner = user_init(*world, "u1", 0xff0000, 0);
    for (int k = 0; k < 30; k++) planet_init(*world, owner.n, 10.0f * k, 5.0f, 20, 10);
    Net net;
    orvane_server_sync_items_all(&net, *world);  // first "I"s
    net.outgoing_sent();
    orvane_server_sync_active(&net, *world);
    orvane_server_sync_items_all(&net, *world);
    net.outgoing_sent();

    std::set<const char*> rooms;
    for (const std::string& buffer : net.spare) rooms.insert(buffer.data());
    size_t kept = net.spare.size();
    orvane_server_sync_active(&net, *world);
    orvane_server_sync_items_all(&net, *world);
    size_t deltas = 0;
    for (const NetMessage& m : net.outgoing) {
        if (m.type != "D") continue;
        deltas++;
        EXPECT_EQ(rooms.count(m.data.data()), 1u);
        EXPECT_EQ(m.data, orvane_sync_delta(world->shadow[slot_of(m)], world->items[slot_of(m)], slot_of(m)));
    }
    EXPECT_EQ(deltas, 31u);  // the user and the planets
    EXPECT_EQ(net.spare.size(), kept - deltas);
}

}  // namespace
