// The chat widgets: the log (line heights, scroll inertia, dragged height with its easing, the
// faded time-stamped lines), the chat icon and the prompt row.
#include "chat_widgets.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "chat.h"
#include "chat_client.h"
#include "colorblind.h"
#include "game.h"
#include "game_video.h"
#include "ryn_font.h"
#include "ryn_gfx.h"
#include "ryn_log.h"

namespace {

// Builds the one-entry value that the widgets here hand back from their events or store as
// onclick, onpress and onchange; whoever receives it tells them apart by "type".
var _chat_type(const char* type) {
    var d(4, 0);
    d["type"] = var(type);
    return d;
}

int _line_height(int font) { return gui_trunc(font_get_height(font, "", 0)); }

// Without a clock this stays 0, so the time since a press is 0 too and the hold timing in
// ChatLog::loop does not fire.
int _game_now_ms(Game& game) { return game.clock.ticks ? game.clock.ticks(game.clock.context) : 0; }

// The left-handed layout moves the chat to the right end, except in a split lobby and on the lobby.
bool _chat_lefty(Game& game, bool split) {
    return game.settings.ui.ui_lefty > 0 && !split && std::strcmp(game.view.cur, "states_lobby") != 0;
}

}  // namespace

// ---------------------------------------------------------------- formulas

int chat_height_of_setting(int32_t setting, int sh) {
    // Widened to long long because screen height times setting can overflow an int, then clamped
    // to the int32 range. Setting 1 is height 0. With sh 720, setting 123 gives 720 * 122 / 1000 =
    // 87, and setting -1 gives -1, so callers must expect a negative height.
    const long long h = (long long)sh * ((long long)setting - 1) / 1000;
    return int(std::max<long long>(INT32_MIN, std::min<long long>(INT32_MAX, h)));
}

int32_t chat_setting_of_height(float h, int sh) {
    // Guards the division. Both directions truncate, so a round trip can lose a pixel: 88 at sh
    // 720 becomes 123, which reads back as 87.
    if (sh == 0) return 0;
    return gui_trunc(double(h) * 1000 / sh + 1.0);
}

bool chat_lobby_split(Game& game) {
    var answer = game.view.state_call(var("lobby:split"));
    return answer.__type__() != 0 && answer.__bool__();
}

// Returned by reference because change_tabpos writes through it. Layout mode 1 is tested first, so
// it wins over the lobby flag.
int32_t& chat_setting(Game& game, int lobby) {
    if (game.ui.layout == 1) return game.settings.ui.chat_scene;
    if (lobby) return game.settings.ui.chat_lobby;
    return game.settings.ui.chat_play;
}

std::string chat_time_text(time_t t) {
    struct tm local {};
    if (!localtime_r(&t, &local)) return " 0:00";
    // Hours 0 and 12 both leave remainder 0 and show as 12: 00:05 gives "12:05", 13:07 gives "
    // 1:07".
    int hour = local.tm_hour % 12;
    if (hour == 0) hour = 12;
    char text[16];
    snprintf(text, sizeof text, "%2d:%02d", hour, local.tm_min);
    return text;
}

int chat_brighten(int color) {
    int r = color >> 16 & 255, g = color >> 8 & 255, b = color & 255;
    for (;;) {
        // The weights add up to 0.99 and the sum is truncated, so one pass may not be enough.
        // Black becomes 85,85,85 with luma 84, then 86,86,86 with luma 85 and stops. Pure blue
        // ends at 73,73,255, since its full channel cannot rise.
        const int luma = int(0.21 * r + 0.71 * g + 0.07 * b);
        if (luma >= 85) break;
        const int add = 85 - luma;
        const int nr = std::min(255, r + add), ng = std::min(255, g + add), nb = std::min(255, b + add);
        if (nr == r && ng == g && nb == b) break;  // white is as bright as it gets
        r = nr;
        g = ng;
        b = nb;
    }
    return r << 16 | g << 8 | b;
}

int chat_line_color(int color) { return chat_brighten(colorblind_map(color & 0xFFFFFF)); }

void chat_abs_content(Widget* w, float* x, float* y) {
    float ax = 0, ay = 0;
    for (Widget* at = w; at; at = at->parent) {
        ax += at->x + at->cx;
        ay += at->y + at->cy;
        // The widget's own scroll moves what is inside it, not its box, so only the ancestors'
        // scroll is taken off.
        if (at != w) {
            ax -= at->sx;
            ay -= at->sy;
        }
    }
    *x = ax;
    *y = ay;
}

int chat_open_height(Game& game, Container& gui) {
    (void)game;
    ChatLog* log = dynamic_cast<ChatLog*>(gui.find("chat"));
    return log ? log->setting_height() : 0;
}

// ---------------------------------------------------------------- ChatLog

ChatLog::ChatLog(Game& owner, int tab_flag, int lobby_flag)
    : game(&owner), font(font_load("font", 20)), tab(tab_flag), lobby(lobby_flag) {
    onchange = _chat_type("chat_scroll");
    focusable = 1;
    name = "chat";
}

ChatLog::~ChatLog() {}

bool ChatLog::split() { return chat_lobby_split(*game); }

// Computed from the current screen height on each call, so the height follows when the screen
// changes size.
int ChatLog::setting_height() { return chat_height_of_setting(chat_setting(*game, lobby), game_get_sh()); }

// The value counts lines, while scroll is in pixels up from the newest line.
void ChatLog::set_value_i(int n) { scroll = float(n * _line_height(font)); }

// Sets the height and keeps the bottom edge in place by moving y up by the growth. The fraction
// stays in height so that small drags add up, while the style and applied take whole pixels: from
// applied 88, h 100.6 applies 100 and y drops by 12. It also stores the setting, which
// _height_rule reads back on the next frame.
void ChatLog::change_tabpos(float h) {
    const int sh = game_get_sh();
    height = h;
    const int ih = gui_trunc(h);
    const float growth = float(ih) - applied;
    style.base().h = float(ih);
    style.computed().h = float(ih);
    applied = float(ih);
    chat_setting(*game, lobby) = chat_setting_of_height(h, sh);
    y -= growth;
    _resize();
}

void ChatLog::do_expand() {
    if (height <= CHAT_EXPANDED) change_tabpos(CHAT_EXPANDED);
    else change_tabpos(height);
}

// Runs each frame while the edge is not held, and moves 15% of the way to the target. At sh 720
// the limit is 544, so a height of 600 goes to 591.6. The truncation in the stored setting lets
// the easing end at the limit or at 0 instead of creeping toward it.
void ChatLog::_height_rule() {
    const int sh = game_get_sh();
    const int T = setting_height();
    int most = sh - 176;
    if (split()) most = sh - 88;
    else if (game->ui.layout == 1) most = sh / 3;
    // Above the limit it eases down to it; lower than one row it slides shut.
    float target;
    if (T > most) target = float(most);
    else if (T < CHAT_ROW && T != 0) target = 0;
    else return;
    change_tabpos(0.85f * float(T) + 0.15f * target);
}

void ChatLog::scrollbox_loop() {
    // While a finger holds the text, scroll belongs to event(); inertia starts after the release.
    if (scrolling) return;
    const float most = float(std::max(0, gui_trunc(double(total) + 22 - ch)));
    const float p = scroll - velocity;
    if (p < 0 || p > most) {
        // Past either end the text springs back 15% of the overshoot per frame and loses half its
        // speed: p = -100 gives scroll -85.
        scroll = 0.85f * p + 0.15f * (p < 0 ? 0 : most);
        velocity *= 0.5f;
    } else {
        scroll = p;
        velocity *= 0.95f;
    }
    // Cutting to tenths brings the glide to a real stop: 0.1 * 0.95 truncates to 0.
    velocity = std::trunc(velocity * 10) / 10;
}

void ChatLog::loop() {
    // Heights are measured before scrollbox_loop, which needs the new total for its upper bound.
    line_heights.clear();
    total = 0;
    if (Chat* chat = chat_shown(*game)) {
        // Lines pushed past the cap by any other path are dropped here too, oldest first.
        std::vector<ChatLine>& lines = chat->lines;
        if (lines.size() > CHAT_LINES_MAX) lines.erase(lines.begin(), lines.end() - long(CHAT_LINES_MAX));
        // The wrap width leaves out the time column. _paint_text must use the same width, or the
        // cached heights would not fit the drawn lines.
        const float W = float(std::max(0, gui_trunc(double(cw) - CHAT_ROW)));
        line_heights.reserve(lines.size());
        for (const ChatLine& line : lines) {
            const float h = float(gui_trunc(font_get_height(font, line.text.c_str(), W)));
            line_heights.push_back(h);
            total += h;
        }
    }
    scrollbox_loop();
    // Easing during a press would pull against the finger.
    if (!pressed) _height_rule();
    // A press that has moved but is not yet a drag takes effect by time: from 125 ms the height
    // follows the finger, from 500 ms it is a drag and can no longer turn into a map gesture.
    if (pressed && tab_pos_set && !dragging && moved) {
        const int since = _game_now_ms(*game) - press_ms;
        if (since > 124) change_tabpos(tab_pos);
        if (since > 499) dragging = 1;
    }
}

bool ChatLog::_in_drag_region(float px, float py) {
    // There is no lower bound, so the column goes on below the text box, where ChatIcon passes its
    // events on.
    if (py < 0) return false;
    if (_chat_lefty(*game, split())) return px >= cw - CHAT_ROW && px < cw;
    return px >= 0 && px < CHAT_ROW;
}

var ChatLog::event(Event* e) {
    const int sh = game_get_sh();
    const bool region = _in_drag_region(e->x, e->y);
    if (e->type == 8 && region) {
        pressed = 1;
        tab_pos_set = 0;
        press_ms = _game_now_ms(*game);
        // In the lobby a press drags at once. Elsewhere the applied height and the event are kept,
        // so that the press can be undone and given to the map.
        dragging = lobby ? 1 : 0;
        moved = 0;
        if (!lobby) {
            press_applied = applied;
            press_event = *e;
        }
        return onchange;
    }
    if (e->type == 9 && pressed) {
        if (!dragging && !lobby && !region) {
            // A touch that leaves the chat edge becomes a gesture on the map.
            pressed = 0;
            // The height goes back and the whole tree is laid out again before the map gets the
            // original press, so the gesture starts with the chat as it was when touched.
            change_tabpos(press_applied);
            _resize();
            Widget* root = this;
            while (root->parent) root = root->parent;
            if (Container* top = dynamic_cast<Container*>(root)) chat_loop(*game, *top);
            game_icon_to_world(*game, this, press_event);
            return var();
        }
        // Outside a split lobby this is one row more than _height_rule allows, so the edge can be
        // pulled a little too far and eases back after the release: at sh 720, 588 against 544.
        float most = float(sh - 132);
        if (split()) most = float(sh - 88);
        else if (game->ui.layout == 1) most = float(sh / 3 + CHAT_ROW);
        // An upward move has a negative dy and makes the chat taller: height 100 with dy -10 gives
        // 110.
        const float h = std::max(0.0f, std::min(most, height - e->dy));
        height = h;
        tab_pos = h;
        tab_pos_set = 1;
        moved = 1;
        if (dragging) change_tabpos(h);
        return onchange;
    }
    if (e->type == 10 && pressed) {
        pressed = 0;
        // A quick pull released before the hold time has not been applied yet, so it is applied
        // here.
        if (!dragging && moved && tab_pos_set) change_tabpos(tab_pos);
        return onchange;
    }
    const bool in_text = e->x >= 0 && e->y >= 0 && e->x < cw && e->y < ch;
    if (e->type == 14 && in_text) {
        const float step = float(_line_height(font));
        // No clamping here; scrollbox_loop eases back whatever goes past the ends.
        if (e->dy > 0) scroll += step;
        if (e->dy < 0) scroll -= step;
        return onchange;
    }
    if (lobby && !region) {
        if (e->type == 8 && in_text) {
            scrolling = 1;
            return onchange;
        }
        if (e->type == 10 || e->type == 25) {
            scrolling = 0;
            return onchange;
        }
        if (e->type == 9 && e->buttons && scrolling) {
            // Not floored at 0 as in scrollbox_loop: with total 100 and ch 200 it is -78, so
            // scroll 0 already counts as beyond and short text moves at half speed.
            const float most = total + 22 - ch;
            const bool beyond = scroll < 0 || scroll > most;
            scroll += beyond ? e->dy / 2 : e->dy;
            // Negated because scrollbox_loop subtracts the velocity, so the glide keeps the
            // direction of the finger.
            velocity = -e->dy;
            return onchange;
        }
    }
    return var();
}

void ChatLog::_paint_text() {
    Chat* chat = chat_shown(*game);
    if (!chat) return;
    const std::vector<ChatLine>& lines = chat->lines;
    const float W = float(std::max(0, gui_trunc(double(cw) - CHAT_ROW)));
    const int lh = _line_height(font);
    const int tw = gui_trunc(std::ceil(font_get_width(font, " 88:88  ")));
    // Scales the size-20 font so the sample time fills the 44-pixel column: 20 * 44 / tw, so a
    // width of 55 gives size 16.
    const int time_font = tw > 0 ? font_load("font", 880 / tw) : font;
    const int time_h = _line_height(time_font);
    // Drawing goes from the newest line upward; at is the top of the current line once its height
    // is subtracted.
    float at = ch + scroll;
    for (size_t i = lines.size(); i-- > 0;) {
        const ChatLine& line = lines[i];
        // If the number of lines has changed since loop() measured them, the cached heights may
        // belong to other lines, so each is measured afresh.
        const float hl = line_heights.size() == lines.size()
                             ? line_heights[i]
                             : float(gui_trunc(font_get_height(font, line.text.c_str(), W)));
        at -= hl;
        if (at <= ch) {
            if (line.bg > 0) gfx_fill(unsigned(line.bg), 0, at, cw, hl);
            const int c = chat_line_color(line.color);
            const int r = c >> 16 & 255, g = c >> 8 & 255, b = c & 255;
            glColor4ub(GLubyte(r), GLubyte(g), GLubyte(b), 255);
            font_draw(font, line.text.c_str(), CHAT_ROW, at, W, -1);
            const std::string stamp = chat_time_text(line.time);
            // The colour is scaled by the same 165/255 as its alpha, as the premultiplied blending
            // set at the end of paint() expects.
            glColor4ub(GLubyte(r * 165 / 255), GLubyte(g * 165 / 255), GLubyte(b * 165 / 255), 165);
            const int sw = gui_trunc(std::ceil(font_get_width(time_font, stamp.c_str())));
            font_draw(time_font, stamp.c_str(), float((CHAT_ROW - sw) / 2), at + float((lh - time_h) / 2), 0, -1);
        }
        // Older lines lie wholly above this one, so nothing further can reach the box.
        if (at <= -float(lh)) break;
    }
    glColor4ub(255, 255, 255, 255);
}

void ChatLog::paint() {
    const bool whole = !split();
    if (game->ui.layout == 1 && ch > CHAT_ROW) {
        float ax, ay;
        chat_abs_content(this, &ax, &ay);
        glColor4f(0.75f, 0.75f, 0.75f, 0.75f);
        const float sw = float(game_get_sw());
        // Shifted by -ax to start at the screen's left edge, and drawn before the clip, which
        // would cut it to the chat's width.
        gfx_img_blit(gfx_img_load("fade"), -ax, 0, sw, CHAT_ROW);
        gfx_img_blit(gfx_img_load("black"), -ax, CHAT_ROW, sw, ch - CHAT_ROW);
        glColor4f(1, 1, 1, 1);
    }
    gfx_clip(0, 0, cw, ch);
    if (whole) {
        // The lines fade out toward the top: the fade goes into the destination alpha only.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
        glBlendFunc(GL_ONE, GL_ZERO);
        gfx_img_blit(gfx_img_load("fade"), 0, 0, cw, std::min<float>(CHAT_ROW, ch));
        if (ch > CHAT_ROW) gfx_img_blit(gfx_img_load("white"), 0, CHAT_ROW, cw, ch - CHAT_ROW);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // From here the text is weighted by the alpha just written, which makes it fade.
        glBlendFunc(GL_DST_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    _paint_text();
    if (whole) {
        // Overwrites the fade in the destination alpha and restores the blend function, so that
        // later widgets are not faded as well.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
        glBlendFunc(GL_ONE, GL_ZERO);
        gfx_img_blit(gfx_img_load("white"), 0, 0, cw, ch);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    }
    gfx_unclip();
    if (tab) {
        const int img = gfx_img_load("chat-tab");
        const int iw = gfx_img_get_width(img), ih = gfx_img_get_height(img);
        if (iw > 0 && ih > 0) {
            const float tab_w = 40, tab_h = tab_w * float(ih) / float(iw);
            // The tab brightens as the chat opens: 0.3 when shut, 0.65 at height 44, full from 88
            // up.
            const float a = 0.3f + 0.7f * std::max(0.0f, std::min(1.0f, height / CHAT_EXPANDED));
            const float tx = _chat_lefty(*game, split()) ? cw - CHAT_ROW + 2 : 2;
            glColor4f(a, a, a, a);
            gfx_img_blit(img, tx, 0, tab_w, tab_h);
            glColor4f(1, 1, 1, 1);
        }
    }
}

ChatLog* chat_log_build(Game& game, Container& gui, int tab, int lobby, int* x0_out, int* w_out) {
    const int sw = game_get_sw(), sh = game_get_sh();
    const bool split = chat_lobby_split(game);
    const int W = split ? sw / 2 : sw;
    const int x0 = split ? sw / 2 : 0;
    // A split lobby forces both flags, whatever the caller passed.
    if (split) tab = lobby = 1;
    ChatLog* log = new ChatLog(game, tab, lobby);

    int open;
    if (split) {
        open = chat_height_of_setting(game.settings.ui.chat_lobby, sh);
    } else if (log->tab && !log->lobby && game.ui.layout != 1 && !game.world.chat_seen) {
        // A new world starts with the chat shut, or at two rows when it had been open.
        game.world.chat_seen = 1;
        const int before = chat_height_of_setting(game.settings.ui.chat_play, sh);
        game.settings.ui.chat_play = -1;
        open = chat_height_of_setting(-1, sh);
        if (before >= CHAT_ROW) {
            open = CHAT_EXPANDED;
            game.settings.ui.chat_play = chat_setting_of_height(CHAT_EXPANDED, sh);
        }
    } else {
        open = chat_height_of_setting(chat_setting(game, log->lobby), sh);
    }
    // These three must start equal: change_tabpos takes the growth from applied, and a mismatch
    // would shift the log on its first change.
    log->height = float(open);
    log->style.base().h = float(open);
    log->applied = float(open);
    ryn_iprintf("size: %d, height=%d\n", gui_trunc(log->style.base().h), open);

    const int font_console = font_load("font-console", 20);
    const int bottom = _line_height(log->font) + _line_height(font_console);
    StyleRecord& s = log->style.base();
    s.w = float(W - CHAT_ROW);
    s.padding[0] = sh;
    s.padding[1] = 0;
    s.padding[2] = bottom;
    s.padding[3] = 0;
    int x = x0;
    // Moves right by one row only when there is a tab; the log is a row narrower than its area, so
    // it still ends at the edge.
    if (_chat_lefty(game, split)) x = x0 + CHAT_ROW * log->tab;
    gui.add(log, x, -(open + bottom));
    log->style.loop();
    log->_resize();
    gui.resize();
    *x0_out = x0;
    *w_out = W;
    return log;
}

// ---------------------------------------------------------------- ChatIcon

ChatIcon::ChatIcon(Game& owner, Widget* chat_log, Container* screen) : log(chat_log), gui(screen) {
    game = &owner;
    StyleRecord& s = style.base();
    s.bg_image = gfx_img_load("chat-icon");
    s.bg_alpha = 85;
    s.w = s.h = 34;
    for (int i = 0; i < 4; i++) s.margin[i] = 5;
    onclick = _chat_type("chat");
    onpress = _chat_type("ignore");
    name = "chat_icon";
    focusable = 1;
}

ChatIcon::~ChatIcon() {}

void ChatIcon::loop() {
    if (!gui) return;
    ChatLog* chat = dynamic_cast<ChatLog*>(gui->find("chat"));
    if (!chat) return;
    // Chosen anew each frame, since a drag can open or shut the chat. Heights up to 1, negative
    // ones included, count as shut.
    onclick = _chat_type(chat->setting_height() > 1 ? "keyboard" : "expand");
}

var ChatIcon::event(Event* e) {
    if (e->type == 8) {
        pressed = 1;
        press_event = *e;
        press_x = e->x;
        press_y = e->y;
        return Widget::event(e);
    }
    if (pressed) {
        if (e->type == 9) {
            const StyleRecord& s = style.base();
            if (game_icon_is_drag(press_x, press_y, e->x, e->y, style_is_set(s.w) ? s.w : 0,
                                  style_is_set(s.h) ? s.h : 0)) {
                pressed = 0;
                // The press is handed over from where it began, not from the current position, and
                // the icon stops tracking it first.
                game_icon_to_world(*game, this, press_event);
                return var();
            }
        }
        if (e->type == 28) pressed = 0;
        return Widget::event(e);
    }
    // Not tracking: the icon sits on the chat's drag column, so the log takes the rest.
    if (log) {
        // A copy, so the caller's event keeps the icon's coordinates. With the icon's content at
        // 5,600 and the log's at 0,500, the log sees x + 5 and y + 100.
        Event shifted = *e;
        if (e->type == 8 || e->type == 9 || e->type == 10) {
            float ix, iy, lx, ly;
            chat_abs_content(this, &ix, &iy);
            chat_abs_content(log, &lx, &ly);
            shifted.x += ix - lx;
            shifted.y += iy - ly;
        }
        log->event(&shifted);
    }
    return var();
}

// ---------------------------------------------------------------- ChatTable

ChatTable::ChatTable(Container* screen) : gui(screen) {}

ChatTable::~ChatTable() {}

void ChatTable::loop() {
    ChatLog* chat = gui ? dynamic_cast<ChatLog*>(gui->find("chat")) : nullptr;
    // The same test as the icon's, so the row shows exactly when the icon offers the keyboard.
    // Hiding skips only the painting; the children's loop still runs.
    shown = chat && chat->setting_height() > 1 ? 1 : 0;
    Container::loop();
}

void ChatTable::paint() {
    if (shown) Container::paint();
}
