// Who a request speaks for: name and e-mail rules and keys, the uids the host hands out, the password
// digest a client sends masked, its salted slow hash (and how many run at once), and the key text both
// ends derive from a login.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

// Names are unique by this key: the first 15 bytes (where the network identity cuts them), ASCII
// letters lower-cased.
std::string web_name_key(const std::string& name);
// The keys of the names that show in the game as name does: case aside, cut at 15 bytes, where a space
// the cut leaves at the end does not show ("Abcdefghijklmn X" shows as "Abcdefghijklmn"). name's own key
// is among them.
std::vector<std::string> web_name_keys_alike(const std::string& name);
// An OrvaneID: 1 to 63 bytes of letters, digits, "_", "-", "." and single spaces between them, which show
// as one wherever runs of spaces fold. "~" is left to the automatic guest names, markup characters to
// nobody.
bool web_account_name_ok(const std::string& name);
// A guest's automatic name: 1 to 63 printable ASCII bytes without markup characters, with single spaces
// between the others, as an OrvaneID has them.
bool web_guest_name_ok(const std::string& name);
// A device id as clients make it: 32 hex digits.
bool web_udid_ok(const std::string& udid);
// Why an account's e-mail address is refused, for the game's error screen; empty when it is fine. An
// empty address is fine (the field is optional); any other has at most 63 bytes of UTF-8 text, no
// control character and exactly one "@" with text on each side.
std::string web_email_refusal(const std::string& email);

// A guest's uid: the same for every login from one device.
std::string web_guest_uid(const std::string& udid);
// A fresh account uid, random.
std::string web_account_uid();
// The digest a guest login carries: md5hex(udid + "|" + name).
std::string web_guest_token(const std::string& udid, const std::string& name);

// H = md5hex(password) from a login's "_passwd"; empty when that is not 32 hex digits.
std::string web_digest_from_login(const std::string& passwd, const std::string& udid);
// H from the "passwd" of an account creation, masked with the device id itself.
std::string web_digest_from_create(const std::string& passwd, const std::string& udid);

// The slow hashes running at once are held to `slots` (the cores), so that a burst of logins cannot
// take a hash's work memory many times over; a hash waits at most `wait` for a slot.
struct WebPwhashGate {
    std::mutex mutex;
    std::condition_variable freed;
    int slots = 1;
    int busy = 0;
    int peak = 0;  // the most that ran at once since the last reset
    std::chrono::milliseconds wait{15000};
};
// The process's one gate, a slot for each core the process may run on.
WebPwhashGate& web_pwhash_gate();

// The stored form of H: salted, slow, self-describing; empty when hashing failed or found no slot.
std::string web_pwhash_make(const std::string& digest);
enum class WebPwhashVerdict { match, mismatch, busy };
// busy: no slot came free in time, so nothing was decided.
WebPwhashVerdict web_pwhash_verify(const std::string& stored, const std::string& digest);
bool web_pwhash_check(const std::string& stored, const std::string& digest);
// True when stored was made lighter than the host makes hashes now (an older host's), so the next
// successful login stores it again; a heavier one is kept as it is.
bool web_pwhash_needs_rehash(const std::string& stored);

// The key text the client derives from its login: md5hex(uid|md5hex(name)) for an account,
// md5hex(uid|udid) for a guest.
std::string web_key_text(const std::string& uid, const std::string& name, const std::string& udid, bool account);
