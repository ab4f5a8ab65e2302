// The driver's timer over SDL2: milliseconds since SDL started and sleeping; microseconds of the
// monotonic clock and sleeping to the microsecond for the frame limiter.
#include <SDL.h>
#include <time.h>

#include <cerrno>

#include "ryn_driver.h"

void _driver_timer_init() { SDL_InitSubSystem(SDL_INIT_TIMER); }

void _driver_timer_deinit() {
    SDL_QuitSubSystem(SDL_INIT_TIMER);
    SDL_Quit();
}

// A test's own clock in place of SDL's, so that what is drawn by the clock comes out the same however
// long the machine took.
static int (*_driver_timer_clock)(void*) = nullptr;
static void* _driver_timer_clock_context = nullptr;

void _driver_timer_set_clock(int (*ticks)(void*), void* context) {
    _driver_timer_clock = ticks;
    _driver_timer_clock_context = context;
}

int driver_timer_get_ticks() {
    if (_driver_timer_clock) return _driver_timer_clock(_driver_timer_clock_context);
    return static_cast<int>(SDL_GetTicks());
}

void driver_timer_delay(int ms) {
    if (ms > 0) SDL_Delay(static_cast<Uint32>(ms));
}

int64_t driver_timer_get_micros() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void driver_timer_delay_micros(int64_t us) {
    if (us <= 0) return;
    timespec span{};
    span.tv_sec = time_t(us / 1000000);
    span.tv_nsec = long(us % 1000000) * 1000;
    // A signal cuts the sleep short: sleep the rest.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &span, &span) == EINTR) {
    }
}
