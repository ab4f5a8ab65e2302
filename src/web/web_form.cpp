// Decoding of query and form texts, and escaping client text for the log.
#include "web_form.h"

#include "ryn_log.h"

// Splits raw query or form text into pairs first and decodes each key and value afterwards, so an
// encoded "&" or "=" stays inside its value. Lookups then read the filled map, and log escaping is
// handed to the logging library.
static int _web_hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A "%" without two hex digits after it stays as it is.
static std::string _web_decode(const char* p, size_t n) {
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; i++) {
        if (p[i] == '+') {
            out += ' ';
        } else if (p[i] == '%' && i + 2 < n && _web_hex_value(p[i + 1]) >= 0 && _web_hex_value(p[i + 2]) >= 0) {
            // "%2B" gives 2 * 16 + 11 = 43, a "+", which stays one because output is not decoded
            // again.
            out += static_cast<char>(_web_hex_value(p[i + 1]) * 16 + _web_hex_value(p[i + 2]));
            i += 2;
        } else {
            out += p[i];
        }
    }
    return out;
}

bool web_form_parse(const std::string& text, WebParams& params, size_t max_value, size_t max_pairs) {
    params.clear();
    size_t start = text.empty() || text[0] != '?' ? 0 : 1;
    size_t pairs = 0;
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) {
            if (++pairs > max_pairs) break;
            size_t eq = text.find('=', start);
            // The "=" found may belong to a later pair: in "a&b=1" the key "a" ends at its "&" and
            // gets an empty value.
            if (eq == std::string::npos || eq > end) eq = end;
            std::string key = _web_decode(text.data() + start, eq - start);
            std::string value = eq < end ? _web_decode(text.data() + eq + 1, end - eq - 1) : std::string();
            if (key.size() > max_value || value.size() > max_value) break;
            params.emplace(key, value);
        }
        start = end + 1;
    }
    // A break leaves start inside the text; a full pass ends one past its size.
    if (pairs > max_pairs || start <= text.size()) {
        params.clear();
        return false;
    }
    return true;
}

std::string web_param(const WebParams& params, const char* key) {
    auto it = params.find(key);
    // An absent key and one sent without a value look alike here.
    return it == params.end() ? std::string() : it->second;
}

std::string web_log_text(const std::string& text) { return ryn_log_escape(text, 64); }
