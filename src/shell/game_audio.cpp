// The game's audio glue: the frame's sound requests and the music fades, turned into mixer calls.
#include "game_audio.h"

#include "game.h"
#include "ryn_log.h"
#include "ryn_mixer.h"

// Turns sound and music requests into mixer calls, a step at a time. Requests only change shared
// state: a set of sound names, the current stream id and a fade level per stream. The common step
// then plays and empties the set, moves each level and sends changed volumes to the mixer.
void GameAudio::play_sound(const char* name) {
    if (!name || !game || game->headless || !game->active) return;
    sounds.insert(name);
}

void GameAudio::play_music(const char* name) {
    if (!name || !game || game->headless) return;
    ryn_iprintf("play_music: %s\n", name);
    music = name;
    int id = mixer_stream_load(name);
    if (id == music_id) return;
    mixer_stream_play(id, 0.0f);
    music_id = id;
    // Starts silent, matching the zero volume just passed to the mixer; the next steps raise it.
    vols[id] = 0.0f;
    music_pause = 0;
}

void GameAudio::stop_music() { music_id = 0; }

void GameAudio::loop(float dt) { _game_audio_loop(dt, 0); }

void GameAudio::volume_reset() { _game_audio_loop(0, 1); }

void GameAudio::_game_audio_loop(float dt, int immediate) {
    if (!game || game->headless) return;
    float sfx = static_cast<float>(game->settings.sfx) / 100.0f;
    if (sfx != 0) {
        for (const std::string& name : sounds) mixer_sample_play(mixer_sample_load(name.c_str()), sfx, 0.0f);
    }
    // Cleared even at zero sound volume, so muted requests don't all play once the volume is
    // raised.
    sounds.clear();

    float step = 2 * dt;  // a whole fade takes half a second
    int volume = game->settings.music;
    for (auto it = vols.begin(); it != vols.end();) {
        int id = it->first;
        float level = it->second;
        float now = level;
        if (id != music_id) {
            now = level - step;
            if (now <= 0) {
                mixer_stream_stop(id);
                // erase returns the next entry, so continue skips the increment below.
                it = vols.erase(it);
                continue;
            }
        } else if (level < 1) {
            now = level + step > 1 ? 1 : level + step;
        }
        if (music_pause == 0 && volume <= 0) {
            mixer_stream_pause(id, 1);
            music_pause = 1;
        } else if (music_pause == 1 && volume > 0) {
            music_pause = 0;
            mixer_stream_pause(id, 0);
        }
        if (now != level || immediate) {
            // With the setting at 60 and a level of 0.5, the stream gets 0.3.
            mixer_stream_volume(id, static_cast<float>(volume) * now / 100.0f);
            it->second = now;
        }
        ++it;
    }
}
