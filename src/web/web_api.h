// The game's web API ("/ov/api.php"): login, account creation, receipts, the store list and mods'
// actions, from the query and form body to the reply headers and body.
#pragma once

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
};

// query: the request target's text after "?"; body: the form body; address: the client's, for the limit.
WebApiReply web_api_handle(WebHost& host, const std::string& query, const std::string& body,
                           const std::string& address);
// True when the action the query names reads or writes the database or checks a password, so that
// answering it may wait.
bool web_api_blocks(const std::string& query);
// A refusal the game shows on its error screen.
WebApiReply web_api_refusal(const std::string& text);
