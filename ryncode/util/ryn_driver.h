// The platform layer's driver: its state record, folders, files, timer, log file, web links, window and input events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One input record: 22 words of 32 bits, passed by value from the driver to the screens and widgets.
// The driver zero-fills it before writing; the drawing layer rewrites x, y, dx, dy into logical units.
struct Event {
    int32_t type;       // 1 quit, 4 resize, 6/7 key down/up, 11/12/13 mouse down/move/up, 14 wheel ...
    float x, y;         // pointer position (logical once corrected)
    int32_t reserved3;
    float dx, dy;       // relative motion or wheel amount (logical once corrected)
    int32_t reserved6;
    float width, height;  // new window size (resize)
    float raw_x, raw_y;   // pointer position in window pixels
    int32_t reserved11;
    float raw_dx, raw_dy;  // relative motion or wheel amount in window pixels
    int32_t reserved14;
    union {
        int32_t button;   // press/release: button number (1 left, 2 middle, 3 right)
        int32_t buttons;  // motion: mask of pressed buttons
        int32_t mods;     // keys: 1 shift, 2 control, 4 alt, 8 GUI
    };
    int32_t key;      // driver key code, 0 for keys outside the table
    int32_t unicode;  // code point of one typed character
    int32_t reserved18;
    int32_t sym;  // SDL key code
    int32_t reserved20;
    int32_t which;  // pointer instance id
};

static_assert(sizeof(Event) == 88, "Event is 22 words");
static_assert(offsetof(Event, type) == 0 * 4, "Event word 0");
static_assert(offsetof(Event, x) == 1 * 4 && offsetof(Event, y) == 2 * 4, "Event words 1, 2");
static_assert(offsetof(Event, dx) == 4 * 4 && offsetof(Event, dy) == 5 * 4, "Event words 4, 5");
static_assert(offsetof(Event, width) == 7 * 4 && offsetof(Event, height) == 8 * 4, "Event words 7, 8");
static_assert(offsetof(Event, raw_x) == 9 * 4 && offsetof(Event, raw_y) == 10 * 4, "Event words 9, 10");
static_assert(offsetof(Event, raw_dx) == 12 * 4 && offsetof(Event, raw_dy) == 13 * 4, "Event words 12, 13");
static_assert(offsetof(Event, button) == 15 * 4 && offsetof(Event, mods) == 15 * 4, "Event word 15");
static_assert(offsetof(Event, key) == 16 * 4 && offsetof(Event, unicode) == 17 * 4, "Event words 16, 17");
static_assert(offsetof(Event, sym) == 19 * 4 && offsetof(Event, which) == 21 * 4, "Event words 19, 21");

// The one driver state record, from driver_init to driver_deinit.
struct _DriverData {
    int width, height;  // window size in pixels, set by the window code
    float aspect;       // width / height
    float scale;        // drawable pixels per window pixel
    float orient;       // display orientation in degrees
    char idiom[256];
    char gamename[256];  // names the user folder; empty until the shell sets it
    char caption[256];   // window title wanted, applied at the next flip
    char icon[256];      // window icon path wanted
    int fps;             // rate of driver_timer_tick; 0 switches ticking off
    char altdir[512];    // data folder searched first; empty when off
};

// Null before driver_init and after driver_deinit.
extern _DriverData* _driver;

// Flag bits of driver_init.
enum {
    DRIVER_INIT_VIDEO = 1,
    DRIVER_INIT_AUDIO = 2,
    DRIVER_INIT_TIMER = 4,
    DRIVER_INIT_LOG = 8,
};

void driver_init(int flags);
void driver_deinit();
void driver_app_exit();

// State accessors; the text setters make bounded copies.
void driver_get_size(int* w, int* h);
void driver_set_size(int w, int h);
float driver_get_aspect();
void driver_set_aspect(float aspect);
float driver_get_scale();
void driver_set_scale(float scale);
float driver_get_orient();
void driver_set_orient(float orient);
const char* driver_get_idiom();
void driver_set_idiom(const char* idiom);
const char* driver_get_caption();
void driver_set_caption(const char* caption);
const char* driver_get_icon();
void driver_set_icon(const char* icon);
void driver_set_gamename(const char* name);
// Null switches the alternate data folder off.
void driver_set_altdir(const char* dir);

// The data folder of the developers' own set-up: the source answers it, or null for every player (then
// "./data" with a game name, else "../data"). Installed by the program at start.
void driver_set_dev_datadir(const char* (*source)());

// Folders. Returned paths live in static buffers that the next call of the same function overwrites.
const char* _driver_get_datadir();
const char* _driver_get_docdir();
const char* driver_get_home_dir();
const char* driver_get_tmpdir();
const char* driver_get_osinfo();
// Cuts the path in place at its last '/' or '\\'.
char* _driver_dirname(char* path);

const char* driver_data_fname(const char* name);
const char* driver_doc_fname(const char* name);

// Files, by path used unchanged.
bool driver_file_exists(const char* path);
long driver_file_mtime(const char* path);  // 0 when the status cannot be read
int driver_file_fsize(const char* path);
// A malloc'd buffer holding the whole file (free it); null and *len = 0 when missing or empty.
char* driver_file_alloc(const char* path, int* len);
int driver_file_load(const char* path, void* buf, int len);
std::string driver_file_load(const char* path);
// Replaces the file atomically (temporary file beside it, then rename): a crash keeps the old file.
void driver_file_save(const char* path, const void* buf, int len);
// Replaces the file atomically (temporary file, then rename) with mode 0600: for files that hold secrets.
void driver_file_save_private(const char* path, const void* buf, int len);
// As driver_file_save, but the folder's entry is left to the caller, who syncs the folder once for a
// batch of saves (driver_folder_sync); true when the file was replaced. Safe off the main thread.
bool driver_file_save_in_batch(const char* path, const void* buf, int len);
// fsync of the folder itself, so that the entries renamed or removed in it are on disk; 0 when done,
// -1 when it could not be opened or synced. Tells _driver_folder_sync_hook too.
int driver_folder_sync(const char* folder);
// The user folder and the data folders a name is looked up in (the alternate one first), as paths to
// join a name to: for work off the main thread, which must not use the static buffers above.
std::string driver_doc_folder();
std::vector<std::string> driver_data_folders();
// Removes from the user folder the temporary files whose writer is no longer running: saves that
// were interrupted. Run at start.
void driver_doc_sweep();
// When set, called once the temporary file of a file save is complete, before the rename:
// tests stop the process there to see what a crash leaves.
extern void (*_driver_file_save_hook)(const char* temp_path, const char* path);
// When set, told of the folder synced after each file save's rename and of fsync's result (0 when
// the folder's entry reached the disk, -1 when the folder could not be opened or synced).
extern void (*_driver_folder_sync_hook)(const char* folder, int result);

// Data folder files (alternate folder first).
bool driver_data_exists(const char* name);
int driver_data_fsize(const char* name);
std::string driver_data_load(const char* name);
int driver_data_load(const char* name, void* buf, int len);

// User folder files.
bool driver_doc_exists(const char* name);
int driver_doc_fsize(const char* name);
std::string driver_doc_load(const char* name);
int driver_doc_load(const char* name, void* buf, int len);
void driver_doc_save(const char* name, const void* buf, int len);
void driver_doc_save_private(const char* name, const void* buf, int len);

// Picture files: the data folder (alternate folder first), else the user folder.
bool driver_gfx_exists(const char* name);
// The data folder's path when the file is there, else the user folder's when it is there, else the data folder's.
const char* driver_gfx_fname(const char* name);

// The whole cloud file; empty when it is missing, empty or unreadable.
std::string driver_cloud_load(const char* name);

// Timer.
void _driver_timer_init();
void _driver_timer_deinit();
int driver_timer_get_ticks();
// Tests: driver_timer_get_ticks reads ticks(context) instead of SDL's clock; nullptr gives it back.
void _driver_timer_set_clock(int (*ticks)(void*), void* context);
void driver_timer_delay(int ms);
// Microseconds of a monotonic clock (any origin) and a sleep of that precision, for frame pacing.
int64_t driver_timer_get_micros();
void driver_timer_delay_micros(int64_t us);
void driver_timer_reset_ticks();
void driver_timer_set(int fps);
// Frame periods begun since the last call at the rate of driver_timer_set; 0 when the rate is 0.
int driver_timer_tick();
// driver_timer_tick at a given tick count (milliseconds), for callers that own their clock.
int _driver_timer_tick_at(int ticks);

// Opens an http:// or https:// link in the desktop's browser; false when the link was refused or the
// browser could not be started.
bool driver_open_url(const char* url);
bool _driver_open_url_platform(const char* url);
// When set, a web link that passed the checks goes here instead of the browser (tests see the URL).
typedef void (*DriverOpenUrlHook)(const char* url);
extern DriverOpenUrlHook _driver_open_url_hook;

// The log file in the user folder.
constexpr const char* DRIVER_LOG_FILE = "ryncode.log";
// The previous run's log file, kept when a run starts.
constexpr const char* DRIVER_LOG_PREVIOUS_FILE = "ryncode.log.1";
// Appends one formatted line to the log file, or queues it while the file is not open.
void driver_log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void _driver_log_init();
void _driver_log_deinit();

// Window, GL context and input (SDL2 back end).
struct SDL_Window;
struct SDL_Surface;
struct _SDL_GameController;
void _driver_video_init();
void _driver_video_deinit();
void driver_video_init(int w, int h, int pref_w, int pref_h, int min_w, int min_h, int fullscreen);
void _driver_video_resize();
void _driver_video_resize_check(int w, int h);
void _sdl2_create_context(SDL_Window* window);
void _sdl2_init_icon(SDL_Window* window);
// The image file as an RGBA surface of its own (free it with SDL_FreeSurface); null when it fails.
SDL_Surface* _sdl2_load_image(const char* path);
void driver_video_flip();
// False when the window could not be minimised (none, or the window manager kept it up).
bool driver_video_minimize();
SDL_Window* driver_sdl2_window();
void driver_sdl2_window_destroy();
// Fills the record with the next event; 0 when nothing is pending.
int driver_event_poll(Event* e);
int _driver_sdl_sym2key(int sdl_keycode);
void driver_keyboard_init(void* data);
void driver_keyboard_set_height(int height);
int driver_keyboard_get_height();
void driver_keyboard_show();
void driver_keyboard_hide();
bool driver_keyboard_state();
std::string driver_clipboard_get_text();
void driver_clipboard_set_text(const std::string& text);
void _driver_joystick_init();
_SDL_GameController* my_SDL_GameControllerFromInstanceID(int instance_id);

// Texture loading: premultiplied, padded to powers of two, with mipmaps built here.
int driver_tex_load(const char* path, int* w, int* h, int* tw, int* th);
int _driver_tex_load(const char* path, int* w, int* h, int* tw, int* th);
int _driver_tex_load_from_data(unsigned char* rgba, int w, int h, int* out_w, int* out_h, int* out_tw, int* out_th);
unsigned char* _stbi_load(const char* path, int* w, int* h, int* channels, int wanted);
int _ryn_gl_texture_min_filter();
int _ryn_gl_texture_mag_filter();
bool _has_gl_manual_mipmap();
bool _has_glGenerateMipmap();
bool _has_gl_generate_mipmap();
int _driver_gl_version();
// Box filters, in place; rows come out packed at the new width.
void _driver_tex_load_downscale_both(unsigned char* p, int w, int h);
void _driver_tex_load_downscale_horz(unsigned char* p, int w, int h);
void _driver_tex_load_downscale_vert(unsigned char* p, int w, int h);
void _driver_tex_load_downscale(unsigned char* p, int* w, int* h);
