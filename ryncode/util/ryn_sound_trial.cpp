// Trial decodes of Ogg Vorbis files from outside the shipped data folder, and their verdicts by content.
#include "ryn_sound_trial.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "ryn_driver.h"
#include "ryn_log.h"
#include "ryn_md5.h"
#include "ryn_trial.h"

enum {
    SOUND_TRIAL_BLOCK_FRAMES = 1024,  // frames the mixer asks of a stream at a time
    SOUND_TRIAL_VERDICTS = 4096,      // verdicts kept before they are all dropped
};

// A long piece of music decodes in a few seconds; a file that needs more is not played.
static const TrialLimits _sound_trial_limits = {10, 20000, 1LL << 30};

static std::map<std::string, bool>& _sound_trial_verdicts() {
    static std::map<std::string, bool> verdicts;
    return verdicts;
}

void _sound_trial_forget() { _sound_trial_verdicts().clear(); }

// Whether path is, once links are followed, inside the shipped data folder.
static bool _sound_trial_shipped(const char* path) {
    char folder[PATH_MAX], file[PATH_MAX];
    if (!realpath(_driver_get_datadir(), folder) || !realpath(path, file)) return false;
    size_t n = strlen(folder);
    return strncmp(file, folder, n) == 0 && file[n] == '/';
}

struct SoundTrialBytes {
    const unsigned char* data;
    int size;
};

// In the child: every decoder call the mixer makes on a file, as a stream (opened, measured, read
// from the start to the end and started over) and whole.
static bool _sound_trial_decode(void* arg) {
    const SoundTrialBytes* bytes = static_cast<const SoundTrialBytes*>(arg);
    int error = 0;
    stb_vorbis* stream = stb_vorbis_open_memory(bytes->data, bytes->size, &error, nullptr);
    if (!stream) return false;
    stb_vorbis_get_info(stream);
    stb_vorbis_stream_length_in_samples(stream);
    static float block[SOUND_TRIAL_BLOCK_FRAMES * 2];
    stb_vorbis_seek_start(stream);
    while (stb_vorbis_get_samples_float_interleaved(stream, 2, block, SOUND_TRIAL_BLOCK_FRAMES * 2) > 0) {
    }
    stb_vorbis_seek_start(stream);
    stb_vorbis_get_samples_float_interleaved(stream, 2, block, SOUND_TRIAL_BLOCK_FRAMES * 2);
    stb_vorbis_close(stream);

    int channels = 0, rate = 0;
    short* pcm = nullptr;
    int frames = stb_vorbis_decode_memory(bytes->data, bytes->size, &channels, &rate, &pcm);
    free(pcm);
    return frames > 0 && channels > 0;
}

static std::string _sound_trial_key(const unsigned char* data, int size) {
    md5_state_s state;
    md5_init(&state);
    md5_append(&state, data, size);
    unsigned char digest[16];
    md5_finish(&state, digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof(digest));
}

bool sound_trial_ogg(const char* path, const unsigned char* data, int size) {
    if (!path || !data || size <= 0) return false;
    if (_sound_trial_shipped(path)) return true;
    std::map<std::string, bool>& verdicts = _sound_trial_verdicts();
    std::string key = _sound_trial_key(data, size);
    auto known = verdicts.find(key);
    if (known != verdicts.end()) return known->second;

    SoundTrialBytes bytes = {data, size};
    TrialResult result = trial_run(_sound_trial_decode, &bytes, _sound_trial_limits);
    if (result.verdict == TRIAL_NOT_RUN) {
        // Nothing learnt about the file: refused this time, tried again at the next load.
        ryn_iprintf("_mixer: '%s' refused: no trial decode (%s)\n", path, strerror(result.detail));
        return false;
    }
    bool passed = result.verdict == TRIAL_PASSED;
    if (!passed) {
        static const char* const why[] = {"", "does not decode", "crashed the decoder", "took too long to decode"};
        ryn_iprintf("_mixer: '%s' refused: it %s in a trial (%d)\n", path, why[result.verdict], result.detail);
    }
    if (verdicts.size() >= SOUND_TRIAL_VERDICTS) verdicts.clear();
    verdicts[key] = passed;
    return passed;
}
