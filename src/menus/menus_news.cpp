// The news page, the error box, the notice pages and the about screen's credits.
#include "menus_news.h"

#include <cstdio>
#include <cstring>

#include "game.h"
#include "game_audio.h"
#include "html2gui.h"
#include "html2gui_icon.h"
#include "menus.h"
#include "ryn_gfx.h"
#include "ryn_html.h"
#include "ryn_log.h"

// Both text screens take their text from a {type: "content", value: text} request; the text where it
// lies in the request (empty when it is no text), so that a huge one is never copied.
static const std::string* _menus_content(var& request) {
    // Static, so its address outlives the call. It stands for a content request without text,
    // while nullptr means that the request is of another kind.
    static const std::string none;
    if (request.__type__() != 4 || !request.__has__(var("type")) || !(request["type"] == "content")) return nullptr;
    if (!request.__has__(var("value"))) return &none;
    // A reference, not a copy: the pointer returned leads into the request and is good only while
    // the request holds this value.
    var& value = request["value"];
    // The type test guards the cast, since only type 2 is backed by a _var_string.
    return value.__type__() == 2 ? &static_cast<const _var_string*>(value._obj)->value : &none;
}

const char* const MENUS_PAGE_TOO_LARGE = "This page is too large to show.";

// The text comes from a web host: past the page bounds it is never parsed, and the player reads why.
var MenusText::call(var request) {
    const std::string* text = _menus_content(request);
    // Requests of another kind leave the present page as it is.
    if (!text) return var();
    if (html_page_fits(*text)) {
        markup = *text;
    } else {
        ryn_iprintf("page: %zu bytes not shown, past %zu bytes or %d tags\n", text->size(), HTML_PAGE_MAX_BYTES,
                    HTML_PAGE_MAX_TAGS);
        markup = MENUS_PAGE_TOO_LARGE;
    }
    // Runs after markup is set, because init builds the page from it.
    init();
    return var();
}

// Recognises the quit icon's result and the one made for Escape alike, as both come from
// menus_result with the type "quit".
static bool _menus_is_quit(var& r) {
    return r.__type__() == 4 && r.__has__(var("type")) && r["type"] == "quit";
}

void menus_add_quit_icon(Container& gui) {
    Widget* quit = mk_corner_icon("quit", "icon-quit", 170, 24, 10, menus_result("quit", nullptr));
    gui.add(quit, 0, 0);
    quit->style.loop();
    quit->resize();
}

// ---------------------------------------------------------------- news

std::string menus_news_markup(const std::string& page) {
    // The page is markup already and goes in as it stands, inside the first cell of an outer table
    // that the last closing tag ends.
    return "<table><tr><td>" + page +
           "<tr><td><p>&nbsp;</p><tr><td><table><tr><td><p width=200 align=center>"
           "* By playing Orvane you agree to the policies of the Orvane web site.</p><td><input type='button' "
           "onclick='policy' class='button2' width=100 tabindex=-2><h3>View Policies</h3></input></table></table>";
}

void menus_news_follow(Game& game, const std::string& value) {
    ryn_iprintf("value: %s\n", value.c_str());
    // Splits at the first colon: "state:menus_play" gives the scheme "state" and the name
    // "menus_play". A value without a colon is ignored.
    size_t colon = value.find(':');
    if (colon == std::string::npos) return;
    std::string scheme = value.substr(0, colon);
    if (scheme == "state") {
        // The name comes from the server: the stack refuses names that are too long or unknown.
        std::string name = value.substr(colon + 1);
        // A name of exactly GAME_VIEW_NAME_SIZE characters is refused too, as its terminator would
        // need one byte more.
        if (name.empty() || name.size() >= GAME_VIEW_NAME_SIZE || !game.view.find_state(name.c_str())) {
            ryn_iprintf("news: no screen \"%s\"\n", name.c_str());
            return;
        }
        game.view.next(name.c_str(), 2);
    } else if (scheme == "http" || scheme == "https") {
        // The whole value is passed on, scheme included. A value with any other scheme does
        // nothing.
        game.video.open_url(value.c_str());
    }
}

void MenusNews::init() {
    // With no news asked for and none flagged, the screen hands over to menus_play before building
    // anything.
    if (game.settings.news_selection == 0 && game.settings.news == 0) {
        game.view.next("menus_play", 2);
        return;
    }
    gui = Container();
    menus_tabs_init_popup(game, gui, "news", 0);  // the background only
    // No text has come yet: only the background, the quit icon and the Back bar are shown until
    // call stores the text and runs init again.
    if (markup.empty()) {
        menus_add_quit_icon(gui);
    } else {
        var options(4, 0);
        options["p:max-width"] = var(309);
        // The -44 goes with the Back bar, which takes the lowest 44 of the screen.
        Widget* frame = menus_scrollbox(html2gui(menus_news_markup(markup), options), 0, -44);
        gui.add(frame, 0, 0);
        frame->style.loop();
        frame->resize();
    }
    // The button is 10 narrower than the screen, so a width of 480 gives 470.
    std::string bar = str_replace(
        "<table width='100%'><tr><td><input type='button' value='Back' onclick='back' width=$WIDTH  class='tiny1' />",
        "$WIDTH", std::to_string(game_get_sw() - 10));
    // Built with or without text, so the player can go back while the page is still awaited.
    Widget* back = html2gui(bar, var(4, 0));
    back->style.base().w = static_cast<float>(game_get_sw());
    gui.add(back, 0, game_get_sh() - 44);
    back->style.loop();
    back->resize();
}

void MenusNews::event(Event e) {
    var r = gui.event(&e);
    if (menus_notice_close(gui, r) || menus_tabs_handle(game, e, r) || r.__type__() == 0) return;
    if (e.type == MENUS_EVT_KEYDOWN && e.key == MENUS_KEY_ESCAPE) r = menus_result("quit", nullptr);
    if (_menus_is_quit(r)) {
        game.view.pop(2);
        return;
    }
    std::string v = menus_click_value(r);
    if (v.empty()) return;
    if (v == "back") {
        game.view.pop(2);
    } else if (v == "policy") {
        menus_open_web_page(game, gui, "/classic/policy.html", "policy");
    } else {
        // Values other than this screen's own back and policy come from links in the page's
        // markup.
        menus_news_follow(game, v);
    }
}

void MenusNews::paint() { menus_paint_gui(gui); }

// ---------------------------------------------------------------- error

void MenusError::init() {
    gui = Container();
    // The text is placed as markup, so tags in it take effect.
    std::string m = "<table class='error'><tr><td><p width=240 align=center>" + markup +
                    "</p><tr><td><input type='button' value='Continue' onclick='continue'></table>";
    menus_add_page(gui, html2gui(m, var(4, 0)));
}

void MenusError::event(Event e) {
    var r = gui.event(&e);
    if (menus_tabs_handle(game, e, r) || r.__type__() == 0) return;
    // Any click result closes the box whatever its value, so a link inside the text does the same
    // as Continue.
    if (r.__type__() == 4 && r.__has__(var("type")) && r["type"] == "onclick") game.view.pop(2);
}

void MenusError::paint() {
    // The screen underneath is painted first, and the box then goes over it.
    game_view_paint_below(game, 170);
    gui.resize();
    gui.paint();
}

// ---------------------------------------------------------------- notices

void MenusNotice::init() {
    gui = Container();
    menus_tabs_init_popup(game, gui, page, 1);
    // Placed 44 down to leave the tab row free.
    menus_add_page(gui, html2gui(notice, var(4, 0)), 44);
}

void MenusNotice::event(Event e) {
    var r = gui.event(&e);
    // The result is not looked at any further: on a plain notice page only the tabs lead anywhere.
    menus_tabs_handle(game, e, r);
}

void MenusNotice::paint() { menus_paint_gui(gui); }

// Only the page name and markup are given here; MenusNotice::init does the layout. The button's
// value "moustache" must match the one tested in event.
MenusClans::MenusClans(Game& owner)
    : MenusNotice(owner, "clans",
                  "<table><tr><td><img src='logo' width=320 /><tr><td><input type='button' value='Join the ULTIMATE "
                  "MOUSTACHE Clan!' onclick='moustache' /></table>") {}

// Replaces the plain notice handling because this page has a button. A click that closes a notice
// stops there and cannot open the web page again.
void MenusClans::event(Event e) {
    var r = gui.event(&e);
    if (menus_notice_close(gui, r) || menus_tabs_handle(game, e, r) || r.__type__() == 0) return;
    if (menus_click_value(r) == "moustache") menus_open_web_page(game, gui, "/ov/clans.php", "clans");
}

// Text and images only, so the inherited event handling is enough; the store page below works the
// same way.
MenusStats::MenusStats(Game& owner)
    : MenusNotice(owner, "stats",
                  "<table><tr><td><img src='logo' width=320 /><tr><td><p>Thanks for backing Orvane 2!!</p><tr><td><p>"
                  "You are a GRAND ADMIRAL!!!</p><tr><td><img src='rank10' width=120 /><tr><td><p>(in my heart)</p>"
                  "</table>") {}

MenusStore::MenusStore(Game& owner)
    : MenusNotice(owner, "store",
                  "<table><tr><td><img src='logo' width=320 /><tr><td><p>&nbsp;</p><tr><td><p>Buy more awesome .. "
                  "eventually!</p></table>") {}

// ---------------------------------------------------------------- about

static const char* const MENUS_SPACER = "<tr><td><img src='blank' width=1 height=15 />";

std::string menus_about_markup(const std::string& credits) {
    char logo[96];
    snprintf(logo, sizeof(logo), "<tr><td><img src='logo' width='280' height='%d' />", 67);
    std::string m = std::string("<table>") + MENUS_SPACER + logo + MENUS_SPACER;
    size_t at = 0;
    // Takes one line per turn, and the last needs no line feed. A line feed at the very end adds
    // no empty line, since at then equals the size.
    while (at < credits.size()) {
        size_t end = credits.find('\n', at);
        if (end == std::string::npos) end = credits.size();
        std::string line = credits.substr(at, end - at);
        // Drops the carriage return of a file with CRLF line ends, which would otherwise stay in
        // the text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        m += MENUS_SPACER;
        // A line that starts with "<" is taken as markup and kept as it is; any other becomes a
        // centred paragraph, an empty one included.
        if (!line.empty() && line[0] == '<') {
            m += "<tr><td>" + line;
        } else {
            m += "<tr><td><p width=280 align=center>" + line + "</p>";
        }
        // For a last line without a line feed this is one past the size, which ends the loop.
        at = end + 1;
    }
    return m + MENUS_SPACER + "</table>";
}

void MenusAbout::init() {
    game.audio.play_music("mus-galaxy");
    gui = Container();
    menus_tabs_init_popup(game, gui, "about", 0);  // the background only
    // The credits start just below the bottom edge and rise from there.
    scroll_y = static_cast<float>(game_get_sh());
    Box* box = new Box(html2gui(menus_about_markup(driver_data_load("credits.txt")), var(4, 0)));
    box->style.base().w = static_cast<float>(game_get_sw());
    // loop finds the box by this name on every frame.
    box->name = "about";
    gui.add(box, 0, static_cast<int>(scroll_y));
    box->style.loop();
    box->_resize();  // the outer height, which ends the credits, is known before the first paint
    menus_add_quit_icon(gui);
}

void MenusAbout::loop(float dt) {
    // 35 units a second: on a screen 480 high the first line takes about 14 seconds to reach the
    // top.
    scroll_y -= 35.0f * dt;
    Widget* box = gui.find("about");
    if (box) box->y = scroll_y;
    gui.loop();
    // Ends once the lower edge has passed the top. With 480 of screen and credits 1000 high that
    // is 1480 / 35, about 42 seconds.
    if (box && scroll_y < -box->h) game.view.pop(2);
}

void MenusAbout::event(Event e) {
    var r = gui.event(&e);
    // Escape replaces whatever gui returned with a quit result, so key and icon share the one test
    // below.
    if (e.type == MENUS_EVT_KEYDOWN && e.key == MENUS_KEY_ESCAPE) r = menus_result("quit", nullptr);
    if (_menus_is_quit(r)) game.view.pop(2);
}

void MenusAbout::paint() { menus_paint_gui(gui); }
