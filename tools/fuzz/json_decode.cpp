// Fuzzes the JSON reader: any bytes must decode without a fault, what decodes must re-encode stably,
// the direct reader must agree with the push parser, and the parser's bulk feed must agree with
// feeding byte by byte.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ryn_json.h"
#include "ryn_json_parser.h"

// Syntax errors are logged to stdout; keep the fuzzer's own output readable.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

// A running digest of the event stream, so two runs can be compared.
static int digest_events(void* ctx, int type, const JSON_value* value) {
    unsigned long& digest = *static_cast<unsigned long*>(ctx);
    digest = digest * 31 + unsigned(type);
    if (value && (type == JSON_T_STRING || type == JSON_T_OBJECT_KEY || type == JSON_T_FLOAT)) {
        for (size_t i = 0; i < value->vu.str.length; i++) {
            digest = digest * 131 + static_cast<unsigned char>(value->vu.str.value[i]);
        }
    } else if (value && type == JSON_T_INTEGER) {
        digest = digest * 131 + static_cast<unsigned>(value->vu.integer_value);
    }
    return 1;
}

// The same result and the same value (as its text) from json_decode and from the push parser alone,
// also after an error.
static void check_direct_reader(const char* text, size_t size) {
    var direct, events;
    int a = json_decode(direct, text, int(size));
    int b = _json_decode_events(events, text, int(size));
    if (a != b || json_encode(direct) != json_encode(events)) {
        fprintf(stderr, "direct reader disagrees: %d/%d %s / %s\n", a, b, json_encode(direct).c_str(),
                json_encode(events).c_str());
        abort();
    }
}

static void check_round_trip(const char* text, size_t size) {
    var out;
    if (json_decode(out, text, int(size)) != 0 || out.__type__() == 0) return;
    // Number text keeps six decimals, so the first pass may round (1e-8 -> 0.0 -> 0); after that
    // the text must be a fixed point.
    std::string once = json_encode(out);
    var again, third;
    if (json_decode(again, once.data(), int(once.size())) != 0) {
        fprintf(stderr, "encoder wrote unreadable text: %s\n", once.c_str());
        abort();
    }
    std::string twice = json_encode(again);
    if (json_decode(third, twice.data(), int(twice.size())) != 0 || json_encode(third) != twice) {
        fprintf(stderr, "unstable round trip: %s\n", twice.c_str());
        abort();
    }
}

// The raw parser with the other settings: no depth limit, numbers as text, comments by the size.
static void check_bulk_feed(const uint8_t* data, size_t size) {
    unsigned long digest[2] = {0, 0};
    int taken[2] = {0, 0};
    for (int bulk = 0; bulk < 2; bulk++) {
        JSON_config config;
        init_JSON_config(&config);
        config.callback = digest_events;
        config.callback_context = &digest[bulk];
        config.max_depth = -1;
        config.floats_as_text = 1;
        config.comments_allowed = size & 1;
        JSON_parser jc = new_JSON_parser(&config);
        if (bulk) {
            taken[1] = _JSON_parser_feed(jc, reinterpret_cast<const char*>(data), int(size));
        } else {
            while (taken[0] < int(size) && data[taken[0]] && JSON_parser_char(jc, data[taken[0]])) taken[0]++;
        }
        digest[bulk] = digest[bulk] * 64 + unsigned(JSON_parser_done(jc)) * 16 + unsigned(JSON_parser_get_last_error(jc));
        delete_JSON_parser(jc);
    }
    if (taken[0] != taken[1] || digest[0] != digest[1]) {
        fprintf(stderr, "bulk feed disagrees: %d/%d bytes taken\n", taken[0], taken[1]);
        abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    check_round_trip(reinterpret_cast<const char*>(data), size);
    check_direct_reader(reinterpret_cast<const char*>(data), size);
    check_bulk_feed(data, size);
    return 0;
}
