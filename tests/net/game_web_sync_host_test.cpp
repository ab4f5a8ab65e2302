// The game's file sync against the real orvane-web started with -sync on a folder of more files than
// a login can send back the list of (2,000 files of 200-byte names: some 1.2 MB as sent, past the
// host's 1 MiB body limit): the game places what fits, and the logins after it, and after an older
// game's list of them all, are not refused.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "game_web_sync.h"
#include "ryn_json.h"
#include "ryn_web.h"
#include "sync_name.h"
#include "user_folder_fixture.h"
#include "web_host_fixture.h"
#include "web_login_game.h"

namespace fs = std::filesystem;

namespace {

const int kFiles = 2000;

std::string offered_name(int i) {
    char head[16];
    snprintf(head, sizeof(head), "f%04d", i);
    return std::string(head) + std::string(191, '-') + ".txt";
}

std::string offered_contents(int i) { return "offered file " + std::to_string(i); }

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class SyncHost : public testing::Test {
protected:
    void SetUp() override {
        offered = appdata.root / "offered";
        fs::create_directories(offered);
        for (int i = 0; i < kFiles; i++) std::ofstream(offered / offered_name(i)) << offered_contents(i);
        host = std::make_unique<WebHostProcess>(appdata.root, std::vector<std::string>{"-sync", offered.string()});
        ASSERT_NE(host->port, 0);
        web.start(host->port);
        user = web.user;
    }
    void TearDown() override { web.stop(); }
    // A guest login and the list it brings, applied; true when the host took it.
    bool log_in() {
        last_log = web.log_in(30);
        return web.game->settings.user_id[0] != 0 && last_log.find("Request too large.") == std::string::npos;
    }
    // The offered files in the user folder, by name; each must be whole.
    std::set<std::string> placed() {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(user)) {
            std::string name = entry.path().filename().string();
            if (name.compare(0, 1, "f") != 0 || name.size() != offered_name(0).size()) continue;
            int i = atoi(name.c_str() + 1);
            EXPECT_EQ(read_file(entry.path()), offered_contents(i)) << name;
            names.insert(name);
        }
        return names;
    }
    // "sync.dat": its names, and its size as a login sends it.
    std::set<std::string> listed(size_t* sent_size) {
        std::string text = read_file(user / SYNC_STATE_FILE);
        *sent_size = WebRequest::urlencode(text).size();
        var list;
        std::set<std::string> names;
        if (json_decode(list, text.c_str(), static_cast<int>(text.size())) != 0) return names;
        var key, value;
        for (var it(list.__iter__()); it.__pair__(key, value);) {
            EXPECT_GT(value.__num__(), 0) << key.__str__();
            names.insert(key.__str__());
        }
        return names;
    }

    TempAppData appdata{"sync-host"};
    fs::path offered, user;
    std::unique_ptr<WebHostProcess> host;
    WebLoginGame web;
    std::string last_log;
};

TEST_F(SyncHost, TheListOfEveryOfferedFileIsTooLargeForTheHost) {
    var all(4, 0);
    for (int i = 0; i < kFiles; i++) all[offered_name(i).c_str()] = var(1);
    std::string body = "sync=" + WebRequest::urlencode(json_encode(all)) + "&friends=&rdata=";
    ASSERT_GT(body.size(), SYNC_LOGIN_BODY_MAX);
    WebHostReply reply =
        web_host_fetch(host->port, web_host_query({"", "", "", "", "00112233445566778899aabbccddeeff"}, "login"), body);
    EXPECT_TRUE(reply.x_error == "Request too large." || reply.status == 413) << reply.status << " " << reply.x_error;
}

TEST_F(SyncHost, LoginsAfterALongListAreTaken) {
    ASSERT_TRUE(log_in()) << last_log.substr(0, 2000);
    size_t sent = 0;
    std::set<std::string> names = listed(&sent);
    EXPECT_LE(sent, SYNC_STATE_SENT_MAX);
    EXPECT_GT(names.size(), 1500u) << "as many as fit";
    EXPECT_LT(names.size(), static_cast<size_t>(kFiles));
    EXPECT_EQ(placed(), names) << "the list names what is on disk";
    EXPECT_NE(last_log.find("files past what the list may hold are refused"), std::string::npos);

    for (int round = 0; round < 2; round++) {
        ASSERT_TRUE(log_in()) << "login " << round + 2;
        EXPECT_EQ(listed(&sent), names);
        EXPECT_EQ(placed(), names);
    }
}

TEST_F(SyncHost, AnOlderGamesListOfEveryFileDoesNotLockThePlayerOut) {
    // As an older game left it: every offered file placed and listed.
    var all(4, 0);
    for (int i = 0; i < kFiles; i++) {
        all[offered_name(i).c_str()] = var(1);
        std::ofstream(user / offered_name(i)) << offered_contents(i);
    }
    std::string text = json_encode(all);
    std::ofstream(user / SYNC_STATE_FILE) << text;
    ASSERT_GT(WebRequest::urlencode(text).size(), SYNC_LOGIN_BODY_MAX);

    ASSERT_TRUE(log_in()) << last_log.substr(0, 2000);
    size_t sent = 0;
    std::set<std::string> names = listed(&sent);
    EXPECT_LE(sent, SYNC_STATE_SENT_MAX);
    EXPECT_GT(names.size(), 1500u);
    EXPECT_EQ(placed(), names) << "the files past the list are gone, the others listed at the host's version";
    ASSERT_TRUE(log_in());
    EXPECT_EQ(listed(&sent), names);
}

}  // namespace
