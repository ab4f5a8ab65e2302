// Entry point: hands the command line to the game.
#include "game.h"

int main(int argc, char** argv) {
    game_init(argc, argv);
    game_deinit();
    return 0;
}
