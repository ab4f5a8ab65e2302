// The lower layers ask the program above them only through hooks: what each answers on its own (a
// program without the game, such as the web host or a tool) and what the game installs at start.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "colorblind.h"
#include "game.h"
#include "orvane_host.h"
#include "orvane_misc.h"
#include "ryn_driver.h"
#include "ryn_gfx.h"
#include "ryn_log.h"
#include "ryn_social.h"

namespace {

std::string logged(const char* message) {
    testing::internal::CaptureStdout();
    _ryn_iprintf(nullptr, 0, nullptr, 0, "%s", message);
    return testing::internal::GetCapturedStdout();
}

std::string digits_masked(std::string text) {
    for (char& c : text)
        if (c >= '0' && c <= '9') c = '#';
    return text;
}

const char* dev_folder() { return "/dev-machine/data"; }
const char* no_dev_folder() { return nullptr; }
int side_480() { return 480; }
int side_unset() { return 0; }

class LayerHooks : public testing::Test {
protected:
    void SetUp() override { driver_init(0); }
    void TearDown() override {
        // Back to what the game installed when the program started.
        ryn_log_set_tag(game_log_info);
        driver_set_dev_datadir(nullptr);
        gfx_set_screen_side(game_screen_side);
        driver_set_size(0, 0);
        driver_deinit();
    }
};

TEST_F(LayerHooks, TheGameInstallsItsAnswersAtStart) {
    // No game exists yet, but the hooks are in place: the run tag already reads "-1".
    ASSERT_EQ(game_this(), nullptr);
    EXPECT_EQ(logged("early").substr(0, 5), "[-1][");
    EXPECT_EQ(_social_event_handler, &game_event);
    EXPECT_EQ(orvane_host_world(), nullptr);

    auto game = std::make_unique<Game>();
    game->port = 0;
    game_init(*game);
    EXPECT_EQ(logged("untagged"), "untagged\n");
    EXPECT_EQ(orvane_host_world(), &game->world);
    EXPECT_EQ(orvane_host_ui(), &game->ui);
    // The colour-blind palette follows the game's own view state.
    colorblind_reset();
    game->ui.settings.ui_colorblind = 0;
    EXPECT_EQ(colorblind_map(0x123456), 0x123456);
    game->ui.settings.ui_colorblind = 1;
    EXPECT_EQ(colorblind_map(0x123456), 0x0000FF);  // the palette's first colour
    game->settings.vsize = 480;
    driver_set_size(1280, 720);
    EXPECT_EQ(gfx_screen_w(), 853);  // 480 * 1280 / 720 = 853.3
    EXPECT_EQ(gfx_screen_h(), 480);
    game->view.unregister_states();
    game.reset();
    EXPECT_EQ(orvane_host_world(), nullptr);
}

TEST_F(LayerHooks, TheLoggerWithoutARunTagStampsTheTimeAlone) {
    ryn_log_set_tag(nullptr);
    EXPECT_EQ(digits_masked(logged("plain")), "[####-##-## ##:##:##] plain\n");
}

TEST_F(LayerHooks, TheDataFolderIsTheDevelopersOnlyWhenTheSourceNamesOne) {
    EXPECT_STREQ(_driver_get_datadir(), "../data");
    driver_set_dev_datadir(dev_folder);
    EXPECT_STREQ(_driver_get_datadir(), "/dev-machine/data");
    driver_set_dev_datadir(no_dev_folder);
    EXPECT_STREQ(_driver_get_datadir(), "../data");
}

TEST_F(LayerHooks, TheVirtualScreenTakesItsShorterSideFromTheSource) {
    gfx_set_screen_side(nullptr);
    driver_set_size(0, 0);
    EXPECT_EQ(gfx_screen_w(), 640);
    EXPECT_EQ(gfx_screen_h(), 640);
    gfx_set_screen_side(side_unset);
    driver_set_size(800, 1600);
    EXPECT_EQ(gfx_screen_w(), 640);
    EXPECT_EQ(gfx_screen_h(), 1280);
    gfx_set_screen_side(side_480);
    EXPECT_EQ(gfx_screen_w(), 480);
    EXPECT_EQ(gfx_screen_h(), 960);
}

TEST_F(LayerHooks, AWorldWithoutItsGameTakesOrdersAtOnceAndPlaysNothing) {
    OrvaneHost saved = _orvane_host;
    _orvane_host = OrvaneHost{};
    EXPECT_EQ(orvane_host_world(), nullptr);
    EXPECT_FALSE(orvane_host_serves());
    EXPECT_FALSE(orvane_host_mod_runs());
    EXPECT_EQ(orvane_host_mod_param("state").__type__(), 0);
    EXPECT_EQ(orvane_host_x_hide(), 0);
    EXPECT_EQ(orvane_host_video_quality(), 0);
    auto world = std::make_unique<Orvane>();
    EXPECT_FALSE(orvane_host_send(*world, 50, 1, 2));
    EXPECT_FALSE(orvane_host_redirect(*world, 1, 2));
    _sfx_play("hit");  // nothing to play it: no crash, no call
    _orvane_host = saved;
}

}  // namespace
