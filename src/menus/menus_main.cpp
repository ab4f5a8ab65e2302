// The first-run consent screen and the main menu over its demo game.
#include "menus_main.h"

#include <cstdio>
#include <cstdlib>

#include "game.h"
#include "html2gui.h"
#include "html2gui_icon.h"
#include "html2gui_values.h"
#include "menus.h"
#include "mods_misc.h"
#include "mods_lua.h"
#include "orvane_bkgr.h"
#include "orvane_loop.h"
#include "orvane_paint.h"
#include "orvane_ui.h"
#include "ryn_driver_steam.h"
#include "preboard.h"
#include "ryn_driver.h"
#include "ryn_font.h"
#include "ryn_gfx.h"
#include "ryn_json.h"
#include "ryn_log.h"
#include "ryn_web.h"

// Runs the consent step and then the main menu. The consent screen polls a web request every
// frame, keeps the outcome in policy and received, and rebuilds its page through init when they
// change. Continue stores the answer with preboard_set, and the menu reads it back with
// preboard_get to decide which buttons to offer. The menu paints its buttons over a running demo
// world and hands click values to act, which quits, opens a web page or chooses the next screen.
static const char* const PREBOARD_PATH = "/ov/preboard.php";
static const int PREBOARD_TIMEOUT = 5;
// The policy is a page of plain text.
static const int PREBOARD_REPLY_MAX = 256 * 1024;

// ---------------------------------------------------------------- first-run consent

MenusPreboard::MenusPreboard(Game& owner) : State(owner) {}

MenusPreboard::~MenusPreboard() {
    // A handle is left here only when the screen goes before the fetch has ended; loop clears it
    // after destroying it, so it is not destroyed twice.
    if (request.handle) ryn_web_destroy(request.handle);
    request.handle = nullptr;
}

std::string menus_preboard_escape(const std::string& text) {
    // Ampersands go first because the later steps add their own: done last, "<" would turn into
    // "&lt;" and then "&amp;lt;".
    std::string s = str_replace(text, "&", "&amp;");
    s = str_replace(s, "<", "&lt;");
    s = str_replace(s, ">", "&gt;");
    s = str_replace(s, "\"", "&quot;");
    // Comes after the angle brackets are escaped, or the break tags would be escaped too and show
    // as text.
    s = str_replace(s, "\n", "<br/>");
    // The length is taken after escaping: 252 plain characters and one line feed make 252 + 5 =
    // 257 bytes and get no padding.
    if (s.size() <= 255) s += "<br/><br/><br/><br/><br/><br/><br/><br/>";
    return s;
}

std::string menus_preboard_markup(const std::string& policy, int sh) {
    // At 320 or less the three spacer rows are dropped to save height, while the logo stays.
    bool tall = sh > 320;
    std::string m = "<table><tr><td><img src='logo' width=240 />";
    if (tall) m += "<tr><td>&nbsp;";
    m += "<tr><td><textbox width=280 height=120 font='font-gui2:16' color='#000000' background='white:ffffff'>";
    // Callers pass raw text. Escaped beforehand, "&" would reach the page as "&amp;".
    m += menus_preboard_escape(policy);
    m += "</textbox>";
    if (tall) m += "<tr><td>&nbsp;";
    // The names age and tos are the ones proceed looks up.
    m += "<tr><td align=center><table><tr><td align=left><input type='checkbox' width=64 name='age' /><td>&nbsp;&nbsp;"
         "<td align=left><p align=center width=220>I certify that I am at least 16 years of age</p>"
         "<tr><td align=left><input type='checkbox' width=64 name='tos' /><td>&nbsp;&nbsp;<td align=left>"
         "<p align=center width=220>I agree to the terms of service</p></table>";
    if (tall) m += "<tr><td>&nbsp;";
    m += "<tr><td><table><tr><td><input type='button' class='button' icon='icon-review' onclick='continue'  width=140 >"
         "<h3>Continue</h3></input>";
    m += "</table></table>";
    return m;
}

void MenusPreboard::init() {
    // init also serves as the redraw, for every added dot and at the end of the fetch, so this
    // flag keeps the request from being started again.
    if (fetch_pending) {
        fetch_pending = 0;
        // The web host as the web API client reads it: port 80 unless the setting names one. With
        // no web host set the fetch fails at once and the data file's text is shown.
        settings_web_host(game.settings, request.host, request.port);
        request.path = PREBOARD_PATH;
        request.body.clear();
        request.timeout = PREBOARD_TIMEOUT;
        if (!request.handle) {
            request.handle = ryn_web_create(request.host.c_str(), request.port, PREBOARD_PATH, "", 0, PREBOARD_TIMEOUT);
            // Set before loop polls for the first time, so the bound of 256 * 1024 = 262144 bytes
            // is in place when the reply comes in.
            ryn_web_set_reply_max(request.handle, PREBOARD_REPLY_MAX);
        }
    }
    gui = Container();
    // While the fetch runs the page is a bare label with no checkboxes and no Continue button.
    if (!received) {
        int font = font_load("font-gui", 20);
        font_set_margins(font, 0.0625f, 0.0625f, -0.0625f, -0.0625f);
        Label* label = new Label(font, policy.c_str());
        label->style.base().align = 0;
        menus_add_page(gui, label);
        return;
    }
    // Once received is set, loop no longer calls init. A rebuild would bring new checkboxes and
    // drop the player's ticks.
    menus_add_page(gui, html2gui(menus_preboard_markup(policy, game_get_sh()), var(4, 0)));
}

void MenusPreboard::loop(float dt) {
    (void)dt;
    gui.loop();
    if (request.handle && ryn_web_poll(request.handle)) {
        int status = ryn_web_get_status(request.handle);
        // A reply counts only without a transport error and with status 200; anything else shows
        // the data file's text with the status below it.
        if (request.handle->error == 0 && status == 200) {
            // The copy goes by body_len, not by a terminator, and must be made before the handle
            // is destroyed below.
            policy = str_strip(std::string(request.handle->body ? request.handle->body : "",
                                           static_cast<size_t>(request.handle->body_len)));
        } else {
            // The longest int takes 11 characters, so the line needs at most 16 + 11 + 1 and a
            // terminator, 29 bytes.
            char line[64];
            snprintf(line, sizeof(line), "HTTP Error Code %d.", status);
            policy = str_strip(driver_data_load("policy.txt")) + "\n\n" + line;
        }
        // Set before init, which then builds the consent page in place of the loading label.
        received = 1;
        ryn_web_destroy(request.handle);
        request.handle = nullptr;
        init();
        return;
    }
    // Adds a dot on about one frame in 30, which at 60 frames a second is some two dots a second.
    if (!received && rand() % 30 == 0) {
        policy += ".";
        init();
    }
}

void MenusPreboard::event(Event e) {
    if (e.type == MENUS_EVT_KEYDOWN && e.key == MENUS_KEY_ESCAPE) game.quit = 1;
    var r = gui.event(&e);
    // The test of received keeps a click from recording an answer before the policy text is on
    // screen.
    if (received && menus_click_value(r) == "continue") proceed();
}

void MenusPreboard::proceed() {
    // Written first, so that an unticked box or a missing widget leaves the refusal standing.
    preboard_set(PREBOARD_REFUSED);
    Widget* age = gui.find("age");
    Widget* tos = gui.find("tos");
    if (age && age->get_value_i() == 1 && tos && tos->get_value_i() == 1) preboard_set(PREBOARD_GIVEN);
    game.view.next("menus_main", 2);
}

void MenusPreboard::paint() { menus_paint_gui(gui); }

// ---------------------------------------------------------------- main menu

std::string menus_main_markup(int consent, int sh) {
    // Any other status gets the short menu: Play, which opens menus_lite, Settings and Quit.
    bool given = consent == PREBOARD_GIVEN;
    std::string m = "<table>";
    if (sh > 320) m += "<tr><td><img src='logo' width=240 /><tr><td>&nbsp;";
    m += "<tr><td><table>";
    if (given) {
        // The blank image is as wide as the news button on the other side, which keeps PLAY in the
        // middle.
        m += "<tr><td><img src='blank' width=44 height=44 /><td><input type='button' class='xibutton1' icon='icon-play' "
             "onclick='menus_play' value='Play' height=66><h1>PLAY</h1></input><td><input type='button' onclick='news' "
             "class='none' width=44 height=44><img src='icon-news' width=32 height=32 /></input>";
        m += "<tr><td><td><input type='button' class='ibutton1' icon='icon-practice' onclick='menus_lite' value='Practice' />";
        m += "<tr><td><td><input type='button' class='ibutton1' icon='icon-mods' onclick='menus_mods' value='Mods' />";
    } else {
        m += "<tr><td><td><input type='button' class='ibutton1' icon='icon-play' onclick='menus_lite' value='Play' />";
    }
    m += "<tr><td><td><input type='button' class='ibutton1' icon='icon-settings' onclick='menus_settings' value='Settings' />";
    if (given) {
        m += "<tr><td><td><input type='button' class='ibutton1' icon='icon-forums' onclick='forums' value='Forums' />";
        m += "<tr><td><td><input type='button' class='ibutton1' icon='icon-review' onclick='review' value='Review' />";
    }
    m += "<tr><td><td><input type='button' class='ibutton1' icon='icon-quit' onclick='quit' value='Quit' /></table>"
         "<tr><td>&nbsp;<tr><td><h4>$VERSION</h4></table>";
    return str_replace(m, "$VERSION", _get_game_version_info());
}

void MenusMain::init() {
    // Armed once; on a later return to the menu the column stays where loop had brought it.
    if (first_show == 1) {
        elapsed = 0;
        slide = 1280.0f;
        first_show = 0;
    }
    mods_deinit(game);
    game.audio.play_music("mus-menu");
    gui = Container();
    menus_add_page(gui, html2gui(menus_main_markup(preboard_get(), game_get_sh()), var(4, 0)));
    Widget* about = mk_corner_icon("", "icon-about", 0, 24, 10, menus_result("onclick", "menus_about"));
    about->style.loop();
    about->resize();
    // Must follow the page's box, since paint finds the two by their index in gui.children.
    gui.add(about, game_get_sw() - 44, game_get_sh() - 44);

    // The demo runs behind the menu; the player's last picked mod stays remembered.
    game.mod_select.builtin = 0;
    std::string remembered = game.mod_select.path;
    // mods_restart runs between this line and the restore, so it sees the demo's path.
    game.mod_select.path = driver_data_fname("mod_demo.lua");
    mods_restart(game, 1, var(4, 0));
    game.mod_select.path = remembered;
    ui_init(game.world, game.ui, 0);
    ui_reset_all(game.world, game.ui);
    ui_calc_trans(game.world, game.ui);
}

void MenusMain::loop(float dt) {
    elapsed += dt;
    // Held for two seconds, then cut by a twentieth each frame: 1280 falls to about 127 after 45
    // frames.
    if (elapsed > 2.0f) slide *= 0.95f;
    gui.loop();
    game.ui.layout = 1;
    ui_loop(game.world, game.ui);
    if (game.runner) game.runner->loop(dt);
    mods_loop(game);
    sys_loop(game.world, dt, 1);
}

void MenusMain::paint() {
    gfx_set_size(game_get_sw(), game_get_sh());
    gfx_clear();
    gfx_ortho();
    bkgr_paint(game.world);
    // Set anew after each painter, so the next layer does not depend on the view the last one
    // left.
    gfx_ortho();
    sys_paint(game.world, game.ui, 0, 0);
    gfx_ortho();
    if (gui.children.size() >= 2) {
        Widget* box = gui.children[0];
        Widget* about = gui.children[1];
        // The icon fades in as the column settles: at 1280 the sum is -385 and is clamped to 0, at
        // 510 it reaches 0, and at 100 it is 205.
        int alpha = static_cast<int>(255.0f - slide * 0.5f);
        box->y = skip ? 0 : slide;
        about->style.base().bg_alpha = skip ? 255 : (alpha < 0 ? 0 : alpha);
    }
    gui.resize();
    gui.paint();
}

// A login of this player has been accepted before, or an OrvaneID is entered: PLAY logs in at once.
static bool _menus_login_at_once(Game& game) { return game.settings.name[0] || game.settings.logged_in_before; }

// The player's way into online play: a new player gets the first game, anyone else the login.
static std::string _menus_login_target(Game& game) {
    if (_menus_login_at_once(game)) return "menus_login";
    std::string save = driver_cloud_load("mod_practice.bin");
    if (save.empty()) return "menus_first";
    var d;
    // A save that is no map, or has no numeric rank, still leads to the login and not to the first
    // game.
    if (json_decode(d, save.c_str(), static_cast<int>(save.size())) != 0 || d.__type__() != 4) return "menus_login";
    if (!d.__has__(var("rank")) || d["rank"].__type__() != 1) return "menus_login";
    // Rank 1 or lower goes to the first game, rank 2 and up to the login.
    return static_cast<double>(d["rank"]) <= 1 ? "menus_first" : "menus_login";
}

void MenusMain::event(Event e) {
    if (e.type == MENUS_EVT_KEYDOWN && e.key == MENUS_KEY_ESCAPE) {
        game.quit = 1;
    } else if (e.type == MENUS_EVT_UP) {
        // The event still goes on to gui, so the release that ends the slide can also press a
        // button.
        skip = 1;
    }
    var r = gui.event(&e);
    if (menus_notice_close(gui, r)) return;
    std::string v = menus_click_value(r);
    if (!v.empty()) act(v);
}

void MenusMain::act(const std::string& v) {
    if (v == "quit") {
        // The button sends an event of type 1 through game.event, while Escape sets game.quit
        // directly.
        Event quit{};
        quit.type = 1;
        game.event(quit);
        return;
    }
    if (v == "forums" || v == "review") {
        // The product's page: the platform overlay when it runs, else the system browser.
        std::string url = menus_web_url(game, v == "forums" ? "/ov/community.php" : "/ov/store.php");
        if (url.empty()) {
            ryn_iprintf("%s: no web host set\n", v.c_str());
            menus_notice(game, gui, MENUS_NO_WEB_PAGES);
        } else if (v == "forums" || driver_open_url_steam(url.c_str()) == -1) {
            // Forums comes straight here; review does so only when the platform call returns -1.
            game.video.open_url(url.c_str());
        }
        return;
    }
    // Other click values, such as menus_lite and menus_settings, are screen names and go to the
    // stack as they are.
    std::string target = v;
    if (v == "news" || v == "menus_play") {
        // MenusNews::init reads both settings: 1 keeps the news page up, while 0 with news at 0
        // sends the player on to menus_play.
        game.settings.news_selection = v == "news" ? 1 : 0;
        game.settings.news = 0;
        // Online play goes through the web host; without one the new player's practice path is all there is.
        target = menus_web_host_set(game) ? _menus_login_target(game) : "menus_first";
    }
    // Opens the login screen before logging in. A player with no name and no earlier login, sent
    // here by a rank 2 save, only gets the screen.
    if (target == "menus_login" && _menus_login_at_once(game)) {
        game.view.push("menus_login", 2);
        game.do_login();
        return;
    }
    ryn_iprintf("%s / %s\n", target.c_str(), game.view.cur);
    // Keeps the current screen from being pushed on top of itself.
    if (target != game.view.cur) game.view.push(target.c_str(), 2);
}
