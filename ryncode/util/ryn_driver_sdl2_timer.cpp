// The driver's timer over SDL2: milliseconds since SDL started and sleeping.
#include <SDL.h>

#include "ryn_driver.h"

void _driver_timer_init() { SDL_InitSubSystem(SDL_INIT_TIMER); }

void _driver_timer_deinit() {
    SDL_QuitSubSystem(SDL_INIT_TIMER);
    SDL_Quit();
}

int driver_timer_get_ticks() { return static_cast<int>(SDL_GetTicks()); }

void driver_timer_delay(int ms) {
    if (ms > 0) SDL_Delay(static_cast<Uint32>(ms));
}
