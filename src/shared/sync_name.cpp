// The synchronised file name rule.
#include "sync_name.h"

#include "ryn_driver.h"
#include "ryn_temp_name.h"

// The program's own state files: a server must not replace or delete them.
static bool _sync_own_file(const std::string& name) {
    static const char* const own[] = {SETTINGS_LOCAL_FILE,   SETTINGS_CLOUD_FILE, EXT_STORE_RECEIPTS_FILE,
                                      EXT_STORE_VALID_FILE,  PREBOARD_FILE,       SYNC_STATE_FILE,
                                      DRIVER_LOG_FILE,       DRIVER_LOG_PREVIOUS_FILE};
    for (const char* file : own) {
        if (name == file) return true;
    }
    // A save's temporary file: the next start removes it.
    if (ryn_temp_name_pid(name.c_str())) return true;
    // Mods' save data.
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".bin") == 0;
}

bool sync_name_allowed(const std::string& name) {
    // A zero byte would end the name early when it becomes a path; "" and "." name the folder itself.
    return !name.empty() && name != "." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find("..") == std::string::npos &&
           name.find('\0') == std::string::npos && !_sync_own_file(name);
}
