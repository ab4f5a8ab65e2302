// Script loading and the embedded modules: each script runs once per reload, found among the
// embedded modules first, then in the mod's folder, then in the data folders.
#include "mods_script.h"

#include <cstring>

#include <stb_image.h>

#include "game.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "ryn_driver.h"
#include "ryn_log.h"

// The program-wide inflate buffer; the text is copied out before it runs, so a nested load
// cannot disturb an outer one.
static char _mods_embed_zlib_data[MODS_EMBED_TEXT_MAX];

std::string _mods_embed_decode(const unsigned char* data, int length) {
    memset(_mods_embed_zlib_data, 0, sizeof(_mods_embed_zlib_data));
    int got = data && length > 0 ? stbi_zlib_decode_buffer(_mods_embed_zlib_data, sizeof(_mods_embed_zlib_data),
                                                         reinterpret_cast<const char*>(data), length)
                                 : -1;
    if (got <= 0) {
        ryn_iprintf("_mods_embed_decode(): zlib fail\n");
        return std::string();
    }
    return std::string(_mods_embed_zlib_data, static_cast<size_t>(got));
}

// Runs a script's text as Lua's own loader would a file: a UTF-8 byte-order mark at the start
// is skipped, and errors name the file ("@"), not a string chunk. Returns the Lua status.
static int _mods_script_run(ModsBase* runner, const std::string& text, const std::string& file) {
    if (!runner) return 0;
    size_t skip = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    std::string chunk = "@" + file;
    return runner->script(text.data() + skip, text.size() - skip, chunk.c_str());
}

bool mods_embed_load(ModsAPI* api, ModsBase* runner, std::string name, std::string file) {
    const ModsEmbed* row = mods_embed;
    while (row->name && file != row->name) row++;
    if (!row->name) return false;
    ModScript record;
    record.name = name;
    record.path = file;
    record.mtime = 0;
    record.file = file;
    api->scripts.push_back(record);
    ryn_iprintf("ModsAPI::require:embed: %s\n", file.c_str());
    std::string text = _mods_embed_decode(row->data, row->data_size);
    _mods_script_run(runner, text, file);
    return true;
}

std::string get_basename(std::string path) {
    path = str_replace(path, "..", "_");
    path = str_replace(path, "\\", "/");
    size_t cut = path.rfind('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string get_dirname(std::string path) {
    path = str_replace(path, "\\", "/");
    size_t cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

int ModsAPI::require(std::string name) {
    std::string file = get_basename(name);
    if (file.find('.') == std::string::npos) file += ".lua";
    for (const ModScript& script : scripts) {
        if (script.file == file) return MODS_REQUIRE_RAN;
    }
    ModsBase* runner = game->runner;
    if (mods_embed_load(this, runner, name, file)) return MODS_REQUIRE_RAN;
    // The embedded online client may load embedded modules only.
    if (game->mod_select.builtin) return MODS_REQUIRE_MISSING;
    std::string dir = get_dirname(game->mod_select.path);
    driver_set_altdir(dir.c_str());
    // A main file without a folder lives in the current folder, not at the root.
    std::string path = dir.empty() ? file : dir + "/" + file;
    if (!driver_file_exists(path.c_str())) {
        path = driver_data_fname(file.c_str());
        if (!driver_file_exists(path.c_str())) {
            log_printf("ModsAPI::require(\"%s\") file missing\n", name.c_str());
            api_error_set("file missing");
            return MODS_REQUIRE_MISSING;
        }
    }
    ModScript record;
    record.name = name;
    record.path = path;
    record.mtime = driver_file_mtime(path.c_str());
    record.file = file;
    scripts.push_back(record);
    ryn_iprintf("ModsAPI::require: %s\n", path.c_str());
    std::string text = driver_file_load(path.c_str());
    return _mods_script_run(runner, text, file) == 0 ? MODS_REQUIRE_RAN : MODS_REQUIRE_FAILED;
}
