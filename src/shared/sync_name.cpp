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

// Code point cp, read from UTF-8 at text[at], and its length; 0 for an invalid sequence (a stray
// or missing continuation byte, an overlong form, a surrogate, past U+10FFFF).
static size_t _sync_utf8_at(const std::string& text, size_t at, unsigned* cp) {
    unsigned char c = static_cast<unsigned char>(text[at]);
    size_t n = c < 0x80 ? 1 : (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : (c & 0xf8) == 0xf0 ? 4 : 0;
    if (n == 0 || at + n > text.size()) return 0;
    unsigned code = n == 1 ? c : c & (0x7f >> n);
    for (size_t i = 1; i < n; i++) {
        unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xc0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3f);
    }
    static const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[n] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
    *cp = code;
    return n;
}

// A character that would change how a log line or a file list reads: a control character (line
// feeds among them), DEL, a line or paragraph separator, or a bidirectional formatting mark.
static bool _sync_char_unsafe(unsigned cp) {
    return cp < 0x20 || cp == 0x7f || (cp >= 0x80 && cp < 0xa0) || cp == 0x061c || cp == 0x200e || cp == 0x200f ||
           cp == 0x2028 || cp == 0x2029 || (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
}

static bool _sync_text_safe(const std::string& name) {
    for (size_t at = 0; at < name.size();) {
        unsigned cp = 0;
        size_t n = _sync_utf8_at(name, at, &cp);
        if (n == 0 || _sync_char_unsafe(cp)) return false;
        at += n;
    }
    return true;
}

bool sync_name_allowed(const std::string& name) {
    // "" and "." name the folder itself; a zero byte, among the control bytes, would end the name
    // early when it becomes a path.
    return !name.empty() && name != "." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find("..") == std::string::npos && _sync_text_safe(name) &&
           !_sync_own_file(name);
}
