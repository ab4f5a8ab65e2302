// Which file names a server may place in a player's user folder: the rule the game applies to every
// synchronised name and the web host to every name it offers, the names of the program's own files it
// protects, and how many files the list the game sends back may hold.
#pragma once

#include <cstddef>
#include <string>

// The web host takes a request body of at most this many bytes.
constexpr size_t SYNC_LOGIN_BODY_MAX = 1024 * 1024;
// The most the list of placed files ("sync.dat") may take in a login's body as sent (URL-encoded JSON):
// the host's limit less room for the rest of the body. A file takes its name and version there, about
// 20 bytes more than its URL-encoded name: some 20,000 files of 20-letter names.
constexpr size_t SYNC_STATE_SENT_MAX = SYNC_LOGIN_BODY_MAX - 64 * 1024;

// The program's own state files in the user folder, which a server may not replace or delete.
constexpr const char* SETTINGS_CLOUD_FILE = "settings-cloud.dat";
constexpr const char* SETTINGS_LOCAL_FILE = "settings-local.dat";
constexpr const char* EXT_STORE_RECEIPTS_FILE = "receipts.dat";
constexpr const char* EXT_STORE_VALID_FILE = "valid.dat";
constexpr const char* PREBOARD_FILE = "preboard.txt";  // the first-run consent answer
constexpr const char* SYNC_STATE_FILE = "sync.dat";    // the list of server-driven files applied last
// A dedicated server's round reports not yet taken by the web host: PREFIX + port + SUFFIX.
constexpr const char* ROUND_REPORTS_PREFIX = "round-reports-";
constexpr const char* ROUND_REPORTS_SUFFIX = ".json";

// A bare, non-empty name of valid UTF-8 without "/", "\\", "..", control characters (C0, DEL, C1),
// line or paragraph separators (U+2028, U+2029) or bidirectional formatting marks (U+061C, U+200E,
// U+200F, U+202A..U+202E, U+2066..U+2069), other than ".",
// that is none of the program's own state files (a server's report outbox included) and no mod's
// save data (*.bin).
bool sync_name_allowed(const std::string& name);
