// The dedicated server's command line as a host types it, against the real program: an option
// nothing reads is named on the terminal and in the log, and the server runs on; a value the engine
// or the mod cannot use ends the start naming the option, with a non-zero status and nothing
// served; every documented option with a usable value starts it and is named nowhere.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "net_program_fixture.h"

namespace {

using namespace net_program;

const int START_MS = 60000;  // only a hang reaches it

std::vector<std::string> server_args(int port, const char* mod, std::vector<std::string> more) {
    std::vector<std::string> args{"-headless", "-bind", "127.0.0.1", "-port", std::to_string(port), "-mod",
                                  data_file(mod)};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(ServerOptions, MistypedOptionsAreNamedOnTheTerminalAndInTheLogAndTheServerRunsOn) {
    int port = free_port();
    Program server("options-typo", server_args(port, "mod_online.lua", {"-sets", "6", "-per-adress", "4"}));
    ASSERT_TRUE(server.wait_for("hosting on port " + std::to_string(port), START_MS)) << server.output();
    EXPECT_TRUE(enet_answers("127.0.0.1", port, 5000)) << server.output();
    for (const std::string& text : {server.output(), server.log()}) {
        EXPECT_NE(text.find("unknown option -sets: neither the engine nor the mod reads it"), std::string::npos) << text;
        EXPECT_NE(text.find("unknown option -per-adress: neither the engine nor the mod reads it"), std::string::npos)
            << text;
        // Told before the server is up, so that a script watching for it finds them.
        EXPECT_LT(text.find("unknown option -sets"), text.find("hosting on port")) << text;
    }
    EXPECT_EQ(server.stop(), 0) << server.output();
}

TEST(ServerOptions, AValueThatCannotBeUsedEndsTheStartNamingTheOption) {
    struct Case {
        const char* mod;
        std::vector<std::string> options;
        const char* line;  // what the terminal and the log say
    } cases[] = {
        {"mod_server.lua", {"-per-address", "0"}, "error -per-address '0': not a whole number from 1"},
        {"mod_server.lua", {"-max-players", "-3"}, "error -max-players '-3': not a whole number from 1"},
        {"mod_server.lua", {"-per-address", "abc"}, "error -per-address 'abc': not a whole number from 1"},
        {"mod_server.lua", {"-max-players", "2.5"}, "error -max-players '2.5': not a whole number from 1"},
        {"mod_server.lua", {"-port", "99999"}, "error -port '99999': not a port from 1 to 65535"},
        {"mod_server.lua", {"-port", "0"}, "error -port '0': not a port from 1 to 65535"},
        {"mod_server.lua", {"-port", "7000x"}, "error -port '7000x': not a port from 1 to 65535"},
        {"mod_server.lua", {"-crash", "restrat"}, "error -crash 'restrat': not one of wait, exit, restart"},
        {"mod_server.lua", {"-mod-time", "ten"}, "error -mod-time 'ten': not a number of seconds (0 for none)"},
        {"mod_server.lua", {"-mod-mem", "-1"}, "error -mod-mem '-1': not a whole number of MB (0 for none)"},
        {"mod_server.lua", {"-web", "127.0.0.1:99999"}, "error -web '127.0.0.1:99999': not HOST or HOST:PORT"},
        {"mod_server.lua", {"-per-address"}, "error -per-address: no value given"},
        {"mod_server.lua", {"-seats", "9"}, "error -seats '9': not a whole number from 2 to 8"},
        {"mod_server.lua", {"-seats", "six"}, "error -seats 'six': not a whole number from 2 to 8"},
        {"mod_server.lua", {"-round", "soon"}, "error -round 'soon': not a number of seconds from 0"},
        {"mod_server.lua", {"-break", "-5"}, "error -break '-5': not a number of seconds from 0"},
        {"mod_server.lua", {"-pace", "0"}, "error -pace '0': not a whole number from 1"},
        {"mod_online.lua", {"-report-players", "300"}, "error -report-players '300': not a whole number from 1 to 256"},
        {"mod_online.lua", {"-seats"}, "error -seats: no value given"},
    };
    // A few at a time: each ends by itself within its start.
    const size_t BATCH = 5;
    for (size_t first = 0; first < std::size(cases); first += BATCH) {
        std::vector<std::unique_ptr<Program>> runs;
        std::vector<int> ports;
        size_t end = std::min(first + BATCH, std::size(cases));
        for (size_t k = first; k < end; k++) {
            ports.push_back(free_port());
            runs.emplace_back(new Program("options-bad", server_args(ports.back(), cases[k].mod, cases[k].options)));
        }
        for (size_t k = first; k < end; k++) {
            const Case& c = cases[k];
            Program& server = *runs[k - first];
            SCOPED_TRACE(std::string(c.mod) + " " + c.options[0] + (c.options.size() > 1 ? " " + c.options[1] : ""));
            int status = server.wait_exit(START_MS);
            EXPECT_NE(status, -2) << "still running\n" << server.output();
            EXPECT_NE(status, 0) << server.output();
            for (const std::string& text : {server.output(), server.log()}) {
                EXPECT_NE(text.find(c.line), std::string::npos) << text;
                EXPECT_EQ(text.find("hosting on port"), std::string::npos) << text;
            }
            EXPECT_FALSE(udp_taken("127.0.0.1", ports[k - first])) << "nothing listens";
        }
    }
}

// The README's options with usable values: the server mods, and a headless client joining one.
TEST(ServerOptions, EveryDocumentedOptionStartsAndIsNamedNowhere) {
    TempAppData files("options-documented");
    const std::string secret = (files.root / "secret.txt").string();
    std::ofstream(secret) << "00112233445566778899aabbccddeeff\n";
    const int online_port = free_port(), server_port = free_port(), web_port = free_port();
    const std::string server_p = std::to_string(server_port);

    Program online("options-online",
                   server_args(online_port, "mod_online.lua",
                               {"-max-players", "16", "-per-address", "4", "-seats", "6", "-round", "300", "-break",
                                "2.5", "-crash", "restart", "-mod-time", "5", "-mod-mem", "512", "-name", "Host",
                                "-secret-file", secret, "-web", "127.0.0.1:" + std::to_string(web_port)}));
    Program server("options-server", server_args(server_port, "mod_server.lua",
                                                 {"-seats", "2", "-round", "45", "-break", "1", "-crash", "exit",
                                                  "-max-players", "64", "-per-address", "32", "-mod-time", "0",
                                                  "-mod-mem", "0"}));
    ASSERT_TRUE(online.wait_for("hosting on port " + std::to_string(online_port), START_MS)) << online.output();
    ASSERT_TRUE(server.wait_for("hosting on port " + server_p, START_MS)) << server.output();
    Program client("options-client", {"-headless", "-host", "127.0.0.1", "-port", server_p, "-name", "Ann", "-mod",
                                      data_file("mod_client.lua")});
    EXPECT_TRUE(client.wait_for("net:welcome", START_MS)) << client.output() << "\n--- server\n" << server.output();

    for (Program* p : {&online, &server, &client}) {
        for (const std::string& text : {p->output(), p->log()}) {
            for (const char* told : {"unknown option", "unknown argument", "error ", "declares no options"})
                EXPECT_EQ(text.find(told), std::string::npos) << told << " in\n" << text;
        }
    }
    EXPECT_EQ(client.stop(), 0) << client.output();
    EXPECT_EQ(server.stop(), 0) << server.output();
    EXPECT_EQ(online.stop(), 0) << online.output();
}

// A mod's declaration as the engine reads it: the options it does not name never reach the mod, one
// that declares nothing gets them unchecked (and the log says so), and a declaration the engine does
// not understand is the mod author's mistake, which ends the start naming it.
TEST(ServerOptions, WhatAModDeclaresDecidesWhatReachesIt) {
    TempAppData mods("options-mods");
    struct Case {
        const char* what;
        const char* declaration;  // Lua, run as the file loads
        bool starts;
        const char* line;
        const char* seen;  // what the mod read as "sets", when it starts
    } cases[] = {
        {"declared without it", "ov_param_set('options', 'seats:count')", true,
         "unknown option -sets: neither the engine nor the mod reads it; ignored", "sets=nil"},
        {"nothing declared", "", true, "the mod declares no options; handed to it unchecked: -sets", "sets=6"},
        {"a declaration not understood", "ov_param_set('options', 'seats:two round')", false,
         "error the mod's declared option 'seats:two': not name:count, name:LO-HI, name:seconds or name:text", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = (mods.root / ("declares" + std::to_string(n++) + ".lua")).string();
        std::ofstream(file) << c.declaration << "\n"
                            << "function init() print('sets=' .. tostring(ov_param_get('sets'))) end\n"
                               "function loop(t) end\nfunction event(e) end\n";
        Program server("options-declared", {"-headless", "-mod", file, "-sets", "6"});
        if (c.starts) {
            ASSERT_TRUE(server.wait_for(c.seen, START_MS)) << server.output();
            EXPECT_EQ(server.stop(), 0) << server.output();
        } else {
            EXPECT_GT(server.wait_exit(START_MS), 0) << server.output();
            EXPECT_EQ(server.output().find("sets="), std::string::npos) << "its init never ran\n" << server.output();
        }
        for (const std::string& text : {server.output(), server.log()}) EXPECT_NE(text.find(c.line), std::string::npos) << text;
    }
}

}  // namespace
