// The pointer tracker of one world view: the pointers that are down, keyed by pointer id, and the
// multi-touch measures derived from them (count, centre, pinch size).
#pragma once

#include <cstdint>
#include <cstring>
#include <map>

#include "ryn_driver.h"

struct Orvane;
struct OrvaneUI;

// Words of an event that _track_event fills in; the platform leaves them free.
enum {
    TRACK_WORD_PINCH = 3,         // pinch size after the event (float bits)
    TRACK_WORD_PINCH_CHANGE = 6,  // its change during a motion (float bits)
    TRACK_WORD_COUNT = 18,        // pointers down (int)
    TRACK_WORD_ID = 15,           // the pointer id the entries are keyed by
};

class UITracker {
public:
    UITracker();

    void track_reset();
    int track_size() const;
    // A motion event at the mean position of the pointers down; (0, 0) with none down.
    Event track_center() const;
    // Mean distance of the pointers from their centre; 0 with none down.
    float track_dist() const;

    // Entry points of the view; the tracker takes nothing in this design.
    bool event(Orvane& world, OrvaneUI& ui, int n, Event e);
    void loop(Orvane& world, OrvaneUI& ui);

    // Follows a press, motion or release and writes count and pinch into the event's free words.
    // Returns true while two or more pointers are down; *gesture_out says whether it is a gesture.
    bool _track_event(Event& e, int* gesture_out);

    float scale;
    std::map<int, Event> touches;
    int32_t gesture;
    int32_t reserved;
};

// The free words of an event as _track_event left them.
inline int32_t track_event_count(const Event& e) { return e.reserved18; }
inline float track_event_pinch(const Event& e) {
    float value;
    memcpy(&value, &e.reserved3, sizeof(value));
    return value;
}
inline float track_event_pinch_change(const Event& e) {
    float value;
    memcpy(&value, &e.reserved6, sizeof(value));
    return value;
}
