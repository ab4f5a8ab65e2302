// The game's answers to what the layers below it ask: the logger's run tag, the social layer's
// login events, the developers' data folder, the virtual screen's shorter side, and the world's
// questions about the game that runs it.
#pragma once

// Installs every answer; the game does it once when the program starts, before any line is logged.
void game_hooks_install();
