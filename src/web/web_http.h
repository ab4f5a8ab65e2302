// The web host's HTTP side over libmicrohttpd: one event thread reads and writes every connection, the
// worker pools (web_work) answer the requests that may block (the database, password hashes), and the
// limits that keep hostile clients from holding memory or the host: header and body sizes, a deadline
// for the whole request, connections per address and in all, every descriptor within the open-file
// limit.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct WebHost;

// One request as the host answers it.
struct WebHttpRequest {
    std::string method;   // "GET", "POST", ...
    std::string path;     // without the query
    std::string query;    // the target's text after "?", as sent
    std::string body;
    std::string address;  // the client's IP address
};

// A body may end in pieces shared with other replies (a login's sync files): sent from where they
// are, never copied per connection.
using WebHttpPieces = std::vector<std::shared_ptr<const std::string>>;

struct WebHttpReply {
    int status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;    // the body is this,
    WebHttpPieces tail;  // then these, in order
};

struct WebHttpLimits {
    // The request line and headers with their bookkeeping. Up to 32 KB the library takes a
    // connection's memory from malloc; past it, it maps and unmaps pages per connection, which costs
    // more than the request.
    size_t header_max = 32 * 1024;
    size_t body_max = 1024 * 1024;     // one request's body
    size_t bodies_max = 64 * 1024 * 1024;  // every body held at once
    // The bytes of replies queued and not yet taken whole, those of each reply's own (not the pieces it
    // shares); past it a request that would add to them is refused.
    size_t replies_max = 64 * 1024 * 1024;
    int headers_ms = 5000;             // from the accept to the last header
    int body_ms = 8000;                // from the last header to the body's end
    int idle_s = 10;                   // no byte either way: ends a connection in any state
    unsigned per_address = 128;        // connections open from one address (an IPv6 one: its /64)
    unsigned connections_max = 10000;  // in all (lowered to what the open-file limit leaves for them)
    size_t queue_max = 1024;           // requests waiting for a worker
};

struct WebHttp;

// Listens on address:port (0: any free port) and answers with host's routes, on `workers` database
// workers and a hash worker per usable core; null, logged, when it cannot listen.
WebHttp* web_http_start(WebHost& host, const std::string& address, int port, int workers,
                        const WebHttpLimits& limits = WebHttpLimits());
// The port listened on.
int web_http_port(const WebHttp* http);
// Serves until web_http_stop; then answers the requests under way and closes every connection.
void web_http_run(WebHttp* http);
// Makes web_http_run return; any thread may call it.
void web_http_stop(WebHttp* http);
// Frees a server whose web_http_run has returned (or never ran).
void web_http_free(WebHttp* http);
