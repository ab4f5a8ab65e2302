// Planet creation (flags, owner's settings, generated name, radius and style) and production.
#include "orvane_planet.h"

#include <cmath>
#include <cstring>

#include "orvane_planet_style.h"

// Builds a planet record from its owner's settings and then grows its ships over time. Creation
// stores production, ships and position before it asks for a name, because the name seed is
// computed from them. The owner's production factor is read again on each growth step, while the
// production switch is the planet's own, copied at creation.
float planet_radius(float production) {
    if (production < 15) return 12.0f;
    return 12.0f + (production - 15.0f) * 12.0f / 85.0f;
}

Item& planet_init(Orvane& world, int owner_n, float x, float y, float production, float ships) {
    Item& planet = item_init(world);
    planet.has_planet = 1;
    planet.reserved_flag = 1;
    planet.has_ships = 1;
    planet.has_owner = 1;
    planet.has_position = 1;
    planet.has_title = 1;
    planet.has_collide = 1;
    planet.is_pickable = 1;

    // A copy: with a full table the planet is the dummy, which item_at also hands back for a bad slot.
    Item owner;
    memcpy(&owner, &item_at(world, owner_n), sizeof(owner));
    planet.owner_n = owner_n;
    planet.position_x = x;
    planet.position_y = y;
    planet.ships_production = production;
    planet.ships_value = ships * owner.ships_value_factor;
    planet.ships_production_enabled = owner.ships_production_enabled;
    planet.planet_mask = owner.planet_mask;

    gc_gen_name(planet);

    // Production 57.5 gives 12 + 42.5 * 12 / 85 = 18; the area and the collision and fleet radii
    // follow from this one value.
    float r = planet_radius(production);
    planet.planet_r = r;
    planet.collide_r = r;
    planet.fleet_r = r;
    planet.area = static_cast<float>(M_PI) * r * r;

    planet.style_seed = orvane_rand() % 9999;
    planet.planet_style = owner.planet_style;

    planet.collide_category = 1;
    planet.collide_mask = 0;
    planet.collide_group = 0;
    return planet;
}

void planet_loop(Orvane& world, Item& planet, float dt) {
    if (!planet.ships_production_enabled) return;
    const Item& owner = item_at(world, planet.owner_n);
    // Production 100 at factor 1 adds 1 ship in half a second.
    planet.ships_value += dt * owner.ships_production_factor * planet.ships_production / 50;
}
