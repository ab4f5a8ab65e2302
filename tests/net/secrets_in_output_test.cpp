// What the game, its game server and the web host write while a player logs in, scanned for the
// player's credentials. Every program runs as itself on 127.0.0.1 with a fresh user folder: the online
// player logs in as a guest (its device id made on this start) and joins the game server; a headless
// game logs in with an OrvaneID made for it. A relay in front of the web host keeps what the game sent,
// which is where the test learns the credentials the game made for itself. No file those programs
// write (the settings and the web host's database aside) nor their terminal output holds the device
// id, a text whose MD5 is the device id, the guest token, the password key or the password.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "game_web.h"
#include "misbehaving_web_host.h"  // loopback_listener
#include "net_program_fixture.h"
#include "ryn_json.h"
#include "ryn_mask.h"
#include "ryn_md5.h"
#include "sync_name.h"
#include "user_folder_fixture.h"
#include "web_host_fixture.h"

namespace fs = std::filesystem;

namespace {

using namespace net_program;

const char* const kServerSecret = "9d1e0c7b5a3f2e4d6c8b0a1f3e5d7c9b";

bool send_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t put = send(fd, data, size, MSG_NOSIGNAL);
        if (put <= 0) return false;
        data += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

// Stands between the game and the web host, one connection at a time, and keeps the bytes the game
// sent on each.
class RecordingRelay {
public:
    explicit RecordingRelay(int host_port) : host_port_(host_port) {
        listener_ = loopback_listener(16, &port);
        worker_ = std::thread([this] { run(); });
    }
    ~RecordingRelay() {
        stop_ = true;
        worker_.join();
        close(listener_);
    }
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> hold(mutex_);
        return requests_;
    }
    int port = 0;

private:
    void run() {
        while (!stop_) {
            pollfd ready{listener_, POLLIN, 0};
            if (poll(&ready, 1, 50) <= 0) continue;
            int game = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (game < 0) continue;
            std::string request;
            int host = web_host_connect_from("127.0.0.1", host_port_);
            if (host >= 0) {
                shuttle(game, host, request);
                close(host);
            }
            close(game);
            std::lock_guard<std::mutex> hold(mutex_);
            requests_.push_back(request);
        }
    }
    // Both ways until the host closes, as it does after its reply.
    void shuttle(int game, int host, std::string& request) {
        char buffer[65536];
        int from_game = game;
        while (!stop_) {
            pollfd ready[2] = {{from_game, POLLIN, 0}, {host, POLLIN, 0}};
            if (poll(ready, 2, 50) <= 0) continue;
            if (ready[0].revents) {
                ssize_t got = recv(game, buffer, sizeof(buffer), 0);
                if (got > 0) {
                    request.append(buffer, static_cast<size_t>(got));
                    if (!send_all(host, buffer, static_cast<size_t>(got))) return;
                } else {
                    from_game = -1;
                    shutdown(host, SHUT_WR);
                }
            }
            if (ready[1].revents) {
                ssize_t got = recv(host, buffer, sizeof(buffer), 0);
                if (got <= 0 || !send_all(game, buffer, static_cast<size_t>(got))) return;
            }
        }
    }

    int host_port_;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::thread worker_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A key's value in the query of a request's first line, %XX and "+" decoded; "" when it has none.
std::string query_value(const std::string& request, const std::string& key) {
    std::string line = request.substr(0, request.find("\r\n"));
    size_t start = line.find('?');
    size_t end = line.rfind(" HTTP/");
    if (start == std::string::npos || end == std::string::npos || end < start) return std::string();
    std::string query = line.substr(start + 1, end - start - 1);
    for (size_t at = 0; at <= query.size();) {
        size_t amp = query.find('&', at);
        if (amp == std::string::npos) amp = query.size();
        std::string pair = query.substr(at, amp - at);
        at = amp + 1;
        size_t eq = pair.find('=');
        if (eq == std::string::npos || pair.compare(0, eq, key) != 0 || eq != key.size()) continue;
        std::string value;
        for (size_t k = eq + 1; k < pair.size(); k++) {
            if (pair[k] == '%' && k + 2 < pair.size() && hex_value(pair[k + 1]) >= 0 && hex_value(pair[k + 2]) >= 0) {
                value += static_cast<char>(hex_value(pair[k + 1]) * 16 + hex_value(pair[k + 2]));
                k += 2;
            } else {
                value += pair[k] == '+' ? ' ' : pair[k];
            }
        }
        return value;
    }
    return std::string();
}

// The first request of the action the relay saw.
std::string request_of(RecordingRelay& relay, const std::string& action) {
    for (const std::string& request : relay.requests())
        if (query_value(request, "_action") == action) return request;
    return std::string();
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return text;
}

struct Secret {
    std::string what, value;
};

bool separator(char c) {
    return isspace(static_cast<unsigned char>(c)) || c == '\0' || strchr("'\"`=,;:()[]{}<>", c) != nullptr;
}

// Where a credential shows in text, named for the failure message: each secret in either case of its
// hex digits, and any run between two separators (or a line's ends) of at most 256 bytes whose MD5 is
// the device id, the text it was made from.
std::vector<std::string> leaks_in(const std::string& place, const std::string& text, const std::vector<Secret>& secrets,
                                  const std::string& udid) {
    std::vector<std::string> found;
    for (const Secret& s : secrets) {
        if (text.find(s.value) != std::string::npos || text.find(upper(s.value)) != std::string::npos)
            found.push_back(place + " holds the " + s.what);
    }
    size_t line_start = 0;
    while (line_start < text.size()) {
        size_t line_end = text.find('\n', line_start);
        if (line_end == std::string::npos) line_end = text.size();
        std::vector<size_t> starts{line_start}, ends;
        for (size_t k = line_start; k < line_end; k++) {
            if (!separator(text[k])) continue;
            ends.push_back(k);
            starts.push_back(k + 1);
        }
        ends.push_back(line_end);
        for (size_t from : starts) {
            for (size_t to : ends) {
                if (to <= from || to - from > 256) continue;
                if (md5_hex(text.substr(from, to - from)) == udid)
                    found.push_back(place + " holds the device id's seed: " + text.substr(from, to - from));
            }
        }
        line_start = line_end + 1;
    }
    return found;
}

// Every regular file under root but those whose names skip picks, each scanned.
std::vector<std::string> leaks_under(const fs::path& root, const std::vector<Secret>& secrets, const std::string& udid,
                                     bool (*skip)(const std::string& name), int* files) {
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file() || skip(it->path().filename().string())) continue;
        ++*files;
        std::vector<std::string> more = leaks_in(it->path().string(), read_file(it->path()), secrets, udid);
        found.insert(found.end(), more.begin(), more.end());
    }
    return found;
}

// The game's settings are where it keeps its device id and password.
bool settings_file(const std::string& name) { return name == SETTINGS_CLOUD_FILE || name == SETTINGS_LOCAL_FILE; }

// The web host's database is its store of record, which keeps what a login is checked against.
bool database_file(const std::string& name) { return name.compare(0, 6, "web.db") == 0; }

std::string listed(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

bool is_hex32(const std::string& text) {
    if (text.size() != 32) return false;
    for (char c : text)
        if (hex_value(c) < 0) return false;
    return true;
}

// A guest of a fresh device logs in, takes a synced file and plays: the device id, its seed and the
// guest token stay out of the player's log, terminal and files, the game server's and the web host's.
TEST(SecretsInOutput, AGuestLoginAndJoinLeaveNoCredentialInAnyLogOrFile) {
    TempAppData server_files("secrets-server-files");
    std::string secret_file = (server_files.root / "secret.txt").string();
    std::ofstream(secret_file) << kServerSecret << "\n";
    int game_port = free_port();
    Program server("secrets-server", {"-headless", "-port", std::to_string(game_port), "-mod",
                                      data_file("mod_online.lua"), "-secret-file", secret_file});
    ASSERT_TRUE(server.wait_for("hosting on port " + std::to_string(game_port), 30000)) << server.output();
    // A file the login's sync places in the player's folder, so that the sync's lines are written too.
    fs::path offered = server_files.root / "offered";
    fs::create_directories(offered);
    std::ofstream(offered / "welcome.txt") << "welcome\n";
    TempAppData web_folder("secrets-guest-web");
    WebHostProcess web(web_folder.root, {"-secret-file", secret_file, "-game", "127.0.0.1:" + std::to_string(game_port),
                                         "-sync", offered.string()});
    ASSERT_NE(web.port, 0);
    RecordingRelay relay(web.port);

    Program player("secrets-player", {"-web", "127.0.0.1:" + std::to_string(relay.port), "-guest", "Quiet Guest"}, {},
                   "ORVANE_PLAYER_BIN");
    ASSERT_TRUE(player.wait_for("player: state play", 90000)) << player.output() << "\n" << server.output();
    EXPECT_EQ(player.stop(), 0) << player.output();
    EXPECT_EQ(server.stop(), 0) << server.output();
    EXPECT_EQ(web.stop(), 0) << web.output();

    std::string login = request_of(relay, "login");
    std::string udid = query_value(login, "_udid"), token = query_value(login, "_token");
    ASSERT_TRUE(is_hex32(udid)) << login;
    ASSERT_TRUE(is_hex32(token)) << login;
    std::string log = read_file(player.user_root / "Orvane 2" / "ryncode.log");
    EXPECT_NE(log.find("a new device id was made"), std::string::npos) << "made on this start: " << log;
    EXPECT_NE(player.output().find("player: login"), std::string::npos) << player.output();
    EXPECT_EQ(read_file(player.user_root / "Orvane 2" / "welcome.txt"), "welcome\n") << log;

    const std::vector<Secret> secrets = {{"device id", udid}, {"guest token", token}};
    int files = 0;
    std::vector<std::string> leaks = leaks_under(player.user_root, secrets, udid, settings_file, &files);
    for (const fs::path& root : {server.user_root, web_folder.root}) {
        std::vector<std::string> more = leaks_under(root, secrets, udid, database_file, &files);
        leaks.insert(leaks.end(), more.begin(), more.end());
    }
    printf("files scanned: %d\n", files);
    EXPECT_GE(files, 5) << "the logs and the outputs of three programs";
    EXPECT_TRUE(leaks.empty()) << listed(leaks);
}

// An OrvaneID made for the test logs in from a headless game: its device id, the seed, the password key
// and the password stay out of the game's log and terminal; nor does the web host write the creation's
// fields.
TEST(SecretsInOutput, AnOrvaneIdCreationAndLoginLeaveNoCredentialInAnyLogOrFile) {
    const std::string name = "Quiet Pilot", password = "Hidden-Pass-8517";
    const std::string made_udid = "7f3a9c21b8e4d05f6a1c2e3d4b5a6978";
    TempAppData web_folder("secrets-account-web");
    WebHostProcess web(web_folder.root);
    ASSERT_NE(web.port, 0);
    // The creation as the login screen sends it, from another device.
    var data(4, 0);
    data["email"] = var("");
    std::string created_mask = mk_mask(md5_hex(password).c_str(), made_udid.c_str(), 32);
    data["passwd"] = var(created_mask);
    std::string login_mask = mk_mask(md5_hex(password).c_str(), md5_hex(made_udid).c_str(), 32);
    WebHostIdentity maker{"g:" + name, name, "", login_mask, made_udid};
    WebHostReply made = web_host_fetch(web.port, web_host_query(maker, "create"),
                                       "&data=" + WebRequest::urlencode(json_encode(data)));
    ASSERT_EQ(made.x_type, "login") << made.x_error;
    RecordingRelay relay(web.port);

    TempAppData mods("secrets-mod");
    std::string mod = (mods.root / "logs_in.lua").string();
    std::ofstream(mod) << "function init() ov_api_call('login', '') end\n"
                          "function loop(t) end\n"
                          "function event(e) if e.type == 'api:login' then print('logged in') end end\n";
    Program game("secrets-account-game", {"-headless", "-port", std::to_string(free_port()), "-web",
                                          "127.0.0.1:" + std::to_string(relay.port), "-name", name, "-passwd",
                                          password, "-mod", mod});
    ASSERT_TRUE(game.wait_for("logged in", 60000)) << game.output() << "\n" << web.output();
    EXPECT_EQ(game.stop(), 0) << game.output();
    EXPECT_EQ(web.stop(), 0) << web.output();

    std::string login = request_of(relay, "login");
    std::string udid = query_value(login, "_udid"), passwd_key = query_value(login, "_passwd");
    ASSERT_TRUE(is_hex32(udid)) << login;
    ASSERT_TRUE(is_hex32(passwd_key)) << login;
    EXPECT_NE(game.log().find("a new device id was made"), std::string::npos) << game.log();

    const std::vector<Secret> secrets = {{"device id", udid},
                                         {"password key", passwd_key},
                                         {"password", password},
                                         {"password's digest", md5_hex(password)},
                                         {"creating device's id", made_udid},
                                         {"creation's masked password", created_mask},
                                         {"creating device's password key", login_mask}};
    int files = 0;
    std::vector<std::string> leaks = leaks_under(game.user_root, secrets, udid, settings_file, &files);
    std::vector<std::string> more = leaks_under(web_folder.root, secrets, udid, database_file, &files);
    leaks.insert(leaks.end(), more.begin(), more.end());
    printf("files scanned: %d\n", files);
    EXPECT_GE(files, 3) << "the game's log and output, the web host's output";
    EXPECT_TRUE(leaks.empty()) << listed(leaks);
}

}  // namespace
