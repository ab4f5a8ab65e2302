// The game's audio glue: recording of sound requests per frame.
#include "game_audio.h"

#include "game.h"

void GameAudio::play_sound(const char* name) {
    if (!name || !game || game->headless || !game->active) return;
    sounds.insert(name);
}

void GameAudio::play_music(const char* name) {
    if (!name || !game || game->headless || !game->active) return;
    music = name;
}
