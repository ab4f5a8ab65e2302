// Fuzzes the reading of an atlas description (the JSON beside an atlas picture, which may come from
// the data folder or a file a server placed in the user folder): whatever it holds, each frame
// becomes one picture of that texture, with finite numbers only.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_folder.h"
#include "ryn_gfx.h"

static void _check(bool ok) {
    if (!ok) abort();
}

static bool _finite(const GfxRect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.w) && std::isfinite(r.h);
}

FUZZ_QUIET_START

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    static const std::string path = (fuzz_user_folder() / "atlas.json").string();
    if (!_gfx) {
        // The drawing state without a window: only the records, which the atlas reader fills.
        _gfx = new _GfxData();
        _gfx->texs.resize(2);
        _gfx->texs[1].id = 1;
        _gfx->tex_names["atlas"] = 1;
    }
    _gfx->imgs.assign(1, GfxImage());
    _gfx->img_names.clear();
    fuzz_write(path, std::string(reinterpret_cast<const char*>(data), size));
    gfx_atlas_reload(1, path.c_str());

    _check(_gfx->imgs.size() == _gfx->img_names.size() + 1);
    for (size_t k = 1; k < _gfx->imgs.size(); k++) {
        const GfxImage& img = _gfx->imgs[k];
        _check(img.id == static_cast<int>(k) && img.tex == 1 && _finite(img.src) && _finite(img.dst));
    }
    return 0;
}
