// The device's sources with the generated tone files: conversion at load, streams decoded while they
// play (resampled when not at 44,100 Hz), the playing list, bad ids, and what the audio thread may do.
// SDL's thread is paused; the test runs the callback itself, buffer by buffer.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ryn_driver.h"
#include "ryn_driver_sdl2_audio.h"
#include "user_folder_fixture.h"

namespace fs = std::filesystem;

namespace {

const int kFloats = 2048;  // one 1,024-frame stereo buffer

std::string fixture(const char* name) {
    const char* data = getenv("ORVANE_DATA");
    return std::string(data ? data : "data") + "/fixtures/" + name;
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Upward zero crossings of one channel of interleaved stereo over frames [from, to).
int upward_crossings(const std::vector<float>& mix, int channel, int from, int to) {
    int n = 0;
    for (int f = from + 1; f < to; ++f) {
        if (mix[2 * (f - 1) + channel] < 0 && mix[2 * f + channel] >= 0) ++n;
    }
    return n;
}

float peak(const std::vector<float>& mix, int channel, int from, int to) {
    float p = 0;
    for (int f = from; f < to; ++f) p = std::max(p, std::fabs(mix[2 * f + channel]));
    return p;
}

class AudioSourcesTest : public testing::Test {
protected:
    // Made before the device opens and removed after it closes: setting the environment while SDL's
    // audio thread reads it is a race that can crash that thread.
    TempAppData folder{"audio"};

    void SetUp() override {
        driver_init(DRIVER_INIT_AUDIO);
        ASSERT_NE(_sdl_audio, nullptr);
        SDL_PauseAudioDevice(_sdl_audio->device, 1);
    }
    void TearDown() override { driver_deinit(); }

    // Runs the callback for the given number of buffers and returns everything it wrote.
    std::vector<float> pump(int buffers) {
        std::vector<float> out(static_cast<size_t>(buffers) * kFloats);
        for (int b = 0; b < buffers; ++b) {
            _driver_audio_callback(nullptr, reinterpret_cast<Uint8*>(out.data() + b * kFloats), kFloats * 4);
        }
        return out;
    }
    size_t records_of(int id) {
        size_t n = 0;
        for (const AudioPlaying& p : _sdl_audio->playing) n += p.source == id;
        return n;
    }
};

TEST_F(AudioSourcesTest, AMono22050WavBecomesStereoAt44100) {
    int before = _sdl_audio->memused;
    int id = driver_audio_sample_load(fixture("tone-441-mono-22050.wav").c_str());
    ASSERT_GT(id, 0);
    int length = _sdl_audio->sources[id]->get_length();
    // One second: 44,100 stereo frames.
    EXPECT_NEAR(length, 88200, 64);
    EXPECT_EQ(length % 2, 0);
    EXPECT_EQ(_sdl_audio->memused - before, 4 * length);

    driver_audio_sample_play(id, 1.0f, 0.0f);
    std::vector<float> mix = pump(44);
    EXPECT_NEAR(upward_crossings(mix, 0, 0, 44100), 441, 2);
    EXPECT_NEAR(peak(mix, 0, 1000, 40000), 0.5f, 0.02f);
    for (int f : {100, 5000, 30000}) EXPECT_FLOAT_EQ(mix[2 * f], mix[2 * f + 1]) << f;
    // A sample plays once: its record ends when it reaches its length.
    EXPECT_EQ(records_of(id), 0u);
}

TEST_F(AudioSourcesTest, AMonoOggSamplePlaysOnBothSides) {
    int id = driver_audio_sample_load(fixture("tone-441-mono.ogg").c_str());
    ASSERT_GT(id, 0);
    EXPECT_EQ(_sdl_audio->sources[id]->get_length(), 88200);
    driver_audio_sample_play(id, 1.0f, 0.0f);
    std::vector<float> mix = pump(10);
    EXPECT_NEAR(peak(mix, 1, 1000, 10000), 0.5f, 0.03f);
    EXPECT_NEAR(mix[2 * 3000], mix[2 * 3000 + 1], 1e-4f);
}

TEST_F(AudioSourcesTest, AMonoOggStreamPlaysOnBothSides) {
    std::string path = fixture("tone-441-mono.ogg");
    int before = _sdl_audio->memused;
    int id = driver_audio_stream_load(path.c_str());
    ASSERT_GT(id, 0);
    EXPECT_EQ(_sdl_audio->memused, before);  // nothing read before the play
    driver_audio_stream_play(id, 1.0f);
    EXPECT_EQ(_sdl_audio->memused - before, static_cast<int>(fs::file_size(path)));
    std::vector<float> mix = pump(22);
    EXPECT_NEAR(upward_crossings(mix, 1, 0, 22000), 220, 2);
    EXPECT_NEAR(peak(mix, 0, 1000, 20000), 0.5f, 0.03f);
    for (int f : {100, 5000, 20000}) EXPECT_FLOAT_EQ(mix[2 * f], mix[2 * f + 1]) << f;

    driver_audio_stream_stop(id);
    EXPECT_EQ(records_of(id), 0u);
    EXPECT_EQ(_sdl_audio->memused, before);
}

TEST_F(AudioSourcesTest, A48kHzStreamKeepsItsPitchAndLengthAndLoops) {
    int id = driver_audio_stream_load(fixture("tone-1000-48000.ogg").c_str());
    driver_audio_stream_play(id, 1.0f);
    // One second at 48 kHz lasts one second at 44.1 kHz: 88,200 floats, not 96,000.
    int length = _sdl_audio->sources[id]->get_length();
    EXPECT_EQ(length, 88200);
    std::vector<float> mix = pump(43);  // 88,064 floats: just short of the end
    EXPECT_NEAR(upward_crossings(mix, 0, 0, 44032), 998, 2);  // 44,032 frames of 44.1 at 1 kHz
    // Sound to the very end: the resampler's last frames come out too.
    EXPECT_NEAR(peak(mix, 0, 43500, 44032), 0.5f, 0.03f);
    EXPECT_NEAR(peak(mix, 1, 2000, 40000), 0.5f, 0.03f);
    EXPECT_EQ(_sdl_audio->playing.at(0).position, 43 * kFloats);
    pump(1);
    // The looping record rewinds at the end ...
    EXPECT_EQ(records_of(id), 1u);
    EXPECT_EQ(_sdl_audio->playing.at(0).position, 0);
    // ... and the second time round sounds like the first.
    std::vector<float> again = pump(10);
    EXPECT_NEAR(upward_crossings(again, 0, 0, 10000), 227, 3);
}

TEST_F(AudioSourcesTest, ReplayingAPlayingStreamRestartsItWithOneRecord) {
    int id = driver_audio_stream_load(fixture("tone-441-mono.ogg").c_str());
    driver_audio_stream_play(id, 1.0f);
    std::vector<float> first = pump(3);
    driver_audio_stream_play(id, 0.5f);
    EXPECT_EQ(records_of(id), 1u);
    EXPECT_EQ(_sdl_audio->playing.at(0).position, 0);
    std::vector<float> restarted = pump(1);
    for (int i : {10, 777, 2000}) EXPECT_NEAR(restarted[i], 0.5f * first[i], 1e-4f) << i;
}

TEST_F(AudioSourcesTest, BadIdsAreIgnoredByEveryCall) {
    int id = driver_audio_stream_load(fixture("tone-441-mono.ogg").c_str());
    driver_audio_stream_play(id, 1.0f);
    int n = static_cast<int>(_sdl_audio->sources.size());
    for (int bad : {0, -1, n, n + 1, INT_MAX, INT_MIN}) {
        driver_audio_sample_play(bad, 1.0f, 0.0f);
        driver_audio_stream_play(bad, 1.0f);
        driver_audio_stream_volume(bad, 0.0f);
        driver_audio_stream_pause(bad, 1);
        driver_audio_stream_stop(bad);
        ASSERT_EQ(_sdl_audio->playing.size(), 1u) << bad;
        const AudioPlaying& p = _sdl_audio->playing[0];
        EXPECT_EQ(p.volume, 1.0f);
        EXPECT_EQ(p.paused, 0);
    }
    pump(2);
}

TEST_F(AudioSourcesTest, AMissingStreamPlaysSilenceAndTheAudioThreadLogsNothing) {
    fs::path path = folder.root / "late.ogg";
    int id = driver_audio_stream_load(path.c_str());
    ASSERT_GT(id, 0);
    int before = _sdl_audio->memused;

    testing::internal::CaptureStdout();
    driver_audio_stream_play(id, 1.0f);
    std::string play_log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count(play_log, "_mixer: error in _stream_load_ogg '" + path.string() + "' (driver_file_alloc)"), 1u);
    EXPECT_EQ(records_of(id), 1u);

    // The file appears while the stream plays: the callback neither reads it nor logs.
    fs::copy_file(fixture("tone-441-mono.ogg"), path);
    testing::internal::CaptureStdout();
    std::vector<float> mix = pump(8);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(peak(mix, 0, 0, 8 * 1024), 0.0f);
    EXPECT_EQ(_sdl_audio->memused, before);
    EXPECT_EQ(records_of(id), 1u);

    // The next play tries again, on this thread.
    driver_audio_stream_play(id, 1.0f);
    EXPECT_EQ(_sdl_audio->memused - before, static_cast<int>(fs::file_size(path)));
    EXPECT_NEAR(peak(pump(4), 0, 1000, 4000), 0.5f, 0.03f);
}

TEST_F(AudioSourcesTest, LoadFailuresGiveZero) {
    fs::path junk = folder.root / "junk.ogg";
    FILE* f = fopen(junk.c_str(), "wb");
    fputs("not an ogg file at all", f);
    fclose(f);
    struct Case {
        std::string path;
        const char* message;
    } cases[] = {
        {(folder.root / "none.wav").string(), "_mixer: error in _sample_load_wav"},
        {(folder.root / "none.ogg").string(), "(driver_file_alloc)"},
        {junk.string(), "(refused)"},  // outside the data folder: its trial decode fails
        {fixture("tone-441-mono.ogg") + "x", "(driver_file_alloc)"},  // ".ogg" anywhere picks Vorbis
    };
    size_t sources = _sdl_audio->sources.size();
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(driver_audio_sample_load(c.path.c_str()), 0) << c.path;
        EXPECT_EQ(count(testing::internal::GetCapturedStdout(), c.message), 1u) << c.path;
    }
    EXPECT_EQ(driver_audio_stream_load((folder.root / "none.wav").c_str()), 0);
    EXPECT_EQ(_sdl_audio->sources.size(), sources);

    // An undecodable stream loads (nothing is read yet) and fails at its play.
    int id = driver_audio_stream_load(junk.c_str());
    ASSERT_GT(id, 0);
    testing::internal::CaptureStdout();
    driver_audio_stream_play(id, 1.0f);
    EXPECT_EQ(count(testing::internal::GetCapturedStdout(), "_stream_load_ogg '" + junk.string() + "' (refused)"), 1u);
    EXPECT_EQ(peak(pump(2), 0, 0, 2048), 0.0f);
}

TEST_F(AudioSourcesTest, AStreamPathTooLongForItsFieldIsRefused) {
    std::string path = "/tmp/" + std::string(1100, 'a') + ".ogg";
    size_t sources = _sdl_audio->sources.size();
    testing::internal::CaptureStdout();
    EXPECT_EQ(driver_audio_stream_load(path.c_str()), 0);
    EXPECT_EQ(count(testing::internal::GetCapturedStdout(), "_mixer: stream path too long"), 1u);
    EXPECT_EQ(_sdl_audio->sources.size(), sources);
    // The longest path that fits is kept whole.
    std::string fits = "/tmp/" + std::string(1023 - 9, 'b') + ".ogg";
    ASSERT_EQ(fits.size(), 1023u);
    int id = driver_audio_stream_load(fits.c_str());
    ASSERT_GT(id, 0);
    EXPECT_EQ(static_cast<AudioSourceVorbis*>(_sdl_audio->sources[id])->path, fits);
}

TEST(AudioClosed, ADeviceThatFailsToOpenLeavesEveryCallANoOp) {
    const char* saved = getenv("SDL_AUDIODRIVER");
    std::string driver = saved ? saved : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    testing::internal::CaptureStdout();
    driver_init(DRIVER_INIT_AUDIO);
    std::string log = testing::internal::GetCapturedStdout();
    if (saved) {
        setenv("SDL_AUDIODRIVER", driver.c_str(), 1);
    } else {
        unsetenv("SDL_AUDIODRIVER");
    }
    EXPECT_EQ(_sdl_audio, nullptr);
    EXPECT_EQ(count(log, "_mixer: error in audio_init - "), 1u);

    EXPECT_EQ(driver_audio_sample_load(fixture("tone-441-mono.ogg").c_str()), 0);
    EXPECT_EQ(driver_audio_stream_load(fixture("tone-441-mono.ogg").c_str()), 0);
    class Never : public AudioCallback {
        int fill(float*, int) override { return 0; }
    } never;
    EXPECT_EQ(driver_audio_callback_add(&never, 1.0f), 0);
    driver_audio_lock();
    driver_audio_unlock();
    for (int id : {0, 1, 2}) {
        driver_audio_sample_play(id, 1, 0);
        driver_audio_stream_play(id, 1);
        driver_audio_stream_pause(id, 1);
        driver_audio_stream_volume(id, 0);
        driver_audio_stream_stop(id);
    }
    driver_deinit();
}

}  // namespace
