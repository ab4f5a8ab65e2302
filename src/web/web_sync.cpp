// The sync folder: read whole, at most every two seconds, shared between the workers as one snapshot
// with its reply pieces; only its own regular files go out, and a reading that fails keeps the last.
#include "web_sync.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ryn_base64.h"
#include "ryn_json.h"
#include "ryn_log.h"
#include "ryn_md5.h"
#include "sync_name.h"
#include "web_form.h"

// Every file goes out in every login reply that needs it, base64 in a JSON string in a JSON string.
static const uintmax_t WEB_SYNC_FILE_MAX = 256 * 1024;

// Why a file is not read. Only a refusal or a file gone means "not offered"; anything else (no
// descriptor, no memory, an I/O error) is the host's own failure and must not shorten the list.
enum class WebSyncRead { ok, refused, failed };

// What an errno from looking at or reading one file means: the file gone or not the host's to read is
// not offered; a link replaced in between is refused; anything else fails the whole look.
static WebSyncRead _web_sync_errno(int error, const char** refusal) {
    switch (error) {
        case ENOENT:
            *refusal = nullptr;  // gone since the listing: the next look will not see it either
            return WebSyncRead::refused;
        case EACCES:
        case EPERM:
            *refusal = "unreadable";
            return WebSyncRead::refused;
        case ELOOP:
            *refusal = "a symbolic link";
            return WebSyncRead::refused;
        case ENXIO:
        case ENODEV:
        case ENOTDIR:
        case EISDIR:
            *refusal = "no regular file";
            return WebSyncRead::refused;
        default:
            *refusal = strerror(error);
            return WebSyncRead::failed;
    }
}

// The content of name in the folder dir_fd when it is a regular file of its own there: not a symbolic
// link (not even to a file inside, since its target may change under the host), no other kind of node,
// no second name elsewhere (a hard link), at most WEB_SYNC_FILE_MAX bytes. A refusal says why; a
// failure says what went wrong.
static WebSyncRead _web_sync_read(int dir_fd, const std::string& name, std::string& content, const char** refusal) {
    // A look before opening, so that no device is ever opened (opening some has effects of its own).
    struct stat st;
    if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return _web_sync_errno(errno, refusal);
    if (!S_ISREG(st.st_mode)) {
        *refusal = S_ISDIR(st.st_mode) ? nullptr : S_ISLNK(st.st_mode) ? "a symbolic link" : "no regular file";
        return WebSyncRead::refused;
    }
    // The name may have been replaced since: O_NOFOLLOW refuses a link at the open itself, O_NONBLOCK
    // keeps a FIFO from holding it, and the open file is looked at again.
    int fd = openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return _web_sync_errno(errno, refusal);
    WebSyncRead result = WebSyncRead::ok;
    if (fstat(fd, &st) != 0) {
        result = _web_sync_errno(errno, refusal);
    } else if (!S_ISREG(st.st_mode)) {
        result = WebSyncRead::refused;
        *refusal = "no regular file";
    } else if (st.st_nlink != 1) {
        result = WebSyncRead::refused;
        *refusal = "a file with another name (a hard link)";
    } else if (static_cast<uintmax_t>(st.st_size) > WEB_SYNC_FILE_MAX) {
        result = WebSyncRead::refused;
        *refusal = "larger than 262144 bytes";
    }
    content.clear();
    char buffer[16384];
    // Reading stops at the cap: a file that grows meanwhile is still bounded.
    while (result == WebSyncRead::ok) {
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result = _web_sync_errno(errno, refusal);
        } else if (n == 0) {
            break;
        } else if (content.size() + static_cast<size_t>(n) > WEB_SYNC_FILE_MAX) {
            result = WebSyncRead::refused;
            *refusal = "larger than 262144 bytes";
        } else {
            content.append(buffer, static_cast<size_t>(n));
        }
    }
    close(fd);
    return result;
}

// The folder's offered files into files; false, logged, when it could not be read whole.
static bool _web_sync_scan(const std::string& dir, WebSyncFiles& files) {
    int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int listing_fd = dir_fd >= 0 ? fcntl(dir_fd, F_DUPFD_CLOEXEC, 0) : -1;
    DIR* listing = listing_fd >= 0 ? fdopendir(listing_fd) : nullptr;
    if (!listing) {
        int error = errno;
        ryn_iprintf("sync: cannot read the folder '%s' (%s), the last list stays\n", web_log_text(dir).c_str(),
                    strerror(error));
        if (listing_fd >= 0) close(listing_fd);
        if (dir_fd >= 0) close(dir_fd);
        return false;
    }
    bool whole = true;
    for (;;) {
        errno = 0;
        dirent* entry = readdir(listing);
        if (!entry) {
            if (errno != 0) {
                ryn_iprintf("sync: cannot list the folder '%s' (%s), the last list stays\n",
                            web_log_text(dir).c_str(), strerror(errno));
                whole = false;
            }
            break;
        }
        std::string name = entry->d_name;
        // The rule the clients apply; it also leaves out a save's temporary file.
        if (!sync_name_allowed(name)) continue;
        std::string content;
        const char* refusal = nullptr;
        WebSyncRead read = _web_sync_read(dir_fd, name, content, &refusal);
        if (read == WebSyncRead::failed) {
            ryn_iprintf("sync: cannot read '%s' (%s), the last list stays\n", web_log_text(name).c_str(), refusal);
            whole = false;
            break;
        }
        if (read == WebSyncRead::refused) {
            if (refusal) ryn_iprintf("sync: '%s' is %s, not offered\n", web_log_text(name).c_str(), refusal);
            continue;
        }
        std::string text = base64_encode(reinterpret_cast<const unsigned char*>(content.data()),
                                         static_cast<unsigned int>(content.size()));
        while (!text.empty() && text.back() == '=') text.pop_back();
        int version = static_cast<int>(std::stoul(md5_hex(content).substr(0, 6), nullptr, 16) % (1 << 23)) + 1;
        files[name] = WebSyncFile{version, text};
    }
    closedir(listing);
    close(dir_fd);
    return whole;
}

// text as it stands inside a JSON string. The escape works byte by byte, so the pieces of a text
// escaped apart join to the text escaped whole.
static std::string _web_sync_escaped(const std::string& text) {
    std::string quoted = json_encode(var(text));
    return quoted.substr(1, quoted.size() - 2);
}

static WebSyncPiece _web_sync_piece(const std::string& text) { return std::make_shared<const std::string>(text); }

static std::shared_ptr<const WebSyncSnapshot> _web_sync_snapshot_of(WebSyncFiles files) {
    std::shared_ptr<WebSyncSnapshot> made = std::make_shared<WebSyncSnapshot>();
    var list(4, 0);
    for (const auto& file : files) {
        list[file.first.c_str()] = var(file.second.version);
        made->data[file.first] =
            _web_sync_piece(_web_sync_escaped(json_encode(var(file.first)) + ":" + json_encode(var(file.second.base64))));
    }
    // The order of the whole text written at once, keys sorted, so that the pieces make it byte for byte.
    made->head = _web_sync_piece(_web_sync_escaped("{\"data\":{"));
    made->comma = _web_sync_piece(",");
    made->list = _web_sync_piece(_web_sync_escaped("},\"sync\":" + json_encode(list) + "}"));
    made->files = std::move(files);
    return made;
}

std::shared_ptr<const WebSyncSnapshot> web_sync_snapshot(WebSync& sync) {
    if (sync.dir.empty()) return nullptr;
    std::lock_guard<std::mutex> hold(sync.mutex);
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    if (sync.looked && now - sync.scanned <= sync.every) return sync.snapshot;
    // A failed look is not tried again before the next, so that a host short of descriptors does not
    // read the folder for every login.
    sync.looked = true;
    sync.scanned = now;
    WebSyncFiles files;
    if (!_web_sync_scan(sync.dir, files)) return sync.snapshot;
    // The same files keep their pieces, which replies still under way may share.
    if (!sync.snapshot || files.size() != sync.snapshot->files.size() ||
        !std::equal(files.begin(), files.end(), sync.snapshot->files.begin(), [](const auto& a, const auto& b) {
            return a.first == b.first && a.second.version == b.second.version && a.second.base64 == b.second.base64;
        })) {
        sync.snapshot = _web_sync_snapshot_of(std::move(files));
    }
    return sync.snapshot;
}

// The client's own number for a file: the version it has, 0 for none, or -1 for a file of its own it
// keeps. A file goes out unless the client has it at this version or keeps its own.
static bool _web_sync_needed(var& state, const std::string& name, int version) {
    double have = state.__has__(var(name)) ? state[name.c_str()].__num__() : 0;
    return have != version && have >= 0;
}

static var _web_sync_state(const std::string& client_state) {
    var state;
    if (json_decode(state, client_state.c_str(), static_cast<int>(client_state.size())) != 0 || state.__type__() != 4) {
        state = var(4, 0);
    }
    return state;
}

void web_sync_reply_pieces(const WebSyncSnapshot& snapshot, const std::string& client_state,
                           std::vector<WebSyncPiece>& pieces) {
    var state = _web_sync_state(client_state);
    pieces.push_back(snapshot.head);
    bool first = true;
    for (const auto& file : snapshot.files) {
        if (!_web_sync_needed(state, file.first, file.second.version)) continue;
        if (!first) pieces.push_back(snapshot.comma);
        first = false;
        pieces.push_back(snapshot.data.at(file.first));
    }
    pieces.push_back(snapshot.list);
}

std::string web_sync_reply(WebSync& sync, const std::string& client_state) {
    std::shared_ptr<const WebSyncSnapshot> snapshot = web_sync_snapshot(sync);
    if (!snapshot) return std::string();
    var state = _web_sync_state(client_state);
    var list(4, 0), data(4, 0);
    for (const auto& file : snapshot->files) {
        list[file.first.c_str()] = var(file.second.version);
        if (_web_sync_needed(state, file.first, file.second.version)) data[file.first.c_str()] = var(file.second.base64);
    }
    var doc(4, 0);
    doc["sync"] = list;
    doc["data"] = data;
    return json_encode(doc);
}
