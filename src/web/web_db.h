// The web host's storage: accounts and ranks. Every operation is atomic on its own, inside the
// database, so that several hosts can share one database and a second back end can take this one's place.
#pragma once

#include <string>
#include <utility>
#include <vector>

enum class WebDbResult {
    ok,
    taken,    // a uniqueness clash: the name key (or the uid) is already there
    missing,  // no such row
    failed,   // the database refused or is unreachable; logged by the back end
};

struct WebAccount {
    std::string uid;     // the id the host hands out, at most 15 bytes
    std::string name;    // as the player typed it
    std::string pwhash;  // a salted slow hash of the password digest, self-describing
    std::string email;
};

class WebDb {
public:
    virtual ~WebDb() = default;
    // Adds the account under name_key, the unique key of its name; "taken" when that key or the uid
    // is already stored. An answered "ok" survives the host being killed right after.
    virtual WebDbResult account_create(const std::string& name_key, const WebAccount& account) = 0;
    // The account stored under name_key.
    virtual WebDbResult account_find(const std::string& name_key, WebAccount* out) = 0;
    // account_create, and in the same transaction the rank of from_uid (the creating device's guest)
    // moves to the new account: from_uid is left without one, so a second account gets nothing of it.
    // "taken" moves nothing.
    virtual WebDbResult account_create_moving_rank(const std::string& name_key, const WebAccount& account,
                                                   const std::string& from_uid) = 0;
    // Replaces uid's password hash with new_pwhash when it is still old_pwhash; "missing" when it is not
    // (another host stored one meanwhile) or there is no such account.
    virtual WebDbResult account_pwhash_update(const std::string& uid, const std::string& old_pwhash,
                                              const std::string& new_pwhash) = 0;
    // Adds delta to uid's rank as one statement; a uid without a rank starts at 0.
    virtual WebDbResult rank_add(const std::string& uid, int delta) = 0;
    // uid's rank, 0 when it has none ("ok" either way).
    virtual WebDbResult rank_get(const std::string& uid, int* rank) = 0;
    // Records the round id and adds each (uid, delta) to the ranks, all or nothing, in one
    // transaction; "taken" (and no change) when the round was recorded before.
    virtual WebDbResult report_apply(const std::string& round,
                                     const std::vector<std::pair<std::string, int>>& deltas) = 0;
};

// What a host says when its database was set up by a newer orvane-web, whose schema it must not touch.
inline std::string web_db_newer_schema(int found, int known) {
    return "the database has schema version " + std::to_string(found) + ", newer than the version " +
           std::to_string(known) + " this orvane-web knows: run a newer orvane-web";
}
