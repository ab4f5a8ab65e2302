// The world record: slot allocation and freeing, the high-water mark, sync ids, the dummy item.
#include <cstring>
#include <algorithm>

#include "game.h"
#include "world_fixture.h"

namespace {

using World = WorldTest;

// Slot 0 is not handed out, so an empty world already has free_hint and high_water at 1.
// high_water is one past the highest slot in use, which makes it the end bound for loops that
// start at 1.
TEST_F(World, ResetLeavesAnEmptyWorld) {
    EXPECT_EQ(world->free_hint, 1);
    EXPECT_EQ(world->high_water, 1);
    EXPECT_EQ(world->live_count, 0);
    EXPECT_FLOAT_EQ(world->bkgr_zoom, 1.0f);
    EXPECT_EQ(world->bkgr_stars, 1);
    EXPECT_GT(world->start_time, 0);
}

TEST_F(World, AllocationTakesSlotsInOrder) {
    Item& a = item_init(*world);
    EXPECT_EQ(a.n, 1);
    EXPECT_EQ(world->free_hint, 2);
    EXPECT_EQ(world->high_water, 2);
    Item& b = item_init(*world);
    EXPECT_EQ(b.n, 2);
    EXPECT_EQ(world->free_hint, 3);
    EXPECT_EQ(world->high_water, 3);
    EXPECT_EQ(world->live_count, 2);
    EXPECT_EQ(&a, &world->items[1]);
    for (Item* item : {&a, &b}) {
        EXPECT_EQ(item->in_use, 1);
        EXPECT_EQ(item->is_synced, 1);
        EXPECT_EQ(item->sync_full, 1);
    }
    EXPECT_EQ(b.sync_id, a.sync_id + 1);
}

TEST_F(World, AllocationZeroesTheWholeSlot) {
    Item& a = item_init(*world);
    // The first 8 bytes keep what item_init wrote and the rest is filled with junk, so a field
    // that allocation fails to clear shows up in the comparison below.
    memset(reinterpret_cast<char*>(&a) + 8, 0xab, sizeof(Item) - 8);
    item_deinit(*world, a);
    Item& again = item_init(*world);
    ASSERT_EQ(&again, &a);
    Item expected;
    // memcmp also compares the padding between fields, so the expected item is zeroed as raw bytes
    // before its fields are set.
    memset(&expected, 0, sizeof(expected));
    expected.in_use = 1;
    expected.n = 1;
    expected.is_synced = 1;
    expected.sync_full = 1;
    expected.sync_id = again.sync_id;
    EXPECT_EQ(memcmp(&again, &expected, sizeof(Item)), 0);
}

// Three allocations take slots 1 to 3. Freeing slot 1 pulls free_hint back from 4 to 1, so the
// next item_init lands there, but with a sync id above that of slot 3, the newest item. A slot
// number alone therefore does not identify an item over time.
TEST_F(World, FreedSlotIsReusedWithALargerSyncId) {
    item_init(*world);
    item_init(*world);
    item_init(*world);
    int old_id = world->items[1].sync_id;
    item_deinit(*world, world->items[1]);
    EXPECT_EQ(world->items[1].in_use, 0);
    EXPECT_EQ(world->items[1].n, 0);
    EXPECT_EQ(world->free_hint, 1);
    EXPECT_EQ(world->live_count, 2);
    EXPECT_EQ(world->high_water, 4);
    Item& reused = item_init(*world);
    EXPECT_EQ(reused.n, 1);
    EXPECT_GT(reused.sync_id, world->items[3].sync_id);
    EXPECT_GT(reused.sync_id, old_id);
    // The hint moves past the reused slot and then skips the live ones.
    EXPECT_EQ(item_init(*world).n, 4);
}

TEST_F(World, HighWaterDropsToTheHighestLiveSlot) {
    for (int i = 0; i < 3; i++) item_init(*world);
    item_deinit(*world, world->items[2]);
    EXPECT_EQ(world->high_water, 4);  // not the top: unchanged
    // With slot 2 already free, the mark drops past it to slot 1, the highest live one, and
    // becomes 1 + 1 = 2.
    item_deinit(*world, world->items[3]);
    EXPECT_EQ(world->high_water, 2);
    EXPECT_EQ(world->free_hint, 2);
}

// With no live slot below the freed top, the mark stays at 3 although the world is empty. Loops up
// to high_water must therefore test in_use.
TEST_F(World, HighWaterStaysWhenNothingBelowIsLive) {
    item_init(*world);
    item_init(*world);
    item_deinit(*world, world->items[1]);
    item_deinit(*world, world->items[2]);
    EXPECT_EQ(world->high_water, 3);
    EXPECT_EQ(world->live_count, 0);
    EXPECT_EQ(world->free_hint, 1);
}

TEST_F(World, FreeingTwiceOrTheDummyChangesNoCounter) {
    item_init(*world);
    item_init(*world);
    item_deinit(*world, world->items[2]);
    int live = world->live_count, hint = world->free_hint, high = world->high_water;
    item_deinit(*world, world->items[2]);
    Item& dummy = item_at(*world, 0);
    item_deinit(*world, dummy);
    EXPECT_EQ(world->live_count, live);
    EXPECT_EQ(world->free_hint, hint);
    EXPECT_EQ(world->high_water, high);
}

// Slots 1 to ORVANE_ITEMS - 1 fill the table with 4095 items. A further item_init reports no
// error: the caller has to look at in_use or n, which are 0 in the dummy.
TEST_F(World, FullTableYieldsTheZeroedDummy) {
    for (int i = 1; i < ORVANE_ITEMS; i++) ASSERT_EQ(item_init(*world).n, i);
    EXPECT_EQ(world->live_count, 4095);
    int counter = world->sync_counter;

    Item& dummy = item_init(*world);
    EXPECT_EQ(dummy.in_use, 0);
    EXPECT_EQ(dummy.n, 0);
    const char* lo = reinterpret_cast<const char*>(world.get());
    const char* at = reinterpret_cast<const char*>(&dummy);
    EXPECT_TRUE(at < lo || at >= lo + sizeof(Orvane)) << "the dummy must not be a world slot";
    EXPECT_EQ(world->sync_counter, counter);
    EXPECT_EQ(world->live_count, 4095);

    // Writes into the dummy are forgotten by the next request.
    dummy.in_use = 1;
    dummy.n = 77;
    dummy.ships_value = 5;
    Item& again = item_init(*world);
    EXPECT_EQ(again.in_use, 0);
    EXPECT_EQ(again.n, 0);
    EXPECT_EQ(again.ships_value, 0);

    // One free slot in the middle is found again.
    item_deinit(*world, world->items[2000]);
    EXPECT_EQ(item_init(*world).n, 2000);
    EXPECT_EQ(item_init(*world).in_use, 0);
}

// The search runs upwards from free_hint, so slot 5 is not found once the hint is 6, and the
// caller gets the dummy. Code that frees slots has to keep the hint at or below the lowest free
// one.
TEST_F(World, SearchDoesNotWrapBelowTheHint) {
    for (int i = 1; i < ORVANE_ITEMS; i++) item_init(*world);
    item_deinit(*world, world->items[5]);
    world->free_hint = 6;  // a stale hint above the free slot
    EXPECT_EQ(item_init(*world).in_use, 0);
}

// The ids go on counting across a reset, so an id remembered from before it does not match an item
// made after it.
TEST_F(World, ResetKeepsTheSyncCounter) {
    item_init(*world);
    int last = item_init(*world).sync_id;
    sys_init(*world);
    EXPECT_EQ(world->live_count, 0);
    EXPECT_EQ(world->items[1].in_use, 0);
    Item& first = item_init(*world);
    EXPECT_EQ(first.n, 1);
    EXPECT_EQ(first.sync_id, last + 1);
}

TEST_F(World, ItemAtOutsideTheTableIsTheDummy) {
    for (int n : {0, -1, static_cast<int>(ORVANE_ITEMS), 1 << 20}) {
        Item& item = item_at(*world, n);
        EXPECT_EQ(item.in_use, 0);
        EXPECT_EQ(item.n, 0);
        EXPECT_FALSE(item_live(*world, n));
    }
    Item& a = item_init(*world);
    EXPECT_EQ(&item_at(*world, a.n), &a);
    EXPECT_TRUE(item_live(*world, a.n));
}

TEST_F(World, FindUserByUid) {
    EXPECT_EQ(_orvane_find_uid(*world, "abc"), 0);
    // The label takes slot 1, below the users, so a search that ignored the kind of item would
    // return 1 instead of u1.n.
    Item& label = item_init(*world);
    ITEM_SET_TEXT(label.user_uid, "abc");  // not a user
    Item& u1 = user_init(*world, "one", 0xff0000, 0);
    ITEM_SET_TEXT(u1.user_uid, "abc");
    Item& u2 = user_init(*world, "two", 0x00ff00, 0);
    ITEM_SET_TEXT(u2.user_uid, "abc");
    Item& u3 = user_init(*world, "three", 0x0000ff, 0);
    ITEM_SET_TEXT(u3.user_uid, "xyz");
    EXPECT_EQ(_orvane_find_uid(*world, "abc"), u1.n);
    EXPECT_EQ(_orvane_find_uid(*world, "xyz"), u3.n);
    EXPECT_EQ(_orvane_find_uid(*world, "ab"), 0);
    EXPECT_EQ(_orvane_find_uid(*world, "abcdefghijklmnopq"), 0);
    item_deinit(*world, u1);
    EXPECT_EQ(_orvane_find_uid(*world, "abc"), u2.n);
}

TEST(WorldText, FixedFieldsAreCutToWidthLessOne) {
    char field[4];
    // The filler shows that a short text also clears the tail: after "a" the other three bytes are
    // 0, not left over from the longer text.
    memset(field, 'z', sizeof(field));
    ITEM_SET_TEXT(field, "abcdef");
    EXPECT_STREQ(field, "abc");
    ITEM_SET_TEXT(field, "a");
    EXPECT_EQ(memcmp(field, "a\0\0\0", 4), 0);
    ITEM_SET_TEXT(field, nullptr);
    EXPECT_STREQ(field, "");
}

TEST(WorldRandom, StaysWithinZeroTo32767) {
    srand(7);
    int highest = 0, lowest = ORVANE_RAND_MAX;
    for (int i = 0; i < 100000; i++) {
        int r = orvane_rand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, ORVANE_RAND_MAX);
        highest = std::max(highest, r);
        lowest = std::min(lowest, r);
    }
    // The limits are loose on purpose: 767 of the 32768 possible values lie above 32000, so an
    // even spread gives about 2,300 hits in 100,000 draws.
    EXPECT_GT(highest, 32000);
    EXPECT_LT(lowest, 700);
}

TEST(WorldInGame, GameStartsWithAnEmptyWorld) {
    std::unique_ptr<Game> game(new Game());
    EXPECT_EQ(game->world.high_water, 1);
    EXPECT_EQ(game->world.free_hint, 1);
    EXPECT_EQ(game->world.sync_counter, 0);
    EXPECT_EQ(item_init(game->world).n, 1);
}

}  // namespace
