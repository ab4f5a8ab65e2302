// The launchers, the mods list and the splash. A launcher hands its mod to mods_restart and leaves
// the player's last picked mod in the start record; the mods list keeps what the player picked.
#include "menus_play.h"

#include "game.h"
#include "game_audio.h"
#include "game_web.h"
#include "html2gui.h"
#include "menus.h"
#include "mods_misc.h"
#include "ryn_log.h"

void MenusLauncher::init() {
    gui = Container();
    menus_tabs_init_popup(game, gui, tab, 1);
    if (official) ryn_iprintf("menus_play\n");
    // A ticket kept past its safe age may be turned away: a login for a fresh one comes first, and
    // its reply (or its refusal while the ticket held still counts) starts this screen again.
    if (official && menus_web_host_set(game) && game_web_ticket_renew(game)) {
        menus_add_page(gui, html2gui("<table class='box'><tr><td><p width=240 align=center>&nbsp;<br/>One moment..."
                                     "<br/>&nbsp;</p></table>",
                                     var(4, 0)),
                       44);
        game_web_login_then_play(game);
        return;
    }
    std::string remembered = game.mod_select.path;
    game.mod_select.path = driver_data_fname(mod);
    game.mod_select.builtin = official;
    var params(4, 0);
    if (first) params["first"] = var(true);
    mods_restart(game, 1, params);
    game.mod_select.path = remembered;
}

void MenusLauncher::paint() { menus_paint_gui(gui); }

void MenusLauncher::event(Event e) {
    var r = gui.event(&e);
    menus_tabs_handle(game, e, r);
}

const char* const MENUS_MODS_MARKUP =
    "<table><tr><td><p>Example Mods:</p><tr><td><table><tr><td><input type='button' value='classic' width=100 "
    "onclick='mod_classic.lua'/><td><input type='button' value='turns' width=100 onclick='mod_turns.lua'/><tr><td>"
    "<input type='button' value='botwar' width=100 onclick='mod_botwar.lua'/><td><input type='button' value='bricks' "
    "width=100 onclick='mod_bricks.lua'/><tr></table><tr><td><table><tr><td><input type='button' value='client' "
    "width=100 onclick='mod_client.lua'/><td><input type='button' value='server' width=100 onclick='mod_server.lua'/>"
    "</table><tr><td><p>User Mods:</p><tr><td><table><tr><td><input type='button' value='frustration' width=100 "
    "onclick='mod_quennox_frustration.lua'/><td><input type='button' value='zephrim' width=100 "
    "onclick='mod_zephrim.lua'/></table><tr><td>&nbsp;<tr><td><input type='button' class='ibutton1' icon='icon-mods' "
    "value='Learn to mod' onclick='learn' /><tr><td><p>&nbsp;</p><tr><td><p>Pick a mod from your computer:</p><tr><td>"
    "<table><tr><td><input type='text' name='fname' value='' width=200 /><tr><td><input type='button' value='Play' "
    "onclick='open' width=100 /></table></table>";

void MenusMods::init() {
    gui = Container();
    menus_tabs_init_popup(game, gui, "mods", 1);
    Widget* frame = menus_scrollbox(html2gui(MENUS_MODS_MARKUP, var(4, 0)), 0, -44);
    gui.add(frame, 0, 0);
    frame->style.loop();
    frame->resize();
    if (game.mod_select.path.empty()) game.mod_select.path = driver_get_home_dir();
    Widget* fname = gui.find("fname");
    if (fname) fname->set_value_s(game.mod_select.path.c_str());
}

void MenusMods::event(Event e) {
    var r = gui.event(&e);
    if (menus_notice_close(gui, r) || menus_tabs_handle(game, e, r) || r.__type__() != 4) return;
    if (!r.__has__(var("value")) || r["value"].__type__() != 2) return;
    act(static_cast<std::string>(r["value"]));
}

void MenusMods::act(const std::string& v) {
    if (v == "learn") {
        menus_open_web_page(game, gui, "/ov/learn.php", "learn");
        return;
    }
    game.audio.play_music("mus-none");
    if (v == "open") {
        Widget* fname = gui.find("fname");
        // The start record keeps at most 511 characters of a path, as the mod runtime's name field does.
        std::string path = fname ? fname->get_value_s() : "";
        game.mod_select.path = path.substr(0, 511);
    } else {
        game.mod_select.path = driver_data_fname(v.c_str());
    }
    game.mod_select.builtin = 0;
    mods_restart(game, 1, var(4, 0));
}

void MenusMods::paint() { menus_paint_gui(gui); }

void MenusSplash::init() {
    elapsed = 0;
    gui = Container();
    menus_add_page(gui, html2gui("<table><tr><td><img src='logo' width=320 /></table>", var(4, 0)));
}

void MenusSplash::loop(float dt) {
    gui.loop();
    elapsed += dt;
    if (elapsed >= 0.25f) game.view.next("menus_play", 2);
}

void MenusSplash::paint() { menus_paint_gui(gui); }
