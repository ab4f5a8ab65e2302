// Server-driven files: the login reply lists the files the player should have, with their versions and
// the contents of those to write; "sync.dat" keeps the list applied last. Files that existed before the
// server first listed them are never written or deleted.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game.h"
#include "game_web.h"
#include "ryn_base64.h"
#include "ryn_driver.h"
#include "ryn_json.h"
#include "ryn_log.h"
#include "sync_name.h"

bool sync_fname_ok(std::string name) {
    bool ok = sync_name_allowed(name);
    if (!ok) ryn_iprintf("sync: invalid filename '%s'\n", name.c_str());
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
    if (remove(path.c_str()) != 0) ryn_iprintf("sync: cannot remove '%s'\n", name.c_str());
}

static std::vector<std::string> _sync_names(var& list) {
    std::vector<std::string> names;
    if (list.__type__() != 4) return names;
    var key, value;
    for (var it(list.__iter__()); it.__pair__(key, value);) names.push_back(key.__str__());
    return names;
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

void game_web_handle_sync(Game& game, std::string text) {
    (void)game;
    if (text.empty()) return;
    // A text that is no sync document would otherwise read as an empty list and delete every synchronised
    // file: it changes nothing.
    var doc;
    var cur, data;
    if (json_decode(doc, text.c_str(), static_cast<int>(text.size())) != 0 || doc.__type__() != 4 ||
        !_sync_object(doc, "sync", cur) || !_sync_object(doc, "data", data)) {
        ryn_iprintf("sync: not a sync document, nothing changed\n");
        return;
    }

    std::string old_text = driver_doc_exists(SYNC_STATE_FILE) ? driver_doc_load(SYNC_STATE_FILE) : std::string();
    var old(4, 0);
    if (!old_text.empty()) {
        var stored;
        if (json_decode(stored, old_text.c_str(), static_cast<int>(old_text.size())) == 0 && stored.__type__() == 4) {
            old = stored;
        } else {
            ryn_iprintf("sync: %s unreadable, taken as empty\n", SYNC_STATE_FILE);
        }
    }
    ryn_iprintf("sync: old = %s\n", old_text.c_str());
    ryn_iprintf("sync: cur = %s\n", json_encode(cur).c_str());

    std::vector<std::string> old_names = _sync_names(old);
    std::vector<std::string> cur_names = _sync_names(cur);
    std::vector<std::string> data_names = _sync_names(data);
    for (const std::vector<std::string>* names : {&old_names, &cur_names, &data_names}) {
        for (const std::string& name : *names) {
            if (!sync_fname_ok(name)) return;
        }
    }

    for (const std::string& name : cur_names) {
        bool exists = driver_data_exists(name.c_str()) || driver_doc_exists(name.c_str());
        if (exists && !(sync_get_value(old, name) > 0)) {
            old[name.c_str()] = var(-1);
            cur[name.c_str()] = var(-1);
            ryn_iprintf("sync: ignore '%s' already exists\n", name.c_str());
        }
    }

    for (const std::string& name : data_names) {
        if (sync_get_value(old, name) < 0 || sync_get_value(cur, name) < 0) {
            ryn_iprintf("sync: skipped '%s'\n", name.c_str());
            continue;
        }
        std::string bytes = base64_decode(data[name.c_str()].__str__());
        ryn_iprintf("sync: adding '%s' %d bytes\n", name.c_str(), static_cast<int>(bytes.size()));
        sync_doc_save(name, bytes);
    }

    for (const std::string& name : _sync_names(old)) {
        if (!(sync_get_value(old, name) > 0) || sync_get_value(cur, name) != 0) continue;
        if (cur.__has__(var(name))) cur.__del__(var(name));
        ryn_iprintf("sync: removing '%s'\n", name.c_str());
        sync_doc_remove(name);
    }

    std::string saved = json_encode(cur);
    sync_doc_save(SYNC_STATE_FILE, saved);
    ryn_iprintf("sync: new = %s\n", saved.c_str());
}
