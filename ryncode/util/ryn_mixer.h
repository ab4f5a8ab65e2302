// The mixer: sounds and music by name, found in the data or user folder, loaded once through the
// audio device and cached by name (failures too); changed files are noticed once a second.
#pragma once

#include <ctime>
#include <map>
#include <string>

struct MixerSample {
    int id;          // device source id; 0 when the name was not found or did not load
    char path[512];  // the file loaded; empty for a name not found
    long mtime;      // the file's time when loaded or last noticed changed
};
typedef MixerSample MixerStream;

struct _MixerData {
    std::map<std::string, MixerSample> samples;
    std::map<std::string, MixerStream> streams;
};

// Null before mixer_init and after mixer_deinit.
extern _MixerData* _mixer;

void mixer_init();
void mixer_deinit();
void mixer_loop();

int mixer_sample_load(const char* name);
int mixer_stream_load(const char* name);
void mixer_sample_play(int id, float volume, float pan);
// Starts the stream looping from its beginning.
void mixer_stream_play(int id, float volume);
void mixer_stream_stop(int id);
void mixer_stream_pause(int id, int paused);
void mixer_stream_volume(int id, float volume);

// Looks for changed sound files at most once per second of the calendar clock.
void mixer_reload_auto();
// The same check at a given calendar second, for callers and tests that own their clock.
void _mixer_reload_auto_at(time_t now);

// The path of the first of name, name.wav, .ogg, .mp3, .aac, .caf, .raw in the data folder or else
// the user folder; null when none exists.
const char* _mixer_find(const char* name);

// When set, mixer_sample_play reports every call here as well (tests record the interface's sounds).
typedef void (*MixerSamplePlayHook)(int id, float volume, float pan);
extern MixerSamplePlayHook _mixer_sample_play_hook;
// When set, every stream call is reported here as well: "play", "stop", "pause" (value 1 or 0) or "volume".
typedef void (*MixerStreamHook)(const char* op, int id, float value);
extern MixerStreamHook _mixer_stream_hook;
