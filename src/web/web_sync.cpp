// The sync folder: read whole, at most every two seconds, shared between the workers as one snapshot.
#include "web_sync.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ryn_base64.h"
#include "ryn_json.h"
#include "ryn_log.h"
#include "ryn_md5.h"
#include "sync_name.h"

// Every file goes out in every login reply that needs it, base64 in a JSON string in a JSON string.
static const uintmax_t WEB_SYNC_FILE_MAX = 256 * 1024;

static std::shared_ptr<const WebSyncFiles> _web_sync_scan(const std::string& dir) {
    std::shared_ptr<WebSyncFiles> files(new WebSyncFiles());
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        std::string name = entry.path().filename().string();
        std::error_code fec;
        if (!entry.is_regular_file(fec) || !sync_name_allowed(name)) continue;
        if (entry.file_size(fec) > WEB_SYNC_FILE_MAX) {
            ryn_iprintf("sync: '%s' is larger than %d bytes, not offered\n", name.c_str(),
                        static_cast<int>(WEB_SYNC_FILE_MAX));
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        std::string content = bytes.str();
        std::string text = base64_encode(reinterpret_cast<const unsigned char*>(content.data()),
                                         static_cast<unsigned int>(content.size()));
        while (!text.empty() && text.back() == '=') text.pop_back();
        int version = static_cast<int>(std::stoul(md5_hex(content).substr(0, 6), nullptr, 16) % (1 << 23)) + 1;
        (*files)[name] = WebSyncFile{version, text};
    }
    if (ec) ryn_iprintf("sync: cannot read the folder '%s'\n", dir.c_str());
    return files;
}

std::shared_ptr<const WebSyncFiles> web_sync_files(WebSync& sync) {
    std::lock_guard<std::mutex> hold(sync.mutex);
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    if (!sync.files || now - sync.scanned > std::chrono::seconds(2)) {
        sync.files = _web_sync_scan(sync.dir);
        sync.scanned = now;
    }
    return sync.files;
}

std::string web_sync_reply(WebSync& sync, const std::string& client_state) {
    if (sync.dir.empty()) return std::string();
    std::shared_ptr<const WebSyncFiles> files = web_sync_files(sync);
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
