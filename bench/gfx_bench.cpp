// Pictures by name (needs a display: run under xvfb-run). gfx_img_load of a loaded name, of an atlas frame
// and of a failed name must be map lookups that touch no file: the files are removed before timing, the
// ids must stay, and every file call of the process is counted while they run (the counter "file_calls"
// must be 0). Loading a 1024 x 1024 PNG is timed from the file to the uploaded texture with mipmaps.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <epoxy/gl.h>
#include <fcntl.h>
#include <stb_image_write.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ryn_driver.h"
#include "ryn_gfx.h"

namespace fs = std::filesystem;

// The file calls of the process pass here; only those made while watching are counted.
static std::atomic<bool> watching{false};
static std::atomic<long> file_calls{0};

template <typename Fn>
static Fn _real(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}
static void _seen() {
    if (watching) ++file_calls;
}
extern "C" FILE* fopen(const char* path, const char* mode) {
    static auto real = _real<FILE* (*)(const char*, const char*)>("fopen");
    _seen();
    return real(path, mode);
}
extern "C" FILE* fopen64(const char* path, const char* mode) {
    static auto real = _real<FILE* (*)(const char*, const char*)>("fopen64");
    _seen();
    return real(path, mode);
}
extern "C" int open(const char* path, int flags, ...) {
    static auto real = _real<int (*)(const char*, int, ...)>("open");
    va_list args;
    va_start(args, flags);
    mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
    va_end(args);
    _seen();
    return real(path, flags, mode);
}
extern "C" int stat(const char* path, struct stat* st) {
    static auto real = _real<int (*)(const char*, struct stat*)>("stat");
    _seen();
    return real(path, st);
}
extern "C" int lstat(const char* path, struct stat* st) {
    static auto real = _real<int (*)(const char*, struct stat*)>("lstat");
    _seen();
    return real(path, st);
}
extern "C" int access(const char* path, int how) {
    static auto real = _real<int (*)(const char*, int)>("access");
    _seen();
    return real(path, how);
}
extern "C" int mkdir(const char* path, mode_t mode) {
    static auto real = _real<int (*)(const char*, mode_t)>("mkdir");
    _seen();
    return real(path, mode);
}

namespace {

// File calls made by fn.
template <typename Fn>
long count_file_calls(Fn fn) {
    file_calls = 0;
    watching = true;
    fn();
    watching = false;
    return file_calls.load();
}

struct Folder {
    fs::path data;
    int ship = 0, frame = 0, picture = 0;
    bool ok = false;
};

void write_png(const fs::path& path, int w, int h) {
    std::vector<unsigned char> rgba(static_cast<size_t>(w) * h * 4);
    unsigned seed = 12345;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            seed = seed * 1103515245u + 12345u;
            // Smooth gradients with some grain, like a painted background.
            p[0] = static_cast<unsigned char>(x * 255 / w);
            p[1] = static_cast<unsigned char>(y * 255 / h);
            p[2] = static_cast<unsigned char>(128 + ((seed >> 16) & 15));
            p[3] = 255;
        }
    }
    stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4);
}

void write_text(const fs::path& path, const char* text) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return;
    fputs(text, f);
    fclose(f);
}

// A window, a data folder with a picture, an atlas and a large picture, all loaded once.
Folder& folder() {
    static Folder f;
    static bool made = false;
    if (made) return f;
    made = true;
    driver_init(DRIVER_INIT_VIDEO | DRIVER_INIT_TIMER);
    driver_video_init(320, 320, 320, 320, 320, 320, 0);
    if (!glGetString(GL_VERSION)) return f;
    char pattern[] = "/tmp/orvane-gfx-bench-XXXXXX";
    if (!mkdtemp(pattern)) return f;
    f.data = pattern;
    driver_set_altdir(pattern);
    driver_set_idiom("desktop");
    gfx_init();
    write_png(f.data / "ship.png", 64, 64);
    write_png(f.data / "sheet.png", 64, 64);
    write_text(f.data / "sheet.json",
               R"({"frames": {"badge.png": {"frame": {"x": 0, "y": 0, "w": 32, "h": 32}, "sourceSize": {"w": 32, "h": 32}}}})");
    write_png(f.data / "big.png", 1024, 1024);
    // The counting itself is checked: a first load does reach the folder.
    if (count_file_calls([] { f.ship = gfx_img_load("ship"); }) == 0) {
        fprintf(stderr, "gfx_bench: file calls are not seen\n");
        return f;
    }
    gfx_atlas_load("sheet");
    f.frame = gfx_img_load("badge");
    f.picture = gfx_tex_load("big");
    gfx_img_load("nowhere");
    // From here on the cached names must not reach the folder.
    fs::remove(f.data / "ship.png");
    fs::remove(f.data / "sheet.png");
    fs::remove(f.data / "sheet.json");
    f.ok = f.ship && f.frame && f.picture && gfx_img_load("ship") == f.ship && gfx_img_load("badge") == f.frame &&
           gfx_img_load("nowhere") == 0;
    return f;
}

void BM_ImgLoadLoadedName(benchmark::State& state) {
    Folder& f = folder();
    if (!f.ok) return state.SkipWithError("no display or no data folder");
    long calls = count_file_calls([&state] {
        for (auto _ : state) benchmark::DoNotOptimize(gfx_img_load("ship"));
    });
    state.counters["file_calls"] = static_cast<double>(calls);
    if (calls) state.SkipWithError("a cached name reached the folder");
    if (gfx_img_load("ship") != f.ship) state.SkipWithError("id changed");
}
BENCHMARK(BM_ImgLoadLoadedName);

void BM_ImgLoadAtlasFrame(benchmark::State& state) {
    Folder& f = folder();
    if (!f.ok) return state.SkipWithError("no display or no data folder");
    long calls = count_file_calls([&state] {
        for (auto _ : state) benchmark::DoNotOptimize(gfx_img_load("badge"));
    });
    state.counters["file_calls"] = static_cast<double>(calls);
    if (calls) state.SkipWithError("a cached frame reached the folder");
    if (gfx_img_load("badge") != f.frame) state.SkipWithError("id changed");
}
BENCHMARK(BM_ImgLoadAtlasFrame);

void BM_ImgLoadFailedName(benchmark::State& state) {
    Folder& f = folder();
    if (!f.ok) return state.SkipWithError("no display or no data folder");
    long calls = count_file_calls([&state] {
        for (auto _ : state) benchmark::DoNotOptimize(gfx_img_load("nowhere"));
    });
    state.counters["file_calls"] = static_cast<double>(calls);
    if (calls) state.SkipWithError("a cached failure reached the folder");
    if (gfx_img_load("nowhere") != 0) state.SkipWithError("the failure was forgotten");
}
BENCHMARK(BM_ImgLoadFailedName);

// From the file to the uploaded texture: read, decode, premultiply, mipmaps, upload.
void BM_TexLoadPng1024(benchmark::State& state) {
    Folder& f = folder();
    if (!f.ok) return state.SkipWithError("no display or no data folder");
    for (auto _ : state) {
        gfx_tex_reload(f.picture);
        glFinish();
    }
    state.SetBytesProcessed(state.iterations() * 1024 * 1024 * 4);
}
BENCHMARK(BM_TexLoadPng1024)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!folder().data.empty()) fs::remove_all(folder().data);
    gfx_deinit();
    driver_deinit();
    return 0;
}
