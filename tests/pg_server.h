// A throwaway PostgreSQL server: initdb into a temporary folder, the server listening only on a
// Unix socket in that folder, stopped and removed with this object. PostgreSQL refuses to run as
// root, so a root run starts it as "nobody". A test may freeze the server and every backend at once,
// as a hung machine would. Used by the web host's tests and benchmarks.
#pragma once

#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "web_pg.h"

namespace pg_server {

// The newest installed server's programs, or empty.
inline std::filesystem::path bin_folder() {
    std::filesystem::path best;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
        std::filesystem::path bin = entry.path() / "bin";
        if (std::filesystem::exists(bin / "postgres") &&
            (best.empty() || atoi(entry.path().filename().c_str()) > atoi(best.parent_path().filename().c_str())))
            best = bin;
    }
    return best;
}

struct Server {
    std::filesystem::path bin, dir;
    pid_t pid = -1;
    bool frozen = false;
    std::string failure;  // why the server cannot run here; empty once it has started
    int databases = 0;

    ~Server() {
        stop();
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }

    std::string log() const {
        std::ifstream in(dir / "server.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string url(const std::string& database) const {
        return "postgresql://orvane@/" + database + "?host=" + dir.string();
    }

    // Runs a server program in a child as the user that may run it, output to the server log.
    pid_t spawn(const std::vector<std::string>& args, bool die_with_us) {
        std::string log_path = (dir / "server.log").string();
        uid_t uid = getuid();
        gid_t gid = getgid();
        if (geteuid() == 0) {
            passwd* nobody = getpwnam("nobody");
            if (!nobody) return -1;
            uid = nobody->pw_uid;
            gid = nobody->pw_gid;
        }
        std::vector<std::string> argv_text = args;
        std::vector<char*> argv;
        for (std::string& a : argv_text) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        pid_t child = fork();
        if (child == 0) {
            if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) _exit(126);
            // Changing user clears the parent-death signal, so it is set afterwards.
            if (die_with_us) prctl(PR_SET_PDEATHSIG, SIGQUIT);
            if (!freopen(log_path.c_str(), "a", stdout)) _exit(126);
            dup2(1, 2);
            if (chdir(dir.c_str()) != 0) _exit(126);
            setenv("LC_ALL", "C", 1);
            execv(argv[0], argv.data());
            _exit(127);
        }
        return child;
    }

    bool setup() {
        bin = bin_folder();
        if (bin.empty()) {
            failure = "no PostgreSQL server under /usr/lib/postgresql (scripts/setup installs it)";
            return false;
        }
        char pattern[] = "/tmp/orvane-pg-XXXXXX";
        if (!mkdtemp(pattern)) {
            failure = "cannot make a temporary folder";
            return false;
        }
        dir = pattern;
        if (geteuid() == 0) {
            passwd* nobody = getpwnam("nobody");
            if (!nobody || chown(dir.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
                failure = "running as root and cannot hand the server's folder to the user nobody";
                return false;
            }
        }
        pid_t init = spawn({(bin / "initdb").string(), "-D", (dir / "data").string(), "-A", "trust", "-U", "orvane",
                            "-E", "UTF8", "--no-sync", "--no-instructions"},
                           true);
        int status = 0;
        if (init < 0 || waitpid(init, &status, 0) != init || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            failure = "initdb failed:\n" + log();
            return false;
        }
        return start();
    }

    // Starts the server on the existing data folder and waits until it takes connections.
    bool start() {
        failure.clear();
        pid = spawn({(bin / "postgres").string(), "-D", (dir / "data").string(), "-k", dir.string(), "-c",
                     "listen_addresses=", "-c", "max_connections=300", "-c", "fsync=off", "-c",
                     "synchronous_commit=off", "-c", "full_page_writes=off"},
                    true);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            if (PQping(url("postgres").c_str()) == PQPING_OK) return true;
            int status = 0;
            if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        failure = "the PostgreSQL server did not start:\n" + log();
        pid = -1;
        return false;
    }

    // The server's children: its backends and helpers (each runs in a session of its own).
    std::vector<pid_t> children() const {
        std::vector<pid_t> found;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
            pid_t child = atoi(entry.path().filename().c_str());
            if (child <= 0) continue;
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            std::getline(stat, line);
            // "pid (name) state ppid ...": the name may hold anything but ends at the last ')'.
            size_t close = line.rfind(')');
            if (close == std::string::npos) continue;
            char state = 0;
            int parent = 0;
            if (sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == pid)
                found.push_back(child);
        }
        return found;
    }

    // SIGSTOP to the server, then (as it can start no more) to every child: connections stay open
    // and nothing answers.
    void freeze() {
        if (pid <= 0 || frozen) return;
        kill(pid, SIGSTOP);
        for (pid_t child : children()) kill(child, SIGSTOP);
        frozen = true;
    }
    void thaw() {
        if (pid <= 0 || !frozen) return;
        for (pid_t child : children()) kill(child, SIGCONT);
        kill(pid, SIGCONT);
        frozen = false;
    }

    // Fast shutdown: clients are cut off, committed work stays.
    void stop() {
        if (pid <= 0) return;
        thaw();
        kill(pid, SIGINT);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
    }

    // A new empty database; its URL, or empty (and `failure` says why).
    std::string create_database() {
        std::string name = "test" + std::to_string(++databases);
        WebPgConn admin;
        web_pg_open(admin, url("postgres"));
        WebPgResult r = web_pg_exec(admin, "CREATE DATABASE " + name + " STRATEGY FILE_COPY");
        web_pg_close(admin);
        if (r.status != WebPgStatus::ok) {
            failure = "cannot create a database: " + r.error;
            return std::string();
        }
        return url(name);
    }
};

}  // namespace pg_server
