// The command line: the engine's options and the values each takes, the words it does not use, and
// the check of a dedicated server's other options against those its mod declares. A value the
// engine or the mod cannot use ends the start; an option nothing reads is named and left out.
#pragma once

#include <string>
#include <vector>

class Game;

// An option that is not the engine's: the mod's, or nobody's.
struct GameArgOther {
    std::string option;  // as given, with its "-"
    std::string value;
    bool has_value = false;
};

// What reading the command line found beside the values it took.
struct GameArgsFound {
    std::vector<std::string> errors;   // one line per value that cannot be used, naming the option
    std::vector<std::string> strays;   // words that are neither an option nor an option's value
    std::vector<std::string> servers;  // the dedicated server's own options, given to a window
    std::vector<GameArgOther> others;
    bool mod_checked = false;  // the first start of the mod has checked the others
    bool mod_again = false;    // options the mod does not read were left out: it starts afresh
    bool refused = false;      // a value the mod cannot use: the start ends
};

// Reads argv into the game's fields and mod_args; argv[0] is the program. Nothing is logged yet.
void game_args_read(Game& game, int argc, char** argv);
// Logs what reading found (the log is open by now): every unusable value, every word not used and,
// in a window, every option the window itself does not read. False when a value cannot be used.
bool game_args_tell(Game& game);
// The first start of a dedicated server's mod, after its files ran and before its init: the other
// options against those it declares in its "options" parameter ("seats:2-8 round:seconds"; kinds
// count, LO-HI, seconds, text). Logs each one it does not read and each value it cannot use.
// False when this start of the mod must not go on: refused, or mod_again with those options left
// out of mod_args for a fresh start.
bool game_args_check_mod(Game& game);
