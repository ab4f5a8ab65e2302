// The browser purchase notice: the text and a "Done" button centred over a darkened copy of the screen
// below. Until the markup builder is in, the notice's few widgets are made here directly.
#include "menus_webiap.h"

#include <epoxy/gl.h>

#include "game.h"
#include "game_video.h"
#include "ryn_font.h"
#include "ryn_gfx.h"

const char* const MENUS_WEBIAP_MARKUP =
    "<table class='box'>"
    "<tr><td><p width=240 align=center>Orvane 2 has opened your web browser to buy Orvcoins.</p>"
    "<tr><td>&nbsp;"
    "<tr><td><input type='button' class='button1' value='Done' onclick='continue'></table>";

namespace {

enum { NOTICE_TEXT_W = 240, NOTICE_TEXT_H = 72, NOTICE_BUTTON_W = 120, NOTICE_BUTTON_H = 40, NOTICE_GAP = 24 };

// A text in the menu font, centred in the widget's width.
class NoticeText : public Widget {
public:
    explicit NoticeText(const char* text) : text(text) {}
    void paint() override { font_draw(font_load("font", 20), text, 0, 0, cw, 0); }
    const char* text;
};

Widget* _notice_sized(Widget* w, int width, int height) {
    w->style.base().w = static_cast<float>(width);
    w->style.base().h = static_cast<float>(height);
    w->style.loop();
    w->resize();
    return w;
}

// The notice's table: text, an empty row, the button that answers {"type": "onclick", "value": "continue"}.
Widget* _notice_build() {
    Container* table = new Container();
    table->add(_notice_sized(new NoticeText("Orvane 2 has opened your web browser to buy Orvcoins."), NOTICE_TEXT_W,
                             NOTICE_TEXT_H),
               0, 0);
    NoticeText* button = new NoticeText("Done");
    button->style.base().bg_image = gfx_img_load("gui-button1");
    button->focusable = 1;
    button->name = "continue";
    var click(4, 0);
    click["type"] = var("onclick");
    click["value"] = var("continue");
    button->onclick = click;
    table->add(_notice_sized(button, NOTICE_BUTTON_W, NOTICE_BUTTON_H), (NOTICE_TEXT_W - NOTICE_BUTTON_W) / 2,
               NOTICE_TEXT_H + NOTICE_GAP);
    table->resize();
    return table;
}

}  // namespace

void MenusWebIAP::init() {
    gui = Container();
    Box* box = new Box(_notice_build());
    box->style.base().w = static_cast<float>(game_get_sw());
    box->style.base().h = static_cast<float>(game_get_sh());
    box->style.loop();
    box->resize();
    gui.add(box, 0, 0);
}

void MenusWebIAP::loop(float dt) {
    (void)dt;
    gui.loop();
}

void MenusWebIAP::event(Event e) {
    var r = gui.event(&e);
    if (r.__type__() == 4 && r.__has__(var("type")) && r["type"] == "onclick") game.view.pop(2);
}

void MenusWebIAP::paint() {
    if (State* below = game.view.get_state(1)) below->paint();
    gfx_ortho();
    // Premultiplied: black at 212/255 darkens whatever lies below.
    glColor4ub(0, 0, 0, 212);
    gfx_img_blit(gfx_img_load("black"), 0, 0, static_cast<float>(game_get_sw()), static_cast<float>(game_get_sh()));
    glColor4ub(255, 255, 255, 255);
    gui.paint();
}
