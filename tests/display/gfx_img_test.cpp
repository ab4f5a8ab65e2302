// Pictures by name: the search across extensions and both folders, the caches (failures included), atlas
// frames, the memory estimate and budget with its oldest-idle-first freeing, and reloads of changed files,
// all on an injected wall clock.
#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "display/display_support.h"
#include "ryn_driver.h"
#include "ryn_gfx.h"
#include "test_files.h"
#include "user_folder_fixture.h"

namespace fs = std::filesystem;

namespace {

// Each test writes its own pictures into two temporary folders, loads them by name and then reads
// the records behind _gfx to see what was stored. One window serves a whole suite, but gfx is
// started and ended around each test, so ids begin again at 1, and slot 0 stands for no picture.
// Time comes from fake_now, which tests move by hand and also stamp onto files. GfxBudget adds
// three textures loaded at known seconds and then inflates the memory total, so freeing can be
// provoked without filling real memory.
long fake_now = 0;
long fake_clock() { return fake_now; }

// The colour is 0xRRGGBB and alpha is fixed at 255. The ASSERT leaves only this helper: after a
// failed write the test is marked as failed, but its caller carries on.
void write_png(const fs::path& path, int w, int h, unsigned rgb = 0xFFFFFF) {
    fs::create_directories(path.parent_path());
    std::vector<unsigned char> rgba(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = (rgb >> 16) & 0xFF;
        rgba[i + 1] = (rgb >> 8) & 0xFF;
        rgba[i + 2] = rgb & 0xFF;
        rgba[i + 3] = 255;
    }
    ASSERT_NE(stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4), 0) << path;
}



class GfxImg : public testing::Test {
protected:
    // GfxBudget inherits this pair, so the driver is opened and closed once more for that suite.
    static void SetUpTestSuite() {
        driver_init(DRIVER_INIT_VIDEO | DRIVER_INIT_TIMER);
        driver_video_init(320, 320, 320, 320, 320, 320, 0);
        display_pin_loaded_libraries();
    }
    static void TearDownTestSuite() { display_close_driver(); }

    void SetUp() override {
        // Loading needs a current GL context. A failure here skips the test body, but TearDown
        // still runs.
        ASSERT_NE(glGetString(GL_VERSION), nullptr);
        driver_set_gamename("orvane-gfx-img");
        data = appdata.root / "data";
        // The folder name has to match the game name set above, because that is where the user's
        // own files are looked for.
        user = appdata.root / "orvane-gfx-img";
        fs::create_directories(data);
        fs::create_directories(user);
        driver_set_altdir(data.c_str());
        driver_set_idiom("desktop");
        // Each test on its own seconds, so the once-a-second reload pass never sees a previous test's time.
        static long base = 1000000000;
        // The static keeps growing across tests: the first runs from 1000100000, the second from
        // 1000200000. No test moves the clock by more than some twenty seconds, so their times
        // cannot meet.
        base += 100000;
        fake_now = base;
        _gfx_set_clock(fake_clock);
        gfx_init();
    }
    // gfx goes first, while the GL context, the clock and the folders it worked with are still in
    // place. The other settings are held outside the fixture and would carry over into the next
    // test.
    void TearDown() override {
        gfx_deinit();
        _gfx_set_clock(nullptr);
        driver_set_altdir(nullptr);
        driver_set_idiom("");
        driver_set_gamename("");
    }

    // Slot 0 is counted too, so one loaded picture gives 2 and none gives 1.
    int texture_count() const { return static_cast<int>(_gfx->texs.size()); }

    // gtest builds a new fixture for each test, so this folder exists before SetUp and outlives
    // TearDown.
    TempAppData appdata{"gfx-img"};
    fs::path data, user;
};

TEST_F(GfxImg, LoadsOnceAndAnswersLaterCallsFromTheCache) {
    write_png(data / "ship.png", 6, 4);
    EXPECT_EQ(gfx_img_load("ship"), 1);
    EXPECT_EQ(texture_count(), 2);
    GfxImage* img = _gfx_get_img(1);
    // Images and textures are numbered separately; both happen to start at 1 here.
    EXPECT_EQ(img->tex, 1);
    EXPECT_FLOAT_EQ(img->dst.w, 6);
    EXPECT_FLOAT_EQ(img->dst.h, 4);
    EXPECT_FLOAT_EQ(_gfx_get_tex(1)->rect.w, 64);  // padded to the texture loader's smallest size
    EXPECT_EQ(gfx_img_get_width(1), 6);
    EXPECT_FLOAT_EQ(gfx_img_get_ratio(1), 1.5f);
    // The file is gone: the second call must not look for it.
    fs::remove(data / "ship.png");
    EXPECT_EQ(gfx_img_load("ship"), 1);
    EXPECT_EQ(texture_count(), 2);
    EXPECT_NE(gfx_img_get_tex(1), 0u);
}

TEST_F(GfxImg, EachExtensionIsTriedInBothFoldersBeforeTheNext) {
    write_png(data / "mixed.png", 2, 2);
    std::vector<unsigned char> rgba(3 * 2 * 4, 200);
    ASSERT_NE(stbi_write_tga((user / "mixed.tga").c_str(), 3, 2, 4, rgba.data()), 0);
    int img = gfx_img_load("mixed");
    ASSERT_NE(img, 0);
    // The extension is the outer loop and the folder the inner one. Going folder by folder would
    // have found the 2-wide mixed.png in data first; the differing widths tell which file was
    // read.
    EXPECT_EQ(fs::path(_gfx_get_tex(_gfx_get_img(img)->tex)->path), user / "mixed.tga");
    EXPECT_EQ(gfx_img_get_width(img), 3);

    write_png(data / "only-user.png", 2, 2);
    write_png(user / "only-user.png", 5, 5);
    EXPECT_EQ(gfx_img_get_width(gfx_img_load("only-user")), 2) << "the data folder comes first for one extension";
}

TEST_F(GfxImg, BareNamesAreTriedOnlyWhenTheyHoldADot) {
    write_png(data / "plain", 2, 2);
    write_png(data / "pic.v2", 3, 3);
    EXPECT_EQ(gfx_img_load("plain"), 0);
    EXPECT_EQ(gfx_img_get_width(gfx_img_load("pic.v2")), 3);
    // A bare match answers the name unchanged. Without a dot the answer is null, even though a
    // file called plain exists.
    EXPECT_STREQ(_gfx_find_ext("pic.v2"), "pic.v2");
    EXPECT_EQ(_gfx_find_ext("plain"), nullptr);
}

TEST_F(GfxImg, AFailureIsRememberedEvenAfterTheFileAppears) {
    EXPECT_EQ(gfx_img_load("late"), 0);
    ASSERT_EQ(_gfx->img_names.count("late"), 1u);
    write_png(data / "late.png", 2, 2);
    EXPECT_EQ(gfx_img_load("late"), 0);
    // The failed image lookup left its mark in the texture names as well, so asking for the
    // texture directly does not search again either.
    EXPECT_EQ(gfx_tex_load("late"), 0);
    EXPECT_EQ(texture_count(), 1);
}

TEST_F(GfxImg, NothingIsRecordedWithoutAGLContext) {
    write_png(data / "early.png", 2, 2);
    SDL_GLContext context = SDL_GL_GetCurrentContext();
    ASSERT_NE(context, nullptr);
    // Unlike a missing file, a missing context must not be remembered as a failure, or the name
    // would stay dead once the context is back.
    SDL_GL_MakeCurrent(driver_sdl2_window(), nullptr);
    int before = gfx_img_load("early");
    bool recorded = _gfx->img_names.count("early") || _gfx->tex_names.count("early");
    // The context is restored before anything is checked, and the results wait in locals, so a
    // failed expectation cannot leave later tests without GL.
    SDL_GL_MakeCurrent(driver_sdl2_window(), context);
    EXPECT_EQ(before, 0);
    EXPECT_FALSE(recorded);
    EXPECT_NE(gfx_img_load("early"), 0);
}

TEST_F(GfxImg, AnUndecodableFileKeepsItsRecordWithNoSize) {
    test_write_text(data / "broken.png", "not a picture");
    int img = gfx_img_load("broken");
    // The search succeeds because the file exists; only decoding fails. A nonzero id therefore
    // does not promise a drawable texture: gl, mem and the width all stay 0.
    ASSERT_NE(img, 0);
    EXPECT_EQ(gfx_img_get_width(img), 0);
    EXPECT_EQ(_gfx_get_tex(_gfx_get_img(img)->tex)->gl, 0u);
    EXPECT_EQ(_gfx_get_tex(_gfx_get_img(img)->tex)->mem, 0);
    EXPECT_EQ(gfx_img_load("broken"), img);
}

TEST_F(GfxImg, NamesTooLongForTheRecordAreRefused) {
    // The limit counts the name without its extension: 63 characters pass and 64 do not. Both
    // files exist, so the refusal can come only from the length.
    std::string fits(63, 'n'), too_long(64, 'n');
    write_png(data / (fits + ".png"), 2, 2);
    write_png(data / (too_long + ".png"), 2, 2);
    EXPECT_NE(gfx_tex_load(fits.c_str()), 0);
    EXPECT_EQ(gfx_tex_load(too_long.c_str()), 0);
    EXPECT_EQ(gfx_img_load(too_long.c_str()), 0);
}

// ship is trimmed: 30 of its 32 columns are stored, with one empty column cut on the left (x 1)
// and one on the right (32 - 1 - 30). icon.big has no spriteSourceSize, so it has no trim.
const char* const ATLAS_JSON = R"({"frames": {
  "ship.png": {"frame": {"x": 2, "y": 2, "w": 30, "h": 40}, "spriteSourceSize": {"x": 1, "y": 0, "w": 30, "h": 40},
               "sourceSize": {"w": 32, "h": 40}},
  "icon.big.png": {"frame": {"x": 40, "y": 0, "w": 8, "h": 8}, "sourceSize": {"w": 8, "h": 8}}
}})";

TEST_F(GfxImg, AtlasFramesKeepTheirTrimAndLogicalSize) {
    write_png(data / "sheet.png", 64, 64);
    test_write_text(data / "sheet.json", ATLAS_JSON);
    // The atlas has to be loaded before its frames are asked for: there is no ship file in either
    // folder, only the frame registered here.
    gfx_atlas_load("sheet");
    int ship = gfx_img_load("ship");
    ASSERT_NE(ship, 0);
    GfxImage* img = _gfx_get_img(ship);
    EXPECT_EQ(img->tex, gfx_tex_load("sheet"));
    EXPECT_FLOAT_EQ(img->src.x, 2);
    EXPECT_FLOAT_EQ(img->src.y, 2);
    EXPECT_FLOAT_EQ(img->src.w, 30);
    EXPECT_FLOAT_EQ(img->src.h, 40);
    EXPECT_FLOAT_EQ(img->dst.x, 1);
    EXPECT_FLOAT_EQ(img->dst.y, 0);
    // The logical width comes from sourceSize, 32, and not from the 30 texels in src, so layout
    // does not see the trim.
    EXPECT_EQ(gfx_img_get_width(ship), 32);
    EXPECT_EQ(gfx_img_get_height(ship), 40);
    // A key with two dots names the image up to its last dot.
    int icon = gfx_img_load("icon.big");
    ASSERT_NE(icon, 0);
    EXPECT_FLOAT_EQ(_gfx_get_img(icon)->src.x, 40);
    // Cutting the key at its first dot would have registered this name.
    EXPECT_EQ(_gfx->img_names.count("icon"), 0u);
}

// An atlas may come with files a server placed: a number no float holds reads 0, not infinity.
TEST_F(GfxImg, AtlasNumbersBeyondAFloatReadZero) {
    write_png(data / "huge.png", 64, 64);
    test_write_text(data / "huge.json", R"({"frames": {"a.png": {"frame": {"x": 1e39, "y": -1e300, "w": 3e38, "h": 4},
        "sourceSize": {"w": -1e300, "h": 8}}}})");
    gfx_atlas_load("huge");
    int a = gfx_img_load("a");
    ASSERT_NE(a, 0);
    GfxImage* img = _gfx_get_img(a);
    EXPECT_EQ(img->src.x, 0.0f);
    EXPECT_EQ(img->src.y, 0.0f);
    // The largest float is about 3.4e38, so 3e38 is kept while 1e39 and -1e300 become 0.
    EXPECT_FLOAT_EQ(img->src.w, 3e38f);
    EXPECT_EQ(img->src.h, 4.0f);
    EXPECT_EQ(img->dst.w, 0.0f);
    EXPECT_EQ(img->dst.h, 8.0f);
}

TEST_F(GfxImg, AtlasDescriptionIsReadFromWhereItWasFound) {
    // A subfolder atlas, with a decoy of the same base name at the top of the data folder.
    write_png(data / "gui" / "sheet.png", 64, 64);
    test_write_text(data / "gui" / "sheet.json", ATLAS_JSON);
    test_write_text(data / "sheet.json", R"({"frames": {"decoy.png": {"frame": {"x": 0, "y": 0, "w": 1, "h": 1}}}})");
    // The description must be taken from beside the picture. A lookup by base name alone would
    // read the decoy and never register ship.
    gfx_atlas_load("gui/sheet");
    EXPECT_NE(gfx_img_load("ship"), 0);
    EXPECT_EQ(_gfx->img_names.count("decoy"), 0u);

    // An atlas only in the user folder.
    write_png(user / "mine.png", 16, 16);
    test_write_text(user / "mine.json", R"({"frames": {"badge.png": {"frame": {"x": 4, "y": 4, "w": 8, "h": 8},
        "sourceSize": {"w": 8, "h": 8}}}})");
    gfx_atlas_load("mine");
    int badge = gfx_img_load("badge");
    ASSERT_NE(badge, 0);
    EXPECT_FLOAT_EQ(_gfx_get_img(badge)->src.x, 4);
    EXPECT_EQ(fs::path(_gfx_get_tex(_gfx_get_img(badge)->tex)->atlas), user / "mine.json");
}

TEST_F(GfxImg, AMissingAtlasRegistersNothing) {
    size_t images = _gfx->img_names.size();
    gfx_atlas_load("nowhere");
    EXPECT_EQ(_gfx->imgs.size(), 1u);
    EXPECT_LE(_gfx->img_names.size(), images + 1);  // at most the failure of its picture
    write_png(data / "lonely.png", 4, 4);
    gfx_atlas_load("lonely");  // picture without description: only the picture itself
    // Slot 0 and the picture itself, with no frames added.
    EXPECT_EQ(_gfx->imgs.size(), 2u);
    EXPECT_EQ(_gfx_get_tex(gfx_tex_load("lonely"))->atlas[0], 0);
}

TEST_F(GfxImg, TheMemoryEstimateAndItsTotalsDoNotWrap) {
    write_png(data / "small.png", 4, 2);
    // This is 16 below 2^32, so a 32-bit total would wrap to 21829 after the load.
    _gfx->memused = 0xFFFFFFF0u;  // as if 4 GB were in use already
    uint64_t before = _gfx->memused;
    ASSERT_NE(gfx_tex_load("small"), 0);
    // Padded to 64 x 64 texels: 64 x 64 x 16 / 3 = 21845.
    EXPECT_EQ(_gfx->memused, before + 21845);
    EXPECT_EQ(_gfx_get_tex(1)->mem, 21845);
    // Leaves just what the one real texture owns before gfx is shut down.
    _gfx->memused = 21845;
}

// Three idle textures of 64 x 64 (21845 bytes each), last used at t, t + 1 and t + 2.
class GfxBudget : public GfxImg {
protected:
    void SetUp() override {
        GfxImg::SetUp();
        driver_set_idiom("phone");
        // Both the idiom and the size matter: a desktop gets the larger budget even at 320 x 320.
        driver_set_size(320, 320);  // a small device: the 32 MB budget
        start = fake_now;
        for (int i = 1; i <= 3; ++i) {
            std::string name = "t" + std::to_string(i);
            write_png(data / (name + ".png"), 64, 64);
            // The tests address textures by number, so the ids must come out as 1, 2 and 3. The
            // clock steps after each load and ends at start + 3.
            ASSERT_EQ(gfx_tex_load(name.c_str()), i);
            ++fake_now;
        }
    }
    // Lifts the estimate to budget + excess by an offset no texture owns.
    void over_budget_by(uint64_t excess) { _gfx->memused += 33554432 - _gfx->memused + excess; }
    bool loaded(int tex) { return _gfx_get_tex(tex)->loaded != 0; }

    long start = 0;
};

TEST_F(GfxBudget, TheBudgetDependsOnTheDevice) {
    struct Case {
        const char* idiom;
        int w, h;
        uint64_t budget;
    } cases[] = {
        {"desktop", 320, 320, 83886080}, {"phone", 1280, 720, 83886080}, {"phone", 720, 1280, 83886080},
        {"phone", 1279, 720, 33554432},  {"phone", 1024, 768, 33554432}, {"phone", 2000, 719, 33554432},
    };
    // The larger budget needs a long side of at least 1280 and a short side of at least 720,
    // whichever way the device is held. 1279 x 720 misses the first and 2000 x 719 the second.
    for (const Case& c : cases) {
        driver_set_idiom(c.idiom);
        driver_set_size(c.w, c.h);
        EXPECT_EQ(_gfx_tex_budget(), c.budget) << c.idiom << " " << c.w << "x" << c.h;
    }
    driver_set_size(320, 320);
}

TEST_F(GfxBudget, TheOldestIdleTextureGoesFirst) {
    fake_now = start + 10;  // ages 10, 9, 8
    over_budget_by(10);
    // Freeing one texture gives back 21845, more than the 10 in excess, so the pass stops there
    // although the other two are idle as well.
    _gfx_tex_recycle();
    EXPECT_FALSE(loaded(1));
    EXPECT_TRUE(loaded(2));
    EXPECT_TRUE(loaded(3));
}

TEST_F(GfxBudget, TexturesUsedWithinFourSecondsStayAboveBudget) {
    fake_now = start + 6;  // ages 6, 5, 4
    over_budget_by(10000000);
    // The excess is far more than all three textures hold. The pass frees those aged 6 and 5, and
    // stops at the one aged exactly 4, still 9956310 over budget.
    _gfx_tex_recycle();
    EXPECT_FALSE(loaded(1));
    EXPECT_FALSE(loaded(2));
    EXPECT_TRUE(loaded(3));
    EXPECT_GT(_gfx->memused, 33554432u);
}

TEST_F(GfxBudget, OnEqualAgesTheHigherIdGoesFirst) {
    // Textures 1 and 2 now share age 19 and texture 3 is 18, so only the id can decide between the
    // first two.
    _gfx_get_tex(1)->last_use = _gfx_get_tex(2)->last_use;
    fake_now = start + 20;
    over_budget_by(10);
    _gfx_tex_recycle();
    EXPECT_TRUE(loaded(1));
    EXPECT_FALSE(loaded(2));
}

TEST_F(GfxBudget, AFreedTextureComesBackOnUseUnderTheSameIds) {
    fake_now = start + 10;
    over_budget_by(10);
    _gfx_tex_recycle();
    ASSERT_FALSE(loaded(1));
    EXPECT_EQ(_gfx_get_tex(1)->gl, 0u);
    // SetUp loaded textures only, so this makes the first image record, number 1, on top of the
    // existing texture 1.
    EXPECT_EQ(gfx_img_load("t1"), 1);
    EXPECT_TRUE(loaded(1));
    EXPECT_NE(_gfx_get_tex(1)->gl, 0u);
    EXPECT_EQ(_gfx_get_tex(1)->last_use, fake_now);
    EXPECT_EQ(texture_count(), 4);
    // And through each other way of reaching it.
    for (int way = 0; way < 3; ++way) {
        // Frees the GL side and keeps the record, so each round starts from an unloaded texture.
        _gfx_tex_gl_free(1);
        ASSERT_FALSE(loaded(1));
        // The first two ways answer a GL name and the third a record id, so the only thing they
        // can share is being nonzero.
        unsigned got = way == 0   ? gfx_img_get_tex(1)
                       : way == 1 ? gfx_tex_get_id(1)
                                  : static_cast<unsigned>(gfx_tex_load("t1"));
        EXPECT_NE(got, 0u) << way;
        EXPECT_TRUE(loaded(1)) << way;
    }
    // After four reloads the estimate is still that of one texture; it is set anew and not added
    // up.
    EXPECT_EQ(_gfx_get_tex(1)->mem, 21845);
}

TEST_F(GfxImg, ARewrittenFileReloadsOnlyTwoSecondsLater) {
    write_png(data / "pic.png", 4, 4);
    test_set_mtime(data / "pic.png", fake_now - 100);
    int img = gfx_img_load("pic");
    ASSERT_EQ(gfx_img_get_width(img), 4);
    write_png(data / "pic.png", 8, 8);
    long written = fake_now;
    // Writing stamped the file with the system's time; the reload check compares it with the fake
    // clock.
    test_set_mtime(data / "pic.png", written);
    gfx_reload_auto();
    EXPECT_EQ(gfx_img_get_width(img), 4);
    // The file must be at least 2 seconds old. The clock also has to move between calls, since the
    // reload pass runs once a second.
    fake_now = written + 1;
    gfx_reload_auto();
    EXPECT_EQ(gfx_img_get_width(img), 4);
    fake_now = written + 2;
    gfx_reload_auto();
    EXPECT_EQ(gfx_img_get_width(img), 8);
    EXPECT_EQ(gfx_img_load("pic"), img);
    EXPECT_EQ(texture_count(), 2);
}

TEST_F(GfxImg, AChangedAtlasDescriptionReloadsItsFrames) {
    write_png(data / "sheet.png", 64, 64);
    test_write_text(data / "sheet.json", ATLAS_JSON);
    test_set_mtime(data / "sheet.png", fake_now - 100);
    test_set_mtime(data / "sheet.json", fake_now - 100);
    gfx_atlas_load("sheet");
    int ship = gfx_img_load("ship");
    // Only the description changes, so its time alone has to trigger the reload. The frame moves
    // from x 2 to x 9 under the same image id, and callers can keep the id they hold.
    test_write_text(data / "sheet.json", R"({"frames": {"ship.png": {"frame": {"x": 9, "y": 2, "w": 30, "h": 40}}}})");
    test_set_mtime(data / "sheet.json", fake_now);
    fake_now += 2;
    gfx_reload_auto();
    EXPECT_EQ(gfx_img_load("ship"), ship);
    EXPECT_FLOAT_EQ(_gfx_get_img(ship)->src.x, 9);
}

}  // namespace
