// The game's audio glue: sounds requested during a frame, each played once by the next audio step at
// the sound volume; one current music stream that fades in while every other one fades out and stops.
#pragma once

#include <map>
#include <set>
#include <string>

class Game;

class GameAudio {
public:
    explicit GameAudio(Game* owner = nullptr) : game(owner) {}

    // Records a sound name for the next audio step; several requests in one frame sound once.
    // Nothing is recorded while the game runs headless or its window is inactive.
    void play_sound(const char* name);
    // Makes the named track the current music; the same track again keeps playing.
    void play_music(const char* name);
    // Every stream fades out and stops.
    void stop_music();
    // The per-frame step: plays the recorded sounds and moves the fades by dt seconds.
    void loop(float dt);
    // Applies changed volume settings at once.
    void volume_reset();
    // The common step; immediate sets every stream's volume even when its level did not move.
    void _game_audio_loop(float dt, int immediate);

    Game* game;                    // the game this glue serves
    std::set<std::string> sounds;  // names to play at the next audio step
    std::string music;             // the track asked for last; empty for none
    std::map<int, float> vols;     // every playing or fading stream id and its fade level 0..1
    int music_id = 0;              // the current stream, 0 for none
    int music_pause = 0;           // 1 while paused because the music volume is 0
};
