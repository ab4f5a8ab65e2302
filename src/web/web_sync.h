// The files the host places in every player's user folder: those of one folder, each with a version
// that changes with its content. A file dropped from the folder is deleted by the clients. Only the
// folder's own regular files go out: no symbolic link (wherever it points), no hard link, no FIFO,
// device or socket, no save's temporary file.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

struct WebSyncFile {
    int version;         // 1..2^23, so it reads exactly as a float
    std::string base64;  // one line, standard alphabet, no padding
};
using WebSyncFiles = std::map<std::string, WebSyncFile>;

struct WebSync {
    std::string dir;  // empty: the host offers no files and leaves the clients' alone
    std::mutex mutex;
    std::shared_ptr<const WebSyncFiles> files;
    std::chrono::steady_clock::time_point scanned;
};

// The files offered now; the folder is read again when the last look is older than two seconds. A look
// that fails keeps the last list; null when the folder was never read.
std::shared_ptr<const WebSyncFiles> web_sync_files(WebSync& sync);
// The login reply's "sync" text for a client whose "sync.dat" is client_state: every offered file
// listed, contents only for those the client lacks at this version. Empty without a folder, or when it
// could not be read.
std::string web_sync_reply(WebSync& sync, const std::string& client_state);
