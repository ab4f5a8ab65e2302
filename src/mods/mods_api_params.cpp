// Mod parameters and save data: the dict the mod and the engine share, the side effects of a few
// names (screen state, background, status line, screen markup) and "data", the mod's save file.
#include <cmath>
#include <cstring>

#include "game.h"
#include "mods_api.h"
#include "mods_lua_bind.h"
#include "orvane_planet_style.h"
#include "orvane_ui.h"
#include "ryn_driver_steam.h"
#include "trans.h"

std::string _name_clean(std::string s) {
    std::string out;
    for (size_t k = 0; k < s.size() && k < 16; k++) {
        char c = s[k];
        if (c == '.') break;
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        out += keep ? c : '_';
    }
    return out.empty() ? "_" : out;
}

std::string mods_asset_name(std::string name) { return orvane_asset_name(name); }

void ModsAPI::_data_save(std::string name, std::string data) {
    // Nothing is written then, and the author is told: the last save stays as it was.
    if (data.empty()) {
        log_printf("ModsAPI::param_set(\"data\"): an empty save is not written; the last save stays\n");
        return;
    }
    if (data.size() > MODS_DATA_MAX) {
        log_printf("ModsAPI::param_set(\"data\"): a save of %zu bytes is over the limit of %d bytes; not written\n",
                   data.size(), static_cast<int>(MODS_DATA_MAX));
        return;
    }
    std::string file = _name_clean(name) + ".bin";
    driver_cloud_save(file.c_str(), data.data(), static_cast<int>(data.size()));
}

std::string ModsAPI::_data_load(std::string name) { return driver_cloud_load((_name_clean(name) + ".bin").c_str()); }

// Copies text into a fixed world field, cut to its size less one and zero-filled behind.
static void _mods_world_text(char* field, size_t size, const std::string& text) {
    memset(field, 0, size);
    memcpy(field, text.data(), std::min(text.size(), size - 1));
}

void ModsAPI::param_set(std::string name, var value) {
    if (name == "state" && value.__type__() == 2 && value.__str__() == "settings") {
        // The settings popup is a window's screen; a dedicated server has none to show.
        if (!game->headless) game->view.push("menus_settings_popup", 2);
        return;
    }
    var& stored = params[name.c_str()];
    bool changed = !stored.__eq__(value);
    if (changed) stored = value;

    Orvane& world = game->world;
    if (name == "bkgr_src") {
        _mods_world_text(world.bkgr_src, sizeof(world.bkgr_src), mods_asset_name(value.__str__()));
        world.ext_changed = 1;
    } else if (name == "bkgr_stars") {
        world.bkgr_stars = mods_lua_int(value.__num__());
        world.ext_changed = 1;
    } else if (name == "bkgr_zoom") {
        world.bkgr_zoom = mods_lua_float_of(value.__num__());
        world.ext_changed = 1;
    } else if (name == "bkgr_dx") {
        world.bkgr_dx = mods_lua_float_of(value.__num__());
        world.ext_changed = 1;
    } else if (name == "bkgr_dy") {
        world.bkgr_dy = mods_lua_float_of(value.__num__());
        world.ext_changed = 1;
    } else if (name == "data") {
        if (scripts.empty()) {
            log_printf("ModsAPI::param_set(\"data\"): no mod script to name the save file\n");
        } else {
            _data_save(scripts[0].file, value.__str__());
        }
    } else if (name == "status") {
        _mods_world_text(world.status, sizeof(world.status), value.__str__());
    }

    if (!changed || game->headless) return;
    if (name == "html") {
        _gui_init(0);
    } else if (name == "xhtml" || name == "tabs") {
        _gui_init(1);
    } else if (name == "state") {
        game_trans_grab(*game, 1, 2);
        params["remove_quit"] = var(false);
        _gui_init(1);
        ui_calc_trans(game->world, game->ui);
    }
}

var ModsAPI::param_get(std::string name) {
    if (name == "data") {
        if (scripts.empty()) {
            log_printf("ModsAPI::param_get(\"data\"): no mod script to name the save file\n");
            return var("");
        }
        return var(_data_load(scripts[0].file));
    }
    return params[name.c_str()];
}
