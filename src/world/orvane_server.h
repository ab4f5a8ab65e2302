// The server side of the world sync: what goes to clients each frame and each second, the
// bringing up to date of joining peers, the checks and application of clients' orders, the
// prediction map from clients' prediction ids to fleet slots, and the byte and text formats of
// the sync messages that client and server share.
#pragma once

#include <cstdint>
#include <string>

class Net;
struct NetMessage;
struct Orvane;
struct Item;

enum {
    ORVANE_SYNC_ITEM_SIZE = 640,     // "I", "D", "S": one item image
    ORVANE_SYNC_ACTIVE_SIZE = 4096,  // "A": one byte per slot
    ORVANE_SYNC_PERIOD = 1000,       // ms between full passes
    ORVANE_PREDICT_MIN = 65536,      // prediction ids start above every slot number
};

// A client's redirect marks its fleet; marked fleets go to every peer in the next frames, each
// once however often it was redirected, at most ORVANE_REDIRECT_SENDS a second counting one for
// each peer a fleet goes to, one owner's fleet after another's; what is left goes with the next
// full pass. So what a crowd of redirecting players makes the server send does not grow with their
// number times everyone else's.
enum { ORVANE_REDIRECT_SENDS = 1024 };

// Modes of orvane_server_sync_item.
enum {
    ORVANE_SYNC_NORMAL = 0,  // "I" when the item asks for it, else "D"
    ORVANE_SYNC_JOIN = 1,    // "S" and "D", both reliable, for a joining peer
};

// Per frame: "X" when the settings changed, the active list and the asked-for items, the redirected
// fleets the budget above lets go, and once a second (or when the timer went backwards) the active
// list and every item as a delta (whole, "I", for those still marked).
void orvane_server_loop(Net* net, Orvane& world);
// The same with the timer value given by the caller (milliseconds).
void _orvane_server_loop_at(Net* net, Orvane& world, int now);
// One message that the server endpoint received. A peer's "refresh", "join" and "rejoin" are
// answered at most once a second; more within that second get one answer when it is over.
void orvane_server_handle(Net* net, Orvane& world, NetMessage& msg);
// The same with the timer value given by the caller (milliseconds).
void _orvane_server_handle_at(Net* net, Orvane& world, NetMessage& msg, int now);

// Sends item n to uid ("" for every peer) in one of the modes above.
void orvane_server_sync_item(Net* net, Orvane& world, int n, int mode, std::string uid);
// The per-frame part: the active list after a destruction, then every item that asks for "I".
void orvane_server_sync_items_now(Net* net, Orvane& world);
// Every live synced item in the normal mode, to every peer.
void orvane_server_sync_items_all(Net* net, Orvane& world);
// The active list "A" to every peer; reliable when something was destroyed since the last one.
void orvane_server_sync_active(Net* net, Orvane& world);
// The background, view and bounds "X" to uid.
void orvane_server_sync_ext(Net* net, Orvane& world, std::string uid);

// Immediate normal sync of item n through the endpoint; afterwards the item's fleet_from_n is cleared.
// Nothing without an endpoint. (The game's own: orvane_server_sync_item_now in the shell.)
// After a redirect of fleet n: with renumber and a predicted fleet, a new sync id and "F" to
// everyone; otherwise the fleet's "I" at once.
void _orvane_server_sync_item_now(Net* net, Orvane& world, int n);
void _orvane_server_sync_redirect_now(Net* net, Orvane& world, int n, int renumber);

// Empties the prediction map (every world reset).
void _orvane_server_on_reset();
// Drops the prediction entry of item n when that fleet dies.
void _orvane_server_on_destroy(Orvane& world, int n);
// How many redirected fleets wait to be sent.
int _orvane_server_redirects_waiting();
// How many fleets the prediction map holds.
int _orvane_server_predicted_count();
// x below 65536 is a slot already; otherwise the fleet slot predicted under id x, 0 when unknown.
int _orvane_server_n_decode(Orvane& world, int x);
// Forgets the frame and full-pass times and when peers were last brought up to date, as before
// the first frame.
void _orvane_server_timer_reset();

// Message formats shared with the client side.
// The item's 640 bytes as they travel.
std::string orvane_sync_item_bytes(const Item& item);
// "D": base XOR item, word by word, with the n field replaced by the slot number.
std::string orvane_sync_delta(const Item& base, const Item& item, int n);
// The same two written over out, whose room is reused.
void orvane_sync_item_bytes_to(const Item& item, std::string* out);
void orvane_sync_delta_to(const Item& base, const Item& item, int n, std::string* out);
// Reads a 640-byte image into an item; false when the data is short or names no slot in
// 1..4095. The slot number is stored in *n.
bool orvane_sync_item_read(const std::string& data, Item* out, int* n);
// Splits text at single blanks into exactly `count` decimal numbers, each truncated toward zero
// and within the range of int; false for anything else (missing, extra or empty fields, signs
// or characters that are not part of a decimal number, values out of range).
bool orvane_sync_fields(const std::string& text, int count, int32_t* out);
// printf's "%f" without the locale: six decimals, '.' as the point.
std::string orvane_sync_float_text(double value);
