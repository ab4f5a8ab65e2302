// List and string operations and the list/dict builder.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ryn_var.h"

namespace {

var make_list(std::initializer_list<var> items) {
    var list(3, 0);
    for (const var& item : items) list_append(list, item);
    return list;
}

// "kind:text" of each element, e.g. {"1:3", "2:a"}.
std::vector<std::string> show(var list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.__len__(); i++)
        out.push_back(std::to_string(list[i].__type__()) + ":" + list[i].__str__());
    return out;
}

std::vector<std::string> texts(var list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.__len__(); i++) out.push_back(list[i].__str__());
    return out;
}

using Strings = std::vector<std::string>;

template <class F>
std::string logged(F f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

TEST(VarStr, Split) {
    struct Case {
        std::string s, sep;
        Strings pieces;
    } cases[] = {
        {"a,b,,c", ",", {"a", "b", "", "c"}},
        {"a,", ",", {"a", ""}},
        {",a", ",", {"", "a"}},
        {"", ",", {""}},
        {"a--b", "--", {"a", "b"}},
        {"a---b", "--", {"a", "-b"}},
        {"----", "--", {"", "", ""}},
        {"abc", "x", {"abc"}},
        {std::string("a\0b", 3), std::string("\0", 1), {"a", "b"}},
        {"abc", "", {"abc"}},  // an empty separator splits nothing
    };
    for (const Case& c : cases) {
        var pieces = str_split(c.s, c.sep);
        EXPECT_EQ(pieces.__type__(), 3);
        EXPECT_EQ(show(pieces).size(), c.pieces.size());
        EXPECT_EQ(texts(pieces), c.pieces) << c.s << " / " << c.sep;
        for (const std::string& kind : show(pieces)) EXPECT_EQ(kind[0], '2');
    }
}

TEST(VarStr, Join) {
    var mixed = make_list({var(1), var("x"), var(true), var(2.5)});
    EXPECT_EQ(str_join(", ", mixed).__str__(), "1, x, True, 2.5");
    var empty(3, 0);
    var joined = str_join(",", empty);
    EXPECT_EQ(joined.__type__(), 2);
    EXPECT_EQ(joined.__str__(), "");
    var one = make_list({var("solo")});
    EXPECT_EQ(str_join("--", one).__str__(), "solo");
    var with_none = make_list({var("a"), var(), var("b")});
    EXPECT_EQ(str_join("/", with_none).__str__(), "a//b");

    var not_list("abc");
    std::string log = logged([&] { EXPECT_EQ(str_join(",", not_list)._obj, nullptr); });
    EXPECT_EQ(var_get_errstr(), "TypeError");
    EXPECT_NE(log.find(":str_join:"), std::string::npos) << log;
}

TEST(VarStr, Replace) {
    struct Case {
        std::string s, from, to, result;
    } cases[] = {
        {"a.b.c", ".", "/", "a/b/c"}, {"aaa", "a", "aa", "aaaaaa"}, {"abc", "x", "y", "abc"},
        {"abab", "ab", "", ""},       {"aaaa", "aa", "a", "aa"},    {"", "a", "b", ""},
        {"xax", "a", "", "xx"},       {"abc", "", "z", "abc"},  // an empty pattern changes nothing
    };
    for (const Case& c : cases) EXPECT_EQ(str_replace(c.s, c.from, c.to), c.result) << c.s;
}

TEST(VarStr, StripFindCase) {
    EXPECT_EQ(str_strip(" \tx y\r\n"), "x y");
    EXPECT_EQ(str_strip("\x0bx"), "\x0bx");  // vertical tab is not a blank
    EXPECT_EQ(str_strip(" \t\r\n"), "");
    EXPECT_EQ(str_strip(""), "");
    EXPECT_EQ(str_strip("a\fb "), "a\fb");

    EXPECT_EQ(str_find("hello", "l"), 2);
    EXPECT_EQ(str_find("hello", "z"), -1);
    EXPECT_EQ(str_find("hello", ""), 0);
    EXPECT_EQ(str_find("", "a"), -1);
    EXPECT_EQ(str_find("hello", "lo"), 3);

    EXPECT_EQ(str_upper("a\xe9" "1z"), "A\xe9" "1Z");
    EXPECT_EQ(str_lower("AB\xc9[@Z"), "ab\xc9[@z");
    EXPECT_EQ(str_upper("`{"), "`{");
}

TEST(VarList, Find) {
    var list = make_list({var(1), var("1"), var(true)});
    EXPECT_EQ(list_find(list, var("1")), 1);
    EXPECT_EQ(list_find(list, var(true)), 2);
    EXPECT_EQ(list_find(make_list({var(1), var(2)}), var(3)), -1);
    EXPECT_EQ(list_find(make_list({var(1), var(), var(2)}), var().__copy__()), 1);
    EXPECT_EQ(list_find(make_list({var(1), var().__copy__()}), var()), 1);

    var_get_errstr() = "";
    var dict(4, 0);
    std::string log = logged([&] { EXPECT_EQ(list_find(dict, var(1)), -1); });
    EXPECT_EQ(var_get_errstr(), "UnsupportedError");
    EXPECT_NE(log.find(":list_find:"), std::string::npos) << log;
}

TEST(VarList, NonListArgumentsReportAndChangeNothing) {
    struct Case {
        const char* name;
        std::function<void(var&)> call;
    } cases[] = {
        {"list_append", [](var& v) { list_append(v, var(1)); }},
        {"list_insert", [](var& v) { list_insert(v, 0, var(1)); }},
        {"list_extend", [](var& v) { list_extend(v, var(3, 0)); }},
        {"list_reverse", [](var& v) { list_reverse(v); }},
        {"list_sort", [](var& v) { list_sort(v); }},
    };
    for (const Case& c : cases) {
        for (var value : {var(), var("ab"), var(4, 0), var(2)}) {
            std::string before = value.__type__() == 4 ? "" : value.__str__();
            var_get_errstr() = "";
            std::string log = logged([&] { c.call(value); });
            EXPECT_EQ(var_get_errstr(), "UnsupportedError") << c.name;
            EXPECT_NE(log.find(std::string(":") + c.name + ":"), std::string::npos) << log;
            if (value.__type__() == 4) {
                EXPECT_EQ(value.__len__(), 0);
            } else {
                EXPECT_EQ(value.__str__(), before);
            }
        }
    }
}

TEST(VarList, AppendShares) {
    var list(3, 0);
    var inner = make_list({});
    list_append(list, inner);
    list_append(list, var());
    ASSERT_EQ(list.__len__(), 2);
    EXPECT_EQ(list[0]._obj, inner._obj);
    EXPECT_EQ(list[1]._obj, nullptr);
    // Appending an element of the list itself while it grows.
    for (int i = 0; i < 100; i++) list_append(list, list[0]);
    EXPECT_EQ(list[101]._obj, inner._obj);
}

TEST(VarList, Insert) {
    struct Case {
        Strings start;
        int index;
        Strings result;
    } cases[] = {
        {{"a", "b"}, 0, {"x", "a", "b"}},
        {{"a", "b"}, 1, {"a", "x", "b"}},
        {{"a", "b"}, -1, {"a", "x", "b"}},
        {{"a", "b"}, -2, {"x", "a", "b"}},
        {{"a", "b"}, -5, {"x", "a", "b"}},
        {{}, 3, {"x"}},
        {{}, -3, {"x"}},
        {{"a", "b"}, 2, {"a", "b", "x"}},   // at or past the end appends
        {{"a", "b"}, 99, {"a", "b", "x"}},
    };
    for (const Case& c : cases) {
        var list(3, 0);
        for (const std::string& s : c.start) list_append(list, var(s));
        list_insert(list, c.index, var("x"));
        EXPECT_EQ(texts(list), c.result) << c.index;
    }
}

TEST(VarList, Extend) {
    var list = make_list({var(1), var(2)});
    list_extend(list, list);
    EXPECT_EQ(texts(list), (Strings{"1", "2", "1", "2"}));
    EXPECT_EQ(list[2]._obj, list[0]._obj);

    var_get_errstr() = "";
    std::string log = logged([&] { list_extend(list, var("ab")); });
    EXPECT_EQ(list.__len__(), 4);
    EXPECT_EQ(var_get_errstr(), "TypeError: lists may only be extended by lists");
    EXPECT_NE(log.find(":_extend:"), std::string::npos) << log;

    var other = make_list({var("z")});
    list_extend(list, other);
    EXPECT_EQ(list[4]._obj, other[0]._obj);
}

TEST(VarList, Reverse) {
    var list = make_list({var(1), var(2), var(3)});
    list_reverse(list);
    EXPECT_EQ(texts(list), (Strings{"3", "2", "1"}));
    var empty(3, 0);
    list_reverse(empty);
    EXPECT_EQ(empty.__len__(), 0);

    // Reordering moves the handles themselves: equal neighbours keep their objects.
    var a(1), b(1);
    var pair = make_list({a, b});
    list_reverse(pair);
    EXPECT_EQ(pair[0]._obj, b._obj);
    EXPECT_EQ(pair[1]._obj, a._obj);
}

TEST(VarList, Sort) {
    struct Case {
        std::vector<var> items;
        Strings result;
    } cases[] = {
        {{var(3), var(1), var(2)}, {"1:1", "1:2", "1:3"}},
        {{var("b"), var("B"), var("a")}, {"2:B", "2:a", "2:b"}},
        {{var("ab"), var("a"), var(std::string("\x80")), var("b")}, {"2:a", "2:ab", "2:b", "2:\x80"}},
        {{var(-1.5), var(10), var(2), var(-7)}, {"1:-7", "1:-1.5", "1:2", "1:10"}},
        {{}, {}},
        {{var(1)}, {"1:1"}},
        // Mixed kinds: grouped by kind code first, each group in its own order.
        {{var("1"), var(5), var("0"), var(2)}, {"1:2", "1:5", "2:0", "2:1"}},
        {{var(true), var(3), var(), var("a"), var(1)}, {"0:", "1:1", "1:3", "2:a", "5:True"}},
    };
    for (const Case& c : cases) {
        var list(3, 0);
        for (const var& item : c.items) list_append(list, item);
        list_sort(list);
        EXPECT_EQ(show(list), c.result);
    }
}

TEST(VarList, SortKeepsEqualElementsInOrder) {
    var t(true), f(false), u(true);
    var list = make_list({t, f, u});
    list_sort(list);  // bools are never less than each other: the order stays
    EXPECT_EQ(list[0]._obj, t._obj);
    EXPECT_EQ(list[1]._obj, f._obj);
    EXPECT_EQ(list[2]._obj, u._obj);
}

TEST(VarList, SortWithNaNStaysWithinTheList) {
    var list(3, 0);
    double values[] = {3, std::nan(""), 1, std::nan(""), 2, -1, std::nan(""), 0};
    for (int round = 0; round < 50; round++)
        for (double v : values) list_append(list, var(v * (round + 1)));
    int before = list.__len__();
    list_sort(list);
    ASSERT_EQ(list.__len__(), before);
    // Numbers ascend, with every NaN after them.
    double last = -INFINITY;
    bool in_nans = false;
    for (int i = 0; i < before; i++) {
        double v = list[i].__num__();
        if (std::isnan(v)) {
            in_nans = true;
            continue;
        }
        EXPECT_FALSE(in_nans) << i;
        EXPECT_LE(last, v) << i;
        last = v;
    }
}

TEST(VarList, SortKeepsReferenceCounts) {
    var a(2), b(1);
    var list = make_list({a, b});
    list_sort(list);
    EXPECT_EQ(list[0]._obj, b._obj);
    EXPECT_EQ(a._obj->_refs, 2);
    EXPECT_EQ(b._obj->_refs, 2);
}

TEST(VarBuilder, Lists) {
    var one(1), text("t"), none;
    var list(3, 3, &one, &text, &none);
    ASSERT_EQ(list.__type__(), 3);
    ASSERT_EQ(list.__len__(), 3);
    EXPECT_EQ(list[0]._obj, one._obj);
    EXPECT_EQ(list[1]._obj, text._obj);
    EXPECT_EQ(list[2]._obj, nullptr);
    EXPECT_EQ(one._obj->_refs, 2);
    EXPECT_EQ(list._obj->_refs, 1);

    var empty(3, 0);
    EXPECT_EQ(empty.__type__(), 3);
    EXPECT_EQ(empty.__len__(), 0);
}

TEST(VarBuilder, Dicts) {
    var k1(1), v1("first"), k2("1"), v2("second");
    var dict(4, 4, &k1, &v1, &k2, &v2);
    ASSERT_EQ(dict.__type__(), 4);
    EXPECT_EQ(dict.__len__(), 1);
    EXPECT_EQ(dict["1"]._obj, v2._obj);

    var kt(true), kn(2.5), kl = make_list({}), val(0);
    var mixed(4, 6, &kt, &val, &kn, &val, &kl, &val);
    EXPECT_TRUE(mixed.__has__(var("True")));
    EXPECT_TRUE(mixed.__has__(var("2.5")));
    EXPECT_TRUE(mixed.__has__(var(kl.__str__())));

    var empty(4, 0);
    EXPECT_EQ(empty.__type__(), 4);
    EXPECT_EQ(empty.__len__(), 0);
}

TEST(VarBuilder, OtherTypesGiveNone) {
    var x(1);
    for (int type : {0, 1, 2, 5, -1, 99}) {
        var v(type, 1, &x);
        EXPECT_EQ(v._obj, nullptr) << type;
    }
    EXPECT_EQ(x._obj->_refs, 1);
}

}  // namespace
