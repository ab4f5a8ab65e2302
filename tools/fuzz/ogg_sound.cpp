// Fuzzes Ogg Vorbis sound files as the mixer loads them from the user folder, where a server's files
// land: tried in a child process first, then whole as a sound effect and as music decoded while it
// plays. Whatever a file holds, it is refused or gives samples within the length it announced; a
// file that crashes the decoder must be refused by its trial, not reach this process's decoder.
#include <sanitizer/common_interface_defs.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_folder.h"
#include "ryn_driver_sdl2_audio.h"
#include "ryn_trial.h"

static void _check(bool ok) {
    if (!ok) abort();
}

// Reads a source to its end in the mixer's block size, as the mixing callback would.
static void _drain(AudioSource& source, int most) {
    static std::vector<float> block(2048 + 2);
    int length = source.get_length();
    _check(length >= 0);
    int read = 0;
    for (int pos = 0; pos < length && read < most;) {
        int got = source.get_samples(pos, 2048, block.data());
        _check(got >= 0 && got <= 2048);
        if (got == 0) break;
        pos += got;
        read += got;
    }
}

// The decoder asks for absurd sizes on damaged files. The allocator answers null, as the C library
// does in the game, rather than stopping each trial child with a report.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

// A trial child that dies has done its job: its end is the verdict, so the fuzzer must not report it.
static void _fuzz_trial_child() { __sanitizer_set_death_callback(nullptr); }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet();
    _trial_child_hook = _fuzz_trial_child;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    static const std::string path = (fuzz_user_folder() / "sound.ogg").string();
    fuzz_write(path, std::string(reinterpret_cast<const char*>(data), size));

    if (AudioSource* effect = _driver_audio_sample_load_ogg(path.c_str())) {
        _drain(*effect, 1 << 22);
        delete effect;
    }
    AudioSourceVorbis music(path.c_str());
    if (music.load()) {
        _check(music.get_length() >= 0 && music.channels > 0);
        _drain(music, 1 << 20);
        music.unload();
        _check(music.get_length() == 0);
    }
    return 0;
}
