// The store's receipts: the purchases recorded on this machine ("receipts.dat") and the server's verdict
// on each ("valid.dat"), the data they give the web requests and the replies that come back for them, the
// entry points of a platform purchase service and the store's hooks. No purchase service is connected on
// Linux: the store calls answer none.
#pragma once

#include <string>

#include "ryn_var.h"
#include "sync_name.h"

class Game;

// EXT_STORE_RECEIPTS_FILE and EXT_STORE_VALID_FILE: sync_name.h, with the program's other own files.
// Where a receipts file that does not read as an object is kept before it is replaced.
constexpr const char* EXT_STORE_RECEIPTS_BAD_FILE = "receipts.dat.bad";
constexpr const char* EXT_STORE_VIEW = "ext_store_view";

// A missing or empty file, or one that holds no object, reads as an empty dict.
var ext_store_receipts_load();
var ext_store_valid_load();
// Each replaces its file whole at once. A receipts file that does not read as an object is kept aside
// first; when that fails the receipts file is left as it is.
void ext_store_receipts_save(var receipts);
void ext_store_valid_save(var valid);

// {"receipts": the receipts not confirmed yet, "valid": every verdict}: sent with login and receipts requests.
var ext_store_web_data();
// The server's verdicts from a reply; anything but a non-empty dict changes nothing.
void ext_store_web_receipts_callback(var valid);
// The decoded reply to the store request: shows the store screen with it (never headless).
void ext_store_web_store_callback(var data);

// Entry points of a platform purchase service: a completed purchase with its receipt, the store
// screen's thank-you notice, a failed purchase (closes the store screen when it is on top).
void _ext_store_callback_receipt(std::string id, std::string receipt);
void _ext_store_callback_success();
void _ext_store_callback_failed();

// Start-up and per-frame hooks; nothing to do without a purchase service.
void ext_store_init(Game& game);
void ext_store_loop(Game& game);
// Requests to the purchase service ("store:products", "store:buy"): none connected, so always none.
var ext_store_call(Game& game, std::string name, var value);
