// UTF-8, UTF-16 and UTF-32 conversions; typed text reaches the game as UTF-32 code points through them.
#include "ryn_convert_utf.h"

namespace {

const UTF32 kReplacement = 0xFFFD;
const UTF32 kMaxUnicode = 0x10FFFF;

bool is_surrogate(UTF32 c) { return c >= 0xD800 && c <= 0xDFFF; }

enum DecodeStatus { decodedOK, decodeCut, decodeIllegal };

// Reads one UTF-8 sequence. Encoded surrogates and values above U+10FFFF are decoded as such, so the
// callers can apply their own rules to them; overlong forms and stray bytes are ill-formed.
DecodeStatus decode_utf8(const UTF8* s, const UTF8* end, UTF32* out, int* length) {
    UTF8 lead = s[0];
    int n;
    UTF32 c;
    if (lead < 0x80) {
        *out = lead;
        *length = 1;
        return decodedOK;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
        n = 4;
        c = lead & 0x07;
    } else {
        return decodeIllegal;
    }
    for (int i = 1; i < n; ++i) {
        if (s + i >= end) return decodeCut;
        UTF8 b = s[i];
        if (b < 0x80 || b > 0xBF) return decodeIllegal;
        if (i == 1 && ((lead == 0xE0 && b < 0xA0) || (lead == 0xF0 && b < 0x90))) return decodeIllegal;
        c = (c << 6) | (b & 0x3F);
    }
    *out = c;
    *length = n;
    return decodedOK;
}

int utf8_length(UTF32 c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

void encode_utf8(UTF32 c, UTF8* out) {
    int n = utf8_length(c);
    static const UTF8 first_mark[5] = {0, 0x00, 0xC0, 0xE0, 0xF0};
    for (int i = n - 1; i > 0; --i) {
        out[i] = static_cast<UTF8>(0x80 | (c & 0x3F));
        c >>= 6;
    }
    out[0] = static_cast<UTF8>(first_mark[n] | c);
}

// Reads one code point from UTF-8 by the rules shared by both targets. Returns false to stop with *result.
bool next_from_utf8(const UTF8* s, const UTF8* end, ConversionFlags flags, UTF32* c, int* length,
                    ConversionResult* result) {
    DecodeStatus status = decode_utf8(s, end, c, length);
    if (status == decodeCut) {
        *result = sourceExhausted;
        return false;
    }
    if (status == decodeIllegal) {
        *result = sourceIllegal;
        return false;
    }
    if (is_surrogate(*c)) {
        if (flags == strictConversion) {
            *result = sourceIllegal;
            return false;
        }
        *c = kReplacement;
    } else if (*c > kMaxUnicode) {
        *c = kReplacement;
        *result = sourceIllegal;
    }
    return true;
}

// Reads one code point from UTF-16, pairing surrogates. Returns false to stop with *result.
bool next_from_utf16(const UTF16* s, const UTF16* end, ConversionFlags flags, UTF32* c, int* length,
                     ConversionResult* result) {
    UTF32 unit = s[0];
    *length = 1;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (s + 1 >= end) {
            *result = sourceExhausted;
            return false;
        }
        UTF32 low = s[1];
        if (low >= 0xDC00 && low <= 0xDFFF) {
            *c = ((unit - 0xD800) << 10) + (low - 0xDC00) + 0x10000;
            *length = 2;
            return true;
        }
    } else if (!is_surrogate(unit)) {
        *c = unit;
        return true;
    }
    if (flags == strictConversion) {
        *result = sourceIllegal;
        return false;
    }
    *c = kReplacement;
    return true;
}

// Reads one code point from UTF-32. Returns false to stop with *result.
bool next_from_utf32(const UTF32* s, const UTF32*, ConversionFlags flags, UTF32* c, int* length,
                     ConversionResult* result) {
    *c = *s;
    *length = 1;
    if (is_surrogate(*c)) {
        if (flags == strictConversion) {
            *result = sourceIllegal;
            return false;
        }
        *c = kReplacement;
    } else if (*c > kMaxUnicode) {
        *c = kReplacement;
        *result = sourceIllegal;
    }
    return true;
}

bool put_utf32(UTF32 c, UTF32** target, UTF32* end) {
    if (*target >= end) return false;
    *(*target)++ = c;
    return true;
}

// Writes one code point as UTF-16; false when the target has no room.
bool put_utf16(UTF32 c, UTF16** target, UTF16* end) {
    if (c < 0x10000) {
        if (*target >= end) return false;
        *(*target)++ = static_cast<UTF16>(c);
        return true;
    }
    if (*target + 1 >= end) return false;
    c -= 0x10000;
    *(*target)++ = static_cast<UTF16>(0xD800 + (c >> 10));
    *(*target)++ = static_cast<UTF16>(0xDC00 + (c & 0x3FF));
    return true;
}

// Writes one code point as UTF-8; false when the target has no room.
bool put_utf8(UTF32 c, UTF8** target, UTF8* end) {
    int n = utf8_length(c);
    if (end - *target < n) return false;
    encode_utf8(c, *target);
    *target += n;
    return true;
}

// The loop of every conversion: a target without room for one more unit stops it first; then a code
// point is read (false stops with the reader's result) and written (false: no room). A replacement's
// "source illegal" counts only once its code point is written.
template <typename From, typename To, typename Read, typename Write>
ConversionResult convert(const From** source_start, const From* source_end, To** target_start, To* target_end,
                         ConversionFlags flags, Read read, Write write) {
    ConversionResult result = conversionOK;
    const From* s = *source_start;
    To* t = *target_start;
    while (s < source_end) {
        if (t >= target_end) {
            result = targetExhausted;
            break;
        }
        UTF32 c;
        int length;
        ConversionResult step = result;
        if (!read(s, source_end, flags, &c, &length, &step)) {
            result = step;
            break;
        }
        if (!write(c, &t, target_end)) {
            result = targetExhausted;
            break;
        }
        result = step;
        s += length;
    }
    *source_start = s;
    *target_start = t;
    return result;
}

}  // namespace

ConversionResult ConvertUTF8toUTF32(const UTF8** source_start, const UTF8* source_end, UTF32** target_start,
                                    UTF32* target_end, ConversionFlags flags) {
    return convert(source_start, source_end, target_start, target_end, flags, next_from_utf8, put_utf32);
}

ConversionResult ConvertUTF8toUTF16(const UTF8** source_start, const UTF8* source_end, UTF16** target_start,
                                    UTF16* target_end, ConversionFlags flags) {
    return convert(source_start, source_end, target_start, target_end, flags, next_from_utf8, put_utf16);
}

ConversionResult ConvertUTF16toUTF8(const UTF16** source_start, const UTF16* source_end, UTF8** target_start,
                                    UTF8* target_end, ConversionFlags flags) {
    return convert(source_start, source_end, target_start, target_end, flags, next_from_utf16, put_utf8);
}

ConversionResult ConvertUTF16toUTF32(const UTF16** source_start, const UTF16* source_end, UTF32** target_start,
                                     UTF32* target_end, ConversionFlags flags) {
    return convert(source_start, source_end, target_start, target_end, flags, next_from_utf16, put_utf32);
}

ConversionResult ConvertUTF32toUTF8(const UTF32** source_start, const UTF32* source_end, UTF8** target_start,
                                    UTF8* target_end, ConversionFlags flags) {
    return convert(source_start, source_end, target_start, target_end, flags, next_from_utf32, put_utf8);
}

ConversionResult ConvertUTF32toUTF16(const UTF32** source_start, const UTF32* source_end, UTF16** target_start,
                                     UTF16* target_end, ConversionFlags flags) {
    return convert(source_start, source_end, target_start, target_end, flags, next_from_utf32, put_utf16);
}

bool isLegalUTF8Sequence(const UTF8* source, const UTF8* source_end) {
    if (source >= source_end) return false;
    UTF32 c;
    int length;
    if (decode_utf8(source, source_end, &c, &length) != decodedOK) return false;
    return !is_surrogate(c) && c <= kMaxUnicode;
}
