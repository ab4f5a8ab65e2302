// The mixer's names: the search through extensions and folders, the cache, and the change check
// with an injected clock. No audio device here: loads give 0, but every entry keeps the path it found.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <utime.h>

#include "ryn_driver.h"
#include "ryn_mixer.h"
#include "user_folder_fixture.h"

namespace fs = std::filesystem;

namespace {

// Drives the mixer with small files in a temporary folder tree and judges it by its captured
// output and by the entries in _mixer->samples and _mixer->streams. A load searches for a name
// once and keeps an entry with the path and the file's time. _mixer_reload_auto_at later compares
// that time with the file on disk, at a "now" chosen by the test. Log lines are counted with
// count(), so each capture has to enclose just the calls under test. The last tests cover the play
// hook and the mixer before init and after deinit.
size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    // The search goes on one character after each hit, so overlapping matches count too: "aa" in
    // "aaa" gives 2.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class MixerTest : public testing::Test {
protected:
    void SetUp() override {
        driver_init(0);
        driver_set_gamename("G");
        // touch writes through an ofstream, which makes no folders, so both must exist before a
        // test adds files.
        fs::create_directories(data);
        fs::create_directories(user);
        driver_set_altdir(data.c_str());
        mixer_init();
    }
    // The reverse of SetUp: the mixer ends while the driver is still up.
    void TearDown() override {
        mixer_deinit();
        driver_deinit();
    }
    // An mtime of 0 leaves the file at the current time; tests of the change check pass a fixed
    // time instead. The four bytes only make the file exist, they are no playable sound.
    static void touch(const fs::path& path, long mtime = 0) {
        // The unnamed stream is closed at the end of this statement. That must come before
        // set_mtime, as a later flush would move the file's time back to the present.
        std::ofstream(path, std::ios::binary) << "RIFF";
        if (mtime) set_mtime(path, mtime);
    }
    // Times are whole seconds, the unit in which entries keep mtime. A failed ASSERT leaves only
    // this helper; the calling test runs on.
    static void set_mtime(const fs::path& path, long mtime) {
        struct utimbuf times = {static_cast<time_t>(mtime), static_cast<time_t>(mtime)};
        ASSERT_EQ(utime(path.c_str(), &times), 0);
    }
    // Works only for a sample name that was loaded before, found or not: at() throws for a name
    // without an entry.
    std::string path_of(const char* name) { return _mixer->samples.at(name).path; }

    // Members are initialised in the order of declaration, so appdata must stay above the two
    // paths built from its root.
    TempAppData appdata{"mixer"};
    fs::path data = appdata.root / "data";
    // The folder "G" matches the name given to driver_set_gamename in SetUp. The search finds
    // files here only while the two agree.
    fs::path user = appdata.root / "G";
};

TEST_F(MixerTest, AMissingNameIsLoggedOnceAndAnsweredWithZero) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(mixer_sample_load("sfx-nothing"), 0);
    EXPECT_EQ(mixer_sample_load("sfx-nothing"), 0);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count(log, "unable to find sample sfx-nothing\n"), 1u);
    EXPECT_EQ(count(log, ":: trying load sample sfx-nothing\n"), 1u);
    // A failed search is kept as an entry with an empty path, and this entry is what makes the
    // second load silent.
    EXPECT_EQ(path_of("sfx-nothing"), "");

    // A file that appears later is not searched again: the name keeps its answer for the run.
    touch(data / "sfx-nothing.wav");
    testing::internal::CaptureStdout();
    EXPECT_EQ(mixer_sample_load("sfx-nothing"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// The samples map stays empty after two stream loads, so the same name could be held once as a
// sample and once as a stream.
TEST_F(MixerTest, StreamsHaveTheirOwnCacheAndMessages) {
    touch(data / "mus-a.ogg");
    testing::internal::CaptureStdout();
    EXPECT_EQ(mixer_stream_load("mus-none"), 0);
    mixer_stream_load("mus-a");
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count(log, "trying load stream mus-none\n"), 1u);
    EXPECT_EQ(count(log, "unable to find stream mus-none\n"), 1u);
    EXPECT_EQ(count(log, "doing load stream mus-a\n"), 1u);
    EXPECT_EQ(_mixer->streams.at("mus-a").path, (data / "mus-a.ogg").string());
    EXPECT_TRUE(_mixer->samples.empty());
}

// Extensions form the outer loop and folders the inner one. For "g", data/g.wav is missing and
// user/g.wav is tried next, so it wins over data/g.ogg, whose extension comes later. The cases pin
// .wav before .ogg, .caf before .raw and .mp3 before .aac, but not how these pairs stand to each
// other.
TEST_F(MixerTest, SearchOrder) {
    struct Case {
        const char* name;
        std::vector<fs::path> files;
        fs::path expected;
    };
    const Case cases[] = {
        // The bare name comes first, so a name that already ends in ".wav" is found as it is.
        {"a.wav", {data / "a.wav", data / "a.wav.wav"}, data / "a.wav"},
        {"b", {data / "b.ogg", data / "b.wav"}, data / "b.wav"},
        {"c", {data / "c.raw", data / "c.caf"}, data / "c.caf"},
        {"d", {data / "d.aac", data / "d.mp3"}, data / "d.mp3"},
        // The user folder is searched when the data folder lacks the file ...
        {"e", {user / "e.wav"}, user / "e.wav"},
        // ... and for each extension in turn, after the data folder.
        {"f", {user / "f.wav", data / "f.wav"}, data / "f.wav"},
        {"g", {user / "g.wav", data / "g.ogg"}, user / "g.wav"},
        // A folder of that name is no file.
        {"h", {data / "h.wav"}, data / "h.wav"},
    };
    // Made before the loop so that the bare name "h" meets a folder. A search that asked only
    // whether the path exists would stop at data/h and never reach h.wav.
    fs::create_directories(data / "h");
    for (const Case& c : cases) {
        // Files of earlier cases stay on disk and answers stay cached, so each case needs a name
        // of its own.
        for (const fs::path& file : c.files) touch(file);
        mixer_sample_load(c.name);
        EXPECT_EQ(path_of(c.name), c.expected.string()) << c.name;
    }
}

// Only the start of the message is matched, which leaves open how a name of 600 characters is
// printed.
TEST_F(MixerTest, NamesAndExtensionsTooLongForThePathAreNotFound) {
    std::string name(600, 'x');
    testing::internal::CaptureStdout();
    EXPECT_EQ(mixer_sample_load(name.c_str()), 0);
    EXPECT_EQ(count(testing::internal::GetCapturedStdout(), "unable to find sample"), 1u);
}

// With the stored time at t0 and the file's at saved, a check at saved + 1 asks saved < saved and
// stays silent. At saved + 2 it asks saved < saved + 1 and logs once. The entry then holds saved,
// so later checks see no difference.
TEST_F(MixerTest, AChangedFileIsNoticedOnceItHasRestedForMoreThanASecond) {
    const long t0 = 1700000000;
    fs::path file = data / "sfx-x.wav";
    touch(file, t0);
    mixer_sample_load("sfx-x");
    EXPECT_EQ(_mixer->samples.at("sfx-x").mtime, t0);

    const long saved = t0 + 100;
    set_mtime(file, saved);
    struct Step {
        long now;
        size_t logged;
    };
    // Noticed when saved < now - 1, then not again until the file changes again.
    const Step steps[] = {{saved, 0}, {saved + 1, 0}, {saved + 2, 1}, {saved + 3, 0}, {saved + 60, 0}};
    for (const Step& s : steps) {
        testing::internal::CaptureStdout();
        // Each step has its own second, because a repeated check within one second does not look
        // at the files.
        _mixer_reload_auto_at(s.now);
        EXPECT_EQ(count(testing::internal::GetCapturedStdout(), "sample reload: " + file.string() + "\n"), s.logged)
            << "at saved + " << s.now - saved;
    }
    // The entry takes over the new time although no sound can be loaded here; otherwise the same
    // change would be logged at each check.
    EXPECT_EQ(_mixer->samples.at("sfx-x").mtime, saved);

    set_mtime(file, saved + 200);
    testing::internal::CaptureStdout();
    // saved + 200 < saved + 299, so this check logs; the one a second later finds the time already
    // stored.
    _mixer_reload_auto_at(saved + 300);
    _mixer_reload_auto_at(saved + 301);
    EXPECT_EQ(count(testing::internal::GetCapturedStdout(), "sample reload: "), 1u);
}

TEST_F(MixerTest, TwoChecksInOneSecondLookOnce) {
    const long t0 = 1700000000;
    fs::path sample = data / "sfx-y.wav";
    fs::path stream = data / "mus-y.ogg";
    touch(sample, t0);
    touch(stream, t0);
    mixer_sample_load("sfx-y");
    mixer_stream_load("mus-y");

    const long now = t0 + 1000;
    // This check uses up the second "now" while the files are still unchanged. Without it the next
    // call would be the first of its second and would look.
    _mixer_reload_auto_at(now);
    // The new times lie 990 seconds before now, so the resting rule cannot be the reason for the
    // silence below.
    set_mtime(sample, t0 + 10);
    set_mtime(stream, t0 + 10);
    testing::internal::CaptureStdout();
    _mixer_reload_auto_at(now);  // the same second: the files are not looked at
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    // One check has to cover both maps: if samples used up the second for themselves, the stream
    // would go unreported.
    _mixer_reload_auto_at(now + 1);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count(log, "sample reload: " + sample.string() + "\n"), 1u);
    EXPECT_EQ(count(log, "stream reload: " + stream.string() + "\n"), 1u);
}

TEST_F(MixerTest, NotFoundNamesAreNotChecked) {
    mixer_sample_load("sfx-gone");
    // The file is now there and long at rest, so only the empty path of its entry keeps the check
    // from reporting it.
    touch(data / "sfx-gone.wav", 1700000000);
    testing::internal::CaptureStdout();
    _mixer_reload_auto_at(1800000000);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Outside the test because the hook lambda captures nothing and can reach only names like this
// one. It outlives a test, hence the clear() at the start.
std::vector<std::tuple<int, float, float>> recorded;

TEST_F(MixerTest, SamplePlaysReachTheHookAndDoNothingWithoutADevice) {
    recorded.clear();
    _mixer_sample_play_hook = [](int id, float volume, float pan) { recorded.emplace_back(id, volume, pan); };
    // Id 0, which a failed load returns, reaches the hook like any other id.
    mixer_sample_play(0, 1.0f, 0.0f);
    mixer_sample_play(7, 0.5f, -1.0f);
    // The hook is global and would go on recording in later tests. The play of id 8 after this
    // must leave the count at 2.
    _mixer_sample_play_hook = nullptr;
    mixer_sample_play(8, 1.0f, 0.0f);
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[1], std::make_tuple(7, 0.5f, -1.0f));
    // Every device call is a no-op while the device is closed.
    mixer_stream_play(1, 1.0f);
    mixer_stream_pause(1, 1);
    mixer_stream_volume(1, 0.0f);
    mixer_stream_stop(1);
}

// Runs without the fixture, so nothing has set up a mixer. It relies on earlier tests having ended
// theirs, which MixerTest does in TearDown.
TEST(MixerLifecycle, CallsBeforeInitAndAfterDeinitGiveZero) {
    EXPECT_EQ(_mixer, nullptr);
    EXPECT_EQ(mixer_sample_load("sfx-hit"), 0);
    EXPECT_EQ(mixer_stream_load("mus-menu"), 0);
    mixer_reload_auto();
    mixer_init();
    mixer_init();  // once only
    EXPECT_NE(_mixer, nullptr);
    // A single deinit undoes both inits: they are not counted.
    mixer_deinit();
    EXPECT_EQ(_mixer, nullptr);
}

}  // namespace
