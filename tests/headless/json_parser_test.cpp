// The JSON push parser: grammar, event order and timing, error kinds and limits.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ryn_json_parser.h"

namespace {

// Runs JSON texts through the push parser and compares the events, the refused byte and the error
// kind with literal expectations. parse_one_way makes a fresh parser for a text, with record as
// the callback that turns events into words such as "[ i:1 ]"; parse does this byte by byte, then
// again through the bulk feed, and demands equal results. The tables of accepted and refused texts
// go through parse, while the tests of locale, text floats, callback refusal and reset drive a
// parser by hand. A parser is configured before it is created, then fed, finished with
// JSON_parser_done, and deleted last.
struct Outcome {
    std::string events;  // one word per event, separated by blanks
    int refused_at = -1;  // index of the first refused byte, -1 when all were taken
    // Fetched after JSON_parser_done, so it covers a refused byte as well as an unfinished text. A
    // refusal can leave it at JSON_E_NONE, as "[]," does, so refused_at and not this field tells
    // whether the text was taken.
    int error = 0;
    int done = -1;  // JSON_parser_done when every byte was taken
};

// Appends one word to the string behind ctx, with a blank before it unless the string is still
// empty. v is read only for numbers, strings and keys. The nonzero return lets the parse go on; a
// zero makes the parser refuse the current byte.
int record(void* ctx, int type, const JSON_value* v) {
    std::string& out = *static_cast<std::string*>(ctx);
    if (!out.empty()) out += ' ';
    char num[64];
    switch (type) {
        case JSON_T_OPEN_ARRAY: out += '['; break;
        case JSON_T_CLOSE_ARRAY: out += ']'; break;
        case JSON_T_OPEN_OBJECT: out += '{'; break;
        case JSON_T_CLOSE_OBJECT: out += '}'; break;
        case JSON_T_INTEGER:
            snprintf(num, sizeof num, "i:%d", v->vu.integer_value);
            out += num;
            break;
        case JSON_T_FLOAT:
            // Seventeen significant digits tell different doubles apart, so a conversion that is
            // off by one bit shows up in the text: 0.1 prints as 0.10000000000000001.
            snprintf(num, sizeof num, "f:%.17g", v->vu.float_value);
            out += num;
            break;
        case JSON_T_NULL: out += "null"; break;
        case JSON_T_TRUE: out += "true"; break;
        case JSON_T_FALSE: out += "false"; break;
        case JSON_T_STRING: out += "s:" + std::string(v->vu.str.value, v->vu.str.length); break;
        case JSON_T_OBJECT_KEY: out += "k:" + std::string(v->vu.str.value, v->vu.str.length); break;
        // An event type not handled above leaves a mark that no expectation contains, so the
        // comparison fails instead of passing unnoticed.
        default: out += "?"; break;
    }
    return 1;
}

Outcome parse_one_way(const std::string& text, bool comments, int depth, bool bulk) {
    Outcome r;
    JSON_config config;
    init_JSON_config(&config);
    config.callback = record;
    // The callback writes straight into r, so r has to outlive the parser that holds this pointer.
    config.callback_context = &r.events;
    config.max_depth = depth;
    config.comments_allowed = comments;
    JSON_parser jc = new_JSON_parser(&config);
    if (bulk) {
        // The bulk feed returns how many bytes it took. A count below the size is therefore the
        // index of the refused byte: 2 for "[1}".
        int taken = _JSON_parser_feed(jc, text.data(), int(text.size()));
        if (taken < int(text.size())) r.refused_at = taken;
    } else {
        for (size_t i = 0; i < text.size(); i++) {
            // Where char is signed, a high byte such as 0xC8 would arrive as a negative number,
            // and the parser refuses negative input. The cast keeps it in the range of a byte.
            if (!JSON_parser_char(jc, static_cast<unsigned char>(text[i]))) {
                r.refused_at = int(i);
                break;
            }
        }
    }
    // After a refusal the end is not asked for and done stays -1. The error is read afterwards
    // because finishing can set it: "[1" is taken whole and gets JSON_E_UNBALANCED_COLLECTION only
    // here.
    if (r.refused_at < 0) r.done = JSON_parser_done(jc);
    r.error = JSON_parser_get_last_error(jc);
    delete_JSON_parser(jc);
    return r;
}

// Byte by byte; the bulk feed that the decoder uses must agree on every text.
Outcome parse(const std::string& text, bool comments = true, int depth = 16) {
    // The byte-by-byte outcome is the reference and the one returned. The bulk run only adds
    // expectations, so a mismatch fails the calling test without changing what that test sees.
    Outcome one = parse_one_way(text, comments, depth, false);
    if (text.find('\0') == std::string::npos) {  // the bulk feed stops at a NUL
        Outcome bulk = parse_one_way(text, comments, depth, true);
        EXPECT_EQ(bulk.events, one.events) << "bulk feed of " << text;
        EXPECT_EQ(bulk.refused_at, one.refused_at) << "bulk feed of " << text;
        EXPECT_EQ(bulk.error, one.error) << "bulk feed of " << text;
        EXPECT_EQ(bulk.done, one.done) << "bulk feed of " << text;
    }
    return one;
}

// A text and the words record should produce for it. Both are std::string so that a NUL can be
// part of them, as in the seven-byte "[ s:\0 ]".
struct Accepted {
    std::string text;
    std::string events;
};

TEST(JsonParser, AcceptsTheGrammar) {
    const Accepted cases[] = {
        {"", ""},
        {" \t\r\n ", ""},
        {"[]", "[ ]"},
        {"{}", "{ }"},
        {" { \"a\" : \"b\" } ", "{ k:a s:b }"},
        {"[1.5e3,-12,0]", "[ f:1500 i:-12 i:0 ]"},
        {"[true,false,null]", "[ true false null ]"},
        {"[ true , null ]", "[ true null ]"},
        {"{\"a\":[1,{\"b\":{}}],\"c\":2}", "{ k:a [ i:1 { k:b { } } ] k:c i:2 }"},
        {"[-0,0.25,1E2,1e-2,2.5E+1]", "[ i:0 f:0.25 f:100 f:0.01 f:25 ]"},
        {"[1.,1.e2,-0.0]", "[ f:1 f:100 f:-0 ]"},  // a number may end in its point
        {"[2147483647,-2147483648]", "[ i:2147483647 i:-2147483648 ]"},
        {"[\"\\\"\\\\\\/\"]", "[ s:\"\\/ ]"},
        {"[\"\\b\\f\\n\\r\\t\"]", "[ s:\b\f\n\r\t ]"},
        {"[\"\\u0041\\u00e9\\u00E9\\u20ac\"]", "[ s:A\xC3\xA9\xC3\xA9\xE2\x82\xAC ]"},
        {"[\"\\uD83D\\uDE00\"]", "[ s:\xF0\x9F\x98\x80 ]"},
        {"[\"\\udbff\\udfff\"]", "[ s:\xF4\x8F\xBF\xBF ]"},
        {"[\"a b/c\xC8\x7f\"]", "[ s:a b/c\xC8\x7f ]"},  // blank, slash, high bytes and DEL stand for themselves
        {"[\"\\u0000\"]", std::string("[ s:\0 ]", 7)},
        {"{\"k\\n\":1}", "{ k:k\n i:1 }"},
        {"/* c */[1]/* d */", "[ i:1 ]"},
        {"/**/[/* * / */1/*a*/,/**/2.5/**/]", "[ i:1 f:2.5 ]"},
        {"[true/**/]", "[ true ]"},
        {"/* /* */[]", "[ ]"},  // comments do not nest
        {"/* \xC8 \t\n */[]", "[ ]"},
        {"/***/[]", "[ ]"},
        {"{\"a\"/**/:/**/1/**/}", "{ k:a i:1 }"},
    };
    for (const Accepted& c : cases) {
        Outcome r = parse(c.text);
        EXPECT_EQ(r.refused_at, -1) << c.text;
        // Checked apart from refused_at, since a text can be taken to its last byte and still be
        // incomplete. An empty or blank text counts as complete, with no events.
        EXPECT_EQ(r.done, 1) << c.text;
        EXPECT_EQ(r.events, c.events) << c.text;
    }
}

// events holds what went out up to the refusal. A number still waiting for its end is missing from
// it: "[1 2]" gives only "[", because the blank does not release the 1, while the comma in "[1,]"
// does.
struct Refused {
    std::string text;
    int at;     // index of the refused byte
    int error;  // kind
    std::string events;
};

TEST(JsonParser, RefusesWithTheKindOfWhereItStood) {
    const Refused cases[] = {
        // start
        {"]", 0, JSON_E_UNBALANCED_COLLECTION, ""},
        {"}", 0, JSON_E_UNBALANCED_COLLECTION, ""},
        {"1", 0, JSON_E_INVALID_CHAR, ""},  // no scalar at the top
        {"\"a\"", 0, JSON_E_INVALID_CHAR, ""},
        {"true", 0, JSON_E_INVALID_CHAR, ""},
        {"\xC8[]", 0, JSON_E_INVALID_CHAR, ""},
        // after the top-level value
        {"[][]", 2, JSON_E_INVALID_CHAR, "[ ]"},
        {"[] x", 3, JSON_E_INVALID_CHAR, "[ ]"},
        {"[],", 2, JSON_E_NONE, "[ ]"},  // refused without a kind
        // objects
        {"{\"a\":1,}", 7, JSON_E_EXPECTED_KEY, "{ k:a i:1"},
        {"{,}", 1, JSON_E_EXPECTED_KEY, "{"},
        {"{1:2}", 1, JSON_E_EXPECTED_KEY, "{"},
        {"{\"a\" 1}", 5, JSON_E_EXPECTED_COLON, "{ k:a"},
        {"{\"a\"}", 4, JSON_E_EXPECTED_COLON, "{ k:a"},
        {"{\"a\":}", 5, JSON_E_INVALID_CHAR, "{ k:a"},
        {"{\"a\":1:", 6, JSON_E_INVALID_NUMBER, "{ k:a"},
        {"{\"a\":1 :", 7, JSON_E_INVALID_CHAR, "{ k:a"},
        // arrays
        {"[,]", 1, JSON_E_UNBALANCED_COLLECTION, "["},
        {"[}", 1, JSON_E_UNBALANCED_COLLECTION, "["},
        {"[True]", 1, JSON_E_UNBALANCED_COLLECTION, "["},
        {"[+1]", 1, JSON_E_UNBALANCED_COLLECTION, "["},
        {"[.5]", 1, JSON_E_UNBALANCED_COLLECTION, "["},
        {"[1,]", 3, JSON_E_INVALID_CHAR, "[ i:1"},
        {"[1 2]", 3, JSON_E_INVALID_CHAR, "["},
        {"[1,2x", 4, JSON_E_INVALID_NUMBER, "[ i:1"},
        {"[1,2,x", 5, JSON_E_INVALID_CHAR, "[ i:1 i:2"},
        // mismatched brackets report the pending value and the close before failing
        {"[1}", 2, JSON_E_UNBALANCED_COLLECTION, "[ i:1 }"},
        {"{\"a\":1]", 6, JSON_E_UNBALANCED_COLLECTION, "{ k:a i:1 ]"},
        {"[]]", 2, JSON_E_UNBALANCED_COLLECTION, "[ ] ]"},
        // numbers
        {"[012]", 2, JSON_E_INVALID_NUMBER, "["},
        {"[-]", 2, JSON_E_INVALID_NUMBER, "["},
        {"[-a]", 2, JSON_E_INVALID_NUMBER, "["},
        {"[--1]", 2, JSON_E_INVALID_NUMBER, "["},
        {"[1e]", 3, JSON_E_INVALID_NUMBER, "["},
        {"[1e+]", 4, JSON_E_INVALID_NUMBER, "["},
        {"[1.5.]", 4, JSON_E_INVALID_NUMBER, "["},
        {"[1.x]", 3, JSON_E_INVALID_CHAR, "["},  // right after the point
        {"[1e5/**/]", 4, JSON_E_INVALID_NUMBER, "["},
        {"[1./**/]", 3, JSON_E_INVALID_CHAR, "["},
        // keywords
        {"[tru]", 4, JSON_E_INVALID_KEYWORD, "["},
        {"[nul l]", 4, JSON_E_INVALID_KEYWORD, "["},
        {"[fals3]", 5, JSON_E_INVALID_KEYWORD, "["},
        {"[truex]", 5, JSON_E_INVALID_CHAR, "["},
        // strings and escapes
        {"[\"a\nb\"]", 3, JSON_E_INVALID_CHAR, "["},
        {"[\"a\tb\"]", 3, JSON_E_INVALID_CHAR, "["},
        {"[\"a\x01\"]", 3, JSON_E_INVALID_CHAR, "["},
        {"[\"\\x\"]", 3, JSON_E_INVALID_ESCAPE_SEQUENCE, "["},
        {"[\"\\ \"]", 3, JSON_E_INVALID_ESCAPE_SEQUENCE, "["},
        {"[\"\\\x01\"]", 3, JSON_E_INVALID_CHAR, "["},
        {"[\"\\u12g4\"]", 6, JSON_E_INVALID_UNICODE_SEQUENCE, "["},
        {"[\"\\uDE00\"]", 7, JSON_E_INVALID_UNICODE_SEQUENCE, "["},
        {"[\"\\uD83Dx\"]", 8, JSON_E_INVALID_UNICODE_SEQUENCE, "["},
        {"[\"\\uD83D\\n\"]", 9, JSON_E_INVALID_UNICODE_SEQUENCE, "["},
        {"[\"\\uD83D\\u0041\"]", 13, JSON_E_INVALID_UNICODE_SEQUENCE, "["},
        {"[\"\\uD83D\\uD83D\"]", 13, JSON_E_INVALID_UNICODE_SEQUENCE, "["},
        // comments
        {"[/x]", 2, JSON_E_INVALID_CHAR, "["},
        {"/*\x01*/[]", 2, JSON_E_INVALID_CHAR, ""},
        {"[1\x02]", 2, JSON_E_INVALID_NUMBER, "["},
    };
    for (const Refused& c : cases) {
        Outcome r = parse(c.text);
        EXPECT_EQ(r.refused_at, c.at) << c.text;
        EXPECT_EQ(r.error, c.error) << c.text;
        EXPECT_EQ(r.events, c.events) << c.text;
    }
}

TEST(JsonParser, IncompleteTextFailsAtTheEnd) {
    // These texts stop inside an open array, object, string, escape or comment. No byte is wrong
    // in itself, so the failure comes only from JSON_parser_done, with one kind for the whole
    // list.
    for (const char* text : {"[", "[1", "[1,2", "{\"a\"", "{\"a\":1", "[\"abc", "[]/*", "[]/* *", "[\"\\u12"}) {
        Outcome r = parse(text);
        EXPECT_EQ(r.refused_at, -1) << text;
        EXPECT_EQ(r.done, 0) << text;
        EXPECT_EQ(r.error, JSON_E_UNBALANCED_COLLECTION) << text;
    }
    // A number is reported only when something after it ends it.
    EXPECT_EQ(parse("[1,2").events, "[ i:1");
}

TEST(JsonParser, CommentsCanBeSwitchedOff) {
    // With comments off the slash itself is refused, and without a kind. With them on, a slash
    // that starts no comment is taken and the byte after it fails, as in "[/x]" at index 2 with
    // JSON_E_INVALID_CHAR.
    Outcome r = parse("/* c */[1]", false);
    EXPECT_EQ(r.refused_at, 0);
    EXPECT_EQ(r.error, JSON_E_NONE);
    r = parse("[1/**/]", false);
    EXPECT_EQ(r.refused_at, 2);
    // The refused slash does not end the number, so the 1 is never reported.
    EXPECT_EQ(r.events, "[");
    // Inside a string the slash is an ordinary character either way.
    r = parse("[\"/*\"]", false);
    EXPECT_EQ(r.done, 1);
    EXPECT_EQ(r.events, "[ s:/* ]");
}

TEST(JsonParser, DepthLimit) {
    // parse sets max_depth to 16 unless told otherwise, so this is the deepest nesting it takes.
    std::string sixteen = std::string(16, '[') + std::string(16, ']');
    Outcome r = parse(sixteen);
    EXPECT_EQ(r.done, 1);

    Outcome deep = parse(std::string(17, '[') + std::string(17, ']'));
    // Counting from 0, the seventeenth bracket has index 16.
    EXPECT_EQ(deep.refused_at, 16);
    EXPECT_EQ(deep.error, JSON_E_NESTING_DEPTH_REACHED);
    // The open event of the container that is too deep has already gone out.
    size_t opens = 0;
    for (char ch : deep.events) opens += ch == '[';
    EXPECT_EQ(opens, 17u);

    // Objects count alike, and 0 is taken as 1.
    EXPECT_EQ(parse("{\"a\":{}}", true, 1).refused_at, 5);
    // The inner bracket at index 1 would be the second level, which is too deep under a limit of
    // 1.
    EXPECT_EQ(parse("[[]]", true, 0).refused_at, 1);
    EXPECT_EQ(parse("[]", true, 0).done, 1);

    // No limit: the stack grows past its first 128 entries.
    std::string thousand = std::string(1000, '[') + std::string(1000, ']');
    EXPECT_EQ(parse(thousand, true, -1).done, 1);
    // The default limit is 127.
    JSON_config config;
    init_JSON_config(&config);
    EXPECT_EQ(config.max_depth, 127);
}

TEST(JsonParser, IntegersBeyond32BitsComeAsDoubles) {
    // The table starts one past each end of the 32-bit range, where i: words turn into f: words.
    // 9007199254740993 is 2^53 + 1, halfway between two doubles, and rounds to the even neighbour
    // 9007199254740992.
    const Accepted cases[] = {
        {"[2147483648]", "[ f:2147483648 ]"},
        {"[-2147483649]", "[ f:-2147483649 ]"},
        {"[4294967296]", "[ f:4294967296 ]"},
        {"[9007199254740993]", "[ f:9007199254740992 ]"},
        {"[123456789012345678901234567890]", "[ f:1.2345678901234568e+29 ]"},
        {"[-0000000000000]", ""},  // leading zeros stay an error
    };
    for (const Accepted& c : cases) {
        Outcome r = parse(c.text);
        // Here an empty events field marks a text that must fail, unlike in AcceptsTheGrammar,
        // where it means a text without events.
        if (c.events.empty()) {
            EXPECT_EQ(r.error, JSON_E_INVALID_NUMBER) << c.text;
            continue;
        }
        EXPECT_EQ(r.done, 1) << c.text;
        EXPECT_EQ(r.events, c.events) << c.text;
    }
}

TEST(JsonParser, FloatsConvertExactly) {
    // The expected words are the nearest doubles. 1e22 is exact, but 1e23 is not and prints as
    // 9.9999999999999992e+22. 4.9e-324 lands on the smallest positive double, and 1e400 becomes
    // infinity instead of an error.
    const Accepted cases[] = {
        {"[0.1]", "[ f:0.10000000000000001 ]"},
        {"[1.7976931348623157e308]", "[ f:1.7976931348623157e+308 ]"},
        {"[4.9e-324]", "[ f:4.9406564584124654e-324 ]"},
        {"[1e400]", "[ f:inf ]"},
        {"[0.30000000000000004]", "[ f:0.30000000000000004 ]"},
        {"[123456.789e-3]", "[ f:123.456789 ]"},
        {"[0e0]", "[ f:0 ]"},
        {"[1e22,1e23]", "[ f:1e+22 f:9.9999999999999992e+22 ]"},
    };
    for (const Accepted& c : cases) {
        Outcome r = parse(c.text);
        EXPECT_EQ(r.done, 1) << c.text;
        EXPECT_EQ(r.events, c.events) << c.text;
    }
}

// A locale whose decimal point is more than one byte (U+066B): an installed one, else one compiled
// into a temporary folder.
const char* wide_point_locale(std::string& made_folder) {
    // setlocale returns null for a name that is not installed. On success it has already switched
    // the whole process, so the locale is in force when this function returns.
    for (const char* name : {"ps_AF.UTF-8", "ps_AF.utf8"})
        if (setlocale(LC_NUMERIC, name)) return name;
    char folder[] = "/tmp/json_locale_XXXXXX";
    // mkdtemp writes the final name over the X characters, so folder has to be a writable array
    // and not a pointer to a literal.
    if (!mkdtemp(folder)) return nullptr;
    // Handed to the caller before anything is put into the folder, so that it can be removed
    // however the next steps end.
    made_folder = folder;
    std::string command = std::string("localedef -c -i ps_AF -f UTF-8 ") + folder + "/ps_AF.UTF-8 >/dev/null 2>&1";
    // The exit status of localedef is not looked at; only a failure to start a child process
    // counts here. Whether a usable locale came out is decided by the setlocale at the end.
    if (std::system(command.c_str()) == -1) return nullptr;
    // Tells the C library to look for locales in the new folder, so it must come before the second
    // setlocale.
    setenv("LOCPATH", folder, 1);
    return setlocale(LC_NUMERIC, "ps_AF.UTF-8") ? "ps_AF.UTF-8" : nullptr;
}

// Numbers read the same whatever the process locale says a decimal point is.
TEST(JsonParser, FloatsIgnoreTheLocale) {
    std::string made_folder;
    const char* name = wide_point_locale(made_folder);
    // Puts the process back on the way out, including the early returns of GTEST_SKIP and a failed
    // ASSERT. Other tests in the same process would otherwise run with this decimal point. It
    // refers to made_folder, which is declared earlier and so is destroyed later.
    struct Cleanup {
        std::string& folder;
        ~Cleanup() {
            setlocale(LC_NUMERIC, "C");
            unsetenv("LOCPATH");
            if (!folder.empty()) std::filesystem::remove_all(folder);
        }
    } cleanup{made_folder};
    if (!name) GTEST_SKIP() << "no locale with a multi-byte decimal point is available";
    // Shows that the switch took effect. With a plain point in force the rest would prove nothing
    // about locales.
    ASSERT_STRNE(localeconv()->decimal_point, ".") << name;
    JSON_config config;
    init_JSON_config(&config);
    std::vector<double> values;
    // A lambda without captures converts to a plain function pointer, so the vector has to travel
    // through callback_context.
    config.callback = [](void* ctx, int type, const JSON_value* v) {
        if (type == JSON_T_FLOAT) static_cast<std::vector<double>*>(ctx)->push_back(v->vu.float_value);
        return 1;
    };
    config.callback_context = &values;
    JSON_parser jc = new_JSON_parser(&config);
    // More than 15 digits, so the text goes through the full conversion; the second takes the short road.
    for (char ch : std::string("[0.1234567890123456789,2.5]")) ASSERT_TRUE(JSON_parser_char(jc, ch));
    EXPECT_TRUE(JSON_parser_done(jc));
    delete_JSON_parser(jc);
    // Exact equality is meant. The literals were converted when the test was compiled, so the
    // locale cannot affect them.
    EXPECT_EQ(values, (std::vector<double>{0.1234567890123456789, 2.5}));
}

// With floats_as_text set, a float arrives in vu.str with its spelling kept, so "1.50" does not
// lose its zero. The 7 is still an integer and is skipped by the callback, while 99999999999 does
// not fit 32 bits and comes as float text.
TEST(JsonParser, FloatsAsText) {
    JSON_config config;
    init_JSON_config(&config);
    std::vector<std::string> texts;
    config.callback = [](void* ctx, int type, const JSON_value* v) {
        if (type == JSON_T_FLOAT) static_cast<std::vector<std::string>*>(ctx)->push_back(v->vu.str.value);
        return 1;
    };
    config.callback_context = &texts;
    config.floats_as_text = 1;
    JSON_parser jc = new_JSON_parser(&config);
    for (char ch : std::string("[1.50,2E3,7,99999999999]")) ASSERT_TRUE(JSON_parser_char(jc, ch));
    EXPECT_TRUE(JSON_parser_done(jc));
    delete_JSON_parser(jc);
    EXPECT_EQ(texts, (std::vector<std::string>{"1.50", "2E3", "99999999999"}));
}

TEST(JsonParser, LongStringsAndHighBytes) {
    // One string of 5000 characters, with a high byte at index 4000, must come out as a single
    // unchanged event.
    std::string body(5000, 'x');
    body[4000] = '\xC8';
    Outcome r = parse("[\"" + body + "\"]");
    EXPECT_EQ(r.done, 1);
    EXPECT_EQ(r.events, "[ s:" + body + " ]");
    // Four thousand ones are far beyond the range of a double, so only completion is checked and
    // not the value.
    std::string digits = "[" + std::string(4000, '1') + ".5]";
    EXPECT_EQ(parse(digits).done, 1);

    Outcome outside = parse("[1,\xC8]");
    EXPECT_EQ(outside.refused_at, 3);
    EXPECT_EQ(outside.error, JSON_E_INVALID_CHAR);
    // Right after "[" the array's own kind wins.
    EXPECT_EQ(parse("[\xC8]").error, JSON_E_UNBALANCED_COLLECTION);
}

// The 1 is held back until the comma ends it. The bracket makes the first call and the comma the
// second, whose zero return makes the parser refuse the comma although the grammar allows it.
TEST(JsonParser, CallbackCanStopTheParse) {
    JSON_config config;
    init_JSON_config(&config);
    int calls = 0;
    config.callback = [](void* ctx, int type, const JSON_value*) {
        ++*static_cast<int*>(ctx);
        return type == JSON_T_INTEGER ? 0 : 1;
    };
    config.callback_context = &calls;
    JSON_parser jc = new_JSON_parser(&config);
    EXPECT_TRUE(JSON_parser_char(jc, '['));
    EXPECT_TRUE(JSON_parser_char(jc, '1'));
    EXPECT_FALSE(JSON_parser_char(jc, ','));
    EXPECT_EQ(calls, 2);
    delete_JSON_parser(jc);
}

TEST(JsonParser, LifecycleAndHelpers) {
    JSON_parser jc = new_JSON_parser(nullptr);  // defaults, no callback
    ASSERT_NE(jc, nullptr);
    // -1 and 256 do not fit a byte and must be refused, not cut down to one: 256 would otherwise
    // pass as 0.
    EXPECT_FALSE(JSON_parser_char(jc, -1));
    EXPECT_EQ(JSON_parser_get_last_error(jc), JSON_E_INVALID_CHAR);
    EXPECT_FALSE(JSON_parser_char(jc, 256));
    EXPECT_TRUE(JSON_parser_reset(jc));
    for (char ch : std::string("{\"a\":[1]}")) ASSERT_TRUE(JSON_parser_char(jc, ch));
    EXPECT_TRUE(JSON_parser_done(jc));
    EXPECT_FALSE(JSON_parser_done(jc));  // the bottom mark is gone
    EXPECT_EQ(JSON_parser_get_last_error(jc), JSON_E_UNBALANCED_COLLECTION);
    // After the failed second finish even a blank is refused. A reset makes the same parser ready
    // for another text.
    EXPECT_FALSE(JSON_parser_char(jc, ' '));
    EXPECT_TRUE(JSON_parser_reset(jc));
    EXPECT_TRUE(JSON_parser_char(jc, '['));
    EXPECT_TRUE(JSON_parser_char(jc, ']'));
    EXPECT_TRUE(JSON_parser_done(jc));
    delete_JSON_parser(jc);
    // Null has to be harmless for deleting and for init_JSON_config, where returning is the whole
    // check, while a reset of null reports failure.
    delete_JSON_parser(nullptr);
    EXPECT_FALSE(JSON_parser_reset(nullptr));
    init_JSON_config(nullptr);

    // The empty string counts as white space but null does not, and a form feed is not one of the
    // four JSON blanks.
    EXPECT_TRUE(JSON_parser_is_legal_white_space_string(""));
    EXPECT_TRUE(JSON_parser_is_legal_white_space_string(" \t\r\n"));
    EXPECT_FALSE(JSON_parser_is_legal_white_space_string(" x"));
    EXPECT_FALSE(JSON_parser_is_legal_white_space_string("\f"));
    EXPECT_FALSE(JSON_parser_is_legal_white_space_string(nullptr));
}

TEST(JsonParser, FailingAllocatorYieldsNoParser) {
    JSON_config config;
    init_JSON_config(&config);
    // Only the allocating function is replaced, so new_JSON_parser has to notice the null memory
    // and return null itself.
    config.alloc = [](size_t) -> void* { return nullptr; };
    EXPECT_EQ(new_JSON_parser(&config), nullptr);
}

}  // namespace
