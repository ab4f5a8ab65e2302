// The browser purchase notice: the text and a "Done" button, built from markup and centred over a
// darkened copy of the screen below.
#include "menus_webiap.h"

#include "game.h"
#include "game_video.h"
#include "html2gui.h"
#include "ryn_gfx.h"

const char* const MENUS_WEBIAP_MARKUP =
    "<table class='box'>"
    "<tr><td><p width=240 align=center>Orvane 2 has opened your web browser to buy Orvcoins.</p>"
    "<tr><td>&nbsp;"
    "<tr><td><input type='button' class='button1' value='Done' onclick='continue'></table>";

void MenusWebIAP::init() {
    gui = Container();
    Box* box = new Box(html2gui(MENUS_WEBIAP_MARKUP, var(4, 0)));
    box->style.base().w = static_cast<float>(game_get_sw());
    box->style.base().h = static_cast<float>(game_get_sh());
    box->style.loop();
    box->resize();
    gui.add(box, 0, 0);
}

void MenusWebIAP::event(Event e) {
    var r = gui.event(&e);
    if (r.__type__() == 4 && r.__has__(var("type")) && r["type"] == "onclick") game.view.pop(2);
}

void MenusWebIAP::paint() {
    // Premultiplied: black at 212/255 darkens whatever lies below.
    game_view_paint_below(game, 212);
    gui.paint();
}
