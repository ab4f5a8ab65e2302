// The game's web API ("/ov/api.php"): login, account creation, receipts, the store list and mods'
// actions, from the query and form body to the reply headers and body.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

struct WebHost;

// Caps on what a client may send; a longer query or body is refused as malformed. The body's fits a
// login whose sync list names thousands of files.
constexpr size_t WEB_QUERY_VALUE_MAX = 512;
constexpr size_t WEB_BODY_MAX = 1024 * 1024;

struct WebApiReply {
    std::vector<std::pair<std::string, std::string>> headers;  // always "X-Response: OK" first
    std::string body;
    // Pieces that follow the body, shared with other replies (see WebHttpReply).
    std::vector<std::shared_ptr<const std::string>> tail;
};

// query: the request target's text after "?"; body: the form body; address: the client's, for the limits and the log.
WebApiReply web_api_handle(WebHost& host, const std::string& query, const std::string& body,
                           const std::string& address);
// What answering a request costs: nothing that waits, the database, or a password hash (which also
// uses the database). Each kind waits in its own queue, so that hashes never hold up the rest.
enum class WebWork { now, db, hash };
// The cost of the action the query names.
WebWork web_api_work(const std::string& query);
// A refusal the game shows on its error screen.
WebApiReply web_api_refusal(const std::string& text);
