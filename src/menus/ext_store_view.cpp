// The store screen: the product list from the store reply, the waiting and thank-you notices, the veil
// over the screen below.
#include "ext_store_view.h"

#include <cmath>

#include "ext_store.h"
#include "game.h"
#include "game_video.h"
#include "html2gui.h"
#include "html2gui_scroll.h"
#include "ryn_gfx.h"
#include "ryn_html.h"
#include "ryn_log.h"

// Builds and runs a screen that offers coin packs for sale on top of another screen. init turns
// store_data into markup and the markup into widgets in gui, after marking the packs that the
// purchase service offers. A click comes back through event, which either closes the screen or
// asks for the purchase and swaps the page for a waiting notice. A later "success" through call
// swaps in the thank-you notice. The page and the notices share gui and replace each other whole.
enum { EXT_STORE_VIEW_DICT = 4, EXT_STORE_VIEW_LIST = 3, EXT_STORE_VIEW_PACKS = 100 };

// Reads a key without assuming that d is a dict, so lookups can be chained through a reply of the
// wrong shape: a wrong type or an absent key gives none.
static var _member(var& d, const char* key) {
    var k(key);
    if (d.__type__() != EXT_STORE_VIEW_DICT || !d.__has__(k)) return var();
    return d.__get__(k);
}

// Truncated toward zero and bounded, so that sums of server numbers cannot overflow.
static long long _whole(var v) {
    double n = v.__num__();
    // The bounds below let NaN through, as comparisons with it are false, and converting it to an
    // integer is undefined. With both bounds at 1e15, a sum of two results stays within 2e15, far
    // inside a long long.
    if (std::isnan(n)) return 0;
    if (n > 1e15) n = 1e15;
    if (n < -1e15) n = -1e15;
    return static_cast<long long>(n);
}

std::string ext_store_view_escape(const std::string& text) {
    // The ampersand goes first, or it would escape the entities made by the later steps: "<" would
    // end as "&amp;lt;" instead of "&lt;".
    std::string s = str_replace(text, "&", "&amp;");
    s = str_replace(s, "<", "&lt;");
    s = str_replace(s, ">", "&gt;");
    s = str_replace(s, "'", "&apos;");
    return str_replace(s, "\"", "&quot;");
}

std::string ext_store_view_coins(var coins) {
    // The added dot marks the end of the number, so only the last three zeros match: "25000."
    // becomes "25,000", while "500." has no match and just loses its dot again. Only one comma is
    // placed and only before "000", so 1500 stays "1500".
    std::string s = str_replace(coins.__str__() + ".", "000.", ",000");
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// Marks the packs the purchase service offers as ready, with its price.
static void _ext_store_view_products(var& data, var products) {
    // ext_store_call answers none while no service is connected, so this returns here and a pack's
    // "ready" is whatever the store reply holds.
    if (products.__type__() != EXT_STORE_VIEW_LIST && products.__type__() != EXT_STORE_VIEW_DICT) return;
    var packs = _member(data, "data");
    if (packs.__type__() != EXT_STORE_VIEW_DICT) return;
    var key, p, k2, d;
    // A list yields its products through __next__, a dict through __pair__, where the key is
    // ignored.
    for (var it(products.__iter__()); products.__type__() == EXT_STORE_VIEW_LIST ? it.__next__(p) : it.__pair__(key, p);) {
        var id = _member(p, "id");
        for (var jt(packs.__iter__()); jt.__pair__(k2, d);) {
            if (d.__type__() != EXT_STORE_VIEW_DICT || !_member(d, "id").__eq__(id)) continue;
            // d refers to the same dict that store_data holds, which is how ext_store_view_markup
            // sees the flag and the price afterwards.
            d.__set__(var("ready"), var(true));
            d.__set__(var("price"), _member(p, "price"));
        }
    }
}

std::string ext_store_view_markup(var store_data) {
    long long recent = _whole(_member(store_data, "recent"));
    long long limit = _whole(_member(store_data, "limit"));
    std::string header = _member(store_data, "header").__str__();
    std::string footer = _member(store_data, "footer").__str__();
    var packs = _member(store_data, "data");
    std::string m = "<table>";
    m += "<tr><td class='box2'><h4 width=280 align=center>" + header + "</p>";
    m += "<tr><td>&nbsp;";
    m += "<tr><td><table>";
    int listed = 0;
    // Packs are looked up under the text keys "1" to "100", which fixes their order on the page. A
    // gap in the numbers is skipped and does not end the list.
    for (int i = 1; i <= EXT_STORE_VIEW_PACKS; i++) {
        var pack = _member(packs, std::to_string(i).c_str());
        if (pack.__type__() != EXT_STORE_VIEW_DICT || !_member(pack, "ready").__bool__()) continue;
        var coins = _member(pack, "coins");
        // Leaves out a pack that would take the buyer past the limit. With recent 4000 and limit
        // 5000, a pack of 1000 reaches exactly 5000 and is listed, one of 2000 is not.
        if (recent + _whole(coins) > limit) continue;
        // listed counts only the packs shown, so rows stay paired when some are skipped: packs 1,
        // 3 and 4 give one row with 1 and 3, then one with 4.
        if (listed % 2 == 0) m += "<tr>";
        listed++;
        // The pack's id is the button's click value, and event hands it on as the pack to buy.
        m += "<td><input type='button' onclick='" + ext_store_view_escape(_member(pack, "id").__str__()) +
             "' class='xicon1' width=1 height=120><table width=120>";
        m += "<tr><td background='white:#444444' height=32><h3>" + ext_store_view_escape(_member(pack, "price").__str__()) +
             "</h3>";
        m += "<tr><td><img src='blank' width=1 height=5 />";
        m += "<tr><td><div font='font-gui:12'>" + ext_store_view_escape(_member(pack, "title").__str__()) + "</div>";
        m += "<tr><td height=50 valign=center><img src='coin' width=40 height=40 />";
        m += "<tr><td background='white:#444444' height=32><table><tr>";
        m += "<td><h3>" + ext_store_view_escape(ext_store_view_coins(coins)) + "&nbsp;</h3>";
        m += "<td><img src='coin' width=24 height=24 />";
        m += "</table>";
        m += "</table></button>";
    }
    m += "</table>";
    m += "<tr><td>&nbsp;";
    m += "<tr><td class='box2'><h4 width=280 align=center>" + footer + "</p>";
    m += "<tr><td>&nbsp;";
    m += "<tr><td><input type='button' class='ibutton1' icon='icon-cancel'  onclick='cancel' value='Cancel' />";
    m += "</table>";
    return m;
}

// The caller sets the base sizes first, since the style pass and the resize here work from them.
static void _ext_store_view_add(Container& gui, Widget* w) {
    gui.children.push_back(w);
    w->parent = &gui;
    w->x = 0;
    w->y = 0;
    w->style.loop();
    w->resize();
}

static void _ext_store_view_notice(ExtStoreView& view, const char* message, const char* button);

void ExtStoreView::init() {
    gui = Container();
    // Must run before the markup is built, which lists only packs marked ready.
    _ext_store_view_products(store_data, ext_store_call(game, "store:products", var()));
    std::string markup = ext_store_view_markup(store_data);
    // The header, footer and packs come from the web host: past the page bounds the page is not built.
    if (!html_page_fits(markup)) {
        ryn_iprintf("store: a page of %zu bytes not shown, past %zu bytes or %d tags\n", markup.size(),
                    HTML_PAGE_MAX_BYTES, HTML_PAGE_MAX_TAGS);
        _ext_store_view_notice(*this, "<tr><td><p width=240 align=center>The store page is too large to show.</p>",
                               "<tr><td><input type='button' class='button1' value='Back' onclick='cancel'></table>");
        return;
    }
    Box* box = new Box(html2gui(markup, var(EXT_STORE_VIEW_DICT, 0)));
    box->style.base().w = static_cast<float>(game_get_sw() - 11);
    _ext_store_view_add(gui, html_menus_scrollbox(box, 0, 0));
}

void ExtStoreView::paint() {
    // The screen below is painted first, so that this gui lands on top of it.
    game_view_paint_below(game, 212);
    gui.resize();
    gui.paint();
}

void ExtStoreView::event(Event e) {
    var r = gui.event(&e);
    if (r.__type__() != EXT_STORE_VIEW_DICT || !(_member(r, "type") == "onclick")) return;
    var value = _member(r, "value");
    // The Cancel button of the page and the buttons of the notices all send "cancel", so this one
    // branch closes the screen from any of them.
    if (value == "cancel") {
        game.view.pop(2);
        return;
    }
    ext_store_call(game, "store:buy", value);
    please_wait();
}

// _ext_store_callback_success calls this only while the screen is on top of the stack. Other
// values are ignored, and the answer is none either way.
var ExtStoreView::call(var v) {
    if (v.__str__() == "success") do_success();
    return var();
}

// Opens the table that the button text closes, so message holds only rows and button must end with
// "</table>". Replacing gui also removes the pack buttons, so no second purchase can be clicked
// while one is waiting.
static void _ext_store_view_notice(ExtStoreView& view, const char* message, const char* button) {
    view.gui = Container();
    std::string m = "<table class='box'>";
    m += message;
    m += "<tr><td>&nbsp;";
    m += button;
    Box* box = new Box(html2gui(m, var(EXT_STORE_VIEW_DICT, 0)));
    box->style.base().w = static_cast<float>(game_get_sw());
    box->style.base().h = static_cast<float>(game_get_sh());
    _ext_store_view_add(view.gui, box);
}

void ExtStoreView::do_success() {
    _ext_store_view_notice(*this,
                           "<tr><td><p width=240 align=center>Thank you for supporting Orvane 2 by purchasing Orvcoins!  "
                           "Your coins should appear in a few moments.</p>",
                           "<tr><td><input type='button' class='button1' value='OK' onclick='cancel'></table>");
}

// Back only closes the screen; the purchase service is not told, and a success that arrives later
// finds no store screen on top and shows nothing.
void ExtStoreView::please_wait() {
    _ext_store_view_notice(*this, "<tr><td><p width=240 align=center>One moment ...</p>",
                           "<tr><td><input type='button' class='button1' value='Back' onclick='cancel'></table>");
}
