// Server-driven file synchronisation over a private user folder and data folder: first sync, removal,
// refused names, texts that are no sync document, and what a crash between write and rename leaves.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "game.h"
#include "game_web.h"
#include "ryn_driver.h"
#include "ryn_json.h"
#include "test_files.h"
#include "user_folder_fixture.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every regular file of a folder with its contents, the log aside.
std::map<std::string, std::string> folder(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name != "ryncode.log") files[name] = read_file(entry.path());
    }
    return files;
}

class Sync : public testing::Test {
protected:
    void SetUp() override {
        driver_init(0);
        driver_set_gamename("sync");
        user = driver_doc_fname("");
        data = appdata.root / "data";
        fs::create_directories(data);
        driver_set_altdir(data.c_str());
        test_write_text(data / "datafile.png", "picture");
        game = std::make_unique<Game>();
    }
    void TearDown() override {
        _driver_file_save_hook = nullptr;
        driver_set_altdir(nullptr);
        game.reset();
        driver_deinit();
    }
    // Applies a sync text; returns the log.
    std::string apply(const std::string& text) {
        testing::internal::CaptureStdout();
        game_web_handle_sync(*game, text);
        return testing::internal::GetCapturedStdout();
    }

    TempAppData appdata{"sync"};
    fs::path user, data;
    std::unique_ptr<Game> game;
};

// Contents as the server sends them: "hello" is aGVsbG8=, "e" ZQ==, "x" eA==.
const char* kFirst =
    "{\"sync\":{\"a.txt\":1,\"b.txt\":2,\"local.txt\":1,\"datafile.png\":3,\"later.txt\":1},"
    "\"data\":{\"a.txt\":\"aGVsbG8=\",\"b.txt\":\"\",\"local.txt\":\"eA==\",\"datafile.png\":\"eA==\","
    "\"extra.txt\":\"ZQ==\"}}";

TEST_F(Sync, FirstSyncWritesWhatIsSentExceptFilesThatAlreadyExisted) {
    test_write_text(user / "local.txt", "mine");
    std::string out = apply(kFirst);
    std::map<std::string, std::string> expected = {
        {"a.txt", "hello"},
        {"b.txt", ""},
        {"local.txt", "mine"},   // the player's own file is kept
        {"extra.txt", "e"},      // sent but not listed: written, not kept in the list
        {"sync.dat", "{\"a.txt\":1,\"b.txt\":2,\"datafile.png\":-1,\"later.txt\":1,\"local.txt\":-1}"},
    };
    EXPECT_EQ(folder(user), expected);
    EXPECT_FALSE(fs::exists(user / "later.txt")) << "listed without contents: not written";
    EXPECT_EQ(read_file(data / "datafile.png"), "picture");
    EXPECT_NE(out.find("sync: ignore 'local.txt' already exists\n"), std::string::npos) << out;
    EXPECT_NE(out.find("sync: skipped 'datafile.png'\n"), std::string::npos) << out;
    EXPECT_NE(out.find("sync: adding 'a.txt' 5 bytes\n"), std::string::npos) << out;
    EXPECT_NE(out.find("sync: old = \n"), std::string::npos) << out;
    EXPECT_NE(out.find("sync: new = {\"a.txt\":1,"), std::string::npos) << out;
}

TEST_F(Sync, DroppedFilesAreRemovedButIgnoredOnesStay) {
    test_write_text(user / "local.txt", "mine");
    apply(kFirst);
    // a.txt updated, b.txt dropped, local.txt still listed, datafile.png and later.txt dropped, a.txt listed as 0 next.
    std::string out = apply("{\"sync\":{\"a.txt\":2,\"local.txt\":1},\"data\":{\"a.txt\":\"ZQ==\"}}");
    EXPECT_EQ(read_file(user / "a.txt"), "e");
    EXPECT_FALSE(fs::exists(user / "b.txt"));
    EXPECT_EQ(read_file(user / "local.txt"), "mine");
    EXPECT_EQ(read_file(data / "datafile.png"), "picture");
    EXPECT_NE(out.find("sync: removing 'b.txt'"), std::string::npos) << out;
    EXPECT_EQ(read_file(user / "sync.dat"), "{\"a.txt\":2,\"local.txt\":-1}");

    apply("{\"sync\":{\"a.txt\":0,\"local.txt\":1}}");
    EXPECT_FALSE(fs::exists(user / "a.txt"));
    EXPECT_EQ(read_file(user / "sync.dat"), "{\"local.txt\":-1}");

    // An empty list, as a server may write it: everything synchronised goes, the player's file stays.
    test_write_text(user / "sync.dat", "{\"extra.txt\":4,\"local.txt\":-1}");
    apply("{\"sync\":[],\"data\":[]}");
    EXPECT_FALSE(fs::exists(user / "extra.txt"));
    EXPECT_EQ(read_file(user / "local.txt"), "mine");
    EXPECT_EQ(read_file(user / "sync.dat"), "{}");
}

TEST_F(Sync, RefusedNamesAnywhereChangeNothing) {
    const std::string state = "{\"a.txt\":1}";
    const char* names[] = {"../x",        "a/b",          "a\\\\b",         "..",          "",
                           ".",           "sync.dat",       "settings-local.dat",
                           "settings-cloud.dat",          "receipts.dat",   "valid.dat",   "preboard.txt",
                           "ryncode.log", "save.bin"};
    for (const char* name : names) {
        for (int where = 0; where < 3; ++where) {
            for (const auto& entry : folder(user)) fs::remove(user / entry.first);
            test_write_text(user / "a.txt", "kept");
            test_write_text(user / "sync.dat", state);
            std::string key = std::string("\"") + name + "\"";
            std::string text;
            if (where == 0) text = "{\"sync\":{\"b.txt\":1," + key + ":1},\"data\":{\"b.txt\":\"ZQ==\"}}";
            if (where == 1) text = "{\"sync\":{\"b.txt\":1},\"data\":{\"b.txt\":\"ZQ==\"," + key + ":\"ZQ==\"}}";
            if (where == 2) {
                // The stored list itself holds the name.
                test_write_text(user / "sync.dat", "{\"a.txt\":1," + key + ":1}");
                text = "{\"sync\":{},\"data\":{\"b.txt\":\"ZQ==\"}}";
            }
            std::map<std::string, std::string> before = folder(user);
            std::string out = apply(text);
            EXPECT_EQ(folder(user), before) << name << " in " << where;
            EXPECT_NE(out.find("sync: invalid filename '"), std::string::npos) << name << " in " << where;
        }
    }
}

TEST_F(Sync, TextsThatAreNoSyncDocumentChangeNothing) {
    const char* texts[] = {"not json", "[1,2]", "\"text\"", "12", "{\"sync\":[1]}", "{\"sync\":\"x\"}",
                           "{\"sync\":{\"a.txt\":1}", "{\"sync\":{},\"data\":[\"ZQ==\"]}", "<dict instance at 0x1>"};
    test_write_text(user / "a.txt", "synced");
    test_write_text(user / "sync.dat", "{\"a.txt\":1}");
    std::map<std::string, std::string> before = folder(user);
    for (const char* text : texts) {
        std::string out = apply(text);
        EXPECT_EQ(folder(user), before) << text;
        EXPECT_NE(out.find("sync: not a sync document, nothing changed\n"), std::string::npos) << text << out;
    }
    // An empty text is no reply at all: not even "sync.dat" is made.
    fs::remove(user / "sync.dat");
    EXPECT_EQ(apply(""), "");
    EXPECT_FALSE(fs::exists(user / "sync.dat"));
}

// A process killed after writing the new list and before its rename leaves the old list whole.
TEST_F(Sync, CrashBetweenWriteAndRenameLeavesTheOldList) {
    const std::string old_state = "{\"a.txt\":1,\"b.txt\":1}";
    test_write_text(user / "sync.dat", old_state);
    test_write_text(user / "a.txt", "one");
    test_write_text(user / "b.txt", "two");
    const std::string text = "{\"sync\":{\"a.txt\":2},\"data\":{\"a.txt\":\"ZQ==\"}}";

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        _driver_file_save_hook = [](const char*, const char* path) {
            if (std::string(path).find("sync.dat") != std::string::npos) _exit(7);
        };
        testing::internal::CaptureStdout();
        game_web_handle_sync(*game, text);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 7) << "the process ended between write and rename";
    EXPECT_EQ(read_file(user / "sync.dat"), old_state);
    EXPECT_EQ(read_file(user / "a.txt"), "e") << "files before the list are whole";

    apply(text);
    EXPECT_EQ(read_file(user / "sync.dat"), "{\"a.txt\":2}");
    EXPECT_FALSE(fs::exists(user / "b.txt"));
    var list;
    EXPECT_EQ(json_decode(list, read_file(user / "sync.dat").c_str(), 100), 0);
}

TEST(SyncNames, TheNameTest) {
    struct Case {
        std::string name;
        bool ok;
    } cases[] = {
        {"mod.lua", true},      {"a..b", false},        {"a/b", false},      {"a\\b", false},
        {".hidden", true},      {"sync.dat.old", true}, {"SYNC.DAT", true},  {"x.bin", false},
        {std::string("a\0b", 3), false},                {"ryncode.log", false},
        {"ryncode.log.1", false},                        {"news.txt.Ab12cD.4242.tmp", false},
        {"news.txt.Ab12cD.tmp", true},                   {"news.Ab1cD.4242.tmp", true},
        {"round-reports-7000.json", false},              {"round-reports-.json", false},
        {"round-reports-7000.txt", true},                {"my-round-reports-7000.json", true},
        {".bin", false},                                 {"bin", true},
    };
    testing::internal::CaptureStdout();
    for (const Case& c : cases) EXPECT_EQ(sync_fname_ok(c.name), c.ok) << c.name;
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("sync: invalid filename 'a..b'\n"), std::string::npos) << out;
    var list = var(4, 0);
    list["a"] = var(2.5);
    EXPECT_EQ(sync_get_value(list, "a"), 2.5f);
    EXPECT_EQ(sync_get_value(list, "b"), 0.0f);
    EXPECT_FALSE(list.__has__(var("b"))) << "reading does not add";
}

}  // namespace
