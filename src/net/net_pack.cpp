// Packet header, run-length packing, packet building and parsing, and challenge tokens.
#include "net_pack.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ryn_log.h"
#include "ryn_md5.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define NET_PACK_WIDE 1
#else
#define NET_PACK_WIDE 0
#endif

enum { NET_RUN_MAX = 127 };

// The packers' buffers: one unpacked packet (header and data together, or what came in), and its
// packed form. Main thread only, like the whole transport.
static unsigned char _net_unpacked[NET_PACKET_MAX + NET_PACK_SLACK];
static unsigned char _net_packed[NET_PACKET_MAX + NET_PACKET_MAX / NET_RUN_MAX + 2 + 2 * NET_PACK_SLACK];

// ---------------------------------------------------------------------------------------------
// Scans, byte at a time. `available` counts the bytes from src to the end of the input.

// How many bytes from src[0] on equal it, at most limit (1 <= limit <= available).
static inline size_t _net_run_plain(const unsigned char* src, size_t limit) {
    size_t n = 1;
    while (n < limit && src[n] == src[0]) n++;
    return n;
}

// The first k in 1..limit-1 where three equal bytes begin, limit when there is none: a literal
// group stops there, since a repeat starts.
static inline size_t _net_triple_plain(const unsigned char* src, size_t limit, size_t available) {
    for (size_t k = 1; k < limit; k++)
        if (k + 2 < available && src[k] == src[k + 1] && src[k] == src[k + 2]) return k;
    return limit;
}

// One repeat group; the output position after it.
static inline size_t _net_emit_repeat(unsigned char* dst, size_t o, size_t n, unsigned char byte) {
    dst[o] = static_cast<unsigned char>(0x80 | n);
    dst[o + 1] = byte;
    return o + 2;
}

#if NET_PACK_WIDE
// The same scans 16 bytes at a time: compare, take the mask, the first set bit is the answer.

static inline unsigned _net_equal_mask(const unsigned char* a, __m128i b) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)), b)));
}

static inline size_t _net_run_wide(const unsigned char* src, size_t limit, size_t available) {
    const __m128i repeated = _mm_set1_epi8(static_cast<char>(src[0]));
    size_t k = 0;
    while (k + 16 <= available) {
        unsigned differ = ~_net_equal_mask(src + k, repeated) & 0xFFFFu;
        if (differ) {
            size_t n = k + static_cast<size_t>(__builtin_ctz(differ));
            return n < limit ? n : limit;
        }
        k += 16;
        if (k >= limit) return limit;
    }
    while (k < limit && src[k] == src[0]) k++;
    return k;
}

static inline size_t _net_triple_wide(const unsigned char* src, size_t limit, size_t available) {
    size_t k = 1;
    while (k < limit && k + 18 <= available) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k + 1));
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k + 2));
        unsigned triple =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, b), _mm_cmpeq_epi8(b, c))));
        if (triple) {
            size_t t = k + static_cast<size_t>(__builtin_ctz(triple));
            return t < limit ? t : limit;
        }
        k += 16;
    }
    for (; k < limit; k++)
        if (k + 2 < available && src[k] == src[k + 1] && src[k] == src[k + 2]) return k;
    return limit;
}

// Copies n <= 127 bytes in 16-byte pieces: reads and writes up to 15 bytes past n.
static inline void _net_copy_wide(unsigned char* dst, const unsigned char* src, size_t n) {
    for (size_t k = 0; k < n; k += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k)));
}

// Bit k set when src[k] == src[k + 1], for k = 0..63; reads src[0..64].
static inline uint64_t _net_pairs64(const unsigned char* src) {
    const __m128i* at = reinterpret_cast<const __m128i*>(src);
    const __m128i* next = reinterpret_cast<const __m128i*>(src + 1);
    uint64_t bits0 = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(at), _mm_loadu_si128(next))));
    uint64_t bits1 = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(at + 1), _mm_loadu_si128(next + 1))));
    uint64_t bits2 = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(at + 2), _mm_loadu_si128(next + 2))));
    uint64_t bits3 = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(at + 3), _mm_loadu_si128(next + 3))));
    return bits0 | (bits1 << 16) | (bits2 << 32) | (bits3 << 48);
}

// One literal group of n <= 127 bytes, copied in whole pieces: the input holds 128 bytes from src.
// Most are short, so the first piece goes out without a loop.
static inline size_t _net_emit_literal_wide(unsigned char* dst, size_t o, const unsigned char* src, size_t n) {
    dst[o] = static_cast<unsigned char>(n);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + o + 1), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
    if (n > 16) _net_copy_wide(dst + o + 17, src + 16, n - 16);
    return o + 1 + n;
}

// One packer's place along its stretch of input. Two 64-byte blocks of masks (bit k: byte k
// equals the next; triples: three equal bytes begin at k) slide along it; a group's end is the
// first set bit at or after its start, found with one mask and a bit count. Groups that the
// blocks cannot show whole are scanned, and the blocks start again behind them.
struct _NetPackLane {
    const unsigned char* src;
    size_t length;
    unsigned char* dst;
    size_t base;  // where the blocks start
    size_t r;     // the next group starts at base + r
    size_t o;
    uint64_t low;
    uint64_t high;
};

enum { NET_PACK_MARGIN = 192 };  // a whole literal group read from anywhere in the first block

// False when the input is too short for the blocks (the lane then stays at its start).
static inline bool _net_pack_lane_start(_NetPackLane* lane, const unsigned char* src, size_t length,
                                        unsigned char* dst) {
    *lane = _NetPackLane{src, length, dst, 0, 0, 0, 0, 0};
    if (length < NET_PACK_MARGIN) return false;
    lane->low = _net_pairs64(src);
    lane->high = _net_pairs64(src + 64);
    return true;
}

// Packs the groups that start in the first block and slides the blocks on; false once they come
// too near the end, with the lane at base + r.
__attribute__((always_inline)) static inline bool _net_pack_lane_step(_NetPackLane* lane) {
    const unsigned char* src = lane->src;
    unsigned char* dst = lane->dst;
    const uint64_t low = lane->low;
    const uint64_t high = lane->high;
    size_t base = lane->base;
    size_t r = lane->r;
    size_t o = lane->o;
    // Where groups that start in the first block may end, over both blocks (bit k: before byte k).
    // A literal ends where three equal bytes begin: bytes k, k + 1 and k + 2 pair (the last bit
    // of high is unknown, so taken as none). A repeat ends after the first byte that differs
    // from the next. A group that starts at r ends at the first of its kind's bits past r: at
    // most 127, so never past the cap.
    const uint64_t literal_low = low & ((low >> 1) | (high << 63));
    const uint64_t literal_high = high & (high >> 1);
    const uint64_t repeat_low = ~(low << 1);
    const uint64_t repeat_high = ~((high << 1) | (low >> 63));
    while (r < 64) {
        size_t end;
        if (!((low >> r) & 1)) {
            const uint64_t later = literal_low & (~1ull << r);
            if (later)
                end = static_cast<unsigned>(__builtin_ctzll(later));
            else if (literal_high)
                end = 64 + static_cast<unsigned>(__builtin_ctzll(literal_high));
            else
                break;  // it ends past both blocks
            o = _net_emit_literal_wide(dst, o, src + base + r, end - r);
            r = end;
            // It ended where three equal bytes begin: a repeat follows.
            if (r >= 64) {
                const uint64_t later_high = repeat_high & (~1ull << (r - 64));
                if (!later_high) break;
                end = 64 + static_cast<unsigned>(__builtin_ctzll(later_high));
                o = _net_emit_repeat(dst, o, end - r, src[base + r]);
                r = end;
                break;
            }
        }
        const uint64_t later = repeat_low & (~1ull << r);
        if (later)
            end = static_cast<unsigned>(__builtin_ctzll(later));
        else if (repeat_high)
            end = 64 + static_cast<unsigned>(__builtin_ctzll(repeat_high));
        else
            break;
        o = _net_emit_repeat(dst, o, end - r, src[base + r]);
        r = end;
    }
    bool more;
    if (r >= 64 && r < 128) {
        base += 64;
        r -= 64;
        more = base + NET_PACK_MARGIN <= lane->length;
        if (more) {
            lane->low = high;
            lane->high = _net_pairs64(src + base + 64);
        }
    } else {
        if (r < 64) {
            const unsigned char* at = src + base + r;
            size_t n;
            if (at[1] == at[0]) {
                n = _net_run_wide(at, NET_RUN_MAX, lane->length - base - r);
                o = _net_emit_repeat(dst, o, n, at[0]);
            } else {
                n = _net_triple_wide(at, NET_RUN_MAX, lane->length - base - r);
                o = _net_emit_literal_wide(dst, o, at, n);
            }
            r += n;
        }
        base += r;
        r = 0;
        more = base + NET_PACK_MARGIN <= lane->length;
        if (more) {
            lane->low = _net_pairs64(src + base);
            lane->high = _net_pairs64(src + base + 64);
        }
    }
    lane->base = base;
    lane->r = r;
    lane->o = o;
    return more;
}

// Where a long input may be cut into two halves that pack apart into the same bytes: the start of
// three equal bytes that follow a different one, a little past the middle; 0 for none. The group
// holding the byte before always ends there: a repeat ends where its byte changes, and a literal
// ends at the first three equal bytes after its start (or earlier, at the cap, and then does not
// hold that byte). Cut there, neither half's groups look at the other: no run or three equal
// bytes cross the cut.
static size_t _net_pack_cut(const unsigned char* src, size_t length) {
    if (length < 4096) return 0;
    const size_t from = length / 2;
    const size_t to = from + 1024;
    for (size_t k = from; k < to; k += 16) {
        __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k - 1));
        __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k));
        __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k + 1));
        __m128i third = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k + 2));
        __m128i starts = _mm_andnot_si128(_mm_cmpeq_epi8(before, first),
                                          _mm_and_si128(_mm_cmpeq_epi8(first, second), _mm_cmpeq_epi8(second, third)));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(starts));
        if (mask) return k + static_cast<size_t>(__builtin_ctz(mask));
    }
    return 0;
}
#endif

// ---------------------------------------------------------------------------------------------
// Packing and unpacking

// The packed size of `length` bytes at worst: one header per 127 literal bytes.
static size_t _net_pack_worst(size_t length) { return length + length / NET_RUN_MAX + 1; }

// Room for the worst case, and for packing the two halves of a long input apart.
size_t net_pack_bound(size_t length) { return _net_pack_worst(length) + 1 + 2 * NET_PACK_SLACK; }

// The rest of a packing from src[i] and dst[o] on, one group per step, byte at a time or wide. A
// pair of equal bytes opens a repeat only at the start of a group; a literal group runs until
// three equal bytes begin, the input ends or it holds 127.
template <bool wide>
static size_t _net_pack_rest(const unsigned char* src, size_t i, size_t length, unsigned char* dst, size_t o) {
    while (i < length) {
        size_t available = length - i;
        size_t limit = available < size_t{NET_RUN_MAX} ? available : size_t{NET_RUN_MAX};
        bool repeat = available > 1 && src[i + 1] == src[i];
        size_t n;
#if NET_PACK_WIDE
        if (wide)
            n = repeat ? _net_run_wide(src + i, limit, available) : _net_triple_wide(src + i, limit, available);
        else
#endif
            n = repeat ? _net_run_plain(src + i, limit) : _net_triple_plain(src + i, limit, available);
        if (repeat) {
            o = _net_emit_repeat(dst, o, n, src[i]);
        } else {
            dst[o] = static_cast<unsigned char>(n);
            memcpy(dst + o + 1, src + i, n);
            o += 1 + n;
        }
        i += n;
    }
    return o;
}

#if NET_PACK_WIDE
// One lane from the start, then the tail.
__attribute__((noinline)) static size_t _net_pack_one_lane(const unsigned char* src, size_t length, unsigned char* dst) {
    _NetPackLane lane;
    if (_net_pack_lane_start(&lane, src, length, dst))
        while (_net_pack_lane_step(&lane)) {
        }
    return _net_pack_rest<true>(src, lane.base + lane.r, length, dst, lane.o);
}

// Each group's start waits on the one before, so one lane is a chain of bit counts; a long input
// is cut in two and the halves go along side by side, the second packed behind room for the
// first's worst case and moved down after it.
static size_t _net_pack_wide(const unsigned char* src, size_t length, unsigned char* dst) {
    const size_t cut = _net_pack_cut(src, length);
    if (cut == 0) return _net_pack_one_lane(src, length, dst);
    unsigned char* second_dst = dst + _net_pack_worst(cut) + NET_PACK_SLACK;
    _NetPackLane first, second;
    bool more_first = _net_pack_lane_start(&first, src, cut, dst);
    bool more_second = _net_pack_lane_start(&second, src + cut, length - cut, second_dst);
    while (more_first && more_second) {
        more_first = _net_pack_lane_step(&first);
        more_second = _net_pack_lane_step(&second);
    }
    while (more_first) more_first = _net_pack_lane_step(&first);
    while (more_second) more_second = _net_pack_lane_step(&second);
    size_t first_size = _net_pack_rest<true>(src, first.base + first.r, cut, dst, first.o);
    size_t second_size = _net_pack_rest<true>(src + cut, second.base + second.r, length - cut, second_dst, second.o);
    memmove(dst + first_size, second_dst, second_size);
    return first_size + second_size;
}

// One group, written in 16-byte pieces: the input holds 128 bytes past p; the output takes 32
// bytes or the group rounded up to 16, whichever is more, from q.
__attribute__((always_inline)) static inline void _net_unpack_group_wide(const unsigned char*& p, unsigned char*& q) {
    const size_t c = *p;
    if (c < 0x80) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)));
        if (c > 16) _net_copy_wide(q + 16, p + 17, c - 16);
        p += 1 + c;
        q += c;
    } else {
        const size_t n = c - 0x80;
        const __m128i repeated = _mm_set1_epi8(static_cast<char>(p[1]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q), repeated);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 16), repeated);
        for (size_t k = 32; k < n; k += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(q + k), repeated);
        p += 2;
        q += n;
    }
}

// Groups in 16-byte pieces from src[*in_at] and dst[*out_at] on while a whole literal group (and
// the two bytes behind it) fits in the input and the largest group in the output. Each group's
// start waits on a byte read at the one before, so the bytes that decide the next two starts are
// read at once: behind a literal comes a header and, if that is a repeat, the one two bytes on.
static void _net_unpack_front_wide(const unsigned char* src, size_t length, unsigned char* dst, size_t* in_at,
                                   size_t* out_at) {
    if (length <= NET_RUN_MAX + 5 || *out_at >= NET_PACKET_MAX - NET_RUN_MAX) return;
    const unsigned char* const in_end = src + length - NET_RUN_MAX - 5;
    unsigned char* const out_end = dst + NET_PACKET_MAX - NET_RUN_MAX;
    const unsigned char* p = src + *in_at;
    unsigned char* q = dst + *out_at;
    size_t c = p[0];
    size_t ahead = p[2];
    while (p < in_end && q < out_end) {
        if (c < 0x80) {
            const size_t next = p[c + 1];
            const size_t next_ahead = p[c + 3];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)));
            if (c > 16) _net_copy_wide(q + 16, p + 17, c - 16);
            p += 1 + c;
            q += c;
            c = next;
            ahead = next_ahead;
        } else {
            const size_t n = c - 0x80;
            const size_t next_ahead = p[4];
            const __m128i repeated = _mm_set1_epi8(static_cast<char>(p[1]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q), repeated);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 16), repeated);
            for (size_t k = 32; k < n; k += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(q + k), repeated);
            p += 2;
            q += n;
            c = ahead;
            ahead = next_ahead;
        }
    }
    *in_at = static_cast<size_t>(p - src);
    *out_at = static_cast<size_t>(q - dst);
}
#endif

template <bool wide>
static size_t _net_pack_groups(const unsigned char* src, size_t length, unsigned char* dst) {
#if NET_PACK_WIDE
    if (wide) return _net_pack_wide(src, length, dst);
#endif
    return _net_pack_rest<false>(src, 0, length, dst, 0);
}

// A byte below 0x80 introduces that many literal bytes (0, or one at the very end, is skipped), a
// byte from 0x80 repeats the next byte (its low seven bits) times; one pass, refusing any group
// that would take the output past NET_PACKET_MAX.
template <bool wide>
static long _net_unpack_groups(const unsigned char* src, size_t length, unsigned char* dst) {
    size_t o = 0;
    size_t i = 0;
#if NET_PACK_WIDE
    // While a whole literal group fits in the input, groups go out in 16-byte pieces.
    if (wide) {
        _net_unpack_front_wide(src, length, dst, &i, &o);
        // Near the limit, checking each group.
        while (i + NET_RUN_MAX + 1 < length) {
            const unsigned char* p = src + i;
            unsigned char* q = dst + o;
            if ((*p & 0x7Fu) > NET_PACKET_MAX - o) return -1;
            _net_unpack_group_wide(p, q);
            i = static_cast<size_t>(p - src);
            o = static_cast<size_t>(q - dst);
        }
    }
#endif
    while (i < length) {
        unsigned c = src[i];
        if (c < 0x80) {
            if (c != 0 && i + 1 < length) {
                size_t n = c < length - i - 1 ? c : length - i - 1;
                if (n > NET_PACKET_MAX - o) return -1;
#if NET_PACK_WIDE
                if (wide && n <= 16 && i + 17 <= length)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + o), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 1)));
                else
#endif
                    memcpy(dst + o, src + i + 1, n);
                o += n;
                i += 1 + n;
            } else {
                i += 1;
            }
        } else {
            if (i + 1 >= length) break;
            size_t n = c & 0x7F;
            if (n > NET_PACKET_MAX - o) return -1;
#if NET_PACK_WIDE
            if (wide && n <= 32) {
                const __m128i repeated = _mm_set1_epi8(static_cast<char>(src[i + 1]));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + o), repeated);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + o + 16), repeated);
            } else
#endif
                memset(dst + o, src[i + 1], n);
            o += n;
            i += 2;
        }
    }
    return static_cast<long>(o);
}

size_t net_pack_to(const unsigned char* in, size_t length, unsigned char* out) {
    return _net_pack_groups<NET_PACK_WIDE != 0>(in, length, out);
}

long net_unpack_to(const unsigned char* in, size_t length, unsigned char* out) {
    return _net_unpack_groups<NET_PACK_WIDE != 0>(in, length, out);
}

size_t _net_pack_to_plain(const unsigned char* in, size_t length, unsigned char* out) {
    return _net_pack_groups<false>(in, length, out);
}

long _net_unpack_to_plain(const unsigned char* in, size_t length, unsigned char* out) {
    return _net_unpack_groups<false>(in, length, out);
}

std::string net_pack(const std::string& in) {
    std::string out(net_pack_bound(in.size()), '\0');
    size_t size = net_pack_to(reinterpret_cast<const unsigned char*>(in.data()), in.size(),
                              reinterpret_cast<unsigned char*>(&out[0]));
    out.resize(size);
    return out;
}

std::string net_unpack(const std::string& in) {
    long size = net_unpack_to(reinterpret_cast<const unsigned char*>(in.data()), in.size(), _net_unpacked);
    if (size <= 0) return std::string();
    return std::string(reinterpret_cast<const char*>(_net_unpacked), static_cast<size_t>(size));
}

// At most 15 bytes of the text; the rest of the field stays zero, so byte 15 is always 0.
static void _net_field_write(char* field, const std::string& text) {
    size_t n = text.size() < NET_FIELD_SIZE - 1 ? text.size() : NET_FIELD_SIZE - 1;
    memcpy(field, text.data(), n);
}

// Assigning keeps the string's room from the last packet.
static void _net_field_read(const char* field, std::string* text) { text->assign(field, strnlen(field, NET_FIELD_SIZE)); }

static std::string _net_packed_text(const unsigned char* packed, size_t size) {
    return packed ? std::string(reinterpret_cast<const char*>(packed), size) : std::string();
}

const unsigned char* net_packet_pack(const std::string& uid, const std::string& name, const std::string& token,
                                     const std::string& type, const std::string& data, size_t* size) {
    *size = 0;
    if (data.size() > NET_PACKET_MAX - NET_HEADER_SIZE) {
        ryn_iprintf("net: refusing \"%.15s\" message of %zu bytes (at most %d fit a packet)\n", type.c_str(),
                    data.size(), NET_PACKET_MAX - NET_HEADER_SIZE);
        return nullptr;
    }
    NetHeader header;
    memset(&header, 0, sizeof(header));
    _net_field_write(header.uid, uid);
    _net_field_write(header.name, name);
    _net_field_write(header.token, token);
    _net_field_write(header.type, type);
    memcpy(_net_unpacked, &header, sizeof(header));
    if (!data.empty()) memcpy(_net_unpacked + NET_HEADER_SIZE, data.data(), data.size());
    *size = net_pack_to(_net_unpacked, NET_HEADER_SIZE + data.size(), _net_packed);
    return _net_packed;
}

std::string net_packet_build(const std::string& uid, const std::string& name, const std::string& token,
                             const std::string& type, const std::string& data) {
    size_t size = 0;
    const unsigned char* packed = net_packet_pack(uid, name, token, type, data, &size);
    return _net_packed_text(packed, size);
}

const unsigned char* net_build_packed(const NetMessage& m, size_t* size) {
    static const std::string none;
    return net_packet_pack(none, none, none, m.type, m.data, size);
}

std::string net_build(NetMessage& m) {
    size_t size = 0;
    const unsigned char* packed = net_build_packed(m, &size);
    return _net_packed_text(packed, size);
}

bool net_packet_parse(const unsigned char* packed, size_t length, NetPacket* out) {
    long size = net_unpack_to(packed, length, _net_unpacked);
    if (size < NET_HEADER_SIZE) return false;
    NetHeader header;
    memcpy(&header, _net_unpacked, sizeof(header));
    // Whatever the sender wrote, each field ends inside its 16 bytes.
    header.uid[NET_FIELD_SIZE - 1] = 0;
    header.name[NET_FIELD_SIZE - 1] = 0;
    header.token[NET_FIELD_SIZE - 1] = 0;
    header.type[NET_FIELD_SIZE - 1] = 0;
    _net_field_read(header.uid, &out->uid);
    _net_field_read(header.name, &out->name);
    _net_field_read(header.token, &out->token);
    _net_field_read(header.type, &out->type);
    out->data.assign(reinterpret_cast<const char*>(_net_unpacked) + NET_HEADER_SIZE,
                     static_cast<size_t>(size) - NET_HEADER_SIZE);
    return true;
}

bool net_packet_parse(const std::string& packed, NetPacket* out) {
    return net_packet_parse(reinterpret_cast<const unsigned char*>(packed.data()), packed.size(), out);
}

static void _mk_token(char* buffer, const char* a, const char* b) {
    std::string text = std::string(a ? a : "") + "|" + (b ? b : "");
    unsigned char digest[16];
    md5_state_s state;
    md5_init(&state);
    md5_append(&state, reinterpret_cast<const unsigned char*>(text.c_str()), static_cast<int>(strlen(text.c_str())));
    md5_finish(&state, digest);
    memset(buffer, 0, 256);
    for (int k = 0; k < 16; k++) snprintf(buffer + k * 2, 3, "%02x", static_cast<unsigned>(digest[k]));
    buffer[15] = 0;
}

const char* mk_token2(const char* a, const char* b) {
    static char buffer[256];
    _mk_token(buffer, a, b);
    return buffer;
}

const char* mk_token3(const char* a, const char* b, const char* c) {
    static char buffer[256];
    _mk_token(buffer, mk_token2(a, b), c);
    return buffer;
}
