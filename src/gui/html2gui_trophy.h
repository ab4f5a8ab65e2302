// The trophy element: three tinted image layers with a pulsing glow, turning rays, a shine line that
// sweeps down over the trophy and twinkling stars.
#pragma once

#include <cstdint>

#include "html2gui.h"

enum { TROPHY_NAME_SIZE = 32 };

// One star of the shine: position, age (drawn while t is below 1) and size factor.
struct TrophyStar {
    float x, y, t, s;
};

class TrophyWidget : public Widget {
public:
    char images[3][TROPHY_NAME_SIZE] = {};  // the layer images, zero-terminated
    int32_t colors[3] = {};                 // 0xRRGGBB per layer; a third colour of 0 turns the shine off
    TrophyStar stars[3] = {};
    float phases[2] = {};

    void paint() override;
    ~TrophyWidget() override;
};

// The layer names "<name>1".."<name>3": the name cleaned like any asset name and cut so that the
// layer digit still fits the 32-byte names.
void trophy_layer_names(const std::string& name, char images[3][TROPHY_NAME_SIZE]);
// A TrophyWidget from the node's "value", "name[:colour1[:colour2[:colour3]]]" (missing colours white).
Widget* mk_trophy(var& node);
int _html2gui_trophy(HData& data, var& nodes, int i, int end, Widget*& out);
