// The mod facade: construction, the pending API error and the mod log.
#include "mods_api.h"

#include <cstdarg>

#include "game.h"
#include "mods_console.h"
#include "mods_lua_bind.h"
#include "ryn_log.h"

// A dedicated server has no screen: its console is never built.
ModsAPI::ModsAPI(Game& owner) : game(&owner), params(4, 0) {
    if (!owner.headless) modsapi_console_gui_rebuild(this);
}

ModsAPI::~ModsAPI() {
    // A Lua state closed later may still print from a finaliser: it must not reach a freed facade.
    if (_lua_modsapi == this) _lua_modsapi = nullptr;
    poke.deinit();
}

int ModsAPI::api_error() { return error_set; }

void ModsAPI::api_error_set(std::string message) {
    error = std::move(message);
    error_set = 1;
}

std::string ModsAPI::api_error_get() { return error; }

void ModsAPI::api_error_clear() {
    error.clear();
    error_set = 0;
}

static bool _modsapi_is_blank(const std::string& piece) {
    return piece.find_first_not_of(' ') == std::string::npos;
}

void ModsAPI::log_entry(std::string text) {
    text = str_replace(text, "\t", "    ");
    text = str_replace(text, "\r", "\n");
    var pieces = str_split(text, "\n");
    int count = pieces.__len__();
    for (int k = 0; k < count; k++) {
        std::string piece = pieces[k];
        if (_modsapi_is_blank(piece)) continue;
        log.insert(log.begin(), piece);
        _ryn_iprintf(nullptr, 0, nullptr, 0, "$ %s\n", piece.c_str());
        if (log.size() > MODSAPI_LOG_LINES) log.resize(MODSAPI_LOG_LINES);
    }
}

void ModsAPI::log_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = ryn_vformat(format, args);
    va_end(args);
    log_entry(text);
}
