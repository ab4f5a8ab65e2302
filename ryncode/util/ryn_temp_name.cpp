// The name of a save's temporary file.
#include "ryn_temp_name.h"

#include <cctype>
#include <cstdlib>

// Builds the ending of a temporary name and parses the process id back out of one, working from
// the end.
static const char RYN_TEMP_END[] = ".tmp";

std::string ryn_temp_name_suffix(long pid) { return ".XXXXXX." + std::to_string(pid) + RYN_TEMP_END; }

long ryn_temp_name_pid(const char* name) {
    std::string text = name ? name : "";
    size_t end_len = sizeof(RYN_TEMP_END) - 1;
    if (text.size() < end_len || text.compare(text.size() - end_len, end_len, RYN_TEMP_END) != 0) return 0;
    size_t pid_end = text.size() - end_len, pid_at = pid_end;
    while (pid_at > 0 && text[pid_at - 1] >= '0' && text[pid_at - 1] <= '9') pid_at--;
    size_t pid_len = pid_end - pid_at;
    // Nine digits fit even a 32-bit long, and refusing a leading zero leaves 0 free to mean no
    // match.
    if (pid_len == 0 || pid_len > 9 || text[pid_at] == '0') return 0;
    // Before the id: ".XXXXXX." after a name of at least one byte.
    if (pid_at < 9 || text[pid_at - 1] != '.' || text[pid_at - 8] != '.') return 0;
    // In "a.Ab12Cd.42.tmp" pid_at is 9, so this checks bytes 2 to 7, "Ab12Cd".
    for (size_t k = pid_at - 7; k < pid_at - 1; k++) {
        if (!isalnum(static_cast<unsigned char>(text[k]))) return 0;
    }
    return strtol(text.c_str() + pid_at, nullptr, 10);
}
