// The asset walk: every asset name the game's code and our Lua mods use is found in the build's data
// folder. The names are not a hand list: the test reads src/ and data/*.lua at run time, takes the
// string literals (comments left out) and keeps the ones that name an asset: the first argument of a
// loading call, a markup attribute (src=, icon=, font=), a literal shaped like an asset name, or a mod
// file. Each is then looked up the way the loaders do (the same extensions, in the same folder).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

enum class Kind { Picture, Font, Sound, Music, File, Mod, PictureFamily, SoundFamily };

const char* kind_name(Kind k) {
    switch (k) {
        case Kind::Picture: return "picture";
        case Kind::Font: return "font";
        case Kind::Sound: return "sound";
        case Kind::Music: return "music";
        case Kind::File: return "data file";
        case Kind::Mod: return "mod";
        case Kind::PictureFamily: return "picture family";
        case Kind::SoundFamily: return "sound family";
    }
    return "?";
}

struct Use {
    Kind kind;
    std::string name;
    std::string where;  // file:line of the literal
    bool operator<(const Use& o) const { return std::tie(kind, name, where) < std::tie(o.kind, o.name, o.where); }
};

// A source with its comments dropped and each string literal replaced by a marker \x01<index>\x02, so
// the calls around literals can be matched with plain patterns.
struct Lexed {
    std::string code;
    std::vector<std::string> literals;
    std::vector<int> lines;
};

const char MARK_OPEN = '\x01', MARK_CLOSE = '\x02';

void add_literal(Lexed& out, std::string text, int line) {
    out.code += MARK_OPEN + std::to_string(out.literals.size()) + MARK_CLOSE;
    out.literals.push_back(std::move(text));
    out.lines.push_back(line);
}

// Reads a quoted literal starting after its opening quote; returns the index after the closing quote.
size_t read_quoted(const std::string& s, size_t i, char quote, std::string& text, int& line) {
    while (i < s.size() && s[i] != quote) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char c = s[i + 1];
            text += c == 'n' ? '\n' : c == 't' ? '\t' : c;
            if (c == '\n') line++;
            i += 2;
            continue;
        }
        if (s[i] == '\n') line++;
        text += s[i++];
    }
    return i + 1;
}

Lexed lex_cpp(const std::string& s) {
    Lexed out;
    int line = 1;
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == '\n') line++;
        if (s.compare(i, 2, "//") == 0) {
            while (i < s.size() && s[i] != '\n') i++;
        } else if (s.compare(i, 2, "/*") == 0) {
            size_t end = s.find("*/", i + 2);
            end = end == std::string::npos ? s.size() : end + 2;
            for (size_t j = i; j < end; j++) line += s[j] == '\n';
            i = end;
        } else if (c == 'R' && i + 1 < s.size() && s[i + 1] == '"' && (i == 0 || !isalnum((unsigned char)s[i - 1]))) {
            size_t paren = s.find('(', i + 2);
            std::string close = ")" + s.substr(i + 2, paren - (i + 2)) + "\"";
            size_t end = s.find(close, paren);
            if (end == std::string::npos) end = s.size();
            std::string text = s.substr(paren + 1, end - paren - 1);
            add_literal(out, text, line);
            for (char t : text) line += t == '\n';
            i = end + close.size();
        } else if (c == '"') {
            std::string text;
            int at = line;
            i = read_quoted(s, i + 1, '"', text, line);
            add_literal(out, text, at);
        } else if (c == '\'') {
            std::string ignored;  // a character constant
            i = read_quoted(s, i + 1, '\'', ignored, line);
            out.code += "' '";
        } else {
            out.code += c;
            i++;
        }
    }
    return out;
}

// The level of a Lua long bracket at i ("[[" is 0, "[==[" is 2), or -1 when none opens there.
int long_bracket(const std::string& s, size_t i) {
    if (i >= s.size() || s[i] != '[') return -1;
    size_t j = i + 1;
    while (j < s.size() && s[j] == '=') j++;
    return j < s.size() && s[j] == '[' ? static_cast<int>(j - i - 1) : -1;
}

size_t long_bracket_end(const std::string& s, size_t i, int level, std::string* text, int& line) {
    size_t start = i + level + 2;
    std::string close = "]" + std::string(level, '=') + "]";
    size_t end = s.find(close, start);
    if (end == std::string::npos) end = s.size();
    if (text) *text = s.substr(start, end - start);
    for (size_t j = i; j < end; j++) line += s[j] == '\n';
    return end == s.size() ? end : end + close.size();
}

Lexed lex_lua(const std::string& s) {
    Lexed out;
    int line = 1;
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == '\n') line++;
        if (s.compare(i, 2, "--") == 0) {
            int level = long_bracket(s, i + 2);
            if (level >= 0) {
                i = long_bracket_end(s, i + 2, level, nullptr, line);
            } else {
                while (i < s.size() && s[i] != '\n') i++;
            }
        } else if (long_bracket(s, i) >= 0) {
            std::string text;
            int at = line;
            i = long_bracket_end(s, i, long_bracket(s, i), &text, line);
            add_literal(out, text, at);
        } else if (c == '"' || c == '\'') {
            std::string text;
            int at = line;
            i = read_quoted(s, i + 1, c, text, line);
            add_literal(out, text, at);
        } else {
            out.code += c;
            i++;
        }
    }
    return out;
}

// What each loading call's first argument names. The Lua calls take the name as the mod gives it.
struct Loader {
    const char* call;
    Kind kind;
    const char* prefix;
};
const Loader LOADERS[] = {
    {"gfx_img_load", Kind::Picture, ""},      {"gfx_tex_load", Kind::Picture, ""},
    {"gfx_atlas_load", Kind::Picture, ""},    {"font_load", Kind::Font, ""},
    {"play_sound", Kind::Sound, ""},          {"mixer_sample_load", Kind::Sound, ""},
    {"_sfx_play", Kind::Sound, "sfx-"},       {"play_music", Kind::Music, ""},
    {"mixer_stream_load", Kind::Music, ""},   {"driver_data_fname", Kind::File, ""},
    {"driver_data_load", Kind::File, ""},     {"driver_data_exists", Kind::File, ""},
    {"driver_data_fsize", Kind::File, ""},    {"ov_play_sound", Kind::Sound, ""},
    {"ov_play_music", Kind::Music, ""},       {"require", Kind::Mod, ""},
};

// The literal indexes in the first argument of the call whose name ends at i (at its opening parenthesis
// or, for Lua's f"text" form, at the literal itself).
std::vector<int> first_argument_literals(const std::string& code, size_t i) {
    std::vector<int> found;
    while (i < code.size() && isspace((unsigned char)code[i])) i++;
    bool parenthesised = i < code.size() && code[i] == '(';
    if (parenthesised) i++;
    int depth = 0;
    for (; i < code.size(); i++) {
        char c = code[i];
        if (c == MARK_OPEN) {
            size_t close = code.find(MARK_CLOSE, i);
            found.push_back(std::stoi(code.substr(i + 1, close - i - 1)));
            i = close;
            if (!parenthesised) break;
            continue;
        }
        if (!parenthesised && !isspace((unsigned char)c)) break;
        if (c == '(' || c == '[' || c == '{') depth++;
        if (c == ')' || c == ']' || c == '}') {
            if (depth == 0) break;
            depth--;
        }
        if (c == ',' && depth == 0) break;
    }
    return found;
}

// Whole literals shaped like asset names of the game's families. "mus-none" is silence by design.
const std::regex PICTURE_NAME("(gui|icon|trophy|planet|slider|chat)-[a-z0-9-]+|(background|flag|wings|stars)[0-9]+");
const std::regex FONT_NAME("font(-[a-z0-9]+)*");
const std::regex SOUND_NAME("sfx-[a-z0-9-]+");
const std::regex MUSIC_NAME("mus-[a-z0-9-]+");
const std::regex PICTURE_FAMILY("(gui|icon|trophy|planet|slider|chat|background|flag|wings|stars)[a-z0-9-]*%0?[0-9]*[ds]");
const std::regex SOUND_FAMILY("sfx-[a-z0-9-]*%[ds]");
// Markup attributes naming a picture or a font; a ":colour" or ":size" after the name is not part of it.
const std::regex MARKUP_ATTR("\\b(src|icon|font)\\s*=\\s*['\"]?([A-Za-z0-9_./-]+)");
// A mod file named anywhere in a literal (a launcher's file, a mods list's onclick value).
const std::regex MOD_FILE("[A-Za-z0-9_/-]+\\.lua\\b");

const std::set<std::string> SILENCE = {"mus-none"};

std::string with_prefix(const char* prefix, const std::string& name) {
    return name.rfind(prefix, 0) == 0 ? name : prefix + name;
}

// The uses in one source: `lua` picks the lexer and the Lua loaders.
std::vector<Use> scan_source(const std::string& text, const std::string& file, bool lua) {
    Lexed lx = lua ? lex_lua(text) : lex_cpp(text);
    std::vector<Use> uses;
    auto where = [&](int index) { return file + ":" + std::to_string(lx.lines[index]); };
    static const std::regex call = [] {
        std::string alternatives;
        for (const Loader& loader : LOADERS) alternatives += std::string(alternatives.empty() ? "" : "|") + loader.call;
        return std::regex("(^|[^A-Za-z0-9_])(" + alternatives + ")\\s*[(\\x01]");
    }();
    for (auto it = std::sregex_iterator(lx.code.begin(), lx.code.end(), call); it != std::sregex_iterator(); ++it) {
        const Loader* loader = nullptr;
        for (const Loader& l : LOADERS)
            if ((*it)[2] == l.call) loader = &l;
        size_t after_name = static_cast<size_t>(it->position(0) + it->length(0) - 1);
        for (int index : first_argument_literals(lx.code, after_name)) {
            std::string name = with_prefix(loader->prefix, lx.literals[index]);
            if (name.empty() || name.find('%') != std::string::npos) continue;
            Kind kind = loader->kind;
            if (kind == Kind::Mod && name.find('.') == std::string::npos) name += ".lua";
            // A data file that is a script is a mod the game starts.
            if (kind == Kind::File && fs::path(name).extension() == ".lua") kind = Kind::Mod;
            uses.push_back({kind, name, where(index)});
        }
    }
    for (size_t index = 0; index < lx.literals.size(); index++) {
        const std::string& lit = lx.literals[index];
        if (std::regex_match(lit, PICTURE_NAME)) uses.push_back({Kind::Picture, lit, where(index)});
        if (std::regex_match(lit, FONT_NAME)) uses.push_back({Kind::Font, lit, where(index)});
        if (std::regex_match(lit, SOUND_NAME)) uses.push_back({Kind::Sound, lit, where(index)});
        if (std::regex_match(lit, MUSIC_NAME)) uses.push_back({Kind::Music, lit, where(index)});
        if (std::regex_match(lit, PICTURE_FAMILY)) uses.push_back({Kind::PictureFamily, lit, where(index)});
        if (std::regex_match(lit, SOUND_FAMILY)) uses.push_back({Kind::SoundFamily, lit, where(index)});
        for (auto it = std::sregex_iterator(lit.begin(), lit.end(), MARKUP_ATTR); it != std::sregex_iterator(); ++it) {
            std::string attr = (*it)[1], value = (*it)[2];
            Kind kind = attr == "font" ? Kind::Font : Kind::Picture;
            if (kind == Kind::Picture) {
                // The markup builder's own spelling of a path as one name.
                for (char& c : value) {
                    if (c == '/') c = '_';
                }
            }
            uses.push_back({kind, value, where(index)});
        }
        for (auto it = std::sregex_iterator(lit.begin(), lit.end(), MOD_FILE); it != std::sregex_iterator(); ++it)
            uses.push_back({Kind::Mod, it->str(), where(index)});
    }
    std::vector<Use> kept;
    for (Use& u : uses) {
        if (u.kind == Kind::Music && SILENCE.count(u.name)) continue;
        kept.push_back(u);
    }
    return kept;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

fs::path source_root() {
    const char* test_data = getenv("ORVANE_TEST_DATA");  // <source>/tests/data
    return test_data ? fs::path(test_data).parent_path().parent_path() : fs::path(".");
}

fs::path data_root() {
    const char* data = getenv("ORVANE_DATA");
    return data ? fs::path(data) : fs::path("data");
}

// The embedded Lua modules are packed into the program: a mod that requires one needs no data file.
std::set<std::string> embedded_modules() {
    std::set<std::string> names;
    fs::path dir = source_root() / "src" / "mods" / "lua";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) names.insert(entry.path().filename().string());
    return names;
}

std::vector<Use> scan_tree() {
    std::vector<Use> uses;
    fs::path root = source_root();
    std::error_code ec;
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(root / "src", ec); it != fs::recursive_directory_iterator(); ++it) {
        std::string ext = it->path().extension().string();
        if (ext == ".cpp" || ext == ".h" || ext == ".lua") files.push_back(it->path());
    }
    for (auto it = fs::recursive_directory_iterator(root / "data", ec); it != fs::recursive_directory_iterator(); ++it)
        if (it->path().extension() == ".lua") files.push_back(it->path());
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
        bool lua = f.extension() == ".lua";
        std::string rel = fs::relative(f, root).string();
        for (Use& u : scan_source(read_file(f), rel, lua)) uses.push_back(u);
    }
    return uses;
}

bool data_has(const std::string& name) {
    std::error_code ec;
    return fs::is_regular_file(data_root() / name, ec);
}

// Looked up as the loaders do: the name as given (pictures only when it has an extension), then with
// each extension the loader tries.
bool found_with(const std::string& name, std::initializer_list<const char*> exts, bool bare) {
    if (bare && data_has(name)) return true;
    for (const char* ext : exts)
        if (data_has(name + ext)) return true;
    return false;
}

std::string strip_suffix(const std::string& name) { return name.substr(0, name.find(':')); }

bool picture_found(const std::string& name) {
    std::string n = strip_suffix(name);
    return found_with(n, {".tga", ".png", ".jpg", ".ryn"}, n.find('.') != std::string::npos);
}

// A font is its page description and the picture of its glyphs.
bool font_found(const std::string& name) {
    std::string n = strip_suffix(name);
    return found_with(n, {".fnt", ".txt"}, true) && picture_found(n);
}

bool sound_found(const std::string& name) {
    return found_with(name, {".wav", ".ogg", ".mp3", ".aac", ".caf", ".raw"}, true);
}

// A family written with a printf pattern must have members in the folder.
bool family_found(const std::string& pattern, std::initializer_list<const char*> exts) {
    std::string re;
    for (size_t i = 0; i < pattern.size(); i++) {
        if (pattern[i] == '%') {
            size_t j = i + 1;
            int width = 0;
            while (j < pattern.size() && isdigit((unsigned char)pattern[j])) width = width * 10 + (pattern[j++] - '0');
            re += pattern[j] == 's' ? "[a-z0-9-]+" : width > 0 ? "[0-9]{" + std::to_string(width) + "}" : "[0-9]+";
            i = j;
        } else {
            re += isalnum((unsigned char)pattern[i]) ? std::string(1, pattern[i]) : "\\" + std::string(1, pattern[i]);
        }
    }
    std::regex member(re);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(data_root(), ec)) {
        std::string stem = entry.path().stem().string(), ext = entry.path().extension().string();
        for (const char* e : exts)
            if (ext == e && std::regex_match(stem, member)) return true;
    }
    return false;
}

bool use_found(const Use& u, const std::set<std::string>& embedded) {
    switch (u.kind) {
        case Kind::Picture: return picture_found(u.name);
        case Kind::Font: return font_found(u.name);
        case Kind::Sound:
        case Kind::Music: return sound_found(u.name);
        case Kind::File: return data_has(u.name);
        case Kind::Mod: return embedded.count(fs::path(u.name).filename().string()) || data_has(u.name);
        case Kind::PictureFamily: return family_found(u.name, {".tga", ".png", ".jpg", ".ryn"});
        case Kind::SoundFamily: return family_found(u.name, {".wav", ".ogg"});
    }
    return false;
}

std::set<std::pair<Kind, std::string>> names_of(const std::vector<Use>& uses) {
    std::set<std::pair<Kind, std::string>> names;
    for (const Use& u : uses) names.insert({u.kind, u.name});
    return names;
}

// ---------------------------------------------------------------- the scanner itself

struct ScanCase {
    const char* label;
    const char* text;
    bool lua;
    std::set<std::pair<Kind, std::string>> want;
};

TEST(AssetScan, FindsNamesWhereTheCodeGivesThem) {
    const ScanCase cases[] = {
        {"loading calls, both branches of a choice", "a = gfx_img_load(hovered ? \"knob-b\" : \"knob-a\");", false,
         {{Kind::Picture, "knob-a"}, {Kind::Picture, "knob-b"}}},
        {"only the first argument", "int f = font_load(\"face\", 20); x(\"gap\");", false, {{Kind::Font, "face"}}},
        {"the world's sound call adds its prefix", "_sfx_play(\"bang\");", false, {{Kind::Sound, "sfx-bang"}}},
        {"data files and launchers", "driver_data_load(\"notes.txt\"); f(\"one.lua\"); driver_data_fname(\"a/b.lua\");",
         false, {{Kind::File, "notes.txt"}, {Kind::Mod, "one.lua"}, {Kind::Mod, "a/b.lua"}}},
        {"markup with tints and sizes", "m = \"<img src='pic:#ffffff' /><div font='face:20'>\";", false,
         {{Kind::Picture, "pic"}, {Kind::Font, "face"}}},
        {"markup path becomes one name", "m = \"<img src='a/b' />\";", false, {{Kind::Picture, "a_b"}}},
        {"escaped quotes in markup", "m = \"<input icon=\\\"icon-x\\\" />\";", false,
         {{Kind::Picture, "icon-x"}}},
        {"shaped literals of each family", "{\"gui-box9\", \"flag3\", \"sfx-ding\", \"mus-road\", \"font-big\"}", false,
         {{Kind::Picture, "gui-box9"}, {Kind::Picture, "flag3"}, {Kind::Sound, "sfx-ding"}, {Kind::Music, "mus-road"},
          {Kind::Font, "font-big"}}},
        {"printf families", "snprintf(n, 9, \"wings%d\"); snprintf(s, 9, \"sfx-%s\", x); g(\"background%02d\");", false,
         {{Kind::PictureFamily, "wings%d"}, {Kind::SoundFamily, "sfx-%s"}, {Kind::PictureFamily, "background%02d"}}},
        {"silence is exempt", "play_music(\"mus-none\");", false, {}},
        {"comments are not code", "// gfx_img_load(\"gone\")\n/* \"gui-old\" */ x = 1;", false, {}},
        {"character constants do not open literals", "c = '\"'; d = gfx_img_load(\"real\");", false,
         {{Kind::Picture, "real"}}},
        {"a longer name is another call", "my_gfx_img_load(\"nope\"); a.play_music(\"mus-x\");", false,
         {{Kind::Music, "mus-x"}}},
        {"Lua calls and both quotes", "ov_play_sound('sfx-zap') ov_play_music(\"mus-sea\")", true,
         {{Kind::Sound, "sfx-zap"}, {Kind::Music, "mus-sea"}}},
        {"Lua require without parentheses or extension", "require \"helper\"\nrequire('more.lua')", true,
         {{Kind::Mod, "helper.lua"}, {Kind::Mod, "more.lua"}}},
        {"Lua comments and long strings", "-- \"gui-no\"\n--[[ \"icon-no\" ]]\nm = [[<img src='icon-yes' />]]", true,
         {{Kind::Picture, "icon-yes"}}},
        {"words that only look like names", "x = \"gui\"; y = \"fonts\"; z = \"--font\";", false, {}},
    };
    for (const ScanCase& c : cases) EXPECT_EQ(names_of(scan_source(c.text, "t", c.lua)), c.want) << c.label;
}

TEST(AssetScan, KnowsWhereEachNameWasFound) {
    std::vector<Use> uses = scan_source("x;\n/* two\nlines */\ny = gfx_img_load(\"pic\");\n", "f.cpp", false);
    ASSERT_EQ(uses.size(), 1u);
    EXPECT_EQ(uses[0].where, "f.cpp:4");
}

// ---------------------------------------------------------------- the walk

class AssetWalk : public testing::Test {
protected:
    static void SetUpTestSuite() { all = new std::vector<Use>(scan_tree()); }
    static void TearDownTestSuite() {
        delete all;
        all = nullptr;
    }

    // Every use of the given kinds missing from the data folder, one line each.
    static std::string missing(std::initializer_list<Kind> kinds) {
        std::set<std::string> embedded = embedded_modules();
        std::map<std::string, std::set<std::string>> places;
        for (const Use& u : *all) {
            bool wanted = false;
            for (Kind k : kinds) wanted |= u.kind == k;
            if (wanted && !use_found(u, embedded)) places[std::string(kind_name(u.kind)) + " \"" + u.name + "\""].insert(u.where);
        }
        std::string text;
        for (const auto& [name, at] : places) {
            text += name + " used at";
            for (const std::string& where : at) text += " " + where;
            text += "\n";
        }
        return text;
    }

    static bool uses(Kind kind, const std::string& name) {
        for (const Use& u : *all)
            if (u.kind == kind && u.name == name) return true;
        return false;
    }

    static std::vector<Use>* all;
};

std::vector<Use>* AssetWalk::all = nullptr;

// The walk must see the names it is known to be given, or an empty scan would pass everything.
TEST_F(AssetWalk, SeesTheGameAndItsMods) {
    EXPECT_TRUE(fs::is_directory(data_root())) << data_root();
    EXPECT_TRUE(uses(Kind::Picture, "gui-button1"));
    EXPECT_TRUE(uses(Kind::Picture, "logo"));
    EXPECT_TRUE(uses(Kind::Font, "font-gui"));
    EXPECT_TRUE(uses(Kind::Sound, "sfx-hit"));
    EXPECT_TRUE(uses(Kind::Music, "mus-menu"));
    EXPECT_TRUE(uses(Kind::File, "credits.txt"));
    EXPECT_TRUE(uses(Kind::Mod, "mod_demo.lua"));
    EXPECT_FALSE(uses(Kind::Music, "mus-none"));
    EXPECT_GT(all->size(), 100u);
}

TEST_F(AssetWalk, EveryPictureIsInTheDataFolder) {
    EXPECT_EQ(missing({Kind::Picture, Kind::PictureFamily}), "");
}

TEST_F(AssetWalk, EveryFontIsInTheDataFolder) { EXPECT_EQ(missing({Kind::Font}), ""); }

TEST_F(AssetWalk, EverySoundAndMusicIsInTheDataFolder) {
    EXPECT_EQ(missing({Kind::Sound, Kind::SoundFamily, Kind::Music}), "");
}

TEST_F(AssetWalk, EveryDataFileIsInTheDataFolder) { EXPECT_EQ(missing({Kind::File}), ""); }

// The mods the menus start and the modules mods require: data files, or modules packed into the program.
TEST_F(AssetWalk, EveryModIsInTheDataFolderOrEmbedded) { EXPECT_EQ(missing({Kind::Mod}), ""); }

}  // namespace

