// Planet style from a mod: the style text applied with the aura of the item's team.
#include "mods_api_style.h"

#include "game.h"

void planet_style_set(Game& game, Item& item, const std::string& text) {
    planet_style_fill(item, text, item_at(game.world, item.user_team_n).render_color);
}
