// The driver's state record, folders, path builders, files and frame timer.
#include <gtest/gtest.h>

#include <climits>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ryn_driver.h"
#include "ryn_temp_name.h"

namespace fs = std::filesystem;

namespace {

// Checks the driver through its own calls against real files in a throwaway folder tree. The
// fixture builds the tree, points the environment and the current folder into it and starts the
// driver; its teardown undoes these in a safe order. Saved files are mostly read back with plain
// streams, so a fault in the driver's loading cannot hide one in its saving. The environment, the
// current folder and the driver's hooks belong to the whole process, so a case that changes one
// beyond what the fixture restores must put it back itself. The last parts check pure functions:
// the timer arithmetic at given instants, the temporary names and the path cutting.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Parents are made first because an output stream creates a file but no folder. The stream is a
// temporary, closed at the end of its statement, so the content is in the file when this returns.
void write_file(const fs::path& path, const std::string& data) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

// The search goes on one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The error_code form makes a missing or unreadable path come back as false instead of throwing
// out of the test.
bool is_dir(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// A private tree: root/work is the current folder, root/appdata the user data root, root/home the home.
class DriverTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the unique name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/orvane-driver-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root / "work");
        // Taken before the folder changes, since TearDown needs the place to return to.
        old_cwd = fs::current_path();
        fs::current_path(root / "work");
        // Cleared so that the folders found depend on what a case sets and not on the machine that
        // runs it.
        for (const char* name : {"APPDATA", "XDG_DATA_HOME", "HOME", "HOMEPATH", "TEMP", "TMPDIR"}) {
            const char* value = getenv(name);
            // The one-byte text "\x01" marks a variable that was not set. An empty value would not
            // do, because a variable may be set to an empty text and must then be restored as
            // such.
            saved.emplace_back(name, value ? std::string(value) : std::string("\x01"));
            unsetenv(name);
        }
        setenv("APPDATA", (root / "appdata").c_str(), 1);
        setenv("HOME", (root / "home").c_str(), 1);
        // Started last, so whatever the driver reads from the environment is already the private
        // tree.
        driver_init(0);
    }
    // The driver stops while its folders still exist, and the process leaves the tree before it is
    // deleted. Otherwise the current folder would be gone and the next SetUp's current_path()
    // would throw.
    void TearDown() override {
        driver_deinit();
        fs::current_path(old_cwd);
        for (auto& [name, value] : saved) {
            if (value == "\x01") {
                unsetenv(name.c_str());
            } else {
                setenv(name.c_str(), value.c_str(), 1);
            }
        }
        fs::remove_all(root);
    }
    fs::path root;
    fs::path old_cwd;
    // Pairs of variable name and former value, in the order they were cleared.
    std::vector<std::pair<std::string, std::string>> saved;
};

TEST_F(DriverTest, StateDefaultsAndAccessors) {
    ASSERT_NE(_driver, nullptr);
    // Neither value is a possible default, so the zeros below must have been written by the call.
    int w = -1, h = -1;
    driver_get_size(&w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_FLOAT_EQ(driver_get_aspect(), 1.0f);
    EXPECT_FLOAT_EQ(driver_get_scale(), 1.0f);
    EXPECT_FLOAT_EQ(driver_get_orient(), 0.0f);
    EXPECT_STREQ(driver_get_idiom(), "");
    EXPECT_STREQ(driver_get_caption(), "");
    EXPECT_STREQ(driver_get_icon(), "");
    EXPECT_EQ(_driver->fps, 0);

    driver_set_size(800, 600);
    driver_set_aspect(1.5f);
    driver_set_scale(2.0f);
    driver_set_orient(90.0f);
    driver_set_idiom("desktop");
    driver_set_caption("Orvane");
    driver_set_icon("data/icon.png");
    driver_timer_set(60);
    driver_get_size(&w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_FLOAT_EQ(driver_get_aspect(), 1.5f);
    EXPECT_FLOAT_EQ(driver_get_scale(), 2.0f);
    EXPECT_FLOAT_EQ(driver_get_orient(), 90.0f);
    EXPECT_STREQ(driver_get_idiom(), "desktop");
    EXPECT_STREQ(driver_get_caption(), "Orvane");
    EXPECT_STREQ(driver_get_icon(), "data/icon.png");
    EXPECT_EQ(_driver->fps, 60);
}

// Overlong texts are cut, not refused. Of 1000 characters the caption, idiom, icon and game name
// keep 255 and the alternate folder 511, each still ended by a terminator.
TEST_F(DriverTest, LongTextsAreCutToTheirFields) {
    std::string long_text(1000, 'x');
    driver_set_caption(long_text.c_str());
    driver_set_idiom(long_text.c_str());
    driver_set_icon(long_text.c_str());
    driver_set_gamename(long_text.c_str());
    driver_set_altdir(long_text.c_str());
    EXPECT_EQ(std::string(driver_get_caption()), std::string(255, 'x'));
    EXPECT_EQ(std::string(driver_get_idiom()), std::string(255, 'x'));
    EXPECT_EQ(std::string(driver_get_icon()), std::string(255, 'x'));
    EXPECT_EQ(std::string(_driver->gamename), std::string(255, 'x'));
    EXPECT_EQ(std::string(_driver->altdir), std::string(511, 'x'));
    // A built path that cannot fit is empty rather than cut to another file's name.
    driver_set_altdir(nullptr);
    // With the alternate folder cleared and a short game name, the 600 characters of the file name
    // alone make the path too long.
    driver_set_gamename("G");
    EXPECT_STREQ(driver_doc_fname(std::string(600, 'n').c_str()), "");
    // The empty path is then simply not found, so an overlong name never matches some other file.
    EXPECT_FALSE(driver_doc_exists(std::string(600, 'n').c_str()));
}

TEST_F(DriverTest, FoldersWithoutGameName) {
    EXPECT_STREQ(driver_doc_fname("a.txt"), "./a.txt");
    EXPECT_STREQ(driver_data_fname("a.png"), "../data/a.png");
    EXPECT_STREQ(_driver_get_docdir(), ".");
    EXPECT_STREQ(_driver_get_datadir(), "../data");
    // Building paths without a game name must not create anything under the user data root.
    EXPECT_FALSE(is_dir(root / "appdata"));
}

TEST_F(DriverTest, UserFolderFollowsEnvironment) {
    driver_set_gamename("G");
    // Setting a name also moves the data folder, from "../data" to "./data".
    EXPECT_STREQ(_driver_get_datadir(), "./data");
    // APPDATA first.
    EXPECT_EQ(std::string(_driver_get_docdir()), (root / "appdata" / "G").string());
    // Asking for the folder is what creates it; no file has been saved yet.
    EXPECT_TRUE(is_dir(root / "appdata" / "G"));
    EXPECT_EQ(std::string(driver_doc_fname("a.txt")), (root / "appdata" / "G" / "a.txt").string());
    // Then XDG_DATA_HOME.
    unsetenv("APPDATA");
    setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
    // The environment is read again at each call: the folder moves without a new driver_init or
    // driver_set_gamename.
    EXPECT_EQ(std::string(_driver_get_docdir()), (root / "xdg" / "G").string());
    EXPECT_TRUE(is_dir(root / "xdg" / "G"));
    // Then HOME/.local/share, created with its parents.
    unsetenv("XDG_DATA_HOME");
    // HOME still holds the value from SetUp. It decides only now that the two variables before it
    // are unset.
    EXPECT_EQ(std::string(_driver_get_docdir()), (root / "home" / ".local" / "share" / "G").string());
    EXPECT_TRUE(is_dir(root / "home" / ".local" / "share" / "G"));
    // And without a home, the current folder.
    unsetenv("HOME");
    EXPECT_STREQ(_driver_get_docdir(), "./G");
    EXPECT_TRUE(is_dir(root / "work" / "G"));
}

TEST_F(DriverTest, AlternateFolderIsSearchedFirst) {
    driver_set_gamename("G");
    // The two versions of a.png differ in text and in length, 3 bytes against 4, so both the load
    // and the size show which folder was used. b.png exists only in the main folder.
    write_file(root / "work" / "mods" / "x" / "a.png", "alt");
    write_file(root / "work" / "data" / "a.png", "main");
    write_file(root / "work" / "data" / "b.png", "bee");
    driver_set_altdir("mods/x");
    EXPECT_STREQ(driver_data_fname("a.png"), "mods/x/a.png");
    EXPECT_STREQ(driver_data_fname("b.png"), "./data/b.png");
    // A name found in neither folder gets the main folder's path, not the alternate one.
    EXPECT_STREQ(driver_data_fname("none.png"), "./data/none.png");
    EXPECT_EQ(driver_data_load("a.png"), "alt");
    EXPECT_EQ(driver_data_fsize("a.png"), 3);
    EXPECT_TRUE(driver_data_exists("a.png"));
    EXPECT_TRUE(driver_data_exists("b.png"));
    EXPECT_FALSE(driver_data_exists("none.png"));
    // A null name switches the alternate folder off again.
    driver_set_altdir(nullptr);
    EXPECT_STREQ(driver_data_fname("a.png"), "./data/a.png");
    EXPECT_EQ(driver_data_load("a.png"), "main");
    EXPECT_EQ(driver_data_fsize("a.png"), 4);
}

TEST_F(DriverTest, DesktopTempAndSystem) {
    EXPECT_EQ(std::string(driver_get_home_dir()), (root / "home" / "Desktop").string());
    setenv("HOMEPATH", "/Users/me", 1);
    // HOME is still set here, so this shows that HOMEPATH comes before it.
    EXPECT_STREQ(driver_get_home_dir(), "/Users/me/Desktop");
    unsetenv("HOMEPATH");
    unsetenv("HOME");
    // With no home known the answer is empty rather than "/Desktop", which would be a path at the
    // root of the disk.
    EXPECT_STREQ(driver_get_home_dir(), "");

    // The fixture cleared TEMP and TMPDIR, which leaves the fallback.
    EXPECT_STREQ(driver_get_tmpdir(), "/tmp");
    setenv("TMPDIR", "/var/tmp2", 1);
    EXPECT_STREQ(driver_get_tmpdir(), "/var/tmp2");
    setenv("TEMP", "/t", 1);
    // TMPDIR is still set, so TEMP wins over it.
    EXPECT_STREQ(driver_get_tmpdir(), "/t");

    EXPECT_STREQ(driver_get_osinfo(), "Linux");
}

TEST_F(DriverTest, FileOperations) {
    const std::string path = (root / "work" / "f.bin").string();
    // The length is given because the data holds a zero byte: built from the literal alone, the
    // string would end after "ab". The byte 0xff checks that values above 127 pass unchanged.
    const std::string data("ab\0cd\xff", 6);
    driver_file_save(path.c_str(), data.data(), static_cast<int>(data.size()));
    EXPECT_EQ(read_file(path), data);
    EXPECT_TRUE(driver_file_exists(path.c_str()));
    EXPECT_EQ(driver_file_fsize(path.c_str()), 6);
    EXPECT_EQ(driver_file_load(path.c_str()), data);
    long now = static_cast<long>(time(nullptr));
    // A few seconds of slack, since the clock is read after the save and the two times may fall in
    // different seconds.
    EXPECT_LE(std::labs(driver_file_mtime(path.c_str()) - now), 5L);

    // Filled with 9 so that an extra write shows: after a read of 3 bytes the fourth must still be
    // 9, which means the bounded load adds no terminator.
    char buf[4] = {9, 9, 9, 9};
    EXPECT_EQ(driver_file_load(path.c_str(), buf, 3), 3);
    EXPECT_EQ(std::string(buf, 4), std::string("ab\0\x09", 4));

    int len = -1;
    char* whole = driver_file_alloc(path.c_str(), &len);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(len, 6);
    EXPECT_EQ(std::string(whole, 6), data);
    // The caller owns the buffer and releases it with free, not delete.
    free(whole);

    // Saving again replaces the file.
    driver_file_save(path.c_str(), "z", 1);
    EXPECT_EQ(read_file(path), "z");
}

// A process killed between writing a save's temporary file and renaming it leaves the file behind;
// the next start's sweep removes it and nothing else.
TEST_F(DriverTest, TheSweepRemovesWhatAnInterruptedSaveLeft) {
    driver_set_gamename("G");
    const fs::path user = root / "appdata" / "G";
    write_file(user / "settings.dat", "old");
    // The save runs in a child because it has to die halfway. The child inherits the driver's
    // state, so it saves into the same user folder.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The hook runs when the temporary file is written but not yet renamed. SIGKILL cannot be
        // caught, so no cleanup in the child can remove the file.
        _driver_file_save_hook = [](const char*, const char*) { raise(SIGKILL); };
        driver_doc_save("settings.dat", "new", 3);
        // Reached only if the hook did not run; the child then exits normally and the signal check
        // below fails.
        _exit(0);
    }
    int status = 0;
    // Waiting also reaps the child. Until then its process id stays in use, and the sweep could
    // take the writer for a running one.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(user)) {
        // The name carries the id of the process that wrote it, which tells this file from any
        // other in the folder.
        if (ryn_temp_name_pid(entry.path().filename().c_str()) == child) left.push_back(entry.path().filename());
    }
    ASSERT_EQ(left.size(), 1u) << "the killed save left its temporary file";
    // The rename never happened, so the old settings are still whole.
    EXPECT_EQ(read_file(user / "settings.dat"), "old");

    // Names that only look alike, a live writer's file and a folder stay.
    const std::string live = "news.txt.aB3dE9." + std::to_string(getppid()) + ".tmp";
    // Each name misses one part of the pattern: no id and no ending, no id, a tag of five
    // characters instead of six, a letter in the id, nothing before the tag, or text after ".tmp".
    const char* kept[] = {"settings.dat.aB3dE9", "settings.dat.aB3dE9.tmp", "settings.dat.aB3dE.1.tmp",
                          "settings.dat.aB3dE9.1x.tmp", ".aB3dE9.2.tmp", "settings.dat.aB3dE9.2.tmp.txt"};
    for (const char* name : kept) write_file(user / name, "real");
    write_file(user / live, "in flight");
    // The name is right and its writer is dead, so only its being a folder keeps it.
    fs::create_directories(user / ("old.aB3dE9." + std::to_string(child) + ".tmp"));

    testing::internal::CaptureStdout();
    driver_doc_sweep();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(fs::exists(user / left[0]));
    EXPECT_NE(out.find("removed " + left[0] + ", left by an interrupted save"), std::string::npos) << out;
    for (const char* name : kept) EXPECT_EQ(read_file(user / name), "real") << name;
    EXPECT_EQ(read_file(user / live), "in flight");
    EXPECT_TRUE(is_dir(user / ("old.aB3dE9." + std::to_string(child) + ".tmp")));
    EXPECT_EQ(read_file(user / "settings.dat"), "old");
}

// After the rename, the folder that holds the file is synced, so the new name survives a power cut.
struct FolderSync {
    std::string folder;
    // 0 means the sync succeeded.
    int result;
    std::string content;  // the saved file as the sync found it
};
// The hook's lambda captures nothing, so it reaches its record and the path to read through these
// two variables.
std::vector<FolderSync> folder_syncs;
std::string folder_sync_file;

TEST_F(DriverTest, ASaveSyncsTheFileFolderAfterTheRename) {
    fs::create_directories(root / "work" / "sub");
    struct Case {
        std::string path;
        std::string folder;
    } cases[] = {
        {"f.bin", "."},
        {"sub/f.bin", "sub"},
        {(root / "work" / "sub" / "g.bin").string(), (root / "work" / "sub").string()},
    };
    // Reading the file at the moment of the sync shows whether the rename came first.
    _driver_folder_sync_hook = [](const char* folder, int result) {
        folder_syncs.push_back({folder, result, read_file(folder_sync_file)});
    };
    for (const Case& c : cases) {
        folder_syncs.clear();
        folder_sync_file = c.path;
        driver_file_save(c.path.c_str(), "old", 3);
        // The private save must sync as the plain one does, so each path gives exactly two
        // entries.
        driver_file_save_private(c.path.c_str(), "new", 3);
        ASSERT_EQ(folder_syncs.size(), 2u) << c.path;
        for (const FolderSync& sync : folder_syncs) {
            // A bare file name has no folder part, yet a folder must be opened to sync it, hence
            // "." for "f.bin".
            EXPECT_EQ(sync.folder, c.folder) << c.path;
            EXPECT_EQ(sync.result, 0) << c.path;
        }
        EXPECT_EQ(folder_syncs[0].content, "old") << c.path;
        // Were the folder synced before the rename, the file would still read "old" here.
        EXPECT_EQ(folder_syncs[1].content, "new") << c.path;
    }
    // A save that fails never reaches the rename: nothing to sync.
    folder_syncs.clear();
    driver_file_save((root / "work" / "missing" / "h.bin").c_str(), "x", 1);
    EXPECT_TRUE(folder_syncs.empty());
    // The hook outlives the case; left in place it would go on recording the saves of later cases.
    _driver_folder_sync_hook = nullptr;
}

// A temporary name is a non-empty base, a dot, six letters or digits, a dot, the id and ".tmp";
// anything else gives 0. The id may have no leading zero and at most nine digits here: 123456789
// is taken, 1234567890 is not.
TEST(TempName, TheWritersIdComesFromTheNameAlone) {
    struct Case {
        const char* name;
        long pid;
    } cases[] = {
        {"a.Ab12cD.42.tmp", 42},          {"settings.dat.000000.123456789.tmp", 123456789},
        {"a.Ab12cD.042.tmp", 0},          {"a.Ab12cD.1234567890.tmp", 0},
        {".Ab12cD.42.tmp", 0},            {"a.Ab1cD.42.tmp", 0},
        {"a.Ab12c-.42.tmp", 0},           {"a.Ab12cD..tmp", 0},
        {"a.Ab12cD.42.tmpx", 0},          {"a.Ab12cD", 0},
        {"a.Ab12cD.42", 0},               {"", 0},
        {"Ab12cD.42.tmp", 0},             {"a_Ab12cD.42.tmp", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ryn_temp_name_pid(c.name), c.pid) << c.name;
    EXPECT_EQ(ryn_temp_name_pid(nullptr), 0);
}

TEST_F(DriverTest, MissingAndEmptyFiles) {
    const std::string missing = (root / "work" / "missing.txt").string();
    const std::string empty = (root / "work" / "empty.txt").string();
    write_file(empty, "");

    testing::internal::CaptureStdout();
    int len = -1;
    EXPECT_EQ(driver_file_alloc(empty.c_str(), &len), nullptr);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(driver_file_load(empty.c_str()), "");
    // Empty and missing files both give null and length 0, so the printed line is the only thing
    // that tells them apart.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "an empty file is not reported";

    testing::internal::CaptureStdout();
    // Reset, so that the 0 below comes from this call and not from the one before.
    len = -1;
    EXPECT_EQ(driver_file_alloc(missing.c_str(), &len), nullptr);
    EXPECT_EQ(len, 0);
    char buf[8];
    EXPECT_EQ(driver_file_load(missing.c_str(), buf, sizeof(buf)), 0);
    EXPECT_EQ(driver_file_load(missing.c_str()), "");
    std::string out = testing::internal::GetCapturedStdout();
    size_t count = 0;
    for (size_t at = out.find("file not found: " + missing); at != std::string::npos;
         at = out.find("file not found: " + missing, at + 1)) {
        ++count;
    }
    // Three ways of reading, one report each: alloc, the bounded load and the string load.
    EXPECT_EQ(count, 3u) << out;

    EXPECT_FALSE(driver_file_exists(missing.c_str()));
    EXPECT_FALSE(driver_file_exists((root / "work").c_str())) << "a folder is no file";
    // Size and time are also 0 for a missing file, so 0 alone does not prove that a file exists
    // and is empty.
    EXPECT_EQ(driver_file_fsize(missing.c_str()), 0);
    EXPECT_EQ(driver_file_mtime(missing.c_str()), 0);

    testing::internal::CaptureStdout();
    const std::string unwritable = (root / "no" / "such" / "dir" / "x").string();
    // The parent folders do not exist and the save does not make them; the failure is seen in the
    // printed line.
    driver_file_save(unwritable.c_str(), "x", 1);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("file not writable: " + unwritable), std::string::npos) << out;
}

// Sizes that an int cannot hold: the size saturates, and no part of such a file passes for the whole.
TEST_F(DriverTest, FilesBeyondTwoGigabytes) {
    struct Case {
        long long size;
    } cases[] = {{3LL << 30}, {(4LL << 30) + 10}};
    // Cut to 32 bits, 3 GiB would turn negative, but 4 GiB + 10 would become 10, a believable
    // small length. The second size catches code that tests only for a negative result.
    for (const Case& c : cases) {
        const std::string path = (root / "work" / "huge.bin").string();
        {
            // Creates the empty file, and the block closes it, because truncate needs an existing
            // path.
            std::ofstream(path, std::ios::binary);
        }
        ASSERT_EQ(truncate(path.c_str(), c.size), 0);  // sparse: no disk space used
        EXPECT_EQ(driver_file_fsize(path.c_str()), 2147483647) << c.size;
        int len = -1;
        char* whole = driver_file_alloc(path.c_str(), &len);
        EXPECT_EQ(whole, nullptr) << c.size;
        EXPECT_EQ(len, 0) << c.size;
        // Freeing null does nothing; this matters only when the expectation above failed.
        free(whole);
        EXPECT_EQ(driver_file_load(path.c_str()), "") << c.size;
        char buf[4] = {9, 9, 9, 9};
        // Only the whole-file reads refuse such a size. A read limited to 4 bytes never needs the
        // full length.
        EXPECT_EQ(driver_file_load(path.c_str(), buf, 4), 4) << "a bounded read still reads";
        remove(path.c_str());
    }
}

// A folder is no file for reading either: it is reported like a missing one, as it is not found as a file.
TEST_F(DriverTest, FolderReadsAsMissingFile) {
    const std::string folder = (root / "work" / "sub").string();
    fs::create_directories(folder);
    testing::internal::CaptureStdout();
    int len = -1;
    EXPECT_EQ(driver_file_alloc(folder.c_str(), &len), nullptr);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(driver_file_load(folder.c_str()), "");
    char buf[8];
    EXPECT_EQ(driver_file_load(folder.c_str(), buf, sizeof(buf)), 0);
    std::string out = testing::internal::GetCapturedStdout();
    // The newline in the searched text makes the path match to its end. One report is expected
    // from each of the three calls.
    EXPECT_EQ(count_of(out, "file not found: " + folder + "\n"), 3u) << out;
}

TEST_F(DriverTest, UserFolderFiles) {
    driver_set_gamename("G");
    const fs::path file = root / "appdata" / "G" / "s.dat";
    EXPECT_FALSE(driver_doc_exists("s.dat"));
    // No folder is created by hand: the save goes where the game name and APPDATA lead.
    driver_doc_save("s.dat", "hello", 5);
    EXPECT_EQ(read_file(file), "hello");
    EXPECT_TRUE(driver_doc_exists("s.dat"));
    EXPECT_EQ(driver_doc_fsize("s.dat"), 5);
    EXPECT_EQ(driver_doc_load("s.dat"), "hello");
    // Zeroed because the load stores 5 bytes and no terminator is counted on; the zeros let the
    // buffer be compared as a string.
    char buf[16] = {};
    EXPECT_EQ(driver_doc_load("s.dat", buf, sizeof(buf)), 5);
    EXPECT_STREQ(buf, "hello");

    testing::internal::CaptureStdout();
    EXPECT_EQ(driver_doc_load("gone.dat", buf, sizeof(buf)), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("file not found: " + (root / "appdata" / "G" / "gone.dat").string()), std::string::npos) << out;
}

TEST_F(DriverTest, TimerTicksAtTheRate) {
    EXPECT_EQ(_driver_timer_tick_at(1000), 0) << "rate 0: ticking off";
    driver_timer_set(60);
    struct Step {
        int at;
        int ticks;
    } steps[] = {
        {1000, 0},  // the first call anchors the schedule
        {1050, 3},  // 50 ms: three periods begun
        {1050, 0},  // same instant
        {1051, 1},  // the fourth period
        {1060, 0}, {1066, 0},
        {1067, 1},  // 67 ms > 4 / 60 s
        {1500, 25},  // 500 ms: 30 periods since the anchor, 5 seen so far
    };
    // The total due is elapsed ms * 60 / 1000 rounded up, and a call returns what is new since the
    // last one. At 1050 that is 50 * 60 / 1000 = 3; at 1051 it is 3.06, so 4, one more. At 1067 it
    // is 4.02, so 5, and at 1500 exactly 30, which leaves 25.
    for (const Step& s : steps) EXPECT_EQ(_driver_timer_tick_at(s.at), s.ticks) << s.at;
    // A new rate keeps the anchor and the count: 30 periods at 60/s are 1 s.
    driver_timer_set(30);
    // 999 ms at 30/s give 29.97, rounded up to 30, all seen already. Only at 2001 does 30.03 make
    // it 31.
    EXPECT_EQ(_driver_timer_tick_at(1999), 0);
    EXPECT_EQ(_driver_timer_tick_at(2000), 0);
    EXPECT_EQ(_driver_timer_tick_at(2001), 1);
    driver_timer_set(0);
    EXPECT_EQ(_driver_timer_tick_at(5000), 0);
}

// The millisecond reading is an int: past 24.8 days it wraps to negative values and ticking goes on.
TEST_F(DriverTest, TimerTicksAcrossTheIntWrapAndAfterATimerReset) {
    driver_timer_set(60);
    const int before = INT_MAX - 20;
    EXPECT_EQ(_driver_timer_tick_at(before), 0);
    // 17 * 60 / 1000 = 1.02, rounded up to 2. This reading is still below INT_MAX.
    EXPECT_EQ(_driver_timer_tick_at(before + 17), 2) << "17 ms: the second period has begun";
    // 50 ms after the anchor, on the far side of the wrap: 3 periods begun, 2 seen.
    EXPECT_EQ(_driver_timer_tick_at(static_cast<int>(static_cast<unsigned>(before) + 50u)), 1);
    // 1050 ms make 63 periods, less the 3 seen. The sums are done in unsigned because a signed
    // overflow is undefined.
    EXPECT_EQ(_driver_timer_tick_at(static_cast<int>(static_cast<unsigned>(before) + 1050u)), 60);
    // A reading that goes back (the timer was re-based) anchors a new schedule there.
    const int back = INT_MIN + 500;
    // The last reading was INT_MIN + 1029, so this one lies 529 ms before it.
    EXPECT_EQ(_driver_timer_tick_at(back), 0);
    EXPECT_EQ(_driver_timer_tick_at(back + 50), 3);
    EXPECT_EQ(_driver_timer_tick_at(back + 50), 0);
}

TEST_F(DriverTest, TimerOverSdl) {
    // The fixture started the driver without the timer flag, so it is started again with it.
    driver_deinit();
    driver_init(DRIVER_INIT_TIMER);
    driver_timer_set(60);
    int t0 = driver_timer_get_ticks();
    // The first tick sets the anchor, and it comes after t0 was read, so the time measured from t0
    // is never shorter than the time the ticks cover.
    EXPECT_EQ(driver_timer_tick(), 0);
    driver_timer_delay(60);
    EXPECT_GE(driver_timer_get_ticks() - t0, 60);
    int ticks = driver_timer_tick();
    int elapsed = driver_timer_get_ticks() - t0;
    // Rounding down and adding 1 is never less than rounding up: 60 ms allow 3 + 1 = 4 frames.
    EXPECT_GE(ticks, 3);
    // The frames of the time that passed, however long a busy machine made the delay.
    EXPECT_LE(ticks, elapsed * 60 / 1000 + 1) << elapsed << " ms";
}

// A stand-in xdg-open on PATH records the argument it was started with.
TEST_F(DriverTest, OpenUrlStartsTheBrowserOnlyForWebLinks) {
    const fs::path bin = root / "bin";
    const fs::path record = root / "opened.txt";
    // A descriptor the game holds open (like a server socket) must not reach the browser.
    int held = open((root / "held").c_str(), O_CREAT | O_WRONLY, 0600);
    // Numbers 0 to 2 are the standard streams, which a started program may rightly inherit.
    ASSERT_GE(held, 3);
    // The script writes "LEAK|" if the held descriptor is open in it, then each argument followed
    // by a bar. A link split at its space or its semicolon would thus leave a different record.
    write_file(bin / "xdg-open", "#!/bin/sh\n[ -e /proc/self/fd/" + std::to_string(held) + " ] && printf 'LEAK|' >> '" +
                                     record.string() + "'\nprintf '%s|' \"$@\" >> '" + record.string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const char* old_path = getenv("PATH");
    std::string saved_path = old_path ? old_path : "";
    // Placed first on the path, so it is found before any real xdg-open.
    setenv("PATH", (bin.string() + ":" + saved_path).c_str(), 1);

    // A query is logged by its length only: the store page's carries the player's key.
    struct Case {
        const char* url;
        bool opens;
        const char* logged;
    } cases[] = {
        {"file:///etc/passwd", false, "file:///etc/passwd"},
        {"javascript:alert(1)", false, "javascript:alert(1)"},
        {"--help", false, "--help"},
        {"", false, ""},
        {"http://example.com/a b;$(x)", true, "http://example.com/a b;$(x)"},
        {"HTTPS://example.com/?q=1&r=2", true, "HTTPS://example.com/ (a query of 7 bytes)"},
    };
    std::string expected;
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        bool opened = driver_open_url(c.url);
        EXPECT_EQ(opened, c.opens) << c.url;
        std::string out = testing::internal::GetCapturedStdout();
        // Refused links are logged as well, so this holds for every case.
        EXPECT_NE(out.find(std::string("Driver::weblink: ") + c.logged + "\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("q=1"), std::string::npos) << out;
        EXPECT_NE(out.find("Linux:WebPage\n"), std::string::npos) << out;
        if (!c.opens) continue;
        // Wait for the helper before starting the next, so the record keeps the order.
        expected += std::string(c.url) + "|";
        // The helper runs on its own after the call returns, so the record is polled for up to 200
        // * 10 ms, about 2 seconds.
        for (int i = 0; i < 200 && read_file(record) != expected; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    driver_open_url(nullptr);
    // PATH is not among the variables the fixture restores.
    setenv("PATH", saved_path.c_str(), 1);
    EXPECT_EQ(read_file(record), expected) << "exactly the web links, each as one argument";
    close(held);
}

TEST(DriverPath, Dirname) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a/b/c.txt", "a/b"}, {"a/b/", "a/b"}, {"a\\b\\c", "a\\b"}, {"a/b\\c", "a/b"},
        {"plain", "plain"},   {"/x", ""},      {"", ""},
    };
    // The text is cut in place at its last slash or backslash, whichever comes later, which is why
    // each case works on a writable copy. Without a separator the text stays as it is, and "/x"
    // becomes empty.
    for (const Case& c : cases) {
        std::string buf = c.in;
        EXPECT_STREQ(_driver_dirname(&buf[0]), c.out) << c.in;
    }
}

}  // namespace
