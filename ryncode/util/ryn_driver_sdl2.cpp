// The driver's SDL2 back end: the window and its GL context, caption and icon, SDL's events turned
// into Event records with our key codes and typed text, the on-screen keyboard and the clipboard.
#include <SDL.h>
#include <epoxy/gl.h>
#include <stb_image.h>

#include <cstring>
#include <string>

#include "ryn_convert_utf.h"
#include "ryn_driver.h"
#include "ryn_gfx.h"
#include "ryn_log.h"

// Keeps one window and one GL context in file statics, which the functions below share. Opening a
// window runs from driver_video_init through _try_init_video, which keeps a matching window or
// replaces it, to _driver_window_finish, which attaches the context; _driver_video_resize then
// publishes the sizes to the driver's state. Each flip swaps the buffers and picks up a changed
// caption or icon. Event polling hands out typed characters one at a time before it asks SDL for
// anything new. The video subsystem has to be started before a window is requested.
static SDL_Window* _driver_sdl2_window = nullptr;
// Outlives the window: a re-created window gets the same context.
static SDL_GLContext _driver_sdl2_context = nullptr;
// When set, the next poll yields one graphics-reset event; nothing on this platform raises it.
static int _sdl_evt_reset = 0;

void _driver_video_init() {
    driver_set_idiom("desktop");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) ryn_iprintf("SDL_InitSubSystem(video): %s\n", SDL_GetError());
    SDL_version linked;
    SDL_GetVersion(&linked);
    // SDL_GetVersion asks the library loaded at run time, while this macro fills in the version of
    // the headers built against; the two can differ when SDL is linked dynamically.
    SDL_version compiled;
    SDL_VERSION(&compiled);
    ryn_iprintf("SDL Runtime Version: %u.%u.%u\n", linked.major, linked.minor, linked.patch);
    ryn_iprintf("SDL Compile Version: %u.%u.%u\n", compiled.major, compiled.minor, compiled.patch);
}

// The context goes first, then the window it was drawing to, and the subsystem that owns both
// last.
void _driver_video_deinit() {
    if (_driver_sdl2_context) {
        SDL_GL_DeleteContext(_driver_sdl2_context);
        _driver_sdl2_context = nullptr;
    }
    driver_sdl2_window_destroy();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Replaces any existing context, and GL objects that lived only in the old one go with it. On
// failure the static stays null, which the callers test before making GL calls.
void _sdl2_create_context(SDL_Window* window) {
    if (_driver_sdl2_context) {
        ryn_iprintf("SDL_GL_DeleteContext\n");
        SDL_GL_DeleteContext(_driver_sdl2_context);
        _driver_sdl2_context = nullptr;
    }
    ryn_iprintf("SDL_GL_CreateContext\n");
    _driver_sdl2_context = SDL_GL_CreateContext(window);
    if (!_driver_sdl2_context) {
        ryn_iprintf("SDL_GL_CreateContext failed: %s\n", SDL_GetError());
        return;
    }
    static const struct {
        SDL_GLattr attr;
        const char* format;
    } attributes[] = {
        {SDL_GL_RED_SIZE, "GL_RED_SIZE:%d\n"},         {SDL_GL_GREEN_SIZE, "GL_GREEN_SIZE:%d\n"},
        {SDL_GL_BLUE_SIZE, "GL_BLUE_SIZE:%d\n"},       {SDL_GL_ALPHA_SIZE, "GL_ALPHA_SIZE:%d\n"},
        {SDL_GL_DEPTH_SIZE, "GL_DEPTH_SIZE:%d\n"},     {SDL_GL_BUFFER_SIZE, "GL_BUFFER_SIZE:%d\n"},
        {SDL_GL_DOUBLEBUFFER, "GL_DOUBLEBUFFER:%d\n"}, {SDL_GL_STENCIL_SIZE, "GL_STENCIL_SIZE:%d\n"},
    };
    for (const auto& a : attributes) {
        int value = 0;
        // Reads what the new context really got, which may differ from the sizes requested before
        // the window was created.
        SDL_GL_GetAttribute(a.attr, &value);
        ryn_iprintf(a.format, value);
    }
    SDL_GL_MakeCurrent(window, _driver_sdl2_context);
    ryn_iprintf("SDL_GL_MakeCurrent\n");
}

// Pixels read as RGBA by the driver's image loader, wrapped in a surface of their own.
SDL_Surface* _sdl2_load_image(const char* path) {
    // A null or empty path gives null without trying to load, so _sdl2_init_icon leaves the
    // window's icon as it was.
    if (!path || !path[0]) return nullptr;
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = _stbi_load(path, &w, &h, &channels, 4);
    if (!pixels) return nullptr;
    // The surface only borrows the pixel buffer. A row is w * 4 bytes, so a 32-pixel-wide image
    // has a pitch of 128, and the masks put red in the lowest byte, matching R, G, B, A order in
    // memory on a little-endian machine.
    SDL_Surface* wrapped =
        SDL_CreateRGBSurfaceFrom(pixels, w, h, 32, w * 4, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u);
    SDL_Surface* surface = nullptr;
    if (wrapped) {
        // Converting to the same format is done for the copy: the result owns its pixels and
        // outlives the loader's buffer.
        surface = SDL_ConvertSurface(wrapped, wrapped->format, 0);
        SDL_FreeSurface(wrapped);
    }
    // Freed only once the borrowing surface is gone, and also when wrapping failed.
    stbi_image_free(pixels);
    return surface;
}

void _sdl2_init_icon(SDL_Window* window) {
    SDL_Surface* icon = _sdl2_load_image(driver_get_icon());
    if (!icon) return;
    SDL_SetWindowIcon(window, icon);
    // SDL keeps its own copy of the icon, so the surface can be released at once.
    SDL_FreeSurface(icon);
}

// Common ending of both creation attempts in _try_init_video. A context that survived an earlier
// window is reused, so textures stay valid across a change of size or fullscreen mode.
static SDL_Window* _driver_window_finish(SDL_Window* window) {
    _driver_sdl2_window = window;
    _sdl2_init_icon(window);
    if (!_driver_sdl2_context) _sdl2_create_context(window);
    if (_driver_sdl2_context) {
        // A reused context still has to be bound to the new window. The swap interval applies to
        // the current context, so it is set after this; 1 makes buffer swaps wait for the
        // display's refresh.
        SDL_GL_MakeCurrent(window, _driver_sdl2_context);
        SDL_GL_SetSwapInterval(1);
    }
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    int full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) ? 1 : 0;
    ryn_iprintf("now: %d x %d - %d\n", w, h, full);
    return window;
}

// Returns the current window untouched when size and mode already match, otherwise a new one, or
// null when both creation attempts fail. The size obtained can differ from the one asked for, so
// callers read it back.
static SDL_Window* _try_init_video(int w, int h, int fullscreen) {
    ryn_iprintf("_try_init_video(%d,%d,%d)\n", w, h, fullscreen);
    static bool is_init = false;
    static SDL_DisplayMode desktop;
    if (!is_init) {
        // The desktop size is queried on the first call only and kept for later ones. SDL answers
        // this query only while its video subsystem is running, so _driver_video_init must come
        // first.
        is_init = true;
        memset(&desktop, 0, sizeof(desktop));
        if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) ryn_iprintf("SDL_GetDesktopDisplayMode: %s\n", SDL_GetError());
    }
    // The fallback is 80 percent of the desktop: 1920 x 1080 gives 1536 x 864. Multiplying before
    // dividing keeps the integer arithmetic from losing the remainder early.
    int backup_w = desktop.w * 80 / 100;
    int backup_h = desktop.h * 80 / 100;
    int target_w = w, target_h = h;
    // One zero discards both values: a windowed request for 800 x 0 on a 1920 x 1080 desktop
    // becomes 1536 x 864, and a fullscreen one becomes 1920 x 1080.
    if (w == 0 || h == 0) {
        target_w = fullscreen ? desktop.w : backup_w;
        target_h = fullscreen ? desktop.h : backup_h;
    }

    int screen_w = 0, screen_h = 0;
    if (_driver_sdl2_window) {
        SDL_GetWindowSize(_driver_sdl2_window, &screen_w, &screen_h);
        int full = (SDL_GetWindowFlags(_driver_sdl2_window) & SDL_WINDOW_FULLSCREEN) ? 1 : 0;
        ryn_iprintf("_try_init_video: desktop: %d x %d, backup: %d x %d, target: %d x %d, screen: %d x %d\n",
                    desktop.w, desktop.h, backup_w, backup_h, target_w, target_h, screen_w, screen_h);
        if (screen_w == target_w && screen_h == target_h && full == (fullscreen ? 1 : 0)) {
            ryn_iprintf("_try_init_video: no changes needed.\n");
            return _driver_sdl2_window;
        }
        // Only the window is destroyed; the context stays for _driver_window_finish to attach to
        // the next one.
        driver_sdl2_window_destroy();
    } else {
        ryn_iprintf("_try_init_video: desktop: %d x %d, backup: %d x %d, target: %d x %d, screen: %d x %d\n",
                    desktop.w, desktop.h, backup_w, backup_h, target_w, target_h, screen_w, screen_h);
    }

    ryn_iprintf("_try_init_video: initial init\n");
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    // The drawing is fixed-function GL 1.x: a compatibility context, never a core profile.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    // SDL reads these requests when it creates the window, so they must all be set before
    // SDL_CreateWindow. The bit sizes are minimums, not exact values.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_ACCELERATED_VISUAL, 1);
    SDL_SetHint("SDL_RENDER_VSYNC", "1");
    ryn_iprintf("RYN_SDL_WINDOW_RESIZABLE:%d\n", 1);
    ryn_iprintf("SDL_WINDOW_RESIZABLE\n");

    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE;
    // This flag asks for real fullscreen at the target size, which may switch the display mode.
    if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN;
    SDL_Window* window = SDL_CreateWindow(driver_get_caption(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          target_w, target_h, flags);
    if (window) return _driver_window_finish(window);

    ryn_iprintf("failed to init at %d x %d .. trying %d x %d\n", target_w, target_h, backup_w, backup_h);
    // The second attempt drops both the fullscreen and the resizable flags, whatever the caller
    // asked for.
    window = SDL_CreateWindow(driver_get_caption(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, backup_w,
                              backup_h, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (window) return _driver_window_finish(window);
    ryn_iprintf("SDL_CreateWindow failed: %s\n", SDL_GetError());
    return nullptr;
}

void driver_video_init(int w, int h, int pref_w, int pref_h, int min_w, int min_h, int fullscreen) {
    ryn_iprintf("init_video: %d %d %d %d %d %d %d\n", w, h, pref_w, pref_h, min_w, min_h, fullscreen);
    SDL_Window* window = _try_init_video(w, h, fullscreen);
    if (!window) return;
    // SDL enlarges a window that is below its minimum, so this comes before _driver_video_resize
    // reads the size.
    SDL_SetWindowMinimumSize(window, min_w, min_h);
    _driver_video_resize();
}

// Works in two units: the driver's size is in window pixels, the GL viewport in drawable pixels. A
// 1280 x 720 window with a 2560 x 1440 drawable gets a viewport of 2560 x 1440, an aspect of about
// 1.78 and a scale of 2. A zero width or height falls back to 1 instead of dividing by zero.
void _driver_video_resize() {
    if (!_driver_sdl2_window) return;
    int w = 0, h = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(_driver_sdl2_window, &w, &h);
    SDL_GL_GetDrawableSize(_driver_sdl2_window, &dw, &dh);
    ryn_iprintf("window: %d x %d. drawable: %d x %d\n", w, h, dw, dh);
    if (_driver_sdl2_context) glViewport(0, 0, dw, dh);
    driver_set_size(w, h);
    driver_set_aspect(h > 0 ? static_cast<float>(w) / static_cast<float>(h) : 1.0f);
    driver_set_scale(w > 0 ? static_cast<float>(dw) / static_cast<float>(w) : 1.0f);
    driver_set_orient(0.0f);
}

// The arguments are ignored because the sizes are read back from SDL.
void _driver_video_resize_check(int, int) { _driver_video_resize(); }

void driver_video_flip() {
    if (!_driver_sdl2_window) return;
    static char last_title[256] = "";
    static char last_icon[512] = "";
    SDL_GL_SwapWindow(_driver_sdl2_window);

    const char* caption = driver_get_caption();
    if (strcmp(caption, last_title) != 0) {
        // The unfiltered caption is remembered, since that is what the next flip compares; storing
        // the filtered text would set the title again on every frame whenever a character had been
        // replaced.
        snprintf(last_title, sizeof(last_title), "%s", caption);
        // Only printable ASCII reaches the title bar.
        char shown[sizeof(last_title)];
        memcpy(shown, last_title, sizeof(shown));
        for (char* p = shown; *p; ++p) {
            // As a signed char, each byte from 0x80 up is negative and fails the test along with
            // the control codes, so a two-byte UTF-8 letter shows as two question marks.
            signed char c = static_cast<signed char>(*p);
            if (c < 32) *p = '?';
        }
        SDL_SetWindowTitle(_driver_sdl2_window, shown);
    }
    const char* icon = driver_get_icon();
    if (strcmp(icon, last_icon) != 0) {
        // The path is remembered before loading, so an icon that cannot be read is tried once and
        // not on every frame.
        snprintf(last_icon, sizeof(last_icon), "%s", icon);
        _sdl2_init_icon(_driver_sdl2_window);
    }
}

// The window manager answers later: give it a moment (at most 100 ms, only when a link is opened).
bool driver_video_minimize() {
    if (!_driver_sdl2_window) return false;
    SDL_MinimizeWindow(_driver_sdl2_window);
    for (int wait = 0; wait < 10; ++wait) {
        // Pumping lets SDL update the window's flags but leaves the events queued, so
        // driver_event_poll still delivers them.
        SDL_PumpEvents();
        if (SDL_GetWindowFlags(_driver_sdl2_window) & SDL_WINDOW_MINIMIZED) return true;
        SDL_Delay(10);
    }
    ryn_iprintf("driver_video_minimize: the window stayed up\n");
    return false;
}

SDL_Window* driver_sdl2_window() { return _driver_sdl2_window; }

// Leaves the GL context alone. Clearing the pointer makes a second call harmless and turns flips
// and resizes into no-ops until a new window exists.
void driver_sdl2_window_destroy() {
    if (!_driver_sdl2_window) return;
    SDL_DestroyWindow(_driver_sdl2_window);
    _driver_sdl2_window = nullptr;
}

// SDL's letters, digits and F1 to F12 are each consecutive, so an offset is enough: SDLK_c gives
// 40, SDLK_7 gives 71 and SDLK_F5 gives 18.
int _driver_sdl_sym2key(int sym) {
    if (sym >= SDLK_a && sym <= SDLK_z) return 38 + (sym - SDLK_a);
    if (sym >= SDLK_0 && sym <= SDLK_9) return 64 + (sym - SDLK_0);
    if (sym >= SDLK_F1 && sym <= SDLK_F12) return 14 + (sym - SDLK_F1);
    switch (sym) {
        case SDLK_UP: return 1;
        case SDLK_RIGHT: return 2;
        case SDLK_DOWN: return 3;
        case SDLK_LEFT: return 4;
        case SDLK_ESCAPE: return 5;
        case SDLK_BACKSPACE: return 6;
        case SDLK_DELETE: return 7;
        case SDLK_RETURN: return 8;
        case SDLK_KP_ENTER: return 8;
        case SDLK_HOME: return 9;
        case SDLK_END: return 10;
        case SDLK_TAB: return 26;
        case SDLK_SPACE: return 27;
        // SDL numbers keypad 0 after keypad 9, so the offset used for the main digits would not
        // fit here.
        case SDLK_KP_0: return 28;
        case SDLK_KP_1: return 29;
        case SDLK_KP_2: return 30;
        case SDLK_KP_3: return 31;
        case SDLK_KP_4: return 32;
        case SDLK_KP_5: return 33;
        case SDLK_KP_6: return 34;
        case SDLK_KP_7: return 35;
        case SDLK_KP_8: return 36;
        case SDLK_KP_9: return 37;
        case SDLK_PLUS: return 74;
        case SDLK_MINUS: return 75;
        case SDLK_BACKQUOTE: return 76;
        case SDLK_PAGEUP: return 77;
        case SDLK_PAGEDOWN: return 78;
        default: return 0;
    }
}

// Each SDL mask covers the left and right key alike, so either Shift with either Control gives 3.
// Lock keys are dropped.
static int _driver_sdl_mods(Uint16 mod) {
    int bits = 0;
    if (mod & KMOD_SHIFT) bits |= 1;
    if (mod & KMOD_CTRL) bits |= 2;
    if (mod & KMOD_ALT) bits |= 4;
    if (mod & KMOD_GUI) bits |= 8;
    return bits;
}

enum { DRIVER_CHAR_QUEUE = 256 };

// Returns 1 even for SDL events it does not translate, leaving type 0, so callers must loop until
// 0 and skip such records. Typed text takes two steps: SDL_TEXTINPUT only stores the bytes, and
// the following calls convert them and return one character each before SDL is polled again.
int driver_event_poll(Event* e) {
    static std::string text;  // typed UTF-8 not yet converted
    static UTF32 chars[DRIVER_CHAR_QUEUE];  // code points waiting, packed from slot 0; 0 = empty
    static bool chars_init = false;

    memset(e, 0, sizeof(*e));
    if (_sdl_evt_reset) {
        _sdl_evt_reset = 0;
        e->type = 5;
        return 1;
    }
    if (!chars_init) {
        memset(chars, 0, sizeof(chars));
        chars_init = true;
    }
    if (!text.empty()) {
        ryn_iprintf("doing UTF8 conversion...\n");
        const UTF8* source = reinterpret_cast<const UTF8*>(text.data());
        UTF32* target = chars;
        while (target < chars + DRIVER_CHAR_QUEUE && *target) ++target;  // after what is still queued
        // SDL is polled only when the queue is empty, and one text event holds at most 32 bytes,
        // so a batch fits the 256 slots.
        ConversionResult result = ConvertUTF8toUTF32(&source, source + text.size(), &target,
                                                     chars + DRIVER_CHAR_QUEUE, lenientConversion);
        if (result != conversionOK) ryn_iprintf("ConvertUTF8toUTF32 error: %d\n", static_cast<int>(result));
        // Cleared even after a conversion error, or the same bad bytes would be converted again on
        // the next call.
        text.clear();
    }
    if (chars[0]) {
        // A typed character shares type 6 with a key press, but has unicode set and key and sym at
        // 0. No matching type 7 follows.
        e->type = 6;
        e->unicode = static_cast<int32_t>(chars[0]);
        // Moving the rest down keeps the queue packed from slot 0, which the emptiness test relies
        // on; the last slot is then cleared because the move leaves its old value behind.
        memmove(chars, chars + 1, sizeof(chars) - sizeof(chars[0]));
        chars[DRIVER_CHAR_QUEUE - 1] = 0;
        return 1;
    }

    SDL_Event ev;
    if (!SDL_PollEvent(&ev)) return 0;
    switch (ev.type) {
        case SDL_QUIT:
            e->type = 1;
            break;
        case SDL_WINDOWEVENT:
            if (ev.window.event == SDL_WINDOWEVENT_RESIZED) {
                int w = 0, h = 0;
                if (_driver_sdl2_window) SDL_GetWindowSize(_driver_sdl2_window, &w, &h);
                ryn_iprintf("Window size: %d %d ... Really: %d %d\n", ev.window.data1, ev.window.data2, w, h);
                e->type = 4;
                e->width = static_cast<float>(ev.window.data1);
                e->height = static_cast<float>(ev.window.data2);
                // Viewport, size and scale are updated before the caller sees the event. They come
                // from the window's present size, which may already be newer than the size in the
                // event.
                _driver_video_resize();
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // Auto-repeat from a held key arrives as further type 6 records with nothing to mark
            // them as repeats.
            e->type = ev.type == SDL_KEYDOWN ? 6 : 7;
            e->sym = ev.key.keysym.sym;
            e->key = _driver_sdl_sym2key(ev.key.keysym.sym);
            e->mods = _driver_sdl_mods(ev.key.keysym.mod);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            e->type = ev.type == SDL_MOUSEBUTTONDOWN ? 11 : 13;
            e->raw_x = static_cast<float>(ev.button.x);
            e->raw_y = static_cast<float>(ev.button.y);
            e->button = ev.button.button;
            e->which = static_cast<int32_t>(ev.button.which);
            break;
        case SDL_MOUSEMOTION:
            e->type = 12;
            e->raw_x = static_cast<float>(ev.motion.x);
            e->raw_y = static_cast<float>(ev.motion.y);
            e->raw_dx = static_cast<float>(ev.motion.xrel);
            e->raw_dy = static_cast<float>(ev.motion.yrel);
            // SDL's mask has one bit per button, so dragging with the right button gives 4,
            // although its press event reports button 3.
            e->buttons = static_cast<int32_t>(ev.motion.state);
            e->which = static_cast<int32_t>(ev.motion.which);
            break;
        case SDL_MOUSEWHEEL: {
            int x = 0, y = 0;
            // The pointer position is taken from SDL's current mouse state and not from the wheel
            // event.
            SDL_GetMouseState(&x, &y);
            e->type = 14;
            e->raw_x = static_cast<float>(x);
            e->raw_y = static_cast<float>(y);
            // Both signs are flipped: SDL counts wheel movement away from the user as positive, so
            // one such notch gives a raw_dy of -1.
            e->raw_dx = static_cast<float>(-ev.wheel.x);
            e->raw_dy = static_cast<float>(-ev.wheel.y);
            break;
        }
        // Typed text is passwords, e-mail and chat: the log gets its length only.
        case SDL_TEXTEDITING:
            ryn_iprintf("SDL_TEXTEDITING: %d bytes\n", static_cast<int>(strnlen(ev.edit.text, sizeof(ev.edit.text))));
            break;
        case SDL_TEXTINPUT: {
            size_t length = strnlen(ev.text.text, sizeof(ev.text.text));
            text.append(ev.text.text, length);
            ryn_iprintf("SDL_TEXTINPUT: %d bytes @%d\n", static_cast<int>(length), static_cast<int>(ev.text.timestamp));
            break;
        }
        default:
            break;
    }
    // The corrected fields start as copies of the raw ones; for events without a pointer both stay
    // zero.
    e->x = e->raw_x;
    e->y = e->raw_y;
    e->dx = e->raw_dx;
    e->dy = e->raw_dy;
    return 1;
}

void driver_keyboard_init(void*) {}
void driver_keyboard_set_height(int) {}
int driver_keyboard_get_height() { return 0; }

// False on a desktop without an on-screen keyboard, which turns show and hide into no-ops. SDL2
// switches text input on by itself there, so typing still works, and hiding does not stop it.
static bool _driver_keyboard_available() { return _driver_sdl2_window && SDL_HasScreenKeyboardSupport(); }

void driver_keyboard_show() {
    if (!_driver_keyboard_available()) return;
    ryn_iprintf("- keyboard_show ...\n");
    GfxRect focus = _gfx_get_focus_fixed();
    // A zero width counts as no focused field, and the rectangle SDL already has is kept.
    if (focus.w != 0) {
        SDL_Rect rect{static_cast<int>(focus.x), static_cast<int>(focus.y), static_cast<int>(focus.w),
                      static_cast<int>(focus.h)};
        ryn_iprintf("- keyboard_show:focus (%d,%d,%d,%d)...\n", rect.x, rect.y, rect.w, rect.h);
        SDL_SetTextInputRect(&rect);
    }
    SDL_StartTextInput();
    ryn_iprintf("- keyboard_show: OK\n");
}

void driver_keyboard_hide() {
    if (!_driver_keyboard_available()) return;
    ryn_iprintf("- keyboard_hide ...\n");
    SDL_StopTextInput();
    ryn_iprintf("- keyboard_hide: OK\n");
}

bool driver_keyboard_state() {
    return _driver_keyboard_available() && SDL_IsTextInputActive() && SDL_IsScreenKeyboardShown(_driver_sdl2_window);
}

std::string driver_clipboard_get_text() {
    char* text = SDL_GetClipboardText();
    if (!text) return std::string();
    // The text is copied because SDL allocated the buffer, which must go back through SDL_free.
    std::string result(text);
    SDL_free(text);
    return result;
}

// SDL takes a C string, so text with an embedded zero byte is cut there.
void driver_clipboard_set_text(const std::string& text) { SDL_SetClipboardText(text.c_str()); }

void _driver_joystick_init() {}

// SDL's open calls take a device index, not an instance id, so each joystick is opened briefly to
// compare ids. Opens are counted, so closing it here does not disturb another holder. The returned
// controller carries a reference of its own for the caller to close; null means no match or a
// device SDL cannot open as a controller.
_SDL_GameController* my_SDL_GameControllerFromInstanceID(int instance_id) {
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        SDL_Joystick* joystick = SDL_JoystickOpen(i);
        if (!joystick) continue;
        bool match = SDL_JoystickInstanceID(joystick) == instance_id;
        SDL_JoystickClose(joystick);
        if (match) return SDL_GameControllerOpen(i);
    }
    return nullptr;
}
