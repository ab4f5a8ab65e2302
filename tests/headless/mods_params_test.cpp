// Mod parameters: their side effects on the screen state, the world's background and status, the
// rebuilds of the mod screen, and "data", the save file in the user folder.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "mods_runner_fixture.h"
#include "game_video.h"
#include "ryn_driver.h"
#include "user_folder_fixture.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a game whose user folder and view are known: the driver runs under the game name
// "params", and the view stands on "menus_main" with the settings popup registered but not open.
class ModsParams : public ModsRunnerTest {
protected:
    void SetUp() override {
        // The driver starts before the base fixture, and TearDown undoes the steps in reverse:
        // states, base fixture, driver.
        driver_init(0);
        driver_set_gamename("params");
        ModsRunnerTest::SetUp();
        // Both names must be registered before a test runs, since the "state" parameter reaches
        // the popup by its name and view.cur is compared with these names.
        game->view.register_state("menus_settings_popup", new State(*game));
        game->view.register_state("menus_main", new State(*game));
        game->view.push("menus_main", -1);
    }
    void TearDown() override {
        game->view.unregister_states();
        ModsRunnerTest::TearDown();
        driver_deinit();
    }

    // Names the save file after a main file, as a reload records it first.
    void main_file(const char* file) {
        ModScript main;
        main.name = file;
        main.path = file;
        main.file = file;
        // The save name is taken from the first script, so the main file goes ahead of any script
        // already in the list.
        api->scripts.insert(api->scripts.begin(), main);
    }
    // The "params" folder is the name given to driver_set_gamename in SetUp; the two must change
    // together.
    fs::path user_file(const char* name) { return appdata.root / "params" / name; }
    // Reads bytes unchanged. A file that cannot be opened gives an empty string, so this alone
    // does not tell a missing save from an empty one.
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Each name is followed by a space, so one file gives "my_mod.bin ". The log file is left out,
    // as it may appear beside the saves. Directory order is not fixed, so comparisons hold only
    // for a single expected name.
    std::string files_in_user_folder() {
        std::string names;
        for (const auto& entry : fs::directory_iterator(appdata.root / "params")) {
            std::string name = entry.path().filename().string();
            if (name != "ryncode.log") names += name + " ";
        }
        return names;
    }
    // A widget only a rebuild of the mod screen removes.
    void mark_screen() {
        Widget* marker = new Widget();
        marker->name = "marker";
        api->gui.add(marker, 0, 0);
    }
    // Once the marker is gone this stays true, so mark_screen must come before each change that is
    // checked.
    bool screen_rebuilt() { return api->gui.find("marker") == nullptr; }

    // As a member it is created before SetUp and destroyed after TearDown, so the folder outlives
    // the driver's use of it.
    TempAppData appdata{"params"};
};

// The stem ends at the first dot, other characters than letters, digits and "_" become "_" byte by
// byte, and 16 characters are kept. The two UTF-8 bytes of one accented letter therefore give
// "__", and an empty stem gives "_". Asset names follow a milder rule: only the slashes and
// backslashes change here, while dots, ":" and "#" stay.
TEST(ModsNames, SaveFileStem) {
    const std::pair<const char*, const char*> cases[] = {{"Space Race.lua", "Space_Race"},
        {"my mod.beta.lua", "my_mod"}, {"mod_play.lua", "mod_play"}, {"abcdefghijklmnopqrst.lua", "abcdefghijklmnop"},
        {"", "_"}, {".lua", "_"}, {"\xc3\xbc.lua", "__"}, {"a-b", "a_b"}};
    for (const auto& c : cases) EXPECT_EQ(_name_clean(c.first), c.second) << c.first;
    EXPECT_EQ(mods_asset_name("../a/b\\c:#fff"), ".._a_b_c:#fff");
}

TEST_F(ModsParams, SettingsStateOpensThePopup) {
    api->param_set("state", var("play"));
    api->param_set("state", var("settings"));
    EXPECT_STREQ(game->view.cur, "menus_settings_popup");
    // "settings" is a request, not a state: it opens the popup and the stored state remains
    // "play".
    EXPECT_EQ(eval("ov_param_get('state')"), "play");
    // A dedicated server shows no screen.
    game->view.pop(-1);
    game->headless = 1;
    api->param_set("state", var("settings"));
    EXPECT_STREQ(game->view.cur, "menus_main");
    EXPECT_EQ(api->param_get("state").__str__(), "play");
}

TEST_F(ModsParams, ScreenRebuilds) {
    api->param_set("html", var("<p>a</p>"));
    mark_screen();
    api->param_set("html", var("<p>a</p>"));
    EXPECT_FALSE(screen_rebuilt()) << "the same markup again";
    api->param_set("html", var("<p>b</p>"));
    EXPECT_TRUE(screen_rebuilt());
    // The background widget fills the virtual screen.
    Widget* none = api->gui.find("none");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->style.base().w, float(game_get_sw()));
    EXPECT_TRUE(none->focusable);

    // Each value differs from the one held before, because setting equal markup again does not
    // rebuild, as shown above.
    const char* const rebuilding[] = {"xhtml", "tabs", "state"};
    for (const char* name : rebuilding) {
        mark_screen();
        api->param_set(name, var(std::string("new ") + name));
        EXPECT_TRUE(screen_rebuilt()) << name;
    }
    // These are stored without touching the screen, so markers from earlier rounds pile up and
    // find still meets one.
    const char* const later[] = {"xtabs", "remove_quit", "other"};
    for (const char* name : later) {
        mark_screen();
        api->param_set(name, var(1));
        EXPECT_FALSE(screen_rebuilt()) << name;
    }

    // A new state clears "remove_quit"; the same state again does not.
    api->param_set("remove_quit", var(true));
    api->param_set("state", var("lobby"));
    // Cleared means stored as false, not removed: a name without a value would read as type 0.
    EXPECT_EQ(api->param_get("remove_quit").__type__(), 5);
    EXPECT_FALSE(api->param_get("remove_quit").__bool__());
    api->param_set("remove_quit", var(true));
    api->param_set("state", var("lobby"));
    EXPECT_TRUE(api->param_get("remove_quit").__bool__());

    // Headless, nothing is rebuilt.
    game->headless = 1;
    // The markup and state below are both new values, which would rebuild with a screen; headless
    // they are only stored.
    mark_screen();
    api->param_set("html", var("<p>c</p>"));
    api->param_set("state", var("menu"));
    EXPECT_FALSE(screen_rebuilt());
    EXPECT_EQ(api->param_get("html").__str__(), "<p>c</p>");
}

TEST_F(ModsParams, WorldFields) {
    Orvane& world = game->world;
    api->param_set("bkgr_zoom", var(2.5));
    EXPECT_EQ(world.bkgr_zoom, 2.5f);
    // The parameter code raises this flag and never lowers it here, so the test zeroes it before
    // each further check.
    EXPECT_EQ(world.ext_changed, 1);
    // The same value again still updates the world.
    world.bkgr_zoom = 0;
    world.ext_changed = 0;
    api->param_set("bkgr_zoom", var(2.5));
    EXPECT_EQ(world.bkgr_zoom, 2.5f);
    EXPECT_EQ(world.ext_changed, 1);

    struct Case {
        const char* name;
        var value;
    };
    // Numeric text converts like a number, and the star count is an integer: 3.9 is cut to 3.
    const Case numbers[] = {{"bkgr_dx", var(-3.25)}, {"bkgr_dy", var("7.5")}, {"bkgr_stars", var(3.9)}};
    for (const Case& c : numbers) {
        world.ext_changed = 0;
        api->param_set(c.name, c.value);
        EXPECT_EQ(world.ext_changed, 1) << c.name;
    }
    EXPECT_EQ(world.bkgr_dx, -3.25f);
    EXPECT_EQ(world.bkgr_dy, 7.5f);
    EXPECT_EQ(world.bkgr_stars, 3);
    api->param_set("bkgr_stars", var(-2.5));
    // The cut goes toward zero, so -2.5 gives -2 and not -3; a value beyond the int range, such as
    // 1e20, stops at the largest int.
    EXPECT_EQ(world.bkgr_stars, -2);
    api->param_set("bkgr_stars", var(1e20));
    EXPECT_EQ(world.bkgr_stars, 2147483647);

    // Picture names stay inside the image folder and within the field; no trace of a longer name.
    api->param_set("bkgr_src", var("abcdefghijklmnopqrst"));
    // The field is 16 bytes: 15 characters and the terminator, so the 20 letters lose their last
    // five.
    EXPECT_STREQ(world.bkgr_src, "abcdefghijklmno");
    api->param_set("bkgr_src", var("../x\\y"));
    // The whole field is compared: six characters and ten zero bytes. A copy that wrote only a
    // terminator would leave letters of the previous name behind it.
    EXPECT_EQ(std::string(world.bkgr_src, sizeof(world.bkgr_src)), std::string(".._x_y") + std::string(10, '\0'));

    world.ext_changed = 0;
    api->param_set("status", var(std::string(300, 's')));
    EXPECT_EQ(std::string(world.status), std::string(255, 's'));
    api->param_set("status", var("ok"));
    EXPECT_STREQ(world.status, "ok");
    // Index 3 lies past the terminator of "ok"; it would still hold an "s" of the long text if the
    // rest were not zeroed.
    EXPECT_EQ(world.status[3], 0);
    // Unlike the background fields, the status does not raise ext_changed.
    EXPECT_EQ(world.ext_changed, 0);
}

TEST_F(ModsParams, ReadingAnAbsentNameAddsIt) {
    // The read stores the empty value it returns, so afterwards __has__ cannot tell a name that
    // was set from one merely read.
    EXPECT_EQ(api->param_get("absent").__type__(), 0);
    EXPECT_TRUE(api->params.__has__(var("absent")));
}

TEST_F(ModsParams, SaveData) {
    main_file("my mod.beta.lua");
    api->param_set("data", var("abc"));
    EXPECT_EQ(read(user_file("my_mod.bin")), "abc");
    EXPECT_EQ(api->param_get("data").__str__(), "abc");
    EXPECT_EQ(eval("ov_param_get('data')"), "abc");

    // Too big, and empty: not written, the old save stays, and the author reads why.
    api->param_set("data", var(std::string(MODS_DATA_MAX + 1, 'x')));
    EXPECT_EQ(api->param_get("data").__str__(), "abc");
    ASSERT_EQ(api->log.size(), 1u);
    EXPECT_NE(api->log[0].find("65537 bytes is over the limit of 65536"), std::string::npos) << api->log[0];
    api->param_set("data", var(""));
    EXPECT_EQ(read(user_file("my_mod.bin")), "abc");
    ASSERT_EQ(api->log.size(), 2u);
    // The newest message is at the front of the log, so the second refusal is again log[0].
    EXPECT_NE(api->log[0].find("empty save is not written"), std::string::npos) << api->log[0];
    api->log.clear();
    // The limit is inclusive: 65536 bytes are saved, 65537 were refused.
    api->param_set("data", var(std::string(MODS_DATA_MAX, 'y')));
    EXPECT_EQ(api->param_get("data").__str__(), std::string(MODS_DATA_MAX, 'y'));
    // Values are saved by their text form.
    ASSERT_EQ(script("ov_param_set('data', 5)"), 0);
    EXPECT_EQ(read(user_file("my_mod.bin")), "5");
    // No temporary file is left beside it.
    EXPECT_EQ(files_in_user_folder(), "my_mod.bin ");
    EXPECT_TRUE(api->log.empty());
}

// A "-data" pair reaches the parameters before any script is loaded: nothing is written or read.
TEST_F(ModsParams, SaveDataWithoutScripts) {
    api->scripts.clear();
    api->param_set("data", var("x"));
    // "_.bin" is what an empty script name would give, so its absence shows that no fallback name
    // is used.
    EXPECT_FALSE(fs::exists(user_file("_.bin")));
    ASSERT_EQ(api->log.size(), 1u);
    EXPECT_NE(api->log[0].find("data"), std::string::npos) << api->log[0];
    EXPECT_EQ(api->param_get("data").__str__(), "");
    // The read logs a second message of its own and gives empty text.
    EXPECT_EQ(api->log.size(), 2u);
}

TEST_F(ModsParams, LuaFunctions) {
    struct Case {
        const char* code;
        const char* result;
    };
    // The cases share one parameter table and run in order: "k" holds 'v' when nil is stored over
    // it. select(2, ...) drops pcall's false and leaves the message.
    const Case cases[] = {
        {"select(2, pcall(ov_param_set, 'k', {}))",
         "[string \"eval\"]:1: bad argument #2 to 'ov_param_set' (nil, boolean, number or text expected, got table)"},
        {"select(2, pcall(ov_param_set, nil, 1))",
         "[string \"eval\"]:1: bad argument #1 to 'ov_param_set' (text expected, got nil)"},
        {"select(2, pcall(ov_param_set, 'k'))", "incorrect number of arguments"},
        {"select(2, pcall(ov_param_get))", "incorrect number of arguments"},
        {"(function() ov_param_set('k', 'v') return ov_param_get('k') end)()", "v"},
        {"(function() ov_param_set('k', nil) return ov_param_get('k') end)()", "nil"},
        {"(function() ov_param_set(5, true) return ov_param_get('5') end)()", "true"},
        {"(function() ov_param_set('n', 2.5) return ov_param_get('n') end)()", "2.5"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(c.code), c.result) << c.code;
    // A dictionary can be stored from C++ though Lua may not pass a table; Lua reads it as text.
    // Only the start is compared, as the rest varies.
    api->params["d"] = var(4, 0);
    EXPECT_EQ(eval("ov_param_get('d')").rfind("<dict instance at ", 0), 0u);
}

// A save that fails mid-write keeps the old file whole: the child's writes are cut off by a file
// size limit, as a full disk would cut them.
TEST_F(ModsParams, FailedSaveKeepsTheOldFile) {
    main_file("keep.lua");
    api->param_set("data", var("old save"));
    ASSERT_EQ(read(user_file("keep.bin")), "old save");
    // The size limit applies to a whole process, so a child takes it and the test process can go
    // on writing.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Without this the signal would kill the child at the limit; ignored, the write returns an
        // error and the save code gets to clean up.
        signal(SIGXFSZ, SIG_IGN);
        // Four bytes fit, so the 1000-byte save breaks off after it has begun.
        struct rlimit limit = {4, 4};
        setrlimit(RLIMIT_FSIZE, &limit);
        api->_data_save("keep.lua", std::string(1000, 'n'));
        // Leaves without running destructors or TearDown, which would otherwise delete the folder
        // the parent still reads.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(read(user_file("keep.bin")), "old save");
    EXPECT_EQ(files_in_user_folder(), "keep.bin ") << "the temporary file is removed";
    struct stat st;
    ASSERT_EQ(stat(user_file("keep.bin").c_str(), &st), 0);
    // The mask can only be read by setting it, so it is put back at once.
    mode_t mask = umask(0);
    umask(mask);
    // The save has the mode of an ordinarily created file: with a mask of 022, 0644.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

}  // namespace
