// The value handle and the six value kinds: text, numbers, equality, ordering, arithmetic,
// the assignment rule, list indices, dict keys, slicing and the reported errors.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <pthread.h>
#include <atomic>
#include <string>
#include <thread>

#include "ryn_var.h"

namespace {

var make_list(std::initializer_list<var> items) {
    var list(3, 0);
    for (const var& item : items) list_append(list, item);
    return list;
}

// Runs f with the log captured; returns what was logged.
template <class F>
std::string logged(F f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

std::string type_error(const char* kind, const char* op) {
    return std::string("TypeError: '") + kind + "' object does not support '" + op + "'";
}

TEST(VarNumberText, Rules) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {3, "3"},
        {-0.0, "0"},
        {2.5, "2.5"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.333333"},
        {1e-7, "0.0"},
        {-1e-7, "-0.0"},
        {1e10, "10000000000.0"},
        {2147483648.0, "2147483648.0"},
        {-2147483648.0, "-2147483648"},
        {2147483647.0, "2147483647"},
        {-2147483649.0, "-2147483649.0"},
        {-2.5, "-2.5"},
        {100.25, "100.25"},
        {0.000001, "0.000001"},
        {2.0 / 3.0, "0.666667"},
        {1e15 + 0.5, "1000000000000000.5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(var(c.value).__str__(), c.text) << c.value;
        EXPECT_EQ(std::string(var(c.value)), c.text) << c.value;
    }
}

// Six decimals are rounded from the exact binary value, ties to even, as printf rounds them.
TEST(VarNumberText, SixDecimalsRoundAsPrintfDoes) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {1.0 / 128, "0.007812"},     // 7812.5 millionths exactly: down to even
        {3.0 / 128, "0.023438"},     // 23437.5: up to even
        {-5.0 / 128, "-0.039062"},   // 39062.5: down to even
        {4.9406564584124654e-324, "0.0"},  // the smallest subnormal
        {-2147483647.75, "-2147483647.75"},
        {1073741823.9999995, "1073741824.0"},  // rounds up into the whole part
    };
    for (const Case& c : cases) EXPECT_EQ(var_number_text(c.value), c.text) << c.value;
    // Against printf itself over many values of every magnitude below 2^31.
    unsigned seed = 7;
    for (int i = 0; i < 200000; i++) {
        seed = seed * 1103515245u + 12345u;
        double mantissa = double(seed >> 8) / double(1 << 24);
        seed = seed * 1103515245u + 12345u;
        double value = std::ldexp(mantissa, int(seed >> 16) % 60 - 28) * ((seed & 1) ? -1 : 1);
        if (i % 4 == 0) value = std::round(value * 1024) / 1024;  // binary fractions, ties among them
        char printed[512];
        snprintf(printed, sizeof printed, "%f", value);
        std::string expected = printed;
        while (expected.size() > 2 && expected.back() == '0' && expected[expected.size() - 2] != '.') expected.pop_back();
        if (value == std::trunc(value) && std::fabs(value) <= 2147483647.0) continue;  // whole numbers: "%ld"
        ASSERT_EQ(var_number_text(value), expected) << std::hexfloat << value;
    }
}

TEST(VarNumberText, NonFiniteNumbersGiveText) {
    EXPECT_EQ(var(std::numeric_limits<double>::infinity()).__str__(), "inf");
    EXPECT_EQ(var(-std::numeric_limits<double>::infinity()).__str__(), "-inf");
    EXPECT_NE(var(std::nan("")).__str__().find("nan"), std::string::npos);
}

// A locale with a decimal comma: an installed one, else one compiled into a temporary folder.
const char* comma_locale(std::string& made_folder) {
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
    for (const char* name : names)
        if (setlocale(LC_NUMERIC, name)) return name;
    char folder[] = "/tmp/var_locale_XXXXXX";
    if (!mkdtemp(folder)) return nullptr;
    made_folder = folder;
    std::string command = std::string("localedef -c -i de_DE -f UTF-8 ") + folder + "/de_DE.UTF-8 >/dev/null 2>&1";
    if (std::system(command.c_str()) == -1) return nullptr;
    setenv("LOCPATH", folder, 1);
    return setlocale(LC_NUMERIC, "de_DE.UTF-8") ? "de_DE.UTF-8" : nullptr;
}

// A comma locale must change neither the text of numbers nor how strings are read as numbers.
TEST(VarNumberText, IndependentOfLocale) {
    std::string made_folder;
    const char* name = comma_locale(made_folder);
    struct Cleanup {
        std::string& folder;
        ~Cleanup() {
            setlocale(LC_NUMERIC, "C");
            if (!folder.empty()) std::filesystem::remove_all(folder);
        }
    } cleanup{made_folder};
    if (!name) GTEST_SKIP() << "no locale with a decimal comma is available";
    char probe[16];
    snprintf(probe, sizeof(probe), "%.1f", 2.5);
    ASSERT_STREQ(probe, "2,5") << name;  // the locale really is in force
    EXPECT_EQ(var(2.5).__str__(), "2.5");
    EXPECT_EQ(var(1.0 / 3.0).__str__(), "0.333333");
    EXPECT_EQ(var(1e10).__str__(), "10000000000.0");
    EXPECT_EQ(var("2.75").__num__(), 2.75);
    EXPECT_EQ(var(1).__add__(var("0.5")).__num__(), 1.5);
    EXPECT_EQ(var("a").__add__(var(0.5)).__str__(), "a0.5");
}

TEST(VarKinds, CodesAndNames) {
    struct Case {
        var value;
        int code;
    } cases[] = {
        {var(), 0}, {var(1.5), 1}, {var("x"), 2}, {var(3, 0), 3}, {var(4, 0), 4}, {var(true), 5},
        {var().__copy__(), 0}, {var(new var_object()), -1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.value.__type__(), c.code);

    const char* names[] = {"none", "number", "string", "list", "dict", "bool"};
    for (int i = 0; i < 6; i++) EXPECT_STREQ(var_typename(i), names[i]);
    EXPECT_STREQ(var_typename(-1), "invalid");
    EXPECT_STREQ(var_typename(6), "invalid");
}

TEST(VarKinds, TextNumberAndTruth) {
    var list = make_list({var(1)});
    var dict(4, 0);
    struct Case {
        var value;
        std::string text;
        double number;
        bool truth;
    } cases[] = {
        {var(), "", 0, false},
        {var().__copy__(), "", 0, false},
        {var(0), "0", 0, false},
        {var(-2), "-2", -2, true},
        {var(std::nan("")), "", 0, true},  // text checked above; NaN is not 0, so true
        {var(""), "", 0, false},
        {var("12.5abc"), "12.5abc", 12.5, true},
        {var("  7"), "  7", 7, true},
        {var("abc"), "abc", 0, true},
        {var(true), "True", 1, true},
        {var(false), "False", 0, false},
        {var(3, 0), "", 0, false},
        {list, "", 0, true},
        {dict, "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.__str__());
        if (c.value.__type__() != 3 && c.value.__type__() != 4 && !c.text.empty()) {
            EXPECT_EQ(c.value.__str__(), c.text);
        }
        if (!std::isnan(c.value.__num__())) {
            EXPECT_EQ(c.value.__num__(), c.number);
        }
        EXPECT_EQ(c.value.__bool__(), c.truth);
        EXPECT_EQ(bool(c.value), c.truth);
    }
    char expected[64];
    snprintf(expected, sizeof(expected), "<list instance at %p>", static_cast<void*>(list._obj));
    EXPECT_EQ(list.__str__(), expected);
    snprintf(expected, sizeof(expected), "<dict instance at %p>", static_cast<void*>(dict._obj));
    EXPECT_EQ(dict.__str__(), expected);
}

TEST(VarKinds, Conversions) {
    EXPECT_EQ(int(var(2.9)), 2);
    EXPECT_EQ(int(var(-2.9)), -2);
    EXPECT_EQ(int(var()), 0);
    EXPECT_EQ(int(var("42")), 42);
    EXPECT_EQ(int(var(std::nan(""))), 0);
    EXPECT_EQ(int(var(1e20)), 2147483647);  // saturates instead of overflowing
    EXPECT_EQ(int(var(-1e20)), -2147483647 - 1);
    EXPECT_EQ(double(var(true)), 1.0);
    EXPECT_EQ(float(var(0.5)), 0.5f);
    EXPECT_EQ(std::string(var()), "");
    EXPECT_FALSE(bool(var()));
}

TEST(VarEquality, AcrossKinds) {
    var list = make_list({});
    var dict(4, 0);
    struct Case {
        var left, right;
        bool equal;
    } cases[] = {
        {var(1), var(1), true},
        {var(1), var(1.0), true},
        {var(1), var(true), false},
        {var(1), var("1"), false},
        {var(std::nan("")), var(std::nan("")), false},
        {var("abc"), var("abc"), true},
        {var("abc"), var("abd"), false},
        {var(std::string("a\0b", 3)), var(std::string("a\0c", 3)), false},
        {var(""), var(), false},
        {var(true), var(true), true},
        {var(true), var(1), false},
        {var(false), var(false), true},
        {list, list, true},
        {make_list({}), make_list({}), false},
        {dict, dict, true},
        {var(4, 0), var(4, 0), false},
        {var(), var(), true},
        {var(), var().__copy__(), true},
        {var().__copy__(), var(), true},
        {var().__copy__(), var().__copy__(), true},
        {var(), var(0), false},
        {var(0), var(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.left.__eq__(c.right), c.equal) << c.left.__str__() << " == " << c.right.__str__();
    EXPECT_TRUE(var("abc") == "abc");
    EXPECT_FALSE(var(1) == "1");
}

TEST(VarOrdering, AcrossKinds) {
    var list = make_list({});
    var dict(4, 0);
    bool list_first = reinterpret_cast<uintptr_t>(list._obj) < reinterpret_cast<uintptr_t>(dict._obj);
    struct Case {
        var left, right;
        bool less;
    } cases[] = {
        {var(1), var(2), true},
        {var(2), var(1), false},
        {var(1), var(1), false},
        {var(3), var("a"), true},    // kind 1 before kind 2
        {var("a"), var(3), false},   // "a" sorts after "3"
        {var(5), var("1"), true},    // by kind
        {var("1"), var(5), true},    // by text
        {var(-1), var(), true},      // empty counts as 0
        {var(1), var(), false},      // kind 1 > 0: compared with 0
        {var(0), var(true), true},   // kind 1 < 5
        {var("B"), var("a"), true},
        {var("a"), var("ab"), true},
        {var("ab"), var("a"), false},
        {var(std::string("\x7f")), var(std::string("\x80")), true},  // bytes are unsigned
        {var("abc"), var(4, 0), true},
        {var(true), var(false), false},
        {var(false), var(true), false},
        {var(), var(1), false},
        {var().__copy__(), var(1), false},
        {list, var(4, 0), true},  // kind 3 < 4
        {list, dict, true},
        {dict, list, !list_first},
        {list, list, false},
        {list, var(), false},  // address against 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.left.__lt__(c.right), c.less) << c.left.__str__() << " < " << c.right.__str__();
}

TEST(VarArithmetic, MixedKinds) {
    struct Case {
        var result;
        int kind;
        std::string text;
    } cases[] = {
        {var(1).__add__(var("2")), 1, "3"},
        {var("1").__add__(var(2)), 2, "12"},
        {var("a").__add__(var(1)), 2, "a1"},
        {var("a").__add__(var(true)), 2, "aTrue"},
        {var("a").__add__(var()), 2, "a"},
        {var("a").__add__(var(2.5)), 2, "a2.5"},
        {var(7).__sub__(var(2)), 1, "5"},
        {var(2).__sub__(var(7)), 1, "-5"},
        {var(3).__mul__(var("1.5")), 1, "4.5"},
        {var(1).__div__(var(4)), 1, "0.25"},
        {var(1).__div__(var(0)), 1, "inf"},
        {var(-1).__div__(var()), 1, "-inf"},
        {var(1).__add__(var(true)), 1, "2"},
        {var(1).__add__(var(3, 0)), 1, "1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result.__type__(), c.kind) << c.text;
        EXPECT_EQ(c.result.__str__(), c.text);
    }
    EXPECT_TRUE(std::isnan(var(0).__div__(var(0)).__num__()));
}

TEST(VarArithmetic, ResultsAreNewObjects) {
    var a(2);
    var sum = a.__add__(var(0));
    EXPECT_NE(sum._obj, a._obj);
    EXPECT_EQ(a.__num__(), 2);
    var s("x");
    var t = s.__add__(var(""));
    EXPECT_NE(t._obj, s._obj);
}

TEST(VarArithmetic, ListConcatenationSharesElements) {
    var inner = make_list({});
    var a = make_list({var(1), inner});
    var b = make_list({var("x")});
    var sum = a.__add__(b);
    ASSERT_EQ(sum.__len__(), 3);
    EXPECT_EQ(sum[1]._obj, inner._obj);
    EXPECT_EQ(sum[2]._obj, b[0]._obj);
    EXPECT_EQ(a.__len__(), 2);

    std::string log = logged([&] { EXPECT_EQ(a.__add__(var("x")).__type__(), 0); });
    EXPECT_EQ(var_get_errstr(), "TypeError: can only concatenate list to list");
    EXPECT_NE(log.find("TypeError: can only concatenate list to list\n"), std::string::npos);
}

// Every unsupported combination logs the TypeError with the kind and operation and records it.
TEST(VarErrors, UnsupportedOperations) {
    var none_object = var().__copy__();
    struct Case {
        var value;
        const char* kind;
    } cases[] = {
        {var(), "none"}, {none_object, "none"}, {var(5), "number"}, {var(true), "bool"},
        {var(new var_object()), "invalid"},
    };
    for (Case& c : cases) {
        struct Op {
            const char* name;
            std::function<void()> call;
        } ops[] = {
            {"__get__", [&] { c.value.__get__(var(0)); }},
            {"__set__", [&] { c.value.__set__(var(0), var(1)); }},
            {"__has__", [&] { EXPECT_FALSE(c.value.__has__(var(0))); }},
            {"__del__", [&] { c.value.__del__(var(0)); }},
            {"__len__", [&] { EXPECT_EQ(c.value.__len__(), 0); }},
            {"__slice__", [&] { EXPECT_EQ(c.value.__slice__(0, 1).__type__(), 0); }},
            {"__mul__", [&] { EXPECT_EQ(c.value.__mul__(var(2))._obj, nullptr); }},
            {"__div__", [&] { EXPECT_EQ(c.value.__div__(var(2))._obj, nullptr); }},
        };
        for (Op& op : ops) {
            if (c.value.__type__() == 1 && (std::string(op.name) == "__mul__" || std::string(op.name) == "__div__"))
                continue;
            var_get_errstr() = "";
            std::string log = logged(op.call);
            std::string message = type_error(c.kind, op.name);
            EXPECT_EQ(var_get_errstr(), message);
            // "[ryn_var.cpp:<op>:<line>] <path>:<line>: <message>\n"
            EXPECT_NE(log.find(std::string("[ryn_var.cpp:") + op.name + ":"), std::string::npos) << log;
            EXPECT_NE(log.find("ryn_var.cpp:"), std::string::npos);
            EXPECT_NE(log.find(": " + message + "\n"), std::string::npos) << log;
        }
    }
    struct Other {
        var value;
        const char* kind;
        const char* op;
        std::function<void(var&)> call;
    } others[] = {
        {var("s"), "string", "__get__", [](var& v) { v.__get__(var(0)); }},
        {var("s"), "string", "__set__", [](var& v) { v.__set__(var(0), var(1)); }},
        {var("s"), "string", "__del__", [](var& v) { v.__del__(var(0)); }},
        {var("s"), "string", "__sub__", [](var& v) { v.__sub__(var(1)); }},
        {var("s"), "string", "__mul__", [](var& v) { v.__mul__(var(2)); }},
        {var(3, 0), "list", "__sub__", [](var& v) { v.__sub__(var(1)); }},
        {var(4, 0), "dict", "__slice__", [](var& v) { v.__slice__(0, 1); }},
        {var(4, 0), "dict", "__add__", [](var& v) { v.__add__(var(4, 0)); }},
        {var(true), "bool", "__add__", [](var& v) { EXPECT_EQ(v.__add__(var(1))._obj, nullptr); }},
        {var(), "none", "__add__", [](var& v) { v.__add__(var(1)); }},
        {var(), "none", "__sub__", [](var& v) { v.__sub__(var(1)); }},
    };
    for (Other& o : others) {
        logged([&] { o.call(o.value); });
        EXPECT_EQ(var_get_errstr(), type_error(o.kind, o.op));
    }
}

TEST(VarErrors, SuccessDoesNotClearLastError) {
    logged([] { var(5).__len__(); });
    EXPECT_EQ(var_get_errstr(), type_error("number", "__len__"));
    EXPECT_EQ(var("abc").__len__(), 3);
    EXPECT_EQ(var_get_errstr(), type_error("number", "__len__"));
}

TEST(VarErrors, IndexOnEmptyHandleReturnsSharedNone) {
    var empty;
    var* slot = nullptr;
    std::string log = logged([&] { slot = &empty["x"]; });
    EXPECT_EQ(empty._obj, nullptr);
    EXPECT_EQ(slot, &_var_none_tmp());
    EXPECT_EQ(var_get_errstr(), type_error("none", "__get__"));
    EXPECT_NE(log.find(type_error("none", "__get__")), std::string::npos);

    // A write into the shared slot is undone by the next failed lookup.
    *slot = var(9);
    EXPECT_EQ(_var_none_tmp().__type__(), 0);
    *slot = var(9);
    var* again = nullptr;
    logged([&] { again = &var(5)[0]; });
    EXPECT_EQ(again, slot);
    EXPECT_EQ(again->_obj, nullptr);
}

TEST(VarAssignment, Rule) {
    // Equal value of the same kind: the left keeps its own object.
    var lhs(1);
    var_object* own = lhs._obj;
    var rhs(1);
    lhs = rhs;
    EXPECT_EQ(lhs._obj, own);
    EXPECT_EQ(own->_refs, 1);

    // Different kind: the left shares the right's object.
    var yes(true);
    lhs = yes;
    EXPECT_EQ(lhs._obj, yes._obj);
    EXPECT_EQ(yes._obj->_refs, 2);

    struct Case {
        var left, right;
        bool keeps_left;
    } cases[] = {
        {var("a"), var("a"), true},
        {var("a"), var("b"), false},
        {var(true), var(true), true},
        {var(1), var("1"), false},
        {var(std::nan("")), var(std::nan("")), false},
        {var(3, 0), var(3, 0), false},
        {var(4, 0), var(4, 0), false},
        {var().__copy__(), var(), true},
        {var().__copy__(), var().__copy__(), true},
        {var(1), var(), false},
    };
    for (Case& c : cases) {
        var_object* before = c.left._obj;
        c.left = c.right;
        if (c.keeps_left) {
            EXPECT_EQ(c.left._obj, before) << c.right.__str__();
        } else {
            EXPECT_EQ(c.left._obj, c.right._obj) << c.right.__str__();
        }
    }

    // An empty left stays empty for none; and then it equals the none object.
    var empty;
    var none_object = var().__copy__();
    empty = none_object;
    EXPECT_EQ(empty._obj, nullptr);
    EXPECT_TRUE(empty.__eq__(none_object));
    empty = var();
    EXPECT_EQ(empty._obj, nullptr);
}

TEST(VarAssignment, ElementStoresFollowTheRule) {
    var list = make_list({var(1), var("a")});
    var_object* first = list[0]._obj;
    list.__set__(var(0), var(1));
    EXPECT_EQ(list[0]._obj, first);
    list[0] = var(1.0);
    EXPECT_EQ(list[0]._obj, first);
    var two(2);
    list[0] = two;
    EXPECT_EQ(list[0]._obj, two._obj);

    var dict(4, 0);
    dict["k"] = var("v");
    var_object* stored = dict["k"]._obj;
    dict.__set__(var("k"), var("v"));
    EXPECT_EQ(dict["k"]._obj, stored);
}

TEST(VarAssignment, FromAnElementOfTheLeftValue) {
    // The right side lives only inside the left's container: it must survive the rebinding.
    var outer = make_list({make_list({var("kept")})});
    var holder = outer;
    outer.__destroy__();
    holder = holder[0];
    holder = holder[0];
    EXPECT_EQ(holder.__str__(), "kept");
}

TEST(VarHandle, ReferenceCounts) {
    var a(1.5);
    EXPECT_EQ(a._obj->_refs, 1);
    {
        var b = a;
        EXPECT_EQ(a._obj->_refs, 2);
        EXPECT_EQ(b._obj, a._obj);
    }
    EXPECT_EQ(a._obj->_refs, 1);

    var_object* fresh = a._obj->__copy__();
    EXPECT_EQ(fresh->_refs, 0);
    var taken(fresh);
    EXPECT_EQ(fresh->_refs, 1);

    var copy = a.__copy__();
    EXPECT_NE(copy._obj, a._obj);
    EXPECT_EQ(copy._obj->_refs, 1);
    EXPECT_EQ(copy.__num__(), 1.5);

    // Re-initialising with the held object keeps it.
    var_object* held = taken._obj;
    taken.__init__(held);
    EXPECT_EQ(taken._obj, held);
    EXPECT_EQ(held->_refs, 1);

    taken.__destroy__();
    EXPECT_EQ(taken._obj, nullptr);
    EXPECT_EQ(var(static_cast<var_object*>(nullptr))._obj, nullptr);
}

TEST(VarHandle, InitReplacesOnlyThisHandle) {
    var a(1);
    var b = a;
    a.__init__(std::string("text"));
    EXPECT_EQ(a.__type__(), 2);
    EXPECT_EQ(b.__num__(), 1);
    a.__init__(true);
    EXPECT_EQ(a.__str__(), "True");
    a.__init__(2.5);
    EXPECT_EQ(a.__str__(), "2.5");

    // The objects' own re-initialisation changes them in place.
    var n(1);
    n._obj->__init__(4.0);
    EXPECT_EQ(n.__num__(), 4);
    var flag(false);
    flag._obj->__init__(0.5);
    EXPECT_TRUE(flag.__bool__());
    var s("a");
    s._obj->__init__(std::string("b"));
    EXPECT_EQ(s.__str__(), "b");
}

TEST(VarHandle, CopyIsShallow) {
    var inner = make_list({});
    var list = make_list({var(1), inner});
    var copy = list.__copy__();
    EXPECT_NE(copy._obj, list._obj);
    EXPECT_EQ(copy[1]._obj, inner._obj);
    list_append(copy, var(3));
    EXPECT_EQ(list.__len__(), 2);

    var dict(4, 0);
    dict["a"] = inner;
    var dict_copy = dict.__copy__();
    EXPECT_NE(dict_copy._obj, dict._obj);
    EXPECT_EQ(dict_copy["a"]._obj, inner._obj);

    EXPECT_EQ(var("abc").__copy__().__str__(), "abc");
    EXPECT_EQ(var(true).__copy__().__type__(), 5);
    EXPECT_EQ(var().__copy__().__type__(), 0);
    EXPECT_NE(var().__copy__()._obj, nullptr);
}

TEST(VarList, IndexRule) {
    var list = make_list({var(10), var(20), var(30)});
    struct Case {
        var index;
        int expected;  // 0 means out of range
    } cases[] = {
        {var(0), 10}, {var(-1), 30}, {var("1"), 20}, {var(1.9), 20}, {var(-1.5), 30}, {var(true), 20},
        {var(), 10},  {var(-3), 10}, {var(3), 0},    {var(-4), 0},   {var(1e300), 0}, {var(std::nan("")), 0},
    };
    for (const Case& c : cases) {
        var_get_errstr() = "";
        var got;
        logged([&] { got = list.__get__(c.index); });
        if (c.expected) {
            EXPECT_EQ(got.__num__(), c.expected) << c.index.__str__();
            EXPECT_EQ(var_get_errstr(), "");
        } else {
            EXPECT_EQ(got._obj, nullptr) << c.index.__str__();
            EXPECT_EQ(var_get_errstr(), "IndexError: list index out of range");
        }
    }
}

TEST(VarList, SetAndDelete) {
    var list = make_list({var(10), var(20), var(30)});
    list.__set__(var(-1), var("z"));
    EXPECT_EQ(list[2].__str__(), "z");
    logged([&] { list.__set__(var(3), var(1)); });
    EXPECT_EQ(var_get_errstr(), "IndexError: list assignment index out of range");
    EXPECT_EQ(list.__len__(), 3);  // a list never grows through __set__

    var keep = list;
    list.__del__(var(0));
    ASSERT_EQ(keep.__len__(), 2);
    EXPECT_EQ(keep[0].__num__(), 20);
    EXPECT_EQ(keep[1].__str__(), "z");

    std::string log = logged([&] { list.__del__(var(5)); });
    EXPECT_EQ(list.__len__(), 2);
    EXPECT_EQ(var_get_errstr(), "IndexError: list assignment index out of range");
    EXPECT_NE(log.find(":_pop:"), std::string::npos) << log;

    // Removal keeps each remaining element's own object, even next to an equal one.
    var a(1), b(1), c(1);
    var same = make_list({a, b, c});
    same.__del__(var(0));
    EXPECT_EQ(same[0]._obj, b._obj);
    EXPECT_EQ(same[1]._obj, c._obj);
    EXPECT_EQ(a._obj->_refs, 1);
}

TEST(VarList, Membership) {
    var inner = make_list({});
    var list = make_list({var(1), var("a"), var(), inner});
    struct Case {
        var item;
        bool found;
    } cases[] = {
        {var(1), true},  {var("1"), false}, {var(true), false}, {var("a"), true},
        {var(), true},   {var().__copy__(), true}, {inner, true}, {make_list({}), false},
    };
    for (const Case& c : cases) EXPECT_EQ(list.__has__(c.item), c.found) << c.item.__str__();
    EXPECT_FALSE(make_list({var(1)}).__has__(var()));
}

TEST(VarDict, KeyRule) {
    var dict(4, 0);
    dict.__set__(var("1"), var("one"));
    EXPECT_EQ(dict.__get__(var(1)).__str__(), "one");
    EXPECT_TRUE(dict.__has__(var(1)));

    dict.__set__(var(1.5), var("a"));
    dict.__set__(var(true), var("b"));
    dict.__set__(var(), var("c"));
    EXPECT_TRUE(dict.__has__(var("1.5")));
    EXPECT_TRUE(dict.__has__(var("True")));
    EXPECT_TRUE(dict.__has__(var("")));
    var list_key = make_list({});
    dict.__set__(list_key, var("d"));
    EXPECT_TRUE(dict.__has__(var(list_key.__str__())));
    EXPECT_EQ(dict.__len__(), 5);

    // Reading a missing key inserts it with none.
    EXPECT_FALSE(dict.__has__(var("x")));
    EXPECT_EQ(dict["x"]._obj, nullptr);
    EXPECT_TRUE(dict.__has__(var("x")));
    EXPECT_EQ(dict.__len__(), 6);

    dict.__del__(var("x"));
    EXPECT_FALSE(dict.__has__(var("x")));
    std::string log = logged([&] { dict.__del__(var("x")); });
    EXPECT_EQ(var_get_errstr(), "dict::__del__:KeyError");
    EXPECT_NE(log.find(":__del__:"), std::string::npos);
    EXPECT_EQ(dict.__len__(), 5);

    EXPECT_FALSE(var(4, 0).__bool__());
    EXPECT_TRUE(dict.__bool__());
}

TEST(VarDict, ElementReferencesSurviveOtherChanges) {
    var dict(4, 0);
    var& kept = dict["m"];
    kept = var(7);
    for (int i = 0; i < 100; i++) dict[std::to_string(i).c_str()] = var(i);
    dict.__del__(var("5"));
    EXPECT_EQ(&dict["m"], &kept);
    EXPECT_EQ(kept.__num__(), 7);
}

// Keys walk in bytewise unsigned order whatever order they came in, among keys alike in their
// first eight bytes, with NUL bytes inside and long ones; storing again keeps one entry.
TEST(VarDict, KeysInByteOrderThroughInsertsAndErases) {
    const std::string nul_a("abcdefgh\0a", 10), nul("abcdefgh\0", 9);
    const std::vector<std::string> given = {
        "section_1_1", "b", "abcdefghij", nul_a, "", "section_1_0", "\xC3\xA9", "abcdefgh", nul,
        "a_rather_long_key_past_fifteen_bytes", "a_rather_long_key_past_fifteen_bytez", "B", "abcdefghi", "ab",
    };
    const std::vector<std::string> order = {
        "", "B", "a_rather_long_key_past_fifteen_bytes", "a_rather_long_key_past_fifteen_bytez", "ab",
        "abcdefgh", nul, nul_a, "abcdefghi", "abcdefghij", "b", "section_1_0", "section_1_1", "\xC3\xA9",
    };
    var dict(4, 0);
    for (size_t i = 0; i < given.size(); i++) dict.__set__(var(given[i]), var(int(i)));
    dict.__set__(var(std::string("b")), var("again"));  // overwritten, not added
    std::vector<std::string> walked;
    for (const auto& entry : static_cast<_var_dict*>(dict._obj)->items) walked.push_back(entry.first);
    EXPECT_EQ(walked, order);
    EXPECT_EQ(dict.__len__(), int(order.size()));
    EXPECT_EQ(dict.__get__(var(std::string("b"))).__str__(), "again");
    EXPECT_EQ(dict.__get__(var(nul)).__num__(), 8);
    EXPECT_EQ(dict.__get__(var(nul_a)).__num__(), 3);

    for (const std::string& gone : {std::string("abcdefgh"), nul_a, std::string(""), std::string("\xC3\xA9")})
        dict.__del__(var(gone));
    EXPECT_FALSE(dict.__has__(var(nul_a)));
    EXPECT_TRUE(dict.__has__(var(nul)));
    walked.clear();
    for (const auto& entry : static_cast<_var_dict*>(dict._obj)->items) walked.push_back(entry.first);
    EXPECT_EQ(walked, (std::vector<std::string>{"B", "a_rather_long_key_past_fifteen_bytes",
                                                "a_rather_long_key_past_fifteen_bytez", "ab", nul, "abcdefghi",
                                                "abcdefghij", "b", "section_1_0", "section_1_1"}));
}

TEST(VarSlice, StringsAndLists) {
    struct Case {
        int start, end;
        const char* text;
    } cases[] = {
        {1, 3, "el"}, {-3, 100, "llo"}, {-100, 2, "he"}, {0, 5, "hello"}, {0, -1, "hell"},
        {2, 2, ""},   {4, 1, ""},       {7, 9, ""},      {-100, -90, ""},
    };
    var hello("hello");
    var list = make_list({var("h"), var("e"), var("l"), var("l"), var("o")});
    for (const Case& c : cases) {
        EXPECT_EQ(hello.__slice__(c.start, c.end).__str__(), c.text) << c.start << "," << c.end;
        var part = list.__slice__(c.start, c.end);
        ASSERT_EQ(part.__type__(), 3);
        EXPECT_EQ(str_join("", part).__str__(), c.text) << c.start << "," << c.end;
    }
    var part = list.__slice__(1, 2);
    EXPECT_EQ(part[0]._obj, list[1]._obj);
    EXPECT_NE(part._obj, list._obj);
}

TEST(VarString, MembershipAndLength) {
    struct Case {
        var text, item;
        bool found;
    } cases[] = {
        {var(""), var(""), true},     {var("abc"), var(1), false}, {var("a1b"), var(1), true},
        {var("abc"), var("bc"), true}, {var("abc"), var("cb"), false}, {var("aTrue"), var(true), true},
        {var("x"), var(), true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text.__has__(c.item), c.found) << c.text.__str__();
    EXPECT_EQ(var(std::string("a\0b", 3)).__len__(), 3);
}

// Torn down on a thread with a small stack: a recursive teardown would overflow it.
TEST(VarHandle, DeeplyNestedValueIsFreedWithoutRecursion) {
    var* root = new var(3, 0);
    var cursor = *root;
    for (int i = 0; i < 100000; i++) {
        var next(3, 0);
        list_append(cursor, next);
        cursor = next;
    }
    cursor.__destroy__();

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 1 << 20);
    pthread_t thread;
    auto destroy = [](void* value) -> void* {
        delete static_cast<var*>(value);
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, destroy, root), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// Threads that each build and free their own nested values (the web host's request workers) do
// not share the teardown's queue.
TEST(VarHandle, ThreadsFreeTheirOwnNestedValuesAtOnce) {
    std::vector<std::thread> threads;
    std::atomic<int> sizes{0};
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([&] {
            for (int round = 0; round < 2000; round++) {
                var body(4, 0);
                body["valid"] = var(4, 0);
                body["valid"]["r"] = make_list({var(1), make_list({var(2)}), var(4, 0)});
                body["list"] = make_list({make_list({}), make_list({var("x")})});
                sizes += body.__len__();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(sizes, 8 * 2000 * 2);
}

}  // namespace
