// The sync folder: read whole, at most every two seconds, shared between the workers as one snapshot;
// only its own regular files go out.
#include "web_sync.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ryn_base64.h"
#include "ryn_json.h"
#include "ryn_log.h"
#include "ryn_md5.h"
#include "sync_name.h"
#include "web_form.h"

// Every file goes out in every login reply that needs it, base64 in a JSON string in a JSON string.
static const uintmax_t WEB_SYNC_FILE_MAX = 256 * 1024;

// The content of name in the folder dir_fd when it is a regular file of its own there: not a symbolic
// link (not even to a file inside, since its target may change under the host), no other kind of node,
// no second name elsewhere (a hard link), at most WEB_SYNC_FILE_MAX bytes. A refusal says why; failed
// is set when the host itself lacked what it needs to read it.
static bool _web_sync_read(int dir_fd, const std::string& name, std::string& content, const char** refusal,
                           bool* failed) {
    // A look before opening, so that no device is ever opened (opening some has effects of its own).
    struct stat st;
    if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        *refusal = "unreadable";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *refusal = S_ISDIR(st.st_mode) ? nullptr : S_ISLNK(st.st_mode) ? "a symbolic link" : "no regular file";
        return false;
    }
    // The name may have been replaced since: O_NOFOLLOW refuses a link at the open itself, O_NONBLOCK
    // keeps a FIFO from holding it, and the open file is looked at again.
    int fd = openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Out of descriptors or memory the host cannot tell what the folder holds.
        if (errno == EMFILE || errno == ENFILE || errno == ENOMEM) *failed = true;
        *refusal = errno == ELOOP ? "a symbolic link" : "unreadable";
        return false;
    }
    bool ok = fstat(fd, &st) == 0;
    if (!ok) {
        *refusal = "unreadable";
    } else if (!S_ISREG(st.st_mode)) {
        ok = false;
        *refusal = "no regular file";
    } else if (st.st_nlink != 1) {
        ok = false;
        *refusal = "a file with another name (a hard link)";
    } else if (static_cast<uintmax_t>(st.st_size) > WEB_SYNC_FILE_MAX) {
        ok = false;
        *refusal = "larger than 262144 bytes";
    }
    content.clear();
    char buffer[16384];
    // Reading stops at the cap: a file that grows meanwhile is still bounded.
    while (ok) {
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            *refusal = "unreadable";
        } else if (n == 0) {
            break;
        } else if (content.size() + static_cast<size_t>(n) > WEB_SYNC_FILE_MAX) {
            ok = false;
            *refusal = "larger than 262144 bytes";
        } else {
            content.append(buffer, static_cast<size_t>(n));
        }
    }
    close(fd);
    return ok;
}

// The folder's files; null when the host could not read it (the clients would take an empty or short
// list as files to delete).
static std::shared_ptr<const WebSyncFiles> _web_sync_scan(const std::string& dir) {
    std::shared_ptr<WebSyncFiles> files(new WebSyncFiles());
    int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int listing_fd = dir_fd >= 0 ? fcntl(dir_fd, F_DUPFD_CLOEXEC, 0) : -1;
    DIR* listing = listing_fd >= 0 ? fdopendir(listing_fd) : nullptr;
    if (!listing) {
        ryn_iprintf("sync: cannot read the folder '%s'\n", web_log_text(dir).c_str());
        if (listing_fd >= 0) close(listing_fd);
        if (dir_fd >= 0) close(dir_fd);
        return nullptr;
    }
    bool failed = false;
    for (dirent* entry; (entry = readdir(listing)) != nullptr;) {
        std::string name = entry->d_name;
        // The rule the clients apply; it also leaves out a save's temporary file.
        if (!sync_name_allowed(name)) continue;
        std::string content;
        const char* refusal = nullptr;
        if (!_web_sync_read(dir_fd, name, content, &refusal, &failed)) {
            if (failed) break;
            if (refusal) ryn_iprintf("sync: '%s' is %s, not offered\n", web_log_text(name).c_str(), refusal);
            continue;
        }
        std::string text = base64_encode(reinterpret_cast<const unsigned char*>(content.data()),
                                         static_cast<unsigned int>(content.size()));
        while (!text.empty() && text.back() == '=') text.pop_back();
        int version = static_cast<int>(std::stoul(md5_hex(content).substr(0, 6), nullptr, 16) % (1 << 23)) + 1;
        (*files)[name] = WebSyncFile{version, text};
    }
    closedir(listing);
    close(dir_fd);
    if (failed) {
        ryn_iprintf("sync: cannot read the folder '%s' now\n", web_log_text(dir).c_str());
        return nullptr;
    }
    return files;
}

std::shared_ptr<const WebSyncFiles> web_sync_files(WebSync& sync) {
    std::lock_guard<std::mutex> hold(sync.mutex);
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    if (!sync.files || now - sync.scanned > std::chrono::seconds(2)) {
        // A failed look keeps the last list and is tried again at the next login.
        std::shared_ptr<const WebSyncFiles> files = _web_sync_scan(sync.dir);
        if (files) {
            sync.files = files;
            sync.scanned = now;
        }
    }
    return sync.files;
}

std::string web_sync_reply(WebSync& sync, const std::string& client_state) {
    if (sync.dir.empty()) return std::string();
    std::shared_ptr<const WebSyncFiles> files = web_sync_files(sync);
    // Never read: no list at all, so that the clients leave their files alone.
    if (!files) return std::string();
    var state;
    if (json_decode(state, client_state.c_str(), static_cast<int>(client_state.size())) != 0 || state.__type__() != 4) {
        state = var(4, 0);
    }
    var list(4, 0), data(4, 0);
    for (const auto& file : *files) {
        list[file.first.c_str()] = var(file.second.version);
        // The client's own number: the version it has, or -1 for a file of its own it keeps.
        double have = state.__has__(var(file.first)) ? state[file.first.c_str()].__num__() : 0;
        if (have != file.second.version && have >= 0) data[file.first.c_str()] = var(file.second.base64);
    }
    var doc(4, 0);
    doc["sync"] = list;
    doc["data"] = data;
    return json_encode(doc);
}
