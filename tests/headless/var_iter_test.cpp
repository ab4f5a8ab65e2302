// Iteration over lists, dicts and strings: what each iterator yields, the end, and the
// iterator keeping its container alive while the container changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ryn_json.h"
#include "ryn_var.h"

namespace {

var make_list(std::initializer_list<var> items) {
    var list(3, 0);
    for (const var& item : items) list_append(list, item);
    return list;
}

std::vector<std::string> walk_next(var value) {
    std::vector<std::string> out;
    var it(value.__iter__());
    var item;
    while (it.__next__(item)) out.push_back(std::to_string(item.__type__()) + ":" + item.__str__());
    EXPECT_FALSE(it.__next__(item));  // stays at the end
    return out;
}

std::vector<std::string> walk_pair(var value) {
    std::vector<std::string> out;
    var it(value.__iter__());
    var key, item;
    while (it.__pair__(key, item))
        out.push_back(std::to_string(key.__type__()) + ":" + key.__str__() + "=" + item.__str__());
    EXPECT_FALSE(it.__pair__(key, item));
    return out;
}

using Strings = std::vector<std::string>;

TEST(VarIter, WhatEachKindYields) {
    var dict(4, 0);
    dict["b"] = var(2);
    dict["a"] = var("x");
    dict["B"] = var(true);
    dict["\x80"] = var(0);  // bytes order unsigned: after every ASCII key
    dict["ab"] = var(3);
    std::string bytes("A\xff", 2);
    struct Case {
        const char* name;
        var value;
        Strings next, pair;
    } cases[] = {
        {"list", make_list({var(10), var("a")}), {"1:10", "2:a"}, {"1:0=10", "1:1=a"}},
        {"dict", dict, {"2:B", "2:a", "2:ab", "2:b", "2:\x80"}, {"2:B=True", "2:a=x", "2:ab=3", "2:b=2", "2:\x80=0"}},
        {"string", var(bytes), {"1:65", "1:-1"}, {"1:0=65", "1:1=-1"}},
        {"empty list", var(3, 0), {}, {}},
        {"empty dict", var(4, 0), {}, {}},
        {"empty string", var(""), {}, {}},
        {"number", var(5), {}, {}},
        {"bool", var(true), {}, {}},
        {"none object", var().__copy__(), {}, {}},
        {"empty handle", var(), {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(walk_next(c.value), c.next) << c.name;
        EXPECT_EQ(walk_pair(c.value), c.pair) << c.name;
    }
}

TEST(VarIter, NothingIsLoggedForValuesWithoutElements) {
    var_get_errstr() = "";
    testing::internal::CaptureStdout();
    walk_next(var(5));
    walk_pair(var());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(var_get_errstr(), "");
}

TEST(VarIter, IteratorObjects) {
    var list = make_list({var(1)});
    var_object* raw = list.__iter__();
    EXPECT_EQ(raw->_refs, 0);
    var it(raw);
    EXPECT_EQ(it.__type__(), -1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(it.__len__(), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(var_get_errstr(), "TypeError: 'invalid' object does not support '__len__'");

    var nothing(var().__iter__());
    var item(7);
    EXPECT_FALSE(nothing.__next__(item));
    EXPECT_EQ(item.__num__(), 7);  // untouched
}

TEST(VarIter, ElementsAreSharedAndStoredByTheAssignmentRule) {
    var inner = make_list({});
    var list = make_list({inner, var(3)});
    var it(list.__iter__());
    var item;
    ASSERT_TRUE(it.__next__(item));
    EXPECT_EQ(item._obj, inner._obj);

    // An item handle that already holds an equal value keeps its own object.
    var mine(3);
    var_object* own = mine._obj;
    ASSERT_TRUE(it.__next__(mine));
    EXPECT_EQ(mine._obj, own);

    var dict(4, 0);
    dict["k"] = inner;
    var dit(dict.__iter__());
    var key, value;
    ASSERT_TRUE(dit.__pair__(key, value));
    EXPECT_EQ(value._obj, inner._obj);
}

TEST(VarIter, IteratorKeepsItsContainerAlive) {
    var it;
    {
        var list = make_list({var("a"), var("b")});
        it.__init__(list.__iter__());
    }
    var item;
    ASSERT_TRUE(it.__next__(item));
    EXPECT_EQ(item.__str__(), "a");
    ASSERT_TRUE(it.__next__(item));
    EXPECT_EQ(item.__str__(), "b");
    EXPECT_FALSE(it.__next__(item));

    var dit;
    {
        var dict(4, 0);
        dict["x"] = var(1);
        dit.__init__(dict.__iter__());
    }
    ASSERT_TRUE(dit.__next__(item));
    EXPECT_EQ(item.__str__(), "x");

    var sit;
    {
        var s("q");
        sit.__init__(s.__iter__());
    }
    ASSERT_TRUE(sit.__next__(item));
    EXPECT_EQ(item.__num__(), 'q');
}

TEST(VarIter, ListShrinkingDuringTheWalkEndsIt) {
    var list = make_list({var(1), var(2), var(3)});
    var it(list.__iter__());
    var item;
    ASSERT_TRUE(it.__next__(item));
    list.__del__(var(0));
    list.__del__(var(0));
    EXPECT_FALSE(it.__next__(item));  // position 1 is past the one element left
    EXPECT_EQ(item.__num__(), 1);
}

TEST(VarIter, DictEntryRemovedDuringTheWalk) {
    var dict(4, 0);
    for (const char* k : {"a", "b", "c", "d"}) dict[k] = var(k);
    var it(dict.__iter__());
    var item;
    ASSERT_TRUE(it.__next__(item));
    EXPECT_EQ(item.__str__(), "a");
    // Remove the entry the iterator would visit next, and the one it just reported.
    dict.__del__(var("b"));
    dict.__del__(var("a"));
    Strings rest;
    while (it.__next__(item)) rest.push_back(item.__str__());
    EXPECT_EQ(rest, (Strings{"c", "d"}));
}

// Entries added behind the walk's place are not visited, those ahead of it are; after a removal
// the walk goes on after the key it reported last. Built entry by entry or decoded at once alike.
TEST(VarIter, DictEntriesAddedDuringTheWalk) {
    for (bool decoded : {false, true}) {
        var dict(4, 0);
        if (decoded) {
            ASSERT_EQ(json_decode(dict, "{\"e\":0,\"a\":0,\"c\":0}", 19), 0);
        } else {
            for (const char* k : {"e", "a", "c"}) dict[k] = var(0);
        }
        var it(dict.__iter__());
        var item;
        ASSERT_TRUE(it.__next__(item));
        EXPECT_EQ(item.__str__(), "a");
        dict["b"] = var(1);
        dict["d"] = var(1);
        for (int i = 0; i < 40; i++) dict[("f" + std::to_string(10 + i)).c_str()] = var(i);  // the array grows
        ASSERT_TRUE(it.__next__(item));
        EXPECT_EQ(item.__str__(), "c") << decoded;
        ASSERT_TRUE(it.__next__(item));
        EXPECT_EQ(item.__str__(), "d") << decoded;
        dict["c1"] = var(1);  // behind
        dict.__del__(var("e"));
        dict["d0"] = var(1);  // behind the place too, but the removal makes the walk look again
        Strings rest;
        while (it.__next__(item)) rest.push_back(item.__str__());
        ASSERT_EQ(rest.size(), 41u) << decoded;
        EXPECT_EQ(rest[0], "d0");
        EXPECT_EQ(rest[1], "f10");
        EXPECT_EQ(rest[40], "f49");
    }
    // Added before the first step, in front of the first entry: not visited.
    var dict(4, 0);
    dict["b"] = var(1);
    var it(dict.__iter__());
    dict["a"] = var(1);
    Strings seen;
    for (var item; it.__next__(item);) seen.push_back(item.__str__());
    EXPECT_EQ(seen, (Strings{"b"}));
}

TEST(VarIter, DictEmptiedDuringTheWalk) {
    var dict(4, 0);
    dict["a"] = var(1);
    dict["b"] = var(2);
    var it(dict.__iter__());
    dict.__del__(var("a"));
    dict.__del__(var("b"));
    var item;
    EXPECT_FALSE(it.__next__(item));
}

TEST(VarIter, StringReinitialisedDuringTheWalk) {
    var s("abcdef");
    var it(s.__iter__());
    var item;
    ASSERT_TRUE(it.__next__(item));
    s._obj->__init__(std::string("x"));  // shorter now: the walk ends instead of reading past it
    EXPECT_FALSE(it.__next__(item));
}

}  // namespace
