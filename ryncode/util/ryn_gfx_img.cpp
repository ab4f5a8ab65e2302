// Images, textures and atlases by name: the folder search, the by-name caches (failures included),
// atlas frames, the texture memory budget and the reload of changed files.
#include <epoxy/gl.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "ryn_gfx.h"
#include "ryn_json.h"
#include "ryn_log.h"
#include "ryn_var.h"

// While null, _gfx_time falls back to the system time; a function set here replaces it for
// last-use stamps, eviction ages and the once-a-second reload pass alike.
static long (*_gfx_clock)() = nullptr;

void _gfx_set_clock(long (*now)()) { _gfx_clock = now; }

long _gfx_time() { return _gfx_clock ? _gfx_clock() : static_cast<long>(time(nullptr)); }

static const uint64_t GFX_BUDGET_LARGE = 83886080;  // 80 MB
static const uint64_t GFX_BUDGET_SMALL = 33554432;  // 32 MB
static const long GFX_IDLE_SECONDS = 4;

// Without graphics state the count is 0, so loops that start at index 1 do nothing.
static int _gfx_tex_count() { return _gfx ? static_cast<int>(_gfx->texs.size()) : 0; }
static int _gfx_img_count() { return _gfx ? static_cast<int>(_gfx->imgs.size()) : 0; }

// A bounded copy that refuses rather than cuts: a cut path could name another file.
static bool _gfx_copy_field(char* dst, size_t size, const char* src, const char* what) {
    // The size includes the terminator: a 64-byte field takes at most 63 characters, and a refused
    // copy leaves dst untouched.
    size_t n = strlen(src);
    if (n >= size) {
        ryn_iprintf("%s too long (%d bytes, room for %d): %s\n", what, static_cast<int>(n), static_cast<int>(size - 1),
                    src);
        return false;
    }
    memcpy(dst, src, n + 1);
    return true;
}

// ---------------------------------------------------------------- search

const char* _gfx_find_ext(const char* name) {
    // The result points into this one static buffer, so the next search overwrites it; a caller
    // must use or copy the path before searching again.
    static char found[512];
    static const char* const exts[] = {"", ".tga", ".png", ".jpg", ".ryn"};
    if (!name || !name[0]) return nullptr;
    bool has_dot = strchr(name, '.') != nullptr;
    for (const char* ext : exts) {
        // The bare name is tried only when it contains a dot. "hero" is tried first as "hero.tga",
        // while "hero.png" is tried as it stands and then as "hero.png.tga" and so on.
        if (!ext[0] && !has_dot) continue;
        int n = snprintf(found, sizeof(found), "%s%s", name, ext);
        if (n < 0 || n >= static_cast<int>(sizeof(found))) continue;
        if (driver_data_exists(found) || driver_doc_exists(found)) return found;
    }
    return nullptr;
}

const char* _gfx_find(const char* name) {
    if (!name) return nullptr;
    const char* dot = strchr(name, '.');
    // The base and the extension are split off only for the log line; the search gets the full
    // name.
    std::string base = dot ? std::string(name, dot - name) : std::string(name);
    ryn_iprintf("_gfx_find(%s):%s:%s\n", name, base.c_str(), dot ? dot : "");
    return _gfx_find_ext(name);
}

// ---------------------------------------------------------------- records

GfxImage* _gfx_get_img(int img) {
    if (!_gfx) {
        static GfxImage none;
        // The blank record is reset on each call, so a value written through the returned pointer
        // does not show up in the next lookup.
        none = GfxImage();
        return &none;
    }
    // Index 0 stands for "no image": zero, negative and out-of-range ids land on that record, so
    // callers need no null check, but record 0 must exist whenever _gfx does.
    return &_gfx->imgs[img > 0 && img < _gfx_img_count() ? img : 0];
}

GfxTexture* _gfx_get_tex(int tex) {
    if (!_gfx) {
        static GfxTexture none;
        none = GfxTexture();
        return &none;
    }
    return &_gfx->texs[tex > 0 && tex < _gfx_tex_count() ? tex : 0];
}

int gfx_img_get_width(int img) { return static_cast<int>(_gfx_get_img(img)->dst.w); }
int gfx_img_get_height(int img) { return static_cast<int>(_gfx_get_img(img)->dst.h); }

float gfx_img_get_ratio(int img) {
    int w = gfx_img_get_width(img), h = gfx_img_get_height(img);
    // Both sides are raised to at least 1, so a missing image of 0 x 0 gives the ratio 1 and
    // nothing divides by zero.
    return static_cast<float>(w > 1 ? w : 1) / static_cast<float>(h > 1 ? h : 1);
}

// Registers an image or updates it in place. A known name keeps its id, so ids held elsewhere see
// the new rectangles after a reload. A name cached as a failure (id 0) gets a fresh record
// instead, because writing to id 0 would change the shared blank one.
int gfx_img_add(const char* name, int tex, GfxRect src, GfxRect dst) {
    if (!_gfx || !name) return 0;
    auto it = _gfx->img_names.find(name);
    int id;
    if (it == _gfx->img_names.end() || it->second == 0) {
        id = _gfx_img_count();
        _gfx->imgs.push_back(GfxImage());
        _gfx->img_names[name] = id;
    } else {
        id = it->second;
    }
    GfxImage& img = _gfx->imgs[id];
    img.id = id;
    img.tex = tex;
    img.src = src;
    img.dst = dst;
    return id;
}

// ---------------------------------------------------------------- textures

static void _gfx_tex_mark_used(GfxTexture& t) { t.last_use = static_cast<int>(_gfx_time()); }

// Brings back a texture whose loaded flag is clear and stamps it as used. The stamp is what keeps
// a texture from being chosen by _gfx_tex_recycle, so code that holds an id for long has to come
// through here or through a getter that does.
void _gfx_tex_check(int tex) {
    if (!_gfx || tex <= 0 || tex >= _gfx_tex_count()) return;
    if (!_gfx->texs[tex].loaded) gfx_tex_reload(tex);
    _gfx_tex_mark_used(_gfx->texs[tex]);
}

unsigned gfx_tex_get_id(int tex) {
    if (!_gfx || tex <= 0 || tex >= _gfx_tex_count()) return 0;
    _gfx_tex_check(tex);
    return _gfx->texs[tex].gl;
}

unsigned gfx_img_get_tex(int img) { return gfx_tex_get_id(_gfx_get_img(img)->tex); }

// 64-bit: a large texture's estimate overflows an int, and the totals wrap past 4 GB.
int64_t _gfx_tex_mem(int w, int h, int tw, int th, int64_t* waste) {
    // For a 200 x 200 picture in a 256 x 256 texture, mem is 65536 * 16 / 3 = 349525 and the part
    // counted as needed is 208 * 16 * 208 / 3 = 230741, so the waste is 118784. When the picture
    // nearly fills the texture the difference turns negative and is reported as 0.
    int64_t mem = static_cast<int64_t>(tw) * th * 16 / 3;
    int64_t padding = mem - (static_cast<int64_t>(w) + 8) * 16 * (static_cast<int64_t>(h) + 8) / 3;
    if (waste) *waste = padding > 0 ? padding : 0;
    return mem;
}

// Loads or reloads the pixels of an existing record under the same id, then renews the image of
// the same name that covers the whole picture. Atlas frames are not touched: they refer to the
// texture by id and stay attached to it.
void gfx_tex_reload(int id) {
    if (!_gfx || id <= 0 || id >= _gfx_tex_count()) return;
    {
        GfxTexture& t = _gfx->texs[id];
        ryn_iprintf("gfx_tex_reload: %d %s %s\n", id, t.name, t.path);
        // The old GL texture has to go before t.gl is overwritten below, since the record holds
        // its handle.
        if (t.gl) _gfx_tex_gl_free(id);
    }
    GfxTexture& t = _gfx->texs[id];
    t.loaded = 1;
    // The time is taken before the pixels are read, so a file rewritten during the load can still
    // show up as newer later. It is stored even if the load fails, which keeps gfx_reload_auto
    // from retrying an unchanged bad file every second.
    t.mtime = static_cast<int>(driver_file_mtime(t.path));
    int w = 0, h = 0, tw = 0, th = 0;
    t.gl = static_cast<unsigned>(driver_tex_load(t.path, &w, &h, &tw, &th));
    // The current default filters are captured once, at the first load; later reloads apply the
    // record's own values again, even if the defaults have changed since.
    if (!t.filter_set) {
        t.filter_set = 1;
        t.mag_filter = _ryn_gl_texture_mag_filter();
        t.min_filter = _ryn_gl_texture_min_filter();
    }
    if (t.gl) {
        glBindTexture(GL_TEXTURE_2D, t.gl);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, t.mag_filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, t.min_filter);
    }
    // rect is the size of the GL texture, pic_w and pic_h that of the picture inside it. Drawing
    // divides by rect: a picture 100 wide in a texture 128 wide ends at 0.78125.
    t.rect = GfxRect{0, 0, static_cast<float>(tw), static_cast<float>(th)};
    t.pic_w = static_cast<float>(w);
    t.pic_h = static_cast<float>(h);
    t.mem = _gfx_tex_mem(w, h, tw, th, &t.waste);
    // The stamp comes before the recycle call at the end, so the texture just loaded has age 0 and
    // is not picked as the victim.
    _gfx_tex_mark_used(t);
    _gfx->memused += static_cast<uint64_t>(t.mem);
    _gfx->memwaste += static_cast<uint64_t>(t.waste);
    char name[sizeof(t.name)];
    memcpy(name, t.name, sizeof(name));
    GfxRect whole{0, 0, static_cast<float>(w), static_cast<float>(h)};
    gfx_img_add(name, id, whole, whole);
    _gfx_tex_recycle();
}

int gfx_tex_load(const char* name) {
    if (!_gfx || !name) return 0;
    auto it = _gfx->tex_names.find(name);
    if (it != _gfx->tex_names.end()) {
        // A cached 0 is a remembered failure and is returned without searching the disk again.
        if (it->second) _gfx_tex_check(it->second);
        return it->second;
    }
    // Not being ready is not cached as a failure, so the same name can still load on a later call.
    if (!_gfx_is_ready()) return 0;
    ryn_iprintf("trying load tex %s\n", name);
    // Checked before a record exists, so the copy into t.name further down cannot be refused.
    if (strlen(name) >= sizeof(GfxTexture::name)) {
        ryn_iprintf("texture name too long: %s\n", name);
        _gfx->tex_names[name] = 0;
        return 0;
    }
    const char* found = _gfx_find(name);
    if (!found) {
        ryn_iprintf("unable to find tex %s\n", name);
        _gfx->tex_names[name] = 0;
        return 0;
    }
    const char* path = driver_gfx_fname(found);
    int id = _gfx_tex_count();
    GfxTexture record = GfxTexture();
    // The driver empties a path too long for its buffer.
    if (!path[0]) ryn_iprintf("texture path too long: %s\n", found);
    if (!path[0] || !_gfx_copy_field(record.path, sizeof(record.path), path, "texture path")) {
        _gfx->tex_names[name] = 0;
        return 0;
    }
    // The name and path checks are done by now, so a rejected name leaves no half-filled record;
    // the reference t is taken only after this push, which may move the records.
    _gfx->texs.push_back(record);
    ryn_iprintf("doing load tex %s (%d)\n", name, id);
    int started = driver_timer_get_ticks();
    _gfx->tex_names[name] = id;
    GfxTexture& t = _gfx->texs[id];
    t.id = id;
    _gfx_copy_field(t.name, sizeof(t.name), name, "texture name");
    gfx_tex_reload(id);
    static long total_ms = 0;
    long elapsed = static_cast<long>(driver_timer_get_ticks() - started);
    total_ms += elapsed;
    ryn_iprintf("gfx_tex_load: %ld ms, total %ld ms\n\n", elapsed, total_ms);
    // The name is cached now, so this second call ends in the lookup at the top and returns the
    // id.
    return gfx_tex_load(name);
}

int gfx_img_load(const char* name) {
    if (!_gfx || !name) return 0;
    auto it = _gfx->img_names.find(name);
    if (it != _gfx->img_names.end()) {
        int id = it->second;
        if (id) {
            int tex = _gfx->imgs[id].tex;
            if (tex) _gfx_tex_check(tex);
        }
        return id;
    }
    if (!_gfx_is_ready()) return 0;
    // A successful texture load has registered an image under the same name through
    // gfx_tex_reload, so the repeated call finds it in img_names and the recursion ends there.
    if (gfx_tex_load(name)) return gfx_img_load(name);
    ryn_iprintf("unable to find img %s\n", name);
    _gfx->img_names[name] = 0;
    return 0;
}

// ---------------------------------------------------------------- atlases

// A member as a float; missing, or no number a float holds, reads 0. Reading a missing key would
// insert it, so only present keys are read.
static float _gfx_json_float(var& v, const char* key) {
    if (!v.__has__(key)) return 0;
    // The value is tested as a double first, because converting one outside the float range is
    // undefined.
    double d = v[key].__num__();
    return std::isfinite(d) && std::fabs(d) <= FLT_MAX ? static_cast<float>(d) : 0.0f;
}

GfxRect _gfx_json_rect(var& v) {
    GfxRect r{0, 0, 0, 0};
    // Type 4 is the keyed kind read here; a value of another type gives an empty rectangle.
    if (v.__type__() != 4) return r;
    r.x = _gfx_json_float(v, "x");
    r.y = _gfx_json_float(v, "y");
    r.w = _gfx_json_float(v, "w");
    r.h = _gfx_json_float(v, "h");
    return r;
}

void gfx_atlas_load(const char* name) {
    if (!_gfx || !name) return;
    // A name already in the texture cache, failed ones included, ends the call, so repeated calls
    // do not parse the JSON again. Later changes come in through gfx_reload_auto.
    if (_gfx->tex_names.count(name)) return;
    int tex = gfx_tex_load(name);
    if (!tex) {
        ryn_iprintf("gfx_atlas_load: no picture for atlas %s\n", name);
        return;
    }
    std::string json_name = std::string(name) + ".json";
    ryn_iprintf("gfx_atlas_load: %s\n", json_name.c_str());
    const char* found = _gfx_find(json_name.c_str());
    if (!found) {
        ryn_iprintf("gfx_atlas_load: unable to find %s\n", json_name.c_str());
        return;
    }
    // Read from where it was found: the user folder or a subfolder, not by base name from the data folder.
    GfxTexture& t = _gfx->texs[tex];
    // Storing the path in the record is what makes gfx_reload_auto watch the JSON; a path that
    // does not fit is refused and no frames are read.
    if (!_gfx_copy_field(t.atlas, sizeof(t.atlas), driver_gfx_fname(found), "atlas path")) return;
    char path[sizeof(t.atlas)];
    memcpy(path, t.atlas, sizeof(path));
    gfx_atlas_reload(tex, path);
}

void gfx_atlas_reload(int tex, const char* json_path) {
    if (!_gfx || tex <= 0 || tex >= _gfx_tex_count() || !json_path) return;
    _gfx->texs[tex].atlas_mtime = static_cast<int>(driver_file_mtime(json_path));
    std::string text = driver_file_load(json_path);
    var doc;
    if (json_decode(doc, text.c_str(), static_cast<int>(text.size())) != 0) {
        ryn_iprintf("gfx_atlas_reload: bad JSON in %s\n", json_path);
    }
    if (doc.__type__() != 4 || !doc.__has__("frames")) return;
    var frames = doc["frames"];
    if (frames.__type__() != 4) return;
    var it(frames.__iter__());
    var key, frame;
    while (it.__pair__(key, frame)) {
        std::string frame_name = key.__str__();
        size_t dot = frame_name.rfind('.');
        // Only the last extension is cut: "walk.01.png" becomes the image name "walk.01". Frame
        // names share one table with all other images, so an equal name from another atlas
        // replaces the earlier entry.
        if (dot != std::string::npos) frame_name.resize(dot);
        if (frame.__type__() != 4) continue;
        var none;
        GfxRect src = _gfx_json_rect(frame.__has__("frame") ? frame["frame"] : none);
        GfxRect trim = _gfx_json_rect(frame.__has__("spriteSourceSize") ? frame["spriteSourceSize"] : none);
        GfxRect size = _gfx_json_rect(frame.__has__("sourceSize") ? frame["sourceSize"] : none);
        // dst mixes two sources: the trim offset and the untrimmed size. A 40 x 30 frame trimmed
        // at (5, 2) from 50 x 50 gets dst {5, 2, 50, 50}; drawn at 100 x 100, its pixels land at
        // offset (10, 4) with size 80 x 60.
        gfx_img_add(frame_name.c_str(), tex, src, GfxRect{trim.x, trim.y, size.w, size.h});
    }
}

// ---------------------------------------------------------------- budget and reload

uint64_t _gfx_tex_budget() {
    if (strcmp(driver_get_idiom(), "desktop") == 0) return GFX_BUDGET_LARGE;
    int w = 0, h = 0;
    driver_get_size(&w, &h);
    float scale = driver_get_scale();
    int pw = static_cast<int>(w * scale), ph = static_cast<int>(h * scale);
    // The test is in physical pixels: 375 x 667 at scale 2 is 750 x 1334 and gets the large
    // budget, while 320 x 568 at scale 2 is 640 x 1136 and gets the small one because one side is
    // under 720.
    return pw >= 720 && ph >= 720 && (pw > 1279 || ph > 1279) ? GFX_BUDGET_LARGE : GFX_BUDGET_SMALL;
}

void _gfx_tex_recycle() {
    if (!_gfx) return;
    ryn_iprintf("_gfx->memused: %.2fM\n", _gfx->memused / 1048576.0);
    // Each round evicts one texture and measures again. The loop relies on _gfx_tex_gl_free
    // lowering memused or clearing loaded; otherwise the same victim would come up again.
    while (true) {
        uint64_t budget = _gfx_tex_budget();
        if (_gfx->memused <= budget) return;
        ryn_iprintf("RYN_GFX_MEMMAX: %.2fM exceeded by %.2f\n", budget / 1048576.0,
                    _gfx->memused / 1048576.0 - budget / 1048576.0);
        long now = _gfx_time();
        if (_gfx_tex_count() < 2) return;
        int victim = 0;
        long oldest = GFX_IDLE_SECONDS;
        for (int i = 1; i < _gfx_tex_count(); ++i) {
            const GfxTexture& t = _gfx->texs[i];
            if (!t.loaded) continue;
            long age = now - t.last_use;
            // Only textures idle for more than 4 seconds qualify, the longest idle first, and a
            // tie goes to the higher index. With ages 3, 9 and 6 the second is freed. If none
            // qualifies, the budget stays exceeded rather than evicting something in recent use.
            if (age > GFX_IDLE_SECONDS && age >= oldest) {
                oldest = age;
                victim = i;
            }
        }
        if (!victim) return;
        ryn_iprintf("_gfx_tex_recycle: %d (%s)\n", victim, _gfx->texs[victim].name);
        _gfx_tex_gl_free(victim);
    }
}

bool _gfx_file_changed(const char* path, int seen_mtime, long now) {
    long m = driver_file_mtime(path);
    // The file must be newer than the recorded time and at least two seconds old: at now = 100, a
    // time of 98 counts and 99 does not yet. A file still being written is thus left for a later
    // pass.
    return m > seen_mtime && m < now - 1;
}

bool _gfx_new_second(long* last_pass, long now) {
    // Compared for equality, not order, so a clock that is set back does not stop the passes.
    if (now == *last_pass) return false;
    *last_pass = now;
    return true;
}

void gfx_reload_auto() {
    static long last_pass = 0;
    long now = _gfx_time();
    if (!_gfx || !_gfx_new_second(&last_pass, now)) return;
    // Textures and atlases are checked in separate passes because picture and JSON have their own
    // times; a change to one does not reload the other.
    for (int i = 1; i < _gfx_tex_count(); ++i) {
        if (_gfx->texs[i].path[0] && _gfx_file_changed(_gfx->texs[i].path, _gfx->texs[i].mtime, now)) gfx_tex_reload(i);
    }
    for (int i = 1; i < _gfx_tex_count(); ++i) {
        if (!_gfx->texs[i].atlas[0]) continue;
        if (!_gfx_file_changed(_gfx->texs[i].atlas, _gfx->texs[i].atlas_mtime, now)) continue;
        char path[sizeof(GfxTexture::atlas)];
        memcpy(path, _gfx->texs[i].atlas, sizeof(path));
        gfx_atlas_reload(i, path);
    }
}
