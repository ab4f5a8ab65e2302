// The icons laid over the running world (the pause icon among them): a tap answers like a button, a drag that starts on the
// icon is handed to the world input so that it still acts on the map.
#pragma once

#include "ryn_driver.h"
#include "ryn_gui.h"

class Game;

class GameIcon : public Widget {
public:
    var event(Event* ev) override;
    ~GameIcon() override;

    Game* game = nullptr;
    int pressed = 0;  // a press that began on the icon is being followed
    float press_x = 0, press_y = 0;
    Event press_event{};
};

// The pause icon: 34 x 34 with a margin of 5 (44 x 44 in all), named "pause" so that the overlays
// can take it away; a press answers "ignore", a click "pause".
class WPause : public GameIcon {
public:
    explicit WPause(Game& game);
    ~WPause() override;
};

// A move from (px, py) to (x, y) is a drag when it is more than 10 units away or leaves the
// w x h box.
bool game_icon_is_drag(float px, float py, float x, float y, float w, float h);
// w's place on the screen: outer position and content offset of w and each ancestor, less each
// ancestor's scroll, every sum truncated.
void game_icon_abs(Widget* w, int* x, int* y);
// A press event kept in w's coordinates, moved onto the screen for the world input.
Event game_icon_to_screen(Widget* w, Event e);
// Hands an event in w's coordinates to the world input of the local player.
void game_icon_to_world(Game& game, Widget* w, Event e);
