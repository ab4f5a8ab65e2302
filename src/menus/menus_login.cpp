// The login and account creation screens: their forms, the per-frame copy of the form into the
// Settings block, the buttons' requests, the "One moment..." notice and the save when left.
#include "menus_login.h"

#include <cctype>
#include <cstring>

#include "game.h"
#include "game_web.h"
#include "html2gui.h"
#include "login_keys.h"
#include "menus.h"
#include "menus_settings.h"
#include "namegen.h"
#include "ryn_json.h"
#include "ryn_log.h"
#include "ryn_md5.h"

// Builds the sign-in and account forms as markup, turns them into widgets in gui and keeps their
// text in step with the Settings block. place_form fills the fields from Settings and notes their
// text in shown; loop then writes back a field only when its text departs from shown. The creation
// request is therefore built from Settings, not from the widgets. Widgets are looked up by name,
// so the names in the markup and in MENUS_LOGIN_FIELDS must agree.
static const char* const MENUS_POLICY_SENTENCE = "* By playing Orvane you agree to the policies of the Orvane web site.";

// Ends with two closing table tags: one for its own inner table and one for the outer table that
// both callers leave open. It must therefore come last in a form.
static std::string _menus_policy_row() {
    return std::string("<tr><td><p>&nbsp;</p><tr><td><table><tr><td><p width=200 align=center>") +
           MENUS_POLICY_SENTENCE +
           "</p><td><input type='button' onclick='policy' class='button2' width=100 tabindex=-2><h3>View "
           "Policies</h3></input></table></table>";
}

std::string menus_login_markup(const char* name, const char* user_id) {
    std::string m = "<table>";
    // The qname field exists only while no name is stored, which is why place_form tests for it
    // and loop rebuilds the screen when the name is emptied.
    if (!name[0]) {
        m += "<tr><td align=left><h2 class='header'>Quick Play</h2></td><tr><td><table class='box' width='290'><tr>"
             "<td><table><tr><td width=100><p>Auto-Name</p><td><input type='text' name='qname' width=160 "
             "tabindex=10 maxlength=16 background='gui-input1:#777777' disabled=1/></table><tr><td><table><tr><td>"
             "<img src='blank' width=100 height=1/><td><input type='button' onclick='qlogin' width=100 tabindex=30 "
             "class='button1' ><h3>Play*</h3></input></table></table><tr><td><p>&nbsp;</p><tr><td><p width=300 "
             "align=center>To sign in on multiple devices and get a<br/>custom name, upgrade to a OrvaneID.</p><tr>"
             "<td><p>&nbsp;</p>";
    }
    m += "<tr><td align=left><h2 class='header'>OrvaneID</h2></td><tr><td><table class='box' width='290'><tr><td>"
         "<table><tr><td width=100><p>OrvaneID</p><td><input type='text' name='name' width=160 tabindex=10 "
         "maxlength=12 /><tr><td width=100><p>Password</p><td><input type='password' name='passwd' width=160 "
         "tabindex=20 maxlength=63 /></table><tr><td><table><tr>";
    // The creation button is left out only when both texts are set; a blank image then holds its
    // column, so Play stays in place. A name with an empty user id still offers creation.
    if (name[0] && user_id[0]) {
        m += "<td><img src='blank' width=100 height=1/>";
    } else {
        m += "<td><input type='button' class='button2' onclick='create' width=100 tabindex=-1 ><h3 "
             "align=center>Create OrvaneID</h3></input>";
    }
    m += "<td><input type='button' onclick='login' width=100 tabindex=30 class='button1' ><h3>Play*</h3></input>"
         "</table></table>";
    return m + _menus_policy_row();
}

std::string menus_create_markup() {
    return std::string(
               "<table><tr><td class='box2'><p width=280 align=center>Your Orvcoins and progress will be transferred "
               "from your Auto-Name account to your OrvaneID account.</p><tr><td><p>&nbsp;</p><tr><td align=left><h2 "
               "class='header'>Create OrvaneID</h2></td><tr><td><table class='box' width=290><tr><td><table><tr><td "
               "width=100><p>Auto-Name</p><td><input type='text' name='qname' width=160 tabindex=10 maxlength=16 "
               "background='gui-input1:#777777' disabled=1/><tr><td width=100><p align=center>OrvaneID<br/>(new "
               "name)</p><td><input type='text' name='name' width=160 tabindex=20 maxlength=12 /><tr><td width=100>"
               "<p>Password</p><td><input type='password' name='passwd' width=160 tabindex=30 maxlength=63 /><tr><td "
               "width=100><p>E-mail</p><td><input type='text' name='email' width=160 tabindex=40 maxlength=63 />"
               "</table><tr><td><table><tr><td><img src='blank' width=100 height=1/><td><input type='button' "
               "onclick='create_do' width=100 tabindex=-1 ><h3 align=center>Create OrvaneID*</h3></input></table>"
               "</table>") +
           _menus_policy_row();
}

static bool _menus_is_hex32(const char* s) {
    // The bound must be at least 33: with 32, a text of 40 characters would also report 32 and
    // pass.
    if (strnlen(s, 33) != 32) return false;
    // The cast matters for bytes of 0x80 and up, which a signed char would hand to isxdigit as
    // negative values.
    for (int i = 0; i < 32; i++)
        if (!isxdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

// An empty string means failure, and event then sends nothing. It cannot be mistaken for a result,
// since an encoded map has at least its braces.
std::string menus_create_data(const char* email, const char* passwd, const char* udid) {
    // A device id that is no hex number would leave digits of the bare digest unmasked.
    if (!_menus_is_hex32(udid)) return std::string();
    // Type 4 is the keyed map, the same number that call tests for.
    var data(4, 0);
    data["email"] = var(email);
    data["passwd"] = var(create_passwd_mask(md5_hex(passwd), udid));
    return json_encode(data);
}

// ---------------------------------------------------------------- the form

// The fields the form copies into the Settings block, in the order they are copied.
static const char* const MENUS_LOGIN_FIELDS[3] = {"name", "email", "passwd"};

// The index follows MENUS_LOGIN_FIELDS. The pointer leads to the Settings text itself, so loop can
// write through it.
static char* _menus_login_field(Settings& s, int i) { return i == 0 ? s.name : i == 1 ? s.email : s.passwd; }

// Used for both sides of the comparison in loop, so spaces typed around a name neither count as a
// change nor reach Settings.
static std::string _menus_field_text(Widget* w) { return str_strip(w->get_value().__str__()); }

void MenusLogin::place_form(const std::string& markup) {
    Widget* frame = menus_scrollbox(html2gui(markup, var(4, 0)), 0, -88);
    gui.add(frame, 0, 44);
    frame->style.loop();
    frame->resize();
    Settings& s = game.settings;
    // Display only: qname is not among MENUS_LOGIN_FIELDS, so loop does not copy it back.
    if (Widget* w = gui.find("qname")) w->set_value(var(s.guest_name));
    for (int i = 0; i < 3; i++) {
        // Cleared even when the form lacks the field, as the login form lacks email, so no text of
        // an earlier form lingers.
        shown[i].clear();
        Widget* w = gui.find(MENUS_LOGIN_FIELDS[i]);
        if (!w) continue;
        const char* text = _menus_login_field(s, i);
        // A stored text longer than the field allows (a name from the command line) is shown whole.
        TextInput* input = dynamic_cast<TextInput*>(w);
        int len = static_cast<int>(strlen(text));
        if (input && len > input->max_len) input->max_len = len;
        w->set_value(var(text));
        // Read back from the widget, not taken from text. A stored " ann " is noted as "ann", so
        // loop sees no edit and the setting keeps its spaces.
        shown[i] = _menus_field_text(w);
    }
}

void MenusLogin::init() {
    driver_keyboard_hide();
    game_web_login_keep_first(game);
    Settings& s = game.settings;
    // Generated only when empty, so a rebuild of the screen shows the same name again.
    if (!s.guest_name[0]) settings_set_text(s.guest_name, namegen().c_str());
    gui = Container();
    menus_tabs_init_popup(game, gui, "settings", 1);
    settings_tabs_init(game, gui, "account");
    place_form(menus_login_markup(s.name, s.user_id));
}

void MenusCreate::init() {
    driver_keyboard_hide();
    game_web_login_keep_first(game);
    gui = Container();
    menus_tabs_init_popup(game, gui, "settings", 1);
    settings_tabs_init(game, gui, "account");
    place_form(menus_create_markup());
}

void MenusLogin::deinit() {
    game.settings.save();
    // Left, the screen no longer waits: a late reply must not take the player from wherever they went.
    game_web_abandon(game, game.view.cur);
}

void MenusLogin::paint() { menus_paint_gui(gui); }

void MenusLogin::loop(float dt) {
    (void)dt;
    gui.loop();
    Settings& s = game.settings;
    bool name_cleared = false;
    for (int i = 0; i < 3; i++) {
        Widget* w = gui.find(MENUS_LOGIN_FIELDS[i]);
        if (!w) continue;
        std::string text = _menus_field_text(w);
        if (text == shown[i]) continue;
        // Noted before the test against the setting, so an edit that ends at the stored text is
        // not looked at again next frame.
        shown[i] = text;
        char* field = _menus_login_field(s, i);
        if (text == field) continue;
        // 64 is one more than the largest maxlength in the markup, 63, which leaves a byte for the
        // terminator.
        settings_set_text(field, 64, text.c_str());
        s.logged_in = 0;
        game_settings_sync(game);
        // The rebuild waits until the pass is over. Done here, it would refill the password field
        // from Settings and lose a password changed in the same frame.
        if (i == 0 && text.empty()) name_cleared = true;
    }
    // The Quick Play box and the creation button come back.
    if (name_cleared) init();
}

// Acts on a map whose type is "one_moment" and ignores other requests; the answer is an empty var
// either way. The map test comes first because the key lookups rely on it.
var MenusLogin::call(var request) {
    if (request.__type__() == 4 && request.__has__(var("type")) && request["type"] == "one_moment") one_moment();
    return var();
}

void MenusLogin::one_moment() {
    // With no web host the request has already failed: nothing would ever end the wait.
    if (!menus_web_host_set(game)) {
        menus_notice(game, gui, MENUS_NO_WEB_PLAY);
        return;
    }
    Box* box = new Box(html2gui("<table class='box'><tr><td><p width=240 align=center>&nbsp;<br/>One moment...<br/>"
                                "&nbsp;</p></table>",
                                var(4, 0)));
    StyleRecord& st = box->style.base();
    st.bg_image = gfx_img_load("black");
    st.bg_alpha = 170;
    st.w = static_cast<float>(game_get_sw());
    // Added 44 down, the box ends 44 above the bottom edge: on a screen 480 high it covers 44 to
    // 436, leaving the tab row clear.
    st.h = static_cast<float>(game_get_sh() - 88);
    box->focusable = 1;
    gui.add(box, 0, 44);
    box->style.loop();
    box->resize();
    box->_focus();
}

void MenusLogin::event(Event e) {
    var r = gui.event(&e);
    // The order matters: a click that closes a notice must not also reach the tabs or a form
    // button.
    if (menus_notice_close(gui, r) || menus_tabs_handle(game, e, r) || r.__type__() == 0) return;
    std::string v = menus_click_value(r);
    if (v == "login" || v == "qlogin") {
        game.do_login();
    } else if (v == "policy") {
        menus_open_web_page(game, gui, "/classic/policy.html", "policy");
    } else if (v == "create") {
        game.view.next("menus_create", 2);
    } else if (v == "create_do") {
        game_settings_sync(game);
        std::string data = menus_create_data(game.settings.email, game.settings.passwd, game.settings.udid);
        // Leaves before one_moment, since no request is under way that could end the wait.
        if (data.empty()) {
            ryn_iprintf("create: the device id is not usable\n");
            return;
        }
        // The player waits on this one: a host out of reach ends the wait on the error screen.
        game_web_create(game, data);
        // Called after the request is made, because one_moment takes an unset web host to mean
        // that the request has already failed.
        one_moment();
    }
}
