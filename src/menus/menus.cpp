// The front-end menus' framework: the screens' registration, the menu background, the bottom bar,
// the "tab:" and "popup:" values, the scroll frame and the world step under the settings pages.
#include "menus.h"

#include <cstring>

#include "game.h"
#include "html2gui.h"
#include "html2gui_scroll.h"
#include "menus_login.h"
#include "menus_main.h"
#include "menus_news.h"
#include "menus_play.h"
#include "menus_settings.h"
#include "mods_api.h"
#include "mods_misc.h"
#include "net.h"
#include "orvane_bkgr.h"
#include "preboard.h"
#include "ryn_gfx.h"
#include "ryn_log.h"
#include "states.h"

// Registers the front-end screens and gives their pages the parts they share. A page puts the
// background and bottom bar into its Container, adds its own tree or a scroll frame, and paints
// through one common routine. Clicks travel as small dicts of type and value: menus_click_value
// extracts the text, and menus_tabs_handle turns it into a screen change, a mod restart, a help
// request or a quit. Notices are found again by widget name, so one can be replaced or closed
// without a stored pointer.
const char* const MENUS_NAMES[23] = {
    "menus_preboard",         "menus_main",           "menus_splash",           "menus_login",
    "menus_create",           "menus_play",           "menus_stats",            "menus_clans",
    "menus_store",            "menus_settings",       "menus_settings_account", "menus_settings_audio",
    "menus_settings_video",   "menus_settings_controls", "menus_settings_options", "menus_settings_extreme",
    "menus_settings_popup",   "menus_news",           "menus_error",            "menus_mods",
    "menus_lite",             "menus_first",          "menus_about"};

// Names and screens are paired by index, so a new screen must go at the same place in both arrays
// and the three counts of 23 must change together. An entry left out still compiles and leaves a
// null pointer at the end.
void menus_init(Game& game) {
    State* screens[23] = {new MenusPreboard(game),        new MenusMain(game),
                          new MenusSplash(game),          new MenusLogin(game),
                          new MenusCreate(game),          new MenusPlay(game),
                          new MenusStats(game),           new MenusClans(game),
                          new MenusStore(game),           new MenusSettings(game),
                          new MenusSettingsAccount(game), new MenusSettingsAudio(game),
                          new MenusSettingsVideo(game),   new MenusSettingsControls(game),
                          new MenusSettingsOptions(game), new MenusSettingsExtreme(game),
                          new MenusSettingsPopup(game),   new MenusNews(game),
                          new MenusError(game),           new MenusMods(game),
                          new MenusLite(game),            new MenusFirst(game),
                          new MenusAbout(game)};
    for (int i = 0; i < 23; i++) game.view.register_state(MENUS_NAMES[i], screens[i]);
}

// bkgr_paint reads its settings from the world, which a running game shares. The three fields are
// therefore saved, overridden for this one paint and put back, or the game would go on with the
// menu's background and a start time of 0.
void menus_paint_bkgr(Game& game) {
    Orvane& world = game.world;
    int32_t start_time = world.start_time, stars = world.bkgr_stars;
    char src[sizeof(world.bkgr_src)];
    memcpy(src, world.bkgr_src, sizeof(src));
    world.start_time = 0;
    world.bkgr_stars = 2;
    memset(world.bkgr_src, 0, sizeof(world.bkgr_src));
    bkgr_paint(world);
    world.start_time = start_time;
    world.bkgr_stars = stars;
    memcpy(world.bkgr_src, src, sizeof(src));
}

void MenusBG::paint() { menus_paint_bkgr(game); }

// Looks through the whole stack, so it stays true while a settings page covers one of these
// screens; menus_in_tabs looks at the current screen only.
bool menus_in_popup(Game& game) {
    for (const char* name : {"states_tabs", "states_dialog", "states_scene", "states_lobby", "states_pause",
                             "states_menu", "states_overlay"}) {
        if (game.view.in_stack(name)) return true;
    }
    return false;
}

bool menus_in_tabs(Game& game) { return strcmp(game.view.cur, "states_tabs") == 0; }

bool menus_do_account(Game& game) { return preboard_get() == PREBOARD_GIVEN && !game.client; }

std::string menus_tabs_bar_markup(Game& game) {
    std::string m;
    if (menus_in_tabs(game)) {
        std::string middle = "<img src='logo' height=24 />";
        if (game.mods) {
            var status = game.mods->param_get("status");
            std::string text = status.__type__() == 2 ? static_cast<std::string>(status) : std::string();
            // A mod's "status" is shown under the logo only when it is text of at least two
            // characters; anything else leaves the logo alone.
            if (text.size() >= 2) {
                middle = "<table><tr><td>" + middle + "<tr><td><div font='font-gui:12'>" + text + "</div></table>";
            }
        }
        m = "<table width='100%' height=44 ><tr><td><input type='button' class='tabx' pseudo=first onclick='popup:done'"
            "  width='15%'  height=44 ><table><tr><td><img src='icon-menu:#ffffff' width=18 height=18 /><tr><td>"
            "<div font='font-gui2:20'>MENU</div></table></button><td><input type='button' class='tabx' onclick='#'"
            "  width='70%'  height=44 icon='blank' value='' disabled=1 >" +
            middle +
            "</button><td><input type='button' class='tabx' pseudo=last onclick='popup:help'  width='15%'  height=44 >"
            "<table><tr><td><img src='icon-help:#ffffff' width=18 height=18 /><tr><td><div font='font-gui2:20'>HELP"
            "</div></table></button></table>";
    } else {
        // Outside the tab screen the bar is one wide button. Its label depends on whether a
        // play-side screen lies below, but the click is "popup:done" in both cases.
        m = std::string("<table width='100%'><tr><td><input type='button' value='") +
            (menus_in_popup(game) ? "Back" : "Main Menu") +
            "' onclick='popup:done' name='popup:done'  width=$WIDTH  height=$HEIGHT class='tiny1' />";
    }
    m += "</tr></table>";
    // Leaves 10 units of the screen's width free: a screen 640 wide gives a button of 630.
    return str_replace(m, "$WIDTH", std::to_string(game_get_sw() - 10));
}

void menus_tabs_init_popup(Game& game, Container& gui, const char* name, int bar) {
    (void)name;
    MenusBG* bg = new MenusBG(game);
    bg->style.base().w = static_cast<float>(game_get_sw());
    bg->style.base().h = static_cast<float>(game_get_sh());
    // The background goes in before any other widget, so it is painted behind them. The caller
    // should therefore add its page content after this call.
    gui.add(bg, 0, 0);
    bg->style.loop();
    bg->resize();
    if (!bar) return;
    Box* box = new Box(html2gui(menus_tabs_bar_markup(game), var(4, 0)));
    // 44 is the height the tab bar's markup asks for, so the bar ends at the bottom edge: on a
    // screen 480 high it starts at 436.
    gui.add(box, 0, game_get_sh() - 44);
    box->style.loop();
    box->resize();
    box->style.base().w = static_cast<float>(game_get_sw());
}

void menus_tabs_init(Game& game, Container& gui, const char* name, int unused, int bar) {
    (void)unused;
    menus_tabs_init_popup(game, gui, name, bar);
}

// Values that do nothing but switch to a screen. Those that need more work, such as "tab:legends"
// or the "popup:" values, have their own branches in menus_tabs_handle.
static const struct {
    const char* value;
    const char* target;
} MENUS_TABS[] = {
    {"tab:lite", "menus_lite"},
    {"tab:play", "menus_play"},
    {"tab:mods", "menus_mods"},
    {"tab:stats", "menus_stats"},
    {"tab:clans", "menus_clans"},
    {"tab:store", "menus_store"},
    {"tab:settings", "menus_settings"},
    {"tab:settings:account", "menus_settings_account"},
    {"tab:settings:audio", "menus_settings_audio"},
    {"tab:settings:video", "menus_settings_video"},
    {"tab:settings:controls", "menus_settings_controls"},
    {"tab:settings:options", "menus_settings_options"},
    {"tab:settings:extreme", "menus_settings_extreme"},
};

bool menus_tabs_handle(Game& game, Event e, var result) {
    // Escape replaces whatever result the widgets gave, so the key closes the page even when a
    // click value came with it.
    if (e.type == MENUS_EVT_KEYDOWN && e.key == MENUS_KEY_ESCAPE) result = menus_result("onclick", "popup:done");
    std::string v = menus_click_value(result);
    if (v.empty()) return false;
    const char* target = nullptr;
    // The whole value must match, so "tab:settings" does not catch "tab:settings:audio".
    for (const auto& tab : MENUS_TABS) {
        if (v == tab.value) target = tab.target;
    }
    if (v == "tab:legends") {
        // Without a login the player is sent to the login screen, and the mod selection stays
        // untouched.
        if (game.is_logged_in()) {
            game.audio.play_music("mus-none");
            // The selection has to be complete before mods_restart, which is called without a path
            // of its own.
            game.mod_select.path = driver_data_fname("OrvaneLegends/OrvaneLegends.lua");
            // Asked for from the online client's tabs: the ladder is a file of the data folder, which
            // the embedded client's flag would not load.
            game.mod_select.builtin = 0;
            mods_restart(game, 1, var(4, 0));
        } else {
            game.view.next("menus_login", 2);
        }
        return true;
    }
    if (v == "tab:quit") {
        Event quit{};
        quit.type = MENUS_EVT_QUIT;
        game.event(quit);
    } else if (v == "popup:settings") {
        game.view.push("menus_settings_popup", 2);
        return true;
    } else if (v == "popup:help") {
        // With a client endpoint the request goes out through it as a "help" message; without one
        // it is raised as an event for the mod running here.
        if (game.client) {
            game.client->send("", "help", "", 1);
        } else {
            var help(4, 0);
            help["type"] = var("help");
            mods_event(game, help);
        }
        return true;
    } else if (v == "popup:done") {
        game.view.pop(2);
        return true;
    }
    // Unknown values end here with false, which lets the page treat them as its own clicks.
    if (!target) return false;
    ryn_iprintf("%s / %s\n", target, game.view.cur);
    // A click on the tab already open counts as handled but does not start the screen again.
    if (strcmp(target, game.view.cur) != 0) game.view.next(target, 2);
    return true;
}

Widget* menus_scrollbox(Widget* content, int w, int h) {
    // Sizes of 0 or less are added to the screen's: 0 means the full height, and -44 on a screen
    // 480 high means 436.
    if (w <= 0) w += game_get_sw();
    if (h <= 0) h += game_get_sh();
    Box* inner = new Box(content);
    StyleRecord& s = inner->style.base();
    s.w = static_cast<float>(w - 11);
    s.padding[0] = 5;
    s.padding[1] = 0;
    s.padding[2] = 5;
    s.padding[3] = 0;
    inner->style.loop();
    // The content has to be measured at its final width before the height test below, since only
    // the natural height tells whether it needs to scroll.
    inner->_resize();
    Widget* body = inner;
    // Content exactly as high as the frame is not scrolled. The scroller gets the same width, w -
    // 11, as the measured content, so moving inside it does not call for a new layout.
    if (inner->h > static_cast<float>(h)) {
        ScrollBox* scroller = new ScrollBox();
        scroller->add(inner, 0, 0);
        scroller->style.base().w = static_cast<float>(w - 11);
        scroller->style.base().h = static_cast<float>(h);
        scroller->focusable = 1;
        body = new ScrollBox2(scroller);
    }
    // The outer box has the full w x h in both cases, so a page takes the same room whether or not
    // it scrolls.
    Box* outer = new Box(body);
    outer->style.base().w = static_cast<float>(w);
    outer->style.base().h = static_cast<float>(h);
    return outer;
}

// The type is tested before the keys, so a result that is no dict gives "". A click whose value is
// a number or missing gives "" too, which callers treat as no click.
std::string menus_click_value(var& r) {
    if (r.__type__() != 4 || !r.__has__(var("type")) || !(r["type"] == "onclick")) return std::string();
    if (!r.__has__(var("value")) || r["value"].__type__() != 2) return std::string();
    return static_cast<std::string>(r["value"]);
}

var menus_result(const char* type, const char* value) {
    var d(4, 0);
    d["type"] = var(type);
    // A null value leaves the key out altogether, and menus_click_value then reads the result as
    // no click.
    if (value) d["value"] = var(value);
    return d;
}

// The screen set-up and the clearing come before the gui is painted, and the gui is resized on
// each call, so changes to its widgets since the last frame are laid out first.
void menus_paint_gui(Container& gui) {
    gfx_set_size(game_get_sw(), game_get_sh());
    gfx_clear();
    gfx_ortho();
    gui.resize();
    gui.paint();
}

Box* menus_add_page(Container& gui, Widget* tree, int h_less) {
    Box* box = new Box(tree);
    box->style.base().w = static_cast<float>(game_get_sw());
    // h_less keeps a strip at the bottom free, for example 44 for the bottom bar: a screen 480
    // high leaves the page 436.
    box->style.base().h = static_cast<float>(game_get_sh() - h_less);
    gui.add(box, 0, 0);
    box->style.loop();
    box->resize();
    return box;
}

std::string menus_web_url(Game& game, const char* path) {
    std::string host;
    int port = 80;
    if (!settings_web_host(game.settings, host, port) || host.empty()) return std::string();
    // Port 80 is the default for http and is left out; port 8080 adds ":8080" after the host. The
    // path is appended as it is, so a non-empty one must bring its leading slash.
    if (port != 80) host += ":" + std::to_string(port);
    return "http://" + host + path;
}

bool menus_web_host_set(Game& game) { return !menus_web_url(game, "").empty(); }

const char* const MENUS_NO_WEB_PLAY = "Online play needs a web host: start the game with -web HOST:PORT.";
const char* const MENUS_NO_WEB_PAGES = "Web pages need a web host: start the game with -web HOST:PORT.";

void menus_open_web_page(Game& game, Container& gui, const char* path, const char* what) {
    std::string url = menus_web_url(game, path);
    if (url.empty()) {
        ryn_iprintf("%s: no web host set\n", what);
        menus_notice(game, gui, MENUS_NO_WEB_PAGES);
        return;
    }
    game.video.open_url(url.c_str());
}

static const char* const MENUS_NOTICE_NAME = "notice";
// Used both as the button's click value, which menus_notice_close looks for, and as its widget
// name, by which menus_notice finds it to give it the focus.
static const char* const MENUS_NOTICE_CLOSE = "notice:close";

void menus_notice(Game& game, Container& gui, const std::string& line) {
    (void)game;
    // Removes the earlier notice first, so that at most one widget of this name is in gui and
    // closing it leaves none behind.
    if (Widget* old = gui.find(MENUS_NOTICE_NAME)) gui.remove(old);
    // The ampersand is replaced before "<", or the "&" of the new "&lt;" would itself be escaped
    // and the player would read the entity.
    std::string text = str_replace(str_replace(line, "&", "&amp;"), "<", "&lt;");
    Box* box = new Box(html2gui("<table class='box'><tr><td><p width=340 align=center>&nbsp;<br/>" + text +
                                    "<br/>&nbsp;</p><tr><td><input type='button' class='button1' onclick='" +
                                    MENUS_NOTICE_CLOSE + "' name='" + MENUS_NOTICE_CLOSE + "' width=100 ><h3>Back</h3></input></table>",
                                var(4, 0)));
    StyleRecord& st = box->style.base();
    st.bg_image = gfx_img_load("black");
    st.bg_alpha = 170;
    st.w = static_cast<float>(game_get_sw());
    // The box covers the whole screen and is focusable, so clicks beside the button land on it and
    // not on the page beneath.
    st.h = static_cast<float>(game_get_sh());
    box->name = MENUS_NOTICE_NAME;
    box->focusable = 1;
    gui.add(box, 0, 0);
    box->style.loop();
    box->resize();
    // Comes last because the button can be found through gui only after the box has been added.
    if (Widget* back = gui.find(MENUS_NOTICE_CLOSE)) back->_focus();
}

// A page calls this with the result of its own gui. Any other click gives false and changes
// nothing, so the result can go on to the next handler.
bool menus_notice_close(Container& gui, var& r) {
    if (menus_click_value(r) != MENUS_NOTICE_CLOSE) return false;
    if (Widget* box = gui.find(MENUS_NOTICE_NAME)) gui.remove(box);
    return true;
}

// With neither a client nor a server there is no game to keep in step, and the call does nothing.
void settings_loop(Game& game, float dt) {
    if (game.client || game.server) run_the_game_sim(game, dt);
}
