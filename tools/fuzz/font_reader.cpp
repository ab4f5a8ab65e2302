// Fuzzes the bitmap font reader: any description must parse without a fault, and the font it gives must
// lay text out (wrap, measure, place and find carets) without a fault, however absurd its numbers.
#include <algorithm>
#include <cstdint>
#include <string>

#include "ryn_font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    font_init();
    if (_font->infos.size() < 2) _font->infos.push_back(FontInfo());
    FontInfo& font = _font->infos[1];
    font = FontInfo();
    font.id = 1;
    font.size = 20;
    const char* text = reinterpret_cast<const char*>(data);
    _font_parse(font, text, size);
    font_set_margins(1, 0.0625f, 0.0625f, -0.0625f, -0.0625f);

    // The description's own bytes double as the text laid out.
    std::string sample(text, std::min<size_t>(size, 600));
    FontWrap wrap;
    for (float w : {0.0f, 1.0f, 100.0f, -5.0f}) {
        _font_wrap_calc(1, sample.c_str(), w, wrap);
        if (wrap.count < 1 || wrap.count > FONT_WRAP_LINES) __builtin_trap();
        font_get_height(1, sample.c_str(), w);
        font_crect(1, sample.c_str(), static_cast<int>(size % 700), w, static_cast<int>(size % 3) - 1);
        font_cnear(1, sample.c_str(), static_cast<int>(size % 97), static_cast<int>(size % 31), w, 0);
    }
    font_get_width(1, sample.c_str());
    return 0;
}
