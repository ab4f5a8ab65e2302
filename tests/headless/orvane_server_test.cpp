// Server world sync, decoded in-process: a plain Net endpoint keeps everything the server queues.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game.h"
#include "net.h"
#include "net_pack.h"
#include "orvane_misc.h"
#include "orvane_planet.h"
#include "orvane_server.h"
#include "world_fixture.h"

namespace {

// The 640 bytes of an item exactly as the server holds it.
std::string image(const Item& item) { return std::string(reinterpret_cast<const char*>(&item), sizeof(Item)); }

// Copying with memcpy makes no demand on the alignment of the string's buffer.
Item from_bytes(const std::string& data) {
    Item item;
    EXPECT_EQ(data.size(), sizeof(Item));
    memcpy(&item, data.data(), sizeof(Item));
    return item;
}

// Undoes a delta: the delta is new XOR base, so XOR with the base again gives the new bytes. The
// slot number travels plain inside a delta and comes out garbled, which is why callers set n again
// afterwards.
std::string xor_bytes(const std::string& a, const std::string& b) {
    std::string out(a);
    for (size_t k = 0; k < out.size() && k < b.size(); k++) out[k] = static_cast<char>(out[k] ^ b[k]);
    return out;
}

// The slot number sits at byte 4 of both a whole image and a delta, so it can be read without
// knowing the base.
int32_t slot_field(const std::string& data) {
    int32_t n = 0;
    memcpy(&n, data.data() + 4, 4);
    return n;
}

class ServerSync : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        // The sync keeps its timing outside the world and the endpoint. Without the reset, one
        // test's last frame time would decide when the next test gets its full pass.
        _orvane_server_timer_reset();
        net.reset(new Net());
    }

    // Everything queued since the last call.
    std::vector<NetMessage> take() {
        std::vector<NetMessage> out;
        // The swap leaves the queue empty, so each call returns just what was queued since the one
        // before.
        out.swap(net->outgoing);
        return out;
    }
    static std::vector<std::string> types(const std::vector<NetMessage>& sent) {
        std::vector<std::string> out;
        for (const NetMessage& m : sent) out.push_back(m.type);
        return out;
    }

    int user(const char* uid) {
        Item& u = user_init(*world, uid, 0xff0000, 0);
        // Orders are matched to a user by this uid, so it has to be set beside the name.
        ITEM_SET_TEXT(u.user_uid, uid);
        return u.n;
    }
    int planet(int owner, float x, float y, float ships) { return planet_init(*world, owner, x, y, 20, ships).n; }

    // Builds an incoming message, where uid is the sender. On outgoing messages uid is the
    // receiver, and an empty one addresses every peer.
    NetMessage from(const char* uid, const char* type, const std::string& data) {
        NetMessage m;
        m.uid = uid;
        m.type = type;
        m.data = data;
        return m;
    }

    std::unique_ptr<Net> net;
};

// ---------------------------------------------------------------- message formats

TEST(SyncFormat, FieldsAreExactDecimalNumbersTruncatedTowardZero) {
    // Fields are separated by exactly one blank, may have a sign and a fraction, and have to match
    // the count. The fraction is dropped, so -3.9 gives -3 and .5 gives 0. A value one above the
    // int32 range is refused and does not wrap, and exponents, hexadecimal and stray characters
    // are refused as well.
    struct Case {
        const char* text;
        int count;
        bool ok;
        std::vector<int32_t> want;
    } cases[] = {
        {"50 1 2 7 0", 5, true, {50, 1, 2, 7, 0}},
        {"-3 +4 0", 3, true, {-3, 4, 0}},
        {"3.9 -3.9 .5", 3, true, {3, -3, 0}},
        {"2147483647 -2147483648 65536", 3, true, {2147483647, -2147483647 - 1, 65536}},
        {"2147483648 0 0", 3, false, {}},
        {"99999999999999999999 0 0", 3, false, {}},
        {"1 2", 3, false, {}},
        {"1 2 3 4", 3, false, {}},
        {"1  2 3", 3, false, {}},
        {"1 2 3 ", 3, false, {}},
        {" 1 2 3", 3, false, {}},
        {"1 2 x", 3, false, {}},
        {"1 2 3x", 3, false, {}},
        {"1e2 2 3", 3, false, {}},
        {"0x10 2 3", 3, false, {}},
        {"- 2 3", 3, false, {}},
        {". 2 3", 3, false, {}},
        {"nan 2 3", 3, false, {}},
        {"", 1, false, {}},
        {"1 2 3\n", 3, false, {}},
    };
    for (const Case& c : cases) {
        int32_t out[8] = {};
        EXPECT_EQ(orvane_sync_fields(c.text, c.count, out), c.ok) << c.text;
        // The output is compared for accepted texts alone. What a refused text leaves in it is not
        // relied on.
        for (size_t k = 0; c.ok && k < c.want.size(); k++) EXPECT_EQ(out[k], c.want[k]) << c.text << " field " << k;
    }
    int32_t out[3];
    // The length is given explicitly so that the zero byte and what follows it belong to the text.
    EXPECT_FALSE(orvane_sync_fields(std::string("1 2\0 3", 6), 3, out));
}

// Slots 1 to 4095 are valid, since 0 means no item. A longer image is accepted and one that is a
// byte short is refused.
TEST(SyncFormat, ItemImagesNeedAWholeItemAndASlotInRange) {
    Item item;
    memset(&item, 0, sizeof(item));
    struct Case {
        int n;
        size_t size;
        bool ok;
    } cases[] = {{1, 640, true}, {4095, 640, true}, {7, 700, true}, {7, 639, false},
                 {0, 640, false}, {4096, 640, false}, {-1, 640, false}};
    for (const Case& c : cases) {
        item.n = c.n;
        std::string data = image(item);
        // Cuts the image short or pads it with zeros, depending on the case.
        data.resize(c.size, '\0');
        Item out;
        // Starts at a value that is no slot, so a match below has to come from the call.
        int n = -5;
        EXPECT_EQ(orvane_sync_item_read(data, &out, &n), c.ok) << c.n << " " << c.size;
        if (c.ok) {
            EXPECT_EQ(n, c.n);
        }
    }
}

// ---------------------------------------------------------------- items and deltas

TEST_F(ServerSync, ChangedItemDeltaRestoresTheItemAndUnchangedOneIsOnlyTheSlot) {
    int owner = user("u1");
    int p = planet(owner, 100, 50, 30);
    Item& item = world->items[p];
    item.box_x0 = 5;  // boxes are the receiver's business
    // A new item is marked for a whole sync, so this first call sends "I". It also stores the same
    // bytes as the shadow, the base for the deltas that follow.
    orvane_server_sync_item(net.get(), *world, p, ORVANE_SYNC_NORMAL, "");
    std::vector<NetMessage> sent = take();
    ASSERT_EQ(types(sent), (std::vector<std::string>{"I"}));
    EXPECT_EQ(sent[0].uid, "");
    // The low flag bit marks a reliable message. A whole image needs it because later deltas are
    // of no use without it, while a lost delta is made good by the next one, built on the same
    // base.
    EXPECT_EQ(sent[0].flags & 1, 1);
    Item whole = from_bytes(sent[0].data);
    EXPECT_EQ(whole.n, p);
    EXPECT_EQ(whole.sync_full, 0);
    EXPECT_EQ(whole.box_x0, 0.0f);
    EXPECT_EQ(item.sync_full, 0);
    EXPECT_EQ(sent[0].data, image(world->shadow[p]));

    // Nothing changed: 640 zero bytes but the slot number, which packing shrinks to a few bytes.
    orvane_server_sync_item(net.get(), *world, p, ORVANE_SYNC_NORMAL, "");
    sent = take();
    ASSERT_EQ(types(sent), (std::vector<std::string>{"D"}));
    EXPECT_EQ(sent[0].flags & 1, 0);
    std::string expected(640, '\0');
    // The slot number is put in plain, because XOR would have turned it to zero and the receiver
    // could not tell which item is meant.
    memcpy(&expected[4], &p, 4);
    EXPECT_EQ(sent[0].data, expected);
    EXPECT_LT(net_build(sent[0]).size(), 24u);

    // A change: the delta XORed onto the last whole image gives the new item; the base stays.
    std::string base = image(world->shadow[p]);
    item.ships_value = 77.5f;
    item.position_x = -3;
    item.owner_n = 4095;
    item.box_y1 = 9;
    orvane_server_sync_item(net.get(), *world, p, ORVANE_SYNC_NORMAL, "");
    sent = take();
    ASSERT_EQ(types(sent), (std::vector<std::string>{"D"}));
    EXPECT_EQ(slot_field(sent[0].data), p);
    Item rebuilt = from_bytes(xor_bytes(sent[0].data, base));
    rebuilt.n = slot_field(sent[0].data);
    // The images match although box_y1 was set to 9 above, so the sync clears the boxes in the
    // world's own item and not just in the copy it sends.
    EXPECT_EQ(image(rebuilt), image(item));
    EXPECT_EQ(rebuilt.ships_value, 77.5f);
    EXPECT_EQ(rebuilt.box_y1, 0.0f);
    // The base must not move with a delta: a receiver that missed this one could not use the next.
    EXPECT_EQ(image(world->shadow[p]), base);
}

TEST_F(ServerSync, NormalSyncRecordsTheTruncatedShipsAfterSending) {
    int owner = user("u1");
    Item& fleet = item_init(*world);
    fleet.has_fleet = 1;
    fleet.owner_n = owner;
    fleet.fleet_ships = 12.9f;
    orvane_server_sync_item(net.get(), *world, fleet.n, ORVANE_SYNC_NORMAL, "");
    std::vector<NetMessage> sent = take();
    // The image is queued before the count is updated, so it carries the 0 from before this first
    // sync.
    EXPECT_EQ(from_bytes(sent[0].data).ships_synced, 0);  // the count of the previous sync travels
    EXPECT_EQ(fleet.ships_synced, 12);
    fleet.fleet_ships = -4.5f;
    orvane_server_sync_item(net.get(), *world, fleet.n, ORVANE_SYNC_JOIN, "u1");
    EXPECT_EQ(fleet.ships_synced, 12);  // a joining peer's copy changes nothing
    orvane_server_sync_item(net.get(), *world, fleet.n, ORVANE_SYNC_NORMAL, "");
    // -4.5 is cut toward zero to -4, not rounded down to -5.
    EXPECT_EQ(fleet.ships_synced, -4);
}

// ---------------------------------------------------------------- joining peers

TEST_F(ServerSync, JoiningPeerGetsResetExtThenShadowAndDeltaOfEverySyncedItemAllReliable) {
    int owner = user("u1");
    int a = planet(owner, 10, 20, 5);
    int b = planet(owner, 200, 20, 7);
    Item& unit = item_init(*world);  // units are never sent
    unit.is_unit = 1;
    unit.is_synced = 0;
    ITEM_SET_TEXT(world->bkgr_src, "nebula");
    world->view_x = 0;
    world->view_y = -32.5f;
    world->view_w = 640;
    world->view_h = 480;
    world->bounds_x = 1.25f;
    world->bounds_y = 2;
    world->bounds_w = 1000.000001f;
    world->bounds_h = 750;
    // This frame sends the items whole and so fills their shadows. The change to b made after it
    // then shows up in the delta alone.
    _orvane_server_loop_at(net.get(), *world, 100);
    take();
    world->items[b].ships_value = 99;

    NetMessage join = from("peer7", "join", "");
    _orvane_server_handle_at(net.get(), *world, join, 1000);
    std::vector<NetMessage> sent = take();
    ASSERT_EQ(types(sent), (std::vector<std::string>{"R", "X", "S", "D", "S", "D", "S", "D"}));
    // Here the deltas are reliable too, unlike those of the regular pass, and every message is
    // addressed to the joining peer alone.
    for (const NetMessage& m : sent) {
        EXPECT_EQ(m.uid, "peer7") << m.type;
        EXPECT_EQ(m.flags & 1, 1) << m.type;
    }
    EXPECT_EQ(sent[0].data, "");
    // The bounds width is set to 1000.000001, which a float cannot tell from 1000.
    EXPECT_EQ(sent[1].data,
              "nebula 0.000000 -32.500000 640.000000 480.000000 1.250000 2.000000 1000.000000 750.000000");
    const int slots[3] = {owner, a, b};
    for (int k = 0; k < 3; k++) {
        // After "R" and "X" the messages come in pairs in slot order, so the pair for item k
        // starts at 2 + 2 * k.
        const std::string& shadow = sent[2 + 2 * k].data;
        const std::string& delta = sent[3 + 2 * k].data;
        EXPECT_EQ(shadow, image(world->shadow[slots[k]]));
        EXPECT_EQ(slot_field(delta), slots[k]);
        Item rebuilt = from_bytes(xor_bytes(delta, shadow));
        rebuilt.n = slots[k];
        EXPECT_EQ(image(rebuilt), image(world->items[slots[k]])) << slots[k];
    }
    // The last pair is planet b: the shadow still has 7 ships and the delta raises them to 99.
    EXPECT_EQ(from_bytes(xor_bytes(sent[7].data, sent[6].data)).ships_value, 99.0f);

    // "rejoin" and "refresh", each a second after the last, bring a peer up to date the same way;
    // "leave" sends nothing.
    int now = 1000;
    for (const char* type : {"rejoin", "refresh"}) {
        NetMessage again = from("peer7", type, "anything");
        // A full second is added each time because a sooner request would be held back.
        now += 1000;
        _orvane_server_handle_at(net.get(), *world, again, now);
        EXPECT_EQ(types(take()), (std::vector<std::string>{"R", "X", "S", "D", "S", "D", "S", "D"})) << type;
    }
    NetMessage leave = from("peer7", "leave", "");
    _orvane_server_handle_at(net.get(), *world, leave, now + 1000);
    EXPECT_TRUE(take().empty());
}

// Each answer to "refresh" costs two reliable messages per item: a peer gets at most one a second,
// and what it asks for within that second is answered once when the second is over.
TEST_F(ServerSync, RefreshIsAnsweredAtMostOnceASecondPerPeer) {
    user("u1");
    // With the user this makes two synced items, hence two pairs in the answer.
    planet(0, 10, 20, 5);
    const std::vector<std::string> answer = {"R", "X", "S", "D", "S", "D"};
    const std::vector<std::string> nothing;
    // The steps share one timeline. The answer to "a" at 5000 makes the next one due at 6000, and
    // that one moves it on to 7000, so the request at 6500 waits for the message at 7000.
    struct Step {
        const char* uid;  // "" runs a frame of the sync instead of handing over a message
        const char* type;
        int now;
        std::vector<std::string> sent;
    } steps[] = {
        {"a", "join", 5000, answer},     // the first is answered at once
        {"a", "refresh", 5001, nothing},  // within the second: held back
        {"a", "refresh", 5999, nothing},  // folded into the same answer
        {"b", "refresh", 5999, answer},   // another peer has a second of its own
        {"", "", 6000, answer},           // the second is over: one answer for both
        {"a", "rejoin", 6500, nothing},   // a reconnection waits as well
        {"a", "P", 7000, answer},         // any message lets the due answer out first ...
        {"", "", 7001, {}},               // ... and then the next one is not due yet
        {"a", "refresh", 9000, answer},   // a quiet second later the answer is immediate again
        {"a", "refresh", 4000, answer},   // the timer went backwards: not held back
    };
    for (const Step& step : steps) {
        if (step.uid[0]) {
            NetMessage m = from(step.uid, step.type, "");
            _orvane_server_handle_at(net.get(), *world, m, step.now);
        } else {
            _orvane_server_loop_at(net.get(), *world, step.now);
        }
        std::vector<NetMessage> sent = take();
        std::vector<std::string> answered;
        // Leaves the answers to a single peer: messages to all have an empty uid, and "P" is the
        // echo of a ping.
        for (const NetMessage& m : sent)
            if (!m.uid.empty() && m.type != "P") answered.push_back(m.type);  // not the frame's syncs to all
        EXPECT_EQ(answered, step.sent) << step.uid << " " << step.type << " at " << step.now;
        // In the frames without a sender, "a" is the peer whose answer can be waiting.
        const char* to = step.uid[0] ? step.uid : "a";
        for (const NetMessage& m : sent) EXPECT_TRUE(m.type != "R" || m.uid == to) << step.now;
    }
}

TEST_F(ServerSync, AFloodOfRefreshesQueuesOneAnswerAndOneLogLine) {
    user("u1");
    testing::internal::CaptureStdout();
    for (int k = 0; k < 1000; k++) {
        NetMessage m = from("flooder", "refresh", "");
        // The time runs from 100 to 999 and then starts over at 100. It stays within the second
        // after the first answer and does not fall before it, so no request counts as a timer that
        // went backwards.
        _orvane_server_handle_at(net.get(), *world, m, 100 + k % 900);
    }
    // The capture has to end before the checks, so that their own output is not swallowed.
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(types(take()), (std::vector<std::string>{"R", "X", "S", "D"}));
    size_t lines = 0;
    for (size_t at = log.find("refresh from flooder"); at != std::string::npos; at = log.find("refresh from", at + 1))
        lines++;
    EXPECT_EQ(lines, 1u);
}

// No frame has run yet, so no whole image of the user has gone out. Shadow and delta must still
// combine to the present item, whatever the shadow holds.
TEST_F(ServerSync, JoinBeforeTheFirstWholeSyncStillGivesTheItem) {
    int owner = user("u1");
    NetMessage join = from("u1", "join", "");
    orvane_server_handle(net.get(), *world, join);
    std::vector<NetMessage> sent = take();
    ASSERT_EQ(types(sent), (std::vector<std::string>{"R", "X", "S", "D"}));
    Item rebuilt = from_bytes(xor_bytes(sent[3].data, sent[2].data));
    rebuilt.n = owner;
    EXPECT_EQ(image(rebuilt), image(world->items[owner]));
    EXPECT_EQ(world->items[owner].sync_full, 1);  // the "I" still goes out with the next frame
}

// The printf family writes the decimal separator of the current locale, and a comma would spoil
// the message for its reader. The test therefore needs a locale with a comma, and builds one in a
// temporary folder if none of the usual names is installed.
TEST_F(ServerSync, ExtTextDoesNotDependOnTheLocale) {
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
    const char* found = nullptr;
    // A successful setlocale also switches to that locale, so the last one found stays active for
    // the call under test.
    for (const char* name : names)
        if (setlocale(LC_NUMERIC, name)) found = name;
    std::string folder;
    if (!found) {
        char made[] = "/tmp/sync_locale_XXXXXX";
        if (mkdtemp(made)) {
            folder = made;
            std::string command = "localedef -c -i de_DE -f UTF-8 " + folder + "/de_DE.UTF-8 >/dev/null 2>&1";
            if (std::system(command.c_str()) != -1) {
                // The path has to be set before setlocale, which looks for the new locale there.
                setenv("LOCPATH", folder.c_str(), 1);
                if (setlocale(LC_NUMERIC, "de_DE.UTF-8")) found = "de_DE.UTF-8";
            }
        }
    }
    ITEM_SET_TEXT(world->bkgr_src, "bg");
    world->view_w = 2.5f;
    orvane_server_sync_ext(net.get(), *world, "u1");
    // Goes back to "C" before anything can leave the test, so the tests after it do not run with a
    // decimal comma.
    setlocale(LC_NUMERIC, "C");
    if (!folder.empty()) std::filesystem::remove_all(folder);
    if (!found) GTEST_SKIP() << "no locale with a decimal comma is available";
    std::vector<NetMessage> sent = take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data,
              "bg 0.000000 0.000000 2.500000 0.000000 0.000000 0.000000 0.000000 0.000000");
}

// ---------------------------------------------------------------- frames, full passes, active list

TEST_F(ServerSync, NewItemsGoOutWholeInTheirFrameAndEverythingAsDeltasOnceASecond) {
    int owner = user("u1");
    int a = planet(owner, 10, 20, 5);
    _orvane_server_loop_at(net.get(), *world, 5000);  // first frame: a full pass
    std::vector<NetMessage> sent = take();
    ASSERT_EQ(types(sent), (std::vector<std::string>{"A", "I", "I"}));
    EXPECT_EQ(sent[0].flags & 1, 0);

    _orvane_server_loop_at(net.get(), *world, 5016);
    EXPECT_TRUE(take().empty());
    // Setting the value directly leaves sync_full alone, so the frame at 5033 has no reason to
    // send the planet.
    world->items[a].ships_value = 6;  // refreshed by the next full pass only
    _orvane_server_loop_at(net.get(), *world, 5033);
    EXPECT_TRUE(take().empty());
    int b = planet(owner, 40, 20, 5);
    // Marked by hand, which is enough to send an item whole again although it is not new.
    world->items[owner].sync_full = 1;
    _orvane_server_loop_at(net.get(), *world, 5050);
    sent = take();
    ASSERT_EQ(types(sent), (std::vector<std::string>{"I", "I"}));
    EXPECT_EQ(slot_field(sent[0].data), owner);
    EXPECT_EQ(slot_field(sent[1].data), b);
    EXPECT_EQ(sent[1].flags & 1, 1);

    // The first pass was at 5000, so 5999 is the last millisecond without one.
    _orvane_server_loop_at(net.get(), *world, 5999);
    EXPECT_TRUE(take().empty());
    _orvane_server_loop_at(net.get(), *world, 6000);
    sent = take();
    ASSERT_EQ(types(sent), (std::vector<std::string>{"A", "D", "D", "D"}));
    for (const NetMessage& m : sent) EXPECT_EQ(m.flags & 1, 0) << m.type;
    // Behind "A" the deltas come in slot order: owner, a, b. The third message is therefore planet
    // a.
    EXPECT_EQ(from_bytes(xor_bytes(sent[2].data, image(world->shadow[a]))).ships_value, 6.0f);

    // A slow second re-anchors instead of catching up: 8500 runs a pass, the next is at 9500.
    _orvane_server_loop_at(net.get(), *world, 8500);
    EXPECT_EQ(take().size(), 4u);
    _orvane_server_loop_at(net.get(), *world, 9499);
    EXPECT_TRUE(take().empty());
    _orvane_server_loop_at(net.get(), *world, 9500);
    EXPECT_EQ(take().size(), 4u);
}

// Were a pass to wait for its old due time, a timer set back by an hour would silence the deltas
// for that hour. A time before the last pass therefore runs a pass at once and counts the second
// from there.
TEST_F(ServerSync, TimerJumpingBackwardsRunsAFullPassThenOncePerSecondFromThere) {
    user("u1");
    const int hour = 3600 * 1000;
    _orvane_server_loop_at(net.get(), *world, hour + 500);
    take();
    _orvane_server_loop_at(net.get(), *world, hour + 520);
    EXPECT_TRUE(take().empty());
    _orvane_server_loop_at(net.get(), *world, 520);  // an hour back
    EXPECT_EQ(types(take()), (std::vector<std::string>{"A", "D"}));
    _orvane_server_loop_at(net.get(), *world, 1519);
    EXPECT_TRUE(take().empty());
    _orvane_server_loop_at(net.get(), *world, 1520);
    EXPECT_EQ(types(take()), (std::vector<std::string>{"A", "D"}));
    _orvane_server_loop_at(net.get(), *world, 2519);
    EXPECT_TRUE(take().empty());
    _orvane_server_loop_at(net.get(), *world, 2520);
    EXPECT_EQ(types(take()), (std::vector<std::string>{"A", "D"}));

    // The timer wrapping past the top of int is a jump backwards like any other.
    _orvane_server_loop_at(net.get(), *world, 2147483647);
    take();
    // From the highest int to the lowest. The difference of the two does not fit in an int, yet
    // the pass has to run.
    _orvane_server_loop_at(net.get(), *world, -2147483647 - 1);
    EXPECT_EQ(types(take()), (std::vector<std::string>{"A", "D"}));
    _orvane_server_loop_at(net.get(), *world, -2147483647 - 1 + 999);
    EXPECT_TRUE(take().empty());
}

TEST_F(ServerSync, DestroyedItemsLeaveTheActiveListSentReliablyAtOnce) {
    int owner = user("u1");
    int a = planet(owner, 10, 20, 5);
    int b = planet(owner, 40, 20, 5);
    Item& unit = item_init(*world);
    unit.is_unit = 1;
    unit.is_synced = 0;
    // Time 0 is a valid first frame: the full pass does not depend on the timer having reached a
    // second.
    _orvane_server_loop_at(net.get(), *world, 0);
    std::vector<NetMessage> sent = take();
    ASSERT_EQ(sent[0].type, "A");
    // One byte for each slot, indexed by slot number, with 1 for a live synced item. The unit's
    // slot stays 0 because units are not sent.
    ASSERT_EQ(sent[0].data.size(), 4096u);
    std::string expected(4096, '\0');
    expected[owner] = expected[a] = expected[b] = 1;
    EXPECT_EQ(sent[0].data, expected);

    // As ov_destroy leaves it: the slot freed and the world's destroyed flag set.
    item_deinit(*world, world->items[a]);
    world->destroyed = 1;
    _orvane_server_loop_at(net.get(), *world, 16);
    sent = take();
    ASSERT_EQ(types(sent), (std::vector<std::string>{"A"}));
    EXPECT_EQ(sent[0].uid, "");
    // Sent once for the destruction, so it has to arrive. The list in the regular pass below is
    // repeated every second and can afford to be lost.
    EXPECT_EQ(sent[0].flags & 1, 1);
    expected[a] = 0;
    EXPECT_EQ(sent[0].data, expected);
    // The flag is used up by the frame. Left set, it would send the list again in the next one.
    EXPECT_EQ(world->destroyed, 0);
    _orvane_server_loop_at(net.get(), *world, 1000);
    sent = take();
    ASSERT_EQ(types(sent), (std::vector<std::string>{"A", "D", "D"}));
    EXPECT_EQ(sent[0].flags & 1, 0);
    EXPECT_EQ(sent[0].data, expected);
}

// "X" comes before the first frame's full pass, and that pass still sends its active list although
// the world holds no items.
TEST_F(ServerSync, ExtChangesGoToEveryoneOnceInTheNextFrame) {
    world->ext_changed = 1;
    _orvane_server_loop_at(net.get(), *world, 0);
    std::vector<NetMessage> sent = take();
    ASSERT_EQ(types(sent), (std::vector<std::string>{"X", "A"}));
    EXPECT_EQ(sent[0].uid, "");
    EXPECT_EQ(sent[0].flags & 1, 1);
    EXPECT_EQ(world->ext_changed, 0);
    _orvane_server_loop_at(net.get(), *world, 10);
    EXPECT_TRUE(take().empty());
}

TEST_F(ServerSync, PingIsEchoedUnreliablyToItsSender) {
    char ticks[32];
    // This value does not fit in 32 bits. The echo returns the text as it came, so the sender gets
    // its own ticks back unchanged.
    snprintf(ticks, sizeof(ticks), "%ld", 4000000000L);
    NetMessage ping = from("u9", "P", ticks);
    orvane_server_handle(net.get(), *world, ping);
    std::vector<NetMessage> sent = take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].uid, "u9");
    EXPECT_EQ(sent[0].type, "P");
    EXPECT_EQ(sent[0].data, "4000000000");
    EXPECT_EQ(sent[0].flags & 1, 0);

    // Without a sender there is nobody to answer: the empty uid would address every peer.
    for (const char* type : {"P", "refresh", "join"}) {
        NetMessage anonymous = from("", type, "1");
        orvane_server_handle(net.get(), *world, anonymous);
        EXPECT_TRUE(take().empty()) << type;
    }
    // A missing endpoint has to be tolerated. The test passes if the call returns.
    orvane_server_handle(nullptr, *world, ping);
}

// ---------------------------------------------------------------- immediate syncs through the game

TEST(ServerSyncGame, ImmediateSyncGoesThroughTheGamesServerAndForgetsTheSourcePlanet) {
    std::unique_ptr<Game> game(new Game());
    game_init(*game);
    Orvane& world = game->world;
    Item& fleet = item_init(world);
    fleet.has_fleet = 1;
    fleet.fleet_from_n = 3;
    // Without an endpoint the call returns early and keeps fleet_from_n, so the source planet is
    // not lost before anyone has been told of it.
    orvane_server_sync_item_now(fleet.n);  // no server endpoint: nothing happens
    EXPECT_EQ(fleet.fleet_from_n, 3);

    Net server;
    game->server = &server;
    // Slot 0, a slot past the end and a free slot each have to be ignored before anything is
    // queued.
    orvane_server_sync_item_now(0);
    orvane_server_sync_item_now(4096);
    orvane_server_sync_item_now(77);  // a free slot
    EXPECT_TRUE(server.outgoing.empty());
    orvane_server_sync_item_now(fleet.n);
    ASSERT_EQ(server.outgoing.size(), 1u);
    EXPECT_EQ(server.outgoing[0].type, "I");
    EXPECT_EQ(server.outgoing[0].uid, "");
    EXPECT_EQ(from_bytes(server.outgoing[0].data).fleet_from_n, 3);  // the first "I" still carries it
    // Cleared after sending, so the source planet travels once. A later whole image that still
    // named it could make a client take the ships off a second time.
    EXPECT_EQ(fleet.fleet_from_n, 0);

    // Renumbering a predicted fleet: a new sync id, also in its shadow, announced with "F".
    server.outgoing.clear();
    // A prediction id has a user's slot in the upper 16 bits and the client's own number in the
    // lower ones.
    fleet.predict_id = (5 << 16) | 9;
    fleet.fleet_target = 12;
    int old_id = fleet.sync_id;
    // The renumbering takes the next value of the counter, so the new sync id has to be 501.
    world.sync_counter = 500;
    orvane_server_sync_redirect_now(fleet.n, 1);
    ASSERT_EQ(server.outgoing.size(), 1u);
    EXPECT_EQ(server.outgoing[0].type, "F");
    EXPECT_EQ(server.outgoing[0].uid, "");
    EXPECT_EQ(server.outgoing[0].flags & 1, 1);
    // The fields are the fleet's slot, its old sync id, the target and the new sync id. The old id
    // is read before the call because the item has lost it afterwards.
    EXPECT_EQ(server.outgoing[0].data, std::to_string(fleet.n) + " " + std::to_string(old_id) + " 12 501");
    EXPECT_EQ(fleet.sync_id, 501);
    // The base of later deltas takes the new id as well, so that item and shadow agree on it.
    EXPECT_EQ(world.shadow[fleet.n].sync_id, 501);

    // Without renumbering (or without a prediction) the redirect goes out as the fleet's "I".
    server.outgoing.clear();
    fleet.sync_full = 1;
    orvane_server_sync_redirect_now(fleet.n, 0);
    ASSERT_EQ(server.outgoing.size(), 1u);
    EXPECT_EQ(server.outgoing[0].type, "I");
    // The endpoint is a local declared after the game and is destroyed before it, so the game must
    // not keep pointing at it.
    game->server = nullptr;
}

// ---------------------------------------------------------------- clients' orders

// Two players, u1 with planets p1 and p3, u2 with p2; a fleet of each already in flight and synced.
class ServerOrders : public ServerSync {
protected:
    // The frame at time 0 sends both fleets and all planets whole, which clears their sync_full
    // and fills their shadows. With the queue emptied as well, whatever a test finds afterwards
    // comes from its own order.
    void SetUp() override {
        ServerSync::SetUp();
        s1 = user("u1");
        s2 = user("u2");
        p1 = planet(s1, 100, 100, 40);
        p2 = planet(s2, 400, 100, 40);
        p3 = planet(s1, 100, 400, 40);
        f1 = ov_send(*world, 50, p1, p2);
        f2 = ov_send(*world, 50, p2, p1);
        ASSERT_TRUE(f1 && f2);
        _orvane_server_loop_at(net.get(), *world, 0);
        take();
    }

public:
    using ServerSync::world;

    // The order text with the slots and sync ids of this world filled in.
    using Text = std::function<std::string(ServerOrders&)>;

    // Read from the world at the time of the call, since the ids are not known before the set-up
    // has run.
    std::string sid(int n) { return std::to_string(world->items[n].sync_id); }
    static std::string num(long long v) { return std::to_string(v); }

    // Applies one order and reports whether the world or the outgoing queue changed.
    bool changes(const char* uid, const char* type, const std::string& data) {
        // Snapshot of the whole world, so that any changed byte counts and not just the fields an
        // order is meant to touch. A message left in the queue counts as a change too, so the
        // queue has to be empty before the call.
        std::unique_ptr<Orvane> before(new Orvane);
        memcpy(before.get(), world.get(), sizeof(Orvane));
        NetMessage m = from(uid, type, data);
        orvane_server_handle(net.get(), *world, m);
        bool changed = memcmp(before.get(), world.get(), sizeof(Orvane)) != 0 || !net->outgoing.empty();
        return changed;
    }

    int s1 = 0, s2 = 0, p1 = 0, p2 = 0, p3 = 0, f1 = 0, f2 = 0;
};

TEST_F(ServerOrders, DestroyingAPredictedFleetDropsItsMapEntry) {
    // The sender's slot goes into the upper half: for slot 1 and number 7 the id is 65536 + 7 =
    // 65543.
    int predict = (s1 << 16) | 7;
    NetMessage m = from("u1", "send", "50 " + num(p1) + " " + num(p3) + " " + sid(p1) + " " + num(predict));
    orvane_server_handle(net.get(), *world, m);
    std::vector<NetMessage> sent = take();
    ASSERT_EQ(types(sent), (std::vector<std::string>{"I"}));
    int fleet = from_bytes(sent[0].data).n;
    ASSERT_EQ(_orvane_server_predicted_count(), 1);
    ov_destroy(*world, fleet);
    // The entry goes with the fleet itself, without waiting for the next frame. Otherwise the id
    // would soon name whatever item takes the slot.
    EXPECT_EQ(_orvane_server_predicted_count(), 0);
    EXPECT_EQ(_orvane_server_n_decode(*world, predict), 0);
}

// The fleet goes out while the order is handled and not with the next frame, so the client can
// match it by predict_id to the one it has already drawn.
TEST_F(ServerOrders, SendFromOwnPlanetMakesTheFleetAndSendsItWholeAtOnce) {
    float ships = world->items[p1].ships_value;
    int predict = (s1 << 16) | 7;
    NetMessage m = from("u1", "send", "50 " + num(p1) + " " + num(p3) + " " + sid(p1) + " " + num(predict));
    orvane_server_handle(net.get(), *world, m);
    std::vector<NetMessage> sent = take();
    ASSERT_EQ(types(sent), (std::vector<std::string>{"I"}));
    EXPECT_EQ(sent[0].uid, "");
    EXPECT_EQ(sent[0].flags & 1, 1);
    Item fleet = from_bytes(sent[0].data);
    ASSERT_TRUE(item_live(*world, fleet.n));
    EXPECT_TRUE(fleet.has_fleet);
    EXPECT_EQ(fleet.owner_n, s1);
    EXPECT_EQ(fleet.fleet_target, p3);
    EXPECT_EQ(fleet.fleet_from_n, p1);  // so the client takes the ships off its planet too
    EXPECT_EQ(fleet.predict_id, predict);
    // Half of what the planet held, rounded as ov_send does it.
    EXPECT_EQ(fleet.fleet_ships, std::round(ships / 2));
    // The image above still names p1, but the world's item has dropped it after sending.
    EXPECT_EQ(world->items[fleet.n].fleet_from_n, 0);
    EXPECT_EQ(world->items[fleet.n].sync_full, 0);
    EXPECT_EQ(world->items[p1].ships_value, ships - fleet.fleet_ships);
    EXPECT_EQ(_orvane_server_n_decode(*world, predict), fleet.n);

    // Prediction id 0 is accepted and maps nothing.
    NetMessage plain = from("u1", "send", "100 " + num(p3) + " " + num(p1) + " " + sid(p3) + " 0");
    orvane_server_handle(net.get(), *world, plain);
    sent = take();
    ASSERT_EQ(types(sent), (std::vector<std::string>{"I"}));
    EXPECT_EQ(from_bytes(sent[0].data).predict_id, 0);
    // All 40 ships leave p3, since 100 percent is the highest share allowed.
    EXPECT_NEAR(world->items[p3].ships_value, 0.0f, 1e-3);

    // To itself: ov_send refuses, nothing is sent and the planet keeps its ships.
    float kept = world->items[p1].ships_value;
    // The order passes the check of owner and sync id and is stopped by ov_send itself.
    NetMessage itself = from("u1", "send", "50 " + num(p1) + " " + num(p1) + " " + sid(p1) + " 0");
    orvane_server_handle(net.get(), *world, itself);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(world->items[p1].ships_value, kept);
}

TEST_F(ServerOrders, SendsThatFailACheckChangeNothing) {
    // Each text breaks one rule and keeps to the others where it can, so that no other check hides
    // the one under test. The prediction id used as source is 65536 + p1, which would name p1 if
    // its upper bits were dropped.
    struct Case {
        const char* what;
        const char* uid;
        Text text;
    } cases[] = {
        {"foreign planet", "u1", [](ServerOrders& t) { return "50 " + num(t.p2) + " " + num(t.p1) + " " + t.sid(t.p2) + " 0"; }},
        {"stale sync id", "u1", [](ServerOrders& t) { return "50 " + num(t.p1) + " " + num(t.p2) + " " + num(t.world->items[t.p1].sync_id - 1) + " 0"; }},
        {"sync id of another item", "u1", [](ServerOrders& t) { return "50 " + num(t.p1) + " " + num(t.p2) + " " + t.sid(t.p3) + " 0"; }},
        {"percent 0", "u1", [](ServerOrders& t) { return "0 " + num(t.p1) + " " + num(t.p2) + " " + t.sid(t.p1) + " 0"; }},
        {"percent 101", "u1", [](ServerOrders& t) { return "101 " + num(t.p1) + " " + num(t.p2) + " " + t.sid(t.p1) + " 0"; }},
        {"negative percent", "u1", [](ServerOrders& t) { return "-50 " + num(t.p1) + " " + num(t.p2) + " " + t.sid(t.p1) + " 0"; }},
        {"from slot 0", "u1", [](ServerOrders& t) { return "50 0 " + num(t.p2) + " 0 0"; }},
        {"from slot 4096", "u1", [](ServerOrders& t) { return "50 4096 " + num(t.p2) + " 0 0"; }},
        {"from slot -1", "u1", [](ServerOrders& t) { return "50 -1 " + num(t.p2) + " 0 0"; }},
        {"from a prediction id", "u1", [](ServerOrders& t) { return "50 " + num(65536 + t.p1) + " " + num(t.p2) + " " + t.sid(t.p1) + " 0"; }},
        {"to slot 4096", "u1", [](ServerOrders& t) { return "50 " + num(t.p1) + " 4096 " + t.sid(t.p1) + " 0"; }},
        {"to slot -2147483648", "u1", [](ServerOrders& t) { return "50 " + num(t.p1) + " -2147483648 " + t.sid(t.p1) + " 0"; }},
        {"to a user", "u1", [](ServerOrders& t) { return "50 " + num(t.p1) + " " + num(t.s2) + " " + t.sid(t.p1) + " 0"; }},
        {"to a fleet", "u1", [](ServerOrders& t) { return "50 " + num(t.p1) + " " + num(t.f2) + " " + t.sid(t.p1) + " 0"; }},
        {"to a free slot", "u1", [](ServerOrders& t) { return "50 " + num(t.p1) + " 3000 " + t.sid(t.p1) + " 0"; }},
        {"from a user", "u1", [](ServerOrders& t) { return "50 " + num(t.s1) + " " + num(t.p2) + " " + t.sid(t.s1) + " 0"; }},
        {"prediction id of another user", "u1", [](ServerOrders& t) { return "50 " + num(t.p1) + " " + num(t.p2) + " " + t.sid(t.p1) + " " + num((t.s2 << 16) | 1); }},
        {"prediction id below 65536", "u1", [](ServerOrders& t) { return "50 " + num(t.p1) + " " + num(t.p2) + " " + t.sid(t.p1) + " " + num(t.s1); }},
        {"negative prediction id", "u1", [](ServerOrders& t) { return "50 " + num(t.p1) + " " + num(t.p2) + " " + t.sid(t.p1) + " -65536"; }},
        {"unknown sender", "u9", [](ServerOrders& t) { return "50 " + num(t.p1) + " " + num(t.p2) + " " + t.sid(t.p1) + " 0"; }},
        {"no sender", "", [](ServerOrders& t) { return "50 " + num(t.p1) + " " + num(t.p2) + " " + t.sid(t.p1) + " 0"; }},
        {"four fields", "u1", [](ServerOrders& t) { return "50 " + num(t.p1) + " " + num(t.p2) + " " + t.sid(t.p1); }},
        {"six fields", "u1", [](ServerOrders& t) { return "50 " + num(t.p1) + " " + num(t.p2) + " " + t.sid(t.p1) + " 0 0"; }},
        {"letters", "u1", [](ServerOrders& t) { return "fifty " + num(t.p1) + " " + num(t.p2) + " " + t.sid(t.p1) + " 0"; }},
        {"trailing garbage", "u1", [](ServerOrders& t) { return "50 " + num(t.p1) + "x " + num(t.p2) + " " + t.sid(t.p1) + " 0"; }},
        {"overflowing number", "u1", [](ServerOrders& t) { return "50 " + num(t.p1) + " " + num(t.p2) + " " + t.sid(t.p1) + " 4294967296"; }},
        {"empty", "u1", [](ServerOrders&) { return std::string(); }},
        {"binary", "u1", [](ServerOrders&) { return std::string("50\0 1 2 3 0", 11); }},
    };
    // The texts are built by functions because slots and sync ids exist only once the set-up has
    // run. The cases can share one world, since each of them has to leave it unchanged.
    for (const Case& c : cases) EXPECT_FALSE(changes(c.uid, "send", c.text(*this))) << c.what;
}

// A redirect changes the world at once but is announced later. A client that turns a fleet many
// times in a frame therefore costs one message, which carries the last target.
TEST_F(ServerOrders, RedirectsOfAFleetWithinAFrameGoOutOnceWholeWithTheLastTarget) {
    // Three redirects before the next frame's sync: nothing goes out meanwhile, then the fleet once.
    NetMessage m = from("u1", "redirect", num(f1) + " " + num(p3) + " " + sid(f1));
    orvane_server_handle(net.get(), *world, m);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(world->items[f1].fleet_target, p3);
    // Counted by fleet and not by order, so the two redirects that follow add nothing to it.
    EXPECT_EQ(_orvane_server_redirects_waiting(), 1);
    // Sync id 0: the client did not know it yet.
    NetMessage unknown_id = from("u1", "redirect", num(f1) + " " + num(p2) + " 0");
    orvane_server_handle(net.get(), *world, unknown_id);
    NetMessage again = from("u1", "redirect", num(f1) + " " + num(p3) + " " + sid(f1));
    orvane_server_handle(net.get(), *world, again);
    EXPECT_TRUE(take().empty());

    _orvane_server_loop_at(net.get(), *world, 16);
    std::vector<NetMessage> sent = take();
    ASSERT_EQ(types(sent), (std::vector<std::string>{"I"}));
    EXPECT_EQ(sent[0].uid, "");
    EXPECT_EQ(sent[0].flags & 1, 1);
    EXPECT_EQ(from_bytes(sent[0].data).n, f1);
    EXPECT_EQ(from_bytes(sent[0].data).fleet_target, p3);
    EXPECT_EQ(_orvane_server_redirects_waiting(), 0);
    // Nothing new: the next frame sends nothing.
    _orvane_server_loop_at(net.get(), *world, 32);
    EXPECT_TRUE(take().empty());
}

// An endpoint that counts as this many peers: each fleet sent costs one send for each.
struct CrowdedNet : Net {
    // Half the budget, so two fleets use it up whatever the constant's value is.
    int count_peers() override { return ORVANE_REDIRECT_SENDS / 2; }
};

TEST_F(ServerOrders, RedirectedFleetsGoOutWithinTheBudgetOneOwnerAfterAnother) {
    net.reset(new CrowdedNet());
    int f3 = ov_send(*world, 50, p3, p2);
    ASSERT_NE(f3, 0);
    // Sends the new fleet whole before the redirects start, so its first "I" is not mistaken for
    // one of theirs.
    _orvane_server_loop_at(net.get(), *world, 16);
    take();
    // u1 turns two fleets, then u2 one: the budget holds two sends to the crowd at once.
    for (auto order : {std::make_pair("u1", f1), std::make_pair("u1", f3), std::make_pair("u2", f2)}) {
        NetMessage m = from(order.first, "redirect", num(order.second) + " " + num(p1) + " " + sid(order.second));
        orvane_server_handle(net.get(), *world, m);
    }
    _orvane_server_loop_at(net.get(), *world, 32);
    std::vector<NetMessage> sent = take();
    ASSERT_EQ(types(sent), (std::vector<std::string>{"I", "I"}));
    EXPECT_EQ(from_bytes(sent[0].data).n, f1);
    EXPECT_EQ(from_bytes(sent[1].data).n, f2) << "u2's fleet before u1's second";
    EXPECT_EQ(_orvane_server_redirects_waiting(), 1);
    // The budget fills at its rate: half a second later one more, u1's second fleet.
    _orvane_server_loop_at(net.get(), *world, 48);
    EXPECT_TRUE(take().empty());
    _orvane_server_loop_at(net.get(), *world, 32 + 500);
    sent = take();
    ASSERT_EQ(types(sent), (std::vector<std::string>{"I"}));
    EXPECT_EQ(from_bytes(sent[0].data).n, f3);
    EXPECT_EQ(_orvane_server_redirects_waiting(), 0);
}

TEST_F(ServerOrders, RedirectedFleetsLeftWaitingGoWholeWithTheNextFullPass) {
    net.reset(new CrowdedNet());
    _orvane_server_loop_at(net.get(), *world, 16);  // spends nothing: the budget stays full
    for (int k = 0; k < 3; k++) {
        // The targets are p3, p1, p3. Three redirects of one fleet still make a single entry in
        // the queue.
        NetMessage m = from("u1", "redirect", num(f1) + " " + num(k % 2 ? p1 : p3) + " " + sid(f1));
        orvane_server_handle(net.get(), *world, m);
    }
    NetMessage m = from("u2", "redirect", num(f2) + " " + num(p2) + " " + sid(f2));
    orvane_server_handle(net.get(), *world, m);
    // Spend the budget on them, then mark them again: nothing is left for them before the pass.
    _orvane_server_loop_at(net.get(), *world, 32);
    EXPECT_EQ(types(take()), (std::vector<std::string>{"I", "I"}));
    // The same order again: the target does not change, yet the fleet is marked as waiting once
    // more.
    orvane_server_handle(net.get(), *world, m);
    EXPECT_EQ(_orvane_server_redirects_waiting(), 1);
    _orvane_server_loop_at(net.get(), *world, 1000);
    int whole = 0;
    // Items without a mark go out as deltas in this pass. The waiting fleet has to appear whole
    // exactly once, so the pass also takes it off the queue and the budget does not send it a
    // second time.
    for (const NetMessage& sent : take())
        if (sent.type == "I") {
            whole++;
            EXPECT_EQ(from_bytes(sent.data).n, f2);
        }
    EXPECT_EQ(whole, 1);
    EXPECT_EQ(_orvane_server_redirects_waiting(), 0);
}

// A client may turn a fleet it has only predicted, before it knows the real slot. The server then
// finds the fleet through the prediction id, and the sync id is 0 because the client has none yet.
TEST_F(ServerOrders, RedirectByPredictionIdReachesTheFleetMadeForIt) {
    int predict = (s1 << 16) | 0xbeef;
    NetMessage send = from("u1", "send", "50 " + num(p3) + " " + num(p2) + " " + sid(p3) + " " + num(predict));
    orvane_server_handle(net.get(), *world, send);
    take();
    int fleet = _orvane_server_n_decode(*world, predict);
    ASSERT_NE(fleet, 0);
    NetMessage m = from("u1", "redirect", num(predict) + " " + num(p1) + " 0");
    orvane_server_handle(net.get(), *world, m);
    _orvane_server_loop_at(net.get(), *world, 16);
    EXPECT_EQ(types(take()), (std::vector<std::string>{"I"}));
    EXPECT_EQ(world->items[fleet].fleet_target, p1);

    // Once the fleet is gone its id names nothing, even after the slot is taken again.
    ov_destroy(*world, fleet);
    Item& other = item_init(*world);
    // The point of what follows depends on the new item getting the freed slot.
    ASSERT_EQ(other.n, fleet);
    // The newcomer is made to look like a fleet of the same user, so that the forgotten id alone
    // can be the reason for the refusal.
    other.has_fleet = 1;
    other.owner_n = s1;
    EXPECT_EQ(_orvane_server_n_decode(*world, predict), 0);
    EXPECT_FALSE(changes("u1", "redirect", num(predict) + " " + num(p2) + " 0"));
}

TEST_F(ServerOrders, RedirectsThatFailACheckChangeNothing) {
    // Most of these give sync id 0, which a redirect accepts as "not known yet", so it is not the
    // sync id that gets them refused. The stale id is one too high and shows that any other value
    // has to match.
    struct Case {
        const char* what;
        const char* uid;
        Text text;
    } cases[] = {
        {"foreign fleet", "u1", [](ServerOrders& t) { return num(t.f2) + " " + num(t.p3) + " " + t.sid(t.f2); }},
        {"stale sync id", "u1", [](ServerOrders& t) { return num(t.f1) + " " + num(t.p3) + " " + num(t.world->items[t.f1].sync_id + 1); }},
        {"unknown prediction id", "u1", [](ServerOrders& t) { return num((t.s1 << 16) | 99) + " " + num(t.p3) + " 0"; }},
        {"a planet as the fleet", "u1", [](ServerOrders& t) { return num(t.p1) + " " + num(t.p3) + " 0"; }},
        {"a user as the fleet", "u1", [](ServerOrders& t) { return num(t.s1) + " " + num(t.p3) + " 0"; }},
        {"fleet slot 0", "u1", [](ServerOrders& t) { return "0 " + num(t.p3) + " 0"; }},
        {"fleet slot 4096", "u1", [](ServerOrders& t) { return "4096 " + num(t.p3) + " 0"; }},
        {"fleet slot -1", "u1", [](ServerOrders& t) { return "-1 " + num(t.p3) + " 0"; }},
        {"target a fleet", "u1", [](ServerOrders& t) { return num(t.f1) + " " + num(t.f2) + " 0"; }},
        {"target a user", "u1", [](ServerOrders& t) { return num(t.f1) + " " + num(t.s2) + " 0"; }},
        {"target slot 4096", "u1", [](ServerOrders& t) { return num(t.f1) + " 4096 0"; }},
        {"target slot 0", "u1", [](ServerOrders& t) { return num(t.f1) + " 0 0"; }},
        {"target a free slot", "u1", [](ServerOrders& t) { return num(t.f1) + " 4000 0"; }},
        {"unknown sender", "u9", [](ServerOrders& t) { return num(t.f1) + " " + num(t.p3) + " 0"; }},
        {"two fields", "u1", [](ServerOrders& t) { return num(t.f1) + " " + num(t.p3); }},
        {"four fields", "u1", [](ServerOrders& t) { return num(t.f1) + " " + num(t.p3) + " 0 0"; }},
        {"double blank", "u1", [](ServerOrders& t) { return num(t.f1) + "  " + num(t.p3) + " 0"; }},
        {"overflowing number", "u1", [](ServerOrders& t) { return num(t.f1) + " " + num(t.p3) + " 99999999999"; }},
    };
    // A refused redirect must not put the fleet in the queue either, and f1 stays bound for p2
    // through all the cases.
    for (const Case& c : cases) EXPECT_FALSE(changes(c.uid, "redirect", c.text(*this))) << c.what;
}

}  // namespace
