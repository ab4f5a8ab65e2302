// The windowed start-up as the program runs it: the window from the settings, the start-up logo, the
// first screen by the consent file, the transition from the logo through Game::loop and Game::paint
// (screenshots of both written as PNG into the build folder), its length at any frame rate, the
// low-resolution mode, and the window events that rebuild the drawing.
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "display/display_support.h"
#include "game.h"
#include "preboard.h"
#include "ryn_driver.h"
#include "ryn_gfx.h"
#include "ryn_mixer.h"
#include "trans.h"
#include "user_folder_fixture.h"

namespace {

// The window: 480 x 320 pixels with vsize 320 gives a 480 x 320 virtual screen, one unit per pixel.
const int W = 480, H = 320;

struct Pixel {
    int r, g, b;
};

// A screen that covers the virtual screen with one colour.
class FlatScreen : public State {
public:
    FlatScreen(Game& game, unsigned rgb) : State(game), rgb(rgb) {}
    void paint() override {
        gfx_ortho();
        gfx_fill(rgb, 0, 0, static_cast<float>(game_get_sw()), static_cast<float>(game_get_sh()));
    }
    void event(Event e) override { events.push_back(e.type); }
    unsigned rgb;
    std::vector<int> events;
};

// The frame clock the test moves by hand; the limiter's waits are only counted.
struct TestClock {
    int now = 0;
    int waited = 0;
    static int ticks(void* c) { return static_cast<TestClock*>(c)->now; }
    static void delay(void* c, int ms) { static_cast<TestClock*>(c)->waited += ms; }
    static void reset(void* c) { static_cast<TestClock*>(c)->now = 0; }
};

class GameStartTest : public testing::Test {
protected:
    // consent: the content of "preboard.txt", null for none.
    void start(const char* consent, int retro = -1) {
        driver_init(0);
        driver_set_gamename("Orvane 2");
        const char* data = getenv("ORVANE_DATA");
        ASSERT_NE(data, nullptr) << "ORVANE_DATA names the build's data folder";
        driver_set_altdir(data);
        // The menus stop the mod, which takes its folder off the data path: the data folder must be the
        // program's own "./data", as beside an installed game.
        std::filesystem::current_path(std::filesystem::path(data).parent_path());
        std::filesystem::create_directories(appdata.root / "Orvane 2");
        Settings s{};
        settings_from_files(s, nullptr, 0, nullptr, 0);
        s.vres = W * 65536 + H;
        s.vfull = -1;
        s.vsize = 320;
        s.x_retro = retro;
        driver_doc_save(SETTINGS_LOCAL_FILE, &s, sizeof(s));
        preboard_set(0);
        std::filesystem::remove(driver_doc_fname("preboard.txt"));
        if (consent) driver_doc_save("preboard.txt", consent, static_cast<int>(strlen(consent)));

        game = std::make_unique<Game>();
        game->clock = GameClock{TestClock::ticks, TestClock::delay, TestClock::reset, &clock, nullptr, nullptr};
        char arg0[] = "orvane";
        char* argv[] = {arg0, nullptr};
        game->args(1, argv);
        game->init();
        display_pin_loaded_libraries();
        ASSERT_NE(driver_sdl2_window(), nullptr);
    }
    void TearDown() override {
        _mixer_sample_play_hook = nullptr;
        _mixer_stream_hook = nullptr;
        std::filesystem::current_path(cwd);
        if (game) {
            game->deinit();
            game.reset();
        }
        preboard_set(0);
    }
    // One frame as the entry point runs it, dt_ms after the last.
    void frame(int dt_ms) {
        clock.now += dt_ms;
        game->loop();
        game->paint();
    }
    // The back buffer (what paint drew before its swap) or the front after one.
    Pixel pixel(int x, int y, GLenum buffer = GL_BACK) {
        unsigned char p[4] = {};
        glReadBuffer(buffer);
        glReadPixels(x, H - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        glReadBuffer(GL_BACK);
        return Pixel{p[0], p[1], p[2]};
    }
    // Writes the whole buffer, top row first, as a PNG in the build folder.
    void screenshot(const char* file, GLenum buffer = GL_BACK) {
        std::vector<unsigned char> rgba(W * H * 4);
        glReadBuffer(buffer);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glReadBuffer(GL_BACK);
        std::vector<unsigned char> flipped(rgba.size());
        for (int y = 0; y < H; y++) memcpy(&flipped[y * W * 4], &rgba[(H - 1 - y) * W * 4], W * 4);
        for (int i = 3; i < W * H * 4; i += 4) flipped[i] = 255;
        EXPECT_NE(stbi_write_png(file, W, H, 4, flipped.data(), W * 4), 0) << file;
    }
    void expect_pixel(Pixel got, Pixel want, int tolerance, const char* what) {
        EXPECT_NEAR(got.r, want.r, tolerance) << what;
        EXPECT_NEAR(got.g, want.g, tolerance) << what;
        EXPECT_NEAR(got.b, want.b, tolerance) << what;
    }
    // Runs frames of dt_ms until the transition ends; the number of loops that stepped it.
    int frames_until_still(int dt_ms) {
        int loops = 0;
        while (game_trans_active(*game) && loops < 100) {
            frame(dt_ms);
            loops++;
        }
        return loops;
    }

    std::filesystem::path cwd = std::filesystem::current_path();
    TempAppData appdata{"gamestart"};
    TestClock clock;
    std::unique_ptr<Game> game;
};

TEST_F(GameStartTest, WindowFromTheSettingsLogoThenTheConsentScreenFirst) {
    start(nullptr);
    int w = 0, h = 0;
    driver_get_size(&w, &h);
    EXPECT_EQ(w, W);
    EXPECT_EQ(h, H);
    EXPECT_EQ(game_get_sw(), 480);  // 320 * 480 / 320
    EXPECT_EQ(game_get_sh(), 320);
    EXPECT_STREQ(game->view.cur, "menus_preboard");
    EXPECT_TRUE(game_trans_active(*game));

    // The logo drawn last by start-up: 480 wide, 480 * 67 / 280 = 114 high at y (320 - 114) / 2 = 103;
    // its planet's middle, (68, 67) of 560 x 134, comes to (58, 160).
    screenshot("game_start_logo.png");
    expect_pixel(pixel(58, 160), {240, 128, 32}, 6, "the planet left of the middle");
    expect_pixel(pixel(240, 20), {0, 0, 0}, 0, "above the logo");
    expect_pixel(pixel(240, 300), {0, 0, 0}, 0, "below the logo");
    // The wordmark: white letters right of the planet, within the logo's rows.
    std::vector<unsigned char> band(340 * 114 * 4);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(130, H - 103 - 114, 340, 114, GL_RGBA, GL_UNSIGNED_BYTE, band.data());
    int white = 0;
    for (size_t i = 0; i < band.size(); i += 4) white += band[i] > 200 && band[i + 1] > 200 && band[i + 2] > 200;
    EXPECT_GT(white, 340 * 114 / 10) << "the wordmark's letters";
}

TEST_F(GameStartTest, WithAConsentFileTheMainMenuComesFirst) {
    for (const char* consent : {"OK", "FAIL"}) {
        start(consent);
        EXPECT_STREQ(game->view.cur, "menus_main") << consent;
        TearDown();
    }
}

TEST_F(GameStartTest, FirstScreenComesInFromTheLogoOverFifteenSixtieths) {
    start(nullptr);
    // The logo's pixels to compare the zoom with: the first switch (no screen before) is kind 1.
    Pixel corner_src = pixel(static_cast<int>(240 - 240 / (1 + 2 * 7.0f / 15)), static_cast<int>(160 - 160 / (1 + 2 * 7.0f / 15)));
    Pixel below_src = pixel(240, static_cast<int>(160 + 60 / (1 + 2 * 7.0f / 15)));
    frame(0);  // the first loop only starts the clock; paint grabs the incoming screen at p = 0
    EXPECT_TRUE(game_trans_ready(*game));
    for (int i = 0; i < 7; i++) frame(i % 3 == 2 ? 16 : 17);  // 7/60 s: 117 ms
    screenshot("game_start_transition.png");
    float p = 7.0f / 15;
    // The corner shows the logo alone, grown to 1 + 2p and faded to 1 - p.
    Pixel corner = pixel(0, 0);
    expect_pixel(corner, {static_cast<int>(corner_src.r * (1 - p)), static_cast<int>(corner_src.g * (1 - p)),
                          static_cast<int>(corner_src.b * (1 - p))},
                 8, "logo zoomed out at the corner");
    // 60 units below the middle the incoming consent screen is black, opaque at p: the logo under it
    // keeps (1 - p) of (1 - p).
    float keep = (1 - p) * (1 - p);
    Pixel below = pixel(240, 220);
    expect_pixel(below, {static_cast<int>(below_src.r * keep), static_cast<int>(below_src.g * keep),
                         static_cast<int>(below_src.b * keep)},
                 8, "under the incoming screen");
    int more = frames_until_still(17);
    EXPECT_EQ(more, 8);  // 15 steps in all: 7 + 8 frames
}

TEST_F(GameStartTest, ATransitionLastsFifteenStepsAtAnyFrameRate) {
    start("OK");
    game->view.register_state("red", new FlatScreen(*game, 0xFF0000));
    game->view.register_state("blue", new FlatScreen(*game, 0x0000FF));
    frame(0);
    frames_until_still(17);
    struct Case {
        int dt_ms;
        int loops;
    } cases[] = {{17, 15}, {33, 8}, {50, 5}, {100, 3}, {250, 1}};
    const char* next[] = {"red", "blue"};
    int k = 0;
    for (const Case& c : cases) {
        game->view.next(next[k++ % 2], 2);
        ASSERT_TRUE(game_trans_active(*game));
        EXPECT_EQ(frames_until_still(c.dt_ms), c.loops) << c.dt_ms << " ms frames";
    }
}

TEST_F(GameStartTest, LowResolutionModeDarkensEverySecondRow) {
    start("OK", 1);
    game->view.register_state("white", new FlatScreen(*game, 0xFFFFFF));
    game->view.next("white", -1);
    frame(0);
    frames_until_still(17);
    ASSERT_TRUE(lowres_ok(*game));
    frame(17);
    screenshot("game_start_lowres.png");
    // 480 x 320 low-resolution rows on a 480 x 320 window: row 0 darkened by half, row 1 white.
    expect_pixel(pixel(100, 0), {128, 128, 128}, 3, "row 0");
    expect_pixel(pixel(100, 1), {255, 255, 255}, 0, "row 1");
    expect_pixel(pixel(100, 200), {128, 128, 128}, 3, "row 200");
}

TEST_F(GameStartTest, ResizeRebuildsTheVirtualScreenAndAlwaysReachesTheScreen) {
    start("OK");
    FlatScreen* flat = new FlatScreen(*game, 0x00FF00);
    game->view.register_state("flat", flat);
    game->view.next("flat", -1);
    frame(0);
    frames_until_still(17);
    Event same{};
    same.type = 4;
    same.width = W;
    same.height = H;
    game->event(same);
    ASSERT_EQ(flat->events.size(), 1u);
    EXPECT_EQ(flat->events[0], 4);

    // Taller than wide: the shorter side, now the width, is vsize.
    Event taller = same;
    taller.width = 320;
    taller.height = 480;
    game->event(taller);
    int lw = 0, lh = 0;
    gfx_get_size(&lw, &lh);
    EXPECT_EQ(lw, 320);
    EXPECT_EQ(lh, 480);
    EXPECT_EQ(flat->events.size(), 2u);

    // A window without size keeps a usable screen.
    Event none = same;
    none.width = 0;
    none.height = 0;
    game->event(none);
    EXPECT_EQ(game_get_sw(), 320);
    EXPECT_EQ(game_get_sh(), 480);
}

TEST_F(GameStartTest, CtrlFSwitchesTheWindowModeAndTheKeyStillReachesTheScreen) {
    start("OK");
    FlatScreen* flat = new FlatScreen(*game, 0x00FF00);
    game->view.register_state("flat", flat);
    game->view.next("flat", -1);
    frames_until_still(17);
    Event key{};
    key.type = 6;
    key.key = 43;
    key.mods = 2;
    game->event(key);
    EXPECT_EQ(game->settings.vfull, 1);
    game->event(key);
    EXPECT_EQ(game->settings.vfull, -1);
    ASSERT_EQ(flat->events.size(), 2u);
    EXPECT_EQ(flat->events[1], 6);
    // The drawing set-up was redone: the screen still draws.
    frame(17);
    expect_pixel(pixel(10, 10), {0, 255, 0}, 0, "the screen after two window resets");
}

struct MixerCall {
    std::string op;
    int id;
    float value;
};
std::vector<MixerCall> mixer_calls;
// When set, only this sound is recorded: the demo game behind the main menu makes sounds of its own.
int recorded_sample = 0;
void record_sample(int id, float volume, float) {
    if (!recorded_sample || id == recorded_sample) mixer_calls.push_back({"sample", id, volume});
}
void record_stream(const char* op, int id, float value) { mixer_calls.push_back({op, id, value}); }

int count_calls(const char* op) {
    int n = 0;
    for (const MixerCall& c : mixer_calls) n += c.op == op ? 1 : 0;
    return n;
}

TEST_F(GameStartTest, TheFrameStepsTheAudioAfterTheScreenButNotDuringATransition) {
    start("OK");  // the main menu asks for its music in its init, during start-up
    mixer_calls.clear();
    recorded_sample = mixer_sample_load("sfx-ping");
    ASSERT_NE(recorded_sample, 0);
    _mixer_sample_play_hook = record_sample;
    _mixer_stream_hook = record_stream;
    frame(0);
    for (int i = 0; i < 3; i++) game->audio.play_sound("sfx-ping");
    frame(17);
    EXPECT_EQ(count_calls("sample"), 0) << "no sound while the transition runs";
    EXPECT_EQ(count_calls("volume"), 0) << "no fade while the transition runs";
    frames_until_still(17);
    EXPECT_EQ(count_calls("sample"), 0);
    frame(17);
    ASSERT_EQ(count_calls("sample"), 1) << "three requests, one sound";
    EXPECT_FLOAT_EQ(mixer_calls[0].value, 0.5f);  // sfx 50
    // The menu music fades in from the first audio step: 2 x 0.017 s at music 50.
    ASSERT_EQ(count_calls("volume"), 1);
    for (const MixerCall& c : mixer_calls) {
        if (c.op == "volume") {
            EXPECT_NEAR(c.value, 50 * 0.034f / 100, 1e-5);
        }
    }
    frame(17);
    EXPECT_EQ(count_calls("sample"), 1) << "a sound plays in one frame only";
    EXPECT_EQ(count_calls("volume"), 2);
}

}  // namespace
