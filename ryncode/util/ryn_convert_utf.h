// Conversions between UTF-8, UTF-16 and UTF-32, with the Unicode reference routines' names and results.
#pragma once

#include <cstdint>

typedef uint32_t UTF32;
typedef uint16_t UTF16;
typedef uint8_t UTF8;

enum ConversionResult {
    conversionOK = 0,     // the whole source was converted
    sourceExhausted = 1,  // a sequence was cut by the end of the source
    targetExhausted = 2,  // no room left for the next character
    sourceIllegal = 3     // an ill-formed sequence, or a value outside Unicode
};

enum ConversionFlags { strictConversion = 0, lenientConversion = 1 };

// Each routine advances *source_start past what it consumed and *target_start past what it wrote.
ConversionResult ConvertUTF8toUTF32(const UTF8** source_start, const UTF8* source_end, UTF32** target_start,
                                    UTF32* target_end, ConversionFlags flags);
ConversionResult ConvertUTF8toUTF16(const UTF8** source_start, const UTF8* source_end, UTF16** target_start,
                                    UTF16* target_end, ConversionFlags flags);
ConversionResult ConvertUTF16toUTF8(const UTF16** source_start, const UTF16* source_end, UTF8** target_start,
                                    UTF8* target_end, ConversionFlags flags);
ConversionResult ConvertUTF16toUTF32(const UTF16** source_start, const UTF16* source_end, UTF32** target_start,
                                     UTF32* target_end, ConversionFlags flags);
ConversionResult ConvertUTF32toUTF8(const UTF32** source_start, const UTF32* source_end, UTF8** target_start,
                                    UTF8* target_end, ConversionFlags flags);
ConversionResult ConvertUTF32toUTF16(const UTF32** source_start, const UTF32* source_end, UTF16** target_start,
                                     UTF16* target_end, ConversionFlags flags);
// True when the bytes from source up to source_end begin with one well-formed UTF-8 sequence.
bool isLegalUTF8Sequence(const UTF8* source, const UTF8* source_end);
