// JSON text of var: compact sorted output, decoding into var, partial results and the guards.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "ryn_json.h"
#include "ryn_var.h"

namespace {

// Checks both directions between JSON text and var. json_encode is compared with exact strings and
// must cut self-holding or very deep values short. json_decode is judged by its result, by the
// value left in out and by what it logs on failure; what was built before an error has to stay.
// The same texts also go through _json_decode_events, and same_tree must find both values equal.
// Kinds are plain numbers, with var(3, 0) an empty list, as built up here, and var(4, 0) an empty
// dict.
var list_of(std::initializer_list<var> items) {
    var l(3, 0);
    for (const var& v : items) list_append(l, v);
    return l;
}

// Passes the length on instead of relying on a NUL, so a text with a NUL inside reaches
// json_decode whole. The result is 0 for a text that was read or is empty and 1 after a syntax
// error.
int decode(var& out, const std::string& text) { return json_decode(out, text.data(), int(text.size())); }

TEST(JsonEncode, CompactSortedText) {
    var d(4, 0);
    d["b"] = var(1);
    d["a"] = list_of({var(true), var(), var("x\ty")});
    EXPECT_EQ(json_encode(d), "{\"a\":[true,null,\"x\\ty\"],\"b\":1}");

    var keys(4, 0);
    // The keys go in unsorted and must come out in byte order: the empty key first, "B" (0x42)
    // before "a" (0x61), "a" before the longer key that starts with it, and the key starting with
    // 0xC3 last, which needs bytes compared as unsigned.
    for (const char* k : {"b", "a", "B", "\xC3\xA9", "", "a\"q"}) keys[k] = var(0);
    EXPECT_EQ(json_encode(keys), "{\"\":0,\"B\":0,\"a\":0,\"a\\\"q\":0,\"b\":0,\"\xC3\xA9\":0}");
    EXPECT_EQ(json_encode(var(3, 0)), "[]");
    EXPECT_EQ(json_encode(var(4, 0)), "{}");
    EXPECT_EQ(json_encode(list_of({list_of({}), var(4, 0)})), "[[],{}]");
}

TEST(JsonEncode, Scalars) {
    const double inf = std::numeric_limits<double>::infinity();
    // A whole number inside the 32-bit range prints without a point, so -0.0 loses its sign and
    // becomes "0".
    const struct {
        var value;
        const char* text;
    } cases[] = {
        {var(3), "3"},
        {var(0.5), "0.5"},
        {var(), "null"},
        {var(-7), "-7"},
        {var(0), "0"},
        {var(-0.0), "0"},
        {var(2147483647), "2147483647"},
        {var(-2147483648.0), "-2147483648"},
        {var(2147483648.0), "2147483648.0"},  // outside 32 bits: printed with a fraction
        {var(1.25), "1.25"},
        {var(-2.5), "-2.5"},
        {var(true), "true"},
        {var(false), "false"},
        {var(inf), "null"},  // nothing the reader would refuse
        {var(-inf), "null"},
        {var(std::nan("")), "null"},
        {var(std::string()), "\"\""},
    };
    for (const auto& c : cases) EXPECT_EQ(json_encode(c.value), c.text) << c.text;
    // A lone non-finite number inside a container is still valid JSON.
    var back;
    // Both numbers are written as null, and the two nulls must come back as two elements.
    EXPECT_EQ(decode(back, json_encode(list_of({var(inf), var(std::nan(""))}))), 0);
    EXPECT_EQ(back.__len__(), 2);
}

TEST(JsonEncode, StringEscapes) {
    const struct {
        std::string in;
        const char* out;
    } cases[] = {
        {"\x01", "\"\\u0001\""},
        {"\xC3\xA9", "\"\xC3\xA9\""},
        {"a/b", "\"a/b\""},
        {"\x7f\xff", "\"\x7f\xff\""},
        {"\"\\", "\"\\\"\\\\\""},
        {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
        {"\x0b\x1f\x0e", "\"\\u000b\\u001f\\u000e\""},
        {std::string("a\0b", 3), "\"a\""},  // ends at the first NUL
    };
    for (const auto& c : cases) EXPECT_EQ(json_encode(var(c.in)), c.out) << c.out;
}

TEST(JsonEncode, SelfHoldingAndVeryDeepValuesDoNotRecurseForever) {
    var l(3, 0);
    list_append(l, var(1));
    // The list now holds a handle to itself. The encoder writes null where it meets a container it
    // is already inside, which gives [1,null].
    list_append(l, l);
    EXPECT_EQ(json_encode(l), "[1,null]");
    var d(4, 0);
    d["self"] = d;
    // This time the dict comes round again through a list, so looking at the direct parent alone
    // would not notice the cycle.
    d["x"] = list_of({d});
    EXPECT_EQ(json_encode(d), "{\"self\":null,\"x\":[null]}");
    // Break the cycles so the values can be freed.
    l.__del__(var(1));
    d.__del__(var("self"));
    d.__del__(var("x"));

    var deep(3, 0);
    // Twenty thousand lists with no null among them, so a null in the text can only stand where
    // the encoder stopped going deeper.
    for (int i = 0; i < 20000; i++) deep = list_of({deep});
    std::string text = json_encode(deep);
    EXPECT_EQ(text.substr(0, 3), "[[[");
    EXPECT_NE(text.find("null"), std::string::npos);
}

TEST(JsonDecode, EmptyTextsLeaveOutUnchanged) {
    // The 7 shows that out is left alone. In the third text the NUL comes before [1], so nothing
    // is left to read.
    for (std::string text : {std::string(), std::string("  \t\n"), std::string("\0[1]", 4), std::string("/**/")}) {
        var out(7);
        EXPECT_EQ(decode(out, text), 0) << text;
        EXPECT_EQ(double(out), 7) << text;
    }
    var out(7);
    // A zero length hides the [1], and in the next line a null pointer counts as empty in spite of
    // its length of 5.
    EXPECT_EQ(json_decode(out, "[1]", 0), 0);
    EXPECT_EQ(json_decode(out, nullptr, 5), 0);
    EXPECT_EQ(double(out), 7);
}

TEST(JsonDecode, Values) {
    var out;
    ASSERT_EQ(decode(out, "[1, 2.5, \"s\", true, null, -0, false]"), 0);
    // The kinds checked from here on are 0 for null, 1 for a number, 2 for a string, 3 for a list
    // and 5 for a boolean.
    ASSERT_EQ(out.__type__(), 3);
    ASSERT_EQ(out.__len__(), 7);
    EXPECT_EQ(out[0].__type__(), 1);
    EXPECT_EQ(double(out[0]), 1);
    EXPECT_EQ(double(out[1]), 2.5);
    EXPECT_EQ(out[2].__type__(), 2);
    EXPECT_EQ(std::string(out[2]), "s");
    EXPECT_EQ(out[3].__type__(), 5);
    EXPECT_TRUE(bool(out[3]));
    EXPECT_EQ(out[4].__type__(), 0);
    EXPECT_EQ(double(out[5]), 0);
    // -0 is read as an integer, which has no negative zero. The comparison above cannot show this,
    // because -0.0 equals 0.
    EXPECT_FALSE(std::signbit(double(out[5])));
    EXPECT_EQ(out[6].__type__(), 5);
    EXPECT_FALSE(bool(out[6]));

    ASSERT_EQ(decode(out, "{\"k\":1,\"k\":2,\"e\":\"\\u00e9\",\"n\":{\"m\":[]}}"), 0);
    EXPECT_EQ(double(out["k"]), 2);  // the last one wins
    EXPECT_EQ(std::string(out["e"]), "\xC3\xA9");
    EXPECT_EQ(out["n"]["m"].__type__(), 3);
    // The repeated "k" replaced its first value instead of adding an entry, which leaves k, e and
    // n.
    EXPECT_EQ(out.__len__(), 3);

    ASSERT_EQ(decode(out, "/* lead */ [\"a\\u0000b\"] /* trail */"), 0);
    EXPECT_EQ(std::string(out[0]), "a");  // text up to the NUL
}

TEST(JsonDecode, IntegersBeyond32BitsKeepTheirValue) {
    var out;
    ASSERT_EQ(decode(out, "[4294967296, -2147483649, 2147483647, 12345678901234, 1e3]"), 0);
    EXPECT_EQ(double(out[0]), 4294967296.0);
    EXPECT_EQ(double(out[1]), -2147483649.0);
    EXPECT_EQ(double(out[2]), 2147483647.0);
    EXPECT_EQ(double(out[3]), 12345678901234.0);
    EXPECT_EQ(double(out[4]), 1000.0);
}

TEST(JsonDecode, SyntaxErrorsKeepWhatWasBuilt) {
    // A number counts as built only once a later byte ends it, while a container joins its parent
    // as soon as it opens. So "[1,2" keeps [1]. In the text that ends in "b":[3 the new list has
    // already replaced the 1 under "b", but its 3 is still waiting, which leaves "b":[].
    const struct {
        const char* text;
        const char* kept;  // json_encode of out afterwards; null: out unchanged
        // A part of the logged line. An error at the end of the text names no byte, because none
        // was refused.
        const char* log;
    } cases[] = {
        {"[1,2,x", "[1,2]", "JSON_parser_char: syntax error, byte 5"},
        {"[1,2", "[1]", "JSON_parser_end: syntax error"},
        {"1", nullptr, "JSON_parser_char: syntax error, byte 0"},
        {"x[1]", nullptr, "JSON_parser_char: syntax error, byte 0"},
        {"{\"a\":[1,{\"b\":2", "{\"a\":[1,{}]}", "JSON_parser_end: syntax error"},
        {"[1}", "[1]", "JSON_parser_char: syntax error, byte 2"},
        {"[1] [2]", "[1]", "JSON_parser_char: syntax error, byte 4"},
        {"[1]]", "[1]", "JSON_parser_char: syntax error, byte 3"},
        {"{\"a\":1,}", "{\"a\":1}", "JSON_parser_char: syntax error, byte 7"},
        {"{\"b\":1,\"a\":2,\"b\":[3", "{\"a\":2,\"b\":[]}", "JSON_parser_end: syntax error"},
        {"{\"z\":1,\"y\":{\"x\":2,\"w\":", "{\"y\":{\"x\":2},\"z\":1}", "JSON_parser_end: syntax error"},
    };
    for (const auto& c : cases) {
        var out(7);
        // The message goes to standard output, so the capture has to begin before the call and be
        // collected before the log is searched.
        testing::internal::CaptureStdout();
        EXPECT_EQ(decode(out, c.text), 1) << c.text;
        std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(log.find(c.log), std::string::npos) << c.text << " logged " << log;
        EXPECT_NE(log.find("json_decode"), std::string::npos) << log;
        if (c.kept) {
            EXPECT_EQ(json_encode(out), c.kept) << c.text;
        } else {
            EXPECT_EQ(double(out), 7) << c.text;
        }
    }
}

TEST(JsonDecode, DepthSixteen) {
    var out;
    EXPECT_EQ(decode(out, std::string(16, '[') + std::string(16, ']')), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(decode(out, std::string(17, '[') + std::string(17, ']')), 1);
    // The seventeenth bracket has index 16 and is the one refused.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("byte 16"), std::string::npos);
    // The 17th container was already added to its parent.
    EXPECT_EQ(json_encode(out), std::string(17, '[') + std::string(17, ']'));
    // Far deeper input fails fast without recursion.
    testing::internal::CaptureStdout();
    EXPECT_EQ(decode(out, std::string(100000, '[')), 1);
    testing::internal::GetCapturedStdout();
}

TEST(JsonDecode, RebindsOutAndLeavesOtherHandlesAlone) {
    var out = list_of({var(9)});
    // Both handles share one list. Decoding has to give out a new list instead of refilling the
    // shared one, or other would lose its 9.
    var other = out;
    ASSERT_EQ(decode(out, "[1,2]"), 0);
    EXPECT_EQ(out.__len__(), 2);
    EXPECT_EQ(other.__len__(), 1);
    EXPECT_EQ(double(other[0]), 9);

    var dict_out(4, 0);
    var dict_other = dict_out;
    ASSERT_EQ(decode(dict_out, "{\"a\":1}"), 0);
    EXPECT_EQ(dict_other.__len__(), 0);
}

// The same kind, the same number bits, the same text and keys all the way down.
bool same_tree(const var& a, const var& b) {
    // Has to come first, because the casts below read both _obj pointers as the type that belongs
    // to this one kind.
    if (a.__type__() != b.__type__()) return false;
    switch (a.__type__()) {
        case 1: {
            double x = static_cast<const _var_number*>(a._obj)->value, y = static_cast<const _var_number*>(b._obj)->value;
            // Comparing bytes tells 0.0 from -0.0, which == would not, and accepts a NaN with the
            // same bits, which == would refuse.
            return memcmp(&x, &y, sizeof x) == 0;
        }
        case 2: return static_cast<const _var_string*>(a._obj)->value == static_cast<const _var_string*>(b._obj)->value;
        case 3: {
            const auto& x = static_cast<const _var_list*>(a._obj)->items;
            const auto& y = static_cast<const _var_list*>(b._obj)->items;
            if (x.size() != y.size()) return false;
            for (size_t i = 0; i < x.size(); i++)
                if (!same_tree(x[i], y[i])) return false;
            return true;
        }
        case 4: {
            const auto& x = static_cast<const _var_dict*>(a._obj)->items;
            const auto& y = static_cast<const _var_dict*>(b._obj)->items;
            if (x.size() != y.size()) return false;
            // The sizes are equal, so one end test serves both iterators. Entries are compared in
            // step, so their order has to agree too.
            for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
                if (i->first != j->first || !same_tree(i->second, j->second)) return false;
            return true;
        }
        case 5: return bool(a) == bool(b);
        // A null has no content, so the equal kind is enough.
        default: return true;
    }
}

// json_decode reads well-formed text directly and falls back on the push parser for the rest: the
// two must agree on the value, the partial value after an error and the result, whatever the text.
TEST(JsonDecode, DirectReaderAgreesWithThePushParser) {
    // Mixes plain texts with numbers near the limits of integers and doubles, escapes, comments,
    // both sides of the depth limit and broken endings. The length 7 given with "[1,\0 2]" keeps
    // its NUL and what follows inside the std::string.
    const std::string texts[] = {
        "[1, 2.5, -0, -0.0, 0, 1., 1.e5, 1E+2, 2e-3, 0.5e1]",
        "[2147483647, 2147483648, -2147483648, -2147483649, 12345678901234567890, 1e400, 1e-400]",
        "[0.1, 123456789012345678, 3.14159265358979323846, 9007199254740993, 1.7976931348623157e308]",
        "{\"b\":1,\"a\":{\"b\":[true,false,null]},\"a\":2,\"\":\"\"}",
        "[\"\\ud83d\\ude00 \\u00e9 \\n\\t\\\\ \\/ \\\" \xC3\xA9 \x7f\"]",
        "[\"a\\u0000b\", {\"k\\u0000ey\":1}]",
        " \t\r\n[ 1 , [ ] , { } ] \n",
        std::string(16, '[') + std::string(16, ']'),
        std::string(17, '[') + std::string(17, ']'),
        "/* c */ [1] /* d */", "[1/**/,2]", "[1,]", "{\"a\":1,}", "[01]", "[1 2]", "[-]", "[1e]", "[.5]",
        "[\"tab\there\"]", "[\"\\ud83d\"]", "[\"\\ude00\"]", "[\"\\ud83dx\"]", "[\"\\x\"]",
        "[tru]", "[truex]", "[nul, 1]", "{1:2}", "{\"a\" 1}", "[1]]", "[1] x", "[1],", "1", "\"s\"", "",
        "   ", "[1, {\"a\": [2, {\"b\": 3", "{\"a\":[1,2],\"b\":{\"c\":\"d\"}}x",
        std::string("[1,\0 2]", 7), std::string("[\"a\0\"]", 6),
        "[123456789012345.5, 1234567890123456.5, 0.0000000000000000000001, 0.00000000000000000000001, -0.000]",
        "[100000000000000000000000.5, 5., -7.25, 0.1, 0.3, 2.675, 1.005, 000]",
        "{\"abcdefgh\u0000x\":1,\"abcdefgh\":2,\"section_1_1\":3,\"section_1_0\":{\"b\":1,\"a\":2,\"b\":3}}",
    };
    for (const std::string& text : texts) {
        var direct = var(5), events = var(5);  // a value the text may leave in place
        // Broken texts make the decoder log. The output is dropped here, since only results and
        // values are compared.
        testing::internal::CaptureStdout();
        int a = json_decode(direct, text.data(), int(text.size()));
        int b = _json_decode_events(events, text.data(), int(text.size()));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(a, b) << text;
        // Compares the trees and not their encoded text. Encoding drops the sign of -0.0 and
        // writes the infinity from 1e400 as null, which would hide such differences.
        EXPECT_TRUE(same_tree(direct, events)) << text << "\n" << json_encode(direct) << "\n" << json_encode(events);
    }
}

// A decoded dict keeps its entries together; changing it must not move the values callers hold.
TEST(JsonDecode, ReferencesIntoADecodedOrCopiedDictSurviveChanges) {
    var dict;
    const char text[] = "{\"m\":7,\"z\":2,\"a\":1,\"q\":[1]}";
    ASSERT_EQ(json_decode(dict, text, int(sizeof text - 1)), 0);
    var copy = dict.__copy__();
    for (var* d : {&dict, &copy}) {
        // Both references are taken before the dict grows by 100 keys and loses two. If the
        // entries moved, the addresses compared below would differ.
        var& kept = (*d)["m"];
        var& list = (*d)["q"];
        for (int i = 0; i < 100; i++) (*d)[("k" + std::to_string(i)).c_str()] = var(i);
        d->__del__(var("a"));
        d->__del__(var("z"));
        (*d)["a"] = var("back");
        EXPECT_EQ(&(*d)["m"], &kept);
        EXPECT_EQ(kept.__num__(), 7);
        EXPECT_EQ(&(*d)["q"], &list);
        EXPECT_EQ(list.__len__(), 1);
        // Four decoded keys and 100 new ones, less "a" and "z", plus "a" set again: 4 + 100 - 2 +
        // 1 = 103.
        EXPECT_EQ(d->__len__(), 103);
        EXPECT_EQ((*d)["a"].__str__(), "back");
    }
    // The copy shares the values but not the entries.
    EXPECT_EQ(dict["q"]._obj, copy["q"]._obj);
    // Removing the entry from one dict must leave the other's entry and the value they shared in
    // place.
    dict.__del__(var("m"));
    EXPECT_EQ(copy["m"].__num__(), 7);
}

// Objects of many keys in no order, with repeats: the text's last value of a key wins, and the
// keys come out sorted.
TEST(JsonDecode, ManyKeysInAnyOrderWithRepeats) {
    for (bool reversed : {false, true}) {
        std::string text = "{", expected = "{";
        for (int i = 0; i < 30; i++) {
            // 7 and 30 have no common factor, so i * 7 % 30 reaches each number from 0 to 29 once:
            // 0, 7, 14, 21, 28, 5 and so on. The reversed pass counts down from 29.
            int k = reversed ? 29 - i : (i * 7) % 30;  // every key once, out of order
            char key[16];
            // Two digits make byte order match number order. Without the zero, "k5" would sort
            // after "k10".
            snprintf(key, sizeof key, "k%02d", k);
            text += std::string(i ? "," : "") + "\"" + key + "\":" + std::to_string(k);
        }
        // Adds repeats after the 30 keys: one for k05 and two for k17, of different kinds. Only
        // the last value of each may remain, so the length is still 30.
        text += ",\"k05\":\"last\",\"k17\":[1],\"k17\":{\"x\":null}}";
        for (int k = 0; k < 30; k++) {
            char key[16];
            snprintf(key, sizeof key, "k%02d", k);
            std::string value = k == 5 ? "\"last\"" : k == 17 ? "{\"x\":null}" : std::to_string(k);
            expected += std::string(k ? "," : "") + "\"" + key + "\":" + value;
        }
        expected += "}";
        var out;
        ASSERT_EQ(decode(out, text), 0);
        EXPECT_EQ(json_encode(out), expected);
        EXPECT_EQ(out.__len__(), 30);
        // The same through the push parser.
        var events;
        ASSERT_EQ(_json_decode_events(events, text.data(), int(text.size())), 0);
        EXPECT_EQ(json_encode(events), expected);
    }
}

TEST(JsonRoundTrip, EncodeThenDecodeGivesAnEqualValue) {
    var v(4, 0);
    v["name"] = var("Orvane \xE2\x98\x85 \"quoted\" \\ / tab\t nl\n \x01");
    v["list"] = list_of({var(1), var(-2), var(0.25), var(true), var(false), var(), var(""), var(4, 0)});
    v["nested"] = var(4, 0);
    // Both ends of the 32-bit range sit in a list within a list. The lower one starts as a double,
    // is written as a whole number and must come back with the same value.
    v["nested"]["deeper"] = list_of({list_of({var(2147483647), var(-2147483648.0)})});
    v["\xC3\xA9t\xC3\xA9"] = var(1e6);
    std::string text = json_encode(v);
    var back;
    ASSERT_EQ(decode(back, text), 0) << text;
    // Sorted keys make the two texts comparable, whatever order the entries were added in. A
    // string changed on the way out would encode the same both times, so the name is also compared
    // with the original.
    EXPECT_EQ(json_encode(back), text);
    EXPECT_EQ(std::string(back["name"]), std::string(v["name"]));
    EXPECT_EQ(double(back["nested"]["deeper"][0][1]), -2147483648.0);
}

}  // namespace
