// Fuzzes Ogg Vorbis sound files as the mixer loads them: whole, as a sound effect, and as music
// decoded while it plays. Whatever a file holds, it is refused or gives samples within the length
// it announced. Sounds may come from the data folder or from files a server placed in the user folder.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_folder.h"
#include "ryn_driver_sdl2_audio.h"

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

FUZZ_QUIET_START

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
