// The front-end menus' framework: the registration of the menu screens, the full-screen menu
// background, the bottom bar of a page, the handler of the "tab:" and "popup:" values, the scroll
// frame of a page and the tests of the screen stack that the pages share.
#pragma once

#include <string>

#include "game_view.h"
#include "menus_login.h"
#include "menus_settings.h"
#include "ryn_gui.h"

class Game;

// Registers the 23 front-end screens under their names, in their fixed order; called once by the
// start-up.
void menus_init(Game& game);
// The names menus_init registers, in its order.
extern const char* const MENUS_NAMES[23];

// The star field of the world's background without its picture, whatever the running mod has set.
void menus_paint_bkgr(Game& game);

// Behind everything else on a page: paints the default menu background.
class MenusBG : public Widget {
public:
    explicit MenusBG(Game& owner) : game(owner) {}
    void paint() override;
    Game& game;
};

// A play-side overlay, scene, lobby or tab screen stands somewhere in the stack.
bool menus_in_popup(Game& game);
// The current screen is the tab screen.
bool menus_in_tabs(Game& game);
// Consent is given and no client endpoint runs: account matters may be offered.
bool menus_do_account(Game& game);

// Adds the menu background and, with a non-zero bar, the bottom bar to gui. name is not used.
void menus_tabs_init_popup(Game& game, Container& gui, const char* name, int bar);
void menus_tabs_init(Game& game, Container& gui, const char* name, int unused, int bar);
// The bottom bar's markup for the current stack, "$WIDTH" placed ("$HEIGHT" is left as it is).
std::string menus_tabs_bar_markup(Game& game);
// Acts on a "tab:" or "popup:" click (Escape counts as "popup:done"); true when it acted.
bool menus_tabs_handle(Game& game, Event e, var result);

// Keeps the world running under a settings page while a game is connected (client or server).
void settings_loop(Game& game, float dt);

// Wraps content in a frame of outer size w x h that scrolls when the content is taller; a size of
// 0 or less counts from the virtual screen's. The caller adds the returned widget.
Widget* menus_scrollbox(Widget* content, int w, int h);

// The click value of a widget result, "" when the result is not an "onclick" with a text value.
std::string menus_click_value(var& result);
// A result dict {type, value}.
var menus_result(const char* type, const char* value);
// The virtual screen's gfx set-up, then the gui's natural size and its painting.
void menus_paint_gui(Container& gui);
// Adds tree inside a box of the virtual screen's size at (0, 0), which centres it.
Box* menus_add_page(Container& gui, Widget* tree, int h_less = 0);
// The game's web host as an http address with the given path; "" when none is set.
std::string menus_web_url(Game& game, const char* path);
// A web host is set and usable.
bool menus_web_host_set(Game& game);
// Opens the web host's page at path in the browser; without a web host the notice MENUS_NO_WEB_PAGES
// goes over gui (and "<what>: no web host set" into the log).
void menus_open_web_page(Game& game, Container& gui, const char* path, const char* what);

// What a player reads where the game would need the web host and none is set.
extern const char* const MENUS_NO_WEB_PLAY;
extern const char* const MENUS_NO_WEB_PAGES;
// Lays a one-line notice with a Back button over gui (it takes the clicks that land on it); a notice
// already shown is replaced.
void menus_notice(Game& game, Container& gui, const std::string& line);
// Takes the notice away when r is the click of its Back button; true when it did.
bool menus_notice_close(Container& gui, var& r);

enum { MENUS_EVT_QUIT = 1, MENUS_EVT_KEYDOWN = 6, MENUS_EVT_UP = 10, MENUS_KEY_ESCAPE = 5 };
