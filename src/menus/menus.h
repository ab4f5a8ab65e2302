// The front-end menus: the registration of the menu screens and what they share (the default menu
// background). The screens registered so far are the first-run consent screen and the main menu.
#pragma once

class Game;

// Registers the menu screens under their names; called once by the start-up.
void menus_init(Game& game);
// The star field of the world's background without its picture, whatever the running mod has set.
void menus_paint_bkgr(Game& game);
