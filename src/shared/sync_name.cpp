// The synchronised file name rule.
#include "sync_name.h"

#include "ryn_driver.h"
#include "ryn_temp_name.h"

static bool _sync_starts_ends(const std::string& name, const std::string& head, const std::string& tail) {
    return name.size() >= head.size() + tail.size() && name.compare(0, head.size(), head) == 0 &&
           name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}

// The program's own state files: a server must not replace or delete them.
static bool _sync_own_file(const std::string& name) {
    static const char* const own[] = {SETTINGS_LOCAL_FILE,   SETTINGS_CLOUD_FILE, EXT_STORE_RECEIPTS_FILE,
                                      EXT_STORE_VALID_FILE,  PREBOARD_FILE,       SYNC_STATE_FILE,
                                      DRIVER_LOG_FILE,       DRIVER_LOG_PREVIOUS_FILE};
    for (const char* file : own) {
        if (name == file) return true;
    }
    // A dedicated server's reports on their way to the web host: a player on the same machine shares the folder.
    if (_sync_starts_ends(name, ROUND_REPORTS_PREFIX, ROUND_REPORTS_SUFFIX)) return true;
    // A save's temporary file: the next start removes it.
    if (ryn_temp_name_pid(name.c_str())) return true;
    // Mods' save data.
    return _sync_starts_ends(name, "", ".bin");
}

bool sync_name_allowed(const std::string& name) {
    // A zero byte would end the name early when it becomes a path; "" and "." name the folder itself.
    return !name.empty() && name != "." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find("..") == std::string::npos &&
           name.find('\0') == std::string::npos && !_sync_own_file(name);
}
