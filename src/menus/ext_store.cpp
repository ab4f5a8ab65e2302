// The store's receipt files, the web data and verdicts that travel through the web API client, and the
// entry points and hooks a platform purchase service would use.
#include "ext_store.h"

#include <cmath>
#include <string>
#include <vector>

#include "ext_store_view.h"
#include "game.h"
#include "ryn_driver.h"
#include "ryn_json.h"
#include "ryn_log.h"

enum { EXT_STORE_DICT = 4, EXT_STORE_BAD_COPIES = 100 };

// The object the text holds; false when the text is not one whole JSON object. An empty text is an
// empty object.
static bool _ext_store_decode(const std::string& text, var& out) {
    out = var(EXT_STORE_DICT, 0);
    if (text.empty()) return true;
    var v(EXT_STORE_DICT, 0);
    int code = json_decode(v, text.c_str(), static_cast<int>(text.size()));
    if (v.__type__() == EXT_STORE_DICT) out = v;
    return code == 0 && v.__type__() == EXT_STORE_DICT;
}

// Both files map names to plain values; a list or object inside (a damaged file can hold one nested
// as deep as the reader goes) is dropped, so what is sent on stays readable.
static var _ext_store_load(const char* name) {
    var v;
    _ext_store_decode(driver_doc_load(name), v);
    std::vector<var> nested;
    var key, value;
    for (var it(v.__iter__()); it.__pair__(key, value);) {
        if (value.__type__() == 3 || value.__type__() == EXT_STORE_DICT) nested.push_back(key);
    }
    for (var& k : nested) v.__del__(k);
    return v;
}

// Copies a receipts text that does not read to a file of its own: "receipts.dat.bad", else the first
// "receipts.dat.bad.N" that is free or already holds this text. True once the copy is on disk.
static bool _ext_store_keep_aside(const std::string& text) {
    for (int i = 1; i <= EXT_STORE_BAD_COPIES; i++) {
        std::string name = EXT_STORE_RECEIPTS_BAD_FILE;
        if (i > 1) name += "." + std::to_string(i);
        if (driver_doc_exists(name.c_str())) {
            if (driver_doc_load(name.c_str()) == text) return true;
            continue;
        }
        driver_doc_save_private(name.c_str(), text.data(), static_cast<int>(text.size()));
        bool kept = driver_doc_load(name.c_str()) == text;
        if (kept) ryn_iprintf("ext_store: unreadable %s kept as %s\n", EXT_STORE_RECEIPTS_FILE, name.c_str());
        return kept;
    }
    return false;
}

var ext_store_receipts_load() { return _ext_store_load(EXT_STORE_RECEIPTS_FILE); }
var ext_store_valid_load() { return _ext_store_load(EXT_STORE_VALID_FILE); }

void ext_store_receipts_save(var receipts) {
    std::string old = driver_doc_load(EXT_STORE_RECEIPTS_FILE);
    var ignored;
    if (!_ext_store_decode(old, ignored) && !_ext_store_keep_aside(old)) {
        ryn_iprintf("ext_store: %s unreadable and not kept aside, left unchanged\n", EXT_STORE_RECEIPTS_FILE);
        return;
    }
    std::string text = json_encode(receipts);
    driver_doc_save_private(EXT_STORE_RECEIPTS_FILE, text.data(), static_cast<int>(text.size()));
}

void ext_store_valid_save(var valid) {
    std::string text = json_encode(valid);
    driver_doc_save(EXT_STORE_VALID_FILE, text.data(), static_cast<int>(text.size()));
}

var ext_store_web_data() {
    var receipts = ext_store_receipts_load();
    var valid = ext_store_valid_load();
    var key, value;
    for (var it(valid.__iter__()); it.__pair__(key, value);) {
        double n = value.__num__();
        if ((n != 0 || std::isnan(n)) && receipts.__has__(key)) receipts.__del__(key);
    }
    ryn_iprintf("receipts len: %d, valid len: %d\n", receipts.__len__(), valid.__len__());
    var k_receipts("receipts"), k_valid("valid");
    return var(EXT_STORE_DICT, 4, &k_receipts, &receipts, &k_valid, &valid);
}

void ext_store_web_receipts_callback(var valid) {
    if (valid.__type__() != EXT_STORE_DICT || valid.__len__() == 0) return;
    var receipts = ext_store_receipts_load();
    var key, value;
    for (var it(receipts.__iter__()); it.__pair__(key, value);) {
        if (!valid.__has__(key)) valid.__set__(key, var(0));
    }
    ext_store_valid_save(valid);
}

void ext_store_web_store_callback(var data) {
    Game* game = game_this();
    if (!game || game->headless) return;
    if (!game->view.find_state(EXT_STORE_VIEW)) {
        game->view.register_state(EXT_STORE_VIEW, new ExtStoreView(*game, var(EXT_STORE_DICT, 0)));
    }
    if (auto* store = dynamic_cast<ExtStoreView*>(game->view.find_state(EXT_STORE_VIEW))) store->store_data = data;
    game->view.push(EXT_STORE_VIEW, 2);
}

void _ext_store_callback_receipt(std::string id, std::string receipt) {
    var receipts = ext_store_receipts_load();
    var valid = ext_store_valid_load();
    ryn_iprintf("adding receipt\n");
    receipts.__set__(var(id), var(receipt));
    valid.__set__(var(id), var(0));
    ext_store_receipts_save(receipts);
    ext_store_valid_save(valid);
    Game* game = game_this();
    if (game) game->web_receipts();
    _ext_store_callback_success();
}

// The store screen when it is the top of the stack, else null.
static State* _ext_store_on_top() {
    Game* game = game_this();
    if (!game) return nullptr;
    State* store = game->view.find_state(EXT_STORE_VIEW);
    if (!store || game->view.get_state(0) != store) return nullptr;
    return store;
}

void _ext_store_callback_success() {
    State* store = _ext_store_on_top();
    if (store) store->call(var("success"));
}

void _ext_store_callback_failed() {
    if (_ext_store_on_top()) game_this()->view.pop(2);
}

void ext_store_init(Game& game) { (void)game; }
void ext_store_loop(Game& game) { (void)game; }

var ext_store_call(Game& game, std::string name, var value) {
    (void)game;
    (void)name;
    (void)value;
    return var();
}
