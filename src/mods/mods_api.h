// The mod facade: the record of a running mod that every Lua function of the mod interface works
// on, with its script records, its log and the pending API error that the next Lua call raises.
#pragma once

#include <string>
#include <vector>

#include "net_client.h"
#include "ryn_gui.h"
#include "ryn_var.h"

class Game;

// One script loaded by require or from the embedded table.
struct ModScript {
    std::string name;  // as passed to require
    std::string path;  // the file read; for an embedded module its table name
    long mtime = 0;    // the file's modification time when loaded; 0 when embedded
    std::string file;  // base name with ".lua" added when it has no "."; require loads each once
};

enum { MODSAPI_LOG_LINES = 255 };

// What a require came to: the script ran (or had run before), was not found, or failed.
enum { MODS_REQUIRE_RAN = 0, MODS_REQUIRE_MISSING = 1, MODS_REQUIRE_FAILED = 2 };

class ModsAPI {
public:
    explicit ModsAPI(Game& game);
    // Stops the output hooks writing here and closes the poke connection, whose ENet host would
    // otherwise stay open.
    ~ModsAPI();
    ModsAPI(const ModsAPI&) = delete;
    ModsAPI& operator=(const ModsAPI&) = delete;

    Container gui;  // root of the mod's own screen
    Game* game;
    var params;                    // the mod parameters: a dict
    std::vector<std::string> log;  // newest line first, at most MODSAPI_LOG_LINES
    Container console;             // the console's widgets
    std::string console_text;      // the last line run from the console
    int console_shown = 0;
    std::string error;  // the pending API error's message
    int error_set = 0;  // 1 while an API error is pending
    NetClient poke;
    std::vector<ModScript> scripts;  // in load order; the first after a reload is the main file

    int api_error();
    void api_error_set(std::string message);
    std::string api_error_get();
    void api_error_clear();

    // Adds each non-blank line of the text to the front of the log and echoes it to the program log.
    void log_entry(std::string text);
    void log_printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Loads a script once: embedded, then from the main file's folder, then the data folders.
    // A missing one leaves the pending error "file missing". Returns MODS_REQUIRE_*.
    int require(std::string name);

    // The mod parameters with their side effects; "data" is the save file, not kept in memory.
    void param_set(std::string name, var value);
    var param_get(std::string name);
    // The save file of the script file name: at most MODS_DATA_MAX bytes, empty and oversized saves
    // not written, and told in the mod's log.
    void _data_save(std::string name, std::string data);
    std::string _data_load(std::string name);

    // Rebuilds the mod's screen from its parameters; keep puts scroll, focus and values back.
    void _gui_init(int keep);
    // Places "html" by its alignment, lays out the root's children and paints them.
    void gui_paint();
    // The named widget's value; none, or nothing done, when no widget has the name.
    void gui_set(std::string name, var value);
    var gui_get(std::string name);

    // World operations. Items are named by slot number 1..4095; creators return 0 when nothing
    // was made. A bad item number logs one line and leaves the pending error "invalid item".
    bool _item_ok(int n, const char* tag);
    int team_init(std::string name, int color);
    int user_init(std::string name, int color, int team);
    int planet_init(int uid, float x, float y, float production, float ships);
    int fleet_init(int uid, float ships, int from, int to);
    int item_init();
    void part_init(const char* name, float d, float x, float y, float r, float q, float a, float vx, float vy,
                   float vr, float vq, float va);
    int fleet_send(int percent, int from, int to);
    void fleet_redirect(int fleet, int to);
    void planet_chown(int pid, int uid);
    // A unit goes as one that is used up: its fleet's counts follow and the fleet dies with it.
    void item_destroy(int n);
    void item_sync(int n);
    bool item_selected(int n);
    void planets_settle(float x, float y, float w, float h);
    void view_set(float x, float y, float w, float h);
    void bounds_set(float x, float y, float w, float h);
    void clip_set(float x, float y, float w, float h);
    void play_sound(std::string name);
    void play_music(std::string name);

    // Item fields by key name, driven by the key table (mods_api_item.h).
    void item_set(int n, std::string key, var value);
    var item_get(int n, std::string key);

    // The numbers of the searchable items that match the query, ascending.
    var items_find(std::string query);

    // Beyond the mod's own world: hosting and joining, messages to peers, the world reset for
    // everybody, a one-shot message to another server, the web API, the build's platform
    // requests and the chat. None checks its arguments; a missing endpoint or chat is a no-op.
    void net_host(int port, std::string secret);
    void net_join(std::string host, int port, std::string token);
    // uid "" is every peer from a server; "$" sends through this game's own client to its server.
    void net_send(std::string uid, std::string type, std::string data);
    void game_reset();
    void net_poke(std::string host, int port, std::string uid, std::string type, std::string data);
    void api_call(std::string action, std::string data);
    std::string ext_call(std::string name, std::string data);
    std::string ext_reply;  // the last reply while the Lua wrapper pushes it
    void chat_append(int color, std::string text, int bg);
    // The text of each value of a list, or of a dict in key order.
    void chat_keywords(var words);
    var lobby_get(std::string uid, std::string key);
    void lobby_set(std::string uid, std::string key, var value);
};

enum { MODS_DATA_MAX = 65536 };

// The save file's stem: up to 16 characters before the first ".", letters and digits kept, the
// rest "_"; "_" when nothing is left.
std::string _name_clean(std::string s);
// An asset name from a mod: "/" and "\" become "_", so it cannot reach outside its folder.
std::string mods_asset_name(std::string name);
