// Ogg files from outside the shipped data folder are tried in a child process before the game
// decodes them: a file that crashes the decoder (one our fuzzing found) is refused and the game plays
// on, good files still play, a verdict is made once per content, and shipped files are not tried.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio_fixture.h"
#include "ryn_driver.h"
#include "ryn_driver_sdl2_audio.h"
#include "ryn_mixer.h"
#include "ryn_sound_trial.h"
#include "ryn_trial.h"
#include "test_files.h"
#include "user_folder_fixture.h"

namespace fs = std::filesystem;

namespace {

fs::path crash_file() {
    const char* data = getenv("ORVANE_TEST_DATA");
    return fs::path(data ? data : "tests/data") / "sounds" / "ogg-open-crash.ogg";
}

fs::path tone_file(const char* name) {
    const char* data = getenv("ORVANE_DATA");
    return fs::absolute(fs::path(data ? data : "data") / "fixtures" / name);
}

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The game's layout in a fresh folder: ./data is the shipped data folder, APPDATA/G the user folder.
class SoundTrialTest : public testing::Test {
protected:
    void SetUp() override {
        char here[PATH_MAX];
        ASSERT_NE(getcwd(here, sizeof(here)), nullptr);
        cwd = here;
        fs::create_directories(data);
        // From here on, relative paths such as "data/junk.ogg" and "G/junk.ogg" lead into the
        // temporary folder, which the path tests depend on.
        ASSERT_EQ(chdir(appdata.root.c_str()), 0);
        driver_init(DRIVER_INIT_AUDIO);
        ASSERT_NE(_sdl_audio, nullptr);
        // With SDL's thread paused, only audio_fixture_loudest runs the mixing callback, so a test
        // decides exactly how many buffers are consumed.
        SDL_PauseAudioDevice(_sdl_audio->device, 1);
        driver_set_gamename("G");
        // Asked for after the game name is set, because the user folder is the one named after the
        // game.
        user = _driver_get_docdir();
        mixer_init();
        // Verdicts outlive a test. One left from before would spare a trial and upset the counts,
        // so they are cleared here and again in TearDown.
        _sound_trial_forget();
    }
    void TearDown() override {
        mixer_deinit();
        driver_deinit();
        _sound_trial_forget();
        // Tests that run later in this process resolve their relative paths from the old folder,
        // so it has to be restored.
        ASSERT_EQ(chdir(cwd.c_str()), 0);
    }
    static void copy(const fs::path& from, const fs::path& to) {
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    }

    // Must stay above data, whose initialiser reads appdata.root: members are initialised in the
    // order of their declaration.
    TempAppData appdata{"sound-trial"};
    fs::path data = appdata.root / "data";
    fs::path user;
    std::string cwd;
};

TEST_F(SoundTrialTest, ADamagedUserFileIsRefusedAndTheGamePlaysOn) {
    copy(crash_file(), user / "sfx-bad.ogg");
    copy(crash_file(), user / "mus-bad.ogg");
    copy(tone_file("tone-441-mono.ogg"), user / "sfx-good.ogg");
    copy(tone_file("tone-441-mono.ogg"), user / "mus-good.ogg");

    testing::internal::CaptureStdout();
    EXPECT_EQ(mixer_sample_load("sfx-bad"), 0);
    int bad_stream = mixer_stream_load("mus-bad");
    ASSERT_GT(bad_stream, 0);  // streams are read at the play
    // Taken after the load and before the play, so the comparison below shows that the refused
    // decode leaves no memory counted.
    int memused = _sdl_audio->memused;
    mixer_stream_play(bad_stream, 1.0f);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count(log, "sfx-bad.ogg' refused: it crashed the decoder in a trial"), 1u) << log;
    // Both bad files hold the same bytes, so the stream is refused on the verdict already made for
    // the sample. The stream loader still reports its own failure, once.
    EXPECT_EQ(count(log, "error in _stream_load_ogg"), 1u) << log;
    EXPECT_EQ(_sdl_audio->memused, memused);
    EXPECT_EQ(audio_fixture_loudest(4), 0.0f);  // the refused stream is silent
    mixer_stream_stop(bad_stream);

    int good = mixer_sample_load("sfx-good");
    ASSERT_GT(good, 0);
    mixer_sample_play(good, 1.0f, 0.0f);
    EXPECT_NEAR(audio_fixture_loudest(45), 0.5f, 0.03f);  // the whole second of it
    // 45 buffers of 1,024 frames are 46,080, more than the 44,100 of one second, so the sample has
    // run out and must have left the playing list.
    EXPECT_TRUE(_sdl_audio->playing.empty());
    int good_stream = mixer_stream_load("mus-good");
    ASSERT_GT(good_stream, 0);
    mixer_stream_play(good_stream, 1.0f);
    EXPECT_NEAR(audio_fixture_loudest(10), 0.5f, 0.03f);
    mixer_stream_stop(good_stream);
}

TEST_F(SoundTrialTest, AFileIsCheckedOncePerContent) {
    fs::path bad = user / "bad.ogg", copy_of_bad = user / "bad-again.ogg", good = user / "good.ogg";
    copy(crash_file(), bad);
    copy(crash_file(), copy_of_bad);
    copy(tone_file("tone-441-mono.ogg"), good);

    // The counter is never reset here, so the tests compare differences and not totals.
    int before = _trial_started;
    testing::internal::CaptureStdout();
    EXPECT_EQ(driver_audio_sample_load(bad.c_str()), 0);
    EXPECT_EQ(driver_audio_sample_load(bad.c_str()), 0);
    EXPECT_EQ(driver_audio_sample_load(copy_of_bad.c_str()), 0);
    int stream = driver_audio_stream_load(bad.c_str());
    driver_audio_stream_play(stream, 1.0f);
    driver_audio_stream_play(stream, 1.0f);
    std::string log = testing::internal::GetCapturedStdout();
    // Three sample loads and two stream plays, under two file names, share one trial because the
    // bytes are the same. The refusal is logged once as well.
    EXPECT_EQ(_trial_started, before + 1);
    EXPECT_EQ(count(log, "refused: it crashed the decoder"), 1u) << log;

    EXPECT_GT(driver_audio_sample_load(good.c_str()), 0);
    int good_stream = driver_audio_stream_load(good.c_str());
    driver_audio_stream_play(good_stream, 1.0f);
    driver_audio_stream_stop(good_stream);
    driver_audio_stream_play(good_stream, 1.0f);
    // A good verdict is kept too: the sample load pays for the trial, and both plays of the
    // stream, even after a stop, reuse it.
    EXPECT_EQ(_trial_started, before + 2);

    // New bytes under a known name are a new file.
    copy(tone_file("tone-1000-48000.ogg"), good);
    EXPECT_GT(driver_audio_sample_load(good.c_str()), 0);
    // Had the verdict been tied to the path, the replaced file would have passed on the old one
    // without a trial.
    EXPECT_EQ(_trial_started, before + 3);
}

TEST_F(SoundTrialTest, AFileThatDoesNotDecodeIsRefusedByItsTrialOrByTheDecoder) {
    test_write_text(user / "junk.ogg", "not an ogg file at all");
    test_write_text(data / "junk.ogg", "not an ogg file at all");
    // The children field is the number of trials expected for the sample load and the stream play
    // together.
    struct Case {
        const char* path;
        int children;
        const char* sample_message;
        const char* stream_message;
    } cases[] = {
        {"G/junk.ogg", 1, "G/junk.ogg' refused: it does not decode in a trial", "(refused)"},
        {"data/junk.ogg", 0, "(stb_vorbis_decode_memory)", "(stb_vorbis_open_memory)"},
    };
    // Both files have the same text and the verdicts are not cleared between the cases. The
    // shipped file still fails with the decoder's own messages, so the refusal made for the user's
    // copy is not applied to it.
    for (const Case& c : cases) {
        int before = _trial_started;
        testing::internal::CaptureStdout();
        EXPECT_EQ(driver_audio_sample_load(c.path), 0) << c.path;
        int stream = driver_audio_stream_load(c.path);
        driver_audio_stream_play(stream, 1.0f);
        std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(_trial_started - before, c.children) << c.path;
        EXPECT_EQ(count(log, c.sample_message), 1u) << c.path << log;
        EXPECT_EQ(count(log, std::string("_stream_load_ogg '") + c.path + "' " + c.stream_message), 1u) << c.path << log;
        EXPECT_EQ(audio_fixture_loudest(2), 0.0f) << c.path;
        driver_audio_stream_stop(stream);
    }
}

TEST_F(SoundTrialTest, OnlyFilesInsideTheShippedDataFolderGoUntried) {
    copy(tone_file("tone-441-mono.ogg"), data / "shipped.ogg");
    copy(tone_file("tone-1000-48000.ogg"), user / "synced.ogg");
    // The link's path lies inside the data folder but its target does not, so going by the path's
    // text alone would leave it untried.
    fs::create_symlink(user / "synced.ogg", data / "link.ogg");
    fs::create_directories(appdata.root / "data-more");
    copy(tone_file("tone-441-mono.ogg"), appdata.root / "data-more" / "beside.ogg");
    // The shipped file is given once as a relative and once as an absolute path, as both forms
    // must be recognised as inside the data folder.
    struct Case {
        fs::path path;
        int children;
    } cases[] = {
        {"data/shipped.ogg", 0},
        {data / "shipped.ogg", 0},
        {user / "synced.ogg", 1},
        {"data/link.ogg", 1},  // a link out of the data folder
        {"data/../G/synced.ogg", 1},
        {"data-more/beside.ogg", 1},  // a folder whose name starts like the data folder's
    };
    for (const Case& c : cases) {
        // Three cases lead to the same synced.ogg. Without this, the second would find the first
        // one's verdict and start 0 trials instead of 1.
        _sound_trial_forget();
        int before = _trial_started;
        // All of these files decode, so the load succeeds with or without a trial; only the count
        // below tells the cases apart.
        EXPECT_GT(driver_audio_sample_load(c.path.c_str()), 0) << c.path;
        EXPECT_EQ(_trial_started - before, c.children) << c.path;
    }
}

}  // namespace
