// The window opens at the size worked out from the desktop, and SDL's events come out of the poll as
// Event records: key codes, modifiers, pointer buttons and motion, the wheel, typed text, resize, quit.
#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "display/display_support.h"
#include "ryn_driver.h"
#include "ryn_gfx.h"

namespace {

// Drives one real SDL window and checks both sides of the driver. Some tests call
// driver_video_init and read the window, context and size back; others put hand-made SDL events in
// SDL's queue and compare the Event records that driver_event_poll returns. The suite starts the
// driver once, so window size, GL context and queued events pass from one test to the next, and
// the order of the tests matters. Input tests therefore empty the queue with drain before they
// push, then read through next_event, or poll directly where an empty record counts too.
std::string captured(void (*action)()) {
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

// Throws away whatever the X server has queued, so the next records come from the test's own events.
void drain() {
    Event e;
    while (driver_event_poll(&e)) {
    }
}

// The next record that is not type 0 (X may slip in events the driver ignores); type -1 when none.
Event next_event() {
    // Gives up after 1000 ignored records, so a driver that keeps returning type 0 can't hang the
    // run. That case and an empty queue both end in type -1.
    Event e;
    for (int i = 0; i < 1000; ++i) {
        if (!driver_event_poll(&e)) break;
        if (e.type != 0) return e;
    }
    e.type = -1;
    return e;
}

// SDL copies the event into its queue, so a local one may be pushed and reused. The assertion
// leaves this helper alone: after a failed push the calling test goes on and fails again at its
// missing record.
void push(SDL_Event ev) { ASSERT_EQ(SDL_PushEvent(&ev), 1) << SDL_GetError(); }

// The fields not set here stay zero, among them the scancode and the window ID, so the expected
// records follow from type, sym and mod.
void push_key(Uint32 type, SDL_Keycode sym, Uint16 mod) {
    SDL_Event ev{};
    ev.type = type;
    ev.key.keysym.sym = sym;
    ev.key.keysym.mod = mod;
    push(ev);
}

// SDL's text field has a fixed size; snprintf cuts a longer string to fit and keeps the
// terminator. A cut could fall inside a UTF-8 sequence, so test strings must stay short.
void push_text(const char* text) {
    SDL_Event ev{};
    ev.type = SDL_TEXTINPUT;
    snprintf(ev.text.text, sizeof(ev.text.text), "%s", text);
    push(ev);
}

class Window : public testing::Test {
protected:
    // Done once for the suite. With no per-test setup, a test that needs a certain window size
    // must ask for it or rely on the test before it.
    static void SetUpTestSuite() { driver_init(DRIVER_INIT_VIDEO | DRIVER_INIT_TIMER); }
    static void TearDownTestSuite() {
        // gfx_init is called in the pointer test alone, yet this runs under a test filter too, so
        // gfx_deinit is also reached without a matching init. It comes before the driver shuts
        // down.
        gfx_deinit();
        driver_deinit();
    }
};

// Runs first: the desktop mode and the backup size are read once per run.
TEST_F(Window, OpensAtFourFifthsOfTheDesktopWhenNoSizeIsGiven) {
    SDL_DisplayMode desktop;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    // The first pair is the wanted size, and 0 x 0 leaves the choice to the driver; the 320 pair
    // comes back below as the window's minimum size.
    driver_video_init(0, 0, 640, 480, 320, 320, 0);
    ASSERT_NE(driver_sdl2_window(), nullptr);
    display_pin_loaded_libraries();
    int w = 0, h = 0;
    SDL_GetWindowSize(driver_sdl2_window(), &w, &h);
    // Multiplying before dividing keeps the whole-number result exact up to the final truncation:
    // a desktop 1366 wide gives 109280 / 100 = 1092.
    EXPECT_EQ(w, desktop.w * 80 / 100);
    EXPECT_EQ(h, desktop.h * 80 / 100);
    // Literal results for one common desktop, so the check doesn't rest solely on repeating the
    // formula.
    if (desktop.w == 1920 && desktop.h == 1080) {
        EXPECT_EQ(w, 1536);
        EXPECT_EQ(h, 864);
    }
    int dw = 0, dh = 0;
    driver_get_size(&dw, &dh);
    EXPECT_EQ(dw, w);
    EXPECT_EQ(dh, h);
    // The cast prevents integer division, which would turn 1536 / 864 into 1 instead of about
    // 1.78.
    EXPECT_FLOAT_EQ(driver_get_aspect(), static_cast<float>(w) / h);
    EXPECT_STREQ(driver_get_idiom(), "desktop");
    int min_w = 0, min_h = 0;
    SDL_GetWindowMinimumSize(driver_sdl2_window(), &min_w, &min_h);
    EXPECT_EQ(min_w, 320);
    EXPECT_EQ(min_h, 320);
    EXPECT_NE(glGetString(GL_VERSION), nullptr);
}

TEST_F(Window, SameSizeKeepsTheWindowOtherSizeKeepsTheContext) {
    // Brings the window to a known size outside the capture, whatever the previous test left, so
    // the next call with equal arguments has nothing to change.
    driver_video_init(640, 480, 640, 480, 320, 320, 0);
    SDL_GLContext context = SDL_GL_GetCurrentContext();
    ASSERT_NE(context, nullptr);
    SDL_Window* before = driver_sdl2_window();
    // The lambda captures nothing because captured takes a plain function pointer.
    std::string log = captured([] { driver_video_init(640, 480, 640, 480, 320, 320, 0); });
    EXPECT_NE(log.find("_try_init_video: no changes needed."), std::string::npos) << log;
    EXPECT_EQ(driver_sdl2_window(), before);

    log = captured([] { driver_video_init(700, 500, 640, 480, 320, 320, 0); });
    EXPECT_EQ(log.find("no changes needed"), std::string::npos);
    EXPECT_EQ(log.find("SDL_GL_CreateContext"), std::string::npos) << "the context outlives the window";
    // The same context handle must be current again, now bound to whichever window the driver
    // holds after the size change; GL objects made earlier depend on this.
    EXPECT_EQ(SDL_GL_GetCurrentContext(), context);
    EXPECT_EQ(SDL_GL_GetCurrentWindow(), driver_sdl2_window());
    int w = 0, h = 0;
    driver_get_size(&w, &h);
    EXPECT_EQ(w, 700);
    EXPECT_EQ(h, 500);
    EXPECT_NE(glGetString(GL_VERSION), nullptr);
}

TEST_F(Window, ResizeEventCarriesTheNewSize) {
    driver_video_init(640, 480, 640, 480, 320, 320, 0);
    SDL_SetWindowSize(driver_sdl2_window(), 800, 600);
    // SDL may queue its own events for the size change above. They are dropped here so that the
    // record read below comes from the pushed event.
    drain();
    SDL_Event ev{};
    ev.type = SDL_WINDOWEVENT;
    ev.window.event = SDL_WINDOWEVENT_RESIZED;
    ev.window.windowID = SDL_GetWindowID(driver_sdl2_window());
    ev.window.data1 = 800;
    ev.window.data2 = 600;
    push(ev);
    Event e = next_event();
    EXPECT_EQ(e.type, 4);
    EXPECT_EQ(e.width, 800.0f);
    EXPECT_EQ(e.height, 600.0f);
    int w = 0, h = 0;
    driver_get_size(&w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    // Starts at -1 so that a query that writes nothing can't pass for a real viewport; elements 2
    // and 3 are width and height.
    GLint viewport[4] = {-1, -1, -1, -1};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 800);
    EXPECT_EQ(viewport[3], 600);
}

TEST_F(Window, KeysCarryTheirCodesAndModifiers) {
    drain();
    struct Case {
        Uint32 type;
        SDL_Keycode sym;
        Uint16 mod;
        // Expected record: event_type is 6 for a press and 7 for a release, and key is 0 for keys
        // without a code of their own. In mods shift is 1, ctrl 2, alt 4 and gui 8, left and right
        // alike, so left shift with right ctrl gives 3 and the four together 15. Caps and num lock
        // add nothing.
        int event_type, key, mods;
    } cases[] = {
        {SDL_KEYDOWN, SDLK_KP_ENTER, KMOD_NONE, 6, 8, 0},
        {SDL_KEYDOWN, SDLK_RETURN, KMOD_LSHIFT, 6, 8, 1},
        {SDL_KEYUP, SDLK_F12, KMOD_LSHIFT | KMOD_RCTRL, 7, 25, 3},
        {SDL_KEYDOWN, SDLK_PAGEDOWN, KMOD_RALT, 6, 78, 4},
        {SDL_KEYDOWN, SDLK_INSERT, KMOD_LGUI, 6, 0, 8},
        {SDL_KEYDOWN, SDLK_q, KMOD_RSHIFT | KMOD_LCTRL | KMOD_LALT | KMOD_RGUI, 6, 54, 15},
        {SDL_KEYDOWN, SDLK_CAPSLOCK, KMOD_CAPS | KMOD_NUM, 6, 0, 0},
    };
    // The whole table is queued before the first read, so the second loop also proves that records
    // keep their order.
    for (const Case& c : cases) push_key(c.type, c.sym, c.mod);
    for (const Case& c : cases) {
        Event e = next_event();
        EXPECT_EQ(e.type, c.event_type) << c.sym;
        EXPECT_EQ(e.key, c.key) << c.sym;
        EXPECT_EQ(e.mods, c.mods) << c.sym;
        EXPECT_EQ(e.sym, c.sym);
        EXPECT_EQ(e.unicode, 0);
    }
    EXPECT_EQ(next_event().type, -1);
}

TEST_F(Window, PointerButtonsMotionAndWheel) {
    drain();
    SDL_Event ev{};
    ev.type = SDL_MOUSEBUTTONDOWN;
    ev.button.button = SDL_BUTTON_RIGHT;
    ev.button.x = 420;
    ev.button.y = 300;
    ev.button.which = 3;
    push(ev);
    // SDL_Event is a union, so it is zeroed between pushes; otherwise button fields would be read
    // as motion fields.
    ev = SDL_Event{};
    ev.type = SDL_MOUSEMOTION;
    ev.motion.x = 421;
    ev.motion.y = 296;
    ev.motion.xrel = 1;
    ev.motion.yrel = -4;
    ev.motion.state = SDL_BUTTON_LMASK | SDL_BUTTON_RMASK;
    ev.motion.which = 3;
    push(ev);
    ev = SDL_Event{};
    ev.type = SDL_MOUSEBUTTONUP;
    ev.button.button = SDL_BUTTON_LEFT;
    ev.button.x = 10;
    ev.button.y = 20;
    push(ev);
    ev = SDL_Event{};
    ev.type = SDL_MOUSEWHEEL;
    ev.wheel.x = 2;
    ev.wheel.y = 1;
    push(ev);

    Event down = next_event();
    EXPECT_EQ(down.type, 11);
    EXPECT_EQ(down.raw_x, 420.0f);
    EXPECT_EQ(down.raw_y, 300.0f);
    EXPECT_EQ(down.x, 420.0f);
    EXPECT_EQ(down.y, 300.0f);
    // Buttons keep SDL's numbers: left is 1, right is 3.
    EXPECT_EQ(down.button, 3);
    EXPECT_EQ(down.which, 3);

    Event move = next_event();
    EXPECT_EQ(move.type, 12);
    EXPECT_EQ(move.raw_x, 421.0f);
    EXPECT_EQ(move.raw_dx, 1.0f);
    EXPECT_EQ(move.raw_dy, -4.0f);
    EXPECT_EQ(move.dy, -4.0f);
    // The held buttons are a bit mask: left is bit 0 and right is bit 2, so 1 + 4 = 5.
    EXPECT_EQ(move.buttons, 5);

    Event up = next_event();
    EXPECT_EQ(up.type, 13);
    EXPECT_EQ(up.button, 1);
    EXPECT_EQ(up.raw_y, 20.0f);

    // The wheel record takes its position from SDL's own mouse state. Pushed motion events don't
    // move that state, so 421, 296 is not what to expect here.
    int mx = 0, my = 0;
    SDL_GetMouseState(&mx, &my);
    Event wheel = next_event();
    EXPECT_EQ(wheel.type, 14);
    // Both wheel axes change sign on the way through: 2 becomes -2 and 1 becomes -1.
    EXPECT_EQ(wheel.raw_dx, -2.0f);
    EXPECT_EQ(wheel.raw_dy, -1.0f);
    EXPECT_EQ(wheel.dy, -1.0f);
    EXPECT_EQ(wheel.raw_x, static_cast<float>(mx));
    EXPECT_EQ(wheel.raw_y, static_cast<float>(my));

    // The shell turns the press into its generic type and the drawing layer makes it logical:
    // 800 x 600 window, 256 x 256 logical area at zoom 2.
    gfx_init();
    gfx_set_scale(2.0f);
    down.type = 8;
    gfx_event_correct(&down);
    // Positions are measured from the window's centre, 400, 300, divided by the zoom and added to
    // the logical centre: 128 + 20 / 2 = 138. This needs the 800 x 600 window left by the resize
    // test, so the two must keep their order.
    EXPECT_FLOAT_EQ(down.x, 128.0f + (420 - 400) / 2.0f);
    EXPECT_FLOAT_EQ(down.y, 128.0f + (300 - 300) / 2.0f);
    EXPECT_EQ(down.raw_x, 420.0f);
    move.type = 9;
    gfx_event_correct(&move);
    // Movements are divided by the zoom with no centre added: 1 becomes 0.5 and -4 becomes -2,
    // while the raw values stay in pixels.
    EXPECT_FLOAT_EQ(move.dx, 0.5f);
    EXPECT_FLOAT_EQ(move.dy, -2.0f);
    EXPECT_EQ(move.raw_dy, -4.0f);
    gfx_set_scale(1.0f);
}

TEST_F(Window, TypedTextArrivesAsCodePointsAfterItsKey) {
    drain();
    push_key(SDL_KEYDOWN, SDLK_e, KMOD_NONE);
    push_text("\xC3\xA9");  // U+00E9, two bytes

    Event e;
    // Polls directly, since next_event would skip the type 0 record that this test wants to see.
    ASSERT_EQ(driver_event_poll(&e), 1);
    EXPECT_EQ(e.type, 6);
    EXPECT_EQ(e.key, 42);
    EXPECT_EQ(e.unicode, 0);
    ASSERT_EQ(driver_event_poll(&e), 1);
    EXPECT_EQ(e.type, 0) << "the text event itself carries nothing";
    ASSERT_EQ(driver_event_poll(&e), 1);
    EXPECT_EQ(e.type, 6);
    EXPECT_EQ(e.unicode, 0xE9);
    EXPECT_EQ(e.key, 0);
    EXPECT_EQ(next_event().type, -1);

    // One, two and three bytes in one text event come out one per poll, before later SDL events.
    push_text("a\xC3\xA9\xE2\x82\xAC");
    push_key(SDL_KEYUP, SDLK_a, KMOD_NONE);
    ASSERT_EQ(driver_event_poll(&e), 1);
    EXPECT_EQ(e.type, 0);
    // The poll that takes the text event returns type 0; the following polls hand out its code
    // points before SDL's queue is read again, so the key release comes after them. The last three
    // bytes join as 0x2000 + 0x80 + 0x2C = 0x20AC.
    for (int expected : {0x61, 0xE9, 0x20AC}) {
        ASSERT_EQ(driver_event_poll(&e), 1);
        EXPECT_EQ(e.type, 6);
        EXPECT_EQ(e.unicode, expected);
    }
    e = next_event();
    EXPECT_EQ(e.type, 7);
    EXPECT_EQ(e.key, 38);
}

TEST_F(Window, MalformedTextKeepsWhatCameBefore) {
    drain();
    // The literal is split because a hex escape would otherwise take the c as another digit. FF
    // can't occur in UTF-8, so decoding stops there and the c is lost with it.
    push_text("ab\xFF" "c");
    Event e;
    ASSERT_EQ(driver_event_poll(&e), 1);
    EXPECT_EQ(e.type, 0);
    // The capture covers the second poll: the text is decoded when its first code point is asked
    // for, not when the event is taken.
    testing::internal::CaptureStdout();
    ASSERT_EQ(driver_event_poll(&e), 1);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("ConvertUTF8toUTF32 error: 3"), std::string::npos) << log;
    EXPECT_EQ(e.unicode, 'a');
    ASSERT_EQ(driver_event_poll(&e), 1);
    EXPECT_EQ(e.unicode, 'b');
    EXPECT_EQ(next_event().type, -1);
}

TEST_F(Window, QuitEvent) {
    drain();
    SDL_Event ev{};
    ev.type = SDL_QUIT;
    push(ev);
    EXPECT_EQ(next_event().type, 1);
    // One push must give exactly one quit record.
    EXPECT_EQ(next_event().type, -1);
}

TEST_F(Window, CaptionShowsOnlyPrintableAscii) {
    struct Case {
        const char* caption;
        const char* shown;
    } cases[] = {
        {"Orvane", "Orvane"},
        {"a\tb", "a?b"},
        {"x\xC3\xA9y", "x??y"},
        {"tilde~ and del\x7F", "tilde~ and del\x7F"},
    };
    // Replacement works on bytes, not characters, so the two-byte é turns into two question marks.
    // The byte 7F passes unchanged. The title is compared after a flip.
    for (const Case& c : cases) {
        driver_set_caption(c.caption);
        driver_video_flip();
        EXPECT_STREQ(SDL_GetWindowTitle(driver_sdl2_window()), c.shown);
    }
}

TEST_F(Window, ClipboardRoundTrip) {
    driver_clipboard_set_text("copy \xC3\xA9");
    EXPECT_EQ(driver_clipboard_get_text(), "copy \xC3\xA9");
}

TEST_F(Window, IconImageLoadsAsRgbaSurface) {
    char path[] = "/tmp/orvane-icon-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // mkstemp creates and opens the file; just its unique name is needed, as the PNG writer opens
    // the path itself.
    close(fd);
    const unsigned char rgba[2 * 1 * 4] = {10, 20, 30, 40, 250, 251, 252, 253};
    ASSERT_NE(stbi_write_png(path, 2, 1, 4, rgba, 8), 0);
    SDL_Surface* surface = _sdl2_load_image(path);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->w, 2);
    EXPECT_EQ(surface->h, 1);
    Uint8 r, g, b, a;
    // Reads the second pixel, so a wrong pixel step would show, and goes through the surface's
    // format so that the test doesn't depend on channel order in memory. The cast needs 32-bit
    // pixels.
    SDL_GetRGBA(static_cast<const Uint32*>(surface->pixels)[1], surface->format, &r, &g, &b, &a);
    EXPECT_EQ(r, 250);
    EXPECT_EQ(g, 251);
    EXPECT_EQ(b, 252);
    EXPECT_EQ(a, 253);
    SDL_FreeSurface(surface);
    EXPECT_EQ(_sdl2_load_image(""), nullptr);
    EXPECT_EQ(_sdl2_load_image("/nonexistent/icon.png"), nullptr);

    // Applied lazily at the next flip; a missing icon leaves the window as it is.
    driver_set_icon(path);
    driver_video_flip();
    driver_set_icon("/nonexistent/icon.png");
    driver_video_flip();
    EXPECT_NE(driver_sdl2_window(), nullptr);
    // Deleted after the flips, because the icon is applied as late as the first of them.
    remove(path);
}

// Runs last: it leaves the window full screen.
TEST_F(Window, FullScreenWithoutSizeTakesTheDesktop) {
    SDL_DisplayMode desktop;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    // Same arguments as the first test except for the final 1: without a size, full screen takes
    // the whole desktop rather than four fifths.
    driver_video_init(0, 0, 640, 480, 320, 320, 1);
    ASSERT_NE(driver_sdl2_window(), nullptr);
    // SDL's desktop full-screen flag contains this bit as well, so either kind of full screen
    // passes.
    EXPECT_TRUE(SDL_GetWindowFlags(driver_sdl2_window()) & SDL_WINDOW_FULLSCREEN);
    int w = 0, h = 0;
    SDL_GetWindowSize(driver_sdl2_window(), &w, &h);
    EXPECT_EQ(w, desktop.w);
    EXPECT_EQ(h, desktop.h);
}

}  // namespace
