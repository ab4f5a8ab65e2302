// The asset generator is deterministic: a fresh run writes, byte for byte, the files that the build's own
// run put into its data folder, so that a build is only remade when the generator changes and every
// machine ships the same pictures, fonts and sounds.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "user_folder_fixture.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs the generator into folder; its exit status, or -1 when it could not run.
int run_generator(const char* generator, const fs::path& folder) {
    std::string out = folder.string();
    char* argv[] = {const_cast<char*>(generator), &out[0], nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, generator, nullptr, nullptr, argv, environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(AssetGenerator, AFreshRunWritesTheBuildsFilesByteForByte) {
    const char* generator = getenv("ORVANE_ASSETGEN");
    const char* data = getenv("ORVANE_DATA");
    ASSERT_NE(generator, nullptr) << "ORVANE_ASSETGEN names the generator";
    ASSERT_NE(data, nullptr) << "ORVANE_DATA names the build's data folder";
    TempAppData temp("assetgen");
    fs::path fresh = temp.root / "nested" / "data";  // the generator makes the folders it needs
    ASSERT_EQ(run_generator(generator, fresh), 0);

    int files = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(fresh)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        fs::path relative = fs::relative(entry.path(), fresh);
        fs::path built = fs::path(data) / relative;
        ASSERT_TRUE(fs::is_regular_file(built)) << relative;
        EXPECT_TRUE(read_all(entry.path()) == read_all(built)) << relative << " differs between two runs";
    }
    // Pictures, fonts (description and page), sounds, music and the audio test tones.
    EXPECT_GT(files, 150);
    for (const char* name : {"ship.png", "font-outline.fnt", "font-outline.png", "sfx-hit.wav", "mus-menu.ogg",
                             "fixtures/tone-1000-48000.ogg"})
        EXPECT_TRUE(fs::is_regular_file(fresh / name)) << name;
}

}  // namespace
