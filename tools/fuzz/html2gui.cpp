// Fuzzes the markup builder as a client meets server markup: bytes -> html2gui -> a layout pass ->
// press, release, Tab and keys -> delete, with no window (image handles 0, no GL).
// Seeds: tools/fuzz/html2gui_seeds, which links the conformance pages of tests/data/markup (every
// input type, button class and box class) as markup_<page>.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "html2gui.h"
#include "ryn_driver.h"
#include "ryn_font.h"

namespace {

Event at(int type, float x, float y) {
    Event e = gui_event_of(type);
    e.x = x;
    e.y = y;
    e.button = 1;
    return e;
}

Event key(int k, int unicode) {
    Event e = gui_event_of(6);
    e.key = k;
    e.unicode = unicode;
    return e;
}

void layout(Widget* root) {
    root->loop();
    root->style.loop();
    root->_resize();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        driver_init(DRIVER_INIT_TIMER);
        font_init();
        return true;
    }();
    (void)ready;
    if (size > 1 << 18) return 0;
    Widget* root = html2gui(std::string(reinterpret_cast<const char*>(data), size), var());
    if (!root) abort();
    layout(root);
    const float cx = root->w * 0.5f, cy = root->h * 0.5f;
    Event events[] = {at(8, cx, cy), at(10, cx, cy), at(9, 1, 1), key(26, 0), key(26, 0), key(2, 0), key(3, 0),
                      key(0, 'a'), at(8, 2, 2), at(10, 2, 2)};
    for (Event& e : events) root->_event(&e);
    layout(root);
    delete root;
    return 0;
}
