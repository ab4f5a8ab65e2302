// How a request's head frames its body: the request line's method and path, and whether the
// Content-Length and Transfer-Encoding headers leave the body's end beyond doubt (RFC 9112 section 6.3).
#include "web_head.h"

#include <microhttpd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

// Reads a request's head in one pass: the request line gives method and path, then each header
// line is folded into a few flags and a list of codings, and the verdict on those comes after the
// loop. Faults visible in a single line, or between two lengths, return at once. Method and path
// are filled before any header is judged, because the caller builds its refusal from them.
static bool _web_head_framing_name(const std::string& name) {
    return name == "content-length" || name == "transfer-encoding";
}

static std::string _web_head_trim(const std::string& text) {
    size_t from = text.find_first_not_of(" \t"), to = text.find_last_not_of(" \t");
    return from == std::string::npos ? std::string() : text.substr(from, to - from + 1);
}

int web_head_framing(const std::string& head, size_t body_max, WebHttpRequest& request) {
    size_t at = head.find('\n');
    std::string line = head.substr(0, at);
    size_t space = line.find(' ');
    request.method = line.substr(0, space);
    std::string target = space == std::string::npos ? std::string() : line.substr(space + 1);
    request.path = target.substr(0, target.find_first_of(" ?"));
    bool length_seen = false, coded = false, framing_line = false;
    unsigned long long length = 0;
    bool too_large = false;
    std::vector<std::string> codings;
    while (at != std::string::npos && at + 1 < head.size()) {
        size_t next = head.find('\n', at + 1);
        // Here at is the newline that ends the previous line and next the one that ends this line,
        // so both are left out; a last line without a newline runs to the end.
        line = head.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        at = next;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) break;
        // A folded line continues the one before: never a length or a coding.
        if (line[0] == ' ' || line[0] == '\t') {
            if (framing_line) return MHD_HTTP_BAD_REQUEST;
            continue;
        }
        size_t colon = line.find(':');
        std::string name = line.substr(0, colon);
        for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        // Trimming for this test alone lets "content-length :" count as a framing header, so that
        // the check below refuses it instead of skipping it as unknown.
        framing_line = _web_head_framing_name(_web_head_trim(name));
        if (!framing_line) continue;
        // No space before the colon, which some read as part of the name and others not.
        if (colon == std::string::npos || _web_head_trim(name) != name) return MHD_HTTP_BAD_REQUEST;
        std::string value = _web_head_trim(line.substr(colon + 1));
        if (name == "content-length") {
            if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) return MHD_HTTP_BAD_REQUEST;
            size_t digits = value.find_first_not_of('0');
            value = digits == std::string::npos ? "0" : value.substr(digits);
            // Nineteen digits fit in 64 bits, so strtoull cannot overflow; longer numbers become
            // the maximum. Leading zeros are gone by now, so "005" and "5" agree as repeated
            // lengths.
            unsigned long long declared = value.size() > 19 ? ~0ull : strtoull(value.c_str(), nullptr, 10);
            if (length_seen && declared != length) return MHD_HTTP_BAD_REQUEST;
            length_seen = true;
            length = declared;
            too_large = value.size() > 19 || declared > body_max;
        } else {
            coded = true;
            // Codings gather across repeated headers in the order sent; "gzip, chunked" adds two,
            // and empty items add none.
            for (size_t from = 0; from <= value.size();) {
                size_t comma = value.find(',', from);
                std::string coding = _web_head_trim(value.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
                for (char& c : coding) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
                if (!coding.empty()) codings.push_back(coding);
                if (comma == std::string::npos) break;
                from = comma + 1;
            }
        }
    }
    if (coded) {
        // The empty test must come before back(). "chunked" alone passes, "gzip, chunked" gives
        // 501, "chunked, gzip" gives 400.
        if (length_seen || codings.empty() || codings.back() != "chunked" ||
            std::count(codings.begin(), codings.end(), "chunked") != 1) {
            return MHD_HTTP_BAD_REQUEST;
        }
        return codings.size() == 1 ? 0 : MHD_HTTP_NOT_IMPLEMENTED;
    }
    // Size is judged last, so a later framing fault wins with 400 over 413.
    return too_large ? MHD_HTTP_CONTENT_TOO_LARGE : 0;
}
