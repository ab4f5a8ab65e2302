// Script loading: the replacement require (ModsAPI::require), which finds a script among the
// embedded modules or beside the mod's main file, and the table of embedded Lua modules.
#pragma once

#include <string>

class ModsAPI;
class ModsBase;

// One embedded module: its name and its Lua text as a zlib stream. The generated table
// (tools/embed) ends with a row whose name is null.
struct ModsEmbed {
    const char* name;
    int size;                    // the text's length
    const unsigned char* data;  // zlib stream (RFC 1950)
    int data_size;
};

extern const ModsEmbed mods_embed[];

enum { MODS_EMBED_TEXT_MAX = 65536 };

// Runs the embedded module named file, recorded under name; false when the table has none.
bool mods_embed_load(ModsAPI* api, ModsBase* runner, std::string name, std::string file);
// The text of one stored module; empty (with a log line) when it does not inflate within 65536 bytes.
std::string _mods_embed_decode(const unsigned char* data, int length);

// The last piece of a path, with ".." made "_" first so a name cannot climb out of a folder.
std::string get_basename(std::string path);
// Everything before the last "/" (or "\"); empty without one.
std::string get_dirname(std::string path);
