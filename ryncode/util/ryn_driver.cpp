// The driver module: its state record, folders, files, frame timer, log file and web links.
#include "ryn_driver.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ryn_driver_steam.h"
#include "ryn_log.h"
#include "ryn_temp_name.h"

extern char** environ;

// The audio device lives in its SDL2 back end.
void _driver_audio_init();
void _driver_audio_deinit();

_DriverData* _driver = nullptr;

static int _driver_flags = 0;

// Bounded copy that always terminates; a null source gives the empty text.
static void _driver_copy(char* dst, size_t size, const char* src) {
    if (size == 0) return;
    if (!src) src = "";
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = 0;
}

// "%s/%s" of folder and name into out; a path that does not fit becomes empty, so it opens nothing.
static const char* _driver_join(char* out, size_t size, const char* folder, const char* name) {
    int n = snprintf(out, size, "%s/%s", folder ? folder : "", name ? name : "");
    if (n < 0 || static_cast<size_t>(n) >= size) out[0] = 0;
    return out;
}

static void _driver_timer_tick_reset();
static void _driver_spawn_reap();

// ---------------------------------------------------------------- start and end

void driver_init(int flags) {
    if (!_driver) {
        _driver = static_cast<_DriverData*>(calloc(1, sizeof(_DriverData)));
        _driver->aspect = 1.0f;
        _driver->scale = 1.0f;
    }
    _driver_flags = flags;
    _driver_timer_tick_reset();
    if (flags & DRIVER_INIT_LOG) _driver_log_init();
    if (flags & DRIVER_INIT_TIMER) _driver_timer_init();
    if (flags & DRIVER_INIT_VIDEO) _driver_video_init();
    if (flags & DRIVER_INIT_AUDIO) _driver_audio_init();
}

void driver_deinit() {
    if (_driver_flags & DRIVER_INIT_AUDIO) _driver_audio_deinit();
    if (_driver_flags & DRIVER_INIT_VIDEO) _driver_video_deinit();
    if (_driver_flags & DRIVER_INIT_TIMER) _driver_timer_deinit();
    _driver_log_deinit();
    _driver_cloud_deinit();
    _driver_spawn_reap();
    free(_driver);
    _driver = nullptr;
    _driver_flags = 0;
}

void driver_app_exit() {}

// ---------------------------------------------------------------- state accessors

void driver_get_size(int* w, int* h) {
    if (w) *w = _driver ? _driver->width : 0;
    if (h) *h = _driver ? _driver->height : 0;
}

void driver_set_size(int w, int h) {
    if (!_driver) return;
    _driver->width = w;
    _driver->height = h;
}

float driver_get_aspect() { return _driver ? _driver->aspect : 1.0f; }
void driver_set_aspect(float aspect) {
    if (_driver) _driver->aspect = aspect;
}
float driver_get_scale() { return _driver ? _driver->scale : 1.0f; }
void driver_set_scale(float scale) {
    if (_driver) _driver->scale = scale;
}
float driver_get_orient() { return _driver ? _driver->orient : 0.0f; }
void driver_set_orient(float orient) {
    if (_driver) _driver->orient = orient;
}

const char* driver_get_idiom() { return _driver ? _driver->idiom : ""; }
void driver_set_idiom(const char* idiom) {
    if (_driver) _driver_copy(_driver->idiom, sizeof(_driver->idiom), idiom);
}
const char* driver_get_caption() { return _driver ? _driver->caption : ""; }
void driver_set_caption(const char* caption) {
    if (_driver) _driver_copy(_driver->caption, sizeof(_driver->caption), caption);
}
const char* driver_get_icon() { return _driver ? _driver->icon : ""; }
void driver_set_icon(const char* icon) {
    if (_driver) _driver_copy(_driver->icon, sizeof(_driver->icon), icon);
}
void driver_set_gamename(const char* name) {
    // The log file is opened under the game name by whichever thread logs next.
    std::lock_guard<std::recursive_mutex> hold(_ryn_log_mutex());
    if (_driver) _driver_copy(_driver->gamename, sizeof(_driver->gamename), name);
}

void driver_set_altdir(const char* dir) {
    if (!_driver) return;
    memset(_driver->altdir, 0, sizeof(_driver->altdir));
    if (dir) _driver_copy(_driver->altdir, sizeof(_driver->altdir), dir);
}

void driver_timer_set(int fps) {
    if (_driver) _driver->fps = fps;
}

// ---------------------------------------------------------------- folders

static bool _driver_has_gamename() { return _driver && _driver->gamename[0]; }

static const char* _driver_env(const char* name) {
    const char* value = getenv(name);
    return value && value[0] ? value : nullptr;
}

// Creates every missing folder along the path; failures show later as failing writes.
static void _driver_mkdirs(const char* path) {
    std::string partial;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' && !partial.empty()) mkdir(partial.c_str(), 0755);
        partial += *p;
    }
    if (!partial.empty()) mkdir(partial.c_str(), 0755);
}

// Installed by the program; answers its development data folder, or null outside the developers' set-up.
static const char* (*_driver_dev_datadir)() = nullptr;

void driver_set_dev_datadir(const char* (*source)()) { _driver_dev_datadir = source; }

const char* _driver_get_datadir() {
    static char path[1024];
    const char* dev = _driver_dev_datadir ? _driver_dev_datadir() : nullptr;
    if (dev) {
        _driver_copy(path, sizeof(path), dev);
    } else {
        _driver_copy(path, sizeof(path), _driver_has_gamename() ? "./data" : "../data");
    }
    return path;
}

// The user folder into out: "." without a game name, else the per-user data folder and the game name.
static const char* _driver_docdir_into(char* out, size_t size) {
    if (!_driver_has_gamename()) {
        _driver_copy(out, size, ".");
        return out;
    }
    char base[512];
    if (const char* appdata = _driver_env("APPDATA")) {
        _driver_copy(base, sizeof(base), appdata);
    } else if (const char* xdg = _driver_env("XDG_DATA_HOME")) {
        _driver_copy(base, sizeof(base), xdg);
    } else if (const char* home = _driver_env("HOME")) {
        _driver_join(base, sizeof(base), home, ".local/share");
    } else {
        // Without any home, the current folder rather than the file system's root.
        _driver_copy(base, sizeof(base), ".");
    }
    _driver_join(out, size, base, _driver->gamename);
    if (out[0]) _driver_mkdirs(out);
    return out;
}

const char* _driver_get_docdir() {
    static char path[512];
    return _driver_docdir_into(path, sizeof(path));
}

const char* driver_get_home_dir() {
    static char path[512];
    const char* home = _driver_env("HOMEPATH");
    if (!home) home = _driver_env("HOME");
    if (!home) {
        path[0] = 0;
        return path;
    }
    return _driver_join(path, sizeof(path), home, "Desktop");
}

const char* driver_get_tmpdir() {
    if (const char* temp = _driver_env("TEMP")) return temp;
    if (const char* tmpdir = _driver_env("TMPDIR")) return tmpdir;
    return "/tmp";
}

const char* driver_get_osinfo() { return "Linux"; }

char* _driver_dirname(char* path) {
    if (!path) return path;
    char* cut = nullptr;
    for (char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\') cut = p;
    }
    if (cut) *cut = 0;
    return path;
}

// ---------------------------------------------------------------- path builders

// The file opened for reading; null when it is missing or is a folder (a folder opens here but is no file).
static FILE* _driver_open_read(const char* path) {
    if (!path || !path[0]) return nullptr;
    FILE* f = fopen(path, "rb");
    if (!f) return nullptr;
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        fclose(f);
        return nullptr;
    }
    return f;
}

static bool _driver_opens(const char* path) {
    FILE* f = _driver_open_read(path);
    if (!f) return false;
    fclose(f);
    return true;
}

// The alternate folder's candidate for name into out, or null when the folder is off or the file is not there.
static const char* _driver_alt_candidate(char* out, size_t size, const char* name) {
    if (!_driver || !_driver->altdir[0]) return nullptr;
    _driver_join(out, size, _driver->altdir, name);
    return _driver_opens(out) ? out : nullptr;
}

const char* driver_data_fname(const char* name) {
    static char path[512];
    if (_driver_alt_candidate(path, sizeof(path), name)) return path;
    return _driver_join(path, sizeof(path), _driver_get_datadir(), name);
}

const char* driver_doc_fname(const char* name) {
    static char path[512];
    char folder[512];
    return _driver_join(path, sizeof(path), _driver_docdir_into(folder, sizeof(folder)), name);
}

// ---------------------------------------------------------------- files

bool driver_file_exists(const char* path) { return _driver_opens(path); }

long driver_file_mtime(const char* path) {
    struct stat st;
    if (!path || stat(path, &st) != 0) return 0;
    return static_cast<long>(st.st_mtime);
}

// The size in bytes, or -1 when the status cannot be read.
static long long _driver_file_size64(const char* path) {
    struct stat st;
    if (!path || stat(path, &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}

// A size an int cannot hold saturates rather than wrapping into a small or negative one.
int driver_file_fsize(const char* path) {
    long long size = _driver_file_size64(path);
    if (size < 0) return 0;
    return size > INT_MAX ? INT_MAX : static_cast<int>(size);
}

char* driver_file_alloc(const char* path, int* len) {
    if (len) *len = 0;
    FILE* f = _driver_open_read(path);
    if (!f) {
        ryn_iprintf("file not found: %s\n", path ? path : "");
        return nullptr;
    }
    long long size = _driver_file_size64(path);
    if (size <= 0) {
        fclose(f);
        return nullptr;
    }
    // The length is an int: a bigger file cannot be handed back whole.
    if (size >= INT_MAX) {
        fclose(f);
        ryn_iprintf("file too large: %s\n", path);
        return nullptr;
    }
    char* buf = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
    if (!buf) {
        fclose(f);
        return nullptr;
    }
    size_t got = fread(buf, 1, static_cast<size_t>(size), f);
    fclose(f);
    if (got == 0) {
        free(buf);
        return nullptr;
    }
    buf[got] = 0;
    if (len) *len = static_cast<int>(got);
    return buf;
}

int driver_file_load(const char* path, void* buf, int len) {
    FILE* f = _driver_open_read(path);
    if (!f) {
        ryn_iprintf("file not found: %s\n", path ? path : "");
        return 0;
    }
    size_t got = len > 0 && buf ? fread(buf, 1, static_cast<size_t>(len), f) : 0;
    fclose(f);
    return static_cast<int>(got);
}

std::string driver_file_load(const char* path) {
    int len = 0;
    char* buf = driver_file_alloc(path, &len);
    if (!buf) return std::string();
    std::string data(buf, static_cast<size_t>(len));
    free(buf);
    return data;
}

void (*_driver_file_save_hook)(const char* temp_path, const char* path) = nullptr;

void driver_doc_sweep() {
    char folder[512];
    _driver_docdir_into(folder, sizeof(folder));
    if (!_driver_has_gamename()) return;
    DIR* dir = opendir(folder);
    if (!dir) return;
    std::vector<std::string> gone;
    while (dirent* entry = readdir(dir)) {
        long pid = ryn_temp_name_pid(entry->d_name);
        // A writer that still runs may be saving right now; one that is gone will never rename it.
        if (pid <= 0 || pid == static_cast<long>(getpid())) continue;
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        gone.push_back(entry->d_name);
    }
    closedir(dir);
    for (const std::string& name : gone) {
        char path[512];
        struct stat st;
        _driver_join(path, sizeof(path), folder, name.c_str());
        if (!path[0] || lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (unlink(path) == 0) ryn_iprintf("removed %s, left by an interrupted save\n", name.c_str());
    }
}

void (*_driver_folder_sync_hook)(const char* folder, int result) = nullptr;

// The folder's entry of a renamed file is on disk too, not only the file's bytes.
static void _driver_sync_folder(const char* path) {
    std::string folder(path);
    size_t cut = folder.rfind('/');
    folder = cut == std::string::npos ? "." : cut == 0 ? "/" : folder.substr(0, cut);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    int result = fd < 0 ? -1 : fsync(fd);
    if (fd >= 0) close(fd);
    if (_driver_folder_sync_hook) _driver_folder_sync_hook(folder.c_str(), result);
}

// The whole file replaced at once: written to a temporary file beside it, flushed to disk and renamed
// over it, so a crash mid-write leaves the old file whole. mode is the new file's permission bits.
// The temporary name carries this process's id, so a later start can tell one whose writer died.
// The folder's entry is left to the caller; false, logged, when the file was not replaced.
static bool _driver_file_write_renamed(const char* path, const void* buf, int len, mode_t mode) {
    std::string suffix = ryn_temp_name_suffix(static_cast<long>(getpid()));
    std::string temp = std::string(path ? path : "") + suffix;
    int fd = path && path[0] ? mkstemps(&temp[0], static_cast<int>(suffix.size() - 7)) : -1;
    if (fd < 0) {
        ryn_iprintf("file not writable: %s\n", path ? path : "");
        return false;
    }
    const char* bytes = static_cast<const char*>(buf);
    size_t left = len > 0 && buf ? static_cast<size_t>(len) : 0;
    bool ok = fchmod(fd, mode) == 0;
    while (ok && left > 0) {
        ssize_t wrote = write(fd, bytes, left);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            ok = false;
            break;
        }
        bytes += wrote;
        left -= static_cast<size_t>(wrote);
    }
    if (fsync(fd) != 0) ok = false;
    if (close(fd) != 0) ok = false;
    if (ok && _driver_file_save_hook) _driver_file_save_hook(temp.c_str(), path);
    if (!ok || rename(temp.c_str(), path) != 0) {
        unlink(temp.c_str());
        ryn_iprintf("file not writable: %s\n", path);
        return false;
    }
    return true;
}

static void _driver_file_replace(const char* path, const void* buf, int len, mode_t mode) {
    if (_driver_file_write_renamed(path, buf, len, mode)) _driver_sync_folder(path);
}

// The umask as the kernel reports it, read without setting it (umask() cannot read alone, and two
// threads setting and restoring it at once could leave the wrong one); 022 when it cannot be read.
static mode_t _driver_umask_seen() {
    FILE* f = fopen("/proc/self/status", "r");
    mode_t mask = 022;
    char line[256];
    while (f && fgets(line, sizeof(line), f)) {
        if (strncmp(line, "Umask:", 6) == 0) {
            mask = static_cast<mode_t>(strtol(line + 6, nullptr, 8)) & 0777;
            break;
        }
    }
    if (f) fclose(f);
    return mask;
}

// The permission bits a plain fopen would give, 0666 less the umask, read once as the program starts,
// before any thread, and never by changing the umask: every save, from any thread, gets the same.
static const mode_t _driver_new_file_mode = 0666 & ~_driver_umask_seen();

void driver_file_save(const char* path, const void* buf, int len) {
    _driver_file_replace(path, buf, len, _driver_new_file_mode);
}

// Readable by the owner only: for files that hold secrets.
void driver_file_save_private(const char* path, const void* buf, int len) { _driver_file_replace(path, buf, len, 0600); }

// Saves from several threads at once, with the mode every save gets.
bool driver_file_save_in_batch(const char* path, const void* buf, int len) {
    return _driver_file_write_renamed(path, buf, len, _driver_new_file_mode);
}

int driver_folder_sync(const char* folder) {
    int fd = folder && folder[0] ? open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    int result = fd < 0 ? -1 : fsync(fd);
    if (fd >= 0) close(fd);
    if (_driver_folder_sync_hook) _driver_folder_sync_hook(folder ? folder : "", result);
    return result;
}

std::string driver_doc_folder() {
    char folder[512];
    return _driver_docdir_into(folder, sizeof(folder));
}

std::vector<std::string> driver_data_folders() {
    std::vector<std::string> folders;
    if (_driver && _driver->altdir[0]) folders.push_back(_driver->altdir);
    folders.push_back(_driver_get_datadir());
    return folders;
}

bool driver_data_exists(const char* name) {
    char path[512];
    // The candidate is opened once to find it and once more to confirm.
    if (_driver_alt_candidate(path, sizeof(path), name) && _driver_opens(path)) return true;
    return _driver_opens(_driver_join(path, sizeof(path), _driver_get_datadir(), name));
}

int driver_data_fsize(const char* name) { return driver_file_fsize(driver_data_fname(name)); }

std::string driver_data_load(const char* name) { return driver_file_load(driver_data_fname(name)); }

int driver_data_load(const char* name, void* buf, int len) {
    return driver_file_load(driver_data_fname(name), buf, len);
}

bool driver_doc_exists(const char* name) { return _driver_opens(driver_doc_fname(name)); }

int driver_doc_fsize(const char* name) { return driver_file_fsize(driver_doc_fname(name)); }

std::string driver_doc_load(const char* name) { return driver_file_load(driver_doc_fname(name)); }

int driver_doc_load(const char* name, void* buf, int len) {
    return driver_file_load(driver_doc_fname(name), buf, len);
}

void driver_doc_save(const char* name, const void* buf, int len) { driver_file_save(driver_doc_fname(name), buf, len); }

void driver_doc_save_private(const char* name, const void* buf, int len) {
    driver_file_save_private(driver_doc_fname(name), buf, len);
}

bool driver_gfx_exists(const char* name) { return driver_data_exists(name) || driver_doc_exists(name); }

const char* driver_gfx_fname(const char* name) {
    if (!driver_data_exists(name) && driver_doc_exists(name)) return driver_doc_fname(name);
    return driver_data_fname(name);
}

std::string driver_cloud_load(const char* name) {
    if (!driver_cloud_exists(name)) return std::string();
    int size = driver_cloud_fsize(name);
    if (size <= 0) return std::string();
    std::string data(static_cast<size_t>(size), '\0');
    int got = driver_cloud_load(name, &data[0], size);
    if (got <= 0) return std::string();
    data.resize(static_cast<size_t>(got));
    return data;
}

// ---------------------------------------------------------------- frame timer

static bool _driver_tick_started = false;
static int _driver_tick_last = 0;           // the reading of the last call
static long long _driver_tick_elapsed = 0;  // ms since the anchor, summed across the int wrap
static long long _driver_tick_frames = 0;   // frame periods begun since the anchor

static void _driver_timer_tick_reset() {
    _driver_tick_started = false;
    _driver_tick_last = 0;
    _driver_tick_elapsed = 0;
    _driver_tick_frames = 0;
}

// Anchored at the first call, so the schedule never drifts; whole milliseconds keep the boundaries
// exact. Readings are an int that wraps after 24.8 days: only the step between calls is used, and
// a step back (a re-based timer) anchors a new schedule.
int _driver_timer_tick_at(int ticks) {
    long long rate = _driver ? _driver->fps : 0;
    if (rate <= 0) return 0;
    if (!_driver_tick_started) {
        _driver_tick_started = true;
        _driver_tick_frames = 0;
        _driver_tick_elapsed = 0;
        _driver_tick_last = ticks;
    }
    int step = static_cast<int>(static_cast<uint32_t>(ticks) - static_cast<uint32_t>(_driver_tick_last));
    _driver_tick_last = ticks;
    if (step < 0) {
        _driver_tick_elapsed = 0;
        _driver_tick_frames = 0;
        return 0;
    }
    _driver_tick_elapsed += step;
    long long elapsed = _driver_tick_elapsed;
    // now <= t0 + f / r  <=>  elapsed * r <= f * 1000
    if (elapsed * rate <= _driver_tick_frames * 1000) return 0;
    long long wanted = (elapsed * rate + 999) / 1000;  // smallest f + k with elapsed * r <= (f + k) * 1000
    int k = static_cast<int>(wanted - _driver_tick_frames);
    _driver_tick_frames = wanted;
    return k;
}

int driver_timer_tick() { return _driver_timer_tick_at(driver_timer_get_ticks()); }

void driver_timer_reset_ticks() {}

// ---------------------------------------------------------------- web links

static std::vector<pid_t> _driver_spawned;

// Collects finished helpers so they do not linger as zombies.
static void _driver_spawn_reap() {
    for (size_t i = 0; i < _driver_spawned.size();) {
        if (waitpid(_driver_spawned[i], nullptr, WNOHANG) != 0) {
            _driver_spawned.erase(_driver_spawned.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}

DriverOpenUrlHook _driver_open_url_hook = nullptr;

// Links come from mods and servers: only web links go to the browser, and never through a shell.
static bool _driver_is_web_link(const char* url) {
    return url && (strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0);
}

bool driver_open_url(const char* url) {
    // A link's query may carry the player's key (the store page's does): the log names only its length.
    std::string link = url ? url : "";
    size_t query = link.find('?');
    if (query == std::string::npos) {
        ryn_iprintf("Driver::weblink: %s\n", link.c_str());
    } else {
        ryn_iprintf("Driver::weblink: %s (a query of %zu bytes)\n", link.substr(0, query).c_str(),
                    link.size() - query - 1);
    }
    if (_driver_open_url_hook && _driver_is_web_link(url)) {
        _driver_open_url_hook(url);
        return true;
    }
    return _driver_open_url_platform(url);
}

bool _driver_open_url_platform(const char* url) {
    ryn_iprintf("Linux:WebPage\n");
    _driver_spawn_reap();
    if (!_driver_is_web_link(url)) {
        ryn_iprintf("refused to open: not a web link\n");
        return false;
    }
    char program[] = "xdg-open";
    std::string link(url);
    char* argv[] = {program, &link[0], nullptr};
    // The browser may outlive the game: it must not inherit the game's sockets and files.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ryn_iprintf("xdg-open failed: %s\n", strerror(rc));
        return false;
    }
    _driver_spawned.push_back(pid);
    return true;
}

// ---------------------------------------------------------------- log file

static FILE* _driver_log_file = nullptr;
// Lines not yet written, oldest first: what was logged before the file could open. A run that
// never opens it must not grow without bound, so only the first lines are kept and the rest counted.
// Lines can carry what peers send, so the kept bytes are bounded as well as the lines.
enum { DRIVER_LOG_BACKLOG_LINES = 1000, DRIVER_LOG_BACKLOG_BYTES = 256 * 1024 };
static std::deque<std::string> _driver_log_backlog;
static size_t _driver_log_backlog_bytes = 0;
static long _driver_log_dropped = 0;

static void _driver_log_close() {
    if (!_driver_log_file) return;
    fputs("\n[_driver_log_deinit]\n", _driver_log_file);
    fclose(_driver_log_file);
    _driver_log_file = nullptr;
}

void _driver_log_init() {
    std::lock_guard<std::recursive_mutex> hold(_ryn_log_mutex());
    bool reopen = _driver_log_file != nullptr;
    _driver_log_close();
    // The file lives in the user folder, which is known only once the driver runs with a game name.
    if (!_driver_has_gamename()) return;
    // A private buffer: a log line must not overwrite a path a caller still holds from driver_doc_fname.
    char folder[512];
    char path[512];
    _driver_join(path, sizeof(path), _driver_docdir_into(folder, sizeof(folder)), DRIVER_LOG_FILE);
    if (!path[0]) return;
    // The previous run's log is what a player sends in after a crash: it is kept beside the new one.
    char previous[512];
    _driver_join(previous, sizeof(previous), folder, DRIVER_LOG_PREVIOUS_FILE);
    if (!reopen && previous[0]) rename(path, previous);
    FILE* f = fopen(path, "wb");
    if (!f) return;
    fputs("[_driver_log_init]\n", f);
    fclose(f);
    _driver_log_file = fopen(path, "a");
}

void _driver_log_deinit() {
    std::lock_guard<std::recursive_mutex> hold(_ryn_log_mutex());
    _driver_log_close();
}

void driver_log_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = ryn_vformat(format, args);
    va_end(args);

    std::lock_guard<std::recursive_mutex> hold(_ryn_log_mutex());
    if (!_driver_log_file) _driver_log_init();
    if (!_driver_log_file) {
        // Once a line is dropped so are all after it: the kept ones stay the first, in order.
        if (!_driver_log_dropped && _driver_log_backlog.size() < DRIVER_LOG_BACKLOG_LINES &&
            text.size() <= DRIVER_LOG_BACKLOG_BYTES - _driver_log_backlog_bytes) {
            _driver_log_backlog_bytes += text.size();
            _driver_log_backlog.push_back(std::move(text));
        } else {
            _driver_log_dropped++;
        }
        return;
    }
    while (!_driver_log_backlog.empty()) {
        const std::string& line = _driver_log_backlog.front();
        fwrite(line.data(), 1, line.size(), _driver_log_file);
        _driver_log_backlog.pop_front();
    }
    _driver_log_backlog_bytes = 0;
    if (_driver_log_dropped) {
        fprintf(_driver_log_file, "[%ld more lines before the log file opened were dropped]\n", _driver_log_dropped);
        _driver_log_dropped = 0;
    }
    fwrite(text.data(), 1, text.size(), _driver_log_file);
    // Handed to the system at once: a crash right after keeps every line that explains it.
    fflush(_driver_log_file);
}
