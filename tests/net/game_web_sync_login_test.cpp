// The game's login and file sync over many logins against a stand-in web host on 127.0.0.1: a stored
// list an older game left, naming files by names refused now, does not stop the lists after it; and the
// memory the reading of long lists took is not kept login after login.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "game.h"
#include "game_settings.h"
#include "game_web.h"
#include "game_web_sync.h"
#include "misbehaving_web_host.h"  // loopback_listener
#include "net_program_fixture.h"
#include "ryn_base64.h"
#include "ryn_driver.h"
#include "ryn_json.h"
#include "ryn_social.h"
#include "ryn_web.h"
#include "sync_name.h"
#include "user_folder_fixture.h"
#include "web_login_game.h"

#if defined(__SANITIZE_ADDRESS__)
#define SYNC_LOGINS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SYNC_LOGINS_ASAN 1
#endif
#endif
#ifdef SYNC_LOGINS_ASAN
// Freed memory is reused soon instead of held back, so that resident memory shows what is kept.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=4"; }
#endif

namespace fs = std::filesystem;

namespace {

using net_program::read_file;

std::string base64(const std::string& text) {
    return base64_encode(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned>(text.size()));
}

// A login reply carrying the sync document doc, which its body holds as a JSON string.
std::string login_reply(const std::string& doc) {
    std::string body = "{\"sync\":" + json_encode(var(doc)) + "}";
    return "HTTP/1.0 200 OK\r\nX-Response: OK\r\nX-Type: login\r\nX-UID: g7\r\nX-Name: Syncer\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The process's resident memory in kB.
long resident_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0) return atol(line.c_str() + 6);
    return -1;
}

// The web host's part in a login, one connection at a time: reads a request whole and answers a
// login with the reply set, anything else with an empty accepted reply. Sends from the reply as it is,
// so that a long one costs no copies.
class StandInHost {
public:
    StandInHost() {
        listener = loopback_listener(16, &port);
        thread = std::thread([this] { serve(); });
    }
    ~StandInHost() {
        stop = true;
        thread.join();
        close(listener);
    }
    void set_login_reply(const std::string& reply) {
        std::lock_guard<std::mutex> hold(mutex);
        login = std::make_shared<const std::string>(reply);
    }
    int port = 0;

private:
    // The request's head, read until its body is whole, the peer closes or 5 s pass.
    static std::string read_head(int peer) {
        std::string text;
        size_t head_end = std::string::npos, length = 0;
        std::vector<char> buf(64 * 1024);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until) {
            if (head_end != std::string::npos && text.size() >= head_end + 4 + length) break;
            pollfd p{peer, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            ssize_t got = recv(peer, buf.data(), buf.size(), 0);
            if (got <= 0) break;
            size_t from = text.size() > 3 ? text.size() - 3 : 0;
            text.append(buf.data(), static_cast<size_t>(got));
            if (head_end == std::string::npos && (head_end = text.find("\r\n\r\n", from)) != std::string::npos) {
                size_t at = text.find("Content-Length: ");
                if (at != std::string::npos && at < head_end) length = std::stoul(text.substr(at + 16, 20));
            }
        }
        return head_end == std::string::npos ? text : text.substr(0, head_end);
    }
    void serve() {
        while (!stop) {
            pollfd p{listener, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) continue;
            std::string head = read_head(peer);
            std::shared_ptr<const std::string> answer;
            if (head.find("_action=login") != std::string::npos) {
                std::lock_guard<std::mutex> hold(mutex);
                answer = login;
            }
            if (!answer) answer = std::make_shared<const std::string>(kEmptyReply);
            const char* data = answer->data();
            size_t left = answer->size();
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (left > 0 && !stop && std::chrono::steady_clock::now() < until) {
                pollfd out{peer, POLLOUT, 0};
                if (poll(&out, 1, 50) <= 0) continue;
                ssize_t sent = send(peer, data, left, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
                if (sent > 0) data += sent, left -= static_cast<size_t>(sent);
            }
            close(peer);
        }
    }
    static constexpr const char* kEmptyReply =
        "HTTP/1.0 200 OK\r\nX-Response: OK\r\nX-Type: none\r\nContent-Length: 0\r\n\r\n";
    int listener = -1;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::shared_ptr<const std::string> login;
    std::thread thread;
};

class SyncLogins : public testing::Test {
protected:
    void SetUp() override {
        web.start(host.port);
        user = web.user;
    }
    void TearDown() override { web.stop(); }
    // A guest login answered with reply, and the list it brings applied; the log meanwhile.
    std::string log_in(const std::string& reply) {
        host.set_login_reply(reply);
        bool answered = false;
        std::string log = web.log_in(60, &answered);
        EXPECT_TRUE(answered) << "the login is over within 60 s";
        return log;
    }

    TempAppData appdata{"sync-logins"};
    StandInHost host;
    fs::path user;
    WebLoginGame web;
};

// "sync.dat" as an older game wrote it, which took names with a Latin-1 byte, U+200E or U+0085 (NEL).
TEST_F(SyncLogins, AnOlderGamesListWithNamesRefusedNowTakesTheNextLists) {
    const std::string refused[] = {"caf\xe9.txt", "left\xe2\x80\x8e.txt", "nel\xc2\x85.txt"};
    fs::create_directories(user);
    for (const std::string& name : refused) std::ofstream(user / name) << "older";
    std::ofstream(user / "a.txt") << "a v1";
    std::ofstream(user / "b.txt") << "b v1";
    std::ofstream(user / SYNC_STATE_FILE)
        << "{\"a.txt\":1,\"b.txt\":1,\"caf\xe9.txt\":1,\"left\xe2\x80\x8e.txt\":2,\"nel\xc2\x85.txt\":1}";

    struct Login {
        std::string doc;                                // the list the host sends
        std::map<std::string, std::string> files;       // the ordinary files after it
        std::string listed;                             // "sync.dat" after it
    } logins[] = {
        {"{\"sync\":{\"a.txt\":2,\"b.txt\":1,\"c.txt\":1},\"data\":{\"a.txt\":\"" + base64("a v2") +
             "\",\"c.txt\":\"" + base64("c v1") + "\"}}",
         {{"a.txt", "a v2"}, {"b.txt", "b v1"}, {"c.txt", "c v1"}},
         "{\"a.txt\":2,\"b.txt\":1,\"c.txt\":1}"},
        {"{\"sync\":{\"a.txt\":2,\"b.txt\":1,\"c.txt\":1,\"d.txt\":1},\"data\":{\"d.txt\":\"" + base64("d v1") + "\"}}",
         {{"a.txt", "a v2"}, {"b.txt", "b v1"}, {"c.txt", "c v1"}, {"d.txt", "d v1"}},
         "{\"a.txt\":2,\"b.txt\":1,\"c.txt\":1,\"d.txt\":1}"},
        {"{\"sync\":{\"a.txt\":2,\"c.txt\":2,\"d.txt\":1},\"data\":{\"c.txt\":\"" + base64("c v2") + "\"}}",
         {{"a.txt", "a v2"}, {"c.txt", "c v2"}, {"d.txt", "d v1"}},
         "{\"a.txt\":2,\"c.txt\":2,\"d.txt\":1}"},
    };
    for (size_t k = 0; k < sizeof(logins) / sizeof(logins[0]); k++) {
        const Login& l = logins[k];
        std::string out = log_in(login_reply(l.doc));
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(user)) {
            std::string name = entry.path().filename().string();
            if (name.size() == 5 && name.compare(1, 4, ".txt") == 0) files[name] = read_file(entry.path());
        }
        EXPECT_EQ(files, l.files) << "login " << k + 1 << "\n" << out.substr(0, 3000);
        EXPECT_EQ(read_file(user / SYNC_STATE_FILE), l.listed) << "login " << k + 1;
        for (const std::string& name : refused) EXPECT_EQ(read_file(user / name), "older") << "login " << k + 1;
        EXPECT_EQ(out.find("invalid filename"), std::string::npos) << "login " << k + 1 << "\n" << out.substr(0, 3000);
        bool told = out.find("sync: sync.dat lists 3 names now refused, from 'caf\\xe9.txt' on") != std::string::npos;
        EXPECT_EQ(told, k == 0) << "login " << k + 1 << ": one line at the first\n" << out.substr(0, 3000);
    }
}

// Ten logins, each with a list of 400,000 names (a 7 MB reply), in one process. Reading one such list
// keeps some 17 MB of values at its height; were that kept after each login, ten would hold 150 MB.
TEST_F(SyncLogins, LongListsLoginAfterLoginDoNotGrowTheProcess) {
    std::string doc = "{\"sync\":{";
    char entry[32];
    for (int i = 0; i < 400000; i++) {
        snprintf(entry, sizeof(entry), "%s\"f%07d\":1", i ? "," : "", i);
        doc += entry;
    }
    doc += "}}";
    const std::string reply = login_reply(doc);
    std::string().swap(doc);
    std::vector<long> resident;
    for (int run = 0; run < 10; run++) {
        std::string out = log_in(reply);
        ASSERT_NE(out.find("files past what the list may hold are refused"), std::string::npos)
            << "run " << run + 1 << ": the list was applied\n" << out.substr(0, 3000);
        resident.push_back(resident_kb());
    }
    std::string figures;
    for (long kb : resident) figures += " " + std::to_string(kb / 1024);
    printf("resident MB after each login:%s\n", figures.c_str());
    EXPECT_LE(resident.back() - resident.front(), 40 * 1024) << figures;
}

}  // namespace
