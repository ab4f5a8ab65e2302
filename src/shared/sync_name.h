// Which file names a server may place in a player's user folder: the rule the game applies to every
// synchronised name and the web host to every name it offers.
#pragma once

#include <string>

// A bare, non-empty name without "/", "\\", ".." or a zero byte, other than ".", that is none of the
// program's own state files and no mod's save data (*.bin).
bool sync_name_allowed(const std::string& name);
