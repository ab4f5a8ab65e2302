// The login's derived keys, written once for the game and the web host.
#include "login_keys.h"

#include <cstdlib>

#include "ryn_mask.h"
#include "ryn_md5.h"

// An account's key ignores the udid and so is the same on every device; a guest's ignores the name
// and changes with the device.
std::string login_key_text(const std::string& uid, const std::string& name, const std::string& udid, bool account) {
    return md5_hex(uid + "|" + (account ? md5_hex(name) : udid));
}

std::string login_guest_token(const std::string& udid, const std::string& name) { return md5_hex(udid + "|" + name); }

std::string login_passwd_mask(const std::string& digest, const std::string& udid) {
    return mk_mask(digest.c_str(), md5_hex(udid).c_str(), 32);
}

// The key here is the udid unhashed, so this mask and login_passwd_mask cannot undo each other.
std::string create_passwd_mask(const std::string& digest, const std::string& udid) {
    return mk_mask(digest.c_str(), udid.c_str(), 32);
}

long login_ticket_window_s() {
    // Only ever shorter: a stray value cannot lengthen a ticket's life.
    const char* text = getenv("ORVANE_TEST_TICKET_WINDOW_S");
    if (!text || !*text) return LOGIN_TICKET_WINDOW_S;
    char* end = nullptr;
    long seconds = strtol(text, &end, 10);
    // The whole text must be a number in range: "30" gives 30, while "30s", "0", "-5" and "90" all
    // give 60.
    if (*end != 0 || seconds < 1 || seconds > LOGIN_TICKET_WINDOW_S) return LOGIN_TICKET_WINDOW_S;
    return seconds;
}

long login_ticket_window(std::time_t now) {
    // Floor division: a clock before the epoch still counts windows the same way.
    long seconds = static_cast<long>(now);
    long width = login_ticket_window_s();
    // With a width of 60, second 119 falls in window 1, -1 and -60 in window -1, and -61 in window
    // -2. Plain division would put -1 in window 0 and make that window almost twice as long.
    return seconds >= 0 ? seconds / width : -((-seconds - 1) / width) - 1;
}

std::vector<long> login_ticket_windows_taken(std::time_t now) {
    long current = login_ticket_window(now);
    // For current window 100 the list is 100, 101, 99, 98, 97, 96, 95.
    std::vector<long> windows{current, current + 1};
    for (long back = 1; back <= LOGIN_TICKET_WINDOWS_BACK; back++) windows.push_back(current - back);
    return windows;
}

std::vector<long> login_ticket_windows_expired(std::time_t now) {
    // Continues where login_ticket_windows_taken stops, without gap or overlap: for current window
    // 100 the oldest taken is 95, and the list runs from 94 down to 35.
    long oldest_taken = login_ticket_window(now) - LOGIN_TICKET_WINDOWS_BACK;
    std::vector<long> windows;
    for (long back = 1; back <= LOGIN_TICKET_WINDOWS_EXPIRED; back++) windows.push_back(oldest_taken - back);
    return windows;
}

// With 60 second windows this is (5 - 2) * 60 = 180 seconds. LOGIN_TICKET_WINDOWS_BACK must stay
// above 2, or no ticket would be young enough.
long login_ticket_safe_age_s() { return (LOGIN_TICKET_WINDOWS_BACK - 2) * login_ticket_window_s(); }

// Both ends must cut alike: a longer uid or name gives the same ticket as its first 15 bytes. The
// cut counts bytes, so it may split a UTF-8 character.
std::string login_ticket(const std::string& secret, const std::string& uid, const std::string& name, long window) {
    return md5_hex(secret + "|" + uid.substr(0, LOGIN_ID_BYTES) + "|" + name.substr(0, LOGIN_ID_BYTES) + "|" +
                   std::to_string(window))
        .substr(0, 15);
}

// The count of 15 is the length login_ticket cuts to; the two must change together.
std::string login_ticket_mask(const std::string& ticket, const std::string& key_text) {
    return mk_mask(ticket.c_str(), key_text.c_str(), 15);
}

// Covers the report's exact bytes, so it must be checked against the text as received, not against
// one parsed and written out again.
std::string report_signature(const std::string& secret, const std::string& report) { return md5_hex(secret + "|" + report); }
