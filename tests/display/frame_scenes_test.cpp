// The pictures of the main menu, the practice game and a big world must stay as they are while their
// drawing gets cheaper: each screenshot matches its reference in tests/data/frames within a small
// tolerance. The screenshots go into the build folder; ORVANE_FRAMES_WRITE=1 writes them over the
// references instead (only when the pictures are meant to change).
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "display/frame_scenes.h"
#include "game_web.h"
#include "ryn_driver_image.h"
#include "user_folder_fixture.h"

namespace {

namespace fs = std::filesystem;

const int W = 640, H = 360;

struct Picture {
    int w = 0, h = 0;
    std::vector<unsigned char> rgba;
};

Picture read_png(const fs::path& path) {
    Picture p;
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return p;
    unsigned char* pixels = driver_image_decode(bytes.data(), int(bytes.size()), path.c_str(), &p.w, &p.h);
    if (!pixels) return Picture{};
    p.rgba.assign(pixels, pixels + size_t(p.w) * p.h * 4);
    driver_image_free(pixels);
    return p;
}

class FrameScenes : public testing::TestWithParam<int> {
protected:
    void TearDown() override {
        frame_scene_stop();
        fs::current_path(cwd);
        if (game) {
            for (int i = 0; i < 20; i++) game_web_loop(*game);  // failed web requests end
            game->deinit();
            game.reset();
        }
        preboard_set(0);
    }
    fs::path cwd = fs::current_path();
    TempAppData appdata{"frame-scenes"};
    WindowTestClock clock;
    std::unique_ptr<Game> game;
};

// Compared in blocks of 8 x 8 pixels, so that the rasterizer's small differences do not count: a block
// differs when the mean of a channel is more than 24 away; at most 2 % of the blocks may differ and the
// mean difference stays under 3.
TEST_P(FrameScenes, PictureMatchesItsReference) {
    int scene = GetParam();
    game = frame_scene_start(appdata.root, W, H, &clock);
    ASSERT_NE(game, nullptr) << "ORVANE_DATA names the build's data folder";
    ASSERT_EQ(game_get_sw(), W);
    frame_scene_show(*game, clock, scene);
    game->view.state_paint();
    std::string name = std::string(frame_scene_name(scene)) + ".png";
    std::vector<unsigned char> shot = window_game_picture(W, H, cwd / ("frame_scene_" + name));

    const char* source = getenv("ORVANE_TEST_DATA");
    ASSERT_NE(source, nullptr);
    fs::path reference = fs::path(source) / "frames" / name;
    const char* write = getenv("ORVANE_FRAMES_WRITE");
    if (write && std::string(write) == "1") {
        fs::create_directories(reference.parent_path());
        fs::copy_file(cwd / ("frame_scene_" + name), reference, fs::copy_options::overwrite_existing);
        GTEST_SKIP() << "wrote " << reference;
    }
    Picture expected = read_png(reference);
    ASSERT_EQ(expected.w, W) << reference;
    ASSERT_EQ(expected.h, H) << reference;
    const int B = 8;
    int blocks = 0, differing = 0;
    double total = 0;
    for (int by = 0; by < H / B; by++) {
        for (int bx = 0; bx < W / B; bx++) {
            int worst = 0;
            for (int c = 0; c < 3; c++) {
                int sum_shot = 0, sum_expected = 0;
                for (int y = by * B; y < by * B + B; y++) {
                    for (int x = bx * B; x < bx * B + B; x++) {
                        sum_shot += shot[(y * W + x) * 4 + c];
                        sum_expected += expected.rgba[(y * W + x) * 4 + c];
                    }
                }
                int d = std::abs(sum_shot - sum_expected) / (B * B);
                worst = std::max(worst, d);
                total += d;
            }
            blocks++;
            differing += worst > 24;
        }
    }
    EXPECT_LE(differing, blocks / 50) << name;
    EXPECT_LE(total / (blocks * 3), 3.0) << name;
}

INSTANTIATE_TEST_SUITE_P(Scenes, FrameScenes, testing::Range(0, int(FRAME_SCENES)),
                         [](const testing::TestParamInfo<int>& info) { return std::string(frame_scene_name(info.param)); });

}  // namespace
