// Byte-at-a-time JSON automaton: a mode stack of open containers, a token buffer and one state.
// It builds nothing; every value, key and bracket goes to the caller's callback as it completes.
#include "ryn_json_parser.h"

#include <climits>
#include <clocale>
#include <locale.h>
#include <cstdlib>
#include <cstring>

namespace {

// Character classes of the automaton.
enum Class : signed char {
    C_ERR = -1,  // control characters other than tab, line feed and carriage return
    C_SPACE,     // the blank
    C_WHITE,     // tab, line feed, carriage return
    C_LCURB,
    C_RCURB,
    C_LSQRB,
    C_RSQRB,
    C_COLON,
    C_COMMA,
    C_QUOTE,
    C_BACKS,
    C_SLASH,
    C_PLUS,
    C_MINUS,
    C_POINT,
    C_ZERO,
    C_DIGIT,  // 1 to 9
    C_LOW_A,
    C_LOW_B,
    C_LOW_C,
    C_LOW_D,
    C_LOW_E,
    C_LOW_F,
    C_LOW_L,
    C_LOW_N,
    C_LOW_R,
    C_LOW_S,
    C_LOW_T,
    C_LOW_U,
    C_ABCDF,  // upper-case hex letters except E
    C_E,
    C_ETC,  // every other printable character and everything above 127
    C_STAR,
};

// Built at compile time. The loop first gives every byte a default class and the put calls then
// override single entries, so the loop has to stay first. Indexing needs a value from 0 to 255.
struct ClassTable {
    signed char c[256];
    constexpr ClassTable() : c() {
        for (int i = 0; i < 256; i++) c[i] = i < 32 ? C_ERR : C_ETC;
        put('\t', C_WHITE);
        put('\n', C_WHITE);
        put('\r', C_WHITE);
        put(' ', C_SPACE);
        put('{', C_LCURB);
        put('}', C_RCURB);
        put('[', C_LSQRB);
        put(']', C_RSQRB);
        put(':', C_COLON);
        put(',', C_COMMA);
        put('"', C_QUOTE);
        put('\\', C_BACKS);
        put('/', C_SLASH);
        put('+', C_PLUS);
        put('-', C_MINUS);
        put('.', C_POINT);
        put('*', C_STAR);
        put('0', C_ZERO);
        for (int d = '1'; d <= '9'; d++) c[d] = C_DIGIT;
        put('a', C_LOW_A);
        put('b', C_LOW_B);
        put('c', C_LOW_C);
        put('d', C_LOW_D);
        put('e', C_LOW_E);
        put('f', C_LOW_F);
        put('l', C_LOW_L);
        put('n', C_LOW_N);
        put('r', C_LOW_R);
        put('s', C_LOW_S);
        put('t', C_LOW_T);
        put('u', C_LOW_U);
        // E has its own class because it can also start an exponent. The other upper-case letters
        // matter only as hex digits, and hex_value reads those from the byte itself.
        for (int h = 'A'; h <= 'F'; h++) c[h] = h == 'E' ? C_E : C_ABCDF;
    }
    constexpr void put(unsigned char ch, signed char cls) { c[ch] = cls; }
};
constexpr ClassTable ascii_class;

// Bytes that stand for themselves inside a string: not a control character, quote or backslash.
struct PlainTable {
    bool c[256];
    constexpr PlainTable() : c() {
        for (int i = 0; i < 256; i++) c[i] = i >= 32 && i != '"' && i != '\\';
    }
};
constexpr PlainTable string_plain;

// Automaton states.
enum State : signed char {
    GO,  // start of the text
    OK,  // after a value
    OB,  // after "{"
    KE,  // object awaiting a key after ","
    CO,  // awaiting ":"
    VA,  // awaiting a value
    AR,  // after "["
    // The order matters from here to D2: in_string tests this range by comparison, so a new string
    // state belongs inside it and any other state outside.
    ST,  // inside a string
    ES,  // after a backslash
    // U1 to U4 must stay consecutive, because the step function moves to the next digit by adding
    // one to the state.
    U1,  // \u hex digits
    U2,
    U3,
    U4,
    D1,  // after a high surrogate: awaiting "\"
    D2,  // ... awaiting "u"
    MI,  // after a leading minus
    ZE,  // after a leading zero
    IN,  // integer digits
    FR,  // right after the point
    FS,  // fraction digits
    E1,  // after e or E
    E2,  // after the exponent's sign
    E3,  // exponent digits
    T1,  // t
    T2,  // tr
    T3,  // tru
    F1,  // f
    F2,  // fa
    F3,  // fal
    F4,  // fals
    N1,  // n
    N2,  // nu
    N3,  // nul
    C1,  // after "/"
    C2,  // inside a comment
    C3,  // after "*" inside a comment
};

// What the mode stack holds. MODE_DONE is the bottom entry and stands for the text itself. An open
// object alternates: MODE_KEY until its colon, MODE_OBJECT from the colon to the next comma. That
// is how a quote is known to start a key or a value.
enum Mode : signed char { MODE_ARRAY = 1, MODE_DONE = 2, MODE_KEY = 3, MODE_OBJECT = 4 };

// With the default max_depth of 127, the bottom entry plus 127 open containers fill exactly 128
// entries, so the stack moves to allocated memory only under a higher limit or none.
const int inline_stack_size = 128;
// Room for one token and its closing NUL. A longer token makes grow_buffer double it, first to
// 7000.
const int inline_buffer_size = 3500;

}  // namespace

// All state lives here, so a text may be cut between any two bytes and fed in pieces. stack and
// parse_buffer may point into the struct itself, so a bytewise copy of it would still refer to the
// original's arrays.
struct JSON_parser_struct {
    JSON_parser_callback callback;
    void* callback_context;
    signed char state;
    // State to resume after a comment. One slot is enough because comments do not nest.
    signed char before_comment_state;
    // Kind of the token being read or waiting to be delivered; JSON_T_NONE when there is none.
    signed char type;
    unsigned char escaped;
    unsigned char comment;
    unsigned char allow_comments;
    unsigned char handle_floats_manually;
    unsigned char error;
    char decimal_point;
    // First half of a surrogate pair while the second is awaited. Zero means none, which cannot
    // clash because a high surrogate is at least 0xD800.
    uint16_t utf16_high_surrogate;
    int current_char;
    // Most containers that may be open at once; -1 means no limit.
    int depth;
    // Index of the innermost mode. 0 means only MODE_DONE is left, -1 that JSON_parser_done has
    // accepted the text.
    int top;
    int stack_capacity;
    signed char* stack;
    char* parse_buffer;
    int parse_buffer_capacity;
    int parse_buffer_count;
    signed char static_stack[inline_stack_size];
    char static_parse_buffer[inline_buffer_size];
    JSON_malloc_t malloc;
    JSON_free_t free;
    uint32_t escape_code;  // the \u digits read so far
};

namespace {

// Gives 0, which is no Mode value, when the stack is empty.
inline int mode_of(const JSON_parser_struct* jc) { return jc->top >= 0 ? jc->stack[jc->top] : 0; }

// Records the kind and returns 0, so callers can refuse and return in one statement. The
// automaton's state is left alone.
int refuse(JSON_parser_struct* jc, int kind) {
    jc->error = static_cast<unsigned char>(kind);
    return 0;
}

// The kind of a refusal depends on where the automaton stood.
int refuse_here(JSON_parser_struct* jc, int cls) {
    switch (jc->state) {
        case GO:
            return refuse(jc, cls == C_RSQRB || cls == C_RCURB || cls == C_LSQRB || cls == C_LCURB
                                  ? JSON_E_UNBALANCED_COLLECTION
                                  : JSON_E_INVALID_CHAR);
        case OB:
        case KE: return refuse(jc, JSON_E_EXPECTED_KEY);
        case CO: return refuse(jc, JSON_E_EXPECTED_COLON);
        case AR: return refuse(jc, JSON_E_UNBALANCED_COLLECTION);
        case U1:
        case U2:
        case U3:
        case U4:
        case D1:
        case D2: return refuse(jc, JSON_E_INVALID_UNICODE_SEQUENCE);
        case MI:
        case ZE:
        case IN:
        case FS:
        case E1:
        case E2:
        case E3: return refuse(jc, JSON_E_INVALID_NUMBER);
        case T1:
        case T2:
        case T3:
        case F1:
        case F2:
        case F3:
        case F4:
        case N1:
        case N2:
        case N3: return refuse(jc, JSON_E_INVALID_KEYWORD);
        case ES: return refuse(jc, cls == C_ERR ? JSON_E_INVALID_CHAR : JSON_E_INVALID_ESCAPE_SEQUENCE);
        default: return refuse(jc, JSON_E_INVALID_CHAR);
    }
}

// Doubles the token buffer. On failure the old buffer and its content stay in place. The old one
// is released only after the copy, and only if it was allocated, since the first one is part of
// the struct.
bool grow_buffer(JSON_parser_struct* jc) {
    if (jc->parse_buffer_capacity > INT_MAX / 2) return false;  // doubling would overflow int
    int capacity = jc->parse_buffer_capacity * 2;
    char* bigger = static_cast<char*>(jc->malloc(size_t(capacity)));
    if (!bigger) return false;
    memcpy(bigger, jc->parse_buffer, size_t(jc->parse_buffer_count) + 1);
    if (jc->parse_buffer != jc->static_parse_buffer) jc->free(jc->parse_buffer);
    jc->parse_buffer = bigger;
    jc->parse_buffer_capacity = capacity;
    return true;
}

// Adds one byte and keeps the buffer NUL-terminated, which the number readers rely on to find the
// end. The test for 2 free places covers the byte and that NUL.
inline bool append(JSON_parser_struct* jc, char ch) {
    if (jc->parse_buffer_capacity - jc->parse_buffer_count < 2 && !grow_buffer(jc)) {
        refuse(jc, JSON_E_OUT_OF_MEMORY);
        return false;
    }
    jc->parse_buffer[jc->parse_buffer_count++] = ch;
    jc->parse_buffer[jc->parse_buffer_count] = 0;
    return true;
}

// Empties the token but keeps a grown buffer for the tokens that follow.
inline void clear_buffer(JSON_parser_struct* jc) {
    jc->parse_buffer_count = 0;
    jc->parse_buffer[0] = 0;
}

// The bottom entry is not counted against the limit: with depth 1 the first container finds top at
// 0 and is accepted, a second one inside it finds top at 1 and is refused.
bool push(JSON_parser_struct* jc, int mode) {
    if (jc->depth >= 0 && jc->top >= jc->depth) {
        refuse(jc, JSON_E_NESTING_DEPTH_REACHED);
        return false;
    }
    if (jc->top + 1 >= jc->stack_capacity) {
        // A capacity that cannot be doubled within int becomes 0, which skips the allocation and
        // ends in the same out-of-memory refusal as a failed one.
        int capacity = jc->stack_capacity <= INT_MAX / 2 ? jc->stack_capacity * 2 : 0;
        signed char* bigger = capacity > 0
                                  ? static_cast<signed char*>(jc->malloc(size_t(capacity)))
                                  : nullptr;
        if (!bigger) {
            refuse(jc, JSON_E_OUT_OF_MEMORY);
            return false;
        }
        memcpy(bigger, jc->stack, size_t(jc->top + 1));
        if (jc->stack != jc->static_stack) jc->free(jc->stack);
        jc->stack = bigger;
        jc->stack_capacity = capacity;
    }
    jc->stack[++jc->top] = static_cast<signed char>(mode);
    return true;
}

// Removes the innermost mode only if it is the expected one. No caller asks for MODE_DONE, so the
// bottom entry cannot be popped by a surplus bracket.
bool pop(JSON_parser_struct* jc, int mode) {
    if (jc->top < 0 || jc->stack[jc->top] != mode) {
        refuse(jc, JSON_E_UNBALANCED_COLLECTION);
        return false;
    }
    jc->top--;
    return true;
}

// Without a callback every event counts as accepted, so the parser merely checks the syntax. A
// callback returning 0 stops the parse, and no error kind is recorded for that.
inline bool report(JSON_parser_struct* jc, int type, const JSON_value* value) {
    return !jc->callback || jc->callback(jc->callback_context, type, value) != 0;
}

// 1e22 is the largest power of ten that a double holds exactly, which is why quick_double stops at
// exponents of 22 either way.
const double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Exact when the digits fit in 53 bits and the power of ten is exact too; otherwise false.
bool quick_double(const char* s, double* out) {
    bool negative = *s == '-';
    if (negative) s++;
    uint64_t mantissa = 0;
    int digits = 0, exponent = 0;
    for (; *s >= '0' && *s <= '9'; s++) {
        // Leading zeros are not counted, so 0.001 has one digit. The limit of 15 keeps the
        // mantissa below 10^15, well under 2^53.
        if (mantissa || *s != '0') digits++;
        mantissa = mantissa * 10 + unsigned(*s - '0');
        if (digits > 15) return false;
    }
    if (*s == '.') {
        for (s++; *s >= '0' && *s <= '9'; s++) {
            if (mantissa || *s != '0') digits++;
            mantissa = mantissa * 10 + unsigned(*s - '0');
            exponent--;
            if (digits > 15) return false;
        }
    }
    if (*s == 'e' || *s == 'E') {
        s++;
        bool negative_exponent = *s == '-';
        if (*s == '-' || *s == '+') s++;
        int e = 0;
        for (; *s >= '0' && *s <= '9'; s++) {
            e = e * 10 + (*s - '0');
            // Leaving here keeps e from overflowing on a long exponent; the slower conversion then
            // handles the text.
            if (e > 400) return false;
        }
        exponent += negative_exponent ? -e : e;
    }
    if (*s) return false;
    double value = double(mantissa);
    if (exponent < -22 || exponent > 22) {
        // A zero mantissa is zero at any exponent, so it needs no scaling and is still accepted.
        if (mantissa != 0) return false;
    } else if (exponent < 0) {
        value /= exact_powers_of_ten[-exponent];
    } else {
        value *= exact_powers_of_ten[exponent];
    }
    *out = negative ? -value : value;
    return true;
}

// Text to double in the C locale: the process locale's decimal point may be another byte, or
// several (U+066B), which the point cannot be swapped for.
double text_to_double(char* text, char decimal_point) {
    double value;
    if (quick_double(text, &value)) return value;
    // Created once, on first use, and kept for the life of the process.
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    if (c_locale) return strtod_l(text, nullptr, c_locale);
    // Used only when no C locale could be made. The point is swapped for the locale's byte and put
    // back after the conversion, so text must be writable even though it ends up unchanged.
    char* point = strchr(text, '.');
    if (point) *point = decimal_point;
    value = strtod(text, nullptr);
    if (point) *point = '.';
    return value;
}

// An integer text as 32 bits; false when it does not fit.
bool text_to_int32(const char* s, int32_t* out) {
    bool negative = *s == '-';
    if (negative) s++;
    int64_t value = 0;
    int digits = 0;
    for (; *s >= '0' && *s <= '9'; s++) {
        // Ten digits always fit in 64 bits, so the sum cannot overflow before the range test
        // below.
        if (++digits > 10) return false;
        value = value * 10 + (*s - '0');
    }
    // Negating in 64 bits before the range test lets -2147483648 through, while 2147483648 is
    // turned down.
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return false;
    *out = int32_t(value);
    return true;
}

}  // namespace

// Delivers the finished token as one event and empties the buffer.
static bool parse_parse_buffer(JSON_parser_struct* jc) {
    int type = jc->type;
    // Strings and keys are delivered at their closing quote, so the comma or bracket after them
    // finds nothing pending. Callers can therefore call this without checking first.
    if (type == JSON_T_NONE) return true;
    jc->type = JSON_T_NONE;
    JSON_value value;
    const JSON_value* arg = nullptr;
    switch (type) {
        case JSON_T_INTEGER:
            arg = &value;
            // 2147483647 stays an integer; 3000000000 fails here and goes out as JSON_T_FLOAT, as
            // its text if floats_as_text was set.
            if (text_to_int32(jc->parse_buffer, &value.vu.integer_value)) break;
            // Too big for 32 bits: the number it is, as a double.
            type = JSON_T_FLOAT;
            [[fallthrough]];
        case JSON_T_FLOAT:
            arg = &value;
            if (jc->handle_floats_manually) {
                value.vu.str.value = jc->parse_buffer;
                value.vu.str.length = size_t(jc->parse_buffer_count);
            } else {
                value.vu.float_value = text_to_double(jc->parse_buffer, jc->decimal_point);
            }
            break;
        case JSON_T_STRING:
        case JSON_T_OBJECT_KEY:
            arg = &value;
            value.vu.str.value = jc->parse_buffer;
            value.vu.str.length = size_t(jc->parse_buffer_count);
            break;
        default: break;  // keywords carry no value
    }
    // Text passed in value points into the token buffer, which is cleared right afterwards, so a
    // callback that wants to keep it must copy it before returning.
    bool go_on = report(jc, type, arg);
    clear_buffer(jc);
    return go_on;
}

// The zeroed rest means no callback, comments refused and floats converted to double.
void init_JSON_config(JSON_config* config) {
    if (!config) return;
    memset(config, 0, sizeof(*config));
    config->max_depth = 127;
    config->alloc = malloc;
    config->release = free;
}

// Makes the parser ready for a new text, also after an error or after JSON_parser_done. Callback,
// options and grown buffers are kept.
int JSON_parser_reset(JSON_parser jc) {
    if (!jc) return 0;
    jc->state = GO;
    jc->before_comment_state = GO;
    jc->type = JSON_T_NONE;
    jc->escaped = 0;
    jc->comment = 0;
    jc->error = JSON_E_NONE;
    jc->utf16_high_surrogate = 0;
    jc->escape_code = 0;
    jc->top = -1;
    // Cannot fail: top is -1, the depth limit is -1 or at least 1, and the stack has room for one
    // entry.
    push(jc, MODE_DONE);
    clear_buffer(jc);
    return 1;
}

JSON_parser new_JSON_parser(const JSON_config* config) {
    JSON_config defaults;
    init_JSON_config(&defaults);
    if (!config) config = &defaults;
    // The two functions are used only as a pair. If either is missing both defaults apply, so
    // memory is never released by a function that does not match its allocator.
    JSON_malloc_t alloc = config->alloc && config->release ? config->alloc : malloc;
    JSON_free_t release = config->alloc && config->release ? config->release : free;

    JSON_parser jc = static_cast<JSON_parser>(alloc(sizeof(JSON_parser_struct)));
    if (!jc) return nullptr;
    memset(static_cast<void*>(jc), 0, sizeof(*jc));
    jc->malloc = alloc;
    jc->free = release;
    jc->callback = config->callback;
    jc->callback_context = config->callback_context;
    jc->allow_comments = config->comments_allowed != 0;
    jc->handle_floats_manually = config->floats_as_text != 0;
    // A limit of 0 would refuse even the outermost container, and the text must be one, so it is
    // raised to 1. Any negative value means no limit.
    jc->depth = config->max_depth < 0 ? -1 : config->max_depth == 0 ? 1 : config->max_depth;
    const char* point = localeconv()->decimal_point;
    jc->decimal_point = point && *point ? *point : '.';
    jc->stack = jc->static_stack;
    jc->stack_capacity = inline_stack_size;
    jc->parse_buffer = jc->static_parse_buffer;
    jc->parse_buffer_capacity = inline_buffer_size;
    // Has to come after the stack and buffer pointers are set, because it writes to both.
    JSON_parser_reset(jc);
    return jc;
}

// The struct goes last, since it holds the pointers to the other two blocks and the release
// function itself.
void delete_JSON_parser(JSON_parser jc) {
    if (!jc) return;
    if (jc->stack != jc->static_stack) jc->free(jc->stack);
    if (jc->parse_buffer != jc->static_parse_buffer) jc->free(jc->parse_buffer);
    jc->free(jc);
}

int JSON_parser_get_last_error(JSON_parser jc) { return jc ? int(jc->error) : int(JSON_E_NONE); }

// Returns 1 for an empty string and 0 for null.
int JSON_parser_is_legal_white_space_string(const char* s) {
    if (!s) return 0;
    for (; *s; s++) {
        if (*s != ' ' && *s != '\t' && *s != '\n' && *s != '\r') return 0;
    }
    return 1;
}

int JSON_parser_done(JSON_parser jc) {
    if (!jc) return 0;
    // No token can be pending here: the top level is an array or object, and its closing bracket
    // delivered the last one. GO is accepted too, so a text that is empty or only white space
    // passes.
    if ((jc->state == OK || jc->state == GO) && jc->top == 0 && jc->stack[0] == MODE_DONE) {
        // An empty stack makes the step function refuse further bytes until JSON_parser_reset.
        jc->top = -1;
        return 1;
    }
    return refuse(jc, JSON_E_UNBALANCED_COLLECTION);
}

namespace {

// The open event goes out before the depth check, so the callback also sees the container that is
// then refused for nesting too deep.
int open_container(JSON_parser_struct* jc, bool object) {
    if (!report(jc, object ? JSON_T_OPEN_OBJECT : JSON_T_OPEN_ARRAY, nullptr)) return 0;
    if (!push(jc, object ? MODE_KEY : MODE_ARRAY)) return 0;
    jc->state = object ? OB : AR;
    return 1;
}

// The pending number or keyword goes out first, then the close event, then the bracket must match.
int close_container(JSON_parser_struct* jc, bool object, int open_mode) {
    if (!parse_parse_buffer(jc)) return 0;
    if (!report(jc, object ? JSON_T_CLOSE_OBJECT : JSON_T_CLOSE_ARRAY, nullptr)) return 0;
    if (!pop(jc, open_mode)) return 0;
    jc->state = OK;
    return 1;
}

int begin_comment(JSON_parser_struct* jc, int resume_state) {
    if (!parse_parse_buffer(jc)) return 0;
    jc->before_comment_state = static_cast<signed char>(resume_state);
    jc->state = C1;
    jc->comment = 1;
    return 1;
}

// Notes the token's type at its first byte. Only a number's bytes are stored: a string's quote is
// dropped, and a keyword is fully described by its type.
int begin_value(JSON_parser_struct* jc, int cls, int c) {
    switch (cls) {
        case C_LSQRB: return open_container(jc, false);
        case C_LCURB: return open_container(jc, true);
        case C_QUOTE:
            jc->type = mode_of(jc) == MODE_KEY ? JSON_T_OBJECT_KEY : JSON_T_STRING;
            jc->state = ST;
            return 1;
        case C_MINUS:
        case C_ZERO:
        case C_DIGIT:
            // Every number starts as an integer; a point or an exponent later changes the type to
            // JSON_T_FLOAT.
            jc->type = JSON_T_INTEGER;
            jc->state = cls == C_MINUS ? MI : cls == C_ZERO ? ZE : IN;
            return append(jc, char(c));
        case C_LOW_T: jc->type = JSON_T_TRUE; jc->state = T1; return 1;
        case C_LOW_F: jc->type = JSON_T_FALSE; jc->state = F1; return 1;
        case C_LOW_N: jc->type = JSON_T_NULL; jc->state = N1; return 1;
        default: return refuse_here(jc, cls);
    }
}

// The states between tokens, where white space and comments may stand.
int between_tokens(JSON_parser_struct* jc, int cls, int c) {
    if (cls == C_SPACE || cls == C_WHITE) return 1;
    if (cls == C_SLASH) return begin_comment(jc, jc->state);
    switch (jc->state) {
        case GO:
            // Only an array or object may be the whole text; a bare number, string or keyword is
            // refused.
            if (cls == C_LSQRB || cls == C_LCURB) return begin_value(jc, cls, c);
            break;
        case OK:
            switch (cls) {
                case C_COMMA:
                    switch (mode_of(jc)) {
                        case MODE_OBJECT:
                            if (!parse_parse_buffer(jc)) return 0;
                            // Must precede the next quote, since begin_value tells a key from a
                            // string by this mode.
                            jc->stack[jc->top] = MODE_KEY;
                            jc->state = KE;
                            return 1;
                        case MODE_ARRAY:
                            if (!parse_parse_buffer(jc)) return 0;
                            jc->state = VA;
                            return 1;
                        default: return 0;  // after the top-level value: refused, kind unchanged
                    }
                case C_RSQRB: return close_container(jc, false, MODE_ARRAY);
                case C_RCURB: return close_container(jc, true, MODE_OBJECT);
                default: break;
            }
            break;
        case OB:
            // Only OB accepts the closing brace, so {} is valid while {"a":1,} reaches KE and is
            // refused for its missing key. The mode is still MODE_KEY because no colon was seen.
            if (cls == C_RCURB) return close_container(jc, true, MODE_KEY);
            [[fallthrough]];
        case KE:
            if (cls == C_QUOTE) return begin_value(jc, cls, c);
            break;
        case CO:
            if (cls == C_COLON && mode_of(jc) == MODE_KEY) {
                jc->stack[jc->top] = MODE_OBJECT;
                jc->state = VA;
                return 1;
            }
            break;
        // Unlike AR, this state does not take a closing bracket, which is what refuses the
        // trailing comma in [1,].
        case VA: return begin_value(jc, cls, c);
        case AR:
            if (cls == C_RSQRB) return close_container(jc, false, MODE_ARRAY);
            return begin_value(jc, cls, c);
        default: break;
    }
    return refuse_here(jc, cls);
}

// A character that ends a number: white space, a comma, a closing bracket, or (where allowed) a comment.
int end_number(JSON_parser_struct* jc, int cls, int c, bool comment_may_follow) {
    switch (cls) {
        case C_SPACE:
        case C_WHITE: jc->state = OK; return 1;
        case C_COMMA:
        case C_RSQRB:
        // The byte both ends the number and acts as a separator. State must be OK first, because
        // between_tokens chooses by state, and its comma or bracket branch then delivers the
        // number.
        case C_RCURB: jc->state = OK; return between_tokens(jc, cls, c);
        case C_SLASH:
            if (comment_may_follow) return begin_comment(jc, OK);
            break;
        default: break;
    }
    return refuse_here(jc, cls);
}

// Appends the code point as one to four bytes: 0x20AC takes the third branch and gives E2 82 AC.
// ok turns false at the first byte that cannot be stored, and the rest are skipped.
void put_utf8(JSON_parser_struct* jc, uint32_t code, bool* ok) {
    char bytes[4];
    int n;
    if (code < 0x80) {
        bytes[0] = char(code);
        n = 1;
    } else if (code < 0x800) {
        bytes[0] = char(0xC0 | (code >> 6));
        bytes[1] = char(0x80 | (code & 0x3F));
        n = 2;
    } else if (code < 0x10000) {
        bytes[0] = char(0xE0 | (code >> 12));
        bytes[1] = char(0x80 | ((code >> 6) & 0x3F));
        bytes[2] = char(0x80 | (code & 0x3F));
        n = 3;
    } else {
        bytes[0] = char(0xF0 | (code >> 18));
        bytes[1] = char(0x80 | ((code >> 12) & 0x3F));
        bytes[2] = char(0x80 | ((code >> 6) & 0x3F));
        bytes[3] = char(0x80 | (code & 0x3F));
        n = 4;
    }
    for (int i = 0; i < n && *ok; i++) *ok = append(jc, bytes[i]);
}

int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The fourth hex digit completes a \u escape; surrogates must come in high-low pairs.
int finish_unicode_escape(JSON_parser_struct* jc, int cls) {
    uint32_t code = jc->escape_code;
    bool ok = true;
    if (jc->utf16_high_surrogate) {
        if (code < 0xDC00 || code > 0xDFFF) return refuse_here(jc, cls);
        uint32_t full = 0x10000 + ((uint32_t(jc->utf16_high_surrogate) - 0xD800) << 10) + (code - 0xDC00);
        jc->utf16_high_surrogate = 0;
        put_utf8(jc, full, &ok);
    } else if (code >= 0xDC00 && code <= 0xDFFF) {
        return refuse_here(jc, cls);
    } else if (code >= 0xD800 && code <= 0xDBFF) {
        // Nothing is written yet. D1 and D2 insist that a backslash and u follow at once, so a
        // high surrogate without its partner is refused.
        jc->utf16_high_surrogate = uint16_t(code);
        jc->state = D1;
        return 1;
    } else {
        put_utf8(jc, code, &ok);
    }
    if (!ok) return 0;
    jc->state = ST;
    return 1;
}

inline bool in_string(int state) { return state >= ST && state <= D2; }

// The last letter leads to OK with the keyword still pending. No end check is needed: in [truex]
// the x arrives in OK and is refused there.
int keyword_step(JSON_parser_struct* jc, int c, char expected, int next_state) {
    if (c != expected) return refuse_here(jc, ascii_class.c[c]);
    jc->state = static_cast<signed char>(next_state);
    return 1;
}

}  // namespace

// Takes one byte from 0 to 255, which the callers ensure since it indexes the class table. Returns
// 1 to go on and 0 on a refusal or when the callback stops.
static inline int _json_parser_step(JSON_parser jc, int next_char) {
    if (jc->top < 0) return refuse(jc, JSON_E_UNBALANCED_COLLECTION);  // finished by JSON_parser_done
    jc->current_char = next_char;
    const int c = next_char;
    const int cls = ascii_class.c[c];
    // Outside strings a slash can only start a comment; without comments it is refused as it stands.
    if (cls == C_SLASH && !jc->allow_comments && !in_string(jc->state)) return 0;

    switch (jc->state) {
        case ST:
            if (cls == C_QUOTE) {
                // Read before the delivery, because parse_parse_buffer resets the type.
                bool key = jc->type == JSON_T_OBJECT_KEY;
                if (!parse_parse_buffer(jc)) return 0;
                jc->state = key ? CO : OK;
                return 1;
            }
            if (cls == C_BACKS) {
                jc->escaped = 1;
                jc->state = ES;
                return 1;
            }
            // A raw tab or line break is refused inside a string but a blank is not, which is why
            // the blank has a class of its own.
            if (cls == C_ERR || cls == C_WHITE) return refuse_here(jc, cls);
            return append(jc, char(c));

        case ES: {
            char decoded;
            switch (c) {
                case '"':
                case '\\':
                case '/': decoded = char(c); break;
                case 'b': decoded = '\b'; break;
                case 'f': decoded = '\f'; break;
                case 'n': decoded = '\n'; break;
                case 'r': decoded = '\r'; break;
                case 't': decoded = '\t'; break;
                case 'u':
                    jc->escaped = 0;
                    jc->escape_code = 0;
                    jc->state = U1;
                    return 1;
                default: return refuse_here(jc, cls);
            }
            if (!append(jc, decoded)) return 0;
            jc->escaped = 0;
            jc->state = ST;
            return 1;
        }

        case U1:
        case U2:
        case U3:
        case U4: {
            int digit = hex_value(c);
            if (digit < 0) return refuse_here(jc, cls);
            if (jc->state != U4) {
                jc->escape_code = jc->escape_code << 4 | uint32_t(digit);
                jc->state = static_cast<signed char>(jc->state + 1);
                return 1;
            }
            uint32_t before = jc->escape_code;
            jc->escape_code = before << 4 | uint32_t(digit);
            int accepted = finish_unicode_escape(jc, cls);
            // A refused fourth digit is taken back, so escape_code again holds the first three.
            if (!accepted) jc->escape_code = before;
            return accepted;
        }
        case D1:
            if (cls != C_BACKS) return refuse_here(jc, cls);
            jc->state = D2;
            return 1;
        case D2:
            if (cls != C_LOW_U) return refuse_here(jc, cls);
            jc->escape_code = 0;
            jc->state = U1;
            return 1;

        case MI:
            if (cls != C_ZERO && cls != C_DIGIT) return refuse_here(jc, cls);
            jc->state = cls == C_ZERO ? ZE : IN;
            return append(jc, char(c));
        case ZE:
        case IN:
            if (cls == C_DIGIT || cls == C_ZERO) {
                if (jc->state == ZE) return refuse_here(jc, cls);  // no leading zeros
                return append(jc, char(c));
            }
            if (cls == C_POINT) {
                jc->type = JSON_T_FLOAT;
                jc->state = FR;
                return append(jc, char(c));
            }
            if (cls == C_LOW_E || cls == C_E) {
                jc->type = JSON_T_FLOAT;
                jc->state = E1;
                return append(jc, char(c));
            }
            // The point, exponent and digit cases are gone by now, so 0 and 12 can end here in the
            // same way.
            return end_number(jc, cls, c, true);
        case FR:
        case FS:
            if (cls == C_DIGIT || cls == C_ZERO) {
                jc->state = FS;
                return append(jc, char(c));
            }
            if (cls == C_LOW_E || cls == C_E) {
                jc->state = E1;
                return append(jc, char(c));
            }
            // A comment may follow the number directly only once the point has a digit after it.
            return end_number(jc, cls, c, jc->state == FS);
        // The sign is optional: without one the byte falls through and must be the first exponent
        // digit, so 1e and 1e+ cannot end there.
        case E1:
            if (cls == C_PLUS || cls == C_MINUS) {
                jc->state = E2;
                return append(jc, char(c));
            }
            [[fallthrough]];
        case E2:
            if (cls != C_DIGIT && cls != C_ZERO) return refuse_here(jc, cls);
            jc->state = E3;
            return append(jc, char(c));
        case E3:
            if (cls == C_DIGIT || cls == C_ZERO) return append(jc, char(c));
            // A comment directly after exponent digits is refused; after a blank the state is OK
            // and it is taken.
            return end_number(jc, cls, c, false);

        case T1: return keyword_step(jc, c, 'r', T2);
        case T2: return keyword_step(jc, c, 'u', T3);
        case T3: return keyword_step(jc, c, 'e', OK);
        case F1: return keyword_step(jc, c, 'a', F2);
        case F2: return keyword_step(jc, c, 'l', F3);
        case F3: return keyword_step(jc, c, 's', F4);
        case F4: return keyword_step(jc, c, 'e', OK);
        case N1: return keyword_step(jc, c, 'u', N2);
        case N2: return keyword_step(jc, c, 'l', N3);
        case N3: return keyword_step(jc, c, 'l', OK);

        case C1:
            if (cls != C_STAR) return refuse_here(jc, cls);
            jc->state = C2;
            return 1;
        case C2:
            if (cls == C_ERR) return refuse_here(jc, cls);
            if (cls == C_STAR) jc->state = C3;
            return 1;
        case C3:
            if (cls == C_ERR) return refuse_here(jc, cls);
            if (cls == C_SLASH) {
                jc->comment = 0;
                jc->state = jc->before_comment_state;
            } else if (cls != C_STAR) {
                jc->state = C2;
            }
            return 1;

        default: return between_tokens(jc, cls, c);
    }
}

int JSON_parser_char(JSON_parser jc, int next_char) {
    if (!jc) return 0;
    // Checked here because the step function uses the value as a table index.
    if (next_char < 0 || next_char > 255) return refuse(jc, JSON_E_INVALID_CHAR);
    return _json_parser_step(jc, next_char);
}

// Appends n bytes at once; false (kind 10) when the buffer cannot grow.
static bool append_run(JSON_parser_struct* jc, const unsigned char* p, int n) {
    while (jc->parse_buffer_capacity - jc->parse_buffer_count < n + 1) {
        if (!grow_buffer(jc)) return refuse(jc, JSON_E_OUT_OF_MEMORY);
    }
    memcpy(jc->parse_buffer + jc->parse_buffer_count, p, size_t(n));
    jc->parse_buffer_count += n;
    jc->parse_buffer[jc->parse_buffer_count] = 0;
    jc->current_char = p[n - 1];
    return true;
}

// Returns how many bytes were accepted. A result short of len, with no NUL at that position, is
// the index of the byte that was refused or at which the callback stopped. It does not end the
// text: the next call continues mid-token, and JSON_parser_done checks completeness.
int _JSON_parser_feed(JSON_parser jc, const char* text, int len) {
    if (!jc || !text) return 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    int i = 0;
    while (i < len && s[i]) {
        // Runs that only grow the token (plain string bytes, digits) are copied in one go; the
        // automaton would take each of them without a change of state.
        int run = i;
        if (jc->state == ST) {
            while (run < len && string_plain.c[s[run]]) run++;
        } else if (jc->state == IN || jc->state == FS || jc->state == E3) {
            while (run < len && s[run] >= '0' && s[run] <= '9') run++;
        }
        // A single byte is left to the automaton, which also takes whatever ends a run.
        if (run - i > 1) {
            if (!append_run(jc, s + i, run - i)) return i;
            i = run;
            continue;
        }
        if (!_json_parser_step(jc, s[i])) return i;
        i++;
    }
    return i;
}

// Converts a number text outside the automaton by the same steps as parse_parse_buffer, with an
// integer that fits 32 bits also returned as a double. A nonzero integer promises text without
// point or exponent. text must be writable, as text_to_double may swap its point for a moment.
double _JSON_parser_number(char* text, int integer) {
    int32_t whole;
    if (integer && text_to_int32(text, &whole)) return whole;
    double value;
    // Tried before localeconv so that common short numbers need no locale lookup.
    if (quick_double(text, &value)) return value;
    const char* point = localeconv()->decimal_point;
    return text_to_double(text, point && *point ? *point : '.');
}
