// What a mod author reads when the mod goes wrong, started as the runtime starts a mod from its
// folder: a missing main file named, a load or run error at the author's file and line (not the
// engine's Lua), a byte-order mark skipped, a wrong argument named with its function, the
// watchdog's stop at the author's line, and a main file that failed at the start run once fixed.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "game.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "mods_misc.h"
#include "mods_watchdog.h"
#include "ryn_driver.h"
#include "test_files.h"
#include "user_folder_fixture.h"

namespace {

namespace fs = std::filesystem;

const char* const CALLBACKS = "function loop(t) end\nfunction event(e) end\n";

class ModsAuthorErrors : public testing::Test {
protected:
    void SetUp() override {
        driver_init(0);
        driver_set_gamename("Orvane 2");
        game.reset(new Game());
        game_init(*game);
        game->headless = 1;
    }
    void TearDown() override {
        mods_deinit(*game);
        game.reset();
        driver_deinit();
    }

    // Writes the main file, dated a minute back, and starts it as the runtime does.
    void start(const std::string& file, const std::string& text) {
        fs::path path = appdata.root / file;
        test_write_text(path, text);
        test_set_mtime(path, static_cast<long>(time(nullptr)) - 60);
        start_path(path.string());
    }
    void start_path(const std::string& path) {
        game->mod_select.builtin = 0;
        game->mod_select.path = path;
        mods_restart(*game, 0, var(4, 0));
        ASSERT_NE(game->mods, nullptr);
    }

    bool healthy() { return game->runner && game->runner->is_okay(); }
    std::string log_text() {
        std::string text;
        for (const std::string& line : game->mods->log) text += line + "\n";
        return text;
    }
    // The first log line of the newest error: the log holds the newest line first, and an error
    // is its message, then its traceback.
    std::string error_line() {
        const std::vector<std::string>& log = game->mods->log;
        for (size_t k = 1; k < log.size(); k++)
            if (log[k - 1] == "stack traceback:") return log[k];
        return log.empty() ? std::string() : log.back();
    }
    std::string param(const char* key) {
        var v = game->mods->param_get(key);
        return v.__type__() == 0 ? std::string() : v.__str__();
    }

    TempAppData appdata{"authorerr"};
    std::unique_ptr<Game> game;
};

TEST_F(ModsAuthorErrors, MissingMainFileSaysSoAndNamesIt) {
    std::string path = (appdata.root / "mod_gone.lua").string();
    start_path(path);
    EXPECT_FALSE(healthy());
    EXPECT_EQ(game->mods->log.front(), "The mod's main file is missing: " + path);
    EXPECT_EQ(log_text().find("mod_api.lua"), std::string::npos) << log_text();
    EXPECT_EQ(log_text().find("init"), std::string::npos) << "no call of init follows\n" << log_text();
}

// Each case is a main file whose start fails; the error's first line names the author's line.
TEST_F(ModsAuthorErrors, LoadAndRunErrorsNameTheAuthorsFileAndLine) {
    struct Case {
        const char* what;
        std::string text;
        const char* error;  // the start of the error's first line
    };
    const Case cases[] = {
        {"syntax error", "local a = 1\nlocal b = = 2\n", "mod_case.lua:2: unexpected symbol near '='"},
        {"error in the main body before init is defined", "local t = nil\nt.x = 1\nfunction init() end\n",
         "mod_case.lua:2: attempt to index local 't' (a nil value)"},
        {"error in init", std::string("function init()\n  local n = nil\n  return n + 1\nend\n") + CALLBACKS,
         "mod_case.lua:3: attempt to perform arithmetic on local 'n' (a nil value)"},
        {"byte-order mark, error on line 2", "\xEF\xBB\xBF-- first\nerror('two')\n", "mod_case.lua:2: two"},
        {"wrong argument", std::string("function init()\n  ov_param_set(nil, 1)\nend\n") + CALLBACKS,
         "mod_case.lua:2: bad argument #1 to 'ov_param_set' (text expected, got nil)"},
        {"wrong argument through the ov table",
         std::string("function init()\n\n  ov.new_team({}, 0)\nend\n") + CALLBACKS,
         "mod_case.lua:3: bad argument #1 to 'ov_team_init' (text expected, got table)"},
        {"required file missing", "\nrequire('mod_nothere')\n", "mod_case.lua:2: file missing: mod_nothere"},
        {"no init", CALLBACKS, "the mod's main file defines no function init()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start("mod_case.lua", c.text);
        EXPECT_FALSE(healthy());
        std::string line = error_line();
        EXPECT_EQ(line.rfind(c.error, 0), 0u) << line << "\n---\n" << log_text();
        EXPECT_EQ(line.find("mod_api.lua"), std::string::npos) << line;
        mods_deinit(*game);
    }
}

TEST_F(ModsAuthorErrors, ByteOrderMarkIsSkippedInTheMainFileAndARequiredOne) {
    test_write_text(appdata.root / "part.lua", "\xEF\xBB\xBFpart_ran = true\n");
    start("mod_bom.lua", std::string("\xEF\xBB\xBFrequire('part')\n") +
                             "function init() ov_param_set('state', part_ran and 'play' or 'menu') end\n" + CALLBACKS);
    EXPECT_TRUE(healthy()) << log_text();
    EXPECT_EQ(param("state"), "play");
}

TEST_F(ModsAuthorErrors, ErrorInTheLoopNamesItsLine) {
    start("mod_loop.lua", "function init() end\nfunction event(e) end\nfunction loop(t)\n  local s = nil\n"
                          "  s.go = t\nend\n");
    ASSERT_TRUE(healthy()) << log_text();
    game->runner->loop(1.0f / 60);
    EXPECT_FALSE(healthy());
    EXPECT_EQ(error_line(), "mod_loop.lua:5: attempt to index local 's' (a nil value)") << log_text();
}

TEST_F(ModsAuthorErrors, WatchdogStopNamesTheAuthorsLine) {
    _mods_watchdog_graces(4.0, 0.8);
    game->mod_time = 0.2;
    start("mod_spin.lua", "function init() end\nfunction event(e) end\nfunction loop(t)\n  local n = 0\n"
                          "  while true do n = n + 1 end\nend\n");
    ASSERT_TRUE(healthy()) << log_text();
    game->runner->loop(1.0f / 60);
    EXPECT_FALSE(healthy()) << "a stopped frame fails the mod";
    EXPECT_EQ(error_line(), "mod_spin.lua:5: mod call stopped: it ran over its time limit") << log_text();
}

// A main file that failed at the start starts (its init called) once a reload runs it cleanly.
TEST_F(ModsAuthorErrors, FailedStartRunsOnceTheFileIsFixed) {
    start("mod_fix.lua", "function init() ov_param_set('state', 'play') end\nfunction loop(t) end\n"
                         "function event(e) end\nthis is not Lua\n");
    EXPECT_FALSE(healthy());
    EXPECT_EQ(error_line().rfind("mod_fix.lua:4:", 0), 0u) << log_text();
    EXPECT_NE(param("state"), "play");

    fs::path path = appdata.root / "mod_fix.lua";
    test_write_text(path, "function init() ov_param_set('state', 'play') end\nfunction loop(t) end\n"
                          "function event(e) end\n");
    test_set_mtime(path, static_cast<long>(time(nullptr)) - 30);
    _mods_reload_auto_at(*game, time(nullptr) + 1000);
    EXPECT_TRUE(healthy()) << log_text();
    EXPECT_EQ(param("state"), "play") << "init ran";
    EXPECT_TRUE(game->runner->started);

    // Once started, a reload runs the file but not init again.
    game->mods->param_set("state", var("menu"));
    test_set_mtime(path, static_cast<long>(time(nullptr)) - 20);
    _mods_reload_auto_at(*game, time(nullptr) + 1001);
    EXPECT_TRUE(healthy()) << log_text();
    EXPECT_EQ(param("state"), "menu");
}

}  // namespace
