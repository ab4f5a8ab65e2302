// What tests of the audio device share: the mixing callback run by hand while SDL's thread is paused.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "ryn_driver_sdl2_audio.h"

// The loudest float of the buffers (1,024 stereo frames each) that the callback mixes.
inline float audio_fixture_loudest(int buffers) {
    std::vector<float> out(2048);
    float top = 0;
    for (int b = 0; b < buffers; ++b) {
        _driver_audio_callback(nullptr, reinterpret_cast<Uint8*>(out.data()), 2048 * 4);
        for (float v : out) top = std::max(top, std::fabs(v));
    }
    return top;
}
