// The audio callback against its buffer period (1,024 frames at 44.1 kHz, about 23.2 ms): 32 voices of
// sounds in memory, 32 Vorbis streams decoded as they play, and a silent callback, which must not
// allocate. The counter "pct_of_period" is the CPU time of one callback in per cent of the period.
// Run from the build folder (or with ORVANE_DATA set) so that the generated fixtures are found.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ryn_driver.h"
#include "ryn_driver_sdl2_audio.h"

// Every allocation of the process passes here; only those made while counting are counted.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
static std::atomic<bool> counting{false};
static std::atomic<long> allocations{0};
extern "C" void* malloc(size_t n) {
    if (counting) ++allocations;
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t size) {
    if (counting) ++allocations;
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, size_t n) {
    if (counting) ++allocations;
    return __libc_realloc(p, n);
}

namespace {

const int kBytes = 1024 * 2 * 4;
const double kPeriod = 1024.0 / 44100.0;

std::string fixture(const char* name) {
    const char* data = getenv("ORVANE_DATA");
    return std::string(data ? data : "data") + "/fixtures/" + name;
}

// The device open (dummy driver) and paused, so that only the benchmark runs the callback.
void open_device() {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    driver_init(DRIVER_INIT_AUDIO);
    if (_sdl_audio) SDL_PauseAudioDevice(_sdl_audio->device, 1);
}

void run_callback(benchmark::State& state) {
    std::vector<Uint8> out(kBytes);
    for (auto _ : state) {
        _driver_audio_callback(nullptr, out.data(), kBytes);
        benchmark::DoNotOptimize(out.data());
    }
    // Inverted rate: CPU seconds / (iterations x period / 100).
    state.counters["pct_of_period"] = benchmark::Counter(static_cast<double>(state.iterations()) * kPeriod / 100,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Plays 32 looping voices of the file, each its own source, at mixed volumes (the multiply path).
void callback_with_voices(benchmark::State& state, const char* name) {
    open_device();
    if (!_sdl_audio) {
        state.SkipWithError("no audio device");
        return;
    }
    for (int v = 0; v < 32; ++v) {
        int id = driver_audio_stream_load(fixture(name).c_str());
        if (!id) {
            state.SkipWithError("fixture missing: run from the build folder or set ORVANE_DATA");
            driver_deinit();
            return;
        }
        driver_audio_stream_play(id, 0.25f + 0.5f * (v % 3));
    }
    run_callback(state);
    driver_deinit();
}

void BM_Callback32MemoryVoices(benchmark::State& state) { callback_with_voices(state, "tone-441-mono-22050.wav"); }
BENCHMARK(BM_Callback32MemoryVoices)->Unit(benchmark::kMicrosecond);

void BM_Callback32VorbisStreams(benchmark::State& state) { callback_with_voices(state, "tone-441-mono.ogg"); }
BENCHMARK(BM_Callback32VorbisStreams)->Unit(benchmark::kMicrosecond);

void BM_Callback32ResampledStreams(benchmark::State& state) { callback_with_voices(state, "tone-1000-48000.ogg"); }
BENCHMARK(BM_Callback32ResampledStreams)->Unit(benchmark::kMicrosecond);

void BM_CallbackSilent(benchmark::State& state) {
    open_device();
    if (!_sdl_audio) {
        state.SkipWithError("no audio device");
        return;
    }
    // Counted over callbacks alone, outside the framework's own bookkeeping.
    std::vector<Uint8> out(kBytes);
    const int calls = 10000;
    allocations = 0;
    counting = true;
    for (int i = 0; i < calls; ++i) _driver_audio_callback(nullptr, out.data(), kBytes);
    counting = false;
    state.counters["allocs_per_call"] = static_cast<double>(allocations.load()) / calls;
    run_callback(state);
    driver_deinit();
}
BENCHMARK(BM_CallbackSilent);

}  // namespace

BENCHMARK_MAIN();
