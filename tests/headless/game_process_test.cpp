// The program as a process: a dedicated server start without a mod file ends with its message.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "user_folder_fixture.h"

namespace {

// Runs the built program as a child process and checks how a headless start ends when no mod file
// is given. run_orvane forks, points the child's stdout at a pipe, and returns the collected text
// and exit status in a ProcessRun. The test gives each run its own temporary APPDATA folder, then
// compares that text with the log file the program left there. Both must show the banner first and
// the error after it.
struct ProcessRun {
    int status = -1;  // exit status, -1 when it did not exit
    std::string out;
};

// Runs the built program with the arguments and APPDATA pointing at the folder; reads its stdout.
ProcessRun run_orvane(const std::vector<std::string>& args, const std::string& appdata) {
    ProcessRun run;
    const char* bin = getenv("ORVANE_BIN");
    if (!bin) {
        ADD_FAILURE() << "ORVANE_BIN is not set";
        return run;
    }
    int fds[2];
    if (pipe(fds) != 0) return run;
    pid_t pid = fork();
    if (pid == 0) {
        // Once stdout is the pipe, both original descriptors go, so the child holds no write end
        // but descriptor 1 and the pipe ends when the child does.
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        // Set after the fork, so the test process keeps its own environment.
        setenv("APPDATA", appdata.c_str(), 1);
        // These pointers borrow from bin and args, which stay alive until execv replaces the
        // process; the list must end with a null pointer.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(bin));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(bin, argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process, and the parent sees 127.
        _exit(127);
    }
    // The parent's copy of the write end must go too, or read would never report the end of the
    // data.
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof(buf))) > 0) run.out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    // Waiting comes after the pipe is drained: a child with more output than the pipe holds would
    // otherwise block while the parent waits for it.
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit status, so run.status stays -1.
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const char* const NO_MOD = "error -mod $FNAME must be provided when running in -headless mode\n";

TEST(GameProcess, HeadlessWithoutModEndsWithStatus255) {
    // The two ways to have no mod file: the option is absent, or it is the last word and has no
    // value.
    for (std::vector<std::string> args : {std::vector<std::string>{"-headless"},
                                          std::vector<std::string>{"-headless", "-port", "7000", "-mod"}}) {
        TempAppData folder("game-process");
        ProcessRun run = run_orvane(args, folder.root.string());
        EXPECT_EQ(run.status, 255) << run.out;
        EXPECT_NE(run.out.find(NO_MOD), std::string::npos) << run.out;

        // The banner comes first, on stdout and in the log file, and no settings file is written.
        const char* banner[] = {"\n", "=====================================================\n",
                                "DO NOT SHARE LOG FILES WITH ANYONE BUT THE DEVELOPERS\n",
                                "=====================================================\n", "VERSION: 1.9.6-"};
        std::string log = read_file((folder.root / "Orvane 2" / "ryncode.log").string());
        for (const std::string& text : {run.out, log}) {
            // The search goes on after each line found, so the ruler line has to appear twice,
            // once on each side of the warning.
            size_t at = 0;
            for (const char* line : banner) {
                size_t found = text.find(line, at);
                EXPECT_NE(found, std::string::npos) << line << " in\n" << text;
                if (found != std::string::npos) at = found + strlen(line);
            }
            EXPECT_LT(text.find("VERSION: "), text.find("error -mod")) << text;
        }
        EXPECT_NE(log.find(NO_MOD), std::string::npos) << log;
        EXPECT_FALSE(std::filesystem::exists(folder.root / "Orvane 2" / "settings-local.dat"));
    }
}

}  // namespace
