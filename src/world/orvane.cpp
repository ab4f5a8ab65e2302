// The world record: reset, slot allocation and freeing, lookups, and the user and team creators.
#include "orvane.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "colorblind.h"
#include "orvane_planet_style.h"
#include "orvane_server.h"

// Handed out when the table is full; zeroed each time so callers' writes into it are harmless.
static Item _item_dummy;

// All callers share this one item, so a later call wipes what was written through an earlier
// reference.
Item& _item_dummy_zeroed() {
    memset(&_item_dummy, 0, sizeof(_item_dummy));
    return _item_dummy;
}

// ORVANE_RAND_MAX is 2^15 - 1, so the mask keeps the low 15 bits; rand() yields at least that
// many.
int orvane_rand() { return rand() & ORVANE_RAND_MAX; }

void item_set_text(char* field, size_t width, const char* text) {
    if (!field || width == 0) return;
    if (!text) text = "";
    size_t length = strnlen(text, width - 1);
    memcpy(field, text, length);
    // Clears the whole rest of the field, not just one byte, so no old text stays in the synced
    // record: "ship" in 16 bytes is followed by 12 zeros.
    memset(field + length, 0, width - length);
}

void sys_init(Orvane& world) {
    // Saved around the memset, which clears the whole record.
    int32_t sync_counter = world.sync_counter;
    memset(&world, 0, sizeof(world));
    world.sync_counter = sync_counter;
    world.start_time = static_cast<int32_t>(time(nullptr));
    world.bkgr_zoom = 1.0f;
    world.bkgr_stars = 1;
    world.free_hint = 1;
    world.high_water = 1;
    colorblind_reset();
    _orvane_server_on_reset();
}

Item& item_init(Orvane& world) {
    // No slot below free_hint is free, so the search can start there; item_deinit lowers it to
    // keep that true.
    int k = world.free_hint;
    if (k < 1) k = 1;
    while (k < ORVANE_ITEMS && world.items[k].in_use) k++;
    if (k >= ORVANE_ITEMS) return _item_dummy_zeroed();

    Item& item = world.items[k];
    memset(&item, 0, sizeof(item));
    item.n = k;
    item.in_use = 1;
    item.sync_id = ++world.sync_counter;
    item.is_synced = 1;
    item.sync_full = 1;
    world.live_count++;
    world.free_hint = k + 1;
    // high_water stays one past the highest slot in use, or loops over the items would miss this
    // one.
    if (world.high_water <= k) world.high_water = k + 1;
    return item;
}

void item_deinit(Orvane& world, Item& item) {
    item.in_use = 0;
    // Read before it is cleared below. That clearing makes a second free of the same slot return
    // early, so live_count drops only once.
    int n = item.n;
    // The dummy and freed slots carry n = 0; anything else outside the table is not ours to count.
    if (n <= 0 || n >= ORVANE_ITEMS || &item != &world.items[n]) return;
    world.live_count--;
    if (n < world.free_hint) world.free_hint = n;
    // Only freeing the top slot can lower high_water. With 1, 2 and 5 in use it is 6; freeing 5
    // passes the empty 4 and 3 and leaves it at 3.
    if (n == world.high_water - 1) {
        int top = n - 1;
        while (top >= 1 && !world.items[top].in_use) top--;
        if (top >= 1) world.high_water = top + 1;
    }
    item.n = 0;
}

int _orvane_find_uid(Orvane& world, const std::string& uid) {
    for (int n = 1; n < world.high_water; n++) {
        const Item& item = world.items[n];
        if (item.in_use != 1 || !item.has_user) continue;
        if (strncmp(item.user_uid, uid.c_str(), sizeof(item.user_uid)) == 0 && uid.size() < sizeof(item.user_uid))
            return n;
    }
    return 0;
}

bool orvane_clip_set(const Orvane& world) { return world.clip_w > 0 && world.clip_h > 0; }

bool orvane_clip_inside(const Orvane& world, float x, float y) {
    if (!orvane_clip_set(world)) return true;
    // The left and top edges are inside, the right and bottom ones outside, so adjoining
    // rectangles share no point.
    return x >= world.clip_x && y >= world.clip_y && x < world.clip_x + world.clip_w && y < world.clip_y + world.clip_h;
}

Item& team_init(Orvane& world, const char* name, uint32_t color) {
    Item& team = item_init(world);
    team.reserved_flag = 1;
    team.has_title = 1;
    ITEM_SET_TEXT(team.title_value, name);
    team.render_color = color;
    // item_set_text accepts a null name but strcmp does not, hence the check.
    bool neutral = name && strcmp(name, "neutral") == 0;
    planet_style_fill(team.planet_style, color, color, neutral ? "neutral" : nullptr, nullptr);
    return team;
}

Item& user_init(Orvane& world, const char* name, uint32_t color, int team) {
    Item& user = item_init(world);
    user.has_user = 1;
    user.reserved_flag = 1;
    user.has_title = 1;
    ITEM_SET_TEXT(user.title_value, name);
    user.render_color = color;
    bool neutral = name && strcmp(name, "neutral") == 0;
    user.user_neutral = neutral ? 1 : 0;
    // Team 0 means none given, and the user's own slot number takes its place.
    user.user_team_n = team != 0 ? team : user.n;

    user.ships_production_enabled = 1;
    user.ui_ships_show_mask = 23;
    user.ui_to_mask = 15;
    user.ui_fleet_redirect = 1;
    user.fleet_color = color;
    user.planet_color = color;
    user.fleet_v_factor = 1.0f;
    ITEM_SET_TEXT(user.fleet_image, "ship");
    user.ships_production_factor = 1.0f;
    user.ships_value_factor = 1.0f;
    user.parts_style = 0;

    // A user without a team (or the full-table dummy) is its own team.
    uint32_t team_color = user.render_color;
    // The colour is read now, so the team must be created before its users.
    if (user.user_team_n != user.n && user.user_team_n >= 1 && user.user_team_n < ORVANE_ITEMS)
        team_color = world.items[user.user_team_n].render_color;
    planet_style_fill(user.planet_style, user.planet_color, team_color, neutral ? "neutral" : nullptr, nullptr);
    return user;
}
