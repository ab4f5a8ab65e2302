// The chat glue of a screen: builds the log and the input row into its widget tree, keeps them laid
// out and tells the mod whether the chat is open, routes keys and results to the chat (Tab
// completion, Return sends), closes the input and keeps the typed text across screens.
#pragma once

#include <string>

#include "ryn_driver.h"
#include "ryn_gui.h"
#include "ryn_var.h"

class Game;

// The play and scene screens pass (1, 1, 0); the lobby (1, not split, 1). A line that was being
// typed as the last screen closed opens the chat, and its keys go on into the input.
void chat_init(Game& game, Container& gui, int with_input, int tab, int lobby);
void _chat_init_input(Game& game, Container& gui, int with_input, int tab, Widget* log, int x, int w);
// Once a frame from the screen's loop; nothing while no mod runs.
void chat_loop(Game& game, Container& gui);
// From the screen's event with what its tree answered; world is 1 on the play and scene screens.
// True when the chat took the event.
bool chat_event_handle(Game& game, Container& gui, Event e, var result, int world);
// Tab completion, then the text field's own handling.
var _chat_event_input(Game& game, Widget* input, Event e);
void chat_do_close(Game& game, Container& gui);
void chat_do_close_fix(Game& game, Container& gui);
// Saves the typed text into the game's chat, and whether it was being typed; the screen's deinit
// calls it before its widgets go.
void chat_deinit(Game& game, Container& gui);

// The completion in progress, shared by every screen for the whole run.
struct ChatCompletion {
    std::string text;  // the field when the completion began
    int pos = 0;       // its cursor then
    int presses = 0;   // 0: none in progress
};
ChatCompletion& chat_completion();
