// Script loading: require's search (embedded table, the mod's folder, the data folders), loading
// each script once, climbing names, bytecode, missing files, and the embedded table itself.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mods_runner_fixture.h"
#include "mods_script.h"
#include "ryn_driver.h"
#include "test_files.h"
#include "user_folder_fixture.h"

extern "C" unsigned char* stbi_zlib_compress(unsigned char* data, int data_len, int* out_len, int quality);

namespace {

namespace fs = std::filesystem;

// A mod in <root>/mods/m with main.lua, the data folder <root>/data (the current folder is <root>).
class ModsScript : public ModsRunnerTest {
protected:
    void SetUp() override {
        old_cwd = fs::current_path();
        fs::current_path(appdata.root);
        driver_init(0);
        driver_set_gamename("scripts");
        ModsRunnerTest::SetUp();
        mod_dir = appdata.root / "mods" / "m";
        game->mod_select.path = (mod_dir / "main.lua").string();
        // Every script counts its runs under its own name.
        ASSERT_EQ(script("runs = {} function ran(name) runs[name] = (runs[name] or 0) + 1 end"), 0);
    }
    void TearDown() override {
        ModsRunnerTest::TearDown();
        driver_deinit();
        fs::current_path(old_cwd);
    }

    void write_script(const fs::path& path, const std::string& marker) {
        test_write_text(path, "ran('" + marker + "')");
    }
    std::string runs(const std::string& marker) { return eval("runs['" + marker + "'] or 0"); }

    TempAppData appdata{"scripts"};
    fs::path old_cwd;
    fs::path mod_dir;
};

TEST_F(ModsScript, NamesAndFolders) {
    write_script(mod_dir / "a.lua", "a");
    write_script(mod_dir / "secret.lua", "secret in the mod");
    write_script(appdata.root / "mods" / "secret.lua", "secret above the mod");
    write_script(appdata.root / "data" / "b.lua", "b from the data folder");
    write_script(mod_dir / "c.txt", "c");

    struct Case {
        const char* name;     // given to require
        const char* marker;   // the script that must have run once
        const char* file;     // the record's file
    };
    const Case cases[] = {
        {"sub/a", "a", "a.lua"},
        {"a", "a", "a.lua"},                      // already loaded: nothing runs
        {"other\\dir\\a.lua", "a", "a.lua"},
        {"../secret", "secret in the mod", "secret.lua"},
        {"..\\..\\secret", "secret in the mod", "secret.lua"},
        {"b", "b from the data folder", "b.lua"},
        {"c.txt", "c", "c.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(script(std::string("require([[") + c.name + "]])"), 0) << c.name;
        EXPECT_EQ(runs(c.marker), "1") << c.name;
        EXPECT_EQ(api->scripts.back().file, c.file) << c.name;
    }
    EXPECT_EQ(runs("secret above the mod"), "0");
    EXPECT_EQ(api->scripts.size(), 3u + 4u);
    const ModScript& a = api->scripts[3];
    EXPECT_EQ(a.name, "sub/a");
    EXPECT_EQ(a.path, (mod_dir / "a.lua").string());
    EXPECT_GT(a.mtime, 0);
    // The mod's folder is searched first for its data from now on.
    EXPECT_EQ(std::string(_driver->altdir), mod_dir.string());
    EXPECT_TRUE(api->log.empty()) << api->log[0];
}

TEST_F(ModsScript, EmbeddedModulesLoadOncePerReload) {
    // The set-up's records hold the three modules: requiring them again does nothing.
    EXPECT_EQ(script("require('mod_util')"), 0);
    EXPECT_EQ(api->scripts.size(), 3u);
    // A reload empties the list, so each embedded module runs again, once, whatever the folder.
    api->scripts.clear();
    ASSERT_EQ(script("t_encode = nil require('mod_util') require('x/mod_util.lua') require('mod_util.lua')"), 0);
    EXPECT_EQ(eval("type(t_encode)"), "function");
    ASSERT_EQ(api->scripts.size(), 1u);
    EXPECT_EQ(api->scripts[0].name, "mod_util");
    EXPECT_EQ(api->scripts[0].path, "mod_util.lua");
    EXPECT_EQ(api->scripts[0].mtime, 0);
}

TEST_F(ModsScript, MissingFiles) {
    EXPECT_EQ(eval("select(2, pcall(require, 'nope'))"), "[string \"eval\"]:1: file missing: nope");
    EXPECT_EQ(api->scripts.size(), 3u);
    EXPECT_EQ(api->api_error(), 0);
    ASSERT_EQ(api->log.size(), 1u);
    EXPECT_EQ(api->log[0], "ModsAPI::require(\"nope\") file missing");
    // A second require tries again, and finds the file once it is there.
    write_script(mod_dir / "nope.lua", "nope");
    EXPECT_EQ(script("require('nope')"), 0);
    EXPECT_EQ(runs("nope"), "1");

    // From engine code the error stays pending for the next Lua function.
    api->require("gone");
    EXPECT_EQ(api->api_error(), 1);
    EXPECT_EQ(api->api_error_get(), "file missing");
}

TEST_F(ModsScript, BuiltinClientLoadsEmbeddedModulesOnly) {
    write_script(mod_dir / "a.lua", "a");
    game->mod_select.builtin = 1;
    EXPECT_EQ(script("require('a')"), 0);
    EXPECT_EQ(runs("a"), "0");
    EXPECT_EQ(api->scripts.size(), 3u);
    EXPECT_EQ(api->api_error(), 0);
    EXPECT_TRUE(api->log.empty());
}

TEST_F(ModsScript, MainFileWithoutFolderUsesTheCurrentFolder) {
    write_script(appdata.root / "here.lua", "here");
    game->mod_select.path = "main.lua";
    EXPECT_EQ(script("require('here')"), 0);
    EXPECT_EQ(runs("here"), "1");
    EXPECT_EQ(api->scripts.back().path, "here.lua");
}

TEST_F(ModsScript, ScriptsThatFail) {
    // Bytecode is refused with a logged error; the record stays so a fixed file reloads.
    test_write_text(mod_dir / "bin.lua", std::string("\x1bLua\x52\x00\x01\x04\x08\x04\x08\x00", 12));
    EXPECT_EQ(script("require('bin')"), 0);
    EXPECT_TRUE(logged("binary chunk")) << (api->log.empty() ? "" : api->log[0]);
    EXPECT_EQ(api->scripts.back().file, "bin.lua");

    // A script's own error is logged and does not latch; the requiring script goes on.
    test_write_text(mod_dir / "bad.lua", "ran('bad') error('bad script')");
    EXPECT_EQ(script("require('bad') ran('after')"), 0);
    EXPECT_EQ(runs("after"), "1");
    EXPECT_TRUE(logged("bad script"));
    EXPECT_TRUE(runner->is_okay());

    // Nested requires finish before the outer script goes on.
    test_write_text(mod_dir / "outer.lua", "order = (order or '') .. '<' require('inner') order = order .. '>'");
    test_write_text(mod_dir / "inner.lua", "order = order .. 'i'");
    EXPECT_EQ(script("require('outer')"), 0);
    EXPECT_EQ(eval("order"), "<i>");
}

TEST(ModsPaths, BaseAndFolderNames) {
    const std::pair<const char*, const char*> base[] = {{"a", "a"}, {"dir/a.lua", "a.lua"}, {"x\\y\\z", "z"},
        {"../secret", "secret"}, {"a..b", "a_b"}, {"..", "_"}, {"dir/", ""}, {"", ""}};
    for (const auto& c : base) EXPECT_EQ(get_basename(c.first), c.second) << c.first;
    const std::pair<const char*, const char*> dir[] = {{"a.lua", ""}, {"mods/m/main.lua", "mods/m"},
        {"mods\\m\\main.lua", "mods/m"}, {"../m/main.lua", "../m"}, {"/main.lua", ""}};
    for (const auto& c : dir) EXPECT_EQ(get_dirname(c.first), c.second) << c.first;
}

TEST(ModsEmbed, TableAndInflate) {
    const char* const names[] = {"mod_map.lua", "mod_api.lua", "mod_util.lua", "mod_json.lua", "mod_play.lua"};
    int k = 0;
    for (; mods_embed[k].name; k++) {
        ASSERT_LT(k, 5);
        EXPECT_STREQ(mods_embed[k].name, names[k]);
        std::string text = _mods_embed_decode(mods_embed[k].data, mods_embed[k].data_size);
        EXPECT_EQ(static_cast<int>(text.size()), mods_embed[k].size) << names[k];
        EXPECT_EQ(text.rfind("-- ", 0), 0u) << names[k];
    }
    EXPECT_EQ(k, 5);

    // A text longer than the buffer, and a stream that is no zlib, inflate to nothing.
    std::string big(MODS_EMBED_TEXT_MAX + 1, 'x');
    int packed_size = 0;
    unsigned char* packed =
        stbi_zlib_compress(reinterpret_cast<unsigned char*>(&big[0]), static_cast<int>(big.size()), &packed_size, 8);
    ASSERT_NE(packed, nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(_mods_embed_decode(packed, packed_size), "");
    const unsigned char junk[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(_mods_embed_decode(junk, sizeof(junk)), "");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("_mods_embed_decode(): zlib fail"), std::string::npos) << out;
    free(packed);
    // Exactly the buffer's size still fits.
    std::string full(MODS_EMBED_TEXT_MAX, 'y');
    packed = stbi_zlib_compress(reinterpret_cast<unsigned char*>(&full[0]), static_cast<int>(full.size()),
                                &packed_size, 8);
    EXPECT_EQ(_mods_embed_decode(packed, packed_size), full);
    free(packed);
}

}  // namespace
