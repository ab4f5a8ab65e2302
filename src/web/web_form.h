// Query and form texts: "key=value" pairs joined by "&", bytes as "%xx", "+" a space; and how text a
// client sent may appear in the host's log.
#pragma once

#include <map>
#include <string>

using WebParams = std::map<std::string, std::string>;

// The pairs of text (a leading "?" or "&" is fine); the first of a repeated key wins. False, with
// params emptied, when a key or a value passes max_value bytes once decoded or there are more than
// max_pairs pairs.
bool web_form_parse(const std::string& text, WebParams& params, size_t max_value, size_t max_pairs);
// The value of key, empty when absent.
std::string web_param(const WebParams& params, const char* key);

// Text a client sent, fit for one log line: every byte outside printable ASCII, and the backslash itself,
// as "\xNN", so that no line can be forged or a terminal driven; at most 64 bytes of it, then "...".
std::string web_log_text(const std::string& text);
