// The store's receipts: the purchases recorded on this machine ("receipts.dat") and the server's verdict
// on each ("valid.dat"), the data they give the web requests and the replies that come back for them.
#pragma once

#include "ryn_var.h"

class Game;

constexpr const char* EXT_STORE_RECEIPTS_FILE = "receipts.dat";
constexpr const char* EXT_STORE_VALID_FILE = "valid.dat";
constexpr const char* EXT_STORE_VIEW = "ext_store_view";

// A missing or empty file reads as an empty dict.
var ext_store_receipts_load();
var ext_store_valid_load();
// Each replaces its file whole at once.
void ext_store_receipts_save(var receipts);
void ext_store_valid_save(var valid);

// {"receipts": the receipts not confirmed yet, "valid": every verdict}: sent with login and receipts requests.
var ext_store_web_data();
// The server's verdicts from a reply; anything but a non-empty dict changes nothing.
void ext_store_web_receipts_callback(var valid);
// The decoded reply to the store request: shows the store screen with it (never headless).
void ext_store_web_store_callback(var data);
