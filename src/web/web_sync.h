// The files the host places in every player's user folder: those of one folder, each with a version
// that changes with its content. A file dropped from the folder is deleted by the clients. Only the
// folder's own regular files go out: no symbolic link (wherever it points), no hard link, no FIFO,
// device or socket, no save's temporary file. A look at the folder that fails changes nothing: the
// clients get the last list read whole, or none at all.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct WebSyncFile {
    int version;         // 1..2^23, so it reads exactly as a float
    std::string base64;  // one line, standard alphabet, no padding
};
using WebSyncFiles = std::map<std::string, WebSyncFile>;

using WebSyncPiece = std::shared_ptr<const std::string>;

// One whole reading of the folder and the login reply's "sync" text made from it, in pieces that every
// reply shares: the text {"data":{name:base64,...},"sync":{name:version,...}}, each piece already escaped
// as the inside of a JSON string.
struct WebSyncSnapshot {
    WebSyncFiles files;
    WebSyncPiece head;                         // {"data":{
    std::map<std::string, WebSyncPiece> data;  // per file: "name":"base64"
    WebSyncPiece comma;                        // ,
    WebSyncPiece list;                         // },"sync":{name:version,...}}
};

struct WebSync {
    std::string dir;  // empty: the host offers no files and leaves the clients' alone
    std::chrono::milliseconds every{2000};  // how old a look may be before the folder is read again
    std::mutex mutex;
    std::shared_ptr<const WebSyncSnapshot> snapshot;  // the last whole reading; none before the first
    std::chrono::steady_clock::time_point scanned;  // the last look
    bool looked = false;  // the folder was looked at, whether that worked or not
};

// The last whole reading, read again when the last look is older than `every`; none without a folder
// or before a look first worked.
std::shared_ptr<const WebSyncSnapshot> web_sync_snapshot(WebSync& sync);
// Appends to pieces the "sync" text, escaped, for a client whose "sync.dat" is client_state: every
// offered file listed, contents only for those the client lacks at this version.
void web_sync_reply_pieces(const WebSyncSnapshot& snapshot, const std::string& client_state,
                           std::vector<WebSyncPiece>& pieces);
// The same text whole and unescaped; empty without a folder or before a look first worked, when the
// clients must change nothing.
std::string web_sync_reply(WebSync& sync, const std::string& client_state);
