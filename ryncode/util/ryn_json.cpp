// JSON writer and reader for `var`. The reader feeds the push parser byte by byte and grows the
// value tree from its events; the writer is a recursive printer into a string.
#include "ryn_json.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ryn_json_parser.h"
#include "ryn_json_stop.h"
#include "ryn_log.h"

namespace {

// Deeper values (or a container that holds itself) are written as null rather than overflowing the stack.
const int max_encode_depth = 512;

// The text grows in a buffer written through a pointer; it is cut to length at the end.
struct JsonWriter {
    std::string& out;
    char* pos;
    char* end;
    std::vector<const var_object*> path;  // the containers being written, outermost first
    bool warned = false;
};

// An open container: exactly one of the two is set. The objects are held by the tree under root.
struct JsonOpen {
    _var_list* list;
    _var_dict* dict;
    size_t start;  // a dict's first entry in JsonBuilder::pending
};

struct JsonBuilder {
    std::vector<JsonOpen> stack;  // the open containers, innermost last
    JsonOpen* current = nullptr;
    var* root = nullptr;
    std::string key;
    // The entries of the open dicts, innermost last; a dict takes its own when it closes, or when
    // reading stops.
    std::vector<var_map_node> pending;
};

// Bytes a string may hold as they are: not a control character, quote or backslash.
struct JsonPlain {
    bool c[256];
    constexpr JsonPlain() : c() {
        for (int i = 0; i < 256; i++) c[i] = i >= 32 && i != '"' && i != '\\';
    }
};
constexpr JsonPlain json_plain;

// True when one of the eight bytes in v may not stand as it is (a control byte, quote or backslash).
inline bool json_special8(uint64_t v) {
    const uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    uint64_t quote = v ^ (ones * '"'), backslash = v ^ (ones * '\\');
    // A byte below 0x20 or a zero byte after the xor sets its high bit here (bytes of 0x80 and
    // more never do); with none set, none of the eight is special.
    uint64_t control = (v - ones * 0x20) & ~v;
    uint64_t special = ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash);
    return ((control | special) & highs) != 0;
}

// Skips plain bytes, eight at a time while none of the eight is special.
inline const char* json_plain_run(const char* p, const char* end) {
    while (end - p >= 8) {
        uint64_t v;
        memcpy(&v, p, 8);
        if (json_special8(v)) break;
        p += 8;
    }
    while (p < end && json_plain.c[static_cast<unsigned char>(*p)]) p++;
    return p;
}

}  // namespace

static void _json_grow(JsonWriter& w, size_t n) {
    size_t used = size_t(w.pos - w.out.data());
    size_t size = w.out.size() * 2;
    while (size - used < n) size *= 2;
    w.out.resize(size);
    w.pos = &w.out[0] + used;
    w.end = &w.out[0] + size;
}

static inline void _json_room(JsonWriter& w, size_t n) {
    if (size_t(w.end - w.pos) < n) _json_grow(w, n);
}

static inline void _json_put(JsonWriter& w, const char* text, size_t n) {
    _json_room(w, n);
    memcpy(w.pos, text, n);
    w.pos += n;
}

static inline void _json_put(JsonWriter& w, char c) {
    _json_room(w, 1);
    *w.pos++ = c;
}

static void _json_encode(const var& value, JsonWriter& w);

static void _json_encode_string(const std::string& s, JsonWriter& w) {
    static const char hex[] = "0123456789abcdef";
    const char* p = s.data();
    const char* end = p + s.size();
    _json_put(w, '"');
    bool cut = false;
    while (p < end && !cut) {
        // Room for a piece's worst case (every byte as \u00XX) at once, then no checks within it.
        const char* stop = end - p > 4096 ? p + 4096 : end;
        _json_room(w, size_t(stop - p) * 6);
        char* o = w.pos;
        while (p < stop) {
            for (uint64_t v; stop - p >= 8; p += 8, o += 8) {
                memcpy(&v, p, 8);
                if (json_special8(v)) break;
                memcpy(o, &v, 8);
            }
            while (p < stop && json_plain.c[static_cast<unsigned char>(*p)]) *o++ = *p++;
            if (p == stop) break;
            unsigned char c = static_cast<unsigned char>(*p++);
            if (c == 0) {  // a string ends at its first NUL byte
                cut = true;
                break;
            }
            *o++ = '\\';
            switch (c) {
                case '"': *o++ = '"'; break;
                case '\\': *o++ = '\\'; break;
                case '\b': *o++ = 'b'; break;
                case '\t': *o++ = 't'; break;
                case '\n': *o++ = 'n'; break;
                case '\f': *o++ = 'f'; break;
                case '\r': *o++ = 'r'; break;
                default:
                    memcpy(o, "u00", 3);
                    o[3] = hex[c >> 4];
                    o[4] = hex[c & 15];
                    o += 5;
                    break;
            }
        }
        w.pos = o;
    }
    _json_put(w, '"');
}

static void _json_encode_number(double value, JsonWriter& w) {
    if (!std::isfinite(value)) {
        _json_put(w, "null", 4);  // the reader has no text for infinities and NaN
        return;
    }
    _json_room(w, 32);
    int n = _var_number_chars(value, w.pos);
    if (n >= 0) {
        w.pos += n;
        return;
    }
    std::string text = var_number_text(value);
    _json_put(w, text.data(), text.size());
}

// False when the container may not be entered: too deep, or already being written further out.
static bool _json_enter(const var_object* container, JsonWriter& w) {
    bool cycle = false;
    for (const var_object* open : w.path) cycle |= open == container;
    if (cycle || int(w.path.size()) >= max_encode_depth) {
        if (!w.warned) {
            ryn_iprintf("json_encode: %s, written as null\n",
                        cycle ? "container holds itself" : "nesting too deep");
            w.warned = true;
        }
        _json_put(w, "null", 4);
        return false;
    }
    w.path.push_back(container);
    return true;
}

static void _json_encode_list(const var& value, JsonWriter& w) {
    const _var_list* list = static_cast<const _var_list*>(value._obj);
    if (!_json_enter(list, w)) return;
    _json_put(w, '[');
    bool first = true;
    for (const var& item : list->items) {
        if (!first) _json_put(w, ',');
        first = false;
        _json_encode(item, w);
    }
    _json_put(w, ']');
    w.path.pop_back();
}

static void _json_encode_dict(const var& value, JsonWriter& w) {
    const _var_dict* dict = static_cast<const _var_dict*>(value._obj);
    if (!_json_enter(dict, w)) return;
    _json_put(w, '{');
    bool first = true;
    for (const auto& entry : dict->items) {
        if (!first) _json_put(w, ',');
        first = false;
        _json_encode_string(entry.first, w);
        _json_put(w, ':');
        _json_encode(entry.second, w);
    }
    _json_put(w, '}');
    w.path.pop_back();
}

static void _json_encode(const var& value, JsonWriter& w) {
    switch (_var_type(value._obj)) {
        case 1: _json_encode_number(static_cast<const _var_number*>(value._obj)->value, w); break;
        case 2: _json_encode_string(static_cast<const _var_string*>(value._obj)->value, w); break;
        case 3: _json_encode_list(value, w); break;
        case 4: _json_encode_dict(value, w); break;
        case 5:
            if (static_cast<const _var_bool*>(value._obj)->value) {
                _json_put(w, "true", 4);
            } else {
                _json_put(w, "false", 5);
            }
            break;
        default: _json_put(w, "null", 4); break;
    }
}

std::string json_encode(const var& value) {
    // The buffer stays with the thread: growing a fresh one for each text costs more than writing it.
    thread_local std::string buffer;
    if (buffer.size() < 4096) buffer.resize(4096);
    JsonWriter w{buffer, &buffer[0], &buffer[0] + buffer.size(), {}, false};
    _json_encode(value, w);
    std::string out(buffer.data(), size_t(w.pos - buffer.data()));
    if (buffer.size() > (size_t(4) << 20)) std::string().swap(buffer);  // a rare huge text is not kept
    return out;
}

// Adds a value to the innermost open container.
static void _json_add(JsonBuilder& b, var&& value) {
    if (!b.current) return;
    if (b.current->list) {
        b.current->list->items.push_back(std::move(value));
        return;
    }
    b.pending.emplace_back();
    b.pending.back().first = b.key;
    swap(b.pending.back().second, value);
}

static void _json_open(JsonBuilder& b, _var_list* list, _var_dict* dict) {
    var container(list ? static_cast<var_object*>(list) : dict);
    if (b.stack.empty()) {
        *b.root = container;
    } else {
        _json_add(b, std::move(container));
    }
    b.stack.push_back(JsonOpen{list, dict, b.pending.size()});
    b.current = &b.stack.back();
}

static void _json_close(JsonBuilder& b) {
    const JsonOpen& open = b.stack.back();
    if (open.dict) {
        open.dict->items.adopt(b.pending.data() + open.start, b.pending.size() - open.start);
        b.pending.resize(open.start);
    }
    b.stack.pop_back();
}

static std::string _json_text(const JSON_value* value) {
    const char* s = value->vu.str.value;
    const void* nul = memchr(s, 0, value->vu.str.length);
    return std::string(s, nul ? static_cast<const char*>(nul) - s : value->vu.str.length);
}

static int _json_callback(void* ctx, int type, const JSON_value* value) {
    JsonBuilder& b = *static_cast<JsonBuilder*>(ctx);
    switch (type) {
        case JSON_T_OPEN_ARRAY: _json_open(b, new _var_list(), nullptr); break;
        case JSON_T_OPEN_OBJECT: _json_open(b, nullptr, new _var_dict()); break;
        case JSON_T_CLOSE_ARRAY:
        case JSON_T_CLOSE_OBJECT:
            b.current = nullptr;
            if (!b.stack.empty()) _json_close(b);  // a stray bracket closes nothing
            if (!b.stack.empty()) b.current = &b.stack.back();
            break;
        case JSON_T_INTEGER: _json_add(b, var(double(value->vu.integer_value))); break;
        case JSON_T_FLOAT: _json_add(b, var(value->vu.float_value)); break;
        case JSON_T_NULL: _json_add(b, var()); break;
        case JSON_T_TRUE: _json_add(b, var(true)); break;
        case JSON_T_FALSE: _json_add(b, var(false)); break;
        case JSON_T_STRING: _json_add(b, var(new _var_string(_json_text(value)))); break;
        case JSON_T_OBJECT_KEY: {
            const char* k = value->vu.str.value;
            b.key.assign(k, strnlen(k, value->vu.str.length));
            break;
        }
        default: break;
    }
    return 1;
}

// ---------------------------------------------------------------- the direct reader
// Well-formed text without comments is read straight into the tree; anything else (a syntax error,
// a comment, too deep) gives up and the push parser reads the text again, so that errors leave out
// exactly as the push parser leaves it. Both give the same tree for the text they accept.

namespace {

const int max_decode_depth = 16;

struct JsonFast {
    const char* p;
    const char* end;  // the first NUL or the given length
    int depth = 0;
    const std::atomic<bool>* stop = nullptr;  // looked at every few thousand values
    unsigned values = 0;
    bool stopped = false;
};

// True when the reading should end here: the stop flag is set.
inline bool json_fast_stop(JsonFast& f) {
    if (!f.stop || (++f.values & 4095) != 0 || !f.stop->load()) return false;
    f.stopped = true;
    return true;
}

inline bool json_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

inline void json_skip(JsonFast& f) {
    while (f.p < f.end && json_space(*f.p)) f.p++;
}

int json_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool json_hex4(JsonFast& f, uint32_t& code) {
    if (f.end - f.p < 4) return false;
    code = 0;
    for (int i = 0; i < 4; i++) {
        int digit = json_hex(f.p[i]);
        if (digit < 0) return false;
        code = code << 4 | uint32_t(digit);
    }
    f.p += 4;
    return true;
}

void json_utf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// The rest of a string after its opening quote, escapes decoded, cut at a NUL as events are.
bool json_fast_string(JsonFast& f, std::string& out) {
    const char* start = f.p;
    f.p = json_plain_run(f.p, f.end);
    if (f.p < f.end && *f.p == '"') {
        out.assign(start, size_t(f.p - start));
        f.p++;
        return true;
    }
    out.assign(start, size_t(f.p - start));
    for (;;) {
        const char* run = f.p;
        f.p = json_plain_run(f.p, f.end);
        out.append(run, size_t(f.p - run));
        if (f.p >= f.end) return false;
        unsigned char c = static_cast<unsigned char>(*f.p++);
        if (c == '"') break;
        if (c != '\\') return false;  // a control byte
        if (f.p >= f.end) return false;
        switch (*f.p++) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                uint32_t code, low;
                if (!json_hex4(f, code) || (code >= 0xDC00 && code <= 0xDFFF)) return false;
                if (code >= 0xD800 && code <= 0xDBFF) {
                    // A high surrogate must be followed by an escaped low one.
                    if (f.end - f.p < 2 || f.p[0] != '\\' || f.p[1] != 'u') return false;
                    f.p += 2;
                    if (!json_hex4(f, low) || low < 0xDC00 || low > 0xDFFF) return false;
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                json_utf8(out, code);
                break;
            }
            default: return false;
        }
    }
    size_t nul = out.find('\0');
    if (nul != std::string::npos) out.resize(nul);
    return true;
}

inline bool json_digit(const char* p, const char* end) { return p < end && *p >= '0' && *p <= '9'; }

// A decimal without exponent whose digits fit in 53 bits: one correctly rounded division by an
// exact power of ten, the value the full conversion gives too. False when it does not apply.
bool json_fast_decimal(const char* p, const char* end, double& value) {
    static const double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    bool negative = *p == '-';
    if (negative) p++;
    uint64_t mantissa = 0;
    int digits = 0, scale = 0;
    bool fraction = false;
    for (; p < end; p++) {
        if (*p == '.') {
            fraction = true;
            continue;
        }
        if (mantissa || *p != '0') digits++;
        if (digits > 15) return false;
        mantissa = mantissa * 10 + unsigned(*p - '0');
        scale += fraction;
    }
    if (scale > 22) return false;
    double v = double(mantissa) / powers[scale];
    value = negative ? -v : v;
    return true;
}

// A number token; it must be followed by white space, a comma or a closing bracket.
bool json_fast_number(JsonFast& f, double& value) {
    const char* start = f.p;
    const char* p = start;
    if (*p == '-') p++;
    if (!json_digit(p, f.end)) return false;
    if (*p == '0') {
        p++;
    } else {
        while (json_digit(p, f.end)) p++;
    }
    bool integer = true, scaled = false;
    if (p < f.end && *p == '.') {  // digits after the point may be absent, as the push parser allows
        integer = false;
        p++;
        while (json_digit(p, f.end)) p++;
    }
    if (p < f.end && (*p == 'e' || *p == 'E')) {
        integer = false;
        scaled = true;
        p++;
        if (p < f.end && (*p == '+' || *p == '-')) p++;
        if (!json_digit(p, f.end)) return false;
        while (json_digit(p, f.end)) p++;
    }
    if (p >= f.end || !(json_space(*p) || *p == ',' || *p == ']' || *p == '}')) return false;
    size_t n = size_t(p - start);
    f.p = p;
    if (integer && n <= 9 + (*start == '-')) {
        const char* d = start + (*start == '-');
        int32_t whole = 0;
        for (; d < p; d++) whole = whole * 10 + (*d - '0');
        value = *start == '-' ? -whole : whole;
        return true;
    }
    if (!integer && !scaled && json_fast_decimal(start, p, value)) return true;
    char small[64];
    std::string big;
    char* text = small;
    if (n >= sizeof small) {
        big.assign(start, n);
        text = &big[0];
    } else {
        memcpy(small, start, n);
        small[n] = 0;
    }
    value = _JSON_parser_number(text, integer);
    return true;
}

bool json_fast_value(JsonFast& f, var& slot);

bool json_fast_array(JsonFast& f, _var_list* list) {
    json_skip(f);
    if (f.p < f.end && *f.p == ']') {
        f.p++;
        return true;
    }
    for (;;) {
        if (json_fast_stop(f)) return false;
        list->items.emplace_back();
        if (!json_fast_value(f, list->items.back())) return false;
        json_skip(f);
        if (f.p >= f.end) return false;
        char c = *f.p++;
        if (c == ']') return true;
        if (c != ',') return false;
    }
}

// The entries of an object are collected and given to its dict at once when it ends, however it
// ends, sorted in one go rather than placed one by one.
bool json_fast_object(JsonFast& f, _var_dict* dict) {
    // One per thread, shared by the nested objects: each uses the part past where it started.
    thread_local std::vector<var_map_node> pending;
    struct Give {
        _var_dict* dict;
        size_t start;
        ~Give() {
            dict->items.adopt(pending.data() + start, pending.size() - start);
            pending.resize(start);
            // A rare huge object's room is not kept.
            if (start == 0 && pending.capacity() > 4096) std::vector<var_map_node>().swap(pending);
        }
    } give{dict, pending.size()};
    json_skip(f);
    if (f.p < f.end && *f.p == '}') {
        f.p++;
        return true;
    }
    for (;;) {
        if (json_fast_stop(f)) return false;
        json_skip(f);
        if (f.p >= f.end || *f.p != '"') return false;
        f.p++;
        pending.emplace_back();
        size_t at = pending.size() - 1;
        if (!json_fast_string(f, pending.back().first)) return false;
        json_skip(f);
        if (f.p >= f.end || *f.p != ':') return false;
        f.p++;
        var value;  // a nested object may move the pending entries
        bool ok = json_fast_value(f, value);
        swap(pending[at].second, value);
        if (!ok) return false;
        json_skip(f);
        if (f.p >= f.end) return false;
        char c = *f.p++;
        if (c == '}') return true;
        if (c != ',') return false;
    }
}

// Fills slot (none) with the value at the reader's place.
bool json_fast_value(JsonFast& f, var& slot) {
    json_skip(f);
    if (f.p >= f.end) return false;
    switch (*f.p) {
        case '[':
        case '{': {
            if (++f.depth > max_decode_depth) return false;
            bool object = *f.p == '{';
            f.p++;
            bool ok;
            if (object) {
                _var_dict* dict = new _var_dict();
                slot.__init__(dict);
                ok = json_fast_object(f, dict);
            } else {
                _var_list* list = new _var_list();
                slot.__init__(list);
                ok = json_fast_array(f, list);
            }
            f.depth--;
            return ok;
        }
        case '"': {
            f.p++;
            _var_string* text = new _var_string();
            slot.__init__(text);
            return json_fast_string(f, text->value);
        }
        case 't':
        case 'f':
        case 'n': {
            const char* word = *f.p == 't' ? "true" : *f.p == 'f' ? "false" : "null";
            size_t n = strlen(word);
            if (size_t(f.end - f.p) < n || memcmp(f.p, word, n) != 0) return false;
            f.p += n;
            if (*word != 'n') slot.__init__(new _var_bool(*word == 't'));
            return true;
        }
        default: {
            double value;
            if (!json_fast_number(f, value)) return false;
            slot.__init__(new _var_number(value));
            return true;
        }
    }
}

}  // namespace

// True when the direct reader took the whole text into out; *stopped when it ended for the stop flag.
static bool _json_decode_fast(var& out, const char* text, int len, const std::atomic<bool>* stop = nullptr,
                              bool* stopped = nullptr) {
    const void* nul = memchr(text, 0, size_t(len));
    JsonFast f;
    f.stop = stop;
    f.p = text;
    f.end = nul ? static_cast<const char*>(nul) : text + len;
    json_skip(f);
    if (f.p >= f.end || (*f.p != '[' && *f.p != '{')) return false;
    var root;
    if (!json_fast_value(f, root)) {
        if (stopped) *stopped = f.stopped;
        return false;
    }
    json_skip(f);
    if (f.p != f.end) return false;
    swap(out, root);
    return true;
}

int json_decode(var& out, const char* text, int len) {
    if (text && len > 0 && _json_decode_fast(out, text, len)) return 0;
    return _json_decode_events(out, text, len);
}

// The push parser's reading, fed in slices between which stop (when given) is looked at: 2 when it
// was set.
static int _json_decode_sliced(var& out, const char* text, int len, const std::atomic<bool>* stop) {
    JsonBuilder builder;
    builder.root = &out;
    JSON_config config;
    init_JSON_config(&config);
    config.callback = _json_callback;
    config.callback_context = &builder;
    config.max_depth = 16;
    config.comments_allowed = 1;
    config.floats_as_text = 0;
    JSON_parser jc = new_JSON_parser(&config);
    if (!jc) {
        ryn_iprintf("json_decode: out of memory\n");
        return 1;
    }

    int result = 0;
    bool refused = false;
    const int slice = stop ? 64 * 1024 : len;
    for (int at = 0; text && at < len && !refused;) {
        if (stop && stop->load()) {
            result = 2;
            refused = true;
            break;
        }
        int n = std::min(slice, len - at);
        int taken = _JSON_parser_feed(jc, text + at, n);
        if (taken < n) {
            // A NUL ends the text as the end of its length does.
            if (text[at + taken]) {
                ryn_iprintf("JSON_parser_char: syntax error, byte %d\n", at + taken);
                result = 1;
            }
            refused = text[at + taken] != 0;
            break;
        }
        at += n;
    }
    if (!refused && !JSON_parser_done(jc)) {
        ryn_iprintf("JSON_parser_end: syntax error\n");
        result = 1;
    }
    delete_JSON_parser(jc);
    while (!builder.stack.empty()) _json_close(builder);  // what an error left open keeps its entries
    if (result == 2) out = var();
    return result;
}

int _json_decode_events(var& out, const char* text, int len) { return _json_decode_sliced(out, text, len, nullptr); }

int json_decode_stoppable(var& out, const char* text, int len, const std::atomic<bool>& stop) {
    bool stopped = false;
    if (text && len > 0 && _json_decode_fast(out, text, len, &stop, &stopped)) return 0;
    if (stopped) {
        out = var();
        return 2;
    }
    return _json_decode_sliced(out, text, len, &stop);
}
