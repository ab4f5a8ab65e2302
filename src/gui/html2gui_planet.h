// The planet element: one lit planet drawn by the world's own planet painter, with the widget's
// own clock, by lending the world two item records for the length of one paint.
#pragma once

#include "html2gui.h"
#include "orvane.h"

class PlanetArt : public Widget {
public:
    Item items[2];   // the planet is the second; the first stays zero
    Item* planet;    // &items[1]
    Item saved[2];   // the world's own first two records while painting
    float time = 0;  // advances a sixtieth per paint

    PlanetArt();
    PlanetArt(const PlanetArt&) = delete;
    PlanetArt& operator=(const PlanetArt&) = delete;
    // Draws nothing without a game; the world's records, clock, high-water count and view are
    // always given back.
    void paint() override;
    ~PlanetArt() override;
};

// <planet data='style' color='#rrggbb' team='#rrggbb'/>: the style text as a mod gives it.
int _html2gui_planetart(HData& data, var& nodes, int i, int end, Widget*& out);
