// What the game and the web host derive alike from a login: the key text, the guest's token, the masked
// password digest, the ticket a game server expects for a uid and name, and the signature of a round report.
// Both programs call these; a change here changes both ends at once.
#pragma once

#include <ctime>
#include <string>
#include <vector>

// The bytes of a uid or a name that a game server sees (the network identity's width).
constexpr size_t LOGIN_ID_BYTES = 15;

// The key text of a login: md5hex(uid|md5hex(name)) for an account, md5hex(uid|udid) for a guest.
std::string login_key_text(const std::string& uid, const std::string& name, const std::string& udid, bool account);

// The digest a guest login carries: md5hex(udid|name).
std::string login_guest_token(const std::string& udid, const std::string& name);

// A login's password digest H = md5hex(password), masked with md5hex(udid) (32 hex digits). The mask
// undoes itself: the host applies it to what the game sent to get H back.
std::string login_passwd_mask(const std::string& digest, const std::string& udid);
// An account creation's H, masked with the device id itself; undoes itself likewise.
std::string create_passwd_mask(const std::string& digest, const std::string& udid);

// A ticket holds for the time window of its login and LOGIN_TICKET_WINDOWS_BACK windows after it, so
// one kept from an earlier login cannot join later: 5 to 6 minutes. A server also takes the window
// after its own, for a web host whose clock runs up to a window ahead.
constexpr long LOGIN_TICKET_WINDOW_S = 60;
constexpr long LOGIN_TICKET_WINDOWS_BACK = 5;

// The windows before those taken, an hour's worth, whose tickets a server names as expired rather than
// as not matching.
constexpr long LOGIN_TICKET_WINDOWS_EXPIRED = 60;

// The window's length in seconds: LOGIN_TICKET_WINDOW_S, or fewer (1 to 60) when the environment
// variable ORVANE_TEST_TICKET_WINDOW_S says so, for tests that see a ticket's life end in seconds.
// Every program that reads it must be given the same value.
long login_ticket_window_s();
// The ticket window of a time (seconds since the epoch).
long login_ticket_window(std::time_t now);
// The windows whose tickets a server takes at that time, the current one first.
std::vector<long> login_ticket_windows_taken(std::time_t now);
// The LOGIN_TICKET_WINDOWS_EXPIRED windows just before those taken at that time, the latest first.
std::vector<long> login_ticket_windows_expired(std::time_t now);
// The age in seconds up to which a game joins with the ticket of its login: the life of the windows
// taken back, less one window for the hosts' clocks apart and one for the way to the server. An
// older ticket is renewed by a login first.
long login_ticket_safe_age_s();

// The ticket of a uid and name under the server's secret for a time window: the first 15 hex digits
// of md5hex(secret|uid|name|window), uid and name cut to LOGIN_ID_BYTES first.
std::string login_ticket(const std::string& secret, const std::string& uid, const std::string& name, long window);
// The ticket masked with a key text (15 hex digits): the host hands it out so, and the game unmasks it
// with the same call.
std::string login_ticket_mask(const std::string& ticket, const std::string& key_text);

// The signature a game server puts on a round report: md5hex(secret|report).
std::string report_signature(const std::string& secret, const std::string& report);
