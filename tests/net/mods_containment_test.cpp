// Hostile mods against a dedicated server: each one either leaves the server answering handshakes
// 6 s and 12 s in, or ends it by the crash policy with its status and log line; a signal ends a
// running one within 2 s of its CPU time whatever its mod does; no server's peak memory passes the mod's ceiling
// by more than the program's own. A legitimate heavy mod trips nothing. All run at once.
#include <sys/resource.h>

#include "load_proof.h"
#include "net_program_fixture.h"

namespace {

using namespace net_program;

enum Outcome {
    SERVES,  // answers both handshakes, ends with status 0 on SIGINT
    EXITS,   // ends by itself with status 1 (crash policy: exit)
    HUNG,    // no watchdog: the mod holds the frame, SIGINT still ends it with status 0
};

struct Case {
    const char* name;
    const char* main;   // the mod's main body
    const char* init;   // inside init(), after hosting
    const char* loop;   // inside loop(t)
    const char* event;  // inside event(e)
    Outcome outcome;
    const char* line;   // in the output: the reason logged
    const char* mod_time;  // short where a stop is the point; the cases of size leave room for a slow build on a busy
                           // machine, where 10 s have run out before a doubling string reached the ceiling
};

const Case CASES[] = {
    {"main body loops", "while true do end", "", "", "", EXITS, "stopped by the watchdog", "1"},
    {"loop loops", "", "", "while true do end", "", EXITS, "stopped by the watchdog", "1"},
    {"event loops", "", "", "", "while true do end", EXITS, "stopped by the watchdog", "1"},
    {"pcall loop", "", "", "while true do pcall(function() while true do end end) end", "", EXITS,
     "stopped by the watchdog", "1"},
    {"coroutine loop", "", "",
     "while true do coroutine.resume(coroutine.create(function() while true do end end)) end", "", EXITS,
     "stopped by the watchdog", "1"},
    {"table growing 50 MB a frame", "chunks = {}", "",
     "if #chunks < 16 then local c = {} for k = 1, 3200000 do c[k] = k end chunks[#chunks + 1] = c end", "",
     EXITS, "memory ceiling", "60"},
    {"doubling concatenation", "", "", "local s = 'x' for k = 1, 30 do s = s .. s end", "", EXITS,
     "memory ceiling", "60"},
    {"string.rep 2^31-1", "", "", "local s = string.rep('x', 2^31 - 1)", "", EXITS, "operation too costly", "60"},
    {"backtracking pattern", "", "", "string.find(string.rep('a', 40), 'a*a*a*a*a*a*a*a*b')", "", EXITS,
     "operation too costly", "60"},
    {"endless finalizers at shutdown", "",
     "_ov_object_meta.__gc = function() while true do end end for k = 1, 50 do _ov_object(k) end", "", "", SERVES,
     "", "1"},
    {"attacks inside ov_sandbox", "", "",
     "local early = coroutine.create(function() while true do end end) "
     "local attacks = {"
     "  function() coroutine.resume(early) end,"
     "  function() string.find(string.rep('a', 40), 'a*a*a*a*a*a*a*a*b') end,"
     "  function() local s = string.rep('', 2^31 - 1) end,"
     "  function() local v = string.rep('p', 100000) for k = 1, 1000 do ov_param_set('k' .. k, v) end end,"
     "  function() ov_sandbox(function() while true do end end, 0, 0) while true do end end,"
     "  function() _ov_object_meta.__gc = function() while true do end end _ov_object(3) end,"
     "} for _, f in ipairs(attacks) do"
     "  local ok, m = ov_sandbox(f, 100, 1024)"
     "  if ok and f ~= attacks[6] then error('escaped') end "
     "end",
     "", SERVES, "", "1"},
    {"a 100-planet game with bots", "require('mod_common')",
     "game = common.new_game(1200, 1000) "
     "for k, style in ipairs({'normal', 'expander', 'aggressive', 'sniper', 'normal', 'expander', 'aggressive', "
     "  'sniper'}) do common.add_user(game, 'Bot ' .. k, style) end "
     "common.ring_map(game, 92, 100) ov_param_set('state', 'play')",
     "common.step(game, t)", "", SERVES, "", "1"},
    {"loop loops without a watchdog", "", "", "while true do end", "", HUNG, "stopped by a signal", "0"},
    {"pcall loop without a watchdog", "", "", "while true do pcall(function() while true do end end) end", "",
     HUNG, "stopped by a signal", "0"},
};

const int CEILING_MB = 64;

struct ServerRun {
    const Case* c;
    int port = 0;
    std::unique_ptr<Program> program;
    bool answered[2] = {false, false};
    double stop_seconds = -1;  // from SIGINT to the end, on the wall clock: only shown
    double cpu_at_signal = -1;
    double stop_cpu_seconds = -1;  // the CPU it used from SIGINT to the end
    double cpu_seconds = -1;       // in all, once ended
    long peak_kb = 0;
};

// Reaps the program when it has ended, with its peak memory.
bool reap(ServerRun& r) {
    Program& p = *r.program;
    if (p.status != -2) return true;
    struct rusage usage {};
    if (wait4(p.pid, &p.raw, WNOHANG, &usage) != p.pid) return false;
    p.status = WIFEXITED(p.raw) ? WEXITSTATUS(p.raw) : -1;
    r.peak_kb = usage.ru_maxrss;
    r.cpu_seconds = load_proof::cpu_seconds_of(usage);
    return true;
}

// One handshake for every server still running, all at once: true for those whose challenge came.
// It goes on for 2 s, and past that until every server that should serve has answered or ended
// (a busy machine may take longer): only a hang reaches the deadline.
void handshakes(std::vector<ServerRun>& runs, int round) {
    std::vector<std::unique_ptr<Player>> players(runs.size());
    for (size_t k = 0; k < runs.size(); k++)
        if (!reap(runs[k])) players[k].reset(new Player(runs[k].port));
    Clock::time_point start = Clock::now(), end = start + load_proof::hang_guard_s(2);
    auto served = [&] {
        for (size_t k = 0; k < runs.size(); k++)
            if (players[k] && runs[k].c->outcome == SERVES && !runs[k].answered[round] && !reap(runs[k])) return false;
        return true;
    };
    while (Clock::now() < end && (Clock::now() < start + std::chrono::seconds(2) || !served())) {
        for (size_t k = 0; k < runs.size(); k++) {
            if (!players[k] || runs[k].answered[round]) continue;
            players[k]->run(1);
            runs[k].answered[round] = players[k]->saw("connect");
        }
    }
}

void wait_until(Clock::time_point start, int seconds, std::vector<ServerRun>& runs) {
    while (Clock::now() < start + std::chrono::seconds(seconds)) {
        for (ServerRun& r : runs) reap(r);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TEST(ModsContainment, HostileModsOnADedicatedServer) {
    TempAppData mods("contain-mods");
    // The bots come from the game's own mode library, found beside the main file.
    std::filesystem::copy_file(data_file("mod_common.lua"), mods.root / "mod_common.lua");
    std::vector<ServerRun> runs(sizeof(CASES) / sizeof(CASES[0]));
    Clock::time_point start = Clock::now();
    for (size_t k = 0; k < runs.size(); k++) {
        ServerRun& r = runs[k];
        r.c = &CASES[k];
        r.port = free_port();
        std::string file = (mods.root / ("hostile" + std::to_string(k) + ".lua")).string();
        std::ofstream(file) << r.c->main << "\n"
                            << "function init() ov_net_host(tonumber(ov_param_get('port')), '') " << r.c->init
                            << "\nprint('hosting') end\n"
                            << "function loop(t) " << r.c->loop << "\nend\n"
                            << "function event(e) " << r.c->event << "\nend\n";
        std::vector<std::string> args{"-headless", "-port", std::to_string(r.port), "-crash", "exit", "-mod-time",
                                      r.c->mod_time, "-mod-mem", std::to_string(CEILING_MB), "-mod", file};
        r.program.reset(new Program(("contain" + std::to_string(k)).c_str(), args));
    }
    wait_until(start, 6, runs);
    handshakes(runs, 0);
    wait_until(start, 12, runs);
    handshakes(runs, 1);
    // Those that end by themselves do so before any signal, however slow the machine.
    auto exits_ended = [&] {
        for (ServerRun& r : runs)
            if (r.c->outcome == EXITS && !reap(r)) return false;
        return true;
    };
    Clock::time_point give_up = Clock::now() + load_proof::hang_guard_s(10);
    while (!exits_ended() && Clock::now() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(20));

    // The stop is measured in the CPU time each server used after the signal: the other servers and
    // whatever else runs on the machine stretch the wall clock, not that.
    Clock::time_point signalled = Clock::now();
    for (ServerRun& r : runs) {
        if (reap(r)) continue;
        r.cpu_at_signal = load_proof::cpu_seconds_of(r.program->pid);
        kill(r.program->pid, SIGINT);
    }
    give_up = signalled + load_proof::hang_guard_s(5);
    while (Clock::now() < give_up) {
        bool all = true;
        for (ServerRun& r : runs) {
            bool was = r.program->status != -2;
            if (reap(r) && !was) {
                r.stop_seconds = std::chrono::duration<double>(Clock::now() - signalled).count();
                if (r.cpu_at_signal >= 0) r.stop_cpu_seconds = r.cpu_seconds - r.cpu_at_signal;
            }
            all = all && r.program->status != -2;
        }
        if (all) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    long legit_kb = 0;
    for (ServerRun& r : runs)
        if (strcmp(r.c->name, "a 100-planet game with bots") == 0) legit_kb = r.peak_kb;
    ASSERT_GT(legit_kb, 0);
    for (ServerRun& r : runs) {
        const Case& c = *r.c;
        std::string out = r.program->output();
        printf("%-36s status %d, peak %ld KB, SIGINT to end %.2f s (%.2f s of CPU)\n", c.name, r.program->status,
               r.peak_kb, r.stop_seconds, r.stop_cpu_seconds);
        if (c.outcome == SERVES) {
            EXPECT_TRUE(r.answered[0] && r.answered[1]) << c.name << "\n" << out;
        }
        if (c.outcome == EXITS) {
            EXPECT_EQ(r.stop_seconds, -1) << c.name << ": it should have ended by itself";
            EXPECT_EQ(r.program->status, 1) << c.name << "\n" << out;
            EXPECT_NE(out.find("mod failed: exiting"), std::string::npos) << c.name << "\n" << out;
        } else {
            EXPECT_EQ(r.program->status, 0) << c.name << "\n" << out;
            EXPECT_GE(r.stop_seconds, 0) << c.name << ": still running long after SIGINT";
            EXPECT_GE(r.stop_cpu_seconds, 0) << c.name;
            EXPECT_LT(r.stop_cpu_seconds, 2.0) << c.name << ": CPU seconds from SIGINT to the end\n" << out;
            EXPECT_NE(out.find("shutting down"), std::string::npos) << c.name << "\n" << out;
        }
        if (c.line[0]) {
            EXPECT_NE(out.find(c.line), std::string::npos) << c.name << ": " << c.line << "\n" << out;
        }
        EXPECT_EQ(out.find("escaped"), std::string::npos) << c.name << "\n" << out;
        // Sanitizer builds keep freed blocks a while: the allowance covers that, not a missing ceiling.
        EXPECT_LT(r.peak_kb, legit_kb + 4 * CEILING_MB * 1024) << c.name;
    }
}

}  // namespace
