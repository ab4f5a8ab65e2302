// The settings pages: the tab row, the entry screens, and the audio, video, control, more and
// extreme pages. Each page reads its inputs back into the Settings block every frame and saves the
// block when it is left; the world keeps running meanwhile when a game is connected.
#include "menus_settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "game.h"
#include "html2gui.h"
#include "menus.h"
#include "orvane_misc.h"
#include "preboard.h"
#include "ryn_driver.h"

// ---------------------------------------------------------------- tab row

std::string settings_tabs_markup(Game& game, const char* page) {
    std::string m = "<table width=320><tr>";
    // Counts the cells of the row, because the width is shared out evenly at the end. Audio,
    // Video, Control and More are the fixed 4, while Account and Extreme each raise the count when
    // they are added. A new button has to raise it too, or the row grows wider than the screen.
    int tabs = 4;
    const bool account = menus_do_account(game);
    if (account) {
        m += "<td><input type='button' icon='icon-account' value='Account' onclick='tab:settings:account' "
             "name='tab:settings:account' class='tab' pseudo='first' width=$WIDTH height=$HEIGHT  />";
        tabs = 5;
    }
    m += "<td><input type='button' icon='icon-audio' value='Audio' onclick='tab:settings:audio'  "
         "name='tab:settings:audio' class='tab' ";
    // The leftmost button carries pseudo='first'. That is Account when it is offered and Audio
    // otherwise, so exactly one button has it.
    if (!account) m += " pseudo='first' ";
    m += " width=$WIDTH  height=$HEIGHT  />";
    m += "<td><input type='button' icon='icon-video' value='Video' onclick='tab:settings:video' "
         "name='tab:settings:video' class='tab' width=$WIDTH  height=$HEIGHT  />";
    // The Extreme tab depends on the player's name: it is offered only while the first character
    // of the stored name is the marker.
    if (game.settings.name[0] == SETTINGS_EXTREME_MARKER) {
        m += "<td><input type='button' icon='icon-clans' value='Extreme' onclick='tab:settings:extreme' "
             "name='tab:settings:extreme' class='tab' width=$WIDTH  height=$HEIGHT  />";
        tabs += 1;
    }
    m += "<td><input type='button' icon='icon-controls' value='Control' onclick='tab:settings:controls' "
         "name='tab:settings:controls' class='tab' width=$WIDTH  height=$HEIGHT /><td><input type='button' "
         "value='More' icon='icon-more' onclick='tab:settings:options'  name='tab:settings:options' class='tab'  "
         "width=$WIDTH  height=$HEIGHT  pseudo='last' />";
    m += "</tr></table>";
    // Integer division, so a remainder is left unused at the right: a screen 480 wide gives 4 tabs
    // 120 each, 5 tabs 96 and 6 tabs 80, while 6 tabs on 320 get 53 each and leave 2 over.
    m = str_replace(m, "$WIDTH", std::to_string(game_get_sw() / tabs));
    // The current tab is found by its text, name directly followed by class with one space
    // between, and its class becomes 'tab0'. Each button above must keep that exact spelling, or
    // its page opens with no tab marked. The name is part of the search because class='tab' alone
    // would match the whole row.
    const std::string tab = std::string("name='tab:settings:") + page + "' class='tab";
    return str_replace(m, tab + "'", tab + "0'");
}

// Works on a gui that already holds the background and bar, as build prepares it. The buttons'
// names double as their lookup keys: page "audio" is focused through the widget
// "tab:settings:audio".
void settings_tabs_init(Game& game, Container& gui, const char* page) {
    Box* box = new Box(html2gui(settings_tabs_markup(game, page), var(4, 0)));
    gui.add(box, 0, 0);
    box->style.loop();
    box->resize();
    box->style.base().w = static_cast<float>(game_get_sw());
    Widget* current = gui.find((std::string("tab:settings:") + page).c_str());
    // The page's own tab can be absent, for example "extreme" when the name lacks the marker or
    // "account" when accounts are not offered. The row is then shown without a focus.
    if (current) current->_focus();
}

// ---------------------------------------------------------------- entry screens

void MenusSettings::init() {
    // Goes to the login screen when the preboard state is PREBOARD_GIVEN and to the audio page in
    // any other state. The screen builds nothing of its own, so its gui stays empty.
    game.view.next(preboard_get() == PREBOARD_GIVEN ? "menus_login" : "menus_settings_audio", -1);
}

// Unlike MenusSettings, this entry does not look at the preboard state and goes straight to the
// audio page.
void MenusSettingsPopup::init() { game.view.next("menus_settings_audio", -1); }

// The target of the Account tab. The account page is the login screen itself, so there is no
// MenusSettingsPage for it.
void MenusSettingsAccount::init() { game.view.next("menus_login", 2); }

// ---------------------------------------------------------------- shared page parts

// A widget's value as the Settings block keeps it: truncated toward zero.
static int _settings_int(Widget* w) { return gui_trunc(w->get_value().__num__()); }

// Starts from a fresh Container, so widget pointers taken before the call are stale after it. An
// init has to call this first and only then look up its inputs and fill them, since values set
// earlier would go with the old tree.
void MenusSettingsPage::build(Widget* tree, bool scroll) {
    gui = Container();
    menus_tabs_init_popup(game, gui, "settings", 1);
    settings_tabs_init(game, gui, page);
    Widget* frame = tree;
    if (scroll) {
        frame = menus_scrollbox(tree, 0, -88);
    } else {
        frame = new Box(tree);
        frame->style.base().w = static_cast<float>(game_get_sw());
        // The 88 is the 44 of the tab row above plus 44 kept free at the bottom. On a screen 480
        // high the frame is 392 high and, placed at 44, ends at 436. The offset in the add call
        // below and the -88 of the scroll frame follow the same sum, so they have to change
        // together.
        frame->style.base().h = static_cast<float>(game_get_sh() - 88);
    }
    gui.add(frame, 0, 44);
    frame->style.loop();
    frame->resize();
}

// The loops of the pages only change the block in memory; this is where an edit is saved. A page
// that overrides deinit must still call this one.
void MenusSettingsPage::deinit() { game.settings.save(); }

void MenusSettingsPage::paint() { menus_paint_gui(gui); }

// The gui sees the event first, and its result is what the tab handler acts on. A page that needs
// the result as well overrides this and must pass it on itself, as the audio page does, or its
// tabs and bar stop responding.
void MenusSettingsPage::event(Event e) { menus_tabs_handle(game, e, gui.event(&e)); }

// ---------------------------------------------------------------- audio

void MenusSettingsAudio::init() {
    build(html2gui("<table class='box'><tr><td><p>Music Volume</p><td><input type='slider' low='0' high='100' step=1 "
                   "name='music' onchange='music' /><tr><td><p>SFX Volume</p><td><input type='slider' low='0' "
                   "high='100' step=1 name='sfx' onchange='sfx' /></table>",
                   var(4, 0)),
          false);
    // The sliders have to hold the stored volumes before the first loop, which copies them back
    // into the block; without this step the sliders' starting values would overwrite the player's
    // settings.
    if (Widget* w = gui.find("sfx")) w->set_value(var(game.settings.sfx));
    if (Widget* w = gui.find("music")) w->set_value(var(game.settings.music));
}

void MenusSettingsAudio::loop(float dt) {
    gui.loop();
    if (Widget* w = gui.find("sfx")) game.settings.sfx = _settings_int(w);
    if (Widget* w = gui.find("music")) {
        int music = _settings_int(w);
        // The sound volume is simply stored each frame, but the music volume needs a reset to take
        // effect, so it is compared first and the reset runs only on a real change. The new value
        // is stored before the reset, so the next frame finds the two equal and does nothing.
        if (music != game.settings.music) {
            game.settings.music = music;
            game.audio.volume_reset();
        }
    }
    settings_loop(game, dt);
}

void MenusSettingsAudio::event(Event e) {
    var r = gui.event(&e);
    // The result is checked to be a table, and each key to be present, before it is read, since an
    // event may yield something else. Only the sound slider answers with a ping, so the player
    // hears an effect while adjusting it; the music slider gets none.
    if (r.__type__() == 4 && r.__has__(var("type")) && r["type"] == "onchange" && r.__has__(var("value")) &&
        r["value"] == "sfx")
        _sfx_play("ping");
    menus_tabs_handle(game, e, r);
}

// ---------------------------------------------------------------- video

static const int SETTINGS_VRES_TABLE[][2] = {{480, 320},  {640, 480},  {640, 640},   {640, 960},   {1136, 640},
                                             {800, 600},  {1024, 768}, {1280, 720},  {1600, 900},  {1920, 1080}};

// Fills at most max entries of out, which must have room for that many, and returns how many were
// written. Sorting comes before the cut, so a small max drops the smallest sizes.
int settings_vres_sizes(int out[], int max) {
    std::vector<int> sizes;
    for (const auto& s : SETTINGS_VRES_TABLE) {
        // Packs a size into one int that can serve as an option value: 480x320 becomes 480 * 65536
        // + 320 = 31457600. Dividing by 65536 gives back the width and the remainder gives the
        // height, which therefore must stay below 65536.
        int v = s[0] * 65536 + s[1];
        if (std::find(sizes.begin(), sizes.end(), v) == sizes.end()) sizes.push_back(v);
    }
    // Sorting by the packed number would order by width alone. 1136x640 packs higher than
    // 1024x768, yet has 727040 pixels against 786432 and so comes after it.
    auto area = [](int v) { return static_cast<long long>(v / 65536) * (v % 65536); };
    std::stable_sort(sizes.begin(), sizes.end(), [&](int a, int b) { return area(a) > area(b); });
    int n = std::min<int>(max, static_cast<int>(sizes.size()));
    for (int i = 0; i < n; i++) out[i] = sizes[i];
    return n;
}

std::string settings_video_markup(int sw, bool account) {
    // How many option cells of about 90 fit beside a margin of 44, and at least one so that the
    // remainder taken below never divides by zero. A width of 480 gives 436 / 90 = 4, and 640
    // gives 6.
    int cols = std::max(1, (sw - 44) / 90);
    std::string m =
        "<table><tr><td align=left><h2 class='header'>Mode</h2><tr><td class='box'><table><tr><td><input "
        "type='option' name='vfull' value='1' title='Fullscreen' /><td><input type='option' name='vfull' "
        "value='-1' title='Windowed' /></table><tr><td><p>&nbsp;</p>";
    m += "<tr><td align=left><h2 class='header'>Font Size</h2><tr><td class='box'><table><tr><td><input "
         "type='option' name='vsize' value='320' title='X-Large' /><td><input type='option' name='vsize' "
         "value='400' title='Large' /><td><input type='option' name='vsize' value='480' title='Medium' />";
    // The six font sizes need six columns; on anything narrower they break into two rows of three.
    if (cols <= 5) m += "<tr>";
    m += "<td><input type='option' name='vsize' value='640' title='Small' /><td><input type='option' "
         "name='vsize' value='800' title='X-Small' /><td><input type='option' name='vsize' value='960' "
         "title='Tiny' /></table><tr><td><p>&nbsp;</p>";
    m += "<tr><td align=left><h2 class='header'>Resolution</h2><tr><td class='box'><table>$VRES</table>"
         "<tr><td><p>&nbsp;</p>";
    if (account) {
        m += "<tr><td align=left><h2 class='header'>Game Size</h2><tr><td class='box'><table><tr><td><input "
             "type='option' name='gsize' value='320' title='23 Planets' /><td><input type='option' name='gsize' "
             "value='640' title='48 Planets' /></table><tr><td><p>&nbsp;</p>";
    }
    m += "<tr><td align=left><h2 class='header'>Quality</h2><tr><td class='box'><table><tr><td><input "
         "type='option' name='vquality' value='-1' title='Battery' width=60 /><td><input type='option' "
         "name='vquality' value='1' title='Good' width=60  /><td><input type='option' name='vquality' value='2' "
         "title='Better' width=60  /><td><input type='option' name='vquality' value='3' title='Best' width=60  "
         "/></table><tr><td><p>&nbsp;</p></table>";
    std::string vres = "<tr><td><input type='option' name='vres' value='-1' title='Auto' />";
    int sizes[23];
    int n = settings_vres_sizes(sizes, 23);
    for (int i = 1; i <= n; i++) {
        int v = sizes[i - 1];
        char title[32];
        snprintf(title, sizeof(title), "%dx%d", v / 65536, v % 65536);
        // Auto takes cell 0, so size i sits in cell i and a row starts whenever i is a multiple of
        // cols. With 4 columns the first row holds Auto and sizes 1 to 3, the second sizes 4 to 7,
        // the third 8 to 10.
        if (i % cols == 0) vres += "<tr>";
        vres += "<td><input type='option' name='vres' value='" + std::to_string(v) + "' title='" + title + "' />";
    }
    return str_replace(m, "$VRES", vres);
}

void MenusSettingsVideo::init() {
    build(html2gui(settings_video_markup(game_get_sw(), menus_do_account(game)), var(4, 0)), true);
    Settings& s = game.settings;
    if (Widget* w = gui.find("vfull")) w->set_value(var(s.vfull));
    if (Widget* w = gui.find("vres")) w->set_value(var(s.vres));
    if (Widget* w = gui.find("vsize")) w->set_value(var(s.vsize));
    if (Widget* w = gui.find("vquality")) w->set_value(var(s.vquality));
    // The game size inputs exist only when accounts are offered; otherwise the lookup finds
    // nothing and the stored value stays as it is.
    if (Widget* w = gui.find("gsize")) w->set_value(var(s.gsize));
}

void MenusSettingsVideo::loop(float dt) {
    gui.loop();
    Settings& s = game.settings;
    // Runs parallel to names, and the order matters: the first three entries, mode, resolution and
    // font size, need the video restarted, while quality and game size are only stored.
    int32_t* fields[] = {&s.vfull, &s.vres, &s.vsize, &s.vquality, &s.gsize};
    const char* names[] = {"vfull", "vres", "vsize", "vquality", "gsize"};
    bool video = false;
    for (int i = 0; i < 5; i++) {
        Widget* w = gui.find(names[i]);
        if (!w) continue;
        int v = _settings_int(w);
        if (v == *fields[i]) continue;
        *fields[i] = v;
        if (i < 3) video = true;
    }
    // Waits until all five fields are read, so several changes cost one restart. The restart does
    // not repeat, because init fills the new inputs from the values just stored and the next frame
    // sees no difference.
    if (video) {
        // Rebuilds this very page (deinit and init): no widget of the old tree may be touched after.
        game.do_chvideo();
        return;
    }
    settings_loop(game, dt);
}

// ---------------------------------------------------------------- more and control

const char* const SETTINGS_OPTIONS_MARKUP =
    "<table class='box'><tr><td><table><tr><td><p align=center>Drag<br/>and Drop</p><td align=left><input "
    "type='toggle' width=64 name='ui_drag_drop' /><tr><td><p align=center>Box Select</p><td align=left><input "
    "type='toggle' width=64 name='ui_box' /><tr><td><p align=center>Double Tap<br/>Select All</p><td "
    "align=left><input type='toggle' width=64 name='ui_double_select'/><tr><td><p align=center>Right-Click<br/>"
    "Required</p><td align=left><input type='toggle' width=64 name='ui_right_only' /></table></table>";

// Each input's name must equal a key in SETTINGS_UI_KEYS, since that is the only link between a
// toggle and its field; a name without a key would show an input that changes nothing. The percent
// slider runs from 5 to 100 in steps of 5.
const char* const SETTINGS_CONTROLS_MARKUP =
    "<table class='box'><tr><td><table><td colspan=1><p align=center>Default<br/>Percent</p><td colspan=1 "
    "align=center><input type='slider' low='5' high='100' step=5 name='ui_percent' /></table><tr><td><table><tr>"
    "<td><p align=center>Left-Handed<br/>Mode</p><td align=left><input type='toggle' width=64 name='ui_lefty' />"
    "<tr><td><p align=center>Color-Blind<br/>Mode</p><td align=left><input type='toggle' width=64 "
    "name='ui_colorblind' /><tr><td><p align=center>Percent<br/>Slider</p><td align=left><input type='toggle' "
    "width=64 name='ui_slider' /></table></table>";

// The fourteen named options in their order in the block.
static const struct {
    // Also the name of the input in the page markup.
    const char* key;
    int32_t SettingsUI::*field;
} SETTINGS_UI_KEYS[14] = {
    {"ui_box", &SettingsUI::ui_box},
    {"ui_double_select", &SettingsUI::ui_double_select},
    {"ui_double_reinforce", &SettingsUI::ui_double_reinforce},
    {"ui_nonplayer_select", &SettingsUI::ui_nonplayer_select},
    {"ui_percent", &SettingsUI::ui_percent},
    {"ui_scroll", &SettingsUI::ui_scroll},
    {"ui_wheel_invert", &SettingsUI::ui_wheel_invert},
    {"ui_slider", &SettingsUI::ui_slider},
    {"ui_num_chat", &SettingsUI::ui_num_chat},
    {"ui_right_only", &SettingsUI::ui_right_only},
    {"ui_drag_drop", &SettingsUI::ui_drag_drop},
    {"ui_lefty", &SettingsUI::ui_lefty},
    {"ui_multitouch", &SettingsUI::ui_multitouch},
    {"ui_colorblind", &SettingsUI::ui_colorblind},
};

// The page shown as More is called "options" in the code, and this name must match its tab's
// "tab:settings:options".
MenusSettingsOptions::MenusSettingsOptions(Game& owner)
    : MenusSettingsUI(owner, "options", SETTINGS_OPTIONS_MARKUP) {}
MenusSettingsControls::MenusSettingsControls(Game& owner)
    : MenusSettingsUI(owner, "controls", SETTINGS_CONTROLS_MARKUP) {}

void MenusSettingsUI::init() {
    build(html2gui(markup, var(4, 0)), true);
    for (const auto& k : SETTINGS_UI_KEYS) {
        // Both pages walk the whole table, and a key with no input on the current page is skipped.
        // ui_lefty is found on the Control page only, and ui_scroll on neither.
        if (Widget* w = gui.find(k.key)) w->set_value(var(game.settings.ui.*k.field));
    }
}

void MenusSettingsUI::loop(float dt) {
    gui.loop();
    for (const auto& k : SETTINGS_UI_KEYS) {
        // An option that is not on this page keeps its value, as nothing is written without an
        // input. No comparison is needed here, because a change triggers no further work.
        if (Widget* w = gui.find(k.key)) game.settings.ui.*k.field = _settings_int(w);
    }
    settings_loop(game, dt);
}

// ---------------------------------------------------------------- extreme

std::string settings_extreme_markup() {
    std::string m =
        "<table><tr><td><p class='box3' width=280 align=center>WARNING: FOR EXTREME USERS ONLY.</p><tr><td>&nbsp;"
        "<tr><td><table class='box' xwidth=160><tr><td><p align=center>Debug HUD</p><td align=left><input "
        "type='toggle' width=64 name='x_hud' /><tr><td><p align=center>Retro GFX</p><td align=left><input "
        "type='toggle' width=64 name='x_retro' /><tr><td><p align=center>Hide Pause</p><td align=left><input "
        "type='toggle' width=64 name='x_pause' /><tr><td><p align=center>Screenshot</p><td align=left><input "
        "type='toggle' width=64 name='x_hide' /></table><tr><td>&nbsp;<tr><td><p class='box2' width=280 "
        "align=center>EXTREME INFO:<br/>$RES<br/>$VER</p></table>";
    int w = 0, h = 0;
    driver_get_size(&w, &h);
    float scale = driver_get_scale();
    char res[96];
    // Shows the driver's size multiplied by its scale and cut to whole pixels: 800 by 600 at a
    // scale of 1.5 reads "1200x900 (1.500x)". The text is made once per build of the page and does
    // not follow later changes.
    snprintf(res, sizeof(res), "%dx%d (%.3fx)", static_cast<int>(w * scale), static_cast<int>(h * scale),
             static_cast<double>(scale));
    m = str_replace(m, "$RES", res);
    return str_replace(m, "$VER", _get_game_version_info());
}

// Works like SETTINGS_UI_KEYS, but the fields lie in Settings itself rather than in its ui block.
// Inputs are found by name, so the order here need not follow the page.
static const struct {
    const char* key;
    int32_t Settings::*field;
} SETTINGS_EXTREME_KEYS[4] = {
    {"x_hud", &Settings::x_hud},
    {"x_retro", &Settings::x_retro},
    {"x_hide", &Settings::x_hide},
    {"x_pause", &Settings::x_pause},
};

void MenusSettingsExtreme::init() {
    build(html2gui(settings_extreme_markup(), var(4, 0)), true);
    for (const auto& k : SETTINGS_EXTREME_KEYS) {
        // Must run before the first loop, which would otherwise write the toggles' starting states
        // over the stored flags.
        if (Widget* w = gui.find(k.key)) w->set_value(var(game.settings.*k.field));
    }
}

void MenusSettingsExtreme::loop(float dt) {
    gui.loop();
    for (const auto& k : SETTINGS_EXTREME_KEYS) {
        if (Widget* w = gui.find(k.key)) game.settings.*k.field = _settings_int(w);
    }
    settings_loop(game, dt);
}
