// Fuzzes the JSON reader: any bytes must decode without a fault, and what decodes must re-encode stably.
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

static int count_events(void* ctx, int, const JSON_value*) {
    ++*static_cast<long*>(ctx);
    return 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    const char* text = reinterpret_cast<const char*>(data);

    var out;
    if (json_decode(out, text, int(size)) == 0 && out.__type__() != 0) {
        // Number text keeps six decimals, so the first pass may round (1e-8 -> 0.0 -> 0); after
        // that the text must be a fixed point.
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

    // The raw parser with the other settings: no depth limit, numbers as text, no comments.
    JSON_config config;
    init_JSON_config(&config);
    long events = 0;
    config.callback = count_events;
    config.callback_context = &events;
    config.max_depth = -1;
    config.floats_as_text = 1;
    config.comments_allowed = size & 1;
    JSON_parser jc = new_JSON_parser(&config);
    for (size_t i = 0; i < size; i++) {
        if (!JSON_parser_char(jc, data[i])) break;
    }
    JSON_parser_done(jc);
    delete_JSON_parser(jc);
    return 0;
}
