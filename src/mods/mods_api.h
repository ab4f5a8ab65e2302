// The mod facade: the record of a running mod that every Lua function of the mod interface works
// on, with its script records, its log and the pending API error that the next Lua call raises.
#pragma once

#include <string>
#include <vector>

#include "net_client.h"
#include "ryn_gui.h"
#include "ryn_var.h"

class Game;

// One script loaded by require or from the embedded table.
struct ModScript {
    std::string name;  // as passed to require
    std::string path;  // the file read; for an embedded module its table name
    int mtime = 0;     // the file's modification time when loaded; 0 when embedded
    std::string file;  // base name with ".lua" added when it has no "."; require loads each once
};

enum { MODSAPI_LOG_LINES = 255 };

class ModsAPI {
public:
    explicit ModsAPI(Game& game);
    // Stops the output hooks writing here and closes the poke connection, whose ENet host would
    // otherwise stay open.
    ~ModsAPI();
    ModsAPI(const ModsAPI&) = delete;
    ModsAPI& operator=(const ModsAPI&) = delete;

    Container gui;  // root of the mod's own screen
    Game* game;
    var params;                    // the mod parameters: a dict
    std::vector<std::string> log;  // newest line first, at most MODSAPI_LOG_LINES
    Container console;             // the console's widgets
    std::string console_text;      // the last line run from the console
    int console_shown = 0;
    std::string error;  // the pending API error's message
    int error_set = 0;  // 1 while an API error is pending
    NetClient poke;
    std::vector<ModScript> scripts;  // in load order; the first after a reload is the main file

    int api_error();
    void api_error_set(std::string message);
    std::string api_error_get();
    void api_error_clear();

    // Adds each non-blank line of the text to the front of the log and echoes it to the program log.
    void log_entry(std::string text);
    void log_printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
};
