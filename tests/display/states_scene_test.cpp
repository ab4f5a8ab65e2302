// The screens over another screen or with the mod's own interface, under a running Lua mod: what
// Escape and a quit request send to the mod on each of them, the screen underneath an overlay kept
// alive (its init and deinit counted), which of them step the world and the mod in a local and a
// networked game, the lobby's split answer, the chat history on entering the tab pages, and the
// scene screen's GL error lines.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include "chat.h"
#include "display/display_support.h"
#include "game.h"
#include "gui_fixture.h"
#include "mods_api.h"
#include "mods_runner_fixture.h"
#include "net.h"
#include "orvane.h"
#include "orvane_planet.h"
#include "orvane_ui.h"
#include "ryn_font.h"
#include "ryn_gfx.h"
#include "states.h"
#include "states_scene.h"

namespace {

const int SIZE = 480;

// The mod notes every event it is handed as "type" or "type:value", and counts its _loop calls.
const char* const RECORDING_MOD = R"lua(
got, loops = {}, 0
function _init() end
function _loop(dt) loops = loops + 1 end
function _event(e)
    local text = tostring(e.type)
    if e.value ~= nil then text = text .. ":" .. tostring(e.value) end
    got[#got + 1] = text
end
)lua";

// A screen of the registry that counts how often it is brought up and taken down.
template <class Screen>
class Counted : public Screen {
public:
    explicit Counted(Game& g) : Screen(g) {}
    void init() override {
        inits++;
        Screen::init();
    }
    void deinit() override {
        deinits++;
        Screen::deinit();
    }
    int inits = 0, deinits = 0;
};

class StatesScreens : public ModsRunnerTest {
protected:
    static void SetUpTestSuite() { display_open_square_window(SIZE); }
    static void TearDownTestSuite() { display_close_driver(); }

    void SetUp() override {
        ASSERT_NE(glGetString(GL_VERSION), nullptr);
        display_use_generated_data();
        display_draw_in_pixels(SIZE);
        font_init();
        ModsRunnerTest::SetUp();
        game->settings.vsize = SIZE;
        game->chat = new Chat(*game);
        game->chat->reset();
        states_init(*game);
        ASSERT_EQ(script(RECORDING_MOD), 0);
        // What a starting mod is given.
        api->params["speed"] = var(1.0);
        api->params["ticks"] = var(1);
        ASSERT_EQ(game_get_sw(), SIZE);
    }
    void TearDown() override {
        game->view.unregister_states();
        ModsRunnerTest::TearDown();
        font_deinit();
        gfx_deinit();
        driver_set_altdir(nullptr);
    }

    // The mod's state as the mod would have it, then the screen made the current one.
    void enter(const char* state, const char* screen) {
        api->params["state"] = var(state);
        game->view.next(screen, -1);
        ASSERT_STREQ(game->view.cur, screen);
    }
    std::string got() { return eval("table.concat(got, ',')"); }
    std::string state() { return api->params["state"].__str__(); }
    bool quit_set() { return api->params["quit"].__bool__(); }
    void clear_got() { ASSERT_EQ(script("got = {}; loops = 0"), 0); }
    void send(Event e) { game->view.state_event(e); }
    void escape() { send(gui_key(5)); }
    // One frame of the current screen with no time passing: its interface is laid out.
    void frame() {
        game->view.state_loop(0);
        gfx_clear();
        game->view.state_paint();
    }
    // A press and release at one point of the virtual screen.
    void tap(float x, float y) {
        send(gui_at(8, x, y, 1));
        send(gui_at(10, x, y, 1));
    }
};

// ---------------------------------------------------------------- Escape and quit

TEST_F(StatesScreens, EscapeAnswersOfEveryScreen) {
    const struct {
        const char* screen;
        const char* state;
        const char* mod_gets;    // the events the mod is handed
        const char* state_after;
        bool quit;               // "quit" is set: the screen asked to quit
    } cases[] = {
        // A mod that leaves the engine's pause as it was has the round back; "xpause" is its own.
        {"states_pause", "pause", "back", "play", false},
        {"states_pause", "xpause", "back", "xpause", false},
        {"states_dialog", "dialog", "onclick:resume", "dialog", false},
        {"states_overlay", "overlay", "onclick:resume", "overlay", false},
        {"states_menu", "menu", "quit", "quit", true},
        {"states_lobby", "lobby", "quit", "quit", true},
        {"states_lobby", "xlobby", "back", "xlobby", false},
        {"states_xlobby", "xlobby", "back", "xlobby", false},
        {"states_xlobby", "xtabs", "back", "xtabs", false},
        {"states_scene", "scene", "pause", "dialog", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.screen) + " in state " + c.state);
        api->params.__del__(var("quit"));
        enter(c.state, c.screen);
        clear_got();
        escape();
        EXPECT_EQ(got(), c.mod_gets);
        EXPECT_EQ(state(), c.state_after);
        EXPECT_EQ(quit_set(), c.quit);
    }
}

TEST_F(StatesScreens, EscapeOnTheTabPagesActsAsTheirMenuButton) {
    // In tabs mode the tab bar's handling sees Escape first: the page goes as with its "MENU"
    // button, and the mod is told nothing.
    enter("tabs", "states_menu");
    game->view.push("states_tabs", -1);
    ASSERT_STREQ(game->view.cur, "states_tabs");
    clear_got();
    escape();
    EXPECT_STREQ(game->view.cur, "states_menu");
    EXPECT_EQ(got(), "");
    EXPECT_EQ(state(), "tabs");
}

TEST_F(StatesScreens, QuitIconOnTheOverlays) {
    // The mod's quit icon sits in the top left corner of its interface.
    const struct {
        const char* screen;
        const char* state;
        const char* mod_gets;
        const char* state_after;
        bool quit;
    } cases[] = {
        {"states_pause", "pause", "quit", "quit", true},
        {"states_pause", "xpause", "back", "xpause", false},
        {"states_dialog", "dialog", "quit", "quit", true},
        {"states_overlay", "overlay", "quit", "quit", true},
        {"states_menu", "menu", "quit", "quit", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.screen) + " in state " + c.state);
        api->params.__del__(var("quit"));
        enter(c.state, c.screen);
        frame();
        clear_got();
        tap(20, 20);
        EXPECT_EQ(got(), c.mod_gets);
        EXPECT_EQ(state(), c.state_after);
        EXPECT_EQ(quit_set(), c.quit);
    }
}

TEST_F(StatesScreens, AQuitTheModRefusesLeavesTheState) {
    ASSERT_EQ(script("function _event(e) got[#got + 1] = e.type; ov_param_set('quit', false) end"), 0);
    enter("menu", "states_menu");
    clear_got();
    escape();
    EXPECT_EQ(got(), "quit");
    EXPECT_EQ(state(), "menu");
}

// ---------------------------------------------------------------- the screen underneath

TEST_F(StatesScreens, AnOverlayKeepsTheScreenUnderneathAlive) {
    auto* play = new Counted<StatesPlay>(*game);
    auto* scene = new Counted<StatesScene>(*game);
    game->view.register_state("states_play", play);
    game->view.register_state("states_scene", scene);
    const struct {
        const char* steps[3];
        bool play_watched;  // else the scene is
        int alive[3];       // inits less deinits of the watched screen after each step
        int inits;
    } cases[] = {
        {{"states_play", "states_pause", "states_play"}, true, {1, 1, 1}, 3},
        {{"states_play", "states_pause", "states_menu"}, true, {1, 1, 0}, 2},
        {{"states_scene", "states_dialog", "states_scene"}, false, {1, 1, 1}, 3},
        {{"states_scene", "states_overlay", "states_lobby"}, false, {1, 1, 0}, 2},
        {{"states_scene", "states_dialog", "states_overlay"}, false, {1, 1, 1}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.steps[0]) + " > " + c.steps[1] + " > " + c.steps[2]);
        enter("menu", "states_menu");
        play->inits = play->deinits = scene->inits = scene->deinits = 0;
        const int& inits = c.play_watched ? play->inits : scene->inits;
        const int& deinits = c.play_watched ? play->deinits : scene->deinits;
        auto alive = [&] { return inits - deinits; };
        for (int k = 0; k < 3; k++) {
            game->view.next(c.steps[k], -1);
            EXPECT_EQ(alive(), c.alive[k]) << "after " << c.steps[k];
        }
        EXPECT_EQ(inits, c.inits);
        game->view.next("states_menu", -1);
        EXPECT_EQ(alive(), 0) << "every init has its deinit";
    }
}

TEST_F(StatesScreens, TheScenesPauseIconAsksForTheDialogAndGoesWhileItIsUp) {
    game->settings.x_pause = 1;  // the scene shows its icon all the same
    enter("scene", "states_scene");
    auto* scene = static_cast<StatesScene*>(game->view.find_state("states_scene"));
    Widget* icon = scene->gui.find("pause");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->x, float(SIZE - 44));
    EXPECT_EQ(icon->y, 0.0f);
    frame();
    clear_got();
    tap(SIZE - 22, 22);
    EXPECT_EQ(got(), "ignore,pause") << "the press is answered, the click pauses";
    EXPECT_EQ(state(), "dialog");
    for (const char* overlay : {"states_dialog", "states_overlay"}) {
        enter("scene", "states_scene");
        ASSERT_NE(scene->gui.find("pause"), nullptr);
        game->view.next(overlay, -1);
        EXPECT_EQ(scene->gui.find("pause"), nullptr) << "no pause icon under " << overlay;
        game->view.next("states_scene", -1);
        EXPECT_NE(scene->gui.find("pause"), nullptr) << "back after " << overlay;
    }
}

TEST_F(StatesScreens, ThePlayScreensPauseIconGoesWhileThePauseIsUp) {
    enter("play", "states_play");
    auto* play = static_cast<StatesPlay*>(game->view.find_state("states_play"));
    ASSERT_NE(play->gui.find("pause"), nullptr);
    enter("pause", "states_pause");
    EXPECT_EQ(play->gui.find("pause"), nullptr) << "no pause icon while paused";
    frame();
    EXPECT_EQ(play->gui.find("pause"), nullptr) << "a frame of the pause does not bring it back";
    enter("play", "states_play");
    EXPECT_NE(play->gui.find("pause"), nullptr) << "back after the pause";
    // With the hide-pause option the play screen has no icon to take away.
    game->settings.x_pause = 1;
    enter("pause", "states_pause");
    enter("play", "states_play");
    EXPECT_EQ(play->gui.find("pause"), nullptr);
}

TEST_F(StatesScreens, DialogAndOverlaySetTheSceneLayout) {
    for (const char* screen : {"states_dialog", "states_overlay", "states_scene"}) {
        enter("menu", "states_menu");
        game->ui.layout = 2;
        game->view.next(screen, -1);
        EXPECT_EQ(game->ui.layout, 1) << screen;
    }
}

// ---------------------------------------------------------------- who moves the world

TEST_F(StatesScreens, WhatEachScreenStepsInALocalAndANetworkedGame) {
    enum { NONE, CLIENT, SERVER };
    const struct {
        const char* screen;
        const char* state;
        int endpoint;
        bool world_moves;
        int mod_loops;
    } cases[] = {
        {"states_pause", "pause", NONE, false, 0},   {"states_pause", "pause", CLIENT, true, 1},
        {"states_pause", "xpause", SERVER, true, 1}, {"states_dialog", "dialog", NONE, false, 0},
        {"states_dialog", "dialog", CLIENT, true, 1}, {"states_overlay", "overlay", NONE, false, 0},
        {"states_overlay", "overlay", CLIENT, false, 1}, {"states_menu", "menu", CLIENT, false, 0},
        {"states_lobby", "lobby", NONE, false, 1},   {"states_tabs", "tabs", NONE, false, 1},
        {"states_scene", "scene", NONE, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.screen) + " in state " + c.state + " endpoint " + std::to_string(c.endpoint));
        enter(c.state, c.screen);
        game->client = c.endpoint == CLIENT ? new Net() : nullptr;
        game->server = c.endpoint == SERVER ? new Net() : nullptr;
        clear_got();
        game->world.time = 0;
        game->view.state_loop(0.5f);
        EXPECT_FLOAT_EQ(game->world.time, c.world_moves ? 0.5f : 0.0f);
        EXPECT_EQ(eval("loops"), std::to_string(c.mod_loops));
        delete game->client;
        delete game->server;
        game->client = game->server = nullptr;
    }
}

// ---------------------------------------------------------------- lobby and tabs

TEST_F(StatesScreens, LobbyIsSplitFrom640UnitsWide) {
    State* lobby = game->view.find_state("states_lobby");
    ASSERT_NE(lobby, nullptr);
    const struct {
        int vsize;
        const char* request;
        bool split;
    } cases[] = {{639, "lobby:split", false}, {640, "lobby:split", true}, {1000, "lobby:split", true},
                 {640, "lobby:splitx", false}, {640, "lobby", false}, {640, "", false}};
    for (const auto& c : cases) {
        game->settings.vsize = c.vsize;
        var answer = lobby->call(var(c.request));
        EXPECT_EQ(answer.__type__(), c.split ? 5 : 0) << c.vsize << " " << c.request;
        EXPECT_EQ(answer.__bool__(), c.split);
    }
    game->settings.vsize = 640;
    EXPECT_EQ(lobby->call(var(640)).__type__(), 0) << "a number is no request";
    EXPECT_EQ(game->view.find_state("states_tabs")->call(var("lobby:split")).__type__(), 0)
        << "only the lobby answers it";
}

TEST_F(StatesScreens, TheTabPagesStartAnEmptyChatAndTheLobbyKeepsIt) {
    const struct {
        const char* state;
        const char* screen;
        size_t lines_after;
    } cases[] = {
        {"tabs", "states_tabs", 0},   {"xtabs", "states_tabs", 0},  {"xlobby", "states_xlobby", 2},
        {"lobby", "states_lobby", 2}, {"menu", "states_menu", 2},
    };
    for (const auto& c : cases) {
        enter("menu", "states_menu");
        game->chat->lines.clear();
        game->chat->append(1, 0xFFFFFF, "one", 0);
        game->chat->append(2, 0xFFFFFF, "two", 0);
        enter(c.state, c.screen);
        EXPECT_EQ(game->chat->lines.size(), c.lines_after) << c.state << " on " << c.screen;
    }
}

TEST_F(StatesScreens, DigitsTypedInTheLobbyGoToItsChat) {
    game->ui.layout = 0;
    game->settings.ui.chat_lobby = 501;  // the lobby's chat open at half the screen's height
    enter("lobby", "states_lobby");
    frame();
    auto* lobby = static_cast<StatesLobby*>(game->view.find_state("states_lobby"));
    Widget* input = lobby->gui.find("input");
    ASSERT_NE(input, nullptr) << "the lobby has the chat's input row";
    for (int c : {'4', '2', 'x'}) send(gui_key(0, 0, c));
    EXPECT_STREQ(input->get_value_s(), "42x");
    EXPECT_EQ(got(), "") << "the mod sees none of it";
}

TEST_F(StatesScreens, TabScreensSetTheTabsLayout) {
    game->ui.layout = 0;
    enter("tabs", "states_tabs");
    EXPECT_EQ(game->ui.layout, 2);
    auto* tabs = static_cast<StatesTabs*>(game->view.find_state("states_tabs"));
    EXPECT_EQ(tabs->tabs_mode, 1);
    enter("xlobby", "states_xlobby");
    EXPECT_EQ(static_cast<StatesTabs*>(game->view.find_state("states_xlobby"))->tabs_mode, 0);
}

// ---------------------------------------------------------------- drawing

TEST_F(StatesScreens, PauseOverlayDimsThePlayScreenBeneath) {
    // Two lit planets on a plain black background, seen by the blue player.
    Orvane& w = game->world;
    sys_init(w);
    ITEM_SET_TEXT(w.bkgr_src, "black");
    w.bkgr_stars = 0;
    const int red = user_init(w, "red", 0xFF0000, 0).n;
    const int blue = user_init(w, "blue", 0x3070FF, 0).n;
    planet_init(w, red, -60, 0, 100, 30);
    planet_init(w, blue, 60, 0, 100, 25);
    w.view_x = -128;
    w.view_y = -128;
    w.view_w = 256;
    w.view_h = 256;
    // Seen by no player: the play screen marks its player, whose ring turns with the clock and so
    // differs between two pictures.
    api->params["player"] = var(0);
    (void)blue;
    game->ui.initialised = 0;

    auto picture = [&](const char* state, const char* screen) {
        enter(state, screen);
        ui_init(game->world, game->ui, 0);
        ui_calc_trans(game->world, game->ui);
        gfx_clear();
        game->view.state_paint();
        glFinish();
        std::vector<unsigned char> pixels(SIZE * SIZE * 4);
        glReadPixels(0, 0, SIZE, SIZE, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    };
    const std::vector<unsigned char> play = picture("play", "states_play");
    const std::vector<unsigned char> paused = picture("pause", "states_pause");
    stbi_flip_vertically_on_write(1);
    stbi_write_png("states_pause.png", SIZE, SIZE, 4, paused.data(), SIZE * 4);

    // Away from the corners, where the icons of either screen lie, the paused picture is the play
    // picture under black at 170 of 255: every channel at a third.
    int lit = 0, dimmed = 0, too_bright = 0;
    for (int y = 60; y < SIZE - 60; y++) {
        for (int x = 0; x < SIZE; x++) {
            const unsigned char* a = &play[size_t(y * SIZE + x) * 4];
            const unsigned char* b = &paused[size_t(y * SIZE + x) * 4];
            bool third = true;
            for (int k = 0; k < 3; k++) {
                third = third && std::abs(int(b[k]) - int(a[k]) * 85 / 255) <= 6;
                too_bright += b[k] > 85 + 6 ? 1 : 0;
            }
            if (a[0] + a[1] + a[2] < 90) continue;
            lit++;
            dimmed += third ? 1 : 0;
        }
    }
    EXPECT_GT(lit, 500) << "the planets are drawn on the play screen";
    EXPECT_GE(dimmed, lit * 97 / 100) << "and under the veil at a third of their brightness";
    EXPECT_EQ(too_bright, 0) << "nothing of the world shows undimmed";
}

// ---------------------------------------------------------------- scene drawing

TEST_F(StatesScreens, ALastingGlErrorOfTheSceneIsLoggedOnce) {
    enter("scene", "states_scene");
    auto* scene = static_cast<StatesScene*>(game->view.find_state("states_scene"));
    auto frame = [&](GLenum error) {
        gfx_clear();
        if (error == GL_INVALID_ENUM) glEnable(0x1234);
        if (error == GL_INVALID_VALUE) glLineWidth(-1.0f);
        scene->game_paint();
    };
    // Whatever the first frames log, a steady picture logs nothing more.
    frame(GL_NO_ERROR);
    frame(GL_NO_ERROR);
    auto count = [](const std::string& out, const std::string& needle) {
        int k = 0;
        for (size_t at = out.find(needle); at != std::string::npos; at = out.find(needle, at + 1)) k++;
        return k;
    };
    testing::internal::CaptureStdout();
    frame(GL_NO_ERROR);
    std::string steady = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count(steady, "glGetError()"), 0) << steady;

    testing::internal::CaptureStdout();
    for (int i = 0; i < 4; i++) frame(GL_INVALID_ENUM);
    for (int i = 0; i < 3; i++) frame(GL_INVALID_VALUE);
    frame(GL_NO_ERROR);
    frame(GL_NO_ERROR);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count(out, "glGetError() -> 1280"), 1) << out;
    EXPECT_EQ(count(out, "glGetError() -> 1281"), 1) << "a change of the code logs again";
    EXPECT_EQ(count(out, "glGetError() -> 0"), 1) << "and so does its clearing";
    EXPECT_EQ(count(out, "glGetError()"), 3) << out;
    EXPECT_NE(out.find(":game_paint:"), std::string::npos) << out;
}

}  // namespace
