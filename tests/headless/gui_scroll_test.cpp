// Scrolling without a window: wheel steps and range, the drag threshold that keeps a drag from
// clicking, the glide and the spring-back frame by frame, half-pixel drags, thumb lengths, the
// frame's coupling of bar and box through the value -1, and the scroll wrapper's choices.
#include <gtest/gtest.h>

#include <memory>

#include "game_video.h"
#include "gui_fixture.h"
#include "html2gui_scroll.h"

namespace {

// A block of a given size: the content of a scroll box.
Widget* block(float w, float h) {
    Widget* b = new Widget();
    b->style.base().w = w;
    b->style.base().h = h;
    return b;
}

// A scroll box of 100 x 200 around content 100 wide and content_h high: ymax = content_h - 200.
std::unique_ptr<ScrollBox> scroll_box(float content_h) {
    std::unique_ptr<ScrollBox> box(new ScrollBox());
    box->add(block(100, content_h), 0, 0);
    box->focusable = 1;
    box->style.base().w = 100;
    box->style.base().h = 200;
    // Layout comes last because it works with the sizes and the child set above. With content 500
    // high the range is then 0 to 300; with content 150 high there is nothing to scroll.
    gui_layout(*box);
    return box;
}

// The event is taken by value, so whatever a widget changes in it while passing it on stays in
// this copy, and a test can send the same Event again.
var send(Widget& w, Event e) { return w.event(&e); }

Event wheel(float dy) {
    Event e = gui_event_of(14);
    e.dy = dy;
    return e;
}

// The position stays at 50, 50 while dx and dy carry the movement, so these tests show that
// scrolling is driven by the deltas. The content follows the pointer: dy of -40 raises sy by 40.
Event drag(float dx, float dy) {
    Event e = gui_at(9, 50, 50, 1);
    e.dx = dx;
    e.dy = dy;
    return e;
}

// Each step adds 30 x dy, limits the sum to 0..ymax and cuts it to a whole pixel. With ymax 300,
// 290 + 30 stops at 300, and 10.7 + 3 = 13.7 becomes 13. Content of 150 in a box of 200 has no
// range, so sy stays 0 in both directions.
TEST(ScrollBoxWheel, StepsOfThirtyInsideTheRange) {
    struct Case {
        float content_h, start, dy, want;
    } cases[] = {
        {500, 0, 1, 30},     {500, 0, 2.5f, 75},   {500, 290, 1, 300}, {500, 0, 20, 300},
        {500, 100, -50, 0},  {150, 0, 1, 0},       {150, 0, -1, 0},    {500, 10.7f, 0.1f, 13},
    };
    for (const Case& c : cases) {
        auto box = scroll_box(c.content_h);
        box->sy = c.start;
        box->velocity = 4;
        // Type 0 is a result without a value. It differs from the number 0, which has type 1 and
        // which a release after a long drag returns.
        EXPECT_EQ(send(*box, wheel(c.dy)).__type__(), 0);
        EXPECT_EQ(box->sy, c.want) << c.content_h << " " << c.start << " " << c.dy;
        EXPECT_EQ(box->velocity, 4) << "the wheel leaves the glide alone";
    }
}

// The range is 0 to 300. The move of 60 starts inside it, at 40, and so counts in full although it
// ends at -20. The next one starts past the top and is halved: 10 becomes 5, both in sy and in the
// drag total.
TEST(ScrollBoxDrag, MovesFollowThePointerAndStretchPastTheEnds) {
    auto box = scroll_box(500);
    // Event 24 gives the box the focus. Without it the moves below would not scroll, as
    // MovesWithoutFocusOrButtonAreNotDrags shows.
    send(*box, gui_event_of(24));
    send(*box, gui_at(8, 50, 50, 1));
    EXPECT_EQ(box->drag_scroll, 1) << "nothing focusable was pressed";
    send(*box, drag(3, -40));
    EXPECT_EQ(box->sy, 40);
    EXPECT_EQ(box->sx, 0) << "no sideways room: no sideways scroll";
    EXPECT_EQ(box->velocity, -40);
    EXPECT_EQ(box->drag, 40);
    send(*box, drag(0, 60));
    EXPECT_EQ(box->sy, -20);
    send(*box, drag(0, 10));
    EXPECT_EQ(box->sy, -25) << "past the top the content follows at half speed";
    EXPECT_EQ(box->drag, 40 + 60 + 5);
    // While held, the frame loop does not glide.
    box->loop();
    // A running glide would have added its speed here, and the spring-back would have pulled -25
    // towards 0. Neither happens while a drag is being counted.
    EXPECT_EQ(box->sy, -25);
}

// The drag total counts whole pixels, so a move of 0.5 adds 0 however often it is repeated, while
// sy takes the full fraction: 100 - 30 x 0.5 = 85. A slightly trembling finger therefore still
// clicks.
TEST(ScrollBoxDrag, HalfPixelMovesAddNothingToTheDrag) {
    auto box = scroll_box(500);
    box->sy = 100;
    send(*box, gui_event_of(24));
    send(*box, gui_at(8, 50, 50, 1));
    for (int i = 0; i < 30; i++) send(*box, drag(0.5f, 0.5f));
    EXPECT_EQ(box->drag, 0);
    EXPECT_EQ(box->sy, 85);
    box->loop();
    // The last move left a velocity of 0.5. With the drag total at 0 the loop applies it although
    // no release was sent: 85 - 0.5 = 84.5.
    EXPECT_EQ(box->sy, 84.5f) << "the glide is not held back";
}

// A drag needs both the focus and a held button. The first move has the button but no focus, the
// second the focus but no button, and each has to leave sy at 0.
TEST(ScrollBoxDrag, MovesWithoutFocusOrButtonAreNotDrags) {
    auto box = scroll_box(500);
    send(*box, gui_at(8, 50, 50, 1));
    send(*box, drag(0, -40));
    EXPECT_EQ(box->sy, 0) << "not focused";
    send(*box, gui_event_of(24));
    Event no_button = drag(0, -40);
    no_button.buttons = 0;
    send(*box, no_button);
    EXPECT_EQ(box->sy, 0);
}

// A focusable child that reports its release and its click.
struct Button : Widget {
    Button() {
        focusable = 1;
        style.base().w = 100;
        style.base().h = 40;
        // The two handlers return different strings, so the result of a release tells which of
        // them came through.
        onrelease = var("released");
        onclick = var("clicked");
    }
};

// The limit is more than ten: at 11 the release gives the number 0 and the click is lost, at 10 it
// still gives "clicked". Either way the total returns to 0, so one drag cannot swallow the click
// of the next press.
TEST(ScrollBoxDrag, ReleaseAfterMoreThanTenPixelsIsNotAClick) {
    struct Case {
        int moved;
        const char* want;  // the result's string form; "0" is the number 0
    } cases[] = {{11, "0"}, {10, "clicked"}, {0, "clicked"}};
    for (const Case& c : cases) {
        std::unique_ptr<ScrollBox> box(new ScrollBox());
        Container* content = new Container();
        content->add(new Button(), 0, 0);
        content->add(block(100, 500), 0, 40);
        box->add(content, 0, 0);
        box->focusable = 1;
        box->style.base().w = 100;
        box->style.base().h = 200;
        gui_layout(*box);
        send(*box, gui_at(8, 10, 10, 1));
        // The focusable child took this press, so it is not marked as a press for scrolling. Where
        // the content has nothing focusable, as in scroll_box, the flag is 1.
        EXPECT_EQ(box->drag_scroll, 0) << "the pressed button is focused and under the pointer";
        // The total is set by hand to test the limit at exact values, apart from how moves add up
        // to it.
        box->drag = c.moved;
        var r = send(*box, gui_at(10, 10, 10, 1));
        EXPECT_EQ(r.__str__(), c.want) << c.moved;
        EXPECT_EQ(box->drag, 0);
    }
}

// The distance of a single move is counted in full, not the number of moves, so one jump of 11
// already passes the limit. The release then yields a real number 0, type 1, and not an empty
// result.
TEST(ScrollBoxDrag, OneMoveOfElevenPixelsCounts) {
    auto box = scroll_box(500);
    send(*box, gui_event_of(24));
    send(*box, gui_at(8, 50, 50, 1));
    send(*box, drag(0, -11));
    EXPECT_EQ(box->drag, 11);
    var r = send(*box, gui_at(10, 50, 39, 1));
    EXPECT_EQ(r.__type__(), 1);
    EXPECT_EQ(r.__num__(), 0);
}

TEST(ScrollBoxGlide, DecayInsideAndSpringBackPastTheEnds) {
    struct Case {
        const char* what;
        float sy, velocity;
        std::vector<float> want_sy, want_velocity;
    } cases[] = {
        {"inside: 0.95 a frame, cut to tenths", 100, 10, {90, 80.5f, 71.5f}, {9.5f, 9.0f, 8.5f}},
        {"a speed below a tenth stops at once", 100, 0.05f, {99.95f, 99.95f}, {0, 0}},
        {"past the top: pulled back 15 % a frame", -10, 0, {-8.5f, -7.225f}, {0, 0}},
        {"past the bottom", 310, 0, {308.5f, 307.225f}, {0, 0}},
        {"gliding out of the top halves the speed", 5, 10, {-4.25f, -7.8625f}, {5, 2.5f}},
        {"negative speeds cut toward zero", 100, -3.33f, {103.33f}, {-3.1f}},
    };
    for (const Case& c : cases) {
        auto box = scroll_box(500);  // ymax 300
        box->sy = c.sy;
        box->velocity = c.velocity;
        // Both lists are read with the same index, so a case needs as many speeds as positions.
        for (size_t i = 0; i < c.want_sy.size(); i++) {
            box->loop();
            EXPECT_NEAR(box->sy, c.want_sy[i], 1e-3) << c.what << " frame " << i;
            EXPECT_NEAR(box->velocity, c.want_velocity[i], 1e-5) << c.what << " frame " << i;
        }
    }
}

TEST(ScrollBoxValue, SetValueDoesNotClampAndLoopPullsBack) {
    auto box = scroll_box(500);
    box->velocity = 2;
    // Unlike the wheel, setting the value accepts a position outside the range and does not stop a
    // running glide.
    box->set_value_i(-100);
    EXPECT_EQ(box->sy, -100);
    EXPECT_EQ(box->velocity, 2);
    // Reading cuts the fraction off instead of rounding, so 12.9 reads as 12. The content size of
    // the box is its viewport, 100 x 200, not the 500 of what it holds.
    box->sy = 12.9f;
    EXPECT_EQ(box->get_value_i(), 12);
    EXPECT_EQ(box->cw, 100);
    EXPECT_EQ(box->ch, 200);
}

TEST(ScrollBoxEvents, PointerPositionsReachTheContentShifted) {
    struct Probe : Widget {
        float last_x = 0, last_y = 0;
        int entered = 0;
        var event(Event* e) override {
            if (e->type == 9) {
                last_x = e->x;
                last_y = e->y;
            }
            // Enter and leave events are balanced against each other: 1 means that the pointer is
            // inside, and a second enter without a leave would show as 2.
            if (e->type == 26) entered++;
            if (e->type == 27) entered--;
            return Widget::event(e);
        }
    };
    std::unique_ptr<ScrollBox> box(new ScrollBox());
    Probe* probe = new Probe();
    probe->style.base().w = 100;
    probe->style.base().h = 500;
    box->add(probe, 0, 0);
    box->style.base().w = 100;
    box->style.base().h = 200;
    gui_layout(*box);
    box->sy = 120;
    // The content sees the pointer in its own coordinates: 40 + sy 120 = 160. The later move to
    // 250 would still fall on the 500 high probe after the shift, so the box has to test against
    // its own height of 200 first.
    send(*box, gui_at(9, 30, 40));
    EXPECT_EQ(probe->last_y, 160);
    EXPECT_EQ(probe->entered, 1);
    send(*box, gui_at(9, 30, 250));
    EXPECT_EQ(probe->entered, 0) << "outside the viewport the content loses its hover";
}

// ---- VSlider and the frame ----

TEST(VSlider, WheelAndPointer) {
    // The pointer stands for the middle of the thumb, hence the 20 taken off, and the track is 300
    // - 40 = 260. The 2701 values of the range are spread over it and the result is limited, so
    // 900 gives 2700. The handler's -1 comes back just when the value changes.
    VSlider s;
    s.min = 0;
    s.max = 2700;
    s.thumb = 40;
    s.onchange = var(-1);
    s.style.base().w = 11;
    s.style.base().h = 300;
    gui_layout(s);
    EXPECT_EQ(send(s, wheel(2)).__num__(), -1) << "the wheel works unfocused";
    EXPECT_EQ(s.value, 60);
    EXPECT_EQ(send(s, wheel(-5)).__num__(), -1);
    EXPECT_EQ(s.value, 0);
    EXPECT_EQ(send(s, gui_at(8, 5, 150, 1)).__type__(), 0) << "not focused";
    send(s, gui_event_of(24));
    // (150 - 20) x 2701 / 260 = 1350.5
    EXPECT_EQ(send(s, gui_at(8, 5, 150, 1)).__num__(), -1);
    EXPECT_EQ(s.value, 1350);
    EXPECT_EQ(send(s, gui_at(9, 5, 150, 1)).__type__(), 0) << "unchanged";
    EXPECT_EQ(send(s, gui_at(9, 5, 150, 0)).__type__(), 0) << "no button";
    EXPECT_EQ(send(s, gui_at(9, 5, 900, 1)).__num__(), -1);
    EXPECT_EQ(s.value, 2700);
    EXPECT_EQ(send(s, gui_key(27)).__num__(), 0) << "other types while focused give the number 0";
    EXPECT_EQ(send(s, gui_key(27)).__type__(), 1);
    s.set_value_i(5000);
    EXPECT_EQ(s.get_value_i(), 2700);
    s.set_value_i(-3);
    EXPECT_EQ(s.get_value_i(), 0);
}

// The height less the thumb is 20 - 40 = -20, which would turn the scale round; a track of 0 would
// divide by zero. With the least track of 1 the sum gives 11, limited to the maximum of 10.
TEST(VSlider, TrackShorterThanTheThumb) {
    VSlider s;
    s.max = 10;
    s.thumb = 40;
    s.onchange = var(-1);
    s.style.base().h = 20;
    gui_layout(s);
    send(s, gui_event_of(24));
    send(s, gui_at(8, 5, 21, 1));  // track at least 1: (21 - 20) x 11 / 1
    EXPECT_EQ(s.value, 10);
}

struct FrameCase {
    float content_h;
    int want_max, want_thumb;
};

// The caller owns the frame. It is laid out already, because the bar's maximum, thumb and place
// are read straight after the call.
ScrollBox2* frame_around(float content_h) {
    ScrollBox* box = new ScrollBox();
    box->add(block(100, content_h), 0, 0);
    box->focusable = 1;
    box->style.base().w = 100;
    box->style.base().h = 300;
    ScrollBox2* frame = new ScrollBox2(box);
    gui_layout(*frame);
    return frame;
}

TEST(ScrollFrame, ThumbShowsTheVisibleShare) {
    // The thumb is 300 x 300 / content height, but at least 40: 450 gives 200, while 3000 would
    // give 30 and is raised to 40. Content that fits, an empty one included, gets a maximum of 0
    // and a thumb as long as the bar.
    const FrameCase cases[] = {{3000, 2700, 40}, {450, 150, 200}, {300, 0, 300}, {100, 0, 300}, {0, 0, 300}};
    for (const FrameCase& c : cases) {
        std::unique_ptr<ScrollBox2> frame(frame_around(c.content_h));
        EXPECT_EQ(frame->slider->max, c.want_max) << c.content_h;
        EXPECT_EQ(frame->slider->thumb, c.want_thumb) << c.content_h;
        EXPECT_EQ(frame->cw, 111) << "the bar's column is 11 wide";
        EXPECT_EQ(frame->slider->x, 100);
    }
}

TEST(ScrollFrame, BarAndBoxKeepInStep) {
    std::unique_ptr<ScrollBox2> frame(frame_around(3000));
    ScrollBox* box = static_cast<ScrollBox*>(frame->scroller);
    EXPECT_EQ(frame->slider->onchange.__num__(), -1);
    // The bar's change (-1) moves the box and is not reported further.
    var r = send(*frame, gui_at(8, 105, 150, 1));
    EXPECT_EQ(r.__type__(), 0);
    EXPECT_EQ(frame->slider->value, 1350);
    EXPECT_EQ(box->sy, 1350);
    // Held: a press sets the frame's selected flag (the first one's focus change blurred the frame).
    send(*frame, gui_at(8, 105, 150, 1));
    EXPECT_EQ(frame->style.selected, 1);
    send(*frame, gui_at(10, 105, 150, 1));
    EXPECT_EQ(frame->style.selected, 0);
    // The wheel moves the box by its usual step from where the bar had put it, 1350 + 30. The
    // frame again reports nothing.
    EXPECT_EQ(send(*frame, wheel(1)).__type__(), 0);
    EXPECT_EQ(box->sy, 1380);
    // The box's own scrolling reaches the bar at the next layout, clamped.
    box->sy = 2000;
    gui_layout(*frame);
    EXPECT_EQ(frame->slider->value, 2000);
    box->sy = -50;
    gui_layout(*frame);
    EXPECT_EQ(frame->slider->value, 0);
}

// The height is changed on the frame alone and one call of its loop has to bring it to both parts.
// The same call advances the glide: 0 - (-10) = 10.
TEST(ScrollFrame, LoopCopiesTheFrameHeightAndGlides) {
    std::unique_ptr<ScrollBox2> frame(frame_around(3000));
    ScrollBox* box = static_cast<ScrollBox*>(frame->scroller);
    frame->style.base().h = 250;
    box->velocity = -10;
    frame->loop();
    EXPECT_EQ(box->style.base().h, 250);
    EXPECT_EQ(frame->slider->style.base().h, 250);
    EXPECT_EQ(box->sy, 10) << "the box's glide runs from the frame's loop";
}

// A width or height above 0 is used as given; otherwise it is added to the screen's 640, so -40
// gives 600 and -600 gives 40. The content scrolls if it is taller than that height: 200 in 200
// stays plain, 201 gets a frame.
TEST(ScrollWrapper, OnlyContentTallerThanTheRoomScrolls) {
    struct Case {
        int width, height;
        float content_h;
        bool scrolls;
        float want_w, want_h;
    } cases[] = {
        {300, 200, 150, false, 300, 200},
        {300, 200, 200, false, 300, 200},
        {300, 200, 201, true, 300, 200},
        {0, 200, 500, true, 640, 200},      // the virtual screen is 640 square without a window
        {-40, 200, 500, true, 600, 200},
        {300, 0, 500, false, 300, 640},
        {300, -600, 500, true, 300, 40},
    };
    // The cases with a size of 0 or below are worked out from 640, so on another screen width they
    // would fail for a reason that has nothing to do with the wrapper.
    ASSERT_EQ(game_get_sw(), 640);
    for (const Case& c : cases) {
        Widget* content = block(50, c.content_h);
        std::unique_ptr<Widget> outer(html_menus_scrollbox(content, c.width, c.height));
        Box* box = dynamic_cast<Box*>(outer.get());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->style.base().w, c.want_w) << c.width << " " << c.height;
        EXPECT_EQ(box->style.base().h, c.want_h) << c.width << " " << c.height;
        ScrollBox2* frame = dynamic_cast<ScrollBox2*>(box->children[0]);
        EXPECT_EQ(frame != nullptr, c.scrolls) << c.width << " " << c.height;
        // With or without a frame the content sits in one more box that has the full width; only
        // the way to that box differs between the branches.
        Box* inner;
        if (frame) {
            ScrollBox* scroller = dynamic_cast<ScrollBox*>(frame->scroller);
            ASSERT_NE(scroller, nullptr);
            EXPECT_TRUE(scroller->focusable);
            EXPECT_EQ(scroller->style.base().w, c.want_w);
            EXPECT_EQ(scroller->style.base().h, c.want_h);
            EXPECT_EQ(frame->slider->style.base().h, c.want_h);
            inner = dynamic_cast<Box*>(scroller->children[0]);
            gui_layout(*box);
            EXPECT_EQ(frame->w, c.want_w + 11) << "the bar's column is added";
        } else {
            inner = dynamic_cast<Box*>(box->children[0]);
        }
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(inner->children[0], content);
        EXPECT_EQ(inner->style.base().w, c.want_w);
    }
}

}  // namespace
