// The planet element. The planet record is filled like the world's own planets (style, radius 24,
// a hundred ships) so that the world's painter draws it unchanged.
#include "html2gui_planet.h"

#include <algorithm>
#include <cstring>

#include "orvane_host.h"
#include "orvane_planet_paint.h"
#include "orvane_planet_style.h"
#include "ryn_gfx.h"

PlanetArt::PlanetArt() : planet(&items[1]) {
    memset(items, 0, sizeof(items));
    memset(saved, 0, sizeof(saved));
}

PlanetArt::~PlanetArt() = default;

void PlanetArt::paint() {
    time += 1.0f / 60.0f;
    planet->planet_r = std::min(cw, ch) * 0.5f * 0.93f;
    // The game's world lends its textures and state; without a game nothing is drawn.
    Orvane* borrowed = orvane_host_world();
    if (!borrowed) return;
    Orvane& world = *borrowed;
    memcpy(saved, world.items, sizeof(saved));
    const float world_time = world.time;
    const int32_t high_water = world.high_water;
    // The painter skips planets outside a view the world was given; this one is always in it.
    const float view_w = world.view_w, view_h = world.view_h;
    memcpy(world.items, items, sizeof(items));
    world.time = time;
    world.high_water = 2;
    world.view_w = world.view_h = 0;

    gfx_translate(cw / 2, ch / 2);
    planets_paint(world, 1.0f);
    gfx_translate(-cw / 2, -ch / 2);

    memcpy(world.items, saved, sizeof(saved));
    world.time = world_time;
    world.high_water = high_water;
    world.view_w = view_w;
    world.view_h = view_h;
}

int _html2gui_planetart(HData& data, var& nodes, int i, int end, Widget*& out) {
    (void)end;
    var& node = nodes[i];
    const uint32_t color = uint32_t(html2gui_color(html2gui_attr(node, "color")));
    const uint32_t team = html2gui_has(node, "team") ? uint32_t(html2gui_color(html2gui_attr(node, "team"))) : color;

    PlanetArt* art = new PlanetArt();
    Item& p = art->items[1];
    p.render_color = team;
    p.planet_color = color;
    p.user_team_n = 1;
    p.owner_n = 1;
    planet_style_fill(p, html2gui_attr(node, "data"), team);
    p.in_use = 1;
    p.reserved_flag = 1;  // what the item query looks for
    p.has_ships = p.has_owner = p.has_position = p.has_title = p.has_planet = p.has_collide = 1;
    ITEM_SET_TEXT(p.title_value, "planet");
    p.ships_value = 100.0f;
    p.ships_production = 100.0f;
    p.position_x = p.position_y = 0;
    p.planet_r = 24.0f;
    p.style_seed = orvane_rand() % 9999;
    p.collide_r = 24.0f;
    p.area = 1809.5574f;
    p.is_pickable = 1;
    p.collide_category = 1;
    p.collide_mask = 0;
    p.collide_group = 1;
    p.fleet_r = 24.0f;

    out = art;
    _html2gui_style(data, out, node);
    return i + 1;
}
