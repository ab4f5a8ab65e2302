// The mixer: resolves sound and music names to files, loads each once through the audio device,
// caches the ids by name, and notices changed files. Main thread only.
#include "ryn_mixer.h"

#include <cstdio>
#include <cstring>

#include "ryn_driver.h"
#include "ryn_driver_sdl2_audio.h"
#include "ryn_log.h"

// Names turn into device ids in _mixer_load, which searches with _mixer_find, loads through the
// driver and stores the outcome in one of the two maps held here. The play, stop, pause and volume
// calls work on ids alone: they tell the hook, then the driver, and never consult the maps. The
// change check walks the same maps and reloads under the existing id, so callers can keep theirs.
// Until mixer_init has run, loads return 0 and the check does nothing.
_MixerData* _mixer = nullptr;
MixerSamplePlayHook _mixer_sample_play_hook = nullptr;
MixerStreamHook _mixer_stream_hook = nullptr;

// The second of the last change check.
static time_t _mixer_last_check = 0;

// Tried in this order; the empty entry comes first so that a name already carrying its extension
// matches as it stands.
static const char* const _mixer_extensions[] = {"", ".wav", ".ogg", ".mp3", ".aac", ".caf", ".raw"};

void mixer_init() {
    if (!_mixer) _mixer = new _MixerData();
}

// The device keeps its sources: they belong to the driver.
void mixer_deinit() {
    delete _mixer;
    _mixer = nullptr;
    // Lets the first check after a new mixer_init run even within the same second.
    _mixer_last_check = 0;
}

void mixer_loop() {}

// The result points to a static buffer that the next successful search overwrites, so _mixer_load
// copies it. Both folders are tried for one extension before the next: a.wav in the user folder
// wins over a.ogg in the data folder.
const char* _mixer_find(const char* name) {
    static char path[512];
    if (!name) return nullptr;
    for (const char* ext : _mixer_extensions) {
        char candidate[512];
        int n = snprintf(candidate, sizeof(candidate), "%s%s", name, ext);
        // A name too long for the buffer is skipped, since its cut form could match another file.
        if (n < 0 || static_cast<size_t>(n) >= sizeof(candidate)) continue;
        const char* found = nullptr;
        if (driver_data_exists(candidate)) {
            found = driver_data_fname(candidate);
        } else if (driver_doc_exists(candidate)) {
            found = driver_doc_fname(candidate);
        }
        if (found && found[0]) {
            snprintf(path, sizeof(path), "%s", found);
            return path;
        }
    }
    return nullptr;
}

// The lookup shared by samples and streams: cached id, or one search and one load.
static int _mixer_load(std::map<std::string, MixerSample>& cache, const char* name, const char* trying,
                       const char* kind, int (*load)(const char* path)) {
    if (!_mixer || !name) return 0;
    auto hit = cache.find(name);
    // An id of 0 is returned from the cache too, so a failed name is neither searched for nor
    // logged again.
    if (hit != cache.end()) return hit->second.id;
    ryn_iprintf("%s %s\n", trying, name);
    MixerSample& entry = cache[name];
    // Zeroed before the search, so a name not found leaves id 0 and an empty path, which
    // _mixer_check passes over.
    memset(&entry, 0, sizeof(entry));
    const char* found = _mixer_find(name);
    if (!found) {
        ryn_iprintf("unable to find %s %s\n", kind, name);
        return 0;
    }
    snprintf(entry.path, sizeof(entry.path), "%s", found);
    ryn_iprintf("doing load %s %s\n", kind, name);
    entry.id = load(entry.path);
    entry.mtime = driver_file_mtime(entry.path);
    return entry.id;
}

static int _mixer_device_sample_load(const char* path) { return driver_audio_sample_load(path); }
static int _mixer_device_stream_load(const char* path) { return driver_audio_stream_load(path, false); }

int mixer_sample_load(const char* name) {
    return _mixer ? _mixer_load(_mixer->samples, name, ":: trying load sample", "sample", _mixer_device_sample_load) : 0;
}

int mixer_stream_load(const char* name) {
    return _mixer ? _mixer_load(_mixer->streams, name, "trying load stream", "stream", _mixer_device_stream_load) : 0;
}

void mixer_sample_play(int id, float volume, float pan) {
    if (_mixer_sample_play_hook) _mixer_sample_play_hook(id, volume, pan);
    driver_audio_sample_play(id, volume, pan);
}

void mixer_stream_play(int id, float volume) {
    if (_mixer_stream_hook) _mixer_stream_hook("play", id, volume);
    driver_audio_stream_play(id, volume);
}

void mixer_stream_stop(int id) {
    if (_mixer_stream_hook) _mixer_stream_hook("stop", id, 0.0f);
    driver_audio_stream_stop(id);
}

void mixer_stream_pause(int id, int paused) {
    if (_mixer_stream_hook) _mixer_stream_hook("pause", id, static_cast<float>(paused));
    driver_audio_stream_pause(id, paused);
}

void mixer_stream_volume(int id, float volume) {
    if (_mixer_stream_hook) _mixer_stream_hook("volume", id, volume);
    driver_audio_stream_volume(id, volume);
}

// A file noticed only once it has been left alone for more than a second, so a save in progress is skipped.
static void _mixer_check(std::map<std::string, MixerSample>& cache, time_t now, const char* message,
                         void (*reload)(int id)) {
    for (auto& item : cache) {
        MixerSample& entry = item.second;
        if (!entry.path[0]) continue;
        long m = driver_file_mtime(entry.path);
        // With now at 1000, a file stamped 999 waits and one stamped 998 is taken; the first is
        // picked up at 1001. A file replaced by one with an older time is not noticed.
        if (m > entry.mtime && m < static_cast<long>(now) - 1) {
            // message serves as the format, so it must hold exactly one %s.
            ryn_iprintf(message, entry.path);
            reload(entry.id);
            entry.mtime = m;
        }
    }
}

void _mixer_reload_auto_at(time_t now) {
    // Tests for a different second, not a later one, so setting the clock back does not stop the
    // checks.
    if (!_mixer || now == _mixer_last_check) return;
    _mixer_last_check = now;
    _mixer_check(_mixer->samples, now, "sample reload: %s\n", driver_audio_sample_reload);
    _mixer_check(_mixer->streams, now, "stream reload: %s\n", driver_audio_stream_reload);
}

void mixer_reload_auto() { _mixer_reload_auto_at(time(nullptr)); }
