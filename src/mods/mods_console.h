// The mod console: an overlay over the play screens that shows the mod log, runs typed Lua lines in
// the running mod, and answers F1 (show or hide), F2 (clear the log) and F5 (restart the mods).
#pragma once

#include "ryn_driver.h"

class Game;
class ModsAPI;

// Deletes and rebuilds the console widgets: the prompt and the input line (none for the built-in
// mod) above a blank line, at the bottom of the screen, with the input focused.
void modsapi_console_gui_rebuild(ModsAPI* api);
// 1 when the console keys or the shown console took the event, 0 when the screen should have it.
int mods_event_handle(Game& game, Event e);
// The console overlay when shown, the header with the log's line count, and the log lines.
void modsapi_log_paint(ModsAPI* api);

// Flips whether the console is shown.
void mods_console_toggle(Game& game);
// Empties the mod log.
void mods_log_clear(Game& game);
