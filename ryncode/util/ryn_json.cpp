// JSON writer and reader for `var`. The reader feeds the push parser byte by byte and grows the
// value tree from its events; the writer is a recursive printer into a string.
#include "ryn_json.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "ryn_json_parser.h"
#include "ryn_log.h"

namespace {

// Deeper values (or a container that holds itself) are written as null rather than overflowing the stack.
const int max_encode_depth = 512;

struct JsonWriter {
    std::string& out;
    std::vector<const var_object*> path;  // the containers being written, outermost first
    bool warned = false;
};

// An open container: exactly one of the two is set. The objects are held by the tree under root.
struct JsonOpen {
    _var_list* list;
    _var_dict* dict;
};

struct JsonBuilder {
    std::vector<JsonOpen> stack;  // the open containers, innermost last
    JsonOpen* current = nullptr;
    var* root = nullptr;
    std::string key;
};

}  // namespace

static void _json_encode(const var& value, JsonWriter& w);

static void _json_encode_string(const std::string& s, std::string& out) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    const char* p = s.data();
    const char* end = p + s.size();
    const char* nul = static_cast<const char*>(memchr(p, 0, s.size()));
    if (nul) end = nul;  // a string ends at its first NUL byte
    const char* run = p;
    for (; p < end; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(run, size_t(p - run));
        run = p + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
                break;
        }
    }
    out.append(run, size_t(p - run));
    out += '"';
}

static void _json_encode_number(double value, std::string& out) {
    if (!std::isfinite(value)) {
        out += "null";  // the reader has no text for infinities and NaN
        return;
    }
    if (value == std::trunc(value) && value >= -2147483648.0 && value <= 2147483647.0) {
        // Same text as the number text rule, without the printf round trip.
        long n = static_cast<long>(value);
        char digits[16];
        int k = 0;
        unsigned long u = n < 0 ? 0UL - static_cast<unsigned long>(n) : static_cast<unsigned long>(n);
        do {
            digits[k++] = char('0' + u % 10);
            u /= 10;
        } while (u);
        if (n < 0) out += '-';
        while (k) out += digits[--k];
        return;
    }
    out += var_number_text(value);
}

static void _json_encode_bool(bool value, std::string& out) { out += value ? "true" : "false"; }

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
        w.out += "null";
        return false;
    }
    w.path.push_back(container);
    return true;
}

static void _json_encode_list(const var& value, JsonWriter& w) {
    const _var_list* list = static_cast<const _var_list*>(value._obj);
    if (!_json_enter(list, w)) return;
    w.out += '[';
    bool first = true;
    for (const var& item : list->items) {
        if (!first) w.out += ',';
        first = false;
        _json_encode(item, w);
    }
    w.out += ']';
    w.path.pop_back();
}

static void _json_encode_dict(const var& value, JsonWriter& w) {
    const _var_dict* dict = static_cast<const _var_dict*>(value._obj);
    if (!_json_enter(dict, w)) return;
    w.out += '{';
    bool first = true;
    for (const auto& entry : dict->items) {
        if (!first) w.out += ',';
        first = false;
        _json_encode_string(entry.first, w.out);
        w.out += ':';
        _json_encode(entry.second, w);
    }
    w.out += '}';
    w.path.pop_back();
}

static void _json_encode(const var& value, JsonWriter& w) {
    switch (value.__type__()) {
        case 1: _json_encode_number(static_cast<const _var_number*>(value._obj)->value, w.out); break;
        case 2: _json_encode_string(static_cast<const _var_string*>(value._obj)->value, w.out); break;
        case 3: _json_encode_list(value, w); break;
        case 4: _json_encode_dict(value, w); break;
        case 5: _json_encode_bool(static_cast<const _var_bool*>(value._obj)->value != 0, w.out); break;
        default: w.out += "null"; break;
    }
}

std::string json_encode(const var& value) {
    std::string out;
    JsonWriter w{out, {}, false};
    _json_encode(value, w);
    return out;
}

// Adds a value to the innermost open container.
static void _json_add(JsonBuilder& b, var&& value) {
    if (!b.current) return;
    if (b.current->list) {
        b.current->list->items.push_back(std::move(value));
        return;
    }
    var& slot = b.current->dict->items.try_emplace(b.key).first->second;
    if (!slot._obj) {
        swap(slot, value);  // a fresh entry takes the value as it is
    } else {
        slot = value;  // a repeated key: the last one wins
    }
}

static void _json_open(JsonBuilder& b, _var_list* list, _var_dict* dict) {
    var container(list ? static_cast<var_object*>(list) : dict);
    if (b.stack.empty()) {
        *b.root = container;
    } else {
        _json_add(b, std::move(container));
    }
    b.stack.push_back(JsonOpen{list, dict});
    b.current = &b.stack.back();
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
            if (!b.stack.empty()) b.stack.pop_back();  // a stray bracket closes nothing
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

int json_decode(var& out, const char* text, int len) {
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
    if (text && len > 0) {
        int taken = _JSON_parser_feed(jc, text, len);
        if (taken < len && text[taken]) {
            ryn_iprintf("JSON_parser_char: syntax error, byte %d\n", taken);
            result = 1;
            refused = true;
        }
    }
    if (!refused && !JSON_parser_done(jc)) {
        ryn_iprintf("JSON_parser_end: syntax error\n");
        result = 1;
    }
    delete_JSON_parser(jc);
    return result;
}
