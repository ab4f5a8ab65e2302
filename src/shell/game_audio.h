// The game's audio glue: the sounds requested during a frame, each played once by the next audio step.
#pragma once

#include <set>
#include <string>

class Game;

class GameAudio {
public:
    explicit GameAudio(Game* owner = nullptr) : game(owner) {}

    // Records a sound name for the next audio step; several requests in one frame sound once.
    // Nothing is recorded while the game runs headless or its window is inactive.
    void play_sound(const char* name);
    // Records the music track to play next, under the same conditions as a sound.
    void play_music(const char* name);

    Game* game;                   // the game this glue serves
    std::set<std::string> sounds;  // names to play at the next audio step
    std::string music;             // the track asked for last; empty for none
};
