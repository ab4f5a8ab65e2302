// Markup tokenizer: cuts HTML-like screen text into a flat list of tag records.
#pragma once

#include <cstddef>
#include <string>

#include "ryn_var.h"

// A list of dicts, one per tag in order: "tag", the attributes, "closed" (1) and "content"
// (the text up to the next tag, white space folded). Never fails.
var html_parse(std::string text);

// Bounds of a page that comes from outside (a web host's reply), checked before it is parsed: far
// above a real page, low enough that its widgets are built and laid out within a frame.
constexpr size_t HTML_PAGE_MAX_BYTES = 128 * 1024;
constexpr int HTML_PAGE_MAX_TAGS = 4096;
// True when text is within both bounds. Every '<' counts as a tag, so nothing the walk could take
// for one escapes the count; the text is not parsed.
bool html_page_fits(const std::string& text);

// Steps of the walk: each reads from pos (not past end) and returns the position after what it read.
int _html_tag(const std::string& text, int pos, int end, var& tag);
int _html_param(const std::string& text, int pos, int end, std::string& name);
int _html_value(const std::string& text, int pos, int end, std::string& value);
int _html_code(const std::string& text, int pos, int end, std::string& replacement);
