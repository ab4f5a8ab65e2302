// Server-driven file synchronisation over a private user folder and data folder: first sync, removal,
// refused names, texts that are no sync document, and what a crash between write and rename leaves;
// the list kept held to what a login sends back; a stop in the middle of a list, lists given while one
// is applied, and one folder sync per list.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "game.h"
#include "game_web.h"
#include "game_web_sync.h"
#include "load_proof.h"
#include "ryn_driver.h"
#include "ryn_base64.h"
#include "ryn_json.h"
#include "ryn_temp_name.h"
#include "sync_name.h"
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
        game_web_sync_wait();
        _driver_file_save_hook = nullptr;
        _driver_folder_sync_hook = nullptr;
        _game_web_sync_state_max = SYNC_STATE_SENT_MAX;
        _game_web_sync_checkpoint_ms = SYNC_CHECKPOINT_MS;
        driver_set_altdir(nullptr);
        game.reset();
        driver_deinit();
    }
    // Applies a sync text; returns the log.
    std::string apply(const std::string& text) {
        testing::internal::CaptureStdout();
        game_web_handle_sync(*game, text);
        game_web_sync_wait();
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
        {"sync.dat", "{\"a.txt\":1,\"b.txt\":2,\"datafile.png\":-1,\"later.txt\":1,\"local.txt\":-1}"},
    };
    EXPECT_EQ(folder(user), expected);
    EXPECT_FALSE(fs::exists(user / "later.txt")) << "listed without contents: not written";
    EXPECT_FALSE(fs::exists(user / "extra.txt")) << "sent but not listed: not written";
    EXPECT_NE(out.find("sync: contents for 1 files the list does not name are ignored\n"), std::string::npos) << out;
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

TEST_F(Sync, RefusedNamesInAListChangeNothing) {
    const std::string state = "{\"a.txt\":1}";
    const char* names[] = {"../x",        "a/b",          "a\\\\b",         "..",          "",
                           ".",           "sync.dat",       "settings-local.dat",
                           "settings-cloud.dat",          "receipts.dat",   "valid.dat",   "preboard.txt",
                           "ryncode.log", "save.bin"};
    for (const char* name : names) {
        for (int where = 0; where < 2; ++where) {
            for (const auto& entry : folder(user)) fs::remove(user / entry.first);
            test_write_text(user / "a.txt", "kept");
            test_write_text(user / "sync.dat", state);
            std::string key = std::string("\"") + name + "\"";
            std::string text;
            if (where == 0) text = "{\"sync\":{\"b.txt\":1," + key + ":1},\"data\":{\"b.txt\":\"ZQ==\"}}";
            if (where == 1) text = "{\"sync\":{\"b.txt\":1},\"data\":{\"b.txt\":\"ZQ==\"," + key + ":\"ZQ==\"}}";
            std::map<std::string, std::string> before = folder(user);
            std::string out = apply(text);
            EXPECT_EQ(folder(user), before) << name << " in " << where;
            EXPECT_NE(out.find("sync: invalid filename '"), std::string::npos) << name << " in " << where;
        }
    }
}

// A stored list that names a file by a name refused now (an older game's, or one never allowed) does
// not refuse the next list: the name leaves the list, and whatever file it names stays as it is, even
// one of the program's own, even when the new list no longer names it.
TEST_F(Sync, RefusedNamesInTheStoredListAreDroppedAndTheirFilesLeft) {
    struct Case {
        std::string key;   // the name as "sync.dat" holds it, JSON-escaped where needed
        std::string file;  // the file it names, from the user folder; empty for none
    } cases[] = {
        {"../x", "../x"},
        {"a/b", "a/b"},
        {"a\\\\b", "a\\b"},
        {"..", ""},
        {"", ""},
        {".", ""},
        {"sync.dat", ""},
        {"settings-local.dat", "settings-local.dat"},
        {"settings-cloud.dat", "settings-cloud.dat"},
        {"receipts.dat", "receipts.dat"},
        {"valid.dat", "valid.dat"},
        {"preboard.txt", "preboard.txt"},
        {"save.bin", "save.bin"},
        {"round-reports-7000.json", "round-reports-7000.json"},
        {"caf\xe9.txt", "caf\xe9.txt"},                  // Latin-1, no UTF-8
        {"left\xe2\x80\x8e.txt", "left\xe2\x80\x8e.txt"},  // U+200E
        {"nel\xc2\x85.txt", "nel\xc2\x85.txt"},          // U+0085
        {"ls\xe2\x80\xa8.txt", "ls\xe2\x80\xa8.txt"},      // U+2028
    };
    for (const Case& c : cases) {
        for (const auto& entry : folder(user)) fs::remove(user / entry.first);
        fs::remove_all(user / "a");
        test_write_text(user / "a.txt", "listed");
        if (!c.file.empty()) {
            fs::create_directories((user / c.file).parent_path());
            test_write_text(user / c.file, "theirs");
        }
        test_write_text(user / "sync.dat", "{\"a.txt\":1,\"" + c.key + "\":1}");
        std::string out = apply("{\"sync\":{\"b.txt\":1},\"data\":{\"b.txt\":\"ZQ==\"}}");
        EXPECT_EQ(read_file(user / "sync.dat"), "{\"b.txt\":1}") << c.key << "\n" << out;
        EXPECT_EQ(read_file(user / "b.txt"), "e") << c.key;
        EXPECT_FALSE(fs::exists(user / "a.txt")) << c.key << ": listed before, not now: removed";
        if (!c.file.empty()) {
            EXPECT_EQ(read_file(user / c.file), "theirs") << c.key;
        }
        EXPECT_NE(out.find("sync: sync.dat lists 1 names now refused, from '"), std::string::npos) << c.key << "\n" << out;
        EXPECT_EQ(out.find("invalid filename"), std::string::npos) << c.key << "\n" << out;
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
        game_web_sync_wait();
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

// A list of count files "<prefix>NNN.txt" at version, each with its own contents when sent.
std::string numbered_list(const std::string& prefix, int count, int version, bool sent) {
    var list(4, 0), data(4, 0);
    for (int i = 0; i < count; i++) {
        char name[64];
        snprintf(name, sizeof(name), "%s%03d.txt", prefix.c_str(), i);
        list[static_cast<const char*>(name)] = var(version);
        std::string contents = std::string(name) + " v" + std::to_string(version);
        if (sent) data[static_cast<const char*>(name)] = var(base64_encode(reinterpret_cast<const unsigned char*>(contents.data()),
                                                 static_cast<unsigned int>(contents.size())));
    }
    var doc(4, 0);
    doc["sync"] = list;
    doc["data"] = data;
    return json_encode(doc);
}

// The bound by hand: an entry "a.txt":1 goes as %22a%2etxt%22%3a1%2c, 20 bytes; with -1 (%2d1) or a
// seven-digit version 23 or 26, "own.txt":-1 25; the braces take 6. Contents: "A" QQ, "B" Qg, "C" Qw, "M2" TTI, "M9" TTk.
TEST_F(Sync, TheListKeptFitsTheBoundFilesAlreadyThereFirst) {
    struct Case {
        const char* label;
        size_t max;
        std::string state;                            // "sync.dat" before
        std::map<std::string, std::string> there;     // files before
        std::string list;
        std::map<std::string, std::string> expected;  // every file after, "sync.dat" too
    } cases[] = {
        {"new names past the bound are refused; the file already there is updated though it sorts last",
         66,
         "{\"m.txt\":1}",
         {{"m.txt", "M1"}},
         "{\"sync\":{\"a.txt\":1,\"b.txt\":1,\"c.txt\":1,\"m.txt\":2},"
         "\"data\":{\"a.txt\":\"QQ\",\"b.txt\":\"Qg\",\"c.txt\":\"Qw\",\"m.txt\":\"TTI\"}}",
         {{"a.txt", "A"}, {"b.txt", "B"}, {"m.txt", "M2"}, {"sync.dat", "{\"a.txt\":1,\"b.txt\":1,\"m.txt\":2}"}}},
        {"a new version that does not fit keeps the file at its old one",
         30,
         "{\"m.txt\":1}",
         {{"m.txt", "M1"}},
         "{\"sync\":{\"a.txt\":1,\"m.txt\":1234567},\"data\":{\"a.txt\":\"QQ\",\"m.txt\":\"TTk\"}}",
         {{"m.txt", "M1"}, {"sync.dat", "{\"m.txt\":1}"}}},
        {"an older game's list past the bound loses its last files",
         46,
         "{\"a.txt\":1,\"b.txt\":1,\"c.txt\":1}",
         {{"a.txt", "A"}, {"b.txt", "B"}, {"c.txt", "C"}},
         "{\"sync\":{\"a.txt\":1,\"b.txt\":1,\"c.txt\":1}}",
         {{"a.txt", "A"}, {"b.txt", "B"}, {"sync.dat", "{\"a.txt\":1,\"b.txt\":1}"}}},
        {"a player's own file is listed as -1 within the bound; what does not fit is left alone",
         31,
         "",
         {{"own.txt", "mine"}, {"zed.txt", "theirs"}},
         "{\"sync\":{\"own.txt\":1,\"zed.txt\":1},\"data\":{\"own.txt\":\"QQ\",\"zed.txt\":\"QQ\"}}",
         {{"own.txt", "mine"}, {"zed.txt", "theirs"}, {"sync.dat", "{\"own.txt\":-1}"}}},
    };
    for (const Case& c : cases) {
        for (const auto& entry : folder(user)) fs::remove(user / entry.first);
        for (const auto& file : c.there) test_write_text(user / file.first, file.second);
        if (!c.state.empty()) test_write_text(user / "sync.dat", c.state);
        _game_web_sync_state_max = c.max;
        apply(c.list);
        EXPECT_EQ(folder(user), c.expected) << c.label;
    }
}

TEST_F(Sync, TheListSentIsHeldToTheBound) {
    struct Case {
        const char* label;
        size_t max;
        const char* state;  // null: no "sync.dat"
        std::string sent;
    } cases[] = {
        {"none", 46, nullptr, ""},
        {"within the bound, as it is", 60, "{ \"b.txt\":1, \"a.txt\":1 }", "{ \"b.txt\":1, \"a.txt\":1 }"},
        {"past it, the entries that fit in name order", 46, "{\"a.txt\":1,\"bb.txt\":1,\"c.txt\":1}",
         "{\"a.txt\":1,\"c.txt\":1}"},
        {"past it and unreadable, nothing", 10, "{\"a.txt\":1,", ""},
    };
    for (const Case& c : cases) {
        fs::remove(user / "sync.dat");
        if (c.state) test_write_text(user / "sync.dat", c.state);
        _game_web_sync_state_max = c.max;
        testing::internal::CaptureStdout();
        EXPECT_EQ(game_web_sync_state(), c.sent) << c.label;
        testing::internal::GetCapturedStdout();
    }
}

// At the real bound: names of 36 letters and digits take 42 bytes as sent, version 1 one more, the
// colon and comma 6; (983,040 - 6) / 49 = 20,061 entries fit. Listed without contents, nothing is written.
TEST_F(Sync, AListPastTheRealBoundKeepsWhatALoginCarries) {
    var list(4, 0);
    for (int i = 0; i < 24000; i++) {
        char name[64];
        snprintf(name, sizeof(name), "f%05d%030d", i, 0);
        list[static_cast<const char*>(name)] = var(1);
    }
    var doc(4, 0);
    doc["sync"] = list;
    std::string out = apply(json_encode(doc));
    var kept;
    std::string saved = read_file(user / "sync.dat");
    ASSERT_EQ(json_decode(kept, saved.c_str(), static_cast<int>(saved.size())), 0);
    EXPECT_EQ(kept.__len__(), 20061);
    EXPECT_TRUE(kept.__has__(var("f20060" + std::string(30, '0'))));
    EXPECT_FALSE(kept.__has__(var("f20061" + std::string(30, '0'))));
    EXPECT_LE(WebRequest::urlencode(saved).size(), SYNC_STATE_SENT_MAX);
    EXPECT_NE(out.find("sync: 3939 files past what the list may hold are refused, from 'f20061"), std::string::npos);
    EXPECT_EQ(game_web_sync_state(), saved);
}

// A stop in the middle of a list: it returns at once, leaves only whole files, and "sync.dat" names
// exactly what is on disk; the same list given again then completes it.
TEST_F(Sync, AStopMidListLeavesWholeFilesAndTheListOfWhatIsThere) {
    test_write_text(user / "kept.txt", "kept v1");
    test_write_text(user / "sync.dat", "{\"kept.txt\":1}");
    std::string list = numbered_list("n", 120, 3, true);
    // kept.txt is dropped by the list: removed only after every file is written.
    static std::atomic<int> saves{0};
    saves = 0;
    _driver_file_save_hook = [](const char*, const char*) {
        saves++;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    testing::internal::CaptureStdout();
    game_web_handle_sync(*game, list);
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (saves < 12 && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // In the CPU time of this process, its writers too, which a busy machine does not stretch.
    double asked = load_proof::process_cpu_seconds();
    game_web_sync_stop(*game);
    double took = load_proof::process_cpu_seconds() - asked;
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_LT(took, 2.0) << "a stop waits only for the files being written: CPU seconds";
    EXPECT_FALSE(game_web_sync_busy());
    EXPECT_NE(out.find("sync: stopped while writing"), std::string::npos) << out;

    std::map<std::string, std::string> files = folder(user);
    var saved;
    ASSERT_EQ(json_decode(saved, files["sync.dat"].c_str(), static_cast<int>(files["sync.dat"].size())), 0);
    int written = 0;
    for (const auto& file : files) {
        EXPECT_EQ(ryn_temp_name_pid(file.first.c_str()), 0) << "a temporary file left: " << file.first;
        if (file.first == "sync.dat" || file.first == "kept.txt") continue;
        EXPECT_EQ(file.second, file.first + " v3") << "whole";
        EXPECT_EQ(sync_get_value(saved, file.first), 3.0f) << file.first << " is there, so it is listed";
        written++;
    }
    EXPECT_GT(written, 0);
    EXPECT_LT(written, 120) << "the stop came before the end";
    EXPECT_EQ(saved.__len__(), written + 1) << files["sync.dat"];
    EXPECT_EQ(files["kept.txt"], "kept v1");
    EXPECT_EQ(sync_get_value(saved, "kept.txt"), 1.0f) << "still there, still listed";

    _driver_file_save_hook = nullptr;
    apply(list);
    files = folder(user);
    EXPECT_EQ(files.size(), 121u);
    EXPECT_EQ(files.count("kept.txt"), 0u);
    EXPECT_EQ(files["n119.txt"], "n119.txt v3");
    var list_doc;
    ASSERT_EQ(json_decode(list_doc, list.c_str(), static_cast<int>(list.size())), 0);
    EXPECT_EQ(files["sync.dat"], json_encode(list_doc["sync"]));
}

// A process killed in the middle of a long list: the list saved meanwhile names only files that are
// there, whole, at the version written, so the next login asks for the others and nothing is taken
// for a file of the player's own.
TEST_F(Sync, ACrashMidListLeavesAListOfFilesThatAreThere) {
    std::string list = numbered_list("k", 150, 4, true);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        _game_web_sync_checkpoint_ms = 100;
        static std::atomic<int> saves{0};
        _driver_file_save_hook = [](const char*, const char* path) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (std::string(path).find("sync.dat") == std::string::npos && ++saves == 100) _exit(9);
        };
        testing::internal::CaptureStdout();
        game_web_handle_sync(*game, list);
        game_web_sync_wait();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 9) << "killed in the middle of the list";

    std::map<std::string, std::string> files = folder(user);
    ASSERT_EQ(files.count("sync.dat"), 1u) << "saved at least once meanwhile";
    var saved;
    ASSERT_EQ(json_decode(saved, files["sync.dat"].c_str(), static_cast<int>(files["sync.dat"].size())), 0);
    EXPECT_GT(saved.__len__(), 0);
    EXPECT_LT(saved.__len__(), 100);
    var key, value;
    for (var it(saved.__iter__()); it.__pair__(key, value);) {
        std::string name = key.__str__();
        EXPECT_EQ(value.__num__(), 4) << name;
        EXPECT_EQ(files[name], name + " v4") << name << " is listed, so it is there";
    }
    // The next start sweeps the killed writers' temporary files; the next list completes the rest.
    driver_doc_sweep();
    std::string out = apply(list);
    EXPECT_EQ(out.find("already exists"), std::string::npos) << "no file written before is taken for the player's own";
    files = folder(user);
    EXPECT_EQ(files.size(), 151u);
    EXPECT_EQ(files["k149.txt"], "k149.txt v4");
    var list_doc;
    ASSERT_EQ(json_decode(list_doc, list.c_str(), static_cast<int>(list.size())), 0);
    EXPECT_EQ(files["sync.dat"], json_encode(list_doc["sync"])) << "every file listed, none as the player's";
}

// Lists given while one is applied wait for it, the newest replacing one that waits: never two at
// once, and the last list is what stays.
TEST_F(Sync, ListsGivenWhileOneIsAppliedFollowIt) {
    _driver_file_save_hook = [](const char*, const char*) { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
    testing::internal::CaptureStdout();
    game_web_handle_sync(*game, numbered_list("a", 60, 1, true));
    game_web_handle_sync(*game, numbered_list("b", 5, 1, true));
    game_web_handle_sync(*game, numbered_list("c", 5, 1, true));
    game_web_sync_wait();
    std::string out = testing::internal::GetCapturedStdout();
    std::map<std::string, std::string> files = folder(user);
    EXPECT_EQ(files.size(), 6u);
    EXPECT_EQ(files["c004.txt"], "c004.txt v1");
    EXPECT_EQ(files["sync.dat"], "{\"c000.txt\":1,\"c001.txt\":1,\"c002.txt\":1,\"c003.txt\":1,\"c004.txt\":1}");
    EXPECT_NE(out.find("sync: a list is being applied, this one follows it\n"), std::string::npos) << out;
    EXPECT_NE(out.find("sync: a newer list replaces the one waiting\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("sync: adding 'b000.txt'"), std::string::npos) << "the replaced list is never applied";
    size_t first_done = out.find("sync: new = {\"a000.txt\":1");
    size_t second_start = out.find("sync: old = {\"a000.txt\":1");
    ASSERT_NE(first_done, std::string::npos);
    ASSERT_NE(second_start, std::string::npos);
    EXPECT_LT(first_done, second_start) << "the next list starts from the first one's result";
    EXPECT_EQ(out.find("sync: adding 'a", second_start), std::string::npos);
}

// One folder sync for a list of 40 files, and the files have the mode any save gives.
TEST_F(Sync, TheFolderIsSyncedOncePerList) {
    static std::vector<std::string> synced;
    synced.clear();
    _driver_folder_sync_hook = [](const char* folder, int result) {
        EXPECT_EQ(result, 0);
        synced.push_back(folder);
    };
    apply(numbered_list("s", 40, 1, true));
    EXPECT_EQ(folder(user).size(), 41u);
    ASSERT_EQ(synced.size(), 1u);
    EXPECT_EQ(synced[0] + "/", user.string());
    // Written as any save is, by the umask, which the writers leave as it is.
    mode_t mask = umask(0);
    umask(mask);
    struct stat st;
    ASSERT_EQ(stat((user / "s000.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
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
        // Whatever would start a log line of its own or turn how a line reads.
        {"a\nb", false},        {"a\rb", false},         {"\tx", false},     {"a\x01", false},
        {"a\x1b[2J", false},    {"a\x7f", false},        {"a\xc2\x85", false},  // DEL, C1's NEL
        {"a\xe2\x80\xaez", false},  {"a\xe2\x80\xaaz", false},  {"a\xe2\x81\xa6z", false},  // U+202E, U+202A, U+2066
        {"a\xe2\x81\xa9z", false},  {"a\xe2\x80\x8ez", false},  {"a\xe2\x80\x8fz", false},  // U+2069, U+200E, U+200F
        {"a\xd8\x9cz", false},  {"a\xe2\x80\xa8z", false},  {"a\xe2\x80\xa9z", false},  // U+061C, U+2028, U+2029
        // Not UTF-8: a stray byte, a cut sequence, an overlong "/", a surrogate, past U+10FFFF.
        {"a\xffz", false},      {"a\xe2\x80", false},     {"a\xc0\xafz", false}, {"a\xed\xa0\x80z", false},
        {"a\xf4\x90\x80\x80z", false},
        // Letters of any script, and the marks next to the refused ones, are names like any other.
        {"caf\xc3\xa9.txt", true}, {"\xe6\x97\xa5\xe6\x9c\xac.txt", true}, {"a\xe2\x80\x8dz", true},  // U+200D
        {"a\xe2\x80\xafz", true}, {"a\xe2\x81\xaaz", true}, {"\xf0\x9f\x9a\x80.txt", true},     // U+202F, U+206A, U+1F680
    };
    testing::internal::CaptureStdout();
    for (const Case& c : cases) EXPECT_EQ(sync_fname_ok(c.name), c.ok) << c.name;
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("sync: invalid filename 'a..b'\n"), std::string::npos) << out;
    EXPECT_NE(out.find("sync: invalid filename 'a\\x0ab'\n"), std::string::npos) << "the log shows a name escaped";
    EXPECT_EQ(out.find("\x1b"), std::string::npos);
    var list = var(4, 0);
    list["a"] = var(2.5);
    EXPECT_EQ(sync_get_value(list, "a"), 2.5f);
    EXPECT_EQ(sync_get_value(list, "b"), 0.0f);
    EXPECT_FALSE(list.__has__(var("b"))) << "reading does not add";
}

// Contents sent for names the list does not hold are never written, however many: not over the
// player's own file, not as files no list would remove. One log line counts them.
TEST_F(Sync, ContentsForNamesTheListDoesNotHoldAreIgnored) {
    test_write_text(user / "u000007.txt", "mine");
    var data(4, 0);
    for (int i = 0; i < 100000; i++) {
        char name[32];
        snprintf(name, sizeof(name), "u%06d.txt", i);
        data[static_cast<const char*>(name)] = var("ZQ==");
    }
    data["a.txt"] = var("aGVsbG8=");
    var doc(4, 0);
    doc["sync"] = var(4, 0);
    doc["sync"]["a.txt"] = var(1);
    doc["data"] = data;
    std::string out = apply(json_encode(doc));
    std::map<std::string, std::string> expected = {
        {"a.txt", "hello"}, {"u000007.txt", "mine"}, {"sync.dat", "{\"a.txt\":1}"}};
    EXPECT_EQ(folder(user), expected);
    size_t line = out.find("sync: contents for 100000 files the list does not name are ignored\n");
    EXPECT_NE(line, std::string::npos) << out.substr(0, 2000);
    EXPECT_EQ(out.find("u0000"), std::string::npos) << "no line per file";
    EXPECT_LT(out.size(), 4000u);
}

// "sync.dat" that cannot be replaced (a folder took its name): the failure is logged, never followed
// by the line of a list saved; the files stay unlisted, so the next login sends them again.
TEST_F(Sync, AFailedSaveOfTheListIsLoggedAsOne) {
    fs::create_directories(user / "sync.dat");
    std::string out = apply("{\"sync\":{\"a.txt\":1},\"data\":{\"a.txt\":\"ZQ==\"}}");
    EXPECT_NE(out.find("sync: sync.dat not saved, the one before stays\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("sync: new = "), std::string::npos) << out;
    EXPECT_TRUE(fs::is_directory(user / "sync.dat"));
    for (const auto& entry : fs::directory_iterator(user))
        EXPECT_EQ(ryn_temp_name_pid(entry.path().filename().c_str()), 0) << entry.path();
}

// The CPU time this process has used: the work a stop takes, which on a loaded machine the wall clock
// would mix with the other programs' turns.
double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A list of 2,000,000 names (a 30 MB login) is read, checked and bounded with the stop flag looked at
// throughout: a stop given while it is read, while its names are checked or while it is bound ends it
// within a second or two of work, nothing changed. Each stop waits for its point of the list, not for
// a time.
TEST_F(Sync, AStopWhileAHugeListIsReadEndsItSoon) {
    const int names = 2000000;
    test_write_text(user / "sync.dat", "{\"kept.txt\":1}");
    test_write_text(user / "kept.txt", "kept");
    std::string text = "{\"sync\":{";
    text.reserve(names * 14 + 64);
    char entry[32];
    for (int i = 0; i < names; i++) {
        snprintf(entry, sizeof(entry), "%s\"f%07d\":1", i ? "," : "", i);
        text += entry;
    }
    text += "}}";
    std::map<std::string, std::string> before = folder(user);
    struct Case {
        const char* when;
        long long walked;  // names walked by the checks before the stop; 0: at once
    } cases[] = {
        {"while it is read", 0},
        {"while its names are checked", 1},
        // The names check walks the 2,000,000 names once; the bound walks them again.
        {"while it is bound", names + names / 2},
    };
    for (const Case& c : cases) {
        long long start = _game_web_sync_walked.load();
        testing::internal::CaptureStdout();
        auto given = std::chrono::steady_clock::now();
        game_web_handle_sync(*game, text);
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (c.walked > 0 && _game_web_sync_walked.load() - start < c.walked && game_web_sync_busy() &&
               std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        long long walked = _game_web_sync_walked.load() - start;
        auto asked = std::chrono::steady_clock::now();
        double cpu_asked = cpu_seconds();
        game_web_sync_stop(*game);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        double worked = cpu_seconds() - cpu_asked;
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_GE(walked, c.walked) << c.when << ": the list ended before its point";
        EXPECT_LT(worked, 2.0) << c.when << ": CPU seconds from the stop to the end";
        EXPECT_NE(out.find("sync: stopped before writing, nothing changed\n"), std::string::npos)
            << c.when << ": " << out.substr(0, 2000);
        EXPECT_EQ(folder(user), before) << c.when;
        printf("%s: stopped %.2f s after it was given, %lld names walked; ended %.2f s (%.2f CPU s) after the stop\n",
               c.when, std::chrono::duration<double>(asked - given).count(), walked, took, worked);
    }
}

// Bounding a long list takes time in proportion to its length: 400,000 new names past the bound.
TEST_F(Sync, ALongListIsBoundInLinearTime) {
    std::string text = "{\"sync\":{";
    char entry[32];
    for (int i = 0; i < 400000; i++) {
        snprintf(entry, sizeof(entry), "%s\"f%07d\":1", i ? "," : "", i);
        text += entry;
    }
    text += "}}";
    double start = cpu_seconds();
    std::string out = apply(text);
    double took = cpu_seconds() - start;
    // Names of 8 letters take 21 bytes as sent: (983,040 - 6) / 21 = 46,811 fit.
    EXPECT_NE(out.find("sync: 353189 files past what the list may hold are refused, from 'f0046811' on\n"),
              std::string::npos) << out.substr(0, 2000);
    // One by one, taking refused names out took 10 s of CPU for 100,000 names.
    EXPECT_LT(took, 20.0) << "CPU seconds";
    printf("400,000 names bound in %.2f s of CPU\n", took);
}

}  // namespace
