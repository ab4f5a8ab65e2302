// The mod's own screen under the facade's gui root. So far a build resets the root to the
// full-screen background widget; the markup trees join it with the markup builder.
#include "game.h"
#include "game_video.h"
#include "mods_api.h"

void ModsAPI::_gui_init(int keep) {
    (void)keep;  // what keep restores (scroll, focus, form values) lives in the markup trees
    gui = Container();
    Widget* none = new Widget();
    none->name = "none";
    none->style.base().w = static_cast<float>(game_get_sw());
    none->style.base().h = static_cast<float>(game_get_sh());
    none->focusable = 1;
    gui.add(none, 0, 0);
}
