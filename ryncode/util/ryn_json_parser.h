// Push parser for JSON text: fed one byte at a time, reports values, keys and brackets to a callback.
#pragma once

#include <cstddef>
#include <cstdint>

enum JSON_type {
    JSON_T_NONE = 0,
    JSON_T_OPEN_ARRAY = 1,
    JSON_T_CLOSE_ARRAY = 2,
    JSON_T_OPEN_OBJECT = 3,
    JSON_T_CLOSE_OBJECT = 4,
    JSON_T_INTEGER = 5,
    JSON_T_FLOAT = 6,
    JSON_T_NULL = 7,
    JSON_T_TRUE = 8,
    JSON_T_FALSE = 9,
    JSON_T_STRING = 10,
    JSON_T_OBJECT_KEY = 11,
};

enum JSON_error {
    JSON_E_NONE = 0,
    JSON_E_INVALID_CHAR = 1,
    JSON_E_INVALID_KEYWORD = 2,
    JSON_E_INVALID_ESCAPE_SEQUENCE = 3,
    JSON_E_INVALID_UNICODE_SEQUENCE = 4,
    JSON_E_INVALID_NUMBER = 5,
    JSON_E_NESTING_DEPTH_REACHED = 6,
    JSON_E_UNBALANCED_COLLECTION = 7,
    JSON_E_EXPECTED_KEY = 8,
    JSON_E_EXPECTED_COLON = 9,
    JSON_E_OUT_OF_MEMORY = 10,
};

// Integers are reported as 32-bit values; an integer text outside that range comes as JSON_T_FLOAT.
struct JSON_value_struct {
    union {
        int32_t integer_value;
        double float_value;
        struct {
            const char* value;  // NUL-terminated, valid only during the callback
            size_t length;
        } str;
    } vu;
};
typedef JSON_value_struct JSON_value;

// Returns 0 to stop the parse.
typedef int (*JSON_parser_callback)(void* ctx, int type, const JSON_value* value);
typedef void* (*JSON_malloc_t)(size_t n);
typedef void (*JSON_free_t)(void* p);

struct JSON_config {
    JSON_parser_callback callback;
    void* callback_context;
    int max_depth;         // open containers allowed at once; 0 means 1, negative means no limit
    int comments_allowed;  // slash-star comments between tokens
    int floats_as_text;    // report fractions and exponents as their text
    JSON_malloc_t alloc;   // both null: malloc and free
    JSON_free_t release;
};

struct JSON_parser_struct;
typedef JSON_parser_struct* JSON_parser;

void init_JSON_config(JSON_config* config);
// Null when memory runs out; a null config means the defaults.
JSON_parser new_JSON_parser(const JSON_config* config);
void delete_JSON_parser(JSON_parser jc);
// One character 0..255: 1 when accepted, 0 when refused (see JSON_parser_get_last_error) or the callback said stop.
int JSON_parser_char(JSON_parser jc, int next_char);
// 1 when the text fed so far is complete; the second call after success fails.
int JSON_parser_done(JSON_parser jc);
int JSON_parser_reset(JSON_parser jc);
int JSON_parser_get_last_error(JSON_parser jc);
int JSON_parser_is_legal_white_space_string(const char* s);
// Feeds up to len bytes, stopping before a NUL, as JSON_parser_char would one by one; returns how many
// were accepted (the index of the refused byte when fewer than len and no NUL came first).
int _JSON_parser_feed(JSON_parser jc, const char* text, int len);
// The value an event reports for a number token's text (NUL-terminated; the buffer may be written
// to meanwhile): integer texts that fit 32 bits as that integer, everything else as a double.
double _JSON_parser_number(char* text, int integer);
