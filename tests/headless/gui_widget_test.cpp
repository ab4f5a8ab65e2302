// The widget tree: interaction states, hover and focus paths, the container's router, first focus,
// arrow-key navigation, screen rectangles and the ownership operations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ryn_gui.h"
#include "ryn_mixer.h"

namespace {

// Leaf, Group and record_sound all append to this one list, so a test can check the order of
// events and sounds across the whole tree. It outlives each test, so tests clear it after their
// set-up steps, which log events of their own.
std::vector<std::string> g_log;
// Counts destroyed Leaf and Group objects, but not plain Containers. It keeps growing from test to
// test, so a test sets it to 0 just before the step it measures.
int g_deleted = 0;

// Turns an event into text such as "B:8@60,60 k0": name, type, position, key. %g prints 60 without
// decimals but keeps 8.5, so expected strings need no padding zeros. A line longer than 95
// characters is cut.
std::string describe(const char* who, const Event* e) {
    char text[96];
    snprintf(text, sizeof text, "%s:%d@%g,%g k%d", who, e->type, e->x, e->y, e->key);
    return text;
}

// A leaf that records every event it handles.
class Leaf : public Widget {
public:
    // The size goes into the base style, not into the box. Tests that depend on boxes either run
    // style.loop and _resize afterwards or set the box with place.
    explicit Leaf(const char* n, float width = 0, float height = 0) {
        name = n;
        style.base().w = width;
        style.base().h = height;
    }
    // Logging comes before the base handler, so the line appears ahead of anything that handler
    // triggers. The base result is passed on unchanged because tests check it.
    var event(Event* e) override {
        g_log.push_back(describe(name.c_str(), e));
        return Widget::event(e);
    }
    ~Leaf() override { g_deleted++; }
};

class Group : public Container {
public:
    explicit Group(const char* n) { name = n; }
    // The line is written before Container routes the event to a child, which is why a parent
    // shows up ahead of its child in a routed key event: "root:6 | B:6 | b1:6".
    var event(Event* e) override {
        g_log.push_back(describe(name.c_str(), e));
        return Container::event(e);
    }
    ~Group() override { g_deleted++; }
};

// Starts from gui_event_of, so fields not set here keep the values it gives for that type. A drag,
// for example, is ev(9, 10, 10, 0, 1): a move with a button held.
Event ev(int type, float x = 0, float y = 0, int key = 0, int buttons = 0) {
    Event e = gui_event_of(type);
    e.x = x;
    e.y = y;
    e.key = key;
    e.buttons = buttons;
    return e;
}

// Comparing one joined string checks content, order and number of events at once. An empty log
// gives "", which is how a case states that no event reached a leaf.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += (out.empty() ? "" : " | ") + l;
    return out;
}

// Places a child's outer box directly (no layout pass needed by the router).
void place(Widget* w, float x, float y, float width, float height) {
    w->x = x;
    w->y = y;
    w->w = width;
    w->h = height;
}

// Each row puts one event through a fresh widget. The expected state follows from the two flags: 0
// for neither, 2 for hovered, 3 for focused, 4 for both.
TEST(WidgetState, EventsChangeTheInteractionState) {
    struct Case {
        int hovered, focused, type;
        int want_hovered, want_focused, want_both, want_state;
    };
    const Case cases[] = {
        {0, 0, 24, 0, 1, 0, 3}, {1, 0, 24, 1, 1, 1, 4}, {0, 1, 25, 0, 0, 0, 0}, {1, 1, 25, 1, 0, 0, 2},
        {0, 0, 26, 1, 0, 0, 2}, {0, 1, 26, 1, 1, 1, 4}, {1, 0, 27, 0, 0, 0, 0},
        {1, 1, 27, 0, 1, 0, 3},  // a hover leave while focused keeps the focused state
    };
    for (const Case& c : cases) {
        Widget w;
        // The flags are set by hand, without sending events, so style.state and hovered_focused
        // can only become right through the single event under test.
        w.style.hovered = c.hovered;
        w.style.focused = c.focused;
        Event e = ev(c.type);
        w.event(&e);
        EXPECT_EQ(w.style.hovered, c.want_hovered) << c.type;
        EXPECT_EQ(w.style.focused, c.want_focused) << c.type;
        EXPECT_EQ(w.style.hovered_focused, c.want_both) << c.type;
        EXPECT_EQ(w.style.state, c.want_state) << c.hovered << c.focused << " type " << c.type;
    }
}

// The event type selects which handler value is returned. Types 25, 7 and 14 match none of the
// values set here, so their result reads as an empty string.
TEST(WidgetState, ResultValuesByEventType) {
    Widget w;
    w.onclick = "click";
    w.onpress = "press";
    w.onrelease = "release";
    w.onmove = "move";
    w.onhover = "hover";
    w.onleave = "leave";
    w.onfocus = "focus";
    const struct {
        int type;
        const char* want;
    } cases[] = {{28, "click"}, {8, "press"}, {10, "release"}, {9, "move"}, {26, "hover"},
                 {27, "leave"}, {24, "focus"}, {25, ""},       {7, ""},     {14, ""}};
    for (const auto& c : cases) {
        Event e = ev(c.type);
        EXPECT_EQ(w.event(&e).__str__(), c.want) << c.type;
    }
}

// root -> A -> a1, root -> B -> b1
struct PathTree : ::testing::Test {
    // The root is a plain member, while the widgets below it are on the heap because a container
    // deletes a child that it removes.
    Group root{"root"};
    Group* a = new Group("A");
    Group* b = new Group("B");
    Leaf* a1 = new Leaf("a1");
    Leaf* b1 = new Leaf("b1");
    // The log is cleared first because earlier tests in the same process leave their lines in it.
    void SetUp() override {
        g_log.clear();
        root.add(a, 0, 0);
        root.add(b, 0, 0);
        a->add(a1, 0, 0);
        b->add(b1, 0, 0);
    }
};

TEST_F(PathTree, FocusLeavesTheOldPathTopDownAndEntersTheNewBottomUp) {
    // Gives the tree an old path to leave. Clearing the log afterwards keeps only the events of
    // the second _focus call.
    a1->_focus();
    g_log.clear();
    b1->onfocus = "b1 focus";
    b->onfocus = "B focus";
    var r = b1->_focus();
    EXPECT_EQ(joined(g_log), "root:25@0,0 k0 | A:25@0,0 k0 | a1:25@0,0 k0 | b1:24@0,0 k0 | B:24@0,0 k0 | root:24@0,0 k0");
    // The last non-empty result on the way up wins: b1 gives "b1 focus", B replaces it, and root
    // has no onfocus, so its empty result does not overwrite "B focus".
    EXPECT_EQ(r.__str__(), "B focus");
    // Each container stores only its own direct child on the path, so the full path is root.focus,
    // then b->focus. The abandoned branch must be cleared as well.
    EXPECT_EQ(root.focus, b);
    EXPECT_EQ(b->focus, b1);
    EXPECT_EQ(a->focus, nullptr);
    EXPECT_EQ(a1->style.focused, 0);
    EXPECT_EQ(b1->style.state, 3);

    g_log.clear();
    // Focusing the widget that already has the focus gives a result of type 0 and sends no events
    // at all.
    EXPECT_EQ(b1->_focus().__type__(), 0);
    EXPECT_TRUE(g_log.empty());
}

TEST_F(PathTree, HoverLeavesTheOldPathTopDownAndEntersTheNewBottomUp) {
    a1->_hover();
    g_log.clear();
    var r = b1->_hover();
    EXPECT_EQ(joined(g_log), "root:27@0,0 k0 | A:27@0,0 k0 | a1:27@0,0 k0 | b1:26@0,0 k0 | B:26@0,0 k0 | root:26@0,0 k0");
    EXPECT_EQ(r.__type__(), 0);
    EXPECT_EQ(root.hover, b);
    EXPECT_EQ(b->hover, b1);
    EXPECT_EQ(a->hover, nullptr);
    // find_hover follows the hover links down to the last widget, not just to the direct child.
    EXPECT_EQ(root.find_hover(), b1);
    g_log.clear();
    EXPECT_EQ(b1->_hover().__type__(), 0);
    EXPECT_TRUE(g_log.empty());
}

TEST_F(PathTree, ActiveHoversThenFocuses) {
    b1->onhover = "hover";
    b1->onfocus = "focus";
    // Both handlers return a value, and the later one, from the focus step, is what the caller
    // receives.
    EXPECT_EQ(b1->active().__str__(), "focus");
    EXPECT_EQ(b1->style.state, 4);
    EXPECT_EQ(b1->style.hovered_focused, 1);
}

TEST_F(PathTree, TabMovesTheFocusToTheSuccessor) {
    a1->_focus();
    Event tab = ev(6, 0, 0, 26);
    EXPECT_EQ(root.event(&tab).__type__(), 0);  // no successor: nothing
    EXPECT_EQ(a1->style.focused, 1);
    // The successor sits in another group, so the focus has to leave A and enter B; next is not
    // limited to siblings.
    a1->next = b1;
    root.event(&tab);
    EXPECT_EQ(b1->style.focused, 1);
    EXPECT_EQ(a1->style.focused, 0);
    b1->next = b1;  // successor already focused: its _focus returns at once
    g_log.clear();
    root.event(&tab);
    // Only the key's own trip down the focus path is logged. A repeated focus would have added
    // lines of type 25 and 24.
    EXPECT_EQ(joined(g_log), "root:6@0,0 k26 | B:6@0,0 k26 | b1:6@0,0 k26");
}

// Two focusable leaves, A at (0, 0, 50, 50) and B at (40, 0, 50, 50), overlapping by 10.
struct RouterCase {
    const char* what;
    const char* focus;  // "", "A" or "B" before the events
    const char* hover;
    // Sent to the root in order; result is compared with what the last one returned.
    std::vector<Event> events;
    const char* log;
    const char* result;
    const char* hover_after;
    const char* focus_after;
};

// B is added second, so it wins the hit test in the shared strip from x = 40 to 50. The two
// pointers are handed back to the caller, but root owns the widgets.
void add_overlapping_pair(Container& root, Leaf** a, Leaf** b) {
    *a = new Leaf("A");
    *b = new Leaf("B");
    root.add(*a, 0, 0);
    root.add(*b, 0, 0);
    place(*a, 0, 0, 50, 50);
    place(*b, 40, 0, 50, 50);
    for (Leaf* l : {*a, *b}) {
        l->focusable = 1;
        // Putting the name in each value shows which leaf produced a result. onfocus and onhover
        // stay unset, so entering a leaf never replaces an earlier result.
        l->onclick = "click" + l->name;
        l->onpress = "press" + l->name;
        l->onleave = "leave" + l->name;
    }
}

TEST(ContainerRouter, EdgeCases) {
    // Logged positions are relative to the receiving child: a press at (100, 60) reaches B, placed
    // at x = 40, as (60, 60). The result is the last non-empty one. In the second row B's release
    // returns nothing, so "leaveB" from the earlier hover change remains.
    const RouterCase cases[] = {
        {"press on empty space leaves the hover, keeps the focus, goes to the focused child", "B", "B",
         {ev(8, 100, 60)}, "B:27@0,0 k0 | B:8@60,60 k0", "pressB", "", "B"},
        {"release over another child than the focused one makes no click", "B", "B",
         {ev(10, 10, 10)}, "B:27@0,0 k0 | A:26@0,0 k0 | B:10@-30,10 k0", "leaveB", "A", "B"},
        {"release over the focused child clicks it", "A", "A",
         {ev(10, 10, 10)}, "A:10@10,10 k0 | A:28@10,10 k0", "clickA", "A", "A"},
        {"overlap: the later child is hit, focused and pressed with key word 24", "", "",
         {ev(8, 45, 10)}, "B:26@0,0 k0 | B:24@0,0 k0 | B:8@5,10 k24", "pressB", "B", "B"},
        {"a press on the focused child does not focus again", "B", "B",
         {ev(8, 45, 10)}, "B:8@5,10 k0", "pressB", "B", "B"},
        {"a drag over another child keeps the hover", "B", "B",
         {ev(9, 10, 10, 0, 1)}, "B:9@-30,10 k0", "", "B", "B"},
        {"a move without a button moves the hover", "", "B",
         {ev(9, 10, 10)}, "B:27@0,0 k0 | A:26@0,0 k0 | A:9@10,10 k0", "leaveB", "A", ""},
        {"key up of Return clicks the focused child at its centre with key word 7", "A", "",
         {ev(7, 3, 3, 8)}, "A:7@3,3 k8 | A:28@25,25 k7", "clickA", "", "A"},
        {"key up of Space clicks as well", "A", "",
         {ev(7, 3, 3, 27)}, "A:7@3,3 k27 | A:28@25,25 k7", "clickA", "", "A"},
        {"key up of another key only goes to the focused child", "A", "",
         {ev(7, 3, 3, 9)}, "A:7@3,3 k9", "", "", "A"},
        {"a click sent to the container is its own", "A", "A",
         {ev(28, 10, 10)}, "", "root click", "A", "A"},
        {"orientation reaches every child, last first, own result dropped", "", "",
         {ev(19, 7, 7)}, "B:19@7,7 k0 | A:19@7,7 k0", "", "", ""},
        {"a blur of the tree clears the focus", "A", "",
         {ev(25)}, "A:25@0,0 k0", "", "", ""},
        {"a hover leave clears the hover", "", "A",
         {ev(27)}, "A:27@0,0 k0", "leaveA", "", ""},
        {"wheel without hover goes to the focused child", "A", "",
         {ev(14, 70, 5)}, "A:14@70,5 k0", "", "", "A"},
    };
    for (const RouterCase& c : cases) {
        Container root;
        root.onclick = "root click";
        Leaf *a, *b;
        add_overlapping_pair(root, &a, &b);
        // The names are wrapped in std::string because comparing two char pointers would compare
        // addresses, not text.
        Leaf* start_focus = std::string(c.focus) == "A" ? a : std::string(c.focus) == "B" ? b : nullptr;
        Leaf* start_hover = std::string(c.hover) == "A" ? a : std::string(c.hover) == "B" ? b : nullptr;
        if (start_focus) start_focus->_focus();
        if (start_hover) start_hover->_hover();
        g_log.clear();
        var r;
        // The loop copies each event because the table is const and event() takes a pointer it
        // could write through.
        for (Event e : c.events) r = root.event(&e);
        EXPECT_EQ(joined(g_log), c.log) << c.what;
        EXPECT_EQ(r.__str__(), c.result) << c.what;
        EXPECT_EQ(root.hover ? root.hover->name : "", c.hover_after) << c.what;
        EXPECT_EQ(root.focus ? root.focus->name : "", c.focus_after) << c.what;
    }
}

TEST(ContainerRouter, DisabledChildrenAreNeitherHitNorBroadcastTo) {
    Container root;
    Leaf *a, *b;
    add_overlapping_pair(root, &a, &b);
    b->disabled = 1;
    g_log.clear();
    // The point (45, 10) lies in both boxes. With B disabled it falls through to A, which sits at
    // x = 0 and so sees 45 unchanged.
    Event press = ev(8, 45, 10);
    root.event(&press);
    Event orient = ev(19);
    root.event(&orient);
    EXPECT_EQ(joined(g_log), "A:26@0,0 k0 | A:24@0,0 k0 | A:8@45,10 k24 | A:19@0,0 k0");
}

// The search has to pass a leaf that is not focusable, go down into row, and skip a disabled leaf
// before it reaches input. Nothing is focused until the first loop.
TEST(ContainerFocus, FirstFocusAfterTheFirstLoopAndAgainAfterABlur) {
    Container root;
    Leaf* label = new Leaf("label");
    Container* row = new Container();
    Leaf* off = new Leaf("off");
    Leaf* input = new Leaf("input");
    off->focusable = 1;
    off->disabled = 1;
    input->focusable = 1;
    input->onfocus = "dropped";
    root.add(label, 0, 0);
    root.add(row, 0, 0);
    row->add(off, 0, 0);
    row->add(input, 0, 0);
    EXPECT_EQ(input->style.focused, 0);
    root.loop();
    EXPECT_EQ(input->style.focused, 1);
    EXPECT_EQ(input->style.hovered, 1);
    // The links are set at both levels, so later key events sent to root can reach input through
    // row.
    EXPECT_EQ(root.focus, row);
    EXPECT_EQ(row->focus, input);
    EXPECT_EQ(root.busy, 0);

    // The blur empties root.focus, and the next loop then searches again.
    Event blur = ev(25);
    root.event(&blur);
    EXPECT_EQ(input->style.focused, 0);
    EXPECT_EQ(root.focus, nullptr);
    root.loop();
    EXPECT_EQ(input->style.focused, 1);

    // A container that is not a root never searches.
    Container inner;
    Leaf* alone = new Leaf("alone");
    alone->focusable = 1;
    inner.add(alone, 0, 0);
    // Setting parent by hand is enough to make inner a non-root. It is not added to root because
    // it lives on the stack, and root must not own it. The pointer is reset at the end.
    inner.parent = &root;
    inner.loop();
    EXPECT_EQ(alone->style.focused, 0);
    inner.parent = nullptr;
}

// The current widget W at (0, 0, 20, 20); candidates are laid out per case.
TEST(WidgetNav, NearestFocusableInTheDirection) {
    struct Cand {
        const char* name;
        float x, y;
    };
    struct Case {
        const char* what;
        int key;
        std::vector<Cand> cands;
        const char* want;
    };
    const Case cases[] = {
        {"tie at distance 10: earlier P wins", 2, {{"P", 30, 0}, {"Q", 26, 4}}, "P"},
        {"tie at distance 10: earlier Q wins", 2, {{"Q", 26, 4}, {"P", 30, 0}}, "Q"},
        {"level candidate below is never taken by right", 2, {{"R", 0, 40}}, ""},
        {"level candidate to the right is never taken by down", 3, {{"R", 40, 0}}, ""},
        {"down picks the nearer one", 3, {{"far", 0, 60}, {"near", 0, 30}}, "near"},
        {"left has nothing to the left", 4, {{"P", 30, 0}}, ""},
        {"up finds the one above", 1, {{"below", 0, 30}, {"above", 5, -40}}, "above"},
        {"cross gap counts double", 2, {{"slanted", 22, 15}, {"straight", 40, 0}}, "straight"},
    };
    for (const Case& c : cases) {
        Container root;
        Leaf* current = new Leaf("W", 20, 20);
        current->focusable = 1;
        root.add(current, 0, 0);
        for (const Cand& d : c.cands) {
            Leaf* l = new Leaf(d.name, 20, 20);
            l->focusable = 1;
            // The winner's onfocus value comes back as the result of the key event, so an empty
            // result means that nothing was chosen.
            l->onfocus = d.name;
            root.add(l, int(d.x), int(d.y));
        }
        // The sizes exist only in the styles until these two calls run, in this order. Navigation
        // needs real boxes to measure gaps between them.
        root.style.loop();
        root._resize();
        current->_focus();
        Event key = ev(6, 0, 0, c.key);
        var r = root.event(&key);
        EXPECT_EQ(r.__str__(), c.want) << c.what;
        Widget* now = root.focus;
        // When no candidate qualifies, the focus must stay on W.
        EXPECT_EQ(now->name, std::string(*c.want ? c.want : "W")) << c.what;
        if (*c.want) {
            // Arrow navigation moves the hover along with the focus.
            EXPECT_EQ(now->style.hovered, 1) << c.what;
        }
    }
}

TEST(WidgetNav, OnlyFromTheEndOfTheFocusPath) {
    Container root;
    Leaf* a = new Leaf("A", 20, 20);
    Leaf* b = new Leaf("B", 20, 20);
    root.add(a, 0, 0);
    root.add(b, 40, 0);
    root.style.loop();
    root._resize();
    // b is a valid target to the right, so each refusal below is due to the widget that was asked
    // and not to a lack of candidates.
    b->focusable = 1;
    EXPECT_EQ(a->_nav(1, 0).__type__(), 0);  // not focused
    a->_focus();
    EXPECT_EQ(a->_nav(1, 0).__type__(), 0);  // not focusable
    EXPECT_EQ(b->style.focused, 0);
    EXPECT_EQ(root._nav(1, 0).__type__(), 0);  // the root is not the end of the path
}

TEST(WidgetRect, TruncatesAtEveryLevel) {
    Container root;
    Container* mid = new Container();
    Leaf* leaf = new Leaf("leaf", 8, 6);
    root.add(mid, 0, 0);
    mid->add(leaf, 0, 0);
    // Positions are written straight into the fields after add, because add is given whole numbers
    // here and a later layout pass is not wanted.
    mid->x = 5.6f;
    leaf->x = 10.7f;
    leaf->y = 3.9f;
    GfxRect r = leaf->get_abs_rect(false);
    EXPECT_EQ(r.x, 15);
    EXPECT_EQ(r.y, 3);

    // Content offsets and the parent's scroll count; the outer box starts cx, cy earlier.
    leaf->style.base().padding[0] = 2;
    leaf->style.base().padding[3] = 3;
    leaf->style.loop();
    leaf->_resize();
    mid->sx = 4;
    mid->sy = 1.5f;
    r = leaf->get_abs_rect(false);
    EXPECT_EQ(r.x, 14);  // trunc(trunc(3 + 10.7) - 4) + 5.6
    EXPECT_EQ(r.y, 3);   // trunc(trunc(trunc(2 + 3.9) - 1.5) + 0)
    EXPECT_EQ(r.w, 8);
    EXPECT_EQ(r.h, 6);
    GfxRect o = leaf->get_abs_rect(true);
    // The outer box includes the padding: x is 14 - 3 = 11, y is 3 - 2 = 1, the width is 8 + 3 =
    // 11 and the height is 6 + 2 = 8.
    EXPECT_EQ(o.x, 11);
    EXPECT_EQ(o.y, 1);
    EXPECT_EQ(o.w, 11);
    EXPECT_EQ(o.h, 8);
}

TEST(ContainerTree, FindComparesExactBytesDepthFirst) {
    Container root;
    root.name = "root";
    Container* group = new Container();
    Leaf* unnamed = new Leaf("");
    Leaf* twin1 = new Leaf("twin");
    Leaf* twin2 = new Leaf("twin");
    root.add(group, 0, 0);
    group->add(twin1, 0, 0);
    group->add(unnamed, 0, 0);
    root.add(twin2, 0, 0);
    EXPECT_EQ(root.find(""), unnamed);  // the leaf comes before its unnamed container
    // twin1 is deeper than twin2 but wins, because its group was added first and is searched
    // completely before the next child.
    EXPECT_EQ(root.find("twin"), twin1);
    EXPECT_EQ(root.find("root"), &root);
    EXPECT_EQ(root.find("Twin"), nullptr);
    EXPECT_EQ(root.find("tw"), nullptr);
    // The listing puts a container ahead of its children and leaves out the root itself, whereas
    // find looks at the children before their container.
    std::vector<Widget*> all = root._list_descendants();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0], group);
    EXPECT_EQ(all[1], twin1);
    EXPECT_EQ(all[2], unnamed);
    EXPECT_EQ(all[3], twin2);
}

TEST(ContainerTree, RemoveClearsLinksAndDeletesOnlyChildren) {
    Container root;
    Leaf* a = new Leaf("A");
    Leaf* b = new Leaf("B");
    Leaf* c = new Leaf("C");
    root.add(a, 3, 4);
    root.add(b, 0, 0);
    root.add(c, 0, 0);
    EXPECT_EQ(a->parent, &root);
    EXPECT_EQ(a->x, 3);
    EXPECT_EQ(a->y, 4);
    // Makes root.focus and root.hover point at b, so the test can show that remove does not leave
    // them pointing at a deleted widget.
    b->_focus();
    b->_hover();
    g_deleted = 0;
    root.remove(b);
    EXPECT_EQ(g_deleted, 1);
    EXPECT_EQ(root.focus, nullptr);
    EXPECT_EQ(root.hover, nullptr);
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[0], a);
    EXPECT_EQ(root.children[1], c);

    // This leaf is on the stack, so deleting it would be invalid. remove has to ignore a widget
    // that is not a child, and a null pointer too.
    Leaf stranger("stranger");
    root.remove(&stranger);
    root.remove(nullptr);
    EXPECT_EQ(g_deleted, 1);
    EXPECT_EQ(root.children.size(), 2u);
}

TEST(ContainerTree, AssignmentCopiesFieldsAndDropsChildren) {
    Container fresh;
    fresh.name = "fresh";
    fresh.onclick = "go";
    fresh.x = 7;
    fresh.focusable = 1;
    fresh.style.base().w = 33;
    fresh.add(new Leaf("kept"), 0, 0);

    Container root;
    Leaf* a = new Leaf("A");
    root.add(a, 0, 0);
    a->_focus();
    a->_hover();
    root.busy = 2;
    g_deleted = 0;
    // The fields come from fresh, but the tree does not. A is deleted, the links to it are
    // cleared, busy goes back to 0, and fresh keeps its own child, so exactly one deletion is
    // counted.
    root = fresh;
    EXPECT_EQ(g_deleted, 1);
    EXPECT_TRUE(root.children.empty());
    EXPECT_EQ(root.hover, nullptr);
    EXPECT_EQ(root.focus, nullptr);
    EXPECT_EQ(root.busy, 0);
    EXPECT_EQ(root.name, "fresh");
    EXPECT_EQ(root.onclick.__str__(), "go");
    EXPECT_EQ(root.x, 7);
    EXPECT_EQ(root.focusable, 1);
    EXPECT_EQ(root.style.base().w, 33);
    // Focusing A had also marked root as focused; the copied style replaces that.
    EXPECT_EQ(root.style.focused, 0);
    EXPECT_EQ(fresh.children.size(), 1u);
}

TEST(ContainerTree, NaturalSizeFromChildren) {
    Container root;
    EXPECT_EQ(root.cw, 0);
    Leaf* a = new Leaf("A", 10.5f, 4);
    Leaf* b = new Leaf("B", 3, 3);
    root.add(a, -20, -30);
    root.add(b, -5, -5);
    root.resize();
    // The right edges are -20 + 10.5 = -9.5 and -5 + 3 = -2. Both are below zero, so the size
    // stays at 0 and does not turn negative.
    EXPECT_EQ(root.cw, 0);  // all children at negative positions
    EXPECT_EQ(root.ch, 0);
    b->x = 20;
    b->y = 1;
    root.resize();
    // b now reaches furthest: 20 + 3 = 23 across and 1 + 3 = 4 down.
    EXPECT_EQ(root.cw, 23);
    EXPECT_EQ(root.ch, 4);
    root.remove(b);
    a->x = 0.25f;
    root.resize();
    EXPECT_EQ(root.cw, 10);  // trunc(0.25 + 10.5)
}

// Has the signature of the mixer hook and writes to the same log as the leaves, which makes the
// order of sound and event visible.
void record_sound(int id, float volume, float pan) {
    char text[64];
    snprintf(text, sizeof text, "sound %d %g %g", id, volume, pan);
    g_log.push_back(text);
}

TEST(ThemeEvent, SoundsPlayBeforeTheHandlerInContentCoordinates) {
    Container root;
    Leaf* a = new Leaf("A", 20, 20);
    a->focusable = 1;
    StyleRecord& s = a->style.base();
    s.snd_click = 5;
    s.snd_press = 6;
    s.snd_focus = 7;
    s.snd_hover = 8;
    s.snd_release = 9;
    s.padding[0] = 2;
    s.padding[3] = 3;
    root.add(a, 10, 0);
    root.style.loop();
    root._resize();
    g_log.clear();
    _mixer_sample_play_hook = record_sound;
    Event press = ev(8, 15, 5);
    root.event(&press);
    Event release = ev(10, 15, 5);
    root.event(&release);
    // The press at (15, 5) loses the leaf's x of 10 and the padding of 3 and 2, giving (2, 3).
    // Hover and focus events start at (0, 0) in the leaf's own box, so only the padding is taken
    // off: (-3, -2).
    EXPECT_EQ(joined(g_log),
              "sound 8 1 0 | A:26@-3,-2 k0 | sound 7 1 0 | A:24@-3,-2 k0 | sound 6 1 0 | A:8@2,3 k24 | "
              "sound 9 1 0 | A:10@2,3 k0 | sound 5 1 0 | A:28@2,3 k0");
    g_log.clear();
    Event key_up = ev(7, 0, 0, 8);
    root.event(&key_up);  // the keyboard click sounds too, at the centre of the outer box
    // With padding the outer box is 23 by 22, so its centre is (11.5, 11); minus the padding that
    // is (8.5, 9). The key event itself is at (0, 0) in root, hence (-13, -2).
    EXPECT_EQ(joined(g_log), "A:7@-13,-2 k8 | sound 5 1 0 | A:28@8.5,9 k7");
    g_log.clear();
    a->_focus();  // already focused: no sound
    Event wheel = ev(14, 15, 5);
    root.event(&wheel);  // no sound for other types
    // The hook is global, so it is cleared here to keep later tests from logging sounds.
    _mixer_sample_play_hook = nullptr;
    EXPECT_EQ(joined(g_log), "A:14@2,3 k0");
}

}  // namespace
