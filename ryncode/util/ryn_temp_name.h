// The name of a save's temporary file: "<name>.XXXXXX.<pid>.tmp", six letters or digits from
// mkstemps and the id of the process that writes it, so a later start can tell one whose writer died.
#pragma once

#include <string>

// ".XXXXXX.<pid>.tmp": what follows the file's own name, the X's for mkstemps to fill.
std::string ryn_temp_name_suffix(long pid);
// The writer's process id in a name of that form; 0 for any other name.
long ryn_temp_name_pid(const char* name);
