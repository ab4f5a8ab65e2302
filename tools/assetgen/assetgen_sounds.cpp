// Sound effects (16-bit WAV) and looping music (Ogg Vorbis) by name, synthesised here, plus the
// tone files the audio tests measure. Everything is deterministic: noise comes from asset_noise and
// the Ogg streams carry fixed serial numbers.
#include <sys/stat.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "assetgen.h"

// Builds each sound as float samples and writes it out as a file. The effects compute one frame
// after another and go out as WAV, while the music mixes many notes into a wrapping buffer and
// goes out as Ogg. Both are normalized once everything is mixed, because the sums can exceed full
// scale before that. The test tones skip normalizing, so their level stays exactly as computed.
// The entry point runs every generator even after one fails, and returns true only if all succeed.
static const float PI = 3.14159265358979f;
static const int RATE = 44100;

// Interleaved float samples of one sound.
struct Sound {
    int rate = RATE;
    int channels = 1;
    std::vector<float> samples;
    // Counts samples per channel, so 88200 samples in stereo are 44100 frames. Frame i of channel
    // c sits at i * channels + c.
    int frames() const { return static_cast<int>(samples.size()) / channels; }
};

static Sound _sound(int frames, int channels, int rate = RATE) {
    Sound s;
    s.rate = rate;
    s.channels = channels;
    // The buffer starts silent, which the music relies on because its notes are added to what is
    // already there.
    s.samples.assign(static_cast<size_t>(frames) * channels, 0.0f);
    return s;
}

// Scales the whole sound so that its loudest sample is peak.
static void _normalize(Sound& s, float peak) {
    // The peak is taken over all channels together, so one gain applies to both sides and the
    // stereo balance stays. It also raises quiet sounds: a top of 0.4 with a peak of 0.8 doubles
    // every sample. A silent sound is left alone, since dividing by its zero top would give NaN.
    float top = 0;
    for (float v : s.samples) top = std::max(top, std::fabs(v));
    if (top > 0)
        for (float& v : s.samples) v *= peak / top;
}

static void _put16(std::string& out, int v) {
    // Low byte first, as WAV requires. Masking also handles negative samples: -2 becomes FE FF,
    // its two's complement form.
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

static void _put32(std::string& out, uint32_t v) {
    _put16(out, static_cast<int>(v & 0xFFFF));
    _put16(out, static_cast<int>(v >> 16));
}

static bool _write_wav(const char* name, const Sound& s) {
    uint32_t data_bytes = static_cast<uint32_t>(s.samples.size() * 2);
    std::string out = "RIFF";
    // The size field counts what follows it: 4 bytes of WAVE, 24 of the format chunk, 8 of the
    // data chunk's heading, then the samples.
    _put32(out, 36 + data_bytes);
    out += "WAVEfmt ";
    _put32(out, 16);
    _put16(out, 1);  // PCM
    _put16(out, s.channels);
    _put32(out, static_cast<uint32_t>(s.rate));
    // Bytes per second, then bytes per frame. Mono at 44100 gives 88200 and 2.
    _put32(out, static_cast<uint32_t>(s.rate * s.channels * 2));
    _put16(out, s.channels * 2);
    _put16(out, 16);
    out += "data";
    _put32(out, data_bytes);
    // Clamping comes before the conversion, so an overshoot flattens at full scale instead of
    // wrapping to the opposite sign. The range is symmetric, from -32767 to 32767.
    for (float v : s.samples) _put16(out, static_cast<int>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767)));
    return asset_write_text(name, out);
}

static void _append_page(std::string& out, const ogg_page& page) {
    out.append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
    out.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
}

// Encodes with libvorbis at a quality between 0 and 1.
static bool _write_ogg(const char* name, const Sound& s, int serial, float quality) {
    vorbis_info info;
    vorbis_info_init(&info);
    // A refused combination of rate, channels and quality ends here, before anything but info
    // needs releasing.
    if (vorbis_encode_init_vbr(&info, s.channels, s.rate, quality) != 0) {
        vorbis_info_clear(&info);
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, serial);

    std::string out;
    ogg_packet header, header_comment, header_code;
    vorbis_analysis_headerout(&dsp, &comment, &header, &header_comment, &header_code);
    // The three header packets must precede all audio. Flushing after them ends their last page,
    // so that audio begins on a fresh one, as Vorbis in Ogg requires.
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &header_comment);
    ogg_stream_packetin(&stream, &header_code);
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0) _append_page(out, page);

    const int chunk = 4096;
    // The loop has no end condition because the encoder needs one last pass with n at 0. For
    // example, 10000 frames go in as 4096, 4096, 1808 and then 0. The break comes after the inner
    // loops, so the packets released by that last pass are still collected.
    for (int at = 0;; at += chunk) {
        int n = std::max(0, std::min(chunk, s.frames() - at));
        if (n > 0) {
            // libvorbis wants one array per channel, so the interleaved samples are split apart
            // here.
            float** buf = vorbis_analysis_buffer(&dsp, n);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < s.channels; ++c) buf[c][i] = s.samples[static_cast<size_t>(at + i) * s.channels + c];
        }
        vorbis_analysis_wrote(&dsp, n);  // 0 marks the end of the stream
        ogg_packet packet;
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            // No packet is taken directly from the analysis; the block goes through the bitrate
            // manager, which hands packets out below.
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) _append_page(out, page);
            }
        }
        if (n == 0) break;
    }
    while (ogg_stream_flush(&stream, &page) != 0) _append_page(out, page);

    // The block goes before the dsp state it was made from, and info goes last because the dsp
    // state refers to it.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return asset_write_text(name, out);
}

// Maps 0 to -1 and 1 to 1. Each effect passes its own seed, so their noise differs.
static float _noise(uint32_t seed, int i) { return asset_noise(seed, i, 0) * 2 - 1; }

// ---------------------------------------------------------------- sound effects

// A short thump: a falling sine with a click of noise at its start.
static bool _sfx_hit() {
    // The multiplication must come first: 12 / 100 alone is 0 in integers. This gives 5292 frames,
    // or 0.12 seconds.
    Sound s = _sound(RATE * 12 / 100, 1);
    float phase = 0;
    for (int i = 0; i < s.frames(); ++i) {
        float t = static_cast<float>(i) / RATE;
        float freq = 80 + 160 * std::exp(-t * 30);
        // The pitch slides from 240 towards 80 Hz, so phase is summed step by step. Multiplying
        // the current frequency by t would bend the pitch wrongly.
        phase += 2 * PI * freq / RATE;
        float click = _noise(11, i) * std::exp(-t * 400);
        s.samples[i] = (std::sin(phase) * 0.9f + click * 0.5f) * std::exp(-t * 28);
    }
    _normalize(s, 0.9f);
    return _write_wav("sfx-hit.wav", s);
}

// A burst of noise whose brightness and loudness die away, over a low rumble.
static bool _sfx_explode() {
    Sound s = _sound(RATE, 1);
    float low = 0;
    for (int i = 0; i < s.frames(); ++i) {
        float t = static_cast<float>(i) / RATE;
        // The coefficient falls from 0.52 towards 0.02; the smaller it is, the more slowly low
        // follows the noise and the duller it sounds.
        float cutoff = 0.02f + 0.5f * std::exp(-t * 6);  // one-pole low-pass that closes
        low += cutoff * (_noise(23, i) - low);
        float rumble = std::sin(2 * PI * 45 * t) * 0.4f;
        float attack = std::min(1.0f, t * 200);
        s.samples[i] = (low * 2.5f + rumble) * attack * std::exp(-t * 4.5f);
    }
    _normalize(s, 0.9f);
    return _write_wav("sfx-explode.wav", s);
}

// A buzzy, wobbling sawtooth with a rough edge, like a kazoo.
static bool _sfx_kazoo() {
    Sound s = _sound(RATE * 6 / 10, 1);
    float phase = 0;
    float smooth = 0;
    for (int i = 0; i < s.frames(); ++i) {
        float t = static_cast<float>(i) / RATE;
        float freq = 330 * (1 + 0.03f * std::sin(2 * PI * 6 * t)) * (1 + 0.1f * t);
        phase += freq / RATE;
        // Phase counts cycles here, not radians, and is kept from 0 up to 1 so that the sawtooth
        // and the square below can be read straight from it.
        phase -= std::floor(phase);
        float saw = phase * 2 - 1;
        float buzz = saw + 0.3f * (phase < 0.5f ? 1.0f : -1.0f) + 0.05f * _noise(31, i);
        smooth += 0.35f * (buzz - smooth);
        // Fades in over 1/30 second and out over the last 1/12. The 0.6 is the buffer's length in
        // seconds and must change with it.
        float envelope = std::min(1.0f, t * 30) * std::min(1.0f, (0.6f - t) * 12);
        s.samples[i] = smooth * envelope;
    }
    _normalize(s, 0.8f);
    return _write_wav("sfx-kazoo.wav", s);
}

// A clear bell-like ping for chat mentions.
static bool _sfx_ping() {
    Sound s = _sound(RATE / 2, 1);
    for (int i = 0; i < s.frames(); ++i) {
        float t = static_cast<float>(i) / RATE;
        // The partials stand at 1, 1.5 and 2.5 times 1760 Hz, and the higher ones die sooner, so
        // the ping mellows as it rings.
        float v = std::sin(2 * PI * 1760 * t) * std::exp(-t * 8) + 0.4f * std::sin(2 * PI * 2640 * t) * std::exp(-t * 14) +
                  0.2f * std::sin(2 * PI * 4400 * t) * std::exp(-t * 25);
        s.samples[i] = v * std::min(1.0f, t * 2000);
    }
    _normalize(s, 0.8f);
    return _write_wav("sfx-ping.wav", s);
}

// ---------------------------------------------------------------- music

static float _note(int midi) { return 440.0f * std::pow(2.0f, (midi - 69) / 12.0f); }

// Adds into a looping stereo buffer: what runs past the end continues at the start, so the loop is seamless.
struct Loop {
    Sound s;
    explicit Loop(float seconds) : s(_sound(static_cast<int>(seconds * RATE), 2)) {}
    void add(int frame, float v, float pan) {
        int n = s.frames();
        // The double remainder keeps negative frames in range too. In a 16-second loop of 705600
        // frames, 705700 lands on 100 and -1 on 705599.
        size_t at = static_cast<size_t>(((frame % n) + n) % n) * 2;
        // Pan runs from -1, left only, to 1, right only; 0 gives each side half.
        s.samples[at] += v * (1 - pan) * 0.5f;
        s.samples[at + 1] += v * (1 + pan) * 0.5f;
    }
};

// A soft chord tone: detuned sines with a slow swell and release.
static void _pad(Loop& loop, int midi, float start, float length, float amp, float pan) {
    float f = _note(midi);
    float release = 1.5f;
    int first = static_cast<int>(start * RATE);
    // The release runs past the nominal length, so a chord overlaps the next one, and the last
    // chord fades out over the loop's start.
    int frames = static_cast<int>((length + release) * RATE);
    for (int i = 0; i < frames; ++i) {
        float t = static_cast<float>(i) / RATE;
        float env = std::min(1.0f, t / 0.8f) * (t < length ? 1.0f : std::max(0.0f, 1 - (t - length) / release));
        // The copies 0.4% above and below drift against the main tone, a slow beating of about 0.9
        // Hz at 220 Hz.
        float v = std::sin(2 * PI * f * t) + 0.5f * std::sin(2 * PI * f * 1.004f * t) +
                  0.5f * std::sin(2 * PI * f * 0.996f * t) + 0.2f * std::sin(4 * PI * f * t);
        loop.add(first + i, v * env * amp, pan);
    }
}

// A plucked note: a bright attack that decays.
static void _pluck(Loop& loop, int midi, float start, float amp, float pan) {
    float f = _note(midi);
    int first = static_cast<int>(start * RATE);
    // One second is enough: the decay has reached about 0.007 by then, so the cut is not heard.
    int frames = RATE;
    for (int i = 0; i < frames; ++i) {
        float t = static_cast<float>(i) / RATE;
        float v = std::sin(2 * PI * f * t) + 0.35f * std::sin(4 * PI * f * t) * std::exp(-t * 6);
        loop.add(first + i, v * std::exp(-t * 5) * std::min(1.0f, t * 500) * amp, pan);
    }
}

// A bell: inharmonic partials that ring out slowly.
static void _bell(Loop& loop, int midi, float start, float amp, float pan) {
    float f = _note(midi);
    int first = static_cast<int>(start * RATE);
    int frames = 3 * RATE;
    for (int i = 0; i < frames; ++i) {
        float t = static_cast<float>(i) / RATE;
        float v = std::sin(2 * PI * f * t) * std::exp(-t * 1.5f) + 0.5f * std::sin(2 * PI * f * 2.76f * t) * std::exp(-t * 3) +
                  0.25f * std::sin(2 * PI * f * 5.4f * t) * std::exp(-t * 5);
        loop.add(first + i, v * std::min(1.0f, t * 800) * amp, pan);
    }
}

// The menu: A minor, F, C, G; pads under an arpeggio of eighth notes, 16 seconds a loop.
static bool _mus_menu() {
    Loop loop(16);
    const int chords[4][3] = {{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62}};
    for (int bar = 0; bar < 4; ++bar) {
        float start = bar * 4.0f;
        // The pads sit an octave below the written chord, spread from left to right, with the root
        // another octave down as the bass.
        for (int k = 0; k < 3; ++k) _pad(loop, chords[bar][k] - 12, start, 4.0f, 0.25f, (k - 1) * 0.4f);
        _pad(loop, chords[bar][0] - 24, start, 4.0f, 0.3f, 0);
        const int pattern[8] = {0, 1, 2, 1, 0, 2, 1, 2};
        for (int step = 0; step < 16; ++step) {
            // The second half of each pattern moves up an octave. In the first bar, step 5 picks
            // 64 and plays 76.
            int tone = chords[bar][pattern[step % 8]] + 12 * (step % 8 >= 4 ? 1 : 0);
            _pluck(loop, tone, start + step * 0.25f, 0.35f, step % 2 ? 0.5f : -0.5f);
        }
    }
    _normalize(loop.s, 0.8f);
    return _write_ogg("mus-menu.ogg", loop.s, 0x6d656e75, 0.4f);
}

// The galaxy: a slow D minor drone with bells in a pentatonic scale, 24 seconds a loop.
static bool _mus_galaxy() {
    Loop loop(24);
    const int chords[4][3] = {{50, 53, 57}, {46, 50, 53}, {53, 57, 60}, {48, 52, 55}};
    for (int bar = 0; bar < 4; ++bar) {
        for (int k = 0; k < 3; ++k) _pad(loop, chords[bar][k], bar * 6.0f, 6.0f, 0.2f, (k - 1) * 0.6f);
    }
    // The drone lasts the whole loop, and its release wraps under its own swell, which covers the
    // seam.
    _pad(loop, 38, 0, 24.0f, 0.3f, 0);
    const int scale[5] = {74, 77, 79, 81, 84};
    for (int i = 0; i < 24; ++i) {
        // The remainder keeps the index valid even if the noise returns exactly 1. Separate seeds
        // keep pitch, timing, presence and pan independent.
        int tone = scale[static_cast<int>(asset_noise(41, i, 0) * 5) % 5];
        float when = i * 1.0f + asset_noise(43, i, 0) * 0.5f;
        if (asset_noise(47, i, 0) < 0.6f) _bell(loop, tone, when, 0.15f, asset_noise(53, i, 0) * 1.6f - 0.8f);
    }
    _normalize(loop.s, 0.8f);
    return _write_ogg("mus-galaxy.ogg", loop.s, 0x67616c61, 0.4f);
}

// ---------------------------------------------------------------- test tones

// One second of a sine at amplitude 0.5 in every channel.
static Sound _tone(int rate, int channels, float freq) {
    Sound s = _sound(rate, channels, rate);
    for (int i = 0; i < s.frames(); ++i)
        for (int c = 0; c < channels; ++c)
            s.samples[static_cast<size_t>(i) * channels + c] = 0.5f * std::sin(2 * PI * freq * i / rate);
    return s;
}

static bool _fixtures() {
    std::string folder = asset_out_dir() + "/fixtures";
    // A folder left by an earlier run is fine. It must exist before the writes below, whose names
    // lie inside it.
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        fprintf(stderr, "assetgen: cannot create %s\n", folder.c_str());
        return false;
    }
    bool ok = true;
    ok &= _write_wav("fixtures/tone-441-mono-22050.wav", _tone(22050, 1, 441));
    ok &= _write_ogg("fixtures/tone-441-mono.ogg", _tone(RATE, 1, 441), 0x74310001, 0.6f);
    ok &= _write_ogg("fixtures/tone-1000-48000.ogg", _tone(48000, 2, 1000), 0x74310002, 0.6f);
    return ok;
}

bool assetgen_sounds() {
    bool ok = true;
    ok &= _sfx_hit();
    ok &= _sfx_explode();
    ok &= _sfx_kazoo();
    ok &= _sfx_ping();
    ok &= _mus_menu();
    ok &= _mus_galaxy();
    ok &= _fixtures();
    return ok;
}
