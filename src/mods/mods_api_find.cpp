// The item query: parsing the terms into a fixed table and walking the searchable items.
#include "mods_api_find.h"

#include <cstddef>
#include <cstring>

#include <emmintrin.h>

#include "game.h"
#include "mods_api.h"
#include "mods_lua_bind.h"

struct FindWord {
    const char* word;
    int kind;
};

static const FindWord _find_words[] = {
    {"user", MODS_FIND_USER}, {"planet", MODS_FIND_PLANET}, {"fleet", MODS_FIND_FLEET},
    {"team", MODS_FIND_TEAM_FLAG}, {"neutral", MODS_FIND_NEUTRAL}, {"clip", MODS_FIND_CLIP},
};

static const FindWord _find_keys[] = {
    {"owner", MODS_FIND_OWNER}, {"team", MODS_FIND_TEAM}, {"target", MODS_FIND_TARGET},
};

// The term of one word (its "-" already taken off); kind 0 when it is none.
static ModsFindTerm _find_term(const std::string& word) {
    ModsFindTerm term{};
    size_t colon = word.find(':');
    if (colon != std::string::npos) {
        std::string key = word.substr(0, colon);
        int value = mods_lua_int(var_atof(word.substr(colon + 1)));
        if (value == 0) return term;
        for (const FindWord& entry : _find_keys) {
            if (key == entry.word) {
                term.kind = entry.kind;
                term.value = value;
            }
        }
        return term;
    }
    for (const FindWord& entry : _find_words) {
        if (word == entry.word) {
            term.kind = entry.kind;
            term.value = 1;
        }
    }
    return term;
}

int mods_find_parse(const std::string& query, ModsFindTerm (&terms)[MODS_FIND_TERMS + 1]) {
    memset(terms, 0, sizeof(terms));
    int count = 0;
    int pending_or = 0;
    size_t start = 0;
    while (count < MODS_FIND_TERMS) {
        size_t end = query.find(' ', start);
        std::string word = query.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (word.size() != 1) {
            if (word == "OR") {
                pending_or = 1;
            } else {
                int negate = 0;
                if (!word.empty() && word[0] == '-') {
                    negate = 1;
                    word.erase(0, 1);
                }
                ModsFindTerm term = _find_term(word);
                if (term.kind != MODS_FIND_NONE) {
                    term.or_flag = pending_or;
                    term.negate = negate;
                    terms[count++] = term;
                }
                pending_or = 0;
            }
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return count;
}

// The owner's slot; slot 0 for no owner, which is never in use and holds zeros.
static const Item& _find_owner(Orvane& world, const Item& item) {
    int owner = item.owner_n;
    return owner >= 0 && owner < ORVANE_ITEMS ? world.items[owner] : _item_dummy_zeroed();
}

bool do_check(Orvane& world, const Item& item, unsigned kind, unsigned value) {
    int number = static_cast<int>(value);
    switch (kind) {
    case MODS_FIND_USER:
        return (item.has_user != 0) == (value != 0);
    case MODS_FIND_PLANET:
        return (item.has_planet != 0) == (value != 0);
    case MODS_FIND_FLEET:
        return (item.has_fleet != 0) == (value != 0);
    case MODS_FIND_TEAM_FLAG:
        return (item.reserved_21 != 0) == (value != 0);
    case MODS_FIND_OWNER:
        return item.owner_n == number;
    case MODS_FIND_NEUTRAL:
        return _find_owner(world, item).user_neutral == number;
    case MODS_FIND_TEAM:
        return _find_owner(world, item).user_team_n == number;
    case MODS_FIND_TARGET:
        return item.fleet_target == number;
    case MODS_FIND_CLIP:
        return world.clip_w > 0 && world.clip_h > 0 &&
               (item.position_x < world.clip_x || item.position_y < world.clip_y ||
                item.position_x >= world.clip_x + world.clip_w || item.position_y >= world.clip_y + world.clip_h);
    default:
        return false;
    }
}

bool mods_find_match(Orvane& world, const Item& item, const ModsFindTerm* terms, int count) {
    if (count <= 0) return false;
    bool r = false;
    for (int k = 0; k < count; k++) {
        const ModsFindTerm& term = terms[k];
        if (term.or_flag && r) continue;
        r = do_check(world, item, static_cast<unsigned>(term.kind), static_cast<unsigned>(term.value)) != (term.negate != 0);
        if (!r && !terms[k + 1].or_flag) return false;
    }
    return r;
}

// A term made ready for the walk over the items. Most terms look at one field of the item itself: the
// test is then ((the 32 bits at offset & mask) == want) != flip, for a flag the low byte against 0 and
// for a slot number the whole word. The others (owner's team or neutrality, the clip) go through
// do_check.
struct FindTest {
    uint32_t offset, mask, want, flip;
    bool by_check;
    ModsFindTerm term;
};

// The tests and, for the OR of terms, their groups: a term marked OR joins the group of the term before
// it, and an item passes when each group has a test that passes, as mods_find_match works it out.
struct FindPlan {
    int tests = 0, groups = 0;
    FindTest test[MODS_FIND_TERMS];
    uint32_t group[MODS_FIND_TERMS];  // the bits of each group's tests
};

static FindTest _find_test_of(const ModsFindTerm& term) {
    FindTest t{0, 0, 0, static_cast<uint32_t>(term.negate != 0), false, term};
    size_t flag = 0, word = 0;
    switch (term.kind) {
    case MODS_FIND_USER: flag = offsetof(Item, has_user); break;
    case MODS_FIND_PLANET: flag = offsetof(Item, has_planet); break;
    case MODS_FIND_FLEET: flag = offsetof(Item, has_fleet); break;
    case MODS_FIND_TEAM_FLAG: flag = offsetof(Item, reserved_21); break;
    case MODS_FIND_OWNER: word = offsetof(Item, owner_n); break;
    case MODS_FIND_TARGET: word = offsetof(Item, fleet_target); break;
    default: t.by_check = true; return t;
    }
    if (flag) {
        // (flag != 0) == (value != 0): the byte is 0 exactly when the value is 0, else flipped.
        t.offset = static_cast<uint32_t>(flag), t.mask = 0xff, t.want = 0;
        t.flip ^= term.value != 0;
    } else {
        t.offset = static_cast<uint32_t>(word), t.mask = 0xffffffffu, t.want = static_cast<uint32_t>(term.value);
    }
    return t;
}

static FindPlan _find_plan(const ModsFindTerm* terms, int count) {
    FindPlan plan;
    for (int k = 0; k < count; k++) {
        if (k == 0 || !terms[k].or_flag) plan.group[plan.groups++] = 0;
        plan.group[plan.groups - 1] |= 1u << k;
        plan.test[plan.tests++] = _find_test_of(terms[k]);
    }
    return plan;
}

static_assert(offsetof(Item, has_user) + 4 <= sizeof(Item) && offsetof(Item, fleet_target) + 4 <= sizeof(Item), "");

// One test on one item: 1 when it passes.
static inline uint32_t _find_run(Orvane& world, const Item& item, const FindTest& t) {
    if (__builtin_expect(t.by_check, 0))
        return do_check(world, item, static_cast<unsigned>(t.term.kind), static_cast<unsigned>(t.term.value)) !=
               (t.term.negate != 0);
    uint32_t v;
    memcpy(&v, reinterpret_cast<const unsigned char*>(&item) + t.offset, sizeof(v));
    return ((v & t.mask) == t.want) ^ t.flip;
}

// The walk for any plan. Every test runs: without early outs the walk has no branch that depends on
// the item. The plan and the table's top are read into locals first: the stores into found might
// otherwise be taken to change them.
static int _find_walk(Orvane& world, const FindPlan& in, int32_t (&found)[ORVANE_ITEMS]) {
    const FindPlan plan = in;
    const int top = world.high_water;
    int total = 0;
    for (int n = 1; n < top; n++) {
        const Item& item = world.items[n];
        if (item.in_use != 1 || !item.reserved_flag) continue;
        uint32_t passed = 0;
        for (int k = 0; k < plan.tests; k++) passed |= _find_run(world, item, plan.test[k]) << k;
        bool pass = true;
        for (int g = 0; g < plan.groups; g++) pass &= (passed & plan.group[g]) != 0;
        found[total] = n;
        total += pass;
    }
    return total;
}

// The flags the walk reads at once: users', planets', fleets' and teams' flags and the searchable
// items' one lie in the 16 bytes from here.
enum { FIND_FLAGS_AT = 12 };
static_assert(offsetof(Item, has_user) >= FIND_FLAGS_AT && offsetof(Item, has_fleet) >= FIND_FLAGS_AT &&
                  offsetof(Item, reserved_21) >= FIND_FLAGS_AT && offsetof(Item, has_planet) >= FIND_FLAGS_AT &&
                  offsetof(Item, reserved_flag) < FIND_FLAGS_AT + 16 && offsetof(Item, has_planet) < FIND_FLAGS_AT + 16,
              "");

// A plan of field tests made ready for the walk. A flag test alone in its group, like the searchable
// flag, is a bit of one compare over which of the 16 flag bytes are zero. The other tests, up to six,
// give one bit each, and the table's entry at those bits says whether the item passes.
enum { FIND_FIELD_TESTS = 6 };
struct FindFields {
    bool none = false;             // two flag tests that contradict each other
    uint32_t care = 0, zeros = 0;  // the flag bytes that matter, and which of those must be 0
    int tests = 0;
    uint32_t offset[FIND_FIELD_TESTS] = {}, mask[FIND_FIELD_TESTS] = {}, want[FIND_FIELD_TESTS] = {};
    uint8_t table[1 << FIND_FIELD_TESTS] = {};
};

// False when the plan needs the general walk: a test through do_check, or too many others.
static bool _find_fields_of(const FindPlan& plan, FindFields& f) {
    f.care = 1u << (offsetof(Item, reserved_flag) - FIND_FLAGS_AT);
    uint32_t flips = 0, group[MODS_FIND_TERMS];
    int groups = 0;
    for (int g = 0, k = 0; g < plan.groups; g++) {
        const int first = k, last = k + __builtin_popcount(plan.group[g]) - 1;
        const FindTest& alone = plan.test[first];
        if (first == last && !alone.by_check && alone.mask == 0xff && alone.offset >= FIND_FLAGS_AT &&
            alone.offset < FIND_FLAGS_AT + 16) {
            // It passes when the byte is zero, unless flipped.
            uint32_t bit = 1u << (alone.offset - FIND_FLAGS_AT), zero = alone.flip ? 0 : bit;
            if ((f.care & bit) && (f.zeros & bit) != zero) f.none = true;
            f.care |= bit;
            f.zeros |= zero;
            k++;
            continue;
        }
        group[groups] = 0;
        for (; k <= last; k++) {
            const FindTest& t = plan.test[k];
            if (t.by_check || f.tests == FIND_FIELD_TESTS) return false;
            int j = f.tests++;
            f.offset[j] = t.offset, f.mask[j] = t.mask, f.want[j] = t.want;
            flips |= t.flip << j;
            group[groups] |= 1u << j;
        }
        groups++;
    }
    for (uint32_t bits = 0; bits < 1u << f.tests; bits++) {
        bool pass = true;
        for (int g = 0; g < groups; g++) pass = pass && ((bits ^ flips) & group[g]) != 0;
        f.table[bits] = pass;
    }
    return true;
}

// The walk for such a plan: an item that is not searchable or fails a lone flag test is passed over
// by a branch, as in any loop over the table; for the rest bits(item's bytes) gives the index into
// the plan's table, with no branch that depends on the item.
template <typename Bits>
static inline int _find_walk_flags(Orvane& world, const FindFields& f, const uint8_t* table, Bits bits,
                                   int32_t (&found)[ORVANE_ITEMS]) {
    const uint32_t care = f.care, zeros = f.zeros;
    const __m128i zero = _mm_setzero_si128();
    const int top = world.high_water;
    size_t total = 0;
#pragma GCC unroll 4
    for (int n = 1; n < top; n++) {
        const Item& item = world.items[n];
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&item);
        __m128i flags = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + FIND_FLAGS_AT));
        uint32_t zero_flags = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(flags, zero)));
        if (item.in_use != 1 || (zero_flags & care) != zeros) continue;
        found[total] = n;
        total += table[bits(bytes)];
    }
    return static_cast<int>(total);
}

// The other tests one by one, their count known here. Tests of whole words (owners, targets) take no
// mask, which leaves the walk's constants room in registers.
template <int TESTS, bool MASKED>
static int _find_walk_fields(Orvane& world, const FindFields& f, int32_t (&found)[ORVANE_ITEMS]) {
    uint32_t offset[TESTS + 1], mask[TESTS + 1], want[TESTS + 1];
    for (int k = 0; k < TESTS; k++) offset[k] = f.offset[k], mask[k] = f.mask[k], want[k] = f.want[k];
    uint8_t table[1 << TESTS];
    memcpy(table, f.table, sizeof(table));
    auto bits = [&](const unsigned char* bytes) {
        uint32_t passed = 0;
        for (int k = 0; k < TESTS; k++) {
            uint32_t v;
            memcpy(&v, bytes + offset[k], sizeof(v));
            if (MASKED) v &= mask[k];
            passed |= static_cast<uint32_t>(v == want[k]) << k;
        }
        return passed;
    };
    return _find_walk_flags(world, f, table, bits, found);
}

// Two to four tests of one word, like "owner:2 OR owner:3": the word against all their values in one
// compare. Lanes past the tests repeat the first, so the table entries where they differ from it are
// never read.
static int _find_walk_one_word(Orvane& world, const FindFields& f, int32_t (&found)[ORVANE_ITEMS]) {
    const uint32_t offset = f.offset[0];
    int32_t want[4];
    for (int k = 0; k < 4; k++) want[k] = static_cast<int32_t>(f.want[k < f.tests ? k : 0]);
    const __m128i wants = _mm_setr_epi32(want[0], want[1], want[2], want[3]);
    uint8_t table[16];
    for (uint32_t bits = 0; bits < 16; bits++) table[bits] = f.table[bits & ((1u << f.tests) - 1)];
    auto bits = [&](const unsigned char* bytes) {
        int32_t v;
        memcpy(&v, bytes + offset, sizeof(v));
        return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_set1_epi32(v), wants)));
    };
    return _find_walk_flags(world, f, table, bits, found);
}

// The walk with the plan's count of tests.
template <bool MASKED>
static int _find_walk_tests(Orvane& world, const FindFields& f, int32_t (&found)[ORVANE_ITEMS]) {
    switch (f.tests) {
    case 0: return _find_walk_fields<0, MASKED>(world, f, found);
    case 1: return _find_walk_fields<1, MASKED>(world, f, found);
    case 2: return _find_walk_fields<2, MASKED>(world, f, found);
    case 3: return _find_walk_fields<3, MASKED>(world, f, found);
    case 4: return _find_walk_fields<4, MASKED>(world, f, found);
    case 5: return _find_walk_fields<5, MASKED>(world, f, found);
    default: return _find_walk_fields<6, MASKED>(world, f, found);
    }
}

int mods_find_items(Orvane& world, const std::string& query, int32_t (&found)[ORVANE_ITEMS]) {
    ModsFindTerm terms[MODS_FIND_TERMS + 1];
    int count = mods_find_parse(query, terms);
    if (count <= 0) return 0;
    const FindPlan plan = _find_plan(terms, count);
    FindFields fields;
    if (_find_fields_of(plan, fields)) {
        if (fields.none) return 0;
        bool masked = false, one_word = fields.tests >= 2 && fields.tests <= 4;
        for (int k = 0; k < fields.tests; k++) {
            masked = masked || fields.mask[k] != 0xffffffffu;
            one_word = one_word && fields.offset[k] == fields.offset[0];
        }
        if (one_word && !masked) return _find_walk_one_word(world, fields, found);
        return masked ? _find_walk_tests<true>(world, fields, found) : _find_walk_tests<false>(world, fields, found);
    }
    return _find_walk(world, plan, found);
}

var ModsAPI::items_find(std::string query) {
    int32_t slots[ORVANE_ITEMS];
    int count = mods_find_items(game->world, query, slots);
    var found(3, 0);
    for (int k = 0; k < count; k++) list_append(found, var(slots[k]));
    return found;
}
