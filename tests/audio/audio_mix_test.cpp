// The device's mixing maths, driven by calling the callback directly with the device paused: the
// volume ramp, the sum, and the peak limiter with its release across one buffer.
#include <gtest/gtest.h>

#include <vector>

#include "ryn_driver.h"
#include "ryn_driver_sdl2_audio.h"

namespace {

const int kFloats = 2048;  // one 1,024-frame stereo buffer

// A generator that writes one value everywhere.
class Constant : public AudioCallback {
public:
    explicit Constant(float value) : value(value) {}
    int fill(float* buf, int n) override {
        for (int i = 0; i < n; ++i) buf[i] = value;
        return n;
    }
    float value;
};

class AudioMixTest : public testing::Test {
protected:
    void SetUp() override {
        driver_init(DRIVER_INIT_AUDIO);
        ASSERT_NE(_sdl_audio, nullptr);
        // The test runs the callback itself, so SDL's thread must not.
        SDL_PauseAudioDevice(_sdl_audio->device, 1);
        ASSERT_EQ(_sdl_audio->obtained.format, AUDIO_F32LSB);
        ASSERT_EQ(_sdl_audio->obtained.channels, 2);
        ASSERT_EQ(_sdl_audio->obtained.freq, 44100);
    }
    void TearDown() override { driver_deinit(); }

    std::vector<float> pump() {
        std::vector<float> out(kFloats, -9.0f);
        _driver_audio_callback(nullptr, reinterpret_cast<Uint8*>(out.data()), kFloats * 4);
        return out;
    }
};

TEST_F(AudioMixTest, MixFunctionCases) {
    const float in[4] = {1.0f, -1.0f, 0.5f, 0.25f};
    struct Case {
        float volume, start;
        float expected[4];
    } cases[] = {
        {0.0f, 0.0f, {1, 1, 1, 1}},                          // silent: nothing added
        {1.0f, 1.0f, {2, 0, 1.5f, 1.25f}},                   // unity
        {0.5f, 0.5f, {1.5f, 0.5f, 1.25f, 1.125f}},           // steady gain
        {1.0f, 0.0f, {1, 1 - 0.25f, 1 + 0.25f, 1 + 0.1875f}},  // ramp per float: gains 0, .25, .5, .75
        {0.0f, 1.0f, {2, 1 - 0.75f, 1 + 0.25f, 1 + 0.0625f}},  // gains 1, .75, .5, .25
    };
    for (const Case& c : cases) {
        float out[4] = {1, 1, 1, 1};
        AudioPlaying p{1, c.volume, 0, c.start, 1, 0, 0, 0};
        _driver_audio_mix(out, 4, p, in);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out[i], c.expected[i]) << c.volume << " from " << c.start << " [" << i << "]";
        EXPECT_EQ(p.start, c.volume);
    }
    // Nothing to mix still lands the gain at the target.
    AudioPlaying p{1, 0.3f, 0, 0.9f, 1, 0, 0, 0};
    _driver_audio_mix(nullptr, 0, p, nullptr);
    EXPECT_EQ(p.start, 0.3f);
}

TEST_F(AudioMixTest, LimiterAttacksAtOnceAndReleasesAcrossABuffer) {
    _sdl_audio->peak = 1.0f;
    float loud[4] = {0.5f, -4.0f, 2.0f, 1.0f};
    _driver_audio_normalize(loud, 4);
    EXPECT_FLOAT_EQ(loud[1], -1.0f);
    EXPECT_FLOAT_EQ(loud[2], 0.5f);
    EXPECT_FLOAT_EQ(_sdl_audio->peak, 4.0f);

    float same[2] = {4.0f, 1.0f};
    _driver_audio_normalize(same, 2);
    EXPECT_FLOAT_EQ(same[0], 1.0f);
    EXPECT_FLOAT_EQ(same[1], 0.25f);

    // From 1/4 towards 1/2 across the buffer.
    float quieter[4] = {1.0f, 1.0f, 2.0f, 2.0f};
    _driver_audio_normalize(quieter, 4);
    EXPECT_FLOAT_EQ(quieter[0], 0.25f);
    EXPECT_FLOAT_EQ(quieter[1], 0.3125f);
    EXPECT_FLOAT_EQ(quieter[2], 0.75f);
    EXPECT_FLOAT_EQ(quieter[3], 0.875f);
    EXPECT_FLOAT_EQ(_sdl_audio->peak, 2.0f);

    // Quiet material never gets louder: the peak never falls below 1.
    float soft[2] = {0.1f, -0.2f};
    _driver_audio_normalize(soft, 2);
    _driver_audio_normalize(soft, 2);
    EXPECT_FLOAT_EQ(soft[1], -0.2f * 0.75f);  // the first pass released from 1/2 towards 1: 3/4 at index 1 of 2
    EXPECT_FLOAT_EQ(_sdl_audio->peak, 1.0f);
}

TEST_F(AudioMixTest, ASoundStartsAtItsVolumeWithoutARamp) {
    driver_audio_callback_add(new Constant(0.8f), 0.5f);
    std::vector<float> out = pump();
    for (int i : {0, 1, 2, 1000, kFloats - 1}) EXPECT_FLOAT_EQ(out[i], 0.4f) << i;
}

TEST_F(AudioMixTest, AVolumeChangeRampsLinearlyOverOneBuffer) {
    int id = driver_audio_callback_add(new Constant(0.8f), 1.0f);
    EXPECT_FLOAT_EQ(pump()[kFloats - 1], 0.8f);
    driver_audio_stream_volume(id, 0.0f);
    std::vector<float> fade = pump();
    for (int i : {0, 1, 512, 1024, 2047}) EXPECT_NEAR(fade[i], 0.8f * (1.0f - i / 2048.0f), 1e-5f) << i;
    std::vector<float> after = pump();
    EXPECT_FLOAT_EQ(after[0], 0.0f);
    EXPECT_FLOAT_EQ(after[kFloats - 1], 0.0f);
}

TEST_F(AudioMixTest, TwoFullScaleSoundsAreHalvedThenReleased) {
    driver_audio_callback_add(new Constant(1.0f), 1.0f);
    int second = driver_audio_callback_add(new Constant(1.0f), 1.0f);
    std::vector<float> both = pump();
    EXPECT_FLOAT_EQ(both[0], 1.0f);  // each sound at half its amplitude
    EXPECT_FLOAT_EQ(both[kFloats - 1], 1.0f);
    EXPECT_FLOAT_EQ(_sdl_audio->peak, 2.0f);

    driver_audio_stream_stop(second);
    std::vector<float> one = pump();
    for (int i : {0, 1024, 2047}) EXPECT_NEAR(one[i], 0.5f + 0.5f * i / 2048.0f, 1e-5f) << i;
    EXPECT_FLOAT_EQ(pump()[0], 1.0f);
}

TEST_F(AudioMixTest, SilenceClearsTheBufferAndResetsThePeak) {
    int id = driver_audio_callback_add(new Constant(3.0f), 1.0f);
    pump();
    EXPECT_FLOAT_EQ(_sdl_audio->peak, 3.0f);
    driver_audio_stream_pause(id, 1);
    std::vector<float> out = pump();
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[kFloats - 1], 0.0f);
    EXPECT_FLOAT_EQ(_sdl_audio->peak, 1.0f);
    // A paused record is kept and plays on where it was.
    driver_audio_stream_pause(id, 0);
    EXPECT_FLOAT_EQ(pump()[0], 1.0f);
}

TEST_F(AudioMixTest, AnotherDeviceFormatIsConvertedFromTheMix) {
    driver_audio_callback_add(new Constant(0.5f), 1.0f);
    SDL_AudioSpec accepted = _sdl_audio->obtained;
    // As if the device had accepted signed 16-bit mono.
    _sdl_audio->obtained.format = AUDIO_S16SYS;
    _sdl_audio->obtained.channels = 1;
    std::vector<Sint16> out(1024, 0);
    _driver_audio_callback(nullptr, reinterpret_cast<Uint8*>(out.data()), 1024 * 2);
    EXPECT_NEAR(out[0], 16384, 2);
    EXPECT_NEAR(out[1023], 16384, 2);
    _sdl_audio->obtained = accepted;
}

}  // namespace
