// Markup tokenizer: tags with quoted, unquoted and bare attributes, folded text content, entities.
// It knows no tag names and no nesting; the widget builder makes the tree. Also the bounds a page
// from outside must keep before it is parsed at all.
#include "ryn_html.h"

#include <cstring>

namespace {

inline bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void set_text(var& dict, const std::string& key, const std::string& value) {
    dict.__set__(var(key), var(value));
}

}  // namespace

int _html_param(const std::string& text, int pos, int end, std::string& name) {
    int start = pos;
    while (pos < end && is_name_char(text[size_t(pos)])) pos++;
    name.assign(text, size_t(start), size_t(pos - start));
    return pos;
}

int _html_code(const std::string& text, int pos, int end, std::string& replacement) {
    pos++;  // the ampersand
    int start = pos;
    while (pos < end) {
        char c = text[size_t(pos)];
        if (!(is_name_char(c) && c != '_' && c != '-') && c != '#') break;
        pos++;
    }
    std::string name(text, size_t(start), size_t(pos - start));
    if (pos < end && text[size_t(pos)] == ';') pos++;
    if (name == "amp") {
        replacement = "&";
    } else if (name == "lt") {
        replacement = "<";
    } else if (name == "gt") {
        replacement = ">";
    } else if (name == "quot") {
        replacement = "\"";
    } else if (name == "apos") {
        replacement = "'";
    } else if (name == "nbsp") {
        replacement = " ";
    } else if (name == "#10") {
        replacement = "\n";
    } else {
        replacement = "?";
    }
    return pos;
}

int _html_value(const std::string& text, int pos, int end, std::string& value) {
    char quote = text[size_t(pos)];
    pos++;
    value.clear();
    while (pos < end) {
        char c = text[size_t(pos)];
        if (c == quote) return pos + 1;
        if (c == '&') {
            std::string replacement;
            pos = _html_code(text, pos, end, replacement);
            value += replacement;
            continue;
        }
        value += c;
        pos++;
    }
    return pos;  // no closing quote: the value ran to the end
}

int _html_tag(const std::string& text, int pos, int end, var& tag) {
    pos++;  // the '<'
    std::string pending, word;
    int phase = 0;  // 0 before the tag name, 1 after a name, 2 after '='
    while (pos < end) {
        char c = text[size_t(pos)];
        if (c == '>') return pos + 1;
        if (c == '/') {
            tag.__set__(var("closed"), var(1));
            pos++;
        } else if (is_name_char(c)) {
            pos = _html_param(text, pos, end, word);
            if (phase == 0) {
                set_text(tag, "tag", word);
                pending = word;
            } else if (phase == 1) {
                pending = word;  // the previous name had no value: dropped
            } else {
                set_text(tag, pending, word);
            }
            phase = 1;
        } else if (c == '=') {
            phase = 2;
            pos++;
        } else if (c == '"' || c == '\'') {
            pos = _html_value(text, pos, end, word);
            if (phase == 2) {
                set_text(tag, pending, word);
                phase = 1;
            }
        } else {
            pos++;
        }
    }
    return pos;
}

var html_parse(std::string text) {
    var result(3, 0);
    var current(4, 0);  // text before the first tag lands here and is never returned
    std::string buffer;
    bool after_word = false;  // the last character added was not a blank
    const int end = int(text.size());
    int pos = 0;
    while (pos < end) {
        char c = text[size_t(pos)];
        if (c == '<') {
            if (!current.__has__(var("closed")) && !current.__has__(var("content"))) {
                set_text(current, "content", buffer);
            }
            buffer.clear();
            var tag(4, 0);
            pos = _html_tag(text, pos, end, tag);
            list_append(result, tag);
            current = tag;
            after_word = false;
        } else if (c == '&') {
            std::string replacement;
            pos = _html_code(text, pos, end, replacement);
            buffer += replacement;
            after_word = true;
        } else if (is_blank(c)) {
            if (after_word) buffer += ' ';
            after_word = false;
            pos++;
        } else {
            buffer += c;
            after_word = true;
            pos++;
        }
    }
    return result;
}

bool html_page_fits(const std::string& text) {
    if (text.size() > HTML_PAGE_MAX_BYTES) return false;
    int tags = 0;
    const char* end = text.data() + text.size();
    for (const char* p = text.data(); (p = static_cast<const char*>(memchr(p, '<', size_t(end - p)))); ++p) {
        if (++tags > HTML_PAGE_MAX_TAGS) return false;
    }
    return true;
}
