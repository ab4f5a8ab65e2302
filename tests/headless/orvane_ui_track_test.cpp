// Pointer tracking: count, centre and pinch size of the pointers down, written into the events.
#include <gtest/gtest.h>

#include <cstring>

#include "orvane_ui_track.h"

namespace {

// The id travels in the button field. Zeroing the struct first means that fields a case does not
// set, including those that later carry count and pinch, start at 0.
Event pointer(int type, int id, float x, float y) {
    Event e;
    memset(&e, 0, sizeof(e));
    e.type = type;
    e.button = id;
    e.x = x;
    e.y = y;
    return e;
}

TEST(UITracker, TwoPointersPinchAndLetGo) {
    UITracker tracker;
    int gesture = -1;
    Event first = pointer(8, 1, 0, 0);
    EXPECT_FALSE(tracker._track_event(first, &gesture));
    EXPECT_EQ(gesture, 0);
    EXPECT_EQ(track_event_count(first), 1);
    EXPECT_FLOAT_EQ(track_event_pinch(first), 0.0f);

    Event second = pointer(8, 2, 10, 0);
    EXPECT_TRUE(tracker._track_event(second, &gesture));
    EXPECT_EQ(gesture, 1);
    EXPECT_EQ(track_event_count(second), 2);
    // The pinch is the distance from the centre, not between the pointers: (0,0) and (10,0) have
    // their centre at (5,0), and each lies 5 from it.
    EXPECT_FLOAT_EQ(track_event_pinch(second), 5.0f);
    Event center = tracker.track_center();
    EXPECT_EQ(center.type, 9);
    EXPECT_FLOAT_EQ(center.x, 5.0f);
    EXPECT_FLOAT_EQ(center.y, 0.0f);

    // With pointer 2 at 20 the centre is (10,0) and the pinch 10, so the change against the last
    // pinch is 10 - 5 = 5.
    Event move = pointer(9, 2, 20, 0);
    EXPECT_TRUE(tracker._track_event(move, &gesture));
    EXPECT_EQ(track_event_count(move), 2);
    EXPECT_FLOAT_EQ(track_event_pinch(move), 10.0f);
    EXPECT_FLOAT_EQ(track_event_pinch_change(move), 5.0f);

    // A released pointer still counts in its own event: the first release reports 2 pointers and
    // the old pinch, the last reports 1, and only afterwards is the tracker empty.
    Event up1 = pointer(10, 1, 0, 0);
    EXPECT_TRUE(tracker._track_event(up1, &gesture));
    EXPECT_EQ(track_event_count(up1), 2);
    EXPECT_FLOAT_EQ(track_event_pinch(up1), 10.0f);
    Event up2 = pointer(10, 2, 20, 0);
    EXPECT_FALSE(tracker._track_event(up2, &gesture));
    EXPECT_EQ(track_event_count(up2), 1);
    EXPECT_EQ(gesture, 0);
    EXPECT_EQ(tracker.track_size(), 0);
    EXPECT_EQ(tracker.gesture, 0);
    EXPECT_FLOAT_EQ(tracker.track_dist(), 0.0f);
}

TEST(UITracker, UnknownPointersAndOtherEventsChangeNothing) {
    UITracker tracker;
    Event down = pointer(8, 1, 4, 4);
    int gesture = 0;
    tracker._track_event(down, &gesture);

    const int types[] = {9, 10};
    for (int type : types) {
        // Id 7 was never pressed, so its move or release must neither add a pointer nor shift the
        // centre from (4,4).
        Event stray = pointer(type, 7, 100, 100);
        EXPECT_FALSE(tracker._track_event(stray, &gesture)) << type;
        EXPECT_EQ(track_event_count(stray), 0);
        EXPECT_EQ(tracker.track_size(), 1);
        EXPECT_FLOAT_EQ(tracker.track_center().x, 4.0f);
    }
    Event key = pointer(6, 1, 0, 0);
    EXPECT_FALSE(tracker._track_event(key, &gesture));
    EXPECT_EQ(tracker.track_size(), 1);

    // A gesture under way reports even a single pointer as one.
    tracker.gesture = 1;
    // The return value and the gesture output differ here: one pointer gives false, yet the output
    // repeats the tracker's own gesture.
    Event move = pointer(9, 1, 5, 5);
    EXPECT_FALSE(tracker._track_event(move, &gesture));
    EXPECT_EQ(gesture, 1);

    tracker.scale = 3.0f;
    tracker.track_reset();
    EXPECT_EQ(tracker.track_size(), 0);
    EXPECT_FLOAT_EQ(tracker.scale, 1.0f);
    EXPECT_EQ(tracker.gesture, 0);
    EXPECT_EQ(tracker.track_center().x, 0.0f);
}

}  // namespace
