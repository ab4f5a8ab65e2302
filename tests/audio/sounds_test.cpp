// Every sound and music name the game asks for is in the generated data folder, loads through the
// mixer and is not silent; "mus-none" is no file, so asking for it gives the silence of id 0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio_fixture.h"
#include "ryn_driver.h"
#include "ryn_driver_sdl2_audio.h"
#include "ryn_mixer.h"

namespace {

class SoundsTest : public testing::Test {
protected:
    void SetUp() override {
        driver_init(DRIVER_INIT_AUDIO);
        ASSERT_NE(_sdl_audio, nullptr);
        SDL_PauseAudioDevice(_sdl_audio->device, 1);
        const char* data = getenv("ORVANE_DATA");
        driver_set_altdir(data ? data : "data");
        mixer_init();
    }
    void TearDown() override {
        mixer_deinit();
        driver_deinit();
    }
};

TEST_F(SoundsTest, EverySoundEffectLoadsAndSounds) {
    for (const char* name : {"sfx-hit", "sfx-explode", "sfx-kazoo", "sfx-ping"}) {
        int id = mixer_sample_load(name);
        ASSERT_GT(id, 0) << name;
        int length = _sdl_audio->sources[id]->get_length();
        EXPECT_GT(length, 44100 * 2 / 20) << name;  // longer than 50 ms
        EXPECT_LE(length, 44100 * 2 * 2) << name;   // short: at most 2 s
        mixer_sample_play(id, 1.0f, 0.0f);
        EXPECT_GT(audio_fixture_loudest(length / 2048 + 1), 0.3f) << name;
        EXPECT_TRUE(_sdl_audio->playing.empty()) << name;
    }
}

TEST_F(SoundsTest, EveryMusicStreamLoadsAndLoops) {
    for (const char* name : {"mus-menu", "mus-galaxy"}) {
        int id = mixer_stream_load(name);
        ASSERT_GT(id, 0) << name;
        EXPECT_NE(std::string(_mixer->streams.at(name).path).find(".ogg"), std::string::npos) << name;
        mixer_stream_play(id, 1.0f);
        EXPECT_GT(_sdl_audio->sources[id]->get_length(), 44100 * 2 * 8) << name;  // a loop of several seconds
        EXPECT_GT(audio_fixture_loudest(100), 0.3f) << name;
        mixer_stream_stop(id);
    }
    EXPECT_EQ(mixer_stream_load("mus-none"), 0);
    mixer_stream_play(0, 1.0f);
    EXPECT_TRUE(_sdl_audio->playing.empty());
}

}  // namespace
