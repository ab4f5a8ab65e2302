// Server-driven files: the login reply lists the files the player should have, with their versions and
// the contents of those to write; "sync.dat" keeps the list applied last. Files that existed before the
// server first listed them are never written or deleted. A list is applied on a thread of its own, its
// files written by a few writers at once, so that the frame never waits on the disk; the folder is
// synced once per list. The list kept is held to what a login can send back.
#include "game_web_sync.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "game.h"
#include "game_web.h"
#include "ryn_base64.h"
#include "ryn_driver.h"
#include "ryn_json.h"
#include "ryn_json_stop.h"
#include "ryn_log.h"
#include "ryn_web.h"
#include "sync_name.h"

size_t _game_web_sync_state_max = SYNC_STATE_SENT_MAX;
int _game_web_sync_checkpoint_ms = SYNC_CHECKPOINT_MS;
std::atomic<long long> _game_web_sync_walked{0};

bool sync_fname_ok(std::string name) {
    bool ok = sync_name_allowed(name);
    if (!ok) ryn_iprintf("sync: invalid filename '%s'\n", ryn_log_escape(name, 256).c_str());
    return ok;
}

float sync_get_value(var& list, std::string name) {
    if (list.__type__() != 4 || !list.__has__(var(name))) return 0;
    return static_cast<float>(list[name.c_str()].__num__());
}

void sync_doc_save(std::string name, std::string bytes) {
    driver_doc_save(name.c_str(), bytes.data(), static_cast<int>(bytes.size()));
}

void sync_doc_remove(std::string name) {
    if (!driver_doc_exists(name.c_str())) return;
    driver_doc_save(name.c_str(), "", 0);
    std::string path = driver_doc_fname(name.c_str());
    if (remove(path.c_str()) != 0) ryn_iprintf("sync: cannot remove '%s'\n", ryn_log_escape(name, 256).c_str());
}

// A member that should hold an object: an empty list or dict, or none, is an empty object (a server
// may write an empty one as []); anything else is no list at all.
static bool _sync_object(var& doc, const char* key, var& out) {
    out = var(4, 0);
    if (!doc.__has__(var(key))) return true;
    var member = doc[key];
    if (member.__type__() == 0) return true;
    if ((member.__type__() == 3 || member.__type__() == 4) && member.__len__() == 0) return true;
    if (member.__type__() != 4) return false;
    out = member;
    return true;
}

// ---------------------------------------------------------------- the size of the list as sent

// The URL-encoded length, without the terminating zero the encoder counts.
static long long _sync_sent_size(const std::string& text) {
    return ryn_web_urlencode_len(text.data(), static_cast<int>(text.size())) - 1;
}

// What one entry takes in a login: its name and number as JSON, URL-encoded, the colon and the comma.
static long long _sync_entry_size(const std::string& name, const var& value) {
    return _sync_sent_size(json_encode(var(name))) + _sync_sent_size(json_encode(value)) + 6;
}

// The braces around the entries.
static const long long SYNC_SENT_BRACES = 6;

std::string game_web_sync_state() {
    std::string text = driver_doc_load(SYNC_STATE_FILE);
    long long max = static_cast<long long>(_game_web_sync_state_max);
    if (_sync_sent_size(text) <= max) return text;
    var state;
    if (json_decode(state, text.c_str(), static_cast<int>(text.size())) != 0 || state.__type__() != 4) {
        ryn_iprintf("sync: %s is too long to send and unreadable, none sent\n", SYNC_STATE_FILE);
        return std::string();
    }
    var sent(4, 0);
    long long used = SYNC_SENT_BRACES;
    int total = 0, kept = 0;
    var key, value;
    for (var it(state.__iter__()); it.__pair__(key, value);) {
        total++;
        long long size = _sync_entry_size(key.__str__(), value);
        if (used + size > max) continue;
        used += size;
        sent.__set__(key, value);
        kept++;
    }
    // The host sends the files left out again; the next list applied is held to the bound.
    ryn_iprintf("sync: %s lists %d files, more than a login carries: %d sent\n", SYNC_STATE_FILE, total, kept);
    return json_encode(sent);
}

// ---------------------------------------------------------------- one list

// A host's text in a log line: escaped, at most SYNC_LOG_TEXT bytes shown.
static const size_t SYNC_LOG_TEXT = 512;
static std::string _sync_log_text(const std::string& text) {
    std::string out = ryn_log_escape(text, SYNC_LOG_TEXT);
    if (text.size() > SYNC_LOG_TEXT) out += " (" + std::to_string(text.size()) + " bytes)";
    return out;
}

static std::string _sync_log_name(const std::string& name) { return ryn_log_escape(name, 256); }

// The entries of a dict as they stand, to walk without copying; none for anything else.
static var_map* _sync_map(var& dict) {
    return dict.__type__() == 4 && dict._obj ? &static_cast<_var_dict*>(dict._obj)->items : nullptr;
}

// The number a dict holds for name; 0 when it has none.
static double _sync_value(var& dict, const std::string& name) {
    var_map* map = _sync_map(dict);
    if (!map) return 0;
    var_map::iterator at = map->find(name);
    return at == map->end() ? 0 : at->second.__num__();
}

// Long walks look at the stop flag this often.
static bool _sync_stop_now(size_t i, const std::atomic<bool>& stop) {
    if ((i & 1023) != 0) return false;
    _game_web_sync_walked += 1024;
    return stop.load();
}

// Where a list goes, as the main thread names the folders.
struct SyncPlaces {
    std::string user;
    std::vector<std::string> data;
};

// One list being applied: the working values of the rule and what the writers have done.
struct SyncList {
    SyncPlaces places;
    var old, cur, data;
    std::vector<std::string> write_names, write_texts;  // the contents to write, base64
    std::unique_ptr<std::atomic<int>[]> written;        // per write: 0 not yet, 1 written, -1 failed
    std::vector<std::string> remove_names;
    std::unique_ptr<std::atomic<int>[]> removed;        // per removal: 0 not yet, 1 done
    std::atomic<int> file_lines{0};                     // lines logged about single files
};

// Lines about single files are logged for the first SYNC_LOG_FILES of a list only; a long list says so once.
static const int SYNC_LOG_FILES = 200;
static bool _sync_log_file(SyncList& list) {
    int n = list.file_lines.fetch_add(1);
    if (n == SYNC_LOG_FILES) ryn_iprintf("sync: more than %d files, the others not logged one by one\n", SYNC_LOG_FILES);
    return n < SYNC_LOG_FILES;
}

// A list in a log line: a short one as it is, a long one by its length.
static std::string _sync_list_text(var& list) {
    if (list.__len__() > 64) return "(" + std::to_string(list.__len__()) + " files)";
    return _sync_log_text(json_encode(list));
}

// The driver's paths are at most 511 bytes; a longer one names nothing.
static std::string _sync_path(const std::string& folder, const std::string& name) {
    std::string path = folder + "/" + name;
    return path.size() < 512 ? path : std::string();
}

// Something other than a folder is there (a link to one too); nothing is opened, so no FIFO can hold the look.
static bool _sync_file_there(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The names of the list that are files in the user folder or a data folder. A folder's listing is
// read once, so the looks are as many as its entries, not as the names sent; a folder that cannot be
// listed is looked at name by name. False when stopped.
static bool _sync_present(const SyncPlaces& places, var& cur, const std::atomic<bool>& stop,
                          std::set<std::string>& present) {
    var_map* names = _sync_map(cur);
    if (!names) return true;
    std::vector<std::string> folders = places.data;
    folders.push_back(places.user);
    for (const std::string& folder : folders) {
        DIR* dir = opendir(folder.c_str());
        if (!dir) {
            if (errno == ENOENT) continue;
            size_t i = 0;
            for (const var_map_node& node : *names) {
                if (_sync_stop_now(++i, stop)) return false;
                if (_sync_file_there(_sync_path(folder, node.first))) present.insert(node.first);
            }
            continue;
        }
        size_t i = 0;
        while (dirent* entry = readdir(dir)) {
            if (_sync_stop_now(++i, stop)) {
                closedir(dir);
                return false;
            }
            std::string name = entry->d_name;
            if (names->count(name) && _sync_file_there(_sync_path(folder, name))) present.insert(name);
        }
        closedir(dir);
    }
    return true;
}

// A file in the user folder, never listed, that holds exactly the contents sent for it: one this game
// wrote and could not list before it was killed (after the last save of the list), not the player's.
static bool _sync_written_unlisted(const SyncList& list, const std::string& name) {
    for (const std::string& folder : list.places.data) {
        if (_sync_file_there(_sync_path(folder, name))) return false;
    }
    var& data = const_cast<var&>(list.data);
    if (!data.__has__(var(name))) return false;
    std::string path = _sync_path(list.places.user, name);
    struct stat st;
    if (path.empty() || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::string sent = base64_decode(data[name.c_str()].__str__());
    if (static_cast<uintmax_t>(st.st_size) != sent.size()) return false;
    return driver_file_load(path.c_str()) == sent;
}

// Emptied, then removed, as a document is removed; a link goes itself, never what it names.
static void _sync_remove(const SyncPlaces& places, const std::string& name) {
    std::string path = _sync_path(places.user, name);
    struct stat st;
    if (path.empty() || lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;
    driver_file_save_in_batch(path.c_str(), "", 0);
    if (unlink(path.c_str()) != 0) ryn_iprintf("sync: cannot remove '%s'\n", _sync_log_name(name).c_str());
}

// The dict without the names given, made anew in key order (taking entries out one by one would move
// the rest each time).
static var _sync_without(var& dict, const std::set<std::string>& gone) {
    var kept(4, 0);
    var_map* map = _sync_map(dict);
    if (!map) return kept;
    for (const var_map_node& node : *map) {
        if (!gone.count(node.first)) kept.__set__(var(node.first), node.second);
    }
    return kept;
}

// The list as it stands on disk now: the old one, with the files written so far at their new version
// and without those removed so far.
static var _sync_progress(SyncList& list) {
    std::map<std::string, var> state;
    var key, value;
    for (var it(list.old.__iter__()); it.__pair__(key, value);) state[key.__str__()] = value;
    for (size_t i = 0; i < list.write_names.size(); i++) {
        const std::string& name = list.write_names[i];
        if (list.written[i].load() == 1 && _sync_value(list.cur, name) != 0) state[name] = list.cur[name.c_str()];
    }
    for (size_t i = 0; i < list.remove_names.size(); i++) {
        if (list.removed[i].load() == 1) state.erase(list.remove_names[i]);
    }
    var out(4, 0);
    for (const auto& entry : state) out.__set__(var(entry.first), entry.second);
    return out;
}

// The list saved, then the folder synced once for it and every file before it (the journal keeps the
// renames in order, so the list never names a file whose entry is not on disk). False, logged, when
// either failed.
static bool _sync_save(SyncList& list, const std::string& text) {
    std::string path = _sync_path(list.places.user, SYNC_STATE_FILE);
    if (!driver_file_save_in_batch(path.c_str(), text.data(), static_cast<int>(text.size()))) {
        ryn_iprintf("sync: %s not saved, the one before stays\n", SYNC_STATE_FILE);
        return false;
    }
    if (driver_folder_sync(list.places.user.c_str()) != 0) {
        ryn_iprintf("sync: the user folder not synced, %s and the files may not be on disk\n", SYNC_STATE_FILE);
        return false;
    }
    return true;
}

// work(i) for every i below n, on SYNC_WRITERS threads each taking the next; none is taken once stop is
// set. tick runs on this thread every _game_web_sync_checkpoint_ms meanwhile.
static void _sync_parallel(size_t n, const std::function<void(size_t)>& work, const std::atomic<bool>& stop,
                           const std::function<void()>& tick) {
    std::atomic<size_t> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    int running = 0;
    auto writer = [&] {
        for (size_t i; !stop.load() && (i = next.fetch_add(1)) < n;) work(i);
        std::lock_guard<std::mutex> hold(mutex);
        running--;
        finished.notify_all();
    };
    std::vector<std::thread> writers;
    int wanted = static_cast<int>(std::min<size_t>(n, SYNC_WRITERS));
    for (int k = 0; k < wanted; k++) {
        {
            std::lock_guard<std::mutex> hold(mutex);
            running++;
        }
        try {
            writers.emplace_back(writer);
        } catch (...) {
            std::lock_guard<std::mutex> hold(mutex);
            running--;
            break;
        }
    }
    // Without a thread of its own the work is done here.
    if (writers.empty()) {
        running++;
        writer();
    }
    std::unique_lock<std::mutex> hold(mutex);
    while (running > 0) {
        if (!finished.wait_for(hold, std::chrono::milliseconds(_game_web_sync_checkpoint_ms),
                               [&] { return running == 0; })) {
            hold.unlock();
            tick();
            hold.lock();
        }
    }
    hold.unlock();
    for (std::thread& t : writers) t.join();
}

// A stop between files: what is on disk becomes the list, so the next login asks again for the rest.
static bool _sync_stopped(SyncList& list, const std::atomic<bool>& stop, const char* during) {
    if (!stop.load()) return false;
    int done = 0;
    for (size_t i = 0; i < list.write_names.size(); i++) done += list.written[i].load() == 1;
    bool saved = _sync_save(list, json_encode(_sync_progress(list)));
    ryn_iprintf("sync: stopped while %s, %d of %d files written; %s\n", during, done,
                static_cast<int>(list.write_names.size()),
                saved ? "the list names what is on disk" : "the list could not be saved");
    return true;
}

// Holds the list kept to what a login sends back. The files already there come first, at the number
// they have: an older game's list past the bound loses its last ones (removed as the list no longer
// naming them). Then their new versions, each kept at the old one (named in held) when the new one
// does not fit. Then the new names, in name order, refused past the bound. Each step walks the list
// once and the list is made anew at the end, so that it takes time in proportion to the list's
// length. False when stopped, the list then as it was.
static bool _sync_bound(SyncList& list, const std::set<std::string>& marked_now, std::set<std::string>& held,
                        const std::atomic<bool>& stop) {
    var_map* cur = _sync_map(list.cur);
    if (!cur) return true;
    enum : unsigned char { REMOVED, THERE, FRESH, KEPT, DROPPED, HELD, REFUSED };
    std::vector<unsigned char> kind(cur->size());
    long long max = static_cast<long long>(_game_web_sync_state_max), used = SYNC_SENT_BRACES;
    size_t i = 0;
    for (const var_map_node& node : *cur) {
        if (_sync_stop_now(i + 1, stop)) return false;
        double before = _sync_value(list.old, node.first), now = node.second.__num__();
        // Removed below: not kept.
        kind[i++] = before > 0 && static_cast<float>(now) == 0 ? REMOVED
                    : before != 0 && !marked_now.count(node.first) ? THERE
                                                                    : FRESH;
    }
    i = 0;
    int dropped = 0;
    for (const var_map_node& node : *cur) {
        if (_sync_stop_now(i + 1, stop)) return false;
        if (kind[i] == THERE) {
            long long size = _sync_entry_size(node.first, list.old[node.first.c_str()]);
            kind[i] = used + size > max ? DROPPED : KEPT;
            if (kind[i] == KEPT) used += size;
            dropped += kind[i] == DROPPED;
        }
        i++;
    }
    i = 0;
    for (const var_map_node& node : *cur) {
        if (_sync_stop_now(i + 1, stop)) return false;
        if (kind[i] == KEPT) {
            var before = list.old[node.first.c_str()];
            if (json_encode(before) != json_encode(node.second)) {
                long long more = _sync_entry_size(node.first, node.second) - _sync_entry_size(node.first, before);
                if (used + more <= max) {
                    used += more;
                } else {
                    kind[i] = HELD;
                }
            }
        }
        i++;
    }
    i = 0;
    int refused = 0;
    std::string first_refused;
    for (const var_map_node& node : *cur) {
        if (_sync_stop_now(i + 1, stop)) return false;
        if (kind[i] == FRESH) {
            long long size = _sync_entry_size(node.first, node.second);
            if (used + size <= max) {
                used += size;
            } else {
                kind[i] = REFUSED;
                if (refused++ == 0) first_refused = node.first;
            }
        }
        i++;
    }
    var kept(4, 0);
    i = 0;
    for (const var_map_node& node : *cur) {
        if (_sync_stop_now(i + 1, stop)) return false;
        unsigned char k = kind[i++];
        if (k == DROPPED || k == REFUSED) continue;
        if (k == HELD) held.insert(node.first);
        kept.__set__(var(node.first), k == HELD ? list.old[node.first.c_str()] : node.second);
    }
    list.cur = kept;
    if (dropped > 0) ryn_iprintf("sync: the old list is longer than a login carries: its last %d files go\n", dropped);
    if (!held.empty()) {
        ryn_iprintf("sync: %d files stay at their old version, the new ones would not fit the list\n",
                    static_cast<int>(held.size()));
    }
    if (refused > 0) {
        ryn_iprintf("sync: %d files past what the list may hold are refused, from '%s' on\n", refused,
                    _sync_log_name(first_refused).c_str());
    }
    return true;
}

// Names an older game took and this one refuses leave the stored list, their files as they are (a
// refused name is never opened or removed): one such name would otherwise refuse every later list.
// False when stopped, the list then as it was.
static bool _sync_drop_refused(SyncList& list, const std::atomic<bool>& stop) {
    var_map* old = _sync_map(list.old);
    if (!old) return true;
    std::set<std::string> refused;
    size_t i = 0;
    for (const var_map_node& node : *old) {
        if (_sync_stop_now(++i, stop)) return false;
        if (!sync_name_allowed(node.first)) refused.insert(node.first);
    }
    if (refused.empty()) return true;
    list.old = _sync_without(list.old, refused);
    ryn_iprintf("sync: %s lists %d names now refused, from '%s' on: dropped from it, their files left as they are\n",
                SYNC_STATE_FILE, static_cast<int>(refused.size()), _sync_log_name(*refused.begin()).c_str());
    return true;
}

// Every name the document holds follows the name rule; false, logged, at the first that does not (or
// when stopped, stopped then set).
static bool _sync_names_ok(SyncList& list, const std::atomic<bool>& stop, bool* stopped) {
    size_t i = 0;
    for (var* names : {&list.cur, &list.data}) {
        var_map* map = _sync_map(*names);
        if (!map) continue;
        for (const var_map_node& node : *map) {
            if (_sync_stop_now(++i, stop)) {
                *stopped = true;
                return false;
            }
            if (!sync_fname_ok(node.first)) return false;
        }
    }
    return true;
}

static void _sync_apply(std::string& text, const SyncPlaces& places, const std::atomic<bool>& stop) {
    // A text that is no sync document would otherwise read as an empty list and delete every synchronised
    // file: it changes nothing.
    SyncList list;
    list.places = places;
    var doc;
    int decoded = json_decode_stoppable(doc, text.c_str(), static_cast<int>(std::min<size_t>(text.size(), INT_MAX)), stop);
    std::string().swap(text);
    if (decoded == 2) {
        ryn_iprintf("sync: stopped before writing, nothing changed\n");
        return;
    }
    if (decoded != 0 || doc.__type__() != 4 || !_sync_object(doc, "sync", list.cur) ||
        !_sync_object(doc, "data", list.data)) {
        ryn_iprintf("sync: not a sync document, nothing changed\n");
        return;
    }
    doc = var();

    std::string state_path = _sync_path(places.user, SYNC_STATE_FILE);
    std::string old_text = _sync_file_there(state_path) ? driver_file_load(state_path.c_str()) : std::string();
    list.old = var(4, 0);
    if (!old_text.empty()) {
        var stored;
        if (json_decode(stored, old_text.c_str(), static_cast<int>(old_text.size())) == 0 && stored.__type__() == 4) {
            list.old = stored;
        } else {
            ryn_iprintf("sync: %s unreadable, taken as empty\n", SYNC_STATE_FILE);
        }
    }
    ryn_iprintf("sync: old = %s\n", _sync_log_text(old_text).c_str());
    ryn_iprintf("sync: cur = %s\n", _sync_list_text(list.cur).c_str());

    // Nothing is written before the writers start: a stop until then leaves everything as it was.
    bool stopped = !_sync_drop_refused(list, stop);
    std::set<std::string> present, marked_now, held;
    if (!stopped && !_sync_names_ok(list, stop, &stopped) && !stopped) return;
    if (stopped || !_sync_present(places, list.cur, stop, present)) {
        ryn_iprintf("sync: stopped before writing, nothing changed\n");
        return;
    }
    for (const std::string& name : present) {
        double before = _sync_value(list.old, name);
        if (before > 0) continue;
        if (before == 0 && _sync_written_unlisted(list, name)) {
            if (_sync_log_file(list)) ryn_iprintf("sync: '%s' holds what is sent, taken as written before\n", _sync_log_name(name).c_str());
            continue;
        }
        if (before == 0) marked_now.insert(name);
        list.old[name.c_str()] = var(-1);
        list.cur[name.c_str()] = var(-1);
        if (_sync_log_file(list)) ryn_iprintf("sync: ignore '%s' already exists\n", _sync_log_name(name).c_str());
    }
    var sent = list.cur;
    if (!_sync_bound(list, marked_now, held, stop)) {
        ryn_iprintf("sync: stopped before writing, nothing changed\n");
        return;
    }

    // Only the names the list holds are written: contents for any other would be a file no list names,
    // never removed and taken for the player's own.
    int unlisted = 0;
    size_t i = 0;
    if (var_map* data = _sync_map(list.data)) {
        for (const var_map_node& node : *data) {
            if (_sync_stop_now(++i, stop)) {
                ryn_iprintf("sync: stopped before writing, nothing changed\n");
                return;
            }
            const std::string& name = node.first;
            double old_value = _sync_value(list.old, name), now = _sync_value(list.cur, name);
            if (now == 0) {
                // One refused by the bound is told of there.
                if (_sync_value(sent, name) == 0) unlisted++;
                continue;
            }
            if (old_value < 0 || now < 0) {
                if (_sync_log_file(list)) ryn_iprintf("sync: skipped '%s'\n", _sync_log_name(name).c_str());
                continue;
            }
            if (held.count(name)) continue;
            list.write_names.push_back(name);
            list.write_texts.push_back(node.second.__str__());
        }
    }
    if (unlisted > 0) ryn_iprintf("sync: contents for %d files the list does not name are ignored\n", unlisted);
    sent = var();
    list.data = var();
    size_t writes = list.write_names.size();
    list.written.reset(new std::atomic<int>[writes]);
    for (size_t k = 0; k < writes; k++) list.written[k] = 0;
    auto checkpoint = [&] { _sync_save(list, json_encode(_sync_progress(list))); };
    _sync_parallel(
        writes,
        [&](size_t k) {
            const std::string& name = list.write_names[k];
            std::string bytes = base64_decode(list.write_texts[k]);
            if (_sync_log_file(list)) {
                ryn_iprintf("sync: adding '%s' %d bytes\n", _sync_log_name(name).c_str(),
                            static_cast<int>(std::min<size_t>(bytes.size(), INT_MAX)));
            }
            std::string path = _sync_path(places.user, name);
            bool ok = bytes.size() <= INT_MAX &&
                      driver_file_save_in_batch(path.c_str(), bytes.data(), static_cast<int>(bytes.size()));
            list.written[k] = ok ? 1 : -1;
        },
        stop, checkpoint);
    if (_sync_stopped(list, stop, "writing")) return;
    // A file not written is not listed at a version it does not have: the next login asks for it again.
    std::set<std::string> unwritten;
    for (size_t k = 0; k < writes; k++) {
        const std::string& name = list.write_names[k];
        if (list.written[k].load() == 1 || !list.cur.__has__(var(name))) continue;
        if (_sync_value(list.old, name) > 0) {
            list.cur[name.c_str()] = list.old[name.c_str()];
        } else {
            unwritten.insert(name);
        }
    }
    if (!unwritten.empty()) list.cur = _sync_without(list.cur, unwritten);

    std::set<std::string> removing;
    if (var_map* old = _sync_map(list.old)) {
        for (const var_map_node& node : *old) {
            if (!(node.second.__num__() > 0) || static_cast<float>(_sync_value(list.cur, node.first)) != 0) continue;
            removing.insert(node.first);
            list.remove_names.push_back(node.first);
        }
    }
    if (!removing.empty()) list.cur = _sync_without(list.cur, removing);
    size_t removals = list.remove_names.size();
    list.removed.reset(new std::atomic<int>[removals]);
    for (size_t k = 0; k < removals; k++) list.removed[k] = 0;
    _sync_parallel(
        removals,
        [&](size_t k) {
            if (_sync_log_file(list)) ryn_iprintf("sync: removing '%s'", _sync_log_name(list.remove_names[k]).c_str());
            _sync_remove(places, list.remove_names[k]);
            list.removed[k] = 1;
        },
        stop, checkpoint);
    if (_sync_stopped(list, stop, "removing")) return;

    std::string saved = json_encode(list.cur);
    if (_sync_save(list, saved)) ryn_iprintf("sync: new = %s\n", _sync_log_text(saved).c_str());
}

// ---------------------------------------------------------------- the thread

// The list under way and the newest one given meanwhile. Only the main thread starts, stops and joins.
struct SyncRunner {
    std::mutex mutex;
    std::condition_variable idle;
    std::thread thread;
    bool running = false;  // a list is being applied
    bool waiting = false;  // and this one follows it
    std::string waiting_text;
    SyncPlaces waiting_places;
    std::atomic<bool> stop{false};
    // A program that ends without its shutdown still ends the list between files.
    ~SyncRunner() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
};

static SyncRunner& _sync_runner() {
    static SyncRunner runner;
    return runner;
}

static void _sync_thread(std::string text, SyncPlaces places) {
    SyncRunner& runner = _sync_runner();
    for (;;) {
        _sync_apply(text, places, runner.stop);
        std::lock_guard<std::mutex> hold(runner.mutex);
        if (!runner.waiting || runner.stop.load()) {
            runner.waiting = false;
            runner.running = false;
            runner.idle.notify_all();
            return;
        }
        text = std::move(runner.waiting_text);
        places = std::move(runner.waiting_places);
        runner.waiting_text.clear();
        runner.waiting = false;
    }
}

void game_web_handle_sync(Game& game, std::string text) {
    (void)game;
    if (text.empty()) return;
    SyncPlaces places{driver_doc_folder(), driver_data_folders()};
    SyncRunner& runner = _sync_runner();
    std::lock_guard<std::mutex> hold(runner.mutex);
    if (runner.running) {
        // The newest list is the whole list: one that waits is replaced, never applied beside another.
        ryn_iprintf(runner.waiting ? "sync: a newer list replaces the one waiting\n"
                                   : "sync: a list is being applied, this one follows it\n");
        runner.waiting = true;
        runner.waiting_text = std::move(text);
        runner.waiting_places = std::move(places);
        return;
    }
    if (runner.thread.joinable()) runner.thread.join();
    runner.stop = false;
    runner.running = true;
    // Held apart, so that the text is still there should the thread not start.
    auto given = std::make_shared<std::string>(std::move(text));
    try {
        runner.thread = std::thread([given, places] { _sync_thread(std::move(*given), places); });
    } catch (...) {
        ryn_iprintf("sync: no thread to apply the list, applied at once\n");
        _sync_apply(*given, places, runner.stop);
        runner.running = false;
    }
}

void game_web_sync_stop(Game& game) {
    (void)game;
    SyncRunner& runner = _sync_runner();
    {
        std::lock_guard<std::mutex> hold(runner.mutex);
        runner.waiting = false;
        runner.waiting_text.clear();
        runner.stop = true;
    }
    if (runner.thread.joinable()) runner.thread.join();
    runner.stop = false;
}

void game_web_sync_wait() {
    SyncRunner& runner = _sync_runner();
    {
        std::unique_lock<std::mutex> hold(runner.mutex);
        runner.idle.wait(hold, [&] { return !runner.running; });
    }
    if (runner.thread.joinable()) runner.thread.join();
}

bool game_web_sync_busy() {
    SyncRunner& runner = _sync_runner();
    std::lock_guard<std::mutex> hold(runner.mutex);
    return runner.running;
}
