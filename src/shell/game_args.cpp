// The command line: the engine's options and the values each takes, the words it does not use, and
// the check of a dedicated server's other options against those its mod declares.
#include "game_args.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "game.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "ryn_log.h"

namespace {

enum GameArgKind {
    GAME_ARG_FLAG,       // no value
    GAME_ARG_PORT,       // 1 to 65535
    GAME_ARG_COUNT,      // a whole number from 1
    GAME_ARG_TEXT,       // any text
    GAME_ARG_FILE,       // text that is not empty
    GAME_ARG_SECONDS,    // a number from 0, 0 for none
    GAME_ARG_MEGABYTES,  // a whole number from 0, 0 for none
    GAME_ARG_CRASH,      // wait, exit or restart
    GAME_ARG_WEB,        // HOST[:PORT], or empty for none
};

struct GameArgSpec {
    const char* option;
    int kind;
    bool server_only;  // only a dedicated server reads it
    bool to_mod;       // the mod gets its pair too
};

const GameArgSpec GAME_ARG_SPECS[] = {
    {"-headless", GAME_ARG_FLAG, false, false},     {"-port", GAME_ARG_PORT, false, false},
    {"-bind", GAME_ARG_TEXT, false, true},          {"-per-address", GAME_ARG_COUNT, false, true},
    {"-max-players", GAME_ARG_COUNT, false, true},  {"-mod", GAME_ARG_FILE, true, false},
    {"-name", GAME_ARG_TEXT, false, false},         {"-passwd", GAME_ARG_TEXT, false, false},
    {"-secret-file", GAME_ARG_FILE, true, false},   {"-web", GAME_ARG_WEB, false, false},
    {"-mod-time", GAME_ARG_SECONDS, false, true},   {"-mod-mem", GAME_ARG_MEGABYTES, false, true},
    {"-crash", GAME_ARG_CRASH, true, true},
};

// A value quoted in a log line: a host's own, but a long one need not fill the line.
std::string _game_arg_quote(const std::string& value) {
    std::string out = "'";
    for (size_t k = 0; k < value.size() && k < 64; k++) {
        unsigned char c = static_cast<unsigned char>(value[k]);
        if (c < 0x20 || c == 0x7f) {
            char hex[8];
            snprintf(hex, sizeof(hex), "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + (value.size() > 64 ? "...'" : "'");
}

// "-x" where x is not a digit or a point: "-3" and "-.5" are values.
bool _game_arg_is_option(const char* word) {
    return word[0] == '-' && word[1] != 0 && !isdigit(static_cast<unsigned char>(word[1])) && word[1] != '.';
}

// A whole number in [low, high], written as digits with an optional sign and nothing else.
bool _game_arg_whole(const std::string& text, long long low, long long high, long long& out) {
    size_t start = text[0] == '-' || text[0] == '+' ? 1 : 0;
    if (text.size() == start || text.size() > start + 18) return false;
    for (size_t k = start; k < text.size(); k++)
        if (!isdigit(static_cast<unsigned char>(text[k]))) return false;
    long long value = strtoll(text.c_str(), nullptr, 10);
    if (value < low || value > high) return false;
    out = value;
    return true;
}

// A finite number from 0, in decimal notation.
bool _game_arg_seconds(const std::string& text, double& out) {
    if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string::npos) return false;
    errno = 0;
    char* end = nullptr;
    double value = strtod(text.c_str(), &end);
    if (*end != 0 || errno == ERANGE || !std::isfinite(value) || value < 0) return false;
    out = value;
    return true;
}

void _game_arg_error(Game& game, const std::string& option, const std::string& value, const char* what) {
    game.args_found.errors.push_back("error " + option + " " + _game_arg_quote(value) + ": " + what);
}

// Takes one engine option's value into its field, or records why it cannot.
void _game_arg_apply(Game& game, const GameArgSpec& spec, const char* text) {
    std::string option = spec.option, value = text;
    long long whole = 0;
    double seconds = 0;
    switch (spec.kind) {
        case GAME_ARG_PORT:
            if (!_game_arg_whole(value, 1, 65535, whole)) return _game_arg_error(game, option, value, "not a port from 1 to 65535");
            game.port = static_cast<int>(whole);
            return;
        case GAME_ARG_COUNT:
            if (!_game_arg_whole(value, 1, INT_MAX, whole)) return _game_arg_error(game, option, value, "not a whole number from 1");
            (option == "-per-address" ? game.per_address : game.max_players) = static_cast<int>(whole);
            return;
        case GAME_ARG_MEGABYTES:
            if (!_game_arg_whole(value, 0, INT_MAX, whole))
                return _game_arg_error(game, option, value, "not a whole number of MB (0 for none)");
            game.mod_mem = static_cast<int>(whole);
            return;
        case GAME_ARG_SECONDS:
            if (!_game_arg_seconds(value, seconds))
                return _game_arg_error(game, option, value, "not a number of seconds (0 for none)");
            // A limit past a year is no limit; a larger one would overflow the watchdog's clock.
            game.mod_time = seconds <= 365.0 * 86400 ? seconds : 0;
            return;
        case GAME_ARG_CRASH:
            if (value == "wait") {
                game.crash = GAME_CRASH_WAIT;
            } else if (value == "exit") {
                game.crash = GAME_CRASH_EXIT;
            } else if (value == "restart") {
                game.crash = GAME_CRASH_RESTART;
            } else {
                _game_arg_error(game, option, value, "not one of wait, exit, restart");
            }
            return;
        case GAME_ARG_WEB: {
            Settings probe{};
            std::string host;
            int port = 0;
            settings_set_text(probe.web_host, text);
            if (value.empty() || (value.size() < sizeof(probe.web_host) && settings_web_host(probe, host, port))) {
                game.web_arg = text;
            } else {
                _game_arg_error(game, option, value, "not HOST or HOST:PORT (a port from 1 to 65535), nor empty");
            }
            return;
        }
        case GAME_ARG_FILE:
            if (value.empty()) return _game_arg_error(game, option, value, "empty");
            break;
        default:
            break;
    }
    if (option == "-bind") game.bind_address = value;
    if (option == "-mod") settings_set_text(game.mod_file, text);
    if (option == "-name") settings_set_text(game.settings.name, text);
    if (option == "-passwd") settings_set_text(game.settings.passwd, text);
    if (option == "-secret-file") game.secret_file = value;
}

// One declared option of the mod: "name:count", "name:LO-HI", "name:seconds" or "name:text".
struct GameModOption {
    std::string kind;
    long long low = 1, high = INT_MAX;
};

bool _game_mod_option_parse(const std::string& word, std::string& name, GameModOption& option) {
    size_t colon = word.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    name = word.substr(0, colon);
    option.kind = word.substr(colon + 1);
    if (option.kind == "count" || option.kind == "seconds" || option.kind == "text") return true;
    size_t dash = option.kind.find('-', 1);
    if (dash == std::string::npos) return false;
    if (!_game_arg_whole(option.kind.substr(0, dash), INT_MIN, INT_MAX, option.low)) return false;
    if (!_game_arg_whole(option.kind.substr(dash + 1), option.low, INT_MAX, option.high)) return false;
    option.kind = "range";
    return true;
}

// Why the mod cannot use the value; empty when it can.
std::string _game_mod_option_fault(const GameModOption& option, const std::string& value) {
    long long whole = 0;
    double seconds = 0;
    if (option.kind == "count" && !_game_arg_whole(value, 1, INT_MAX, whole)) return "not a whole number from 1";
    if (option.kind == "seconds" && !_game_arg_seconds(value, seconds)) return "not a number of seconds from 0";
    if (option.kind == "range" && !_game_arg_whole(value, option.low, option.high, whole))
        return "not a whole number from " + std::to_string(option.low) + " to " + std::to_string(option.high);
    return "";
}

}  // namespace

void game_args_read(Game& game, int argc, char** argv) {
    GameArgsFound& found = game.args_found;
    found = GameArgsFound{};
    // Every position is examined in turn, values and the program's name too: "-a -b c" is a with
    // the value "-b" and b with "c".
    for (int k = 0; k < argc; k++) {
        const char* word = argv[k];
        if (!word) continue;
        const char* value = k + 1 < argc ? argv[k + 1] : nullptr;
        const GameArgSpec* spec = nullptr;
        for (const GameArgSpec& s : GAME_ARG_SPECS)
            if (strcmp(word, s.option) == 0) spec = &s;
        if (spec) {
            if (spec->server_only) found.servers.push_back(word);
            if (spec->kind == GAME_ARG_FLAG) {
                game.headless = 1;
            } else if (!value) {
                found.errors.push_back(std::string("error ") + word + ": no value given");
            } else {
                _game_arg_apply(game, *spec, value);
            }
            continue;
        }
        if (k == 0) continue;
        if (_game_arg_is_option(word)) {
            GameArgOther other;
            other.option = word;
            other.has_value = value != nullptr;
            if (value) other.value = value;
            found.others.push_back(other);
            continue;
        }
        // A word is the value of an option word before it; after a flag, or first, it is nobody's.
        const char* before = k > 1 ? argv[k - 1] : nullptr;
        if (!before || !_game_arg_is_option(before) || strcmp(before, "-headless") == 0) found.strays.push_back(word);
    }
    // The mod gets every pair but the shell's own; a later pair of one key wins. Its secret comes from
    // -secret-file only, never from the command line others see, and its declared options from itself.
    static const char* const own[] = {"-name", "-passwd", "-mod", "-headless", "-port", "-secret-file", "-web",
                                      "-secret", "-options"};
    game.mod_args.clear();
    for (int k = 0; k + 1 < argc; k++) {
        const char* word = argv[k];
        if (!word || word[0] != '-' || !argv[k + 1]) continue;
        bool skip = false;
        for (const char* name : own) skip = skip || strcmp(word, name) == 0;
        if (!skip) game.mod_args[word + 1] = argv[k + 1];
    }
}

bool game_args_tell(Game& game) {
    const GameArgsFound& found = game.args_found;
    for (const std::string& line : found.errors) ryn_iprintf("%s\n", line.c_str());
    for (const std::string& word : found.strays)
        ryn_iprintf("unknown argument %s: no option takes it; ignored\n", _game_arg_quote(word).c_str());
    if (!game.headless) {
        // A window may start any mod from its MODS tab, so the others may be such a mod's.
        std::set<std::string> told;
        for (const std::string& option : found.servers)
            if (told.insert(option).second)
                ryn_iprintf("unknown option %s: only a dedicated server (-headless) reads it; ignored\n", option.c_str());
        for (const GameArgOther& other : found.others)
            if (told.insert(other.option).second)
                ryn_iprintf("option %s is not the game's own: only a mod started from the MODS tab may read it\n",
                            other.option.c_str());
    }
    return found.errors.empty();
}

bool game_args_check_mod(Game& game) {
    GameArgsFound& found = game.args_found;
    // A mod that failed to load is the crash policy's to handle; its declaration is not known.
    if (!game.headless || found.mod_checked || !game.mods || !game.runner || !game.runner->is_okay()) return true;
    found.mod_checked = true;
    var& params = game.mods->params;
    if (!params.__has__(var("options")) || params["options"].__type__() != 2) {
        std::string given;
        std::set<std::string> named;
        for (const GameArgOther& other : found.others)
            if (named.insert(other.option).second) given += " " + other.option;
        if (!given.empty()) ryn_iprintf("the mod declares no options; handed to it unchecked:%s\n", given.c_str());
        return true;
    }
    std::string declared = params["options"].__str__();
    std::map<std::string, GameModOption> options;
    bool understood = true;
    for (size_t at = 0; at < declared.size();) {
        size_t end = declared.find(' ', at);
        if (end == std::string::npos) end = declared.size();
        std::string word = declared.substr(at, end - at), name;
        GameModOption option;
        if (!word.empty()) {
            if (_game_mod_option_parse(word, name, option)) {
                options[name] = option;
            } else {
                ryn_iprintf("error the mod's declared option %s: not name:count, name:LO-HI, name:seconds or name:text\n",
                            _game_arg_quote(word).c_str());
                understood = false;
            }
        }
        at = end + 1;
    }
    std::set<std::string> told;
    for (const GameArgOther& other : found.others) {
        std::string name = other.option.substr(1);
        auto declaration = options.find(name);
        if (declaration == options.end()) {
            if (!told.insert(other.option).second) continue;
            ryn_iprintf("unknown option %s: neither the engine nor the mod reads it; ignored\n", other.option.c_str());
            if (game.mod_args.erase(name) > 0) found.mod_again = true;
            continue;
        }
        if (!other.has_value) {
            ryn_iprintf("error %s: no value given\n", other.option.c_str());
            found.refused = true;
            continue;
        }
        std::string fault = _game_mod_option_fault(declaration->second, other.value);
        if (!fault.empty()) {
            ryn_iprintf("error %s %s: %s\n", other.option.c_str(), _game_arg_quote(other.value).c_str(), fault.c_str());
            found.refused = true;
        }
    }
    if (!understood) found.refused = true;
    return !found.refused && !found.mod_again;
}
