// The shipped mods on the real play screens in a window of 800 x 600: each mod is started as a
// launcher starts it, the screens its "state" picks are stepped and drawn, and its pause page takes
// the player out and back, all without a Lua error.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "display/display_support.h"
#include "game.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "mods_misc.h"
#include "ryn_font.h"
#include "ryn_gfx.h"
#include "states.h"
#include "user_folder_fixture.h"

namespace {

namespace fs = std::filesystem;

const int SW = 800, SH = 600;

class DefaultModsPaint : public testing::Test {
protected:
    static void SetUpTestSuite() {
        driver_init(DRIVER_INIT_VIDEO | DRIVER_INIT_TIMER);
        // As the game names itself: its data folder is then "./data" beside the working folder, where
        // a mod in a folder of its own (the Legends ladder) finds the shared parts it requires.
        driver_set_gamename("defaultmods");
        driver_video_init(SW, SH, SW, SH, SW, SH, 0);
        display_pin_loaded_libraries();
    }
    static void TearDownTestSuite() { display_close_driver(); }

    void SetUp() override {
        ASSERT_NE(glGetString(GL_VERSION), nullptr);
        display_use_generated_data();
        data_dir = getenv("ORVANE_DATA");
        // The game runs from the folder that holds data/, where a mod's require finds the shared parts.
        old_dir = fs::current_path();
        fs::current_path(data_dir.parent_path());
        gfx_init();
        gfx_set_size(SW, SH);
        gfx_set_view(0, 0, SW, SH);
        gfx_gl_state_reset();
        font_init();
        game = new Game();
        game_init(*game);
        game->settings.vsize = SH;
        states_init(*game);
        game->view.register_state("menus_main", new State(*game));
        game->view.push("menus_main", -1);
    }
    void TearDown() override {
        mods_deinit(*game);
        game->view.unregister_states();
        delete game;
        font_deinit();
        gfx_deinit();
        driver_set_altdir(nullptr);
        fs::current_path(old_dir);
    }

    bool healthy() { return game->runner && game->runner->is_okay(); }
    std::string last_log() {
        std::string text;
        if (game->mods)
            for (size_t k = 0; k < game->mods->log.size() && k < 8; k++) text += game->mods->log[k] + "\n";
        return text;
    }
    // Frames as the window runs them: the top screen steps and draws.
    void frames(int n) {
        for (int k = 0; k < n; k++) {
            game->view.state_loop(1.0f / 60);
            gfx_clear();
            game->view.state_paint();
            ASSERT_TRUE(healthy()) << "frame " << k << " on " << game->view.cur << "\n" << last_log();
        }
    }
    void send(const char* type, const char* value = nullptr) {
        var e(4, 0);
        e["type"] = var(type);
        if (value) e["value"] = var(value);
        mods_event(*game, e);
    }

    TempAppData appdata{"defaultmods"};  // the named game's user folder (settings, saves)
    fs::path data_dir, old_dir;
    Game* game = nullptr;
};

TEST_F(DefaultModsPaint, EveryModsScreensAreDrawnAndItsPausePageWorks) {
    struct Case {
        const char* mod;
        const char* first_screen;
        const char* click;        // the page button that starts the game, or null
        const char* game_screen;  // the screen of the running game
    } cases[] = {
        {"mod_practice.lua", "states_play", nullptr, "states_play"},
        {"mod_classic.lua", "states_play", nullptr, "states_play"},
        {"mod_turns.lua", "states_play", nullptr, "states_play"},
        {"mod_botwar.lua", "states_overlay", "pick:Lance", "states_scene"},
        {"mod_bricks.lua", "states_play", nullptr, "states_play"},
        {"mod_quennox_frustration.lua", "states_play", nullptr, "states_play"},
        {"mod_zephrim.lua", "states_play", nullptr, "states_play"},
        {"OrvaneLegends/OrvaneLegends.lua", "states_menu", "challenge", "states_play"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mod);
        game->mod_select.path = (data_dir / c.mod).string();
        mods_restart(*game, 1, var(4, 0));
        ASSERT_TRUE(healthy()) << last_log();
        frames(20);
        EXPECT_STREQ(game->view.cur, c.first_screen);
        if (c.click) {
            send("onclick", c.click);
            frames(20);
            EXPECT_STREQ(game->view.cur, c.game_screen);
        }
        send("pause");
        frames(10);
        EXPECT_STREQ(game->view.cur, "states_pause");
        EXPECT_FALSE(game->mods->gui.children.empty()) << "the pause page is on the screen";
        send("onclick", "resume");
        frames(20);
        EXPECT_STREQ(game->view.cur, c.game_screen);
        mods_deinit(*game);
        game->view.next("menus_main", -1);
    }
}

}  // namespace
