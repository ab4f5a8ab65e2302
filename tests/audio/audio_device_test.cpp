// The device with SDL's own audio thread running, through SDL's "disk" driver, which writes the mix to
// a file: the main thread plays, stops, pauses, changes volumes and logs while the callback mixes as
// fast as it can, and a stream captured at the real pace is checked for amplitude and pitch.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ryn_driver.h"
#include "ryn_driver_sdl2_audio.h"
#include "ryn_log.h"
#include "ryn_mixer.h"
#include "user_folder_fixture.h"

namespace fs = std::filesystem;

namespace {

std::string fixture(const char* name) {
    const char* data = getenv("ORVANE_DATA");
    return std::string(data ? data : "data") + "/fixtures/" + name;
}

// Counts the callbacks that reach it: it is mixed once per callback.
class Counter : public AudioCallback {
public:
    explicit Counter(std::atomic<int>* calls) : calls(calls) {}
    int fill(float* buf, int n) override {
        ++*calls;
        for (int i = 0; i < n; ++i) buf[i] = 0.01f;
        return n;
    }
    std::atomic<int>* calls;
};

// Sets the environment for SDL's disk driver writing to path, and puts the old values back after.
// Without a delay the driver runs the callback as fast as it can; with one it keeps the real pace.
class DiskDriver {
public:
    DiskDriver(const std::string& path, const char* delay_ms) {
        save("SDL_AUDIODRIVER", "disk");
        save("SDL_DISKAUDIOFILE", path.c_str());
        save("SDL_DISKAUDIODELAY", delay_ms);
    }
    ~DiskDriver() {
        for (const Saved& s : saved) {
            if (s.had) {
                setenv(s.name.c_str(), s.value.c_str(), 1);
            } else {
                unsetenv(s.name.c_str());
            }
        }
    }

private:
    struct Saved {
        std::string name, value;
        bool had;
    };
    void save(const char* name, const char* value) {
        const char* old = getenv(name);
        saved.push_back(Saved{name, old ? old : "", old != nullptr});
        setenv(name, value, 1);
    }
    std::vector<Saved> saved;
};

TEST(AudioDevice, MainThreadChangesWhileTheCallbackMixes) {
    TempAppData folder("audiostress");
    DiskDriver disk("/dev/null", "0");
    driver_init(DRIVER_INIT_AUDIO | DRIVER_INIT_LOG);
    ASSERT_NE(_sdl_audio, nullptr);
    driver_set_gamename("G");
    driver_set_altdir((fs::path(fixture("")).parent_path()).c_str());
    mixer_init();

    std::atomic<int> calls{0};
    int counter = driver_audio_callback_add(new Counter(&calls), 1.0f);
    int sample = mixer_sample_load("tone-441-mono-22050");
    int stream = mixer_stream_load("tone-441-mono");
    int stream48 = mixer_stream_load("tone-1000-48000");
    ASSERT_GT(sample, 0);
    ASSERT_GT(stream, 0);
    ASSERT_GT(stream48, 0);

    // Streams load and unload on every 64th turn (a file read and a decoder set-up each time), the
    // cheap calls on every turn, until the callback has run often enough to overlap them.
    for (int i = 0; i < 100000 && (i < 2000 || calls < 100); ++i) {
        switch (i % 64) {
            case 0: mixer_stream_play(stream, 1.0f); break;
            case 16: mixer_stream_play(stream48, 0.7f); break;
            case 32: mixer_stream_stop(stream); break;
            case 48: mixer_sample_play(sample, 0.5f, 0.0f); break;
            default:
                switch (i % 4) {
                    case 0: mixer_stream_volume(stream, (i % 100) / 100.0f); break;
                    case 1: mixer_stream_pause(stream48, i % 8 == 1); break;
                    case 2: mixer_stream_volume(counter, (i % 10) / 10.0f); break;
                    case 3: if (i % 16 == 3) ryn_iprintf("stress %d\n", i); break;
                }
        }
    }
    EXPECT_GE(calls.load(), 100);
    mixer_stream_stop(stream48);
    mixer_deinit();
    driver_deinit();
    EXPECT_EQ(_sdl_audio, nullptr);
}

// Upward zero crossings of the left channel.
int upward_crossings(const std::vector<float>& mix, size_t from, size_t frames) {
    int n = 0;
    for (size_t f = from + 1; f < from + frames; ++f) {
        if (mix[2 * (f - 1)] < 0 && mix[2 * f] >= 0) ++n;
    }
    return n;
}

TEST(AudioDevice, TheDiskDriverCapturesAStreamAtItsPitch) {
    TempAppData folder("audiodisk");
    fs::path capture = folder.root / "capture.raw";
    DiskDriver disk(capture.string(), "23");  // a 1,024-frame buffer's period
    driver_init(DRIVER_INIT_AUDIO);
    ASSERT_NE(_sdl_audio, nullptr);
    ASSERT_EQ(_sdl_audio->obtained.format, AUDIO_F32LSB);
    ASSERT_EQ(_sdl_audio->obtained.channels, 2);

    // Held while the stream starts: a paused device goes on writing silence, so the sound begins in
    // the file at about its size when the device is let go.
    SDL_PauseAudioDevice(_sdl_audio->device, 1);
    int id = driver_audio_stream_load(fixture("tone-1000-48000.ogg").c_str());
    driver_audio_stream_play(id, 1.0f);
    std::error_code ignored;
    uintmax_t silent = fs::file_size(capture, ignored);
    SDL_PauseAudioDevice(_sdl_audio->device, 0);
    // Two seconds of mix after the start: a late start of up to half a second still leaves one whole
    // second of the stream.
    const uintmax_t enough = silent + 2u * 44100 * 2 * 4;
    for (int wait = 0; wait < 20000 && fs::file_size(capture, ignored) < enough; ++wait) SDL_Delay(1);
    driver_deinit();

    std::ifstream in(capture, std::ios::binary);
    std::vector<float> mix(enough / 4, 0.0f);
    in.read(reinterpret_cast<char*>(mix.data()), static_cast<std::streamsize>(enough));
    ASSERT_EQ(static_cast<uintmax_t>(in.gcount()), enough);
    size_t first = 0;
    while (first < mix.size() / 2 && mix[2 * first] == 0.0f) ++first;
    ASSERT_LT(first, silent / 8 + 44100 / 2) << "no sound within half a second of the play";
    // One second of the stream: 1,000 cycles at 44.1 kHz, at amplitude 0.5 on both sides.
    EXPECT_NEAR(upward_crossings(mix, first, 44000), 998, 2);
    float left = 0, right = 0;
    for (size_t f = first + 500; f < first + 43000; ++f) {
        left = std::max(left, std::fabs(mix[2 * f]));
        right = std::max(right, std::fabs(mix[2 * f + 1]));
    }
    EXPECT_NEAR(left, 0.5f, 0.03f);
    EXPECT_NEAR(right, 0.5f, 0.03f);
}

}  // namespace
