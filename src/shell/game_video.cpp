// The video glue: the virtual screen size derived from the window size and the UI size setting.
#include "game_video.h"

#include "game.h"
#include "ryn_driver.h"

enum { GAME_VSIZE_DEFAULT = 640 };

// vsize * side / shorter side, truncated; a window without size (headless) gives a square screen.
static int _game_virtual_side(bool width) {
    Game* game = game_this();
    long long vsize = game && game->settings.vsize > 0 ? game->settings.vsize : GAME_VSIZE_DEFAULT;
    int w = 0, h = 0;
    driver_get_size(&w, &h);
    long long shorter = w < h ? w : h;
    if (shorter <= 0) return static_cast<int>(vsize);
    long long side = vsize * (width ? w : h) / shorter;
    return side > 2147483647LL ? 2147483647 : static_cast<int>(side);
}

int game_get_sw() { return _game_virtual_side(true); }
int game_get_sh() { return _game_virtual_side(false); }
