// The markup builder: turns the screen markup into a widget tree. Owns the element dispatch, tables
// and their cells, the common attributes every element takes, and the Tab chain.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "ryn_gui.h"
#include "ryn_var.h"

class Table;

// Build state of one html2gui call.
struct HData {
    std::map<int64_t, Widget*> tab_order;  // focusable widgets by tabindex, then registration; not owning
    int32_t tab_count = 0;
    var options;
    std::map<std::string, Widget*> option_groups;  // first option widget of each group; not owning
    int depth = 0;                                 // tables open around the node being read
};

// Elements nested deeper than this count as absent: building, layout and deletion recurse.
constexpr int HTML2GUI_MAX_DEPTH = 64;
// Spans are clamped to 1..this, and a table's column cursor to 0..HTML2GUI_MAX_COLUMNS.
constexpr int HTML2GUI_MAX_SPAN = 256;
constexpr int HTML2GUI_MAX_COLUMNS = 4096;
// Sizes read from markup are clamped to +-this before any conversion.
constexpr float HTML2GUI_MAX_SIZE = 65536.0f;

// The tree of the first element of the markup (a plain empty widget when there is none); the
// caller owns it. Never null.
Widget* html2gui(std::string markup, var options);

// Builds the first element at or after node i (before end) into out; returns the node after it.
int _html2gui_next(HData& data, var& nodes, int i, int end, Widget*& out);
int _html2gui_table(HData& data, var& nodes, int i, int end, Widget*& out);
int _html2gui_td(HData& data, var& nodes, int i, int end, Table* table);
int _html2gui_div(HData& data, var& nodes, int i, int end, Widget*& out);
// Applies the common attributes of node to w; returns w.
Widget* _html2gui_style(HData& data, Widget* w, var& node);

// Reading attributes: a string ("" when absent), a size clamped to the sane range, a colour
// text (hex, "#" optional, 0 when unreadable), and an asset name that cannot leave its folder.
std::string html2gui_attr(var& node, const char* key);
bool html2gui_has(var& node, const char* key);
float html2gui_size(double v);
int32_t html2gui_color(const std::string& text);
std::string html2gui_asset_name(std::string name);
