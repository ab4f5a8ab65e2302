// A login reply's body read away from the frame: its JSON (a whole sync list may take most of a 32 MiB
// reply) is decoded on a thread of its own while the request stays queued; back on the frame, its file
// list goes to the sync and its rank, receipts and news to the game.
#pragma once

#include <cstddef>

class Game;
class WebRequest;

// Starts reading the len bytes of body, r's reply, for r, which owns the reading from here
// (r->login_body): the reply must stay until the reading is over or ended (deleting r ends it first).
void game_web_login_body_start(WebRequest* r, const char* body, size_t len);
// The reading of r's body is over.
bool game_web_login_body_read(const WebRequest& r);
// On the frame, once read: what the body held goes to the sync, the rank achievements, the store's
// receipts and the news page; then the reply reaches the running mod.
void game_web_login_body_finish(Game& game, WebRequest* r);
