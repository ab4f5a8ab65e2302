// The store's receipt files and the web data and verdicts that travel through the web API client.
#include "ext_store.h"

#include <cmath>
#include <string>

#include "game.h"
#include "ryn_driver.h"
#include "ryn_json.h"
#include "ryn_log.h"

static var _ext_store_load(const char* name) {
    std::string text = driver_doc_load(name);
    var v(4, 0);
    if (text.empty()) return v;
    json_decode(v, text.c_str(), static_cast<int>(text.size()));
    return v;
}

static void _ext_store_save(const char* name, const var& v) {
    std::string text = json_encode(v);
    driver_doc_save(name, text.data(), static_cast<int>(text.size()));
}

var ext_store_receipts_load() { return _ext_store_load(EXT_STORE_RECEIPTS_FILE); }
var ext_store_valid_load() { return _ext_store_load(EXT_STORE_VALID_FILE); }
void ext_store_receipts_save(var receipts) { _ext_store_save(EXT_STORE_RECEIPTS_FILE, receipts); }
void ext_store_valid_save(var valid) { _ext_store_save(EXT_STORE_VALID_FILE, valid); }

var ext_store_web_data() {
    var receipts = ext_store_receipts_load();
    var valid = ext_store_valid_load();
    if (valid.__type__() == 4) {
        var key, value;
        for (var it(valid.__iter__()); it.__pair__(key, value);) {
            double n = value.__num__();
            if ((n != 0 || std::isnan(n)) && receipts.__type__() == 4 && receipts.__has__(key)) receipts.__del__(key);
        }
    }
    ryn_iprintf("receipts len: %d, valid len: %d\n", receipts.__len__(), valid.__len__());
    var k_receipts("receipts"), k_valid("valid");
    return var(4, 4, &k_receipts, &receipts, &k_valid, &valid);
}

void ext_store_web_receipts_callback(var valid) {
    if (valid.__type__() != 4 || valid.__len__() == 0) return;
    var receipts = ext_store_receipts_load();
    if (receipts.__type__() == 4) {
        var key, value;
        for (var it(receipts.__iter__()); it.__pair__(key, value);) {
            if (!valid.__has__(key)) valid.__set__(key, var(0));
        }
    }
    ext_store_valid_save(valid);
}

void ext_store_web_store_callback(var data) {
    (void)data;
    Game* game = game_this();
    if (!game || game->headless) return;
    if (!game->view.find_state(EXT_STORE_VIEW)) {
        ryn_iprintf("ext_store: no store screen\n");
        return;
    }
    game->view.push(EXT_STORE_VIEW, 2);
}
