// Texture loading for the driver: image files decoded with stb_image, premultiplied, padded to
// powers of two and uploaded with mipmaps built here on the CPU.
#include <epoxy/gl.h>
#include <stb_image.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ryn_driver.h"
#include "ryn_driver_image.h"
#include "ryn_log.h"

int _ryn_gl_texture_min_filter() { return GL_LINEAR_MIPMAP_LINEAR; }
int _ryn_gl_texture_mag_filter() { return GL_LINEAR; }
bool _has_gl_manual_mipmap() { return true; }
bool _has_glGenerateMipmap() { return false; }
bool _has_gl_generate_mipmap() { return false; }

int _driver_gl_version() {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (!version) return 0;
    int parts[3] = {0, 0, 0};
    int index = 0;
    for (const char* p = version; *p && index < 3; ++p) {
        if (*p >= '0' && *p <= '9') {
            if (parts[index] < 100000) parts[index] = parts[index] * 10 + (*p - '0');
        } else if (*p == '.') {
            ++index;
        } else {
            break;
        }
    }
    return parts[0] * 65536 + parts[1] * 256 + parts[2];
}

// The smallest table size that holds the dimension; beyond the table the dimension stays as it is.
static int _driver_tex_pad_size(int n) {
    for (int size = 64; size <= 4096; size *= 2) {
        if (size >= n) return size;
    }
    return n;
}

// Whatever a header claims, one decoded image holds at most this many texels (64 MB of RGBA).
enum { DRIVER_IMAGE_MAX_TEXELS = 4096 * 4096 };

// Sizes come from files: refuse them before anything is allocated for them. `kind` begins the log line.
static bool _driver_image_size_ok(int w, int h, const char* what, const char* kind) {
    if (w <= 0 || h <= 0) {
        ryn_iprintf("%s refused: %s has size %d x %d\n", kind, what, w, h);
        return false;
    }
    if (static_cast<long long>(w) * h > DRIVER_IMAGE_MAX_TEXELS) {
        ryn_iprintf("%s refused: %s of %d x %d is more than %d texels\n", kind, what, w, h,
                    static_cast<int>(DRIVER_IMAGE_MAX_TEXELS));
        return false;
    }
    return true;
}

// ... and a texture must also fit what GL can take.
static bool _driver_tex_size_ok(int w, int h, const char* what) {
    if (!_driver_image_size_ok(w, h, what, "texture")) return false;
    GLint max_size = 0;
    // Without a context (headless builders) the fixed cap alone applies.
    if (glGetString(GL_VERSION)) glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    if (max_size <= 0) max_size = 4096;
    int tw = _driver_tex_pad_size(w);
    int th = _driver_tex_pad_size(h);
    if (tw > max_size || th > max_size) {
        ryn_iprintf("texture refused: %s of %d x %d needs %d x %d, GL allows %d\n", what, w, h, tw, th,
                    static_cast<int>(max_size));
        return false;
    }
    return true;
}

void _driver_tex_load_downscale_both(unsigned char* p, int w, int h) {
    int nw = w / 2;
    int nh = h / 2;
    if (nh < 1) return;
    for (int y = 0; y < nh; ++y) {
        const unsigned char* row0 = p + static_cast<size_t>(2 * y) * w * 4;
        const unsigned char* row1 = row0 + static_cast<size_t>(w) * 4;
        unsigned char* out = p + static_cast<size_t>(y) * nw * 4;
        for (int x = 0; x < nw; ++x) {
            for (int c = 0; c < 4; ++c) {
                int sum = row0[8 * x + c] + row0[8 * x + 4 + c] + row1[8 * x + c] + row1[8 * x + 4 + c];
                out[4 * x + c] = static_cast<unsigned char>((sum + 2) >> 2);
            }
        }
    }
}

void _driver_tex_load_downscale_horz(unsigned char* p, int w, int h) {
    int nw = w / 2;
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = p + static_cast<size_t>(y) * w * 4;
        unsigned char* out = p + static_cast<size_t>(y) * nw * 4;
        for (int x = 0; x < nw; ++x) {
            for (int c = 0; c < 4; ++c) {
                out[4 * x + c] = static_cast<unsigned char>((row[8 * x + c] + row[8 * x + 4 + c] + 1) >> 1);
            }
        }
    }
}

void _driver_tex_load_downscale_vert(unsigned char* p, int w, int h) {
    int nh = h / 2;
    size_t stride = static_cast<size_t>(w) * 4;
    for (int y = 0; y < nh; ++y) {
        const unsigned char* row0 = p + 2 * y * stride;
        const unsigned char* row1 = row0 + stride;
        unsigned char* out = p + y * stride;
        for (size_t i = 0; i < stride; ++i) out[i] = static_cast<unsigned char>((row0[i] + row1[i] + 1) >> 1);
    }
}

void _driver_tex_load_downscale(unsigned char* p, int* w, int* h) {
    if (*w >= 2 && *h >= 2) {
        _driver_tex_load_downscale_both(p, *w, *h);
        *w /= 2;
        *h /= 2;
    } else if (*w >= 2) {
        _driver_tex_load_downscale_horz(p, *w, *h);
        *w /= 2;
    } else if (*h >= 2) {
        _driver_tex_load_downscale_vert(p, *w, *h);
        *h /= 2;
    }
}

// Small screens get textures at half size; the desktop never does.
static bool _driver_tex_screen_is_large() {
    int w = 0, h = 0;
    driver_get_size(&w, &h);
    float scale = driver_get_scale();
    int pw = static_cast<int>(w * scale);
    int ph = static_cast<int>(h * scale);
    return pw >= 720 && ph >= 720 && (pw >= 1280 || ph >= 1280);
}

int _driver_tex_load_from_data(unsigned char* rgba, int w, int h, int* out_w, int* out_h, int* out_tw, int* out_th) {
    *out_w = *out_h = *out_tw = *out_th = 0;
    if (!glGetString(GL_VERSION)) return 0;
    if (!rgba || !_driver_tex_size_ok(w, h, "image")) return 0;

    size_t pixels = static_cast<size_t>(w) * h;
    for (size_t i = 0; i < pixels; ++i) {
        unsigned char* px = rgba + i * 4;
        unsigned a = px[3];
        px[0] = static_cast<unsigned char>(px[0] * a >> 8);
        px[1] = static_cast<unsigned char>(px[1] * a >> 8);
        px[2] = static_cast<unsigned char>(px[2] * a >> 8);
    }

    int tw = _driver_tex_pad_size(w);
    int th = _driver_tex_pad_size(h);
    unsigned char* buffer = rgba;
    unsigned char* padded = nullptr;
    if (tw != w || th != h) {
        padded = static_cast<unsigned char*>(calloc(static_cast<size_t>(tw) * th, 4));
        if (!padded) {
            ryn_iprintf("texture refused: no memory for %d x %d\n", tw, th);
            return 0;
        }
        size_t row_bytes = static_cast<size_t>(w) * 4;
        size_t padded_row_bytes = static_cast<size_t>(tw) * 4;
        for (int y = 0; y < h; ++y) {
            unsigned char* dst = padded + y * padded_row_bytes;
            memcpy(dst, rgba + y * row_bytes, row_bytes);
            const unsigned char* last = dst + row_bytes - 4;
            for (int x = w; x < tw; ++x) memcpy(dst + x * 4, last, 4);
        }
        const unsigned char* last_row = padded + static_cast<size_t>(h - 1) * padded_row_bytes;
        for (int y = h; y < th; ++y) memcpy(padded + y * padded_row_bytes, last_row, padded_row_bytes);
        buffer = padded;
    }

    if (strcmp(driver_get_idiom(), "desktop") != 0 && !_driver_tex_screen_is_large() && tw >= 65 && th >= 65) {
        _driver_tex_load_downscale(buffer, &tw, &th);
        w /= 2;
        h /= 2;
    }

    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glEnable(GL_TEXTURE_2D);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, _ryn_gl_texture_mag_filter());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, _ryn_gl_texture_min_filter());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, tw, th, 0, GL_RGBA, GL_UNSIGNED_BYTE, buffer);

    // Each level is a box filter of the one before, made in place in the same buffer.
    static long total_ms = 0;
    auto started = std::chrono::steady_clock::now();
    int level = 0;
    if (tw >= 2 || th >= 2) {
        int lw = tw, lh = th;
        while (lw > 1 || lh > 1) {
            _driver_tex_load_downscale(buffer, &lw, &lh);
            ++level;
            glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, lw, lh, 0, GL_RGBA, GL_UNSIGNED_BYTE, buffer);
        }
    }
    long elapsed_ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
    total_ms += elapsed_ms;
    ryn_iprintf("texture %d: mipmap levels: %d, gen=%ld ms total=%ld ms\n", static_cast<int>(name), level, elapsed_ms,
                total_ms);
    ryn_iprintf("texture %d: mipmaps v%d (GL_VERSION=%s)\n", static_cast<int>(name), 1,
                reinterpret_cast<const char*>(glGetString(GL_VERSION)));

    free(padded);
    *out_w = w;
    *out_h = h;
    *out_tw = tw;
    *out_th = th;
    return static_cast<int>(name);
}

static uint32_t _driver_png_u32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// stb_image inflates a PNG's pixel data into a buffer that grows without bound, so a small file
// whose data inflates far past its declared w x h (a decompression bomb) would take gigabytes.
// Inflate it here first into a buffer of the most that size can need: 8 bytes a pixel and a filter
// byte a row, interlaced passes included. Other formats decode into buffers of their header's size.
static bool _driver_png_inflates_within(const unsigned char* bytes, int len, int w, int h, const char** reason) {
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (len < 8 || memcmp(bytes, signature, 8) != 0) return true;
    std::string data;
    bool raw_deflate = false;  // Apple's CgBI variant leaves out the zlib header
    size_t at = 8;
    size_t end = static_cast<size_t>(len);
    while (end - at >= 8) {
        size_t length = _driver_png_u32(bytes + at);
        const unsigned char* type = bytes + at + 4;
        // stb_image would allocate the declared length before finding the data missing.
        if (length > end - at - 8) {
            *reason = "a chunk runs past the end of the file";
            return false;
        }
        if (memcmp(type, "CgBI", 4) == 0) raw_deflate = true;
        if (memcmp(type, "IDAT", 4) == 0) data.append(reinterpret_cast<const char*>(type + 4), length);
        if (memcmp(type, "IEND", 4) == 0) break;
        at += 8 + length;
        at += end - at < 4 ? end - at : 4;  // the CRC, which stb_image does not check either
    }
    if (data.empty()) return true;
    size_t most = static_cast<size_t>(w + 1) * static_cast<size_t>(h + 1) * 8 + 65536;
    // Not zeroed: only the pages the data reaches are ever touched.
    char* out = static_cast<char*>(malloc(most));
    if (!out) {
        *reason = "out of memory";
        return false;
    }
    int got = raw_deflate ? stbi_zlib_decode_noheader_buffer(out, static_cast<int>(most), data.data(), static_cast<int>(data.size()))
                          : stbi_zlib_decode_buffer(out, static_cast<int>(most), data.data(), static_cast<int>(data.size()));
    free(out);
    if (got >= 0) return true;
    const char* why = stbi_failure_reason();
    *reason = why && strcmp(why, "output buffer limit") == 0 ? "pixel data inflates past the image size" : why;
    return false;
}

// Decodes from memory; the header is read first so an absurd size is refused before decoding.
static unsigned char* _driver_decode_bytes(const unsigned char* bytes, int len, const char* path, int* w, int* h,
                                           int* channels, int wanted, bool for_texture, const char** reason) {
    *reason = "unknown";
    unsigned char* pixels = nullptr;
    int iw = 0, ih = 0, ic = 0;
    bool known = stbi_info_from_memory(bytes, len, &iw, &ih, &ic);
    // A top-down BMP declares a negative height; stb_image reports it as it stands.
    if (ih < 0 && ih != INT_MIN) ih = -ih;
    if (!known) {
        *reason = stbi_failure_reason();
    } else if (for_texture ? !_driver_tex_size_ok(iw, ih, path) : !_driver_image_size_ok(iw, ih, path, "image")) {
        *reason = "size refused";
    } else if (!_driver_png_inflates_within(bytes, len, iw, ih, reason)) {
        ryn_iprintf("image refused: %s - %s\n", path, *reason);
    } else {
        pixels = stbi_load_from_memory(bytes, len, w, h, channels, wanted);
        if (!pixels) *reason = stbi_failure_reason();
    }
    if (!*reason) *reason = "unknown";
    return pixels;
}

static unsigned char* _driver_decode(const char* path, int* w, int* h, int* channels, int wanted, bool for_texture,
                                     const char** reason) {
    *reason = "file not readable";
    int len = 0;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(driver_file_alloc(path, &len));
    if (!bytes) return nullptr;
    unsigned char* pixels = _driver_decode_bytes(bytes, len, path, w, h, channels, wanted, for_texture, reason);
    free(bytes);
    return pixels;
}

unsigned char* driver_image_decode(const unsigned char* bytes, int len, const char* what, int* w, int* h) {
    *w = *h = 0;
    if (!bytes || len <= 0) return nullptr;
    int channels = 0;
    const char* reason = nullptr;
    unsigned char* pixels = _driver_decode_bytes(bytes, len, what, w, h, &channels, 4, true, &reason);
    if (!pixels) {
        ryn_iprintf("image refused: %s - %s\n", what, reason);
        *w = *h = 0;
    }
    return pixels;
}

void driver_image_free(unsigned char* pixels) { stbi_image_free(pixels); }

unsigned char* _stbi_load(const char* path, int* w, int* h, int* channels, int wanted) {
    const char* reason = nullptr;
    unsigned char* pixels = _driver_decode(path, w, h, channels, wanted, false, &reason);
    if (!pixels) ryn_iprintf("stbi_load failed %s - %s\n", path, reason);
    return pixels;
}

int _driver_tex_load(const char* path, int* w, int* h, int* tw, int* th) {
    int iw = 0, ih = 0, channels = 0;
    const char* reason = nullptr;
    unsigned char* pixels = _driver_decode(path, &iw, &ih, &channels, 4, true, &reason);
    if (!pixels) {
        ryn_iprintf("stbi_load failed %s - %s\n", path, reason);
        return 0;
    }
    int name = _driver_tex_load_from_data(pixels, iw, ih, w, h, tw, th);
    stbi_image_free(pixels);
    ryn_iprintf("loaded %s as %d (%d,%d)->(%d,%d):(%d,%d)\n", path, name, iw, ih, *w, *h, *tw, *th);
    return name;
}

int driver_tex_load(const char* path, int* w, int* h, int* tw, int* th) {
    ryn_iprintf("driver_tex_load %s\n", path);
    return _driver_tex_load(path, w, h, tw, th);
}
