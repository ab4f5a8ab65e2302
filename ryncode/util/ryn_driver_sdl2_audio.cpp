// The driver's audio device over SDL2: opens the device, keeps the sound sources and the playing
// list, and mixes on SDL's audio thread. The audio thread only mixes: every load, decoder set-up,
// file read and log line happens on the main thread. Ogg files from outside the shipped data folder
// are decoded once in a child process before this one decodes them (ryn_sound_trial).
#include "ryn_driver_sdl2_audio.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ryn_driver.h"
#include "ryn_log.h"
#include "ryn_sound_trial.h"

// Loads turn files into sources whose index in a shared array is the id callers hold, and plays
// append records naming an id to the playing list. SDL's audio thread walks that list, adds each
// unpaused record's floats into one stereo buffer, limits the peak and converts the result to the
// device's format. Both threads share the two arrays, so the main thread changes them only under
// the device lock. A stream's decoder is built or torn down only after its records have left the
// list, which lets that slow work run without holding up the mixer.
_sdl_audio_data* _sdl_audio = nullptr;

// AUDIO_FRAMES is only a request, about 23 ms at 44,100 Hz; the buffers are sized from what the
// device reports. Changing AUDIO_CHANNELS alone is not enough, because the Vorbis decoding and the
// callback's size arithmetic write stereo as a literal 2.
enum {
    AUDIO_RATE = 44100,
    AUDIO_CHANNELS = 2,
    AUDIO_FRAMES = 1024,
    AUDIO_STAGE_FRAMES = 1024,  // frames decoded at a time into a resampler
};

static bool _driver_audio_valid(int id) {
    // The test for id >= 1 must come before the cast, which would turn a negative id into a huge
    // index. It also keeps out entry 0, the null source.
    return _sdl_audio && id >= 1 && static_cast<size_t>(id) < _sdl_audio->sources.size();
}

// ---------------------------------------------------------------- sources

AudioSourceMemory::AudioSourceMemory(int length, float* data) : length(length), data(data), bytes(length * 4) {}

// The constructor does not count the bytes; _driver_audio_memory_source adds them once the object
// exists, and this takes the same amount off again.
AudioSourceMemory::~AudioSourceMemory() {
    free(data);
    _driver_audio_memused(-bytes);
}

// Copies what is left when the request runs past the end: with length 10, pos 8 and n 4 it copies
// 2 floats and returns 2. The rest of buf stays untouched, so callers must use the returned count.
int AudioSourceMemory::get_samples(int pos, int n, float* buf) {
    if (pos < 0 || pos >= length || n <= 0) return 0;
    int count = std::min(n, length - pos);
    memcpy(buf, data + pos, static_cast<size_t>(count) * sizeof(float));
    return count;
}

// Keeps only the path; no file is opened until load. A longer path would be cut to fit, which is
// why driver_audio_stream_load turns away paths of PATH_SIZE bytes or more beforehand.
AudioSourceVorbis::AudioSourceVorbis(const char* source) {
    snprintf(path, sizeof(path), "%s", source ? source : "");
}

AudioSourceVorbis::~AudioSourceVorbis() { unload(); }

// Never loads: the audio thread calls it, so a stream not loaded is silent.
int AudioSourceVorbis::get_length() { return decoder ? length : 0; }

// Up to frames stereo frames from the decoder; a mono file is copied to both sides.
int AudioSourceVorbis::_decode_stereo(float* buf, int frames) {
    // The decoder takes its limit in floats but returns frames, hence the factor of 2 on the way
    // in only. For a mono file it leaves the right side at zero, which the loop below fills from
    // the left.
    int got = stb_vorbis_get_samples_float_interleaved(decoder, 2, buf, frames * 2);
    if (channels == 1) {
        for (int i = 0; i < got; ++i) buf[2 * i + 1] = buf[2 * i];
    }
    return got;
}

// Reads forward from wherever the decoder stands: pos is checked against the length, but only pos
// 0 moves the decoder. Callers must therefore ask for consecutive blocks or start again from 0.
int AudioSourceVorbis::get_samples(int pos, int n, float* buf) {
    if (!decoder || pos < 0 || pos >= length || n <= 0) return 0;
    // Clearing the low bit keeps whole stereo frames, so a request for 7 floats yields at most 6
    // and left and right cannot swap.
    int count = std::min(n, length - pos) & ~1;
    // Position 0 means a first play, a replay or a loop. The resampler is emptied too, or
    // leftovers of the previous pass would sound first, and drained is reset so that decoding
    // resumes.
    if (pos == 0) {
        stb_vorbis_seek_start(decoder);
        if (resampler) SDL_AudioStreamClear(resampler);
        drained = false;
    }
    if (!resampler) return _decode_stereo(buf, count / 2) * 2;

    int wanted = count * static_cast<int>(sizeof(float));
    // Feeds one stage at a time until the request can be met or the file ends. From 48,000 Hz,
    // 1,024 input frames make about 940 output frames, so a request for 1,024 frames takes at
    // least two stages at the start.
    while (!drained && SDL_AudioStreamAvailable(resampler) < wanted) {
        int frames = _decode_stereo(stage, AUDIO_STAGE_FRAMES);
        if (frames <= 0) {
            // The resampler holds back its filter's width of input, and flushing alone drops it:
            // a tail of silence pushes the sound's last frames out.
            memset(stage, 0, AUDIO_STAGE_FRAMES * 2 * sizeof(float));
            SDL_AudioStreamPut(resampler, stage, AUDIO_STAGE_FRAMES * 2 * static_cast<int>(sizeof(float)));
            SDL_AudioStreamFlush(resampler);
            drained = true;
        } else if (SDL_AudioStreamPut(resampler, stage, frames * 2 * static_cast<int>(sizeof(float))) != 0) {
            drained = true;
        }
    }
    // Near the end this may return fewer bytes than wanted, and a negative result, an error,
    // counts as no samples.
    int got = SDL_AudioStreamGet(resampler, buf, wanted);
    return got > 0 ? got / static_cast<int>(sizeof(float)) : 0;
}

// Builds everything in locals and sets the fields only after the last step that can fail, so a
// failed load leaves the source unloaded and a later call can try again. The caller must first
// make sure that no playing record names this source, since the fields are written without the
// lock.
bool AudioSourceVorbis::load() {
    if (decoder) return true;
    ryn_iprintf("_mixer: AudioSourceVorbis.load '%s' ...\n", path);
    int size = 0;
    char* data = driver_file_alloc(path, &size);
    if (!data) {
        ryn_iprintf("_mixer: error in _stream_load_ogg '%s' (driver_file_alloc)\n", path);
        return false;
    }
    // Must come before this process opens the decoder on the same bytes; a refusal ends the load
    // here.
    if (!sound_trial_ogg(path, reinterpret_cast<unsigned char*>(data), size)) {
        free(data);
        ryn_iprintf("_mixer: error in _stream_load_ogg '%s' (refused)\n", path);
        return false;
    }
    int error = 0;
    stb_vorbis* opened = stb_vorbis_open_memory(reinterpret_cast<unsigned char*>(data), size, &error, nullptr);
    if (!opened) {
        free(data);
        ryn_iprintf("_mixer: error in _stream_load_ogg '%s' (stb_vorbis_open_memory)\n", path);
        return false;
    }
    stb_vorbis_info info = stb_vorbis_get_info(opened);
    long long frames = stb_vorbis_stream_length_in_samples(opened);
    SDL_AudioStream* stream = nullptr;
    float* staging = nullptr;
    // Files already at the mixing rate skip both the resampler and its staging buffer, and
    // get_samples decodes them straight into the caller's buffer.
    if (info.sample_rate != AUDIO_RATE) {
        stream = SDL_NewAudioStream(AUDIO_F32SYS, 2, static_cast<int>(info.sample_rate), AUDIO_F32SYS, 2, AUDIO_RATE);
        staging = static_cast<float*>(malloc(AUDIO_STAGE_FRAMES * 2 * sizeof(float)));
        if (!stream || !staging) {
            if (stream) SDL_FreeAudioStream(stream);
            free(staging);
            stb_vorbis_close(opened);
            free(data);
            ryn_iprintf("_mixer: error in _stream_load_ogg '%s' (SDL_NewAudioStream: %s)\n", path, SDL_GetError());
            return false;
        }
        // Length must count frames after resampling, because positions do: 96,000 frames at 48,000
        // Hz become 88,200. The product is formed in 64 bits so that long files do not overflow.
        frames = frames * AUDIO_RATE / info.sample_rate;
    }
    decoder = opened;
    // The decoder reads from this memory rather than a copy, so the bytes belong to the source
    // until unload.
    file = reinterpret_cast<unsigned char*>(data);
    resampler = stream;
    stage = staging;
    drained = false;
    sample_rate = static_cast<int>(info.sample_rate);
    channels = info.channels;
    setup_memory = info.setup_memory_required;
    setup_temp_memory = info.setup_temp_memory_required;
    temp_memory = info.temp_memory_required;
    max_frame_size = info.max_frame_size;
    // Two floats per frame. The cap of INT_MAX - 1 is even, so even a clamped length ends on a
    // whole frame.
    length = static_cast<int>(std::min<long long>(frames * 2, INT_MAX - 1));
    bytes = size;
    _driver_audio_memused(bytes);
    return true;
}

// Does nothing when not loaded, so a stop followed by the destructor is harmless. Records of this
// source must be off the playing list first, as the audio thread would otherwise read a freed
// decoder.
void AudioSourceVorbis::unload() {
    if (!decoder) return;
    ryn_iprintf("_mixer: AudioSourceVorbis.unload '%s' ...\n", path);
    // The decoder goes before the file bytes it reads from.
    stb_vorbis_close(decoder);
    decoder = nullptr;
    if (resampler) SDL_FreeAudioStream(resampler);
    resampler = nullptr;
    free(stage);
    stage = nullptr;
    free(file);
    file = nullptr;
    length = 0;
    _driver_audio_memused(-bytes);
    bytes = 0;
}

// ---------------------------------------------------------------- whole-file loads

// Converts sound data of any SDL format to the mixing format into a new memory source; null on failure.
static AudioSource* _driver_audio_memory_source(const char* path, const void* data, int size, SDL_AudioFormat format,
                                                int channels, int rate) {
    SDL_AudioCVT cvt;
    // Returns a negative value on failure and 0 when the data is already in the mixing format;
    // cvt.needed carries that second case to the steps below.
    if (SDL_BuildAudioCVT(&cvt, format, static_cast<Uint8>(channels), rate, AUDIO_F32SYS, AUDIO_CHANNELS,
                          AUDIO_RATE) < 0) {
        ryn_iprintf("_mixer: error converting '%s' (%s)\n", path, SDL_GetError());
        return nullptr;
    }
    // The conversion works in place in a buffer len_mult times the input: refuse what an int cannot hold.
    long long room = static_cast<long long>(size) * cvt.len_mult;
    // An empty sound is refused here as well, so a source made by this function comes from at
    // least one byte of input.
    if (size <= 0 || room >= INT_MAX) {
        ryn_iprintf("_mixer: error converting '%s' (%d bytes)\n", path, size);
        return nullptr;
    }
    cvt.len = size;
    cvt.buf = static_cast<Uint8*>(malloc(static_cast<size_t>(room)));
    if (!cvt.buf) return nullptr;
    memcpy(cvt.buf, data, static_cast<size_t>(size));
    if (cvt.needed && SDL_ConvertAudio(&cvt) != 0) {
        ryn_iprintf("_mixer: error converting '%s' (%s)\n", path, SDL_GetError());
        free(cvt.buf);
        return nullptr;
    }
    // len_cvt is the size in bytes after conversion. For example, 1,000 mono 16-bit frames at
    // 44,100 Hz are 2,000 bytes, become 8,000 bytes of stereo floats, and give a length of 2,000.
    int converted = cvt.needed ? cvt.len_cvt : size;
    int length = converted / 4;
    // Copies into a block of the exact size so that the larger conversion buffer can be freed.
    // Asking for at least one float keeps a null result meaning failure, since malloc(0) may
    // return null.
    float* floats = static_cast<float*>(malloc(static_cast<size_t>(length > 0 ? length : 1) * sizeof(float)));
    if (!floats) {
        free(cvt.buf);
        return nullptr;
    }
    memcpy(floats, cvt.buf, static_cast<size_t>(length) * sizeof(float));
    free(cvt.buf);
    AudioSourceMemory* source = new AudioSourceMemory(length, floats);
    _driver_audio_memused(source->bytes);
    return source;
}

// Decodes the whole file at once to 16-bit samples, then shares the WAV path's conversion. The
// compressed bytes are released as soon as decoding is over, unlike in a stream, which keeps them.
AudioSource* _driver_audio_sample_load_ogg(const char* path) {
    int size = 0;
    char* data = driver_file_alloc(path, &size);
    if (!data) {
        ryn_iprintf("_mixer: error in _sample_load_ogg '%s' (driver_file_alloc)\n", path);
        return nullptr;
    }
    if (!sound_trial_ogg(path, reinterpret_cast<unsigned char*>(data), size)) {
        free(data);
        ryn_iprintf("_mixer: error in _sample_load_ogg '%s' (refused)\n", path);
        return nullptr;
    }
    int channels = 0, rate = 0;
    short* pcm = nullptr;
    int frames = stb_vorbis_decode_memory(reinterpret_cast<unsigned char*>(data), size, &channels, &rate, &pcm);
    free(data);
    // The converter takes its size as an int, so the byte count, two per sample, is checked in 64
    // bits before the int product below is formed. pcm starts as null, so freeing it is valid even
    // if the decoder never set it.
    if (frames <= 0 || !pcm || channels <= 0 || static_cast<long long>(frames) * channels * 2 >= INT_MAX) {
        free(pcm);
        ryn_iprintf("_mixer: error in _sample_load_ogg '%s' (stb_vorbis_decode_memory)\n", path);
        return nullptr;
    }
    AudioSource* source = _driver_audio_memory_source(path, pcm, frames * channels * 2, AUDIO_S16LSB, channels, rate);
    free(pcm);
    return source;
}

AudioSource* _driver_audio_sample_load_wav(const char* path) {
    SDL_AudioSpec spec;
    Uint8* buf = nullptr;
    Uint32 size = 0;
    // The argument 1 makes SDL close the file handle itself, whether or not the load succeeds.
    if (!SDL_LoadWAV_RW(SDL_RWFromFile(path, "rb"), 1, &spec, &buf, &size)) {
        ryn_iprintf("_mixer: error in _sample_load_wav '%s'\n", path);
        return nullptr;
    }
    AudioSource* source = nullptr;
    // SDL reports an unsigned size; one too large for an int leaves source null, and the WAV
    // buffer is still freed.
    if (size < INT_MAX) {
        source = _driver_audio_memory_source(path, buf, static_cast<int>(size), spec.format, spec.channels, spec.freq);
    }
    SDL_FreeWAV(buf);
    return source;
}

// ---------------------------------------------------------------- device

void _driver_audio_init() {
    if (_sdl_audio) return;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        ryn_iprintf("_mixer: error in audio_init - %s\n", SDL_GetError());
        return;
    }
    _sdl_audio_data* a = new _sdl_audio_data();
    a->mixing.freq = AUDIO_RATE;
    a->mixing.format = AUDIO_F32LSB;
    a->mixing.channels = AUDIO_CHANNELS;
    a->desired = a->mixing;
    a->desired.samples = AUDIO_FRAMES;
    a->desired.callback = _driver_audio_callback;
    a->desired.userdata = nullptr;
    // Fills slot 0 so that real ids start at 1 and 0 can mean failure to callers.
    a->sources.push_back(nullptr);
    // A peak of 1 means that the limiter is applying no reduction.
    a->peak = 1.0f;
    a->memused = 0;
    // SDL resamples for a device of another rate itself, without seams between buffers (a conversion per
    // buffer would click at every edge); format and channels convert per buffer in the callback.
    a->device = SDL_OpenAudioDevice(nullptr, 0, &a->desired, &a->obtained,
                                    SDL_AUDIO_ALLOW_FORMAT_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (a->device == 0) {
        ryn_iprintf("_mixer: error in audio_init - %s\n", SDL_GetError());
        delete a;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    // Sized for the device's buffer up front; the callback grows them only if a buffer is ever larger.
    size_t floats = static_cast<size_t>(a->obtained.samples) * AUDIO_CHANNELS;
    a->mix.resize(floats);
    a->scratch.resize(floats);
    // Room for conversions that need up to 8 times the mix: 1,024 frames are 2,048 floats, or
    // 8,192 bytes, which gives 65,536 bytes.
    a->converted.resize(floats * sizeof(float) * 8);
    // Published only when the buffers are ready. SDL opens the device paused, so unpausing comes
    // last and the callback finds complete state.
    _sdl_audio = a;
    ryn_iprintf("_mixer: freq=%d, channels=%d, samples=%d\n", a->obtained.freq, a->obtained.channels,
                a->obtained.samples);
    ryn_iprintf("_mixer: audio_init: OK\n");
    SDL_PauseAudioDevice(a->device, 0);
}

void _driver_audio_deinit() {
    if (!_sdl_audio) return;
    ryn_iprintf("_mixer: audio_deinit ...\n");
    // Closing the device first ends the callback, so the sources can be deleted without the lock.
    // They go before the state itself because their destructors still update memused through it.
    // The loop stops at 1, as slot 0 holds nothing.
    SDL_CloseAudioDevice(_sdl_audio->device);
    for (size_t id = _sdl_audio->sources.size() - 1; id >= 1; --id) delete _sdl_audio->sources[id];
    delete _sdl_audio;
    _sdl_audio = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    ryn_iprintf("_mixer: audio_deinit: OK\n");
}

// While this is held, SDL does not run the callback, so keep the locked stretch short: no file
// reads or decoding.
void driver_audio_lock() {
    if (_sdl_audio) SDL_LockAudioDevice(_sdl_audio->device);
}

void driver_audio_unlock() {
    if (_sdl_audio) SDL_UnlockAudioDevice(_sdl_audio->device);
}

// Takes a positive delta on load and a negative one on release. It also logs, so it belongs on the
// main thread.
void _driver_audio_memused(int delta) {
    if (!_sdl_audio) return;
    int now = (_sdl_audio->memused += delta);
    ryn_iprintf("_mixer->memused: %.2fM\n", now / 1048576.0);
}

// Appends a source under the lock (the callback reads the array); its id.
static int _driver_audio_add_source(AudioSource* source) {
    // Appending may move the array's storage, which the callback could be reading. Sources are
    // never removed before deinit, so an id keeps its meaning until then.
    driver_audio_lock();
    _sdl_audio->sources.push_back(source);
    int id = static_cast<int>(_sdl_audio->sources.size()) - 1;
    driver_audio_unlock();
    return id;
}

static void _driver_audio_add_playing(int id, float volume, float pan, int loop) {
    driver_audio_lock();
    // The zeros after pan are start, started and position. The start gain is only a placeholder,
    // because the callback sets it to the volume when it first meets the record.
    _sdl_audio->playing.push_back(AudioPlaying{id, volume, pan, 0.0f, 0, 0, loop, 0});
    driver_audio_unlock();
}

// Removes every record of id; the caller holds the lock.
static void _driver_audio_remove_locked(int id) {
    std::vector<AudioPlaying>& playing = _sdl_audio->playing;
    playing.erase(std::remove_if(playing.begin(), playing.end(), [id](const AudioPlaying& p) { return p.source == id; }),
                  playing.end());
}

int driver_audio_sample_load(const char* path) {
    if (!_sdl_audio || !path) return 0;
    // Looks for ".ogg" anywhere in the path, case-sensitively; other paths go to the WAV loader.
    AudioSource* source = strstr(path, ".ogg") ? _driver_audio_sample_load_ogg(path) : _driver_audio_sample_load_wav(path);
    if (!source) return 0;
    int id = _driver_audio_add_source(source);
    ryn_iprintf("_mixer: sample_load %d (%s)\n", id, path);
    return id;
}

int driver_audio_stream_load(const char* path, bool) {
    if (!_sdl_audio || !path) return 0;
    AudioSource* source = nullptr;
    // An Ogg stream gets its id without touching the file, so a missing file shows up only at the
    // first play. A WAV is converted whole right away and can fail here.
    if (strstr(path, ".ogg")) {
        if (strlen(path) >= AudioSourceVorbis::PATH_SIZE) {
            ryn_iprintf("_mixer: stream path too long (%zu bytes): '%.64s...'\n", strlen(path), path);
            return 0;
        }
        source = new AudioSourceVorbis(path);
    } else {
        source = _driver_audio_sample_load_wav(path);
        if (!source) return 0;
    }
    int id = _driver_audio_add_source(source);
    ryn_iprintf("_mixer: stream_load %d (%s)\n", id, path);
    return id;
}

void driver_audio_sample_play(int id, float volume, float pan) {
    if (!_driver_audio_valid(id)) return;
    // Earlier records of the same id are left alone, so repeated plays overlap, each with its own
    // position and volume.
    _driver_audio_add_playing(id, volume, pan, 0);
}

void driver_audio_stream_play(int id, float volume, float) {
    if (!_driver_audio_valid(id)) return;
    ryn_iprintf("_mixer: stream_play %d\n", id);
    driver_audio_lock();
    // A stream has at most one record after a play, because its single decoder cannot serve two
    // positions. The new record starts at 0, which makes an already loaded decoder rewind.
    _driver_audio_remove_locked(id);
    driver_audio_unlock();
    // Outside the lock and on this thread: no record of id is left for the callback to read meanwhile.
    // A failed load is logged here and the stream plays silence until the next play tries again.
    _sdl_audio->sources[id]->load();
    _driver_audio_add_playing(id, volume, 0.0f, 1);
}

void driver_audio_stream_stop(int id) {
    if (!_driver_audio_valid(id)) return;
    ryn_iprintf("_mixer: stream_stop\n");
    driver_audio_lock();
    _driver_audio_remove_locked(id);
    driver_audio_unlock();
    // Safe from the callback only because the records were removed under the lock first. For a WAV
    // stream unload does nothing, so its samples stay in memory.
    _sdl_audio->sources[id]->unload();
}

void driver_audio_stream_pause(int id, int paused) {
    if (!_driver_audio_valid(id)) return;
    ryn_iprintf("_mixer: stream_pause\n");
    driver_audio_lock();
    // Applies to all records of the id and keeps their positions, so resuming carries on from the
    // same place.
    for (AudioPlaying& p : _sdl_audio->playing) {
        if (p.source == id) p.paused = paused;
    }
    driver_audio_unlock();
}

void driver_audio_stream_volume(int id, float volume) {
    if (!_driver_audio_valid(id)) return;
    driver_audio_lock();
    for (AudioPlaying& p : _sdl_audio->playing) {
        // Sets only the target gain; the mixer glides to it over its next block, which avoids a
        // click.
        if (p.source == id) p.volume = volume;
    }
    driver_audio_unlock();
}

int driver_audio_callback_add(AudioCallback* cb, float volume) {
    if (!_sdl_audio) return 0;
    // This source reports a length of 1, so its position passes the end after each block and the
    // loop flag sends it back to 0. The generator thus keeps being asked for more.
    int id = _driver_audio_add_source(new AudioSourceCallback(cb));
    _driver_audio_add_playing(id, volume, 0.0f, 1);
    return id;
}

// Sounds already in memory keep playing as loaded on this platform.
void driver_audio_sample_reload(int) {}
void driver_audio_stream_reload(int) {}
void driver_audio_loop() {}

// ---------------------------------------------------------------- mixing (audio thread)

void _driver_audio_mix(float* out, int n, AudioPlaying& p, const float* in) {
    // The exact comparisons pick cheaper loops for silence, unity gain and steady gain; only a
    // changed volume needs a gain per float.
    float v = p.volume;
    float s = p.start;
    if (v == 0.0f && s == 0.0f) {
    } else if (v == 1.0f && s == 1.0f) {
        for (int i = 0; i < n; ++i) out[i] += in[i];
    } else if (v == s) {
        for (int i = 0; i < n; ++i) out[i] += in[i] * v;
    } else if (n > 0) {
        // From 0 to 1 over 4 floats the gains are 0, 0.25, 0.5 and 0.75, and the next block starts
        // at 1. The check on n keeps an empty block from dividing by zero.
        float step = (v - s) / static_cast<float>(n);
        float g = s;
        for (int i = 0; i < n; ++i) {
            out[i] += in[i] * g;
            g += step;
        }
    }
    // Done in the silent and empty cases as well, so the next block does not repeat an old ramp.
    p.start = p.volume;
}

void _driver_audio_normalize(float* buf, int n) {
    if (!_sdl_audio) return;
    // q is the previous buffer's peak and p this one's, never below 1, so quiet mixes are not
    // boosted.
    float q = _sdl_audio->peak;
    float p = 1.0f;
    for (int i = 0; i < n; ++i) p = std::max(p, std::fabs(buf[i]));
    // A louder buffer is scaled in full at once: a peak of 2 after 1 gives a gain of 0.5
    // throughout. Easing into it would let early samples pass 1.
    if (p > q) {
        float g = 1.0f / p;
        for (int i = 0; i < n; ++i) buf[i] *= g;
    } else if (p == q) {
        if (q != 1.0f) {
            float g = 1.0f / q;
            for (int i = 0; i < n; ++i) buf[i] *= g;
        }
    } else {
        // A quieter buffer lets the gain recover gradually, from 0.5 towards 1 when the peak falls
        // from 2 to 1. The gain stays below 1 / p all the way, so no sample exceeds 1.
        float from = 1.0f / q;
        float step = (1.0f / p - from) / static_cast<float>(n);
        for (int i = 0; i < n; ++i) buf[i] *= from + static_cast<float>(i) * step;
    }
    _sdl_audio->peak = p;
}

void _driver_audio_callback(void*, Uint8* stream, int len) {
    _sdl_audio_data* a = _sdl_audio;
    if (!a || len <= 0) {
        if (len > 0) memset(stream, 0, static_cast<size_t>(len));
        return;
    }
    SDL_AudioCVT cvt;
    // len_ratio is output bytes per mixing byte. A 16-bit stereo device gives 0.5, so a buffer of
    // 4,096 bytes needs 4096 / 0.5 / 4 = 2,048 floats.
    int built = SDL_BuildAudioCVT(&cvt, a->mixing.format, a->mixing.channels, a->mixing.freq, a->obtained.format,
                                  a->obtained.channels, a->obtained.freq);
    if (built < 0) {
        memset(stream, 0, static_cast<size_t>(len));
        return;
    }
    // Floats of the mixing format that fill the device buffer, in whole stereo frames.
    int n = 2 * static_cast<int>(std::ceil(len / cvt.len_ratio / 4.0 / 2.0));

    bool mixed = false;
    // Runs backwards so that erasing a finished record shifts only those already visited.
    for (size_t i = a->playing.size(); i-- > 0;) {
        AudioPlaying& p = a->playing[i];
        // Starting at the target gain lets a new sound begin at its volume instead of fading in
        // from 0.
        if (!p.started) {
            p.start = p.volume;
            p.started = 1;
        }
        if (p.paused) continue;
        // The mix is cleared once, by the first unpaused record, so with none the whole mixing and
        // conversion path is skipped.
        if (!mixed) {
            if (a->mix.size() < static_cast<size_t>(n)) {
                a->mix.resize(static_cast<size_t>(n));
                a->scratch.resize(static_cast<size_t>(n));
            }
            std::fill(a->mix.begin(), a->mix.begin() + n, 0.0f);
            mixed = true;
        }
        AudioSource* source = a->sources[static_cast<size_t>(p.source)];
        int got = source->get_samples(p.position, n, a->scratch.data());
        _driver_audio_mix(a->mix.data(), got, p, a->scratch.data());
        // Advances by the full request, not by got, so a short last read still passes the end:
        // with length 5,000 and n 2,048 the position goes 2,048, 4,096, 6,144 and the sound ends.
        // A stream that failed to load has length 0 and simply stays at 0, silent.
        p.position += n;
        if (p.position >= source->get_length()) {
            if (p.loop) {
                p.position = 0;
            } else {
                a->playing.erase(a->playing.begin() + static_cast<long>(i));
            }
        }
    }
    // Silence also resets the limiter, so the next sound is not held down by an old peak.
    if (!mixed) {
        memset(stream, 0, static_cast<size_t>(len));
        a->peak = 1.0f;
        return;
    }
    _driver_audio_normalize(a->mix.data(), n);

    size_t mix_bytes = static_cast<size_t>(n) * sizeof(float);
    if (!built) {
        size_t copy = std::min(mix_bytes, static_cast<size_t>(len));
        memcpy(stream, a->mix.data(), copy);
        if (copy < static_cast<size_t>(len)) memset(stream + copy, 0, static_cast<size_t>(len) - copy);
        return;
    }
    // The conversion works in place and may need len_mult times the input on the way, even if the
    // result is smaller.
    size_t room = mix_bytes * static_cast<size_t>(cvt.len_mult);
    if (a->converted.size() < room) a->converted.resize(room);
    memcpy(a->converted.data(), a->mix.data(), mix_bytes);
    cvt.buf = a->converted.data();
    cvt.len = static_cast<int>(mix_bytes);
    if (SDL_ConvertAudio(&cvt) != 0) {
        memset(stream, 0, static_cast<size_t>(len));
        return;
    }
    // n was rounded up to whole frames, so the result can be longer than the device buffer and is
    // cut; a shorter one is padded with zeros.
    size_t copy = std::min(static_cast<size_t>(cvt.len_cvt), static_cast<size_t>(len));
    memcpy(stream, a->converted.data(), copy);
    if (copy < static_cast<size_t>(len)) memset(stream + copy, 0, static_cast<size_t>(len) - copy);
}
