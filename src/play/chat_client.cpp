// The chat glue of the play, scene, lobby and overlay screens.
#include "chat_client.h"

#include <algorithm>
#include <cstdio>

#include "chat.h"
#include "chat_widgets.h"
#include "game.h"
#include "game_video.h"
#include "html2gui_table.h"
#include "html2gui_values.h"
#include "mods_api.h"
#include "mods_misc.h"
#include "net.h"
#include "ryn_font.h"
#include "ryn_log.h"

namespace {

var _chat_type(const char* type) {
    var d(4, 0);
    d["type"] = var(type);
    return d;
}

std::string _type_of(var& v) {
    if (v.__type__() != 4 || !v.__has__(var("type"))) return std::string();
    return v["type"].__str__();
}

int _font_h(int font) { return gui_trunc(font_get_height(font, "", 0)); }

// A widget loses its hover: its state becomes focus alone or normal.
void _unhover(Widget* w) {
    w->style.hovered = 0;
    w->style.hovered_focused = 0;
    w->style.state = w->style.focused ? 3 : 0;
}

Event _key_down(int key, int unicode) {
    Event e = gui_event_of(6);
    e.key = key;
    e.unicode = unicode;
    return e;
}

// The mod's HTML box whose height follows the chat.
Widget* _mod_html_box(Game& game, bool split) {
    if (!game.mods) return nullptr;
    Container& root = game.mods->gui;
    if (split) return root.find("xhtmlbox");
    for (Widget* child : root.children) {
        if (Widget* found = child->find("htmlbox")) return found;
    }
    return root.name == "htmlbox" ? &root : nullptr;
}

// The screen's "num_catch": its disabled flag says that keys, digits too, go to the chat input.
Widget* _num_catch(Container& gui) {
    Widget* num_catch = gui.find("num_catch");
    if (num_catch) return num_catch;
    num_catch = new Widget();
    num_catch->name = "num_catch";
    num_catch->style.base().w = num_catch->style.base().h = 0;
    gui.add(num_catch, 0, 0);
    num_catch->style.loop();
    num_catch->_resize();
    return num_catch;
}

// A line that was being typed as the last screen closed goes on here: a shut chat opens, and the
// keys keep going to its input rather than to the world.
void _chat_typing_resume(Game& game, Container& gui, ChatLog* log) {
    Chat* chat = chat_shown(game);
    if (!chat || !chat->typing) return;
    TextInput* input = dynamic_cast<TextInput*>(gui.find("input"));
    if (!input || input->value.empty()) return;
    if (log->setting_height() <= 1) log->do_expand();
    _num_catch(gui)->disabled = 1;
}

// The line in progress, as a line is edited: its text, caret, selection, undo list and scroll. The
// field's size, style and place stay the screen's own, so that it shows the line at its own width.
void _chat_input_copy_line(TextInput& to, const TextInput& from) {
    to.value = from.value;
    to.text = from.text;
    to.changes = from.changes;
    to.change_pos = from.change_pos;
    to.anchor = from.anchor;
    to.cursor = from.cursor;
    to.goal_x = from.goal_x;
    to.sx = from.sx;
    to.sy = from.sy;
    to.max_len = from.max_len;
    to.password = from.password;
    to.multiline = from.multiline;
}

// An offline game after online play shows none of the online chat: it starts shut, as a new player's.
void _chat_left_behind_shut(Game& game, int lobby) {
    if (!game.chat || chat_shown(game)) return;
    chat_setting(game, lobby) = -1;
}

// The player's own notice of a line held back for the chat rate, in the grey of the client's notices.
void _chat_not_sent(Game& game) {
    const NetRateLimit rate = NetLimits().rates[NET_KIND_CHAT];
    char text[96];
    snprintf(text, sizeof text, "Not sent: at most %d lines at once, then %d a second. Return sends it again.",
             rate.burst, rate.per_second);
    chat_append(game, 0x555555, text, 0);
}

}  // namespace

ChatCompletion& chat_completion() {
    static ChatCompletion state;
    return state;
}

// ---------------------------------------------------------------- building

void chat_init(Game& game, Container& gui, int with_input, int tab, int lobby) {
    int x0 = 0, W = 0;
    _chat_left_behind_shut(game, chat_lobby_split(game) ? 1 : lobby);
    ChatLog* log = chat_log_build(game, gui, tab, lobby, &x0, &W);
    _chat_init_input(game, gui, with_input, tab, log, x0, W);
    _chat_typing_resume(game, gui, log);
}

void _chat_init_input(Game& game, Container& gui, int with_input, int tab, Widget* log, int x, int w) {
    (void)tab;
    const int sh = game_get_sh();
    const int font = font_load("font", 20);
    font_load("font-console", 20);
    const bool split = chat_lobby_split(game);

    ChatIcon* icon = new ChatIcon(game, log, &gui);
    int icon_x = x;
    if (game.settings.ui.ui_lefty > 0 && !split && std::string(game.view.cur) != "states_lobby")
        icon_x = x + w - CHAT_ROW;
    gui.add(icon, icon_x, sh - CHAT_ROW);
    icon->style.loop();
    icon->_resize();

    ChatTable* table = new ChatTable(&gui);
    table->name = "table";
    Label* prompt = new Label(font, "> ");
    TextInput* input = new TextInput();
    input->font = font;
    input->name = "input";
    input->focusable = 1;
    input->latin1 = 1;

    ryn_iprintf("chat_input_restore\n");
    Chat* chat = chat_shown(game);
    if (chat && chat->input) _chat_input_copy_line(*input, *chat->input);

    const int pad = (CHAT_ROW - _font_h(font)) / 2;
    for (Widget* cell : {static_cast<Widget*>(prompt), static_cast<Widget*>(input)}) {
        StyleRecord& s = cell->style.base();
        s.padding[0] = s.padding[2] = pad;
        s.padding[1] = s.padding[3] = 0;
    }
    StyleRecord& ts = table->style.base();
    ts.margin[0] = ts.margin[2] = -pad;
    ts.margin[1] = ts.margin[3] = 0;

    if (!with_input) input->name = "_input";
    input->disabled = 1;
    input->onchange = _chat_type("input");

    Box* box = new Box(input);
    box->style.base().align = -1;
    prompt->style.loop();
    prompt->_resize();
    const float room = float(std::max(0, w - (gui_trunc(prompt->cw) + 88)));
    box->style.base().w = room;
    // The field is as wide as its row whatever it holds, and scrolls a longer line.
    input->style.base().w = room;
    table_row_start(table);
    table_cell_add(table, prompt, 1, 1);
    table_cell_add(table, box, 1, 1);
    table->resize();
    // A line carried from another screen is seen at this field's width: its caret and what leads to it.
    input->_adjust(false, true);
    table->disabled = 1;
    gui.add(table, x + CHAT_ROW, sh - (_font_h(font) + CHAT_ROW) / 2);
}

// ---------------------------------------------------------------- each frame

void chat_loop(Game& game, Container& gui) {
    if (!game.mods) return;
    const int sw = game_get_sw(), sh = game_get_sh();
    const int font = font_load("font", 20);
    if (Widget* table = gui.find("table")) {
        table->y = float(sh - (_font_h(font) + CHAT_ROW) / 2);
        if (!game.mods->log.empty()) table->y = float(sh - (_font_h(font) + _font_h(font_load("font-console", 20))));
    }
    if (Widget* input = gui.find("input")) {
        input->style.focused = 1;
        if (input->style.hovered) {
            input->style.state = 4;
            input->style.hovered_focused = 1;
        } else {
            input->style.state = 3;
            input->style.hovered_focused = 0;
        }
    }
    ChatLog* log = dynamic_cast<ChatLog*>(gui.find("chat"));
    if (!log) return;
    game.mods->param_set("chat_enabled", var(log->setting_height() > 1 ? 1 : 0));

    float ax, top;
    chat_abs_content(log, &ax, &top);
    const float bottom = std::min(top, float(sh));
    Widget* html = _mod_html_box(game, chat_lobby_split(game));
    if (!log->pressed || html || log->dragging) {
        game.ui.screen = GfxRect{0, 0, float(sw), bottom - 0 + CHAT_ROW};
        game.ui.screen_set = 1;
        ui_calc_trans(game.world, game.ui);
        if (html) html->style.base().h = game.ui.screen.h - 88;
    }
}

// ---------------------------------------------------------------- events

bool chat_event_handle(Game& game, Container& gui, Event e, var result, int world) {
    ChatLog* log = dynamic_cast<ChatLog*>(gui.find("chat"));
    if (!log) return false;

    Widget* num_catch = _num_catch(gui);
    const int remembered = num_catch->disabled;
    if (!game.view.in_stack("states_play")) num_catch->disabled = 1;

    if (!world && game.mods) {
        // The mod's own field has the keyboard.
        for (Widget* d : game.mods->gui._list_descendants()) {
            if (d->name.empty() || d->name[0] == '_' || d->name == "none") continue;
            if (d->focusable && d->style.focused && d->style.hovered) return false;
        }
    }

    const bool key = e.type == 6 || e.type == 7;
    if (key) {
        if (e.key == 5 || e.unicode == '`') return false;
        if (e.type == 6 && (e.key == 1 || e.key == 3 || e.key == 77 || e.key == 78)) return false;
    }
    int catching = remembered;
    if (e.type == 6) {
        if (e.unicode != 0 && !(e.unicode >= '0' && e.unicode <= '9')) catching = 1;
        if (e.key == 8) catching = 0;
        if (!world) catching = 1;
    } else if (e.type == 8 || e.type == 10 || e.type == 14) {
        catching = 0;
    }
    num_catch->disabled = catching;

    const bool open = log->setting_height() > 1;
    Widget* input = gui.find("input");
    bool handled = false;
    if (key) {
        const bool digit = e.unicode >= '0' && e.unicode <= '9';
        if (digit && (!open || num_catch->disabled == 0)) return false;
        if (result.__type__() == 0 && input) {
            handled = true;
            if (open) result = _chat_event_input(game, input, e);
        }
    }

    if (result.__type__() != 0 && _type_of(result) == "tab") {
        if (Widget* button = gui.find("tab")) _unhover(button);
        if (Widget* blur = gui.find("blur")) blur->_focus();
        if (input) result = _chat_event_input(game, input, _key_down(26, 9));
        handled = true;
    }
    if (result.__type__() != 0 && _type_of(result) == "dismiss") {
        if (Widget* button = gui.find("dismiss")) _unhover(button);
        driver_keyboard_hide();
        chat_do_close(game, gui);
        handled = true;
    }
    if (result.__type__() != 0 && _type_of(result) == "/") {
        if (input) result = _chat_event_input(game, input, _key_down(0, '/'));
        handled = true;
    }
    if (result.__type__() != 0 && _type_of(result) == "keyboard") {
        if (driver_keyboard_state()) {
            driver_keyboard_hide();
            chat_do_close(game, gui);
        } else {
            const int sw = game_get_sw(), sh = game_get_sh();
            gfx_focus(GfxRect{0, float(sh - CHAT_ROW), float(sw), float(CHAT_ROW)});
            driver_keyboard_show();
        }
        return true;
    }
    if (result.__type__() != 0 && _type_of(result) == "expand") {
        if (driver_keyboard_state()) driver_keyboard_hide();
        log->do_expand();
        result = _chat_type("chat");
        handled = true;
    }
    if (result.__type__() != 0 && _type_of(result) == "input") {
        if (input) {
            var value = input->get_value();
            // Past the chat rate the server would drop the line unseen: it stays in the field to be
            // sent again, and the chat says so.
            const bool past_rate = game.client && !chat_rate_take(game);
            if (past_rate && !value.__str__().empty()) {
                _chat_not_sent(game);
                num_catch->disabled = 1;
                return true;
            }
            if (!past_rate) {
                var message(4, 0);
                message["type"] = var("message");
                message["value"] = value;
                mods_event(game, message);
                if (game.client) game.client->send(value.__str__(), 1);
            }
            input->set_value_s("");
        }
        chat_do_close(game, gui);
        return true;
    }
    return handled;
}

var _chat_event_input(Game& game, Widget* widget, Event e) {
    ChatCompletion& state = chat_completion();
    if (e.type != 6) return widget->event(&e);
    if (e.key != 26) {
        state.presses = 0;
        return widget->event(&e);
    }
    TextInput* input = dynamic_cast<TextInput*>(widget);
    if (!input) return var();
    std::vector<std::string> keywords;
    if (Chat* chat = chat_shown(game)) keywords = chat->keywords;

    const std::string T = input->value;
    const int c = std::max(0, std::min(input->cursor, int(T.size())));
    std::string base;
    if (state.presses == 0) {
        state.text = T;
        state.pos = c;
        state.presses = 1;
        base = T.substr(0, size_t(c));
    } else {
        const size_t p = size_t(std::max(0, state.pos));
        if (str_lower(T.substr(0, p)) == str_lower(state.text.substr(0, p))) {
            // Only Tab was pressed since: start again from the text the completion began with.
            input->_change(0, int(T.size()), state.text);
            const int at = std::min(state.pos, int(input->value.size()));
            input->cursor = input->anchor = at;
            state.presses++;
            base = input->value.substr(0, size_t(at));
        } else {
            state.presses++;
            base = T.substr(0, size_t(c));
        }
    }

    std::string spaced = " " + base;
    std::replace(spaced.begin(), spaced.end(), '@', ' ');
    const std::string word = spaced.substr(spaced.rfind(' ') + 1);
    if (word.empty()) return var();
    const std::string lowered = str_lower(word);

    std::vector<const std::string*> matches;
    for (const std::string& keyword : keywords) {
        if (keyword.size() < word.size()) continue;
        if (str_lower(keyword.substr(0, word.size())) == lowered) matches.push_back(&keyword);
    }
    if (matches.empty()) return var();
    // Repeated presses cycle through the matches in list order.
    const std::string& chosen = *matches[size_t((state.presses - 1) % int(matches.size()))];
    const int len = int(word.size());
    input->_change(input->cursor - len, len, chosen);
    input->_adjust(true, true);
    return var();
}

// ---------------------------------------------------------------- closing

void chat_do_close(Game& game, Container& gui) {
    if (Widget* log = gui.find("chat")) log->set_value_i(0);
    chat_do_close_fix(game, gui);
}

void chat_do_close_fix(Game& game, Container& gui) {
    (void)game;
    for (const char* name : {"tab", "dismiss", "/"}) {
        Widget* w = gui.find(name);
        if (!w || !w->parent) continue;
        Container* parent = dynamic_cast<Container*>(w->parent);
        if (parent) parent->remove(w);
    }
}

void chat_deinit(Game& game, Container& gui) {
    TextInput* input = dynamic_cast<TextInput*>(gui.find("input"));
    if (!input) return;
    ryn_iprintf("chat_input_save\n");
    Chat* chat = chat_shown(game);
    if (!chat || !chat->input) return;
    // Keys reach the input on the lobby always, on the world's screens once something other than a
    // digit was typed, and only while the chat is open.
    ChatLog* log = dynamic_cast<ChatLog*>(gui.find("chat"));
    Widget* num_catch = gui.find("num_catch");
    const bool taking = log && (log->lobby || (num_catch && num_catch->disabled));
    chat->typing = taking && log->setting_height() > 1 && !input->value.empty();
    _chat_input_copy_line(*chat->input, *input);
}
