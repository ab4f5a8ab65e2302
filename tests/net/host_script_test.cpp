// scripts/host on 127.0.0.1 with the real programs. Its logs: every start keeps the run before it as
// web.log.1 and game.log.1, so what that run said (here: where it listened) is still there to read,
// and only one run back is kept. Its watch: either program killed is started again and answers on
// its port while the other keeps running (the same process), a program that keeps failing waits
// longer each time, and SIGTERM or Ctrl-C stops everything within 10 s, also during such a wait or
// with a program hung. Its folder: the game server's log and round report outbox live under
// --folder, never in the running user's game folder. Its address: the game server listens there only.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "net_program_fixture.h"
#include "ryn_md5.h"
#include "web_host_fixture.h"

namespace {

using net_program::Clock;
using net_program::free_port;
using net_program::read_file;

struct HostRun {
    int web_port = 0, game_port = 0;
};

// A live process: its parent and command line.
struct Proc {
    pid_t pid = 0, ppid = 0;
    std::string cmdline;
};

// Every live (not yet reaped is not live) process whose command line holds mark.
std::vector<Proc> processes_with(const std::string& mark) {
    std::vector<Proc> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = read_file(entry.path() / "stat");
        size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 4 > stat.size() || stat[close + 2] == 'Z') continue;
        Proc p;
        p.pid = std::stoi(name);
        p.ppid = std::atoi(stat.c_str() + close + 4);
        p.cmdline = read_file(entry.path() / "cmdline");
        for (char& c : p.cmdline)
            if (c == '\0') c = ' ';
        if (p.cmdline.find(mark) != std::string::npos) found.push_back(p);
    }
    return found;
}

bool alive(pid_t pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

// Polls ready every 50 ms for up to ms.
template <class Ready>
bool within(int ms, Ready ready) {
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    do {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < end);
    return ready();
}

// One run of the script on free ports with its output in a file; the environment given replaces
// the test's own user folder settings (APPDATA is unset).
struct Script {
    Script(const std::string& script, const std::string& build, const std::filesystem::path& folder,
           const std::filesystem::path& out)
        : run{free_port(), free_port()}, script(script), build(build), folder(folder), out(out) {}
    void start(std::vector<std::pair<std::string, std::string>> env = {}) {
        std::vector<std::string> args{script, "--build", build, "--folder", folder.string(),
                                      "--web-port", std::to_string(run.web_port), "--game-port",
                                      std::to_string(run.game_port)};
        args.insert(args.end(), options.begin(), options.end());
        pid = fork();
        if (pid == 0) {
            if (!freopen(out.c_str(), "w", stdout)) _exit(126);
            dup2(1, 2);
            // Its own process group with Ctrl-C as a terminal gives it, for ctrl_c().
            setpgid(0, 0);
            signal(SIGINT, SIG_DFL);
            if (!env.empty()) unsetenv("APPDATA");
            for (auto& e : env) setenv(e.first.c_str(), e.second.c_str(), 1);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(&a[0]);
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    // Whatever is left after a failure goes, each by its own id.
    ~Script() {
        if (pid > 0 && status == -2) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (const Proc& p : processes_with(mark())) kill(p.pid, SIGKILL);
    }
    // What the programs' command lines hold: a file in the folder.
    std::string mark() const { return folder.string() + "/"; }
    std::string output() const { return read_file(out); }
    bool started() {
        return within(30000, [&] { return output().find("host: web") != std::string::npos || ended(); }) &&
               output().find("host: web") != std::string::npos;
    }
    bool ended() {
        int raw = 0;
        if (status == -2 && waitpid(pid, &raw, WNOHANG) == pid) status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return status != -2;
    }
    // The script's running child with the part in its command line (0 for none).
    pid_t child(const char* part) const {
        for (const Proc& p : processes_with(mark()))
            if (p.ppid == pid && p.cmdline.find(part) != std::string::npos) return p.pid;
        return 0;
    }
    pid_t web() const { return child("orvane-web"); }
    pid_t game() const { return child("-headless"); }
    // SIGTERM, or with ctrl_c SIGINT to the whole process group as a terminal's Ctrl-C; true when
    // the script ended within 10 s and left no process of its folder behind.
    bool stop(bool ctrl_c = false) {
        if (ctrl_c) {
            kill(-pid, SIGINT);
        } else {
            kill(pid, SIGTERM);
        }
        bool gone = within(10000, [&] { return ended() && processes_with(mark()).empty(); });
        EXPECT_EQ(status, 0) << output();
        return gone;
    }

    HostRun run;
    std::vector<std::string> options;  // more of the script's options
    std::string script, build;
    std::filesystem::path folder, out;
    pid_t pid = -1;
    int status = -2;
};

class HostScriptTest : public testing::Test {
protected:
    void SetUp() override {
        const char* bin = getenv("ORVANE_BIN");
        const char* scripts = getenv("ORVANE_SCRIPTS");
        ASSERT_TRUE(bin && scripts) << "ORVANE_BIN and ORVANE_SCRIPTS";
        script = std::string(scripts) + "/host";
        // The build folder holds src/orvane.
        build = std::filesystem::path(bin).parent_path().parent_path().string();
        ryn_web_init();
    }
    void TearDown() override { ryn_web_deinit(); }
    // Starts the script, waits until both programs are up, then stops it with SIGTERM.
    HostRun run_once(int n) {
        Script s(script, build, home.root / "host", home.root / ("script-" + std::to_string(n) + ".txt"));
        s.start();
        EXPECT_TRUE(s.started()) << s.output();
        EXPECT_TRUE(s.stop()) << "scripts/host did not stop";
        return s.run;
    }
    static std::string web_mark(const HostRun& r) { return "listening on 127.0.0.1:" + std::to_string(r.web_port); }
    static std::string game_mark(const HostRun& r) { return "hosting on port " + std::to_string(r.game_port); }
    static bool web_answers(int port) {
        WebHostReply reply = web_host_fetch(port, "/");
        return !reply.failed && reply.status >= 200;
    }

    TempAppData home{"host-script"};
    std::string script, build;
};

TEST_F(HostScriptTest, EachStartKeepsThePreviousRunsLogsAsDotOne) {
    const std::filesystem::path folder = home.root / "host";
    HostRun first = run_once(1);
    EXPECT_NE(read_file(folder / "web.log").find(web_mark(first)), std::string::npos) << read_file(folder / "web.log");
    EXPECT_NE(read_file(folder / "game.log").find(game_mark(first)), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder / "web.log.1")) << "no run before the first";
    EXPECT_FALSE(std::filesystem::exists(folder / "game.log.1"));

    HostRun second = run_once(2);
    HostRun third = run_once(3);
    struct Log {
        const char* name;
        std::string (*mark)(const HostRun&);
    } logs[] = {{"web.log", web_mark}, {"game.log", game_mark}};
    for (const Log& log : logs) {
        std::string now = read_file(folder / log.name);
        std::string before = read_file(folder / (std::string(log.name) + ".1"));
        EXPECT_NE(now.find(log.mark(third)), std::string::npos) << log.name << ": " << now;
        EXPECT_EQ(now.find(log.mark(second)), std::string::npos) << log.name << " starts afresh";
        EXPECT_NE(before.find(log.mark(second)), std::string::npos) << log.name << ".1: " << before;
        EXPECT_EQ(before.find(log.mark(first)), std::string::npos) << log.name << ".1 holds one run only";
    }
}

// Ctrl-C reaches the script and both programs at once; SIGTERM only the script. Either way all end
// within 10 s, and nothing is started again; so does a game server that hangs and ignores SIGTERM.
TEST_F(HostScriptTest, CtrlCOrSigtermStopsBoth) {
    struct Case {
        const char* what;
        bool ctrl_c, hung;
    } cases[] = {{"SIGTERM", false, false}, {"Ctrl-C", true, false}, {"SIGTERM, the game server hung", false, true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Script s(script, build, home.root / ("host-" + std::to_string(n)), home.root / ("script-" + std::to_string(n) + ".txt"));
        n++;
        s.start();
        ASSERT_TRUE(s.started()) << s.output();
        const pid_t web = s.web(), game = s.game();
        ASSERT_TRUE(web && game) << s.output();
        if (c.hung) {
            ASSERT_EQ(kill(game, SIGSTOP), 0);
        }
        EXPECT_TRUE(s.stop(c.ctrl_c)) << s.output();
        EXPECT_FALSE(alive(web));
        EXPECT_FALSE(alive(game));
        EXPECT_EQ(s.output().find("started again"), std::string::npos) << s.output();
        EXPECT_NE(s.output().find("host: stopped"), std::string::npos) << s.output();
    }
}

// Each program in turn killed outright: it answers on its port again within 10 s, a new process,
// while the other is the same process still; its log goes on past the kill.
TEST_F(HostScriptTest, AKilledProgramIsStartedAgainAndTheOtherRunsOn) {
    Script s(script, build, home.root / "host", home.root / "script.txt");
    s.start();
    ASSERT_TRUE(s.started()) << s.output();
    const std::filesystem::path game_log = home.root / "host" / "game.log";
    struct Case {
        const char* what;
        bool web;
    } cases[] = {{"the web host killed", true}, {"the game server killed", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const pid_t web = s.web(), game = s.game();
        ASSERT_TRUE(web && game) << s.output();
        const size_t hosted = count_of(read_file(game_log), game_mark(s.run));
        ASSERT_EQ(kill(c.web ? web : game, SIGKILL), 0);

        bool back = within(10000, [&] {
            if (c.web) return s.web() && s.web() != web && web_answers(s.run.web_port);
            return s.game() && s.game() != game && count_of(read_file(game_log), game_mark(s.run)) == hosted + 1;
        });
        EXPECT_TRUE(back) << s.output() << read_file(c.web ? home.root / "host" / "web.log" : game_log);
        const pid_t other = c.web ? game : web;
        EXPECT_TRUE(alive(other)) << "the other one was left alone";
        EXPECT_EQ(c.web ? s.game() : s.web(), other);
        std::string killed = "(pid " + std::to_string(c.web ? web : game) + ") ended (exit status 137, signal 9)";
        EXPECT_NE(s.output().find(killed), std::string::npos) << s.output();
    }
    EXPECT_TRUE(web_answers(s.run.web_port));
    EXPECT_TRUE(s.stop()) << s.output();
}

// Killed again at once after its restart, the web host waits 2 s rather than 1; SIGTERM during that
// wait stops the script and the game server, and the web host is not started again.
TEST_F(HostScriptTest, AProgramFailingAgainWaitsLongerAndAStopDuringTheWaitEndsAll) {
    Script s(script, build, home.root / "host", home.root / "script.txt");
    s.start();
    ASSERT_TRUE(s.started()) << s.output();
    const pid_t first = s.web();
    ASSERT_EQ(kill(first, SIGKILL), 0);
    pid_t second = 0;
    ASSERT_TRUE(within(10000, [&] { return (second = s.web()) != 0 && second != first; })) << s.output();
    ASSERT_EQ(kill(second, SIGKILL), 0);
    // The line of the second end, up to its line feed.
    auto ended_line = [&] {
        std::string out = s.output();
        size_t at = out.find("(pid " + std::to_string(second) + ") ended (exit status 137, signal 9)");
        if (at == std::string::npos || out.find('\n', at) == std::string::npos) return std::string();
        return out.substr(at, out.find('\n', at) - at);
    };
    ASSERT_TRUE(within(5000, [&] { return !ended_line().empty(); })) << s.output();
    EXPECT_NE(ended_line().find("starting it again in 2 s"), std::string::npos) << s.output();
    EXPECT_NE(s.output().find("starting it again in 1 s"), std::string::npos) << s.output();

    EXPECT_TRUE(s.stop()) << s.output();
    EXPECT_EQ(count_of(s.output(), "the web host started again"), 1u) << s.output();
    EXPECT_NE(s.output().find("host: stopped"), std::string::npos);
}

// With the running user's HOME and XDG_DATA_HOME in the test folder: the game server finds its
// outbox under --folder and sends it, its log is there, and the user's game folder gets nothing;
// an outbox an older version left there stays as it was and is named.
TEST_F(HostScriptTest, TheGameServersFilesLiveUnderTheFolder) {
    const std::string secret = "5f4e3d2c1b0a99887766554433221100";
    struct Case {
        const char* what;
        bool old_outbox;
    } cases[] = {{"a fresh user", false}, {"an outbox of an older version", true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path root = home.root / std::to_string(n++);
        const std::filesystem::path folder = root / "host", user = root / "xdg" / "Orvane 2";
        std::filesystem::create_directories(folder / "game" / "Orvane 2");
        std::filesystem::create_directories(root / "home");
        std::ofstream(folder / "secret.txt") << secret;
        Script s(script, build, folder, root / "script.txt");
        const std::string outbox_name = "round-reports-" + std::to_string(s.run.game_port) + ".json";
        const std::string round = "host-" + std::to_string(s.run.game_port);
        const std::string text = web_host_round_text(round, "q:host-test", {"q:host-test"});
        var request(4, 0), list(3, 0);
        request["report"] = var(text);
        request["sig"] = var(md5_hex(secret + "|" + text));
        list_append(list, var(json_encode(request)));
        const std::string waiting = json_encode(list);
        std::ofstream(folder / "game" / "Orvane 2" / outbox_name) << waiting;
        if (c.old_outbox) {
            std::filesystem::create_directories(user);
            std::ofstream(user / outbox_name) << waiting;
        }
        s.start({{"HOME", (root / "home").string()}, {"XDG_DATA_HOME", (root / "xdg").string()}});
        ASSERT_TRUE(s.started()) << s.output();
        EXPECT_TRUE(within(20000, [&] {
            return read_file(folder / "game.log").find("reported round " + round) != std::string::npos;
        })) << read_file(folder / "game.log");
        EXPECT_TRUE(s.stop()) << s.output();

        EXPECT_EQ(read_file(folder / "game" / "Orvane 2" / outbox_name), "[]");
        EXPECT_NE(read_file(folder / "game" / "Orvane 2" / "ryncode.log").find(game_mark(s.run)), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(root / "home" / ".local")) << "nothing in ~/.local/share";
        if (c.old_outbox) {
            EXPECT_EQ(read_file(user / outbox_name), waiting) << "left as it was";
            auto files = std::distance(std::filesystem::directory_iterator(user), std::filesystem::directory_iterator());
            EXPECT_EQ(files, 1) << "nothing written beside it";
            EXPECT_NE(s.output().find((user / outbox_name).string() + " holds round reports"), std::string::npos)
                << s.output();
        } else {
            EXPECT_FALSE(std::filesystem::exists(user)) << "nothing in $XDG_DATA_HOME/Orvane 2";
            EXPECT_EQ(s.output().find("holds round reports"), std::string::npos) << s.output();
        }
    }
}

// The game server listens on --address only (127.0.0.1 by default), as the web host does: at another
// loopback address of this machine nothing listens on its port, and a client there gets no connection.
TEST_F(HostScriptTest, TheGameServerListensOnTheAddressGiven) {
    struct Case {
        const char* address;  // nullptr: the default
        const char* answers;
        const char* silent;
    } cases[] = {{nullptr, "127.0.0.1", "127.0.0.2"}, {"127.0.0.2", "127.0.0.2", "127.0.0.1"}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address ? c.address : "the default");
        const std::string tag = "address-" + std::to_string(n++);
        Script s(script, build, home.root / tag, home.root / (tag + ".txt"));
        if (c.address) s.options = {"--address", c.address};
        s.start();
        ASSERT_TRUE(s.started()) << s.output();
        EXPECT_TRUE(net_program::enet_answers(c.answers, s.run.game_port, 5000))
            << s.output() << read_file(home.root / tag / "game.log");
        EXPECT_FALSE(net_program::udp_taken(c.silent, s.run.game_port));
        EXPECT_FALSE(net_program::enet_answers(c.silent, s.run.game_port, 1500));
        EXPECT_NE(s.output().find(std::string("game ") + c.answers + ":" + std::to_string(s.run.game_port)),
                  std::string::npos)
            << s.output();
        EXPECT_TRUE(s.stop()) << s.output();
    }
}

// Options after "--" go to the game server, those after "--web" to the web host, in either order: each program gets its own and none of the other's, and the web host's take effect (a guest
// limit of one lets the first new guest in and refuses the second).
TEST_F(HostScriptTest, OptionsAfterDoubleDashGoToTheGameServerAndAfterWebToTheWebHost) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        bool game_gets_max_players;
    } cases[] = {
        {"game, then web", {"--", "-max-players", "7", "--web", "-guest-limit", "1/1"}, true},
        {"web, then game", {"--web", "-guest-limit", "1/1", "--", "-max-players", "7"}, true},
        {"web alone", {"--web", "-guest-limit", "1/1"}, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tag = "options-" + std::to_string(n++);
        Script s(script, build, home.root / tag, home.root / (tag + ".txt"));
        s.options = c.options;
        s.start();
        ASSERT_TRUE(s.started()) << s.output();
        std::string web_line, game_line;
        for (const Proc& p : processes_with(s.mark())) {
            if (p.pid == s.web()) web_line = p.cmdline;
            if (p.pid == s.game()) game_line = p.cmdline;
        }
        EXPECT_NE(web_line.find(" -guest-limit 1/1"), std::string::npos) << web_line;
        EXPECT_EQ(web_line.find("-max-players"), std::string::npos) << web_line;
        EXPECT_EQ(web_line.find("--web"), std::string::npos) << web_line;
        EXPECT_EQ(game_line.find("-guest-limit"), std::string::npos) << game_line;
        EXPECT_EQ(game_line.find("--web"), std::string::npos) << game_line;
        EXPECT_EQ(game_line.find(" -max-players 7") != std::string::npos, c.game_gets_max_players) << game_line;

        std::vector<std::string> errors;
        for (int guest = 0; guest < 2; guest++) {
            std::string udid = md5_hex(tag + " device " + std::to_string(guest)), name = "Guest~" + std::to_string(guest);
            std::string path =
                web_host_query(WebHostIdentity{"q:" + udid, name, md5_hex(udid + "|" + name), "", udid}, "login");
            WebHostReply reply = web_host_fetch(s.run.web_port, path, "sync=&friends=&rdata=%7b%7d");
            errors.push_back(reply.failed ? "(failed)" : reply.x_error);
        }
        EXPECT_EQ(errors[0], "");
        EXPECT_EQ(errors[1], "Too many guest logins from this address. Try again later.");
        EXPECT_TRUE(s.stop()) << s.output();
    }
}

// A wrong option for either program, an unknown name or a value it cannot use, ends the script with
// a message on its terminal that names the option; nothing is left running.
TEST_F(HostScriptTest, AWrongOptionEndsTheScriptNamingIt) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        const char* named;
    } cases[] = {
        {"a game option nothing reads", {"--", "-seats", "6", "-per-adress", "4"}, "-per-adress"},
        {"a game option's value", {"--", "-per-address", "0"}, "-per-address '0'"},
        {"a web option nothing reads", {"--web", "-guest-limt", "10/2"}, "-guest-limt"},
        {"a web option's value, after the game's", {"--", "-seats", "6", "--web", "-guest-limit", "many"}, "-guest-limit"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tag = "wrong-" + std::to_string(n++);
        Script s(script, build, home.root / tag, home.root / (tag + ".txt"));
        s.options = c.options;
        s.start();
        EXPECT_TRUE(within(60000, [&] { return s.ended(); })) << s.output();
        EXPECT_NE(s.status, 0) << s.output();
        EXPECT_NE(s.output().find(c.named), std::string::npos) << s.output();
        EXPECT_EQ(s.output().find("host: web "), std::string::npos) << "not told as started\n" << s.output();
        EXPECT_TRUE(within(10000, [&] { return processes_with(s.mark()).empty(); })) << s.output();
    }
}

}  // namespace
