// Fuzzes the web host's API with arbitrary queries and bodies (the input's first line is the query,
// the rest the body) on a database in memory: nothing a client sends may crash the host, and every
// reply says "X-Response: OK".
#include <cstdint>
#include <cstdlib>
#include <string>

#include "web_api.h"
#include "web_host.h"

static WebHost* _host = nullptr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!_host) {
        _host = new WebHost();
        WebConfig config;
        config.db = ":memory:";
        if (!web_host_open(*_host, config)) abort();
        _host->limit.per_second = 0;
    }
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t line = input.find('\n');
    std::string query = input.substr(0, line);
    std::string body = line == std::string::npos ? std::string() : input.substr(line + 1);
    WebApiReply reply = web_api_handle(*_host, query, body, "127.0.0.1");
    if (reply.headers.empty() || reply.headers[0].first != "X-Response" || reply.headers[0].second != "OK") abort();
    return 0;
}
