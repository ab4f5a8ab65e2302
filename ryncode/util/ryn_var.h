// The dynamic value `var`: a handle to a reference-counted value object (none, number, string,
// list, dict, bool), the error reporting of value operations, iteration and the list/string helpers.
// Values are main-thread only: reference counts are plain integers.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

class var;

// Value objects and dict entries are small and made and dropped by the thousand (a decoded text):
// they come from per-thread free lists of a few sizes rather than from malloc each time. A thread
// that ends gives back what its lists hold.
void* _var_pool_get(size_t size);
void _var_pool_put(void* p, size_t size);

template <typename T>
struct var_pool_allocator {
    typedef T value_type;
    var_pool_allocator() = default;
    template <typename U>
    var_pool_allocator(const var_pool_allocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(_var_pool_get(n * sizeof(T))); }
    void deallocate(T* p, size_t n) { _var_pool_put(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const var_pool_allocator<U>&) const { return true; }
    template <typename U>
    bool operator!=(const var_pool_allocator<U>&) const { return false; }
};

// Base of every value object. Operations a kind does not support report a TypeError.
class var_object {
public:
    int _refs = 0;  // number of handles holding this object
    // The kind's code for the built-in kinds, read without a virtual call; 255: ask __type__().
    unsigned char _kind = 255;

    static void* operator new(size_t size) { return _var_pool_get(size); }
    static void operator delete(void* p, size_t size) { _var_pool_put(p, size); }

    var_object() = default;
    var_object(const var_object&) = delete;
    var_object& operator=(const var_object&) = delete;
    virtual ~var_object();

    virtual int __type__() const;
    virtual void __init__(double value);
    virtual void __init__(std::string value);
    virtual void __init__(int type, ...);
    virtual void __init__(bool value);
    virtual var_object* __copy__() const;
    virtual var& __get__(const var& key);
    virtual void __set__(const var& key, const var& value);
    virtual bool __has__(const var& item) const;
    virtual void __del__(const var& key);
    virtual int __len__() const;
    virtual var __slice__(int start, int end) const;
    virtual var_object* __iter__();
    virtual bool __next__(var& item);
    virtual bool __pair__(var& key, var& value);
    virtual std::string __str__() const;
    virtual double __num__() const;
    virtual bool __bool__() const;
    virtual bool __lt__(const var& rhs) const;
    virtual bool __eq__(const var& rhs) const;
    virtual var __add__(const var& rhs) const;
    virtual var __mul__(const var& rhs) const;
    virtual var __sub__(const var& rhs) const;
    virtual var __div__(const var& rhs) const;
};

// The handle. Empty means none; copying shares the object.
class var {
public:
    var_object* _obj;

    var() : _obj(nullptr) {}
    var(int value);
    var(float value);
    var(double value);
    var(bool value);
    var(const char* text);
    var(std::string text);
    var(var_object* object);
    var(const var& other);
    var(var&& other) noexcept : _obj(other._obj) { other._obj = nullptr; }
    // The list/dict builder: type 3 takes n `var*` elements, type 4 takes n/2 (key, value) `var*` pairs.
    var(int type, int n, ...);
    ~var();

    void __destroy__();
    void __init__(double value);
    void __init__(bool value);
    void __init__(std::string value);
    void __init__(var_object* object);

    // Keeps the left-hand object when it equals rhs; otherwise shares rhs's object.
    void operator=(const var& rhs);

    operator double() const;
    operator float() const;
    operator int() const;
    operator bool() const;
    operator std::string() const;

    int __type__() const;
    var& __get__(const var& key);
    void __set__(const var& key, const var& value);
    bool __has__(const var& item) const;
    void __del__(const var& key);
    int __len__() const;
    var __slice__(int start, int end) const;
    var __copy__() const;
    var_object* __iter__();
    bool __next__(var& item);
    bool __pair__(var& key, var& value);
    std::string __str__() const;
    double __num__() const;
    bool __bool__() const;
    bool __lt__(const var& rhs) const;
    bool __eq__(const var& rhs) const;
    var __add__(const var& rhs) const;
    var __mul__(const var& rhs) const;
    var __sub__(const var& rhs) const;
    var __div__(const var& rhs) const;

    var& operator[](const char* key);
    var& operator[](int index);
    bool operator==(const char* text) const;
};

// The kind code of an object (0 for none), as __type__() gives it.
inline int _var_type(const var_object* object) {
    if (!object) return 0;
    return object->_kind != 255 ? object->_kind : object->__type__();
}

// Exchanges two handles' objects without touching reference counts (used by container reordering).
inline void swap(var& a, var& b) noexcept {
    var_object* t = a._obj;
    a._obj = b._obj;
    b._obj = t;
}

class _var_none : public var_object {
public:
    _var_none() { _kind = 0; }
    int __type__() const override;
    var_object* __copy__() const override;
    bool __eq__(const var& rhs) const override;
};

class _var_number : public var_object {
public:
    double value = 0;

    explicit _var_number(double v = 0) : value(v) { _kind = 1; }
    int __type__() const override;
    void __init__(double v) override;
    using var_object::__init__;
    var_object* __copy__() const override;
    std::string __str__() const override;
    double __num__() const override;
    bool __bool__() const override;
    bool __lt__(const var& rhs) const override;
    bool __eq__(const var& rhs) const override;
    var __add__(const var& rhs) const override;
    var __mul__(const var& rhs) const override;
    var __sub__(const var& rhs) const override;
    var __div__(const var& rhs) const override;
};

class _var_string : public var_object {
public:
    std::string value;

    explicit _var_string(std::string v = std::string()) : value(std::move(v)) { _kind = 2; }
    int __type__() const override;
    void __init__(std::string v) override;
    using var_object::__init__;
    var_object* __copy__() const override;
    bool __has__(const var& item) const override;
    int __len__() const override;
    var __slice__(int start, int end) const override;
    var_object* __iter__() override;
    std::string __str__() const override;
    double __num__() const override;
    bool __bool__() const override;
    bool __lt__(const var& rhs) const override;
    bool __eq__(const var& rhs) const override;
    var __add__(const var& rhs) const override;
};

class _var_list : public var_object {
public:
    std::vector<var> items;

    _var_list() { _kind = 3; }
    int __type__() const override;
    var_object* __copy__() const override;
    var& __get__(const var& key) override;
    void __set__(const var& key, const var& value) override;
    bool __has__(const var& item) const override;
    void __del__(const var& key) override;
    int __len__() const override;
    var __slice__(int start, int end) const override;
    var_object* __iter__() override;
    std::string __str__() const override;
    bool __bool__() const override;
    bool __lt__(const var& rhs) const override;
    bool __eq__(const var& rhs) const override;
    var __add__(const var& rhs) const override;
};

// One dict entry. Entries never move, so a reference to a value stays good while other entries
// come and go.
struct var_map_node {
    std::string first;
    var second;

    static void* operator new(size_t size) { return _var_pool_get(size); }
    static void operator delete(void* p, size_t size) { _var_pool_put(p, size); }
};

// The entries of a dict: one array of entry pointers sorted by key, bytewise (unsigned). Lookups
// are binary searches; walking it is walking the array. Inserting or erasing moves pointers only,
// but invalidates iterators (not references to entries). A dict filled at once (read or copied)
// has its entries side by side in one block, in key order; entries added later are made singly.
class var_map {
public:
    template <typename Node>
    class basic_iterator {
    public:
        basic_iterator() : at_(nullptr) {}
        explicit basic_iterator(var_map_node* const* at) : at_(at) {}
        operator basic_iterator<const var_map_node>() const { return basic_iterator<const var_map_node>(at_); }
        Node& operator*() const { return **at_; }
        Node* operator->() const { return *at_; }
        basic_iterator& operator++() {
            ++at_;
            return *this;
        }
        basic_iterator operator++(int) {
            basic_iterator old = *this;
            ++at_;
            return old;
        }
        bool operator==(const basic_iterator& other) const { return at_ == other.at_; }
        bool operator!=(const basic_iterator& other) const { return at_ != other.at_; }
        var_map_node* const* _at() const { return at_; }

    private:
        var_map_node* const* at_;
    };
    typedef basic_iterator<var_map_node> iterator;
    typedef basic_iterator<const var_map_node> const_iterator;

    var_map() = default;
    var_map(const var_map& other);
    var_map& operator=(const var_map& other);
    ~var_map();

    size_t size() const { return nodes_.size(); }
    bool empty() const { return nodes_.empty(); }
    iterator begin() { return iterator(nodes_.data()); }
    iterator end() { return iterator(nodes_.data() + nodes_.size()); }
    const_iterator begin() const { return const_iterator(nodes_.data()); }
    const_iterator end() const { return const_iterator(nodes_.data() + nodes_.size()); }

    iterator lower_bound(const std::string& key);
    iterator upper_bound(const std::string& key);
    iterator find(const std::string& key);
    const_iterator find(const std::string& key) const { return const_cast<var_map*>(this)->find(key); }
    size_t count(const std::string& key) const { return find(key) != end() ? 1 : 0; }
    // The entry of key, made with a none value when missing; second is true when it was made.
    std::pair<iterator, bool> try_emplace(const std::string& key);
    var& operator[](const std::string& key) { return try_emplace(key).first->second; }
    // Unlinks and frees the entry; the following entry's place.
    iterator erase(const_iterator at);
    void clear();

    // Moves n entries, in the order they were read, into the map: a key given again keeps one
    // entry, assigned each later value in turn. The given entries are left empty.
    void adopt(var_map_node* entries, size_t n);

private:
    void _free(var_map_node* node);

    std::vector<var_map_node*, var_pool_allocator<var_map_node*>> nodes_;
    var_map_node* block_ = nullptr;  // entries made together; some may be gone
    size_t block_size_ = 0;
};

class _var_dict : public var_object {
public:
    var_map items;
    unsigned removals = 0;  // lets iterators notice that an entry went away
    unsigned inserts = 0;   // lets iterators notice that the entries moved in the array

    _var_dict() { _kind = 4; }
    int __type__() const override;
    var_object* __copy__() const override;
    var& __get__(const var& key) override;
    void __set__(const var& key, const var& value) override;
    bool __has__(const var& item) const override;
    void __del__(const var& key) override;
    int __len__() const override;
    var_object* __iter__() override;
    std::string __str__() const override;
    bool __bool__() const override;
    bool __lt__(const var& rhs) const override;
    bool __eq__(const var& rhs) const override;
};

class _var_bool : public var_object {
public:
    unsigned char value = 0;

    explicit _var_bool(bool v = false) : value(v ? 1 : 0) { _kind = 5; }
    int __type__() const override;
    void __init__(double v) override;
    using var_object::__init__;
    var_object* __copy__() const override;
    std::string __str__() const override;
    double __num__() const override;
    bool __bool__() const override;
    bool __eq__(const var& rhs) const override;
};

// Iterators hold their container, so it stays alive for the walk; positions are re-checked each step.
class _var_list_iter : public var_object {
public:
    var list;
    int index = 0;

    explicit _var_list_iter(const var& l) : list(l) {}
    bool __next__(var& item) override;
    bool __pair__(var& key, var& value) override;
};

class _var_string_iter : public var_object {
public:
    var text;
    int index = 0;

    explicit _var_string_iter(const var& s) : text(s) {}
    bool __next__(var& item) override;
    bool __pair__(var& key, var& value) override;
};

class _var_dict_iter : public var_object {
public:
    var dict;
    size_t pos = 0;                   // index of the entry to report next
    const var_map_node* next = nullptr;  // that entry (none at the end), to find it again after an insert
    std::string last_key;  // the key reported last, to find our place again after a removal
    unsigned removals = 0;
    unsigned inserts = 0;
    bool started = false;

    explicit _var_dict_iter(const var& d);
    bool __next__(var& item) override;
    bool __pair__(var& key, var& value) override;

private:
    const var_map_node* _step();
};

// The message of the last failed value operation ("" until one fails).
std::string& var_get_errstr();
// The shared none slot, reset to none: what failed lookups return a reference to.
var& _var_none_tmp();
// "none", "number", "string", "list", "dict", "bool", or "invalid".
const char* var_typename(int code);

// Locale-independent number text and parsing, as the value kinds use them.
std::string var_number_text(double value);
// var_number_text into out (32 bytes at least) for the usual numbers: its length, or -1 when the
// value needs var_number_text itself.
int _var_number_chars(double value, char* out);
double var_atof(const std::string& text);

int list_find(const var& list, const var& item);
void list_append(var& list, const var& item);
void list_insert(var& list, int index, const var& item);
void list_extend(var& list, const var& other);
void list_reverse(var& list);
void list_sort(var& list);

int str_find(std::string s, std::string sub);
var str_join(std::string sep, var& list);
var str_split(std::string s, const std::string& sep);
std::string str_replace(std::string s, const std::string& from, const std::string& to);
std::string str_strip(std::string s);
std::string str_lower(std::string s);
std::string str_upper(std::string s);
