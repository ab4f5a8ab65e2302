// The shipped modes over a reload of their files: each runs from a copy of the data folder, one of
// its files is edited while the round is under way and reloaded as the runtime does, and the round
// goes on under the new code, with its world and its players, without an error; and the same in
// the program itself, run headless.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "game.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "mods_misc.h"
#include "net_program_fixture.h"
#include "orvane_loop.h"
#include "orvane_misc.h"
#include "ryn_driver.h"
#include "states.h"
#include "test_files.h"
#include "user_folder_fixture.h"

namespace {

namespace fs = std::filesystem;

const float FRAME = 1.0f / 60;

var net_event(const char* type, const char* uid, const char* name = "") {
    var e(4, 0);
    e["type"] = var(type);
    e["uid"] = var(uid);
    e["name"] = var(name);
    e["value"] = var("");
    return e;
}

int users_in_world(const Orvane& world) {
    int count = 0;
    for (int n = 1; n < world.high_water; n++)
        if (world.items[n].in_use == 1 && world.items[n].has_user) count++;
    return count;
}

struct ReloadCase {
    const char* mod;     // the main file, in the copied folder
    const char* edited;  // the file edited while it runs: the main file or one it requires
    std::vector<std::pair<const char*, var>> params;
    const char* join;   // a player who joins over the network before the edit, or null
    const char* click;  // a button the player presses first, or null
    bool menu;          // runs behind the main menu, which steps the world itself
    bool client = false;  // joins a server that is not there: told its seat by events, its world empty
};

std::vector<ReloadCase> reload_cases() {
    return {
        {"mod_demo.lua", "mod_demo.lua", {}, nullptr, nullptr, true},
        {"mod_practice.lua", "mod_practice.lua", {}, nullptr, nullptr, false},
        {"mod_classic.lua", "mod_classic.lua", {}, nullptr, nullptr, false},
        {"mod_classic.lua", "mod_common.lua", {}, nullptr, nullptr, false},
        {"mod_turns.lua", "mod_turns.lua", {{"plan", var(0.25)}}, nullptr, nullptr, false},
        {"mod_botwar.lua", "mod_botwar.lua", {}, nullptr, "pick:Blitz", false},
        {"mod_bricks.lua", "mod_bricks.lua", {}, nullptr, nullptr, false},
        {"mod_quennox_frustration.lua", "mod_quennox_frustration.lua", {}, nullptr, nullptr, false},
        {"mod_zephrim.lua", "mod_zephrim.lua", {}, nullptr, nullptr, false},
        {"OrvaneLegends/OrvaneLegends.lua", "OrvaneLegends/OrvaneLegends.lua", {}, nullptr, "challenge", false},
        {"mod_client.lua", "mod_client.lua", {{"port", var(1)}}, nullptr, nullptr, false, true},
        {"mod_server.lua", "mod_server.lua", {{"port", var(0)}, {"seats", var(3)}}, "u-ann", nullptr, false},
        {"mod_online.lua", "mod_online.lua", {{"port", var(0)}, {"seats", var(3)}}, "u-ann", nullptr, false},
        {"mod_online.lua", "mod_server.lua", {{"port", var(0)}, {"seats", var(3)}}, "u-ann", nullptr, false},
    };
}

class ModsReloadState : public testing::Test {
protected:
    void SetUp() override {
        const char* data = getenv("ORVANE_DATA");
        ASSERT_NE(data, nullptr) << "ORVANE_DATA names the build's data folder";
        data_dir = data;
        old_dir = fs::current_path();
        fs::current_path(data_dir.parent_path());
        driver_init(0);
        driver_set_gamename("Orvane 2");
    }
    void TearDown() override {
        if (game) mods_deinit(*game);
        game.reset();
        driver_deinit();
        fs::current_path(old_dir);
    }

    // A fresh copy of the shipped Lua files, each dated a minute back.
    void copy_mods();

    void start(const ReloadCase& c) {
        if (game) mods_deinit(*game);
        game.reset(new Game());
        game_init(*game);
        game->headless = 1;
        game->mod_select.builtin = 0;
        game->mod_select.path = (mods_dir / c.mod).string();
        var extra(4, 0);
        for (const auto& p : c.params) extra[p.first] = p.second;
        mods_restart(*game, 1, extra);
        ASSERT_NE(game->mods, nullptr);
        // Played as in a window, where the game steps the world.
        game->mods->params["headless"] = var();
    }

    bool healthy() { return game->runner && game->runner->is_okay(); }
    std::string log_text() {
        std::string text;
        if (game->mods)
            for (const std::string& line : game->mods->log) text += line + "\n";
        return text;
    }
    std::string param(const char* key) {
        var v = game->mods->param_get(key);
        return v.__type__() == 0 ? std::string() : v.__str__();
    }
    std::string global_text(const char* name) {
        lua_State* L = static_cast<ModsLua*>(game->runner)->L;
        lua_getglobal(L, name);
        const char* text = lua_tostring(L, -1);
        std::string result = text ? text : "nil";
        lua_pop(L, 1);
        return result;
    }

    void frame(bool menu) {
        if (menu) {
            if (game->runner) game->runner->loop(FRAME);
            mods_loop(*game);
            sys_loop(game->world, FRAME, 0);
        } else {
            run_the_game_sim(*game, FRAME);
        }
    }

    // The edit an author makes: a line added at the end, saved a little later than the load.
    void edit(const char* file) {
        fs::path path = mods_dir / file;
        std::ofstream(path, std::ios::app) << "\nEDITED = (EDITED or 0) + 1\n";
        test_set_mtime(path, dated + 10);
    }

    fs::path data_dir, old_dir;
    TempAppData appdata{"reload"};
    fs::path mods_dir = appdata.root / "mods";
    long dated = 0;
    std::unique_ptr<Game> game;
};

// Copies every shipped Lua file into the folder, dated the given time.
void copy_shipped_mods(const fs::path& data_dir, const fs::path& to_dir, long dated) {
    fs::create_directories(to_dir / "OrvaneLegends");
    for (const fs::path& folder : {data_dir, data_dir / "OrvaneLegends"}) {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            if (entry.path().extension() != ".lua") continue;
            fs::path to = to_dir / fs::relative(entry.path(), data_dir);
            fs::copy_file(entry.path(), to, fs::copy_options::overwrite_existing);
            test_set_mtime(to, dated);
        }
    }
}

void ModsReloadState::copy_mods() {
    fs::remove_all(mods_dir);
    dated = static_cast<long>(time(nullptr)) - 60;
    copy_shipped_mods(data_dir, mods_dir, dated);
}

TEST_F(ModsReloadState, EveryShippedModeGoesOnUnderItsEditedCode) {
    long check = static_cast<long>(time(nullptr)) + 1000;
    for (const ReloadCase& c : reload_cases()) {
        SCOPED_TRACE(std::string(c.mod) + ", " + c.edited + " edited");
        copy_mods();
        start(c);
        ASSERT_TRUE(healthy()) << log_text();
        if (c.join) mods_event(*game, net_event("net:join", c.join, "Ann"));
        if (c.click) {
            var e(4, 0);
            e["type"] = var("onclick");
            e["value"] = var(c.click);
            mods_event(*game, e);
        }
        if (c.client) {
            mods_event(*game, net_event("net:welcome", ""));
            var you = net_event("net:you", "");
            you["value"] = var("u-me");
            mods_event(*game, you);
        }
        for (int k = 0; k < 120; k++) frame(c.menu);
        ASSERT_TRUE(healthy()) << log_text();
        const int users = users_in_world(game->world);
        const std::string state = param("state");
        const std::string player = param("player");
        if (!c.client) {
            ASSERT_GT(users, 0);
        }

        edit(c.edited);
        // The runtime's own check, as a frame makes it once a second.
        _mods_reload_auto_at(*game, check++);
        EXPECT_EQ(global_text("EDITED"), "1") << "the edited file ran again\n" << log_text();
        EXPECT_TRUE(healthy()) << log_text();
        EXPECT_EQ(users_in_world(game->world), users) << "the round was not begun afresh";

        const float before = game->world.time;
        for (int k = 0; k < 120; k++) {
            frame(c.menu);
            ASSERT_TRUE(healthy()) << "frame " << k << " after the reload\n" << log_text();
        }
        EXPECT_GT(game->world.time, before) << "the world steps on";
        EXPECT_EQ(param("state"), state);
        EXPECT_EQ(param("player"), player);
        EXPECT_EQ(log_text().find("attempt to"), std::string::npos) << log_text();
        if (c.client) {
            // The client still knows its uid: its own win reads as a victory.
            var winner = net_event("net:winner", "");
            winner["value"] = var("u-me");
            mods_event(*game, winner);
            EXPECT_NE(param("html").find("Victory!"), std::string::npos) << param("html");
        }
        if (c.join) {
            // The server still knows its one player: the last to leave leaves it idle.
            mods_event(*game, net_event("net:leave", c.join));
            EXPECT_EQ(param("state"), "idle") << log_text();
        }
    }
}

// The program headless, each game mode of the data folder in a process of its own (-crash exit: a
// failing mod ends it). Its main file gains a line that wraps the frame; the wrapper's report after 120 frames
// shows the reload took the edit and the mode's own frame ran on under it.
TEST(ModsReloadProgram, EachGameModeGoesOnAfterItsFileIsEdited) {
    const char* const modes[] = {"mod_demo.lua", "mod_practice.lua", "mod_classic.lua", "mod_turns.lua",
        "mod_botwar.lua", "mod_bricks.lua", "mod_quennox_frustration.lua", "mod_zephrim.lua"};
    const char* data = getenv("ORVANE_DATA");
    ASSERT_NE(data, nullptr);
    TempAppData copy("reload-program");
    long dated = static_cast<long>(time(nullptr)) - 60;
    copy_shipped_mods(data, copy.root, dated);

    std::vector<std::unique_ptr<net_program::Program>> programs;
    for (const char* mode : modes) {
        std::string path = (copy.root / mode).string();
        programs.emplace_back(new net_program::Program("reload-mode", {"-headless", "-crash", "exit", "-mod", path}));
        ASSERT_TRUE(programs.back()->wait_for("ModsAPI::require: " + path, 20000)) << programs.back()->output();
    }
    for (const char* mode : modes) {
        fs::path path = copy.root / mode;
        std::ofstream(path, std::ios::app)
            << "\nlocal edited_loop = loop\n"
               "function loop(t)\n"
               "    edited_loop(t)\n"
               "    edited_frames = (edited_frames or 0) + 1\n"
               "    if edited_frames == 120 then print('edited: 120 frames') end\n"
               "end\n";
        test_set_mtime(path, dated + 10);
    }
    for (size_t k = 0; k < programs.size(); k++) {
        SCOPED_TRACE(modes[k]);
        net_program::Program& program = *programs[k];
        EXPECT_TRUE(program.wait_for("$ edited: 120 frames", 30000)) << program.output();
        EXPECT_EQ(program.wait_exit(0), -2) << "still running\n" << program.output();
        EXPECT_EQ(program.output().find("attempt to"), std::string::npos) << program.output();
        EXPECT_EQ(program.stop(), 0) << program.output();
    }
}

}  // namespace
