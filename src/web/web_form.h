// Query and form texts: "key=value" pairs joined by "&", bytes as "%xx", "+" a space.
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
