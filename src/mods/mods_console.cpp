// The mod console: its widgets under the facade's console root, its keys, the Lua lines typed into
// it, and the overlay that draws the mod log growing upward from the input line.
#include "mods_console.h"

#include <epoxy/gl.h>

#include <cstdio>
#include <string>

#include "game.h"
#include "game_video.h"
#include "html2gui_table.h"
#include "html2gui_values.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "mods_misc.h"
#include "ryn_font.h"
#include "ryn_gfx.h"
#include "ryn_log.h"

enum {
    CONSOLE_FONT_SIZE = 20,
    CONSOLE_CLOSE_STRIP = 44,  // a release above this y hides the console
    CONSOLE_BACKDROP_ALPHA = 170,
    CONSOLE_KEY_UP = 1,
    CONSOLE_KEY_ESC = 5,
    CONSOLE_KEY_F1 = 14,
    CONSOLE_KEY_F2 = 15,
    CONSOLE_KEY_F3 = 16,
    CONSOLE_KEY_F5 = 18,
};

static const char* const CONSOLE_FONT = "font-console";

static int _console_font() { return font_load(CONSOLE_FONT, CONSOLE_FONT_SIZE); }

void modsapi_console_gui_rebuild(ModsAPI* api) {
    Container& console = api->console;
    console = Container();

    const int sw = game_get_sw(), sh = game_get_sh();
    const int font = _console_font();
    Table* table = new Table();
    table->name = "table";
    table_row_start(table);
    if (!api->game->mod_select.builtin) {
        Label* prompt = new Label(font, "> ");
        table_cell_add(table, prompt, 1, 1);
        TextInput* input = new TextInput();
        input->font = font;
        input->max_len = 255;
        input->focusable = 1;
        input->name = "input";
        Box* input_box = new Box(input);
        input_box->style.base().align = -1;
        table_cell_add(table, input_box, 1, 1);
        prompt->loop();
        input->style.base().w = float(sw) - prompt->cw;
        var change(4, 0);
        change["type"] = var("input");
        input->onchange = change;
        table_row_start(table);
    }
    table_cell_add(table, new Label(font, " "), 1, 1);

    table->resize();
    table->x = 0;
    table->y = float(gui_trunc(double(sh) - table->ch));
    console.children.push_back(table);
    table->parent = &console;
    table->style.loop();
    table->resize();

    console.loop();
}

void mods_console_toggle(Game& game) {
    if (game.mods) game.mods->console_shown = game.mods->console_shown ? 0 : 1;
}

void mods_log_clear(Game& game) {
    if (game.mods) game.mods->log.clear();
}

// Runs the input line in the mod. The line may rebuild the screen and the console, so the input
// widget is looked up again afterwards.
static void _console_run_line(Game& game, ModsAPI* api) {
    Widget* input = api->console.find("input");
    std::string text = input ? input->get_value().__str__() : std::string();
    api->log_entry("> " + text);
    if (game.runner) game.runner->line(text.data(), text.size());
    // A restart asked by the line waits for the frame; should the facade be gone anyway, stop.
    if (game.mods != api) return;
    api->console_text = text;
    input = api->console.find("input");
    if (input) input->set_value(var(""));
}

int mods_event_handle(Game& game, Event e) {
    ModsAPI* api = game.mods;
    if (!api) return 0;
    if (e.type == 6) {
        switch (e.key) {
        case CONSOLE_KEY_F1: mods_console_toggle(game); return 1;
        case CONSOLE_KEY_F2: mods_log_clear(game); return 1;
        case CONSOLE_KEY_F5: mods_restart(game, 1, var(4, 0)); return 1;
        default: break;
        }
    }
    if (!api->console_shown) return 0;

    if (e.type == 6) {
        if (e.key == CONSOLE_KEY_ESC) {
            mods_console_toggle(game);
            return 1;
        }
        if (e.key == CONSOLE_KEY_UP || e.key == CONSOLE_KEY_F3) {
            // The built-in mod has no input line: the key is taken all the same.
            Widget* input = api->console.find("input");
            if (input) input->set_value(var(api->console_text));
            return 1;
        }
    } else if (e.type == 10 && e.y < CONSOLE_CLOSE_STRIP) {
        mods_console_toggle(game);
        return 1;
    }

    var result = api->console.event(&e);
    if (result.__type__() == 4 && result["type"].__str__() == "input") _console_run_line(game, api);
    return 1;
}

// The black picture over a rectangle, tinted to the translucent backdrop.
static void _console_shade(float x, float y, float w, float h) {
    glColor4ub(0, 0, 0, CONSOLE_BACKDROP_ALPHA);
    gfx_img_blit(gfx_img_load("black"), x, y, w, h);
    glColor4ub(255, 255, 255, 255);
}

void modsapi_log_paint(ModsAPI* api) {
    const int font = _console_font();
    const float lh = font_get_height(font, nullptr, 0);
    const int sw = game_get_sw(), sh = game_get_sh();

    if (api->console_shown) {
        _console_shade(0, 0, float(sw), float(sh));
        api->console.loop();
        api->console.resize();
        api->console.paint();
    }
    if (!api->log.empty() || api->console_shown) {
        const int y0 = gui_trunc(double(sh) - lh);
        _console_shade(0, float(y0), float(sw), lh);
        char header[128];
        snprintf(header, sizeof header, ">> Console(%d): F1 = toggle; F2 = clear; F5 = restart; Mods auto-reload.",
                 int(api->log.size()));
        font_draw(font, header, 0, float(y0), 0, -1);
    }
    if (!api->console_shown) return;

    // The log grows upward from the table's top, newest line nearest to it.
    int top = 0;
    for (Widget* w = api->console.find("table"); w; w = w->parent) {
        top = gui_trunc(double(top) + w->cy);
        top = gui_trunc(double(top) + w->y);
        if (w->parent) top = gui_trunc(double(top) - w->parent->sy);
    }
    for (const std::string& line : api->log) {
        const float h = font_get_height(font, line.c_str(), float(sw));
        top = gui_trunc(double(top) - h);
        font_draw(font, line.c_str(), 0, float(top), float(sw), -1);
        if (float(top) < -lh) break;
    }
}
