// Entry point: makes the game from the command line and runs its frames until it quits.
#include "game.h"

int main(int argc, char** argv) {
    game_init(argc, argv);
    while (!game_is_quit()) {
        Event e{};
        while (driver_event_poll(&e)) {
            game_event(e);
            e = Event{};
        }
        game_loop();
        game_paint();
    }
    game_deinit();
    return game_exit_status();
}
