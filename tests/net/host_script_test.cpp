// scripts/host run three times over one folder on 127.0.0.1, each time on other ports: every start
// keeps the run before it as web.log.1 and game.log.1, so what that run said (here: where it
// listened) is still there to read, and only one run back is kept.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "net_program_fixture.h"

namespace {

using net_program::free_port;
using net_program::read_file;

struct HostRun {
    int web_port = 0, game_port = 0;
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
    }
    // Starts the script, waits until both programs are up, then stops it with SIGTERM.
    HostRun run_once(int n) {
        HostRun run{free_port(true), free_port(false)};
        std::filesystem::path out = home.root / ("script-" + std::to_string(n) + ".txt");
        std::vector<std::string> args{script, "--build", build, "--folder", (home.root / "host").string(),
                                      "--web-port", std::to_string(run.web_port), "--game-port",
                                      std::to_string(run.game_port)};
        pid_t pid = fork();
        if (pid == 0) {
            if (!freopen(out.c_str(), "w", stdout)) _exit(126);
            dup2(1, 2);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(&a[0]);
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        bool up = false;
        for (int i = 0; i < 600 && !up; i++) {
            up = read_file(out).find("host: web") != std::string::npos;
            if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(up) << read_file(out);
        kill(pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 500 && waitpid(pid, &status, WNOHANG) != pid; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (waitpid(pid, &status, WNOHANG) == 0) {
            ADD_FAILURE() << "scripts/host did not stop";
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        return run;
    }
    static std::string web_mark(const HostRun& r) { return "listening on 127.0.0.1:" + std::to_string(r.web_port); }
    static std::string game_mark(const HostRun& r) { return "hosting on port " + std::to_string(r.game_port); }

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

}  // namespace
