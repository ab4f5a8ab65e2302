// Pointer tracking for a world view: press, motion and release keep one entry per pointer down.
#include "orvane_ui_track.h"

#include <cmath>

// Keeps the latest event of each pointer that is down in a map and derives the count, mean
// position and pinch size from it. _track_event stores the event first, then measures the map and
// writes the results back into the caller's event. These asserts tie the word indices to field
// offsets, so a changed Event layout stops the build.
static_assert(offsetof(Event, reserved3) == TRACK_WORD_PINCH * 4 && offsetof(Event, reserved6) == TRACK_WORD_PINCH_CHANGE * 4,
              "pinch words");
static_assert(offsetof(Event, reserved18) == TRACK_WORD_COUNT * 4 && offsetof(Event, button) == TRACK_WORD_ID * 4,
              "count and id words");

enum { TRACK_PRESS = 8, TRACK_MOTION = 9, TRACK_RELEASE = 10 };

// Copies the bits: a plain assignment would convert, turning 2.5 into 2.
static void _track_set_float(int32_t* word, float value) { memcpy(word, &value, sizeof(value)); }

UITracker::UITracker() : scale(1.0f), gesture(0), reserved(0) {}

void UITracker::track_reset() {
    touches.clear();
    scale = 1.0f;
    gesture = 0;
    reserved = 0;
}

int UITracker::track_size() const { return static_cast<int>(touches.size()); }

Event UITracker::track_center() const {
    Event center;
    memset(&center, 0, sizeof(center));
    center.type = TRACK_MOTION;
    if (touches.empty()) return center;
    double x = 0, y = 0;
    for (const auto& entry : touches) {
        x += entry.second.x;
        y += entry.second.y;
    }
    center.x = static_cast<float>(x / touches.size());
    center.y = static_cast<float>(y / touches.size());
    return center;
}

// Pointers at (0, 0) and (6, 8) have their centre at (3, 4) and give 5, half their separation.
float UITracker::track_dist() const {
    if (touches.empty()) return 0.0f;
    Event center = track_center();
    double sum = 0;
    for (const auto& entry : touches) sum += std::hypot(entry.second.x - center.x, entry.second.y - center.y);
    return static_cast<float>(sum / touches.size());
}

bool UITracker::event(Orvane& world, OrvaneUI& ui, int n, Event e) {
    (void)world;
    (void)ui;
    (void)n;
    (void)e;
    return false;
}

void UITracker::loop(Orvane& world, OrvaneUI& ui) {
    (void)world;
    (void)ui;
}

bool UITracker::_track_event(Event& e, int* gesture_out) {
    *gesture_out = 0;
    if (e.type != TRACK_PRESS && e.type != TRACK_MOTION && e.type != TRACK_RELEASE) return false;
    // Read before the last release can clear gesture, so that release still reports 1 if gesture
    // was set.
    int32_t gesture_before = gesture;
    int id = e.button;
    bool known = touches.count(id) != 0;

    if (e.type == TRACK_PRESS) {
        // Stored before measuring because track_size and track_dist read the map; a repeated press
        // replaces its entry without raising the count.
        touches[id] = e;
        e.reserved18 = track_size();
        _track_set_float(&e.reserved6, 0.0f);
        _track_set_float(&e.reserved3, track_dist());
        touches[id] = e;
    } else if (e.type == TRACK_MOTION && known) {
        // Must be measured before the entry is overwritten, or the change would be 0.
        float before = track_dist();
        touches[id] = e;
        e.reserved18 = track_size();
        float after = track_dist();
        _track_set_float(&e.reserved3, after);
        _track_set_float(&e.reserved6, after - before);
        touches[id] = e;
    } else if (e.type == TRACK_RELEASE && known) {
        touches[id] = e;
        e.reserved18 = track_size();
        _track_set_float(&e.reserved6, 0.0f);
        _track_set_float(&e.reserved3, track_dist());
        // Erased after measuring, so releasing one of two pointers still reports 2 and returns
        // true.
        touches.erase(id);
        if (touches.empty()) gesture = 0;
    }

    bool several = e.reserved18 > 1;
    *gesture_out = (gesture_before == 0 && gesture == 0) ? several : 1;
    return several;
}
