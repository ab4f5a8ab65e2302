// The audio glue over the mixer and the device under SDL's dummy driver, with every mixer call recorded:
// sounds once per name per frame at the sound volume, music fades, pausing at music volume 0.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "game.h"
#include "ryn_driver.h"
#include "ryn_driver_sdl2_audio.h"
#include "ryn_mixer.h"

namespace {

// One recorded mixer call. The value is the volume for "sample", "play" and "volume", 1 or 0 for
// "pause", and 0 for "stop". Floats are compared exactly, so an expected 0.4f has to match to the
// last bit.
struct Call {
    std::string op;
    int id;
    float value;
    bool operator==(const Call& o) const { return op == o.op && id == o.id && value == o.value; }
};

std::ostream& operator<<(std::ostream& out, const Call& c) { return out << c.op << "(" << c.id << ", " << c.value << ")"; }

// Kept outside the fixture because the recording functions are free functions that cannot reach
// its members.
std::vector<Call> calls;

// The pan is checked here and not stored, so a sound played off centre fails whichever test is
// running.
void record_sample(int id, float volume, float pan) {
    calls.push_back({"sample", id, volume});
    EXPECT_EQ(pan, 0.0f);
}
void record_stream(const char* op, int id, float value) { calls.push_back({op, id, value}); }

using Calls = std::vector<Call>;

class GameAudioTest : public testing::Test {
protected:
    void SetUp() override {
        driver_init(DRIVER_INIT_AUDIO);
        ASSERT_NE(_sdl_audio, nullptr);
        const char* data = getenv("ORVANE_DATA");
        driver_set_altdir(data ? data : "data");
        mixer_init();
        game = std::make_unique<Game>();
        game_init(*game);
        // Set after game_init so that these values hold whatever it puts in the settings. The
        // tests expect 50 as a sample volume of 0.5 and 80 as a full music volume of 0.8.
        game->settings.sfx = 50;
        game->settings.music = 80;
        // The list is emptied before the hooks go in, so each test starts without calls from the
        // setup or from an earlier test.
        calls.clear();
        _mixer_sample_play_hook = record_sample;
        _mixer_stream_hook = record_stream;
    }
    void TearDown() override {
        // The hooks go first so that nothing done while the game and mixer shut down is recorded;
        // the rest is undone in the reverse order of SetUp.
        _mixer_sample_play_hook = nullptr;
        _mixer_stream_hook = nullptr;
        game.reset();
        mixer_deinit();
        driver_deinit();
    }
    GameAudio& audio() { return game->audio; }
    // The device's record of a playing stream, null when it is not playing.
    const AudioPlaying* playing(int id) {
        // The result points into the device's own list, so look it up again after a call that may
        // start or stop a stream.
        for (const AudioPlaying& p : _sdl_audio->playing) {
            if (p.source == id) return &p;
        }
        return nullptr;
    }
    std::unique_ptr<Game> game;
};

TEST_F(GameAudioTest, EachSoundPlaysOncePerFrameAtTheSoundVolume) {
    int hit = mixer_sample_load("sfx-hit"), ping = mixer_sample_load("sfx-ping");
    ASSERT_GT(hit, 0);
    ASSERT_GT(ping, 0);
    for (int i = 0; i < 3; i++) audio().play_sound("sfx-hit");
    audio().play_sound("sfx-ping");
    EXPECT_TRUE(calls.empty());  // nothing before the audio step
    audio().loop(0.016f);
    Calls expected = {{"sample", hit, 0.5f}, {"sample", ping, 0.5f}};
    EXPECT_EQ(calls, expected);
    calls.clear();
    audio().loop(0.016f);
    EXPECT_TRUE(calls.empty());  // a request lives for one frame
}

TEST_F(GameAudioTest, SoundVolumeZeroDropsTheFramesRequests) {
    game->settings.sfx = 0;
    audio().play_sound("sfx-hit");
    audio().loop(0.016f);
    // The second step runs at full volume to show that the request was dropped and not held back
    // until sound was on again.
    game->settings.sfx = 100;
    audio().loop(0.016f);
    EXPECT_TRUE(calls.empty());
}

TEST_F(GameAudioTest, NothingIsRecordedWhileInactiveOrHeadless) {
    game->active = 0;
    audio().play_sound("sfx-hit");
    // The flag is restored before the audio step, so an empty list proves that the request was
    // turned away when it was made, not filtered out later.
    game->active = 1;
    audio().loop(0.016f);
    EXPECT_TRUE(calls.empty());
    game->headless = 1;
    audio().play_sound("sfx-hit");
    audio().play_music("mus-menu");
    game->headless = 0;
    audio().loop(0.016f);
    EXPECT_TRUE(calls.empty());
}

// Steps of 0.25 s move a fade by 0.5; volumes are music 80 x level / 100.
TEST_F(GameAudioTest, MusicFadesInTheNewTrackAndFadesOutAndStopsTheOld) {
    int menu = mixer_stream_load("mus-menu"), galaxy = mixer_stream_load("mus-galaxy");
    ASSERT_GT(menu, 0);
    // Within one step the list expected below has menu before galaxy, so the test first makes sure
    // that menu has the lower id.
    ASSERT_GT(galaxy, menu);
    audio().play_music("mus-menu");
    // The track starts inside play_music itself, at volume 0; the later steps only raise it.
    EXPECT_EQ(calls, (Calls{{"play", menu, 0.0f}}));
    ASSERT_NE(playing(menu), nullptr);
    audio().loop(0.25f);
    audio().loop(0.25f);
    EXPECT_EQ(calls, (Calls{{"play", menu, 0.0f}, {"volume", menu, 0.4f}, {"volume", menu, 0.8f}}));
    EXPECT_FLOAT_EQ(playing(menu)->volume, 0.8f);
    calls.clear();
    audio().loop(0.25f);  // at full level: no mixer call
    audio().play_music("mus-menu");  // the same track keeps playing
    EXPECT_TRUE(calls.empty());

    audio().play_music("mus-galaxy");
    audio().loop(0.25f);
    audio().loop(0.25f);
    // First step: menu falls from 1 to 0.5 while galaxy rises from 0 to 0.5, so both are at 80 x
    // 0.5 / 100 = 0.4. Second step: menu reaches 0 and gets a stop in place of a volume call, and
    // galaxy reaches 0.8.
    Calls expected = {{"play", galaxy, 0.0f},  {"volume", menu, 0.4f}, {"volume", galaxy, 0.4f},
                      {"stop", menu, 0.0f},    {"volume", galaxy, 0.8f}};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(playing(menu), nullptr);
    ASSERT_NE(playing(galaxy), nullptr);
    // A track that has faded out must also leave the table of levels; only galaxy remains.
    EXPECT_EQ(audio().vols.size(), 1u);

    calls.clear();
    audio().stop_music();
    audio().loop(0.25f);
    audio().loop(0.25f);
    EXPECT_EQ(calls, (Calls{{"volume", galaxy, 0.4f}, {"stop", galaxy, 0.0f}}));
    EXPECT_TRUE(audio().vols.empty());
}

TEST_F(GameAudioTest, MusicVolumeZeroPausesAndRaisingItResumesAtTheNewVolume) {
    audio().play_music("mus-menu");
    int menu = audio().music_id;
    // One step of 0.5 s completes the fade, so the pause below is tested on a track at full level.
    audio().loop(0.5f);
    calls.clear();
    game->settings.music = 0;
    audio().loop(0.016f);
    EXPECT_EQ(calls, (Calls{{"pause", menu, 1.0f}}));
    EXPECT_EQ(playing(menu)->paused, 1);
    audio().loop(0.016f);  // paused once
    EXPECT_EQ(calls.size(), 1u);
    calls.clear();
    game->settings.music = 60;
    audio().volume_reset();  // what the audio settings screen runs every frame
    // The track resumes before its volume is set, and both happen without an audio step.
    EXPECT_EQ(calls, (Calls{{"pause", menu, 0.0f}, {"volume", menu, 0.6f}}));
    EXPECT_EQ(playing(menu)->paused, 0);
    EXPECT_FLOAT_EQ(playing(menu)->volume, 0.6f);
}

TEST_F(GameAudioTest, VolumeResetAppliesAChangeWithoutAFade) {
    audio().play_music("mus-galaxy");
    int galaxy = audio().music_id;
    // A full second would move the fade by 2, but the level stops at 1: the 0.3 expected below is
    // 30 x 1 / 100.
    audio().loop(1.0f);
    calls.clear();
    game->settings.music = 30;
    // A step of no length moves no fade, and the changed setting alone causes no mixer call here;
    // volume_reset has to apply it.
    audio().loop(0);
    EXPECT_TRUE(calls.empty());
    audio().volume_reset();
    EXPECT_EQ(calls, (Calls{{"volume", galaxy, 0.3f}}));
}

TEST_F(GameAudioTest, AMissingTrackFadesTheCurrentOneOut) {
    audio().play_music("mus-menu");
    int menu = audio().music_id;
    audio().loop(1.0f);
    calls.clear();
    audio().play_music("mus-none");  // no such file: id 0, silence
    EXPECT_EQ(audio().music_id, 0);
    audio().loop(1.0f);
    EXPECT_EQ(playing(menu), nullptr);
    // Id 0 is faded in like a real track, hence its own play and volume calls. The step of one
    // second takes menu from full to nothing at once, so it is stopped with no volume call in
    // between.
    EXPECT_EQ(calls, (Calls{{"play", 0, 0.0f}, {"volume", 0, 0.8f}, {"stop", menu, 0.0f}}));
}

}  // namespace
