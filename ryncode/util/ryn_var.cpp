// The dynamic value `var`: handles, the six value kinds, error reporting, iteration,
// and the list and string helpers with the list/dict builder.
#include "ryn_var.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <pthread.h>

#include <atomic>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "ryn_log.h"

// ---------------------------------------------------------------------------------------------
// Errors, statics, text of numbers

std::string& var_get_errstr() {
    // Never destroyed, so values released during static destruction can still report.
    static std::string* last_error = new std::string();
    return *last_error;
}

static void _var_report(const char* file, int line, const char* op, const std::string& message) {
    _ryn_iprintf(file, line, op, 0, "%s:%d: %s\n", file, line, message.c_str());
    var_get_errstr() = message;
}

#define _VAR_FAIL(op, message) _var_report(__FILE__, __LINE__, op, message)

const char* var_typename(int code) {
    switch (code) {
    case 0: return "none";
    case 1: return "number";
    case 2: return "string";
    case 3: return "list";
    case 4: return "dict";
    case 5: return "bool";
    default: return "invalid";
    }
}

static void _var_unsupported(const char* file, int line, int type, const char* op) {
    char message[128];
    snprintf(message, sizeof(message), "TypeError: '%s' object does not support '%s'", var_typename(type), op);
    _var_report(file, line, op, message);
}

#define _VAR_UNSUPPORTED(type, op) _var_unsupported(__FILE__, __LINE__, type, op)

var& _var_none_tmp() {
    static var* slot = new var();
    *slot = var();
    return *slot;
}

static locale_t _var_c_locale() {
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return c_locale;
}

double var_atof(const std::string& text) {
    locale_t c_locale = _var_c_locale();
    if (!c_locale) return atof(text.c_str());
    return strtod_l(text.c_str(), nullptr, c_locale);
}

// ---------------------------------------------------------------------------------------------
// the object pool

// Under AddressSanitizer the pool stays in, so that what it does is what the tests see: a block is
// poisoned while in a list or uncarved, so a value used after its release is still caught. The leak
// checker reads no poisoned memory, so a free list's links hide the slabs behind them from it: slabs
// count as reachable, and their memory goes back only as the pool frees them.
#if defined(__SANITIZE_ADDRESS__)
#define VAR_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VAR_POOL_ASAN 1
#endif
#endif
#ifdef VAR_POOL_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#define VAR_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define VAR_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#define VAR_POOL_REACHABLE(p) __lsan_ignore_object(p)
#else
#define VAR_POOL_POISON(p, n) ((void)(p), (void)(n))
#define VAR_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#define VAR_POOL_REACHABLE(p) ((void)(p))
#endif

namespace {

// Sizes up to 128 bytes in steps of 16, carved from 64 KB slabs; a block may go back to any thread's
// list. When a thread ends, its slabs whose every block is back in its lists are freed, and the blocks
// and the slab room it still holds go to a reserve that other threads draw on before taking a new
// slab: a thread that decodes one text and ends keeps nothing.
const size_t var_pool_step = 16;
const size_t var_pool_largest = 128;
const size_t var_pool_slab = 64 * 1024;
const int var_pool_sizes = var_pool_largest / var_pool_step;

struct VarPoolBlock {
    VarPoolBlock* next;
};

// A free block's link, read and written past its poison.
VarPoolBlock* var_pool_next(VarPoolBlock* block) {
    VAR_POOL_UNPOISON(block, sizeof(VarPoolBlock));
    VarPoolBlock* next = block->next;
    VAR_POOL_POISON(block, sizeof(VarPoolBlock));
    return next;
}

void var_pool_link(VarPoolBlock* block, VarPoolBlock* next) {
    VAR_POOL_UNPOISON(block, sizeof(VarPoolBlock));
    block->next = next;
    VAR_POOL_POISON(block, sizeof(VarPoolBlock));
}

struct VarPoolSlab {
    char* base;
    size_t used;  // bytes carved from it, counted once the pool carves elsewhere
};

// Trivially destructible, so that reaching it costs no guard: the thread's end is a key's destructor.
struct VarPool {
    VarPoolBlock* free[var_pool_sizes];
    char* slab;
    size_t left;
    char* own;                        // the base of the slab carved now when it is this thread's
    std::vector<VarPoolSlab>* slabs;  // the slabs this thread took
    bool hooked;                      // its end is seen to
};

thread_local VarPool var_pool;

// What ended threads left: blocks by size, and the uncarved ends of slabs still partly in use.
struct VarPoolReserve {
    std::mutex mutex;
    std::atomic<bool> any{false};
    VarPoolBlock* free[var_pool_sizes] = {};
    std::vector<std::pair<char*, size_t>> rooms;
};

VarPoolReserve& var_pool_reserve() {
    // Never destroyed: threads may end while statics are torn down.
    static VarPoolReserve* reserve = new VarPoolReserve();
    return *reserve;
}

void var_pool_end(void* arg);

// The thread's end is seen to once: should the key not be had, the pool is kept as it is.
__attribute__((noinline)) void var_pool_hook(VarPool& pool) {
    static pthread_key_t key;
    static bool made = pthread_key_create(&key, var_pool_end) == 0;
    if (made) pthread_setspecific(key, &pool);
    pool.hooked = true;
}

// The pool carves elsewhere from now on: what it carved from its own slab is counted.
void var_pool_leave(VarPool& pool) {
    if (pool.own) pool.slabs->back().used = var_pool_slab - pool.left;
    pool.own = nullptr;
}

// The thread ends: its wholly free slabs go back to malloc, the rest of what it holds to the reserve.
void var_pool_end(void* arg) {
    VarPool& pool = *static_cast<VarPool*>(arg);
    char* own = pool.own;
    var_pool_leave(pool);
    std::vector<VarPoolSlab> slabs;
    if (pool.slabs) {
        slabs.swap(*pool.slabs);
        delete pool.slabs;
    }
    std::sort(slabs.begin(), slabs.end(), [](const VarPoolSlab& a, const VarPoolSlab& b) { return a.base < b.base; });
    // The slab a block was carved from among this thread's; -1 for another's.
    auto slab_of = [&](const VarPoolBlock* block) -> long {
        const char* at = reinterpret_cast<const char*>(block);
        auto after = std::upper_bound(slabs.begin(), slabs.end(), at,
                                      [](const char* p, const VarPoolSlab& slab) { return p < slab.base; });
        if (after == slabs.begin()) return -1;
        --after;
        return at < after->base + var_pool_slab ? after - slabs.begin() : -1;
    };
    std::vector<size_t> free_bytes(slabs.size(), 0);
    for (int k = 0; k < var_pool_sizes; k++) {
        for (VarPoolBlock* block = pool.free[k]; block; block = var_pool_next(block)) {
            long at = slab_of(block);
            if (at >= 0) free_bytes[static_cast<size_t>(at)] += (k + 1) * var_pool_step;
        }
    }
    std::vector<bool> whole(slabs.size());
    for (size_t i = 0; i < slabs.size(); i++) whole[i] = free_bytes[i] == slabs[i].used;
    VarPoolBlock* kept[var_pool_sizes];
    VarPoolBlock* last[var_pool_sizes];
    bool any = false;
    for (int k = 0; k < var_pool_sizes; k++) {
        kept[k] = last[k] = nullptr;
        for (VarPoolBlock *block = pool.free[k], *next; block; block = next) {
            next = var_pool_next(block);
            long at = slab_of(block);
            if (at >= 0 && whole[static_cast<size_t>(at)]) continue;
            var_pool_link(block, nullptr);
            if (last[k]) {
                var_pool_link(last[k], block);
            } else {
                kept[k] = block;
            }
            last[k] = block;
            any = true;
        }
    }
    // The room left where the pool carved last, unless that slab goes.
    bool room = pool.left > 0;
    if (room && own) room = !whole[static_cast<size_t>(slab_of(reinterpret_cast<VarPoolBlock*>(own)))];
    if (any || room) {
        VarPoolReserve& reserve = var_pool_reserve();
        std::lock_guard<std::mutex> hold(reserve.mutex);
        for (int k = 0; k < var_pool_sizes; k++) {
            if (!kept[k]) continue;
            var_pool_link(last[k], reserve.free[k]);
            reserve.free[k] = kept[k];
        }
        if (room) reserve.rooms.emplace_back(pool.slab, pool.left);
        reserve.any = true;
    }
    for (size_t i = 0; i < slabs.size(); i++) {
        if (!whole[i]) continue;
        VAR_POOL_UNPOISON(slabs[i].base, var_pool_slab);
        ::operator delete(slabs[i].base);
    }
    pool = VarPool();
}

// The list for size class k is empty and the slab has no room for it: blocks and room from the
// reserve when it has any, else a new slab.
__attribute__((noinline)) void var_pool_refill(VarPool& pool, int k) {
    if (!pool.hooked) var_pool_hook(pool);
    VarPoolReserve& reserve = var_pool_reserve();
    if (reserve.any.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> hold(reserve.mutex);
        for (int size = 0; size < var_pool_sizes; size++) {
            if (pool.free[size] || !reserve.free[size]) continue;
            pool.free[size] = reserve.free[size];
            reserve.free[size] = nullptr;
        }
        bool fits = !reserve.rooms.empty() && reserve.rooms.back().second >= (k + 1) * var_pool_step;
        if (!pool.free[k] && fits) {
            var_pool_leave(pool);
            pool.slab = reserve.rooms.back().first;
            pool.left = reserve.rooms.back().second;
            reserve.rooms.pop_back();
        }
        bool left = !reserve.rooms.empty();
        for (int size = 0; size < var_pool_sizes && !left; size++) left = reserve.free[size] != nullptr;
        reserve.any = left;
        if (pool.free[k] || fits) return;
    }
    if (!pool.slabs) pool.slabs = new std::vector<VarPoolSlab>();
    char* slab = static_cast<char*>(::operator new(var_pool_slab));
    VAR_POOL_REACHABLE(slab);
    VAR_POOL_POISON(slab, var_pool_slab);
    var_pool_leave(pool);
    pool.slabs->push_back(VarPoolSlab{slab, 0});
    pool.slab = pool.own = slab;
    pool.left = var_pool_slab;
}

// Takes the first block of a list; only its size is open to use.
VarPoolBlock* var_pool_pop(VarPoolBlock*& head, size_t size) {
    VarPoolBlock* block = head;
    head = var_pool_next(block);
    VAR_POOL_UNPOISON(block, size);
    return block;
}

}  // namespace

void* _var_pool_get(size_t size) {
    if (size == 0 || size > var_pool_largest) return ::operator new(size);
    size_t k = (size - 1) / var_pool_step;
    VarPool& pool = var_pool;
    if (pool.free[k]) return var_pool_pop(pool.free[k], size);
    size_t bytes = (k + 1) * var_pool_step;
    if (pool.left < bytes) {
        var_pool_refill(pool, static_cast<int>(k));
        if (pool.free[k]) return var_pool_pop(pool.free[k], size);
    }
    void* p = pool.slab;
    pool.slab += bytes;
    pool.left -= bytes;
    VAR_POOL_UNPOISON(p, size);
    return p;
}

void _var_pool_put(void* p, size_t size) {
    if (!p) return;
    if (size == 0 || size > var_pool_largest) {
        ::operator delete(p);
        return;
    }
    size_t k = (size - 1) / var_pool_step;
    VarPool& pool = var_pool;
    if (!pool.hooked) var_pool_hook(pool);
    VarPoolBlock* block = static_cast<VarPoolBlock*>(p);
    var_pool_link(block, pool.free[k]);
    VAR_POOL_POISON(block, (k + 1) * var_pool_step);
    pool.free[k] = block;
}

// ---------------------------------------------------------------------------------------------
// number text

// Writes the digits of n backwards ending at end; returns where they start.
static char* _var_digits_back(char* end, uint64_t n) {
    do {
        *--end = char('0' + n % 10);
        n /= 10;
    } while (n);
    return end;
}

int _var_number_chars(double value, char* out) {
    if (value == std::trunc(value) && value >= -2147483648.0 && value <= 2147483647.0) {
        long n = static_cast<long>(value);
        char digits[16];
        char* start = _var_digits_back(digits + sizeof digits, n < 0 ? 0UL - static_cast<unsigned long>(n) : static_cast<unsigned long>(n));
        int k = 0;
        if (n < 0) out[k++] = '-';
        while (start < digits + sizeof digits) out[k++] = *start++;
        return k;
    }
    if (!(std::fabs(value) < 2147483648.0)) return -1;  // also NaN
    // Six decimals exactly as printf rounds them: the binary value m * 2^-q times 10^6, rounded to
    // the nearest integer, ties to even.
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    bool negative = bits >> 63;
    int exponent = int((bits >> 52) & 0x7FF);
    uint64_t mantissa = bits & ((uint64_t(1) << 52) - 1);
    if (exponent) mantissa |= uint64_t(1) << 52;
    int q = (exponent ? exponent : 1) - 1075;  // value = mantissa * 2^q, q < 0 here
    q = -q;
    uint64_t millionths = 0;
    if (q < 74) {
        unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * 1000000u;
        unsigned __int128 whole = scaled >> q;
        unsigned __int128 rest = scaled - (whole << q);
        unsigned __int128 half = static_cast<unsigned __int128>(1) << (q - 1);
        if (rest > half || (rest == half && (whole & 1))) whole++;
        millionths = static_cast<uint64_t>(whole);
    }  // else below 2^-21 of a millionth: rounds to zero
    char digits[24];
    char* start = _var_digits_back(digits + sizeof digits, millionths / 1000000);
    int k = 0;
    if (negative) out[k++] = '-';
    while (start < digits + sizeof digits) out[k++] = *start++;
    out[k++] = '.';
    // The six decimals without their trailing zeros, one digit at least.
    uint32_t fraction = uint32_t(millionths % 1000000);
    int places = 6;
    if (fraction == 0) {
        places = 1;
    } else {
        while (fraction % 10 == 0) {
            fraction /= 10;
            places--;
        }
    }
    for (int i = places - 1; i >= 0; i--) {
        out[k + i] = char('0' + fraction % 10);
        fraction /= 10;
    }
    return k + places;
}

std::string var_number_text(double value) {
    char text[512];
    int fast = _var_number_chars(value, text);
    if (fast >= 0) return std::string(text, size_t(fast));
    if (value == std::trunc(value) && value >= -2147483648.0 && value <= 2147483647.0) {
        snprintf(text, sizeof(text), "%ld", static_cast<long>(value));
        return text;
    }
    // "%f" without the locale: to_chars with six fixed decimals rounds exactly as printf does.
    std::to_chars_result r = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, 6);
    size_t length = r.ec == std::errc() ? static_cast<size_t>(r.ptr - text) : 0;
    while (length > 2 && text[length - 1] == '0' && text[length - 2] != '.') length--;
    return std::string(text, length);
}

// Truncates toward zero; NaN gives 0 and out-of-range values saturate instead of overflowing.
static int _var_to_int(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return 2147483647;
    if (value <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(value);
}

// ---------------------------------------------------------------------------------------------
// Reference counting. Freeing a container releases its elements; nested containers are queued
// and freed in a loop, so a deeply nested value cannot exhaust the stack while it is torn down.

static void _var_free(var_object* object) {
    // The outermost free's queue, one per thread: the web host frees values on several threads at once.
    // A plain pointer, so it is still usable while static values are released at exit.
    static thread_local std::vector<var_object*>* pending = nullptr;
    if (pending) {
        int type = _var_type(object);
        if (type == 3 || type == 4 || type == -1)
            pending->push_back(object);  // may hold handles: freed by the loop below
        else
            delete object;  // numbers, strings, bools and none hold nothing
        return;
    }
    std::vector<var_object*> queue;
    pending = &queue;
    delete object;
    while (!queue.empty()) {
        var_object* next = queue.back();
        queue.pop_back();
        delete next;
    }
    pending = nullptr;
}

static inline void _var_take(var_object* object) {
    if (object) object->_refs++;
}

static inline void _var_release(var_object* object) {
    if (object && --object->_refs <= 0) _var_free(object);
}

// ---------------------------------------------------------------------------------------------
// var_object: the base behaviour

var_object::~var_object() {}

int var_object::__type__() const { return -1; }
void var_object::__init__(double) {}
void var_object::__init__(std::string) {}
void var_object::__init__(int, ...) {}
void var_object::__init__(bool) {}
var_object* var_object::__copy__() const { return new var_object(); }

var& var_object::__get__(const var&) {
    _VAR_UNSUPPORTED(__type__(), "__get__");
    return _var_none_tmp();
}

void var_object::__set__(const var&, const var&) { _VAR_UNSUPPORTED(__type__(), "__set__"); }

bool var_object::__has__(const var&) const {
    _VAR_UNSUPPORTED(__type__(), "__has__");
    return false;
}

void var_object::__del__(const var&) { _VAR_UNSUPPORTED(__type__(), "__del__"); }

int var_object::__len__() const {
    _VAR_UNSUPPORTED(__type__(), "__len__");
    return 0;
}

var var_object::__slice__(int, int) const {
    _VAR_UNSUPPORTED(__type__(), "__slice__");
    return var();
}

var_object* var_object::__iter__() { return new var_object(); }
bool var_object::__next__(var&) { return false; }
bool var_object::__pair__(var&, var&) { return false; }
std::string var_object::__str__() const { return std::string(); }
double var_object::__num__() const { return 0; }
bool var_object::__bool__() const { return false; }
bool var_object::__lt__(const var&) const { return false; }
bool var_object::__eq__(const var&) const { return false; }

var var_object::__add__(const var&) const {
    _VAR_UNSUPPORTED(__type__(), "__add__");
    return var();
}

var var_object::__mul__(const var&) const {
    _VAR_UNSUPPORTED(__type__(), "__mul__");
    return var();
}

var var_object::__sub__(const var&) const {
    _VAR_UNSUPPORTED(__type__(), "__sub__");
    return var();
}

var var_object::__div__(const var&) const {
    _VAR_UNSUPPORTED(__type__(), "__div__");
    return var();
}

// ---------------------------------------------------------------------------------------------
// var: the handle

var::var(int value) : _obj(new _var_number(value)) { _obj->_refs = 1; }
var::var(float value) : _obj(new _var_number(value)) { _obj->_refs = 1; }
var::var(double value) : _obj(new _var_number(value)) { _obj->_refs = 1; }
var::var(bool value) : _obj(new _var_bool(value)) { _obj->_refs = 1; }
// A null pointer gives the empty string rather than undefined behaviour.
var::var(const char* text) : _obj(new _var_string(text ? std::string(text) : std::string())) { _obj->_refs = 1; }
var::var(std::string text) : _obj(new _var_string(std::move(text))) { _obj->_refs = 1; }
var::var(var_object* object) : _obj(object) { _var_take(_obj); }
var::var(const var& other) : _obj(other._obj) { _var_take(_obj); }

var::var(int type, int n, ...) : _obj(nullptr) {
    if (type != 3 && type != 4) return;
    va_list args;
    va_start(args, n);
    if (type == 3) {
        _var_list* list = new _var_list();
        __init__(list);
        if (n > 0) list->items.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; i++) {
            const var* item = va_arg(args, const var*);
            list->items.push_back(item ? *item : var());
        }
    } else {
        _var_dict* dict = new _var_dict();
        __init__(dict);
        for (int i = 0; i + 1 < n; i += 2) {
            const var* key = va_arg(args, const var*);
            const var* value = va_arg(args, const var*);
            dict->items[key ? key->__str__() : std::string()] = value ? *value : var();
        }
    }
    va_end(args);
}

var::~var() { _var_release(_obj); }

void var::__destroy__() {
    var_object* old = _obj;
    _obj = nullptr;
    _var_release(old);
}

void var::__init__(double value) { __init__(new _var_number(value)); }
void var::__init__(bool value) { __init__(new _var_bool(value)); }
void var::__init__(std::string value) { __init__(new _var_string(std::move(value))); }

void var::__init__(var_object* object) {
    // Take before releasing, so re-initialising with the held object keeps it alive.
    _var_take(object);
    var_object* old = _obj;
    _obj = object;
    _var_release(old);
}

void var::operator=(const var& rhs) {
    if (_obj) {
        if (_obj->__eq__(rhs)) return;
    } else if (!rhs._obj || rhs._obj->__type__() == 0) {
        return;
    }
    __init__(rhs._obj);
}

var::operator double() const { return __num__(); }
var::operator float() const { return static_cast<float>(__num__()); }
var::operator int() const { return _var_to_int(__num__()); }
var::operator bool() const { return __bool__(); }
var::operator std::string() const { return __str__(); }

int var::__type__() const { return _var_type(_obj); }

var& var::__get__(const var& key) {
    if (_obj) return _obj->__get__(key);
    _VAR_UNSUPPORTED(0, "__get__");
    return _var_none_tmp();
}

void var::__set__(const var& key, const var& value) {
    if (_obj) return _obj->__set__(key, value);
    _VAR_UNSUPPORTED(0, "__set__");
}

bool var::__has__(const var& item) const {
    if (_obj) return _obj->__has__(item);
    _VAR_UNSUPPORTED(0, "__has__");
    return false;
}

void var::__del__(const var& key) {
    if (_obj) return _obj->__del__(key);
    _VAR_UNSUPPORTED(0, "__del__");
}

int var::__len__() const {
    if (_obj) return _obj->__len__();
    _VAR_UNSUPPORTED(0, "__len__");
    return 0;
}

var var::__slice__(int start, int end) const {
    if (_obj) return _obj->__slice__(start, end);
    _VAR_UNSUPPORTED(0, "__slice__");
    return var();
}

var var::__copy__() const { return var(_obj ? _obj->__copy__() : new _var_none()); }

var_object* var::__iter__() { return _obj ? _obj->__iter__() : new var_object(); }

bool var::__next__(var& item) { return _obj ? _obj->__next__(item) : false; }
bool var::__pair__(var& key, var& value) { return _obj ? _obj->__pair__(key, value) : false; }
std::string var::__str__() const { return _obj ? _obj->__str__() : std::string(); }
double var::__num__() const { return _obj ? _obj->__num__() : 0; }
bool var::__bool__() const { return _obj ? _obj->__bool__() : false; }
bool var::__lt__(const var& rhs) const { return _obj ? _obj->__lt__(rhs) : false; }

bool var::__eq__(const var& rhs) const {
    if (_obj) return _obj->__eq__(rhs);
    return !rhs._obj || rhs._obj->__type__() == 0;
}

var var::__add__(const var& rhs) const {
    if (_obj) return _obj->__add__(rhs);
    _VAR_UNSUPPORTED(0, "__add__");
    return var();
}

var var::__mul__(const var& rhs) const {
    if (_obj) return _obj->__mul__(rhs);
    _VAR_UNSUPPORTED(0, "__mul__");
    return var();
}

var var::__sub__(const var& rhs) const {
    if (_obj) return _obj->__sub__(rhs);
    _VAR_UNSUPPORTED(0, "__sub__");
    return var();
}

var var::__div__(const var& rhs) const {
    if (_obj) return _obj->__div__(rhs);
    _VAR_UNSUPPORTED(0, "__div__");
    return var();
}

var& var::operator[](const char* key) { return __get__(var(key)); }
var& var::operator[](int index) { return __get__(var(index)); }
bool var::operator==(const char* text) const { return __eq__(var(text)); }

// ---------------------------------------------------------------------------------------------
// Ordering shared by the kinds: a lower kind code sorts first, then the left kind's own comparison.

static int _var_kind(const var& v) { return _var_type(v._obj); }

// ---------------------------------------------------------------------------------------------
// none

int _var_none::__type__() const { return 0; }
var_object* _var_none::__copy__() const { return new _var_none(); }
bool _var_none::__eq__(const var& rhs) const { return _var_kind(rhs) == 0; }

// ---------------------------------------------------------------------------------------------
// number

int _var_number::__type__() const { return 1; }
void _var_number::__init__(double v) { value = v; }
var_object* _var_number::__copy__() const { return new _var_number(value); }
std::string _var_number::__str__() const { return var_number_text(value); }
double _var_number::__num__() const { return value; }
bool _var_number::__bool__() const { return value != 0; }

bool _var_number::__lt__(const var& rhs) const {
    if (1 < _var_kind(rhs)) return true;
    return value < rhs.__num__();
}

bool _var_number::__eq__(const var& rhs) const { return _var_kind(rhs) == 1 && value == rhs._obj->__num__(); }
var _var_number::__add__(const var& rhs) const { return var(value + rhs.__num__()); }
var _var_number::__mul__(const var& rhs) const { return var(value * rhs.__num__()); }
var _var_number::__sub__(const var& rhs) const { return var(value - rhs.__num__()); }
var _var_number::__div__(const var& rhs) const { return var(value / rhs.__num__()); }

// ---------------------------------------------------------------------------------------------
// string

// Clamps a slice to the sequence: negative bounds count from the end; an empty range gives start == end.
static void _var_slice_range(int n, int& start, int& end) {
    if (start < 0) start += n;
    if (start < 0) start = 0;
    if (end < 0) end += n;
    if (end > n) end = n;
    if (end < 0) end = 0;
    if (start > end) start = end;
}

int _var_string::__type__() const { return 2; }
void _var_string::__init__(std::string v) { value = std::move(v); }
var_object* _var_string::__copy__() const { return new _var_string(value); }
bool _var_string::__has__(const var& item) const { return value.find(item.__str__()) != std::string::npos; }
int _var_string::__len__() const { return static_cast<int>(value.size()); }

var _var_string::__slice__(int start, int end) const {
    _var_slice_range(__len__(), start, end);
    return var(value.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}

var_object* _var_string::__iter__() { return new _var_string_iter(var(this)); }
std::string _var_string::__str__() const { return value; }
double _var_string::__num__() const { return var_atof(value); }
bool _var_string::__bool__() const { return !value.empty(); }

bool _var_string::__lt__(const var& rhs) const {
    if (2 < _var_kind(rhs)) return true;
    if (rhs._obj && rhs._obj->__type__() == 2) return value < static_cast<const _var_string*>(rhs._obj)->value;
    return value < rhs.__str__();
}

bool _var_string::__eq__(const var& rhs) const {
    return _var_kind(rhs) == 2 && value == static_cast<const _var_string*>(rhs._obj)->value;
}

var _var_string::__add__(const var& rhs) const { return var(value + rhs.__str__()); }

// ---------------------------------------------------------------------------------------------
// list

// The list index rule: truncated toward zero, negative counts from the end once.
static bool _var_list_index(const var& key, size_t n, size_t& index) {
    double i = key.__num__();
    if (std::isnan(i)) return false;
    i = std::trunc(i);
    if (i < 0) i += static_cast<double>(n);
    if (i < 0 || i >= static_cast<double>(n)) return false;
    index = static_cast<size_t>(i);
    return true;
}

int _var_list::__type__() const { return 3; }

var_object* _var_list::__copy__() const {
    _var_list* copy = new _var_list();
    copy->items = items;
    return copy;
}

var& _var_list::__get__(const var& key) {
    size_t index;
    if (!_var_list_index(key, items.size(), index)) {
        _VAR_FAIL("__get__", "IndexError: list index out of range");
        return _var_none_tmp();
    }
    return items[index];
}

void _var_list::__set__(const var& key, const var& value) {
    size_t index;
    if (!_var_list_index(key, items.size(), index)) {
        _VAR_FAIL("__set__", "IndexError: list assignment index out of range");
        return;
    }
    items[index] = value;
}

bool _var_list::__has__(const var& item) const {
    for (const var& element : items)
        if (element.__eq__(item)) return true;
    return false;
}

void _var_list::__del__(const var& key) {
    size_t index;
    if (!_var_list_index(key, items.size(), index)) {
        _VAR_FAIL("_pop", "IndexError: list assignment index out of range");
        return;
    }
    // Rotate the handle out rather than assign over it: assignment would keep equal objects.
    std::rotate(items.begin() + static_cast<long>(index), items.begin() + static_cast<long>(index) + 1, items.end());
    items.pop_back();
}

int _var_list::__len__() const { return static_cast<int>(items.size()); }

var _var_list::__slice__(int start, int end) const {
    _var_slice_range(__len__(), start, end);
    _var_list* slice = new _var_list();
    var result(slice);
    slice->items.assign(items.begin() + start, items.begin() + end);
    return result;
}

var_object* _var_list::__iter__() { return new _var_list_iter(var(this)); }

std::string _var_list::__str__() const {
    char text[64];
    snprintf(text, sizeof(text), "<list instance at %p>", static_cast<const void*>(this));
    return text;
}

bool _var_list::__bool__() const { return !items.empty(); }

// Containers order by address; an empty handle counts as address 0.
static bool _var_address_lt(const void* self, const var& rhs) {
    return reinterpret_cast<uintptr_t>(self) < reinterpret_cast<uintptr_t>(rhs._obj);
}

bool _var_list::__lt__(const var& rhs) const {
    if (3 < _var_kind(rhs)) return true;
    return _var_address_lt(this, rhs);
}

bool _var_list::__eq__(const var& rhs) const { return rhs._obj == this; }

var _var_list::__add__(const var& rhs) const {
    if (_var_kind(rhs) != 3) {
        _VAR_FAIL("__add__", "TypeError: can only concatenate list to list");
        return var();
    }
    const std::vector<var>& other = static_cast<const _var_list*>(rhs._obj)->items;
    _var_list* sum = new _var_list();
    var result(sum);
    sum->items.reserve(items.size() + other.size());
    sum->items.insert(sum->items.end(), items.begin(), items.end());
    sum->items.insert(sum->items.end(), other.begin(), other.end());
    return result;
}

// ---------------------------------------------------------------------------------------------
// dict entries

// Bytewise (unsigned) key order, as std::string compares, eight bytes at a time: keys are short and
// compared often, and a library call per comparison costs more than the comparison.
static inline int _var_key_compare(const std::string& a, const std::string& b) {
    size_t na = a.size(), nb = b.size(), n = na < nb ? na : nb;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a.data());
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b.data());
    size_t i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        memcpy(&x, p + i, 8);
        memcpy(&y, q + i, 8);
        if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
    }
#endif
    for (; i < n; i++)
        if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
    return na < nb ? -1 : na > nb ? 1 : 0;
}

// A key given again takes the later value by the assignment rule; a fresh entry takes it as it is.
static void _var_take_later(var& slot, var& value) {
    if (!slot._obj) {
        swap(slot, value);
    } else {
        slot = value;
    }
}

// A key's first eight bytes as a big-endian number (zeros past its end): numbers in key order,
// except that keys alike in those bytes need the full comparison.
static inline uint64_t _var_key_head(const std::string& key) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(key.data());
    size_t n = key.size();
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (n >= 8) {
        uint64_t v;
        memcpy(&v, p, 8);
        return __builtin_bswap64(v);
    }
#endif
    uint64_t head = 0;
    for (size_t i = 0; i < 8; i++) head = head << 8 | (i < n ? p[i] : 0);
    return head;
}

var_map::var_map(const var_map& other) {
    size_t n = other.nodes_.size();
    if (n == 0) return;
    block_ = static_cast<var_map_node*>(_var_pool_get(n * sizeof(var_map_node)));
    block_size_ = n;
    nodes_.resize(n);
    for (size_t i = 0; i < n; i++) nodes_[i] = ::new (block_ + i) var_map_node{other.nodes_[i]->first, other.nodes_[i]->second};
}

var_map& var_map::operator=(const var_map& other) {
    if (this != &other) {
        var_map copy(other);
        clear();
        nodes_.swap(copy.nodes_);
        std::swap(block_, copy.block_);
        std::swap(block_size_, copy.block_size_);
    }
    return *this;
}

var_map::~var_map() { clear(); }

void var_map::_free(var_map_node* node) {
    if (node >= block_ && node < block_ + block_size_) {
        node->~var_map_node();
    } else {
        delete node;
    }
}

void var_map::clear() {
    // Unlink all first: releasing the values must not meet entries half gone.
    std::vector<var_map_node*, var_pool_allocator<var_map_node*>> gone;
    gone.swap(nodes_);
    var_map_node* block = block_;
    size_t block_size = block_size_;
    for (var_map_node* node : gone) _free(node);
    block_ = nullptr;
    block_size_ = 0;
    _var_pool_put(block, block_size * sizeof(var_map_node));
}

var_map::iterator var_map::lower_bound(const std::string& key) {
    var_map_node** first = nodes_.data();
    size_t n = nodes_.size();
    while (n > 0) {
        size_t half = n / 2;
        if (_var_key_compare(first[half]->first, key) < 0) {
            first += half + 1;
            n -= half + 1;
        } else {
            n = half;
        }
    }
    return iterator(first);
}

var_map::iterator var_map::upper_bound(const std::string& key) {
    iterator at = lower_bound(key);
    if (at != end() && _var_key_compare(at->first, key) == 0) ++at;
    return at;
}

var_map::iterator var_map::find(const std::string& key) {
    iterator at = lower_bound(key);
    if (at != end() && _var_key_compare(at->first, key) == 0) return at;
    return end();
}

std::pair<var_map::iterator, bool> var_map::try_emplace(const std::string& key) {
    size_t n = nodes_.size();
    size_t at = n;
    // Keys are often added in order: the end is tried first.
    if (n > 0 && _var_key_compare(nodes_[n - 1]->first, key) >= 0) {
        at = size_t(lower_bound(key)._at() - nodes_.data());
        if (_var_key_compare(nodes_[at]->first, key) == 0) return {iterator(nodes_.data() + at), false};
    }
    var_map_node* node = new var_map_node{key, var()};
    nodes_.insert(nodes_.begin() + long(at), node);
    return {iterator(nodes_.data() + at), true};
}

var_map::iterator var_map::erase(const_iterator at) {
    size_t index = size_t(at._at() - nodes_.data());
    var_map_node* node = nodes_[index];
    nodes_.erase(nodes_.begin() + long(index));
    _free(node);
    return iterator(nodes_.data() + index);
}

void var_map::adopt(var_map_node* entries, size_t n) {
    if (n == 0) return;
    if (!nodes_.empty() || block_) {
        for (size_t i = 0; i < n; i++) _var_take_later(try_emplace(entries[i].first).first->second, entries[i].second);
        return;
    }
    nodes_.resize(n);
    bool repeats = false;
    if (n <= 24) {
        // Few keys, often in order already: insertion sort, stable, on each key's first eight bytes
        // as a number, the whole keys only where those are alike. A repeated key stops next to its
        // earlier entry, so this also tells whether there are any.
        uint64_t heads[24];
        for (size_t i = 0; i < n; i++) {
            var_map_node* node = entries + i;
            uint64_t head = _var_key_head(node->first);
            size_t j = i;
            for (; j > 0; j--) {
                int order = head < heads[j - 1] ? -1 : head > heads[j - 1] ? 1 : _var_key_compare(node->first, nodes_[j - 1]->first);
                if (order >= 0) {
                    repeats |= order == 0;
                    break;
                }
                heads[j] = heads[j - 1];
                nodes_[j] = nodes_[j - 1];
            }
            heads[j] = head;
            nodes_[j] = node;
        }
    } else {
        for (size_t i = 0; i < n; i++) nodes_[i] = entries + i;
        std::stable_sort(nodes_.begin(), nodes_.end(), [](const var_map_node* a, const var_map_node* b) {
            return _var_key_compare(a->first, b->first) < 0;
        });
        repeats = true;  // not known: looked for below
    }
    block_ = static_cast<var_map_node*>(_var_pool_get(n * sizeof(var_map_node)));
    block_size_ = n;
    size_t kept = 0;
    for (size_t i = 0; i < n; i++) {
        var_map_node* from = nodes_[i];
        if (repeats && kept > 0 && _var_key_compare(block_[kept - 1].first, from->first) == 0) {
            _var_take_later(block_[kept - 1].second, from->second);
            continue;
        }
        var_map_node* to = ::new (block_ + kept) var_map_node{std::move(from->first), var()};
        swap(to->second, from->second);
        nodes_[kept++] = to;
    }
    nodes_.resize(kept);
}

// ---------------------------------------------------------------------------------------------
// dict

// The dict key rule: a key is its operand's text; a string key is used without copying it.
static const std::string& _var_dict_key(const var& key, std::string& scratch) {
    if (key._obj && key._obj->__type__() == 2) return static_cast<const _var_string*>(key._obj)->value;
    scratch = key.__str__();
    return scratch;
}

int _var_dict::__type__() const { return 4; }

var_object* _var_dict::__copy__() const {
    _var_dict* copy = new _var_dict();
    copy->items = items;
    return copy;
}

var& _var_dict::__get__(const var& key) {
    std::string scratch;
    std::pair<var_map::iterator, bool> entry = items.try_emplace(_var_dict_key(key, scratch));
    if (entry.second) inserts++;
    return entry.first->second;
}

void _var_dict::__set__(const var& key, const var& value) {
    // Hold the value: it may be an element of this very dict.
    var keep(value);
    std::string scratch;
    std::pair<var_map::iterator, bool> entry = items.try_emplace(_var_dict_key(key, scratch));
    if (entry.second) inserts++;
    entry.first->second = keep;
}

bool _var_dict::__has__(const var& item) const {
    std::string scratch;
    return items.count(_var_dict_key(item, scratch)) != 0;
}

void _var_dict::__del__(const var& key) {
    std::string scratch;
    auto entry = items.find(_var_dict_key(key, scratch));
    if (entry == items.end()) {
        _VAR_FAIL("__del__", "dict::__del__:KeyError");
        return;
    }
    removals++;
    // Unlink first, release after: the value's teardown must not see a half-removed entry.
    var gone;
    swap(gone, entry->second);
    items.erase(entry);
}

int _var_dict::__len__() const { return static_cast<int>(items.size()); }
var_object* _var_dict::__iter__() { return new _var_dict_iter(var(this)); }

std::string _var_dict::__str__() const {
    char text[64];
    snprintf(text, sizeof(text), "<dict instance at %p>", static_cast<const void*>(this));
    return text;
}

bool _var_dict::__bool__() const { return !items.empty(); }

bool _var_dict::__lt__(const var& rhs) const {
    if (4 < _var_kind(rhs)) return true;
    return _var_address_lt(this, rhs);
}

bool _var_dict::__eq__(const var& rhs) const { return rhs._obj == this; }

// ---------------------------------------------------------------------------------------------
// bool

int _var_bool::__type__() const { return 5; }
void _var_bool::__init__(double v) { value = v != 0 ? 1 : 0; }
var_object* _var_bool::__copy__() const { return new _var_bool(value != 0); }
std::string _var_bool::__str__() const { return value ? "True" : "False"; }
double _var_bool::__num__() const { return value ? 1 : 0; }
bool _var_bool::__bool__() const { return value != 0; }
bool _var_bool::__eq__(const var& rhs) const { return _var_kind(rhs) == 5 && (value != 0) == rhs._obj->__bool__(); }

// ---------------------------------------------------------------------------------------------
// iterators

bool _var_list_iter::__next__(var& item) {
    const std::vector<var>& items = static_cast<_var_list*>(list._obj)->items;
    if (index < 0 || static_cast<size_t>(index) >= items.size()) return false;
    item = items[static_cast<size_t>(index)];
    index++;
    return true;
}

bool _var_list_iter::__pair__(var& key, var& value) {
    const std::vector<var>& items = static_cast<_var_list*>(list._obj)->items;
    if (index < 0 || static_cast<size_t>(index) >= items.size()) return false;
    key = var(index);
    value = items[static_cast<size_t>(index)];
    index++;
    return true;
}

bool _var_string_iter::__next__(var& item) {
    const std::string& bytes = static_cast<_var_string*>(text._obj)->value;
    if (index < 0 || static_cast<size_t>(index) >= bytes.size()) return false;
    item = var(static_cast<int>(static_cast<signed char>(bytes[static_cast<size_t>(index)])));
    index++;
    return true;
}

bool _var_string_iter::__pair__(var& key, var& value) {
    const std::string& bytes = static_cast<_var_string*>(text._obj)->value;
    if (index < 0 || static_cast<size_t>(index) >= bytes.size()) return false;
    key = var(index);
    value = var(static_cast<int>(static_cast<signed char>(bytes[static_cast<size_t>(index)])));
    index++;
    return true;
}

_var_dict_iter::_var_dict_iter(const var& d) : dict(d) {
    _var_dict* target = static_cast<_var_dict*>(dict._obj);
    next = target->items.empty() ? nullptr : &*target->items.begin();
    removals = target->removals;
    inserts = target->inserts;
}

// The entry to report next, or none at the end. After a removal our place is found again by the
// key reported last; after an insert, by the entry that was next.
const var_map_node* _var_dict_iter::_step() {
    _var_dict* target = static_cast<_var_dict*>(dict._obj);
    var_map& items = target->items;
    if (removals != target->removals) {
        removals = target->removals;
        inserts = target->inserts;
        pos = started ? size_t(items.upper_bound(last_key)._at() - items.begin()._at()) : 0;
    } else if (inserts != target->inserts) {
        inserts = target->inserts;
        pos = next ? size_t(items.lower_bound(next->first)._at() - items.begin()._at()) : items.size();
    }
    if (pos >= items.size()) return nullptr;
    const var_map_node* entry = items.begin()._at()[pos];
    last_key = entry->first;
    started = true;
    pos++;
    next = pos < items.size() ? items.begin()._at()[pos] : nullptr;
    return entry;
}

bool _var_dict_iter::__next__(var& item) {
    const var_map_node* entry = _step();
    if (!entry) return false;
    item = var(entry->first);
    return true;
}

bool _var_dict_iter::__pair__(var& key, var& value) {
    const var_map_node* entry = _step();
    if (!entry) return false;
    var hold(entry->second);  // the caller's handles may be entries of this dict
    key = var(entry->first);
    value = hold;
    return true;
}

// ---------------------------------------------------------------------------------------------
// list operations

static _var_list* _var_as_list(const var& v) {
    return _var_kind(v) == 3 ? static_cast<_var_list*>(v._obj) : nullptr;
}

int list_find(const var& list, const var& item) {
    _var_list* l = _var_as_list(list);
    if (!l) {
        _VAR_FAIL("list_find", "UnsupportedError");
        return -1;
    }
    for (size_t i = 0; i < l->items.size(); i++)
        if (l->items[i].__eq__(item)) return static_cast<int>(i);
    return -1;
}

void list_append(var& list, const var& item) {
    _var_list* l = _var_as_list(list);
    if (!l) {
        _VAR_FAIL("list_append", "UnsupportedError");
        return;
    }
    var keep(item);  // item may be an element of this list, which push_back may move
    l->items.push_back(keep);
}

void list_insert(var& list, int index, const var& item) {
    _var_list* l = _var_as_list(list);
    if (!l) {
        _VAR_FAIL("list_insert", "UnsupportedError");
        return;
    }
    long n = static_cast<long>(l->items.size());
    long at = index;
    if (at < 0) at += n;
    if (at < 0) at = 0;
    if (at > n) at = n;  // past the end appends
    var keep(item);
    l->items.push_back(keep);
    std::rotate(l->items.begin() + at, l->items.end() - 1, l->items.end());
}

void list_extend(var& list, const var& other) {
    _var_list* l = _var_as_list(list);
    if (!l) {
        _VAR_FAIL("list_extend", "UnsupportedError");
        return;
    }
    _var_list* o = _var_as_list(other);
    if (!o) {
        _VAR_FAIL("_extend", "TypeError: lists may only be extended by lists");
        return;
    }
    std::vector<var> added(o->items);  // other may be this list
    l->items.insert(l->items.end(), added.begin(), added.end());
}

void list_reverse(var& list) {
    _var_list* l = _var_as_list(list);
    if (!l) {
        _VAR_FAIL("list_reverse", "UnsupportedError");
        return;
    }
    std::reverse(l->items.begin(), l->items.end());
}

namespace {

// One element's sort key. Ascending by __lt__ within a kind; across kinds __lt__ is not consistent
// (5 < "1" by kind, "1" < 5 by text), so kinds order by their code first, and NaN goes after all
// other numbers. That makes a strict weak order, which the sort needs to stay well defined.
struct SortKey {
    int kind;
    double number;
    const std::string* text;
    uintptr_t address;
    size_t index;
};

bool _sort_key_lt(const SortKey& a, const SortKey& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    switch (a.kind) {
    case 1: {
        bool a_nan = std::isnan(a.number), b_nan = std::isnan(b.number);
        if (a_nan || b_nan) return !a_nan && b_nan;
        return a.number < b.number;
    }
    case 2: return *a.text < *b.text;
    case 3:
    case 4: return a.address < b.address;
    default: return false;  // none, bool and foreign objects are all alike
    }
}

}  // namespace

void list_sort(var& list) {
    _var_list* l = _var_as_list(list);
    if (!l) {
        _VAR_FAIL("list_sort", "UnsupportedError");
        return;
    }
    std::vector<var>& items = l->items;
    std::vector<SortKey> keys(items.size());
    for (size_t i = 0; i < items.size(); i++) {
        var_object* o = items[i]._obj;
        SortKey& key = keys[i];
        key.kind = o ? o->__type__() : 0;
        key.number = key.kind == 1 ? o->__num__() : 0;
        key.text = key.kind == 2 ? &static_cast<_var_string*>(o)->value : nullptr;
        key.address = reinterpret_cast<uintptr_t>(o);
        key.index = i;
    }
    std::stable_sort(keys.begin(), keys.end(), _sort_key_lt);
    // Move the handles into their new places without reference count traffic.
    std::vector<var_object*> sorted(items.size());
    for (size_t i = 0; i < keys.size(); i++) sorted[i] = items[keys[i].index]._obj;
    for (size_t i = 0; i < items.size(); i++) items[i]._obj = sorted[i];
}

// ---------------------------------------------------------------------------------------------
// string operations

int str_find(std::string s, std::string sub) {
    size_t at = s.find(sub);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

var str_join(std::string sep, var& list) {
    _var_list* l = _var_as_list(list);
    if (!l) {
        _VAR_FAIL("str_join", "TypeError");
        return var();
    }
    std::string joined;
    for (size_t i = 0; i < l->items.size(); i++) {
        if (i) joined += sep;
        joined += l->items[i].__str__();
    }
    return var(std::move(joined));
}

var str_split(std::string s, const std::string& sep) {
    _var_list* pieces = new _var_list();
    var result(pieces);
    if (sep.empty()) {  // nothing to split at: the whole text is the one piece
        pieces->items.push_back(var(std::move(s)));
        return result;
    }
    size_t at = 0;
    for (;;) {
        size_t found = s.find(sep, at);
        if (found == std::string::npos) break;
        pieces->items.push_back(var(s.substr(at, found - at)));
        at = found + sep.size();
    }
    pieces->items.push_back(var(s.substr(at)));
    return result;
}

std::string str_replace(std::string s, const std::string& from, const std::string& to) {
    if (from.empty()) return s;  // an empty pattern would match everywhere forever
    std::string out;
    size_t at = 0;
    for (;;) {
        size_t found = s.find(from, at);
        if (found == std::string::npos) break;
        out.append(s, at, found - at);
        out += to;
        at = found + from.size();
    }
    out.append(s, at, std::string::npos);
    return out;
}

static bool _str_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string str_strip(std::string s) {
    size_t begin = 0, end = s.size();
    while (begin < end && _str_blank(s[begin])) begin++;
    while (end > begin && _str_blank(s[end - 1])) end--;
    return s.substr(begin, end - begin);
}

std::string str_lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string str_upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}
