// The driver's audio device over SDL2: the sound sources, the list of sounds playing, and the mixing
// that SDL's audio thread runs (volume ramps, sum, peak limiter, conversion to the device's format).
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <vector>

struct stb_vorbis;

// A generator the caller implements: fill writes n floats of the mixing format and returns a count.
class AudioCallback {
public:
    virtual int fill(float* buf, int n) = 0;
    virtual ~AudioCallback() {}
};

// A sound that can be mixed. Lengths and positions count floats of the mixing format (2 per frame).
// get_length and get_samples run on the audio thread; load and unload on the main thread only.
class AudioSource {
public:
    virtual int get_length() { return 0; }
    virtual int get_samples(int pos, int n, float* buf) {
        (void)pos, (void)n, (void)buf;
        return 0;
    }
    virtual bool load() { return true; }
    virtual void unload() {}
    virtual ~AudioSource() {}
};

// A whole sound already converted to the mixing format; owns data (malloc'd).
class AudioSourceMemory : public AudioSource {
public:
    AudioSourceMemory(int length, float* data);
    ~AudioSourceMemory() override;
    int get_length() override { return length; }
    int get_samples(int pos, int n, float* buf) override;

    int length;  // floats
    float* data;
    int bytes;  // length x 4
};

// An Ogg Vorbis file decoded while it plays. Until load succeeds it is silent and has length 0.
class AudioSourceVorbis : public AudioSource {
public:
    enum { PATH_SIZE = 1024 };
    explicit AudioSourceVorbis(const char* path);
    ~AudioSourceVorbis() override;
    int get_length() override;
    int get_samples(int pos, int n, float* buf) override;
    bool load() override;
    void unload() override;

    char path[PATH_SIZE];
    stb_vorbis* decoder = nullptr;  // null while not loaded
    int sample_rate = 0, channels = 0;
    unsigned int setup_memory = 0, setup_temp_memory = 0, temp_memory = 0;
    int max_frame_size = 0;
    unsigned char* file = nullptr;  // the file's bytes, which the decoder reads
    int length = 0;                 // floats of the mixing format
    int bytes = 0;                  // file size counted in memused

    // Files not at 44,100 Hz pass through a resampler made at load, so they keep their pitch.
    SDL_AudioStream* resampler = nullptr;
    float* stage = nullptr;  // decoded stereo floats on their way into the resampler
    bool drained = false;    // the decoder reached the end and the resampler was flushed

private:
    int _decode_stereo(float* buf, int frames);
};

// Wraps a caller's generator, which it owns.
class AudioSourceCallback : public AudioSource {
public:
    explicit AudioSourceCallback(AudioCallback* cb) : cb(cb) {}
    ~AudioSourceCallback() override { delete cb; }
    int get_length() override { return 1; }
    int get_samples(int pos, int n, float* buf) override {
        (void)pos;
        return cb ? cb->fill(buf, n) : 0;
    }

    AudioCallback* cb;
};

// One sound now playing: 8 words.
struct AudioPlaying {
    int32_t source;   // source id
    float volume;     // target gain
    float pan;        // as passed to the play; mixing does not apply it
    float start;      // gain at the end of the last mix; the next mix ramps from it to volume
    int32_t started;  // 0 until the callback first sees the record
    int32_t position; // read position in floats
    int32_t loop;     // rewind at the end instead of ending
    int32_t paused;   // skipped by the mixer, position kept
};

// The device's state; null while the device is not open, and then every audio call does nothing.
struct _sdl_audio_data {
    SDL_AudioSpec mixing;    // 44,100 Hz, 32-bit float, stereo
    SDL_AudioSpec desired;   // the mixing format with 1,024-frame buffers and the callback
    SDL_AudioSpec obtained;  // what the device accepted
    SDL_AudioDeviceID device;
    std::vector<AudioSource*> sources;  // index = id; entry 0 is always null
    std::vector<AudioPlaying> playing;  // in start order
    float peak;                         // the limiter's state, touched only by the callback
    std::atomic<int> memused;           // bytes of sound data held
    // The callback's working buffers, kept between calls so that mixing does not allocate.
    std::vector<float> mix, scratch;
    std::vector<uint8_t> converted;
};

extern _sdl_audio_data* _sdl_audio;

void _driver_audio_init();
void _driver_audio_deinit();
void driver_audio_lock();
void driver_audio_unlock();

// Loads return a source id, 0 when the device is closed or the load failed.
int driver_audio_sample_load(const char* path);
int driver_audio_stream_load(const char* path, bool unused = false);
// Ids outside 1..n-1 are ignored by every play, stop, pause and volume call.
void driver_audio_sample_play(int id, float volume, float pan);
void driver_audio_stream_play(int id, float volume, float unused = 0.0f);
void driver_audio_stream_stop(int id);
void driver_audio_stream_pause(int id, int paused);
void driver_audio_stream_volume(int id, float volume);
// Takes ownership of cb and plays it looping; 0 (cb still the caller's) when the device is closed.
int driver_audio_callback_add(AudioCallback* cb, float volume);
void driver_audio_sample_reload(int id);
void driver_audio_stream_reload(int id);
void driver_audio_loop();

// Internals, reachable for tests and benchmarks.
void _driver_audio_memused(int delta);
void _driver_audio_callback(void* unused, Uint8* stream, int len);
void _driver_audio_mix(float* out, int n, AudioPlaying& p, const float* in);
void _driver_audio_normalize(float* buf, int n);
AudioSource* _driver_audio_sample_load_ogg(const char* path);
AudioSource* _driver_audio_sample_load_wav(const char* path);
