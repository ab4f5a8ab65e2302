// The world record: the 4096 item slots every world module works on, their allocation, and the world's
// random source. The Item layout is also the wire format of the world sync, so it is fixed byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the item layout is little-endian on the wire"
#endif

enum { ORVANE_ITEMS = 4096, ORVANE_PARTS = 2048, ORVANE_RAND_MAX = 32767 };

// One sphere layer of a planet's look.
struct PlanetLayer {
    uint32_t color;
    char image[16];
    int32_t flag;
    uint32_t mode;
    float level;
};

struct PlanetLayerFlat {
    uint32_t color;
    char image[16];
    int32_t flag;
};

struct PlanetAura {
    uint32_t color;
    char image[16];
    int32_t on;
};

// The 112-byte style block carried by users, teams and planets.
struct PlanetStyle {
    PlanetLayer layer[2];
    PlanetLayerFlat layer2;
    PlanetAura aura;
};
static_assert(sizeof(PlanetLayer) == 32 && sizeof(PlanetLayerFlat) == 24 && sizeof(PlanetAura) == 24, "");
static_assert(sizeof(PlanetStyle) == 112, "planet style block is 112 bytes");
static_assert(offsetof(PlanetStyle, layer2) == 64 && offsetof(PlanetStyle, aura) == 88, "");

// One 640-byte world slot. Field names are the mod API's keys where mods can reach them.
struct Item {
    int32_t in_use;
    int32_t n;
    int32_t tick;
    uint8_t has_position;
    uint8_t has_image;
    uint8_t has_user;
    uint8_t has_bot;
    uint8_t has_player;
    uint8_t has_ships;
    uint8_t has_label;
    uint8_t has_fleet;
    uint8_t has_owner;
    uint8_t reserved_21;
    uint8_t has_title;
    uint8_t is_unit;
    uint8_t has_planet;
    uint8_t has_collide;
    uint8_t reserved_flag;  // set on users, teams, planets and fleets; nothing reads it
    uint8_t is_pickable;
    uint8_t has_draw;
    uint8_t is_synced;
    uint8_t has_button;
    uint8_t reserved_31;
    uint8_t has_render;
    uint8_t has_motion;
    uint8_t has_physics;
    uint8_t has_xflag;
    uint8_t reserved_36[8];
    int32_t sync_id;
    int32_t sync_full;
    int32_t server_n;
    int32_t predict_id;
    int32_t hold_until;
    int32_t ships_synced;
    float position_x;
    float position_y;
    float collide_r;
    float area;
    int32_t contact_n;
    uint32_t collide_category;
    uint32_t collide_mask;
    uint32_t collide_group;
    float box_x0;
    float box_y0;
    float box_x1;
    float box_y1;
    uint32_t render_color;
    int16_t render_alpha;
    int8_t render_zindex;
    int8_t render_blend;
    char image_src[16];
    float image_w;
    float image_h;
    float image_cx;
    float image_cy;
    float image_scale;
    float image_a;
    int32_t unit_fleet_n;
    int32_t unit_target_n;
    int32_t unit_arrived;
    float unit_speed;
    float move_dir;
    float steer_x;
    float steer_y;
    float move_dir_copy;  // written with move_dir; nothing reads it
    float turn_rate;
    float turn_time;
    float spin;
    int32_t spin_count;
    float ships_value;
    float ships_production;
    int32_t ships_production_enabled;
    float ships_production_factor;
    float ships_value_factor;
    int32_t fleet_units;
    float fleet_ships;
    int32_t fleet_target;
    float fleet_v_factor;
    uint32_t fleet_color;
    char fleet_image[16];
    int32_t fleet_crash;
    char title_value[16];
    int32_t user_team_n;
    int32_t user_neutral;
    char user_rank[4];
    char user_uid[16];
    int32_t user_reveal;
    uint8_t ui_ships_show_mask;
    uint8_t ui_to_mask;
    uint8_t ui_fleet_redirect;
    uint8_t reserved_323;
    float fleet_r;
    int32_t owner_n;
    float planet_r;
    int32_t style_seed;
    uint32_t planet_color;
    int32_t planet_mask;
    union {
        PlanetStyle planet_style;  // planets, users, teams
        uint8_t draw_pixart[112];  // any other item: its pixel-art picture
    };
    char button_name[16];
    char label_text[40];
    char label_font[16];
    int32_t label_size;
    int16_t label_align;
    int16_t label_valign;
    int32_t draw_type;
    float draw_r;
    float draw_x2;
    float draw_y2;
    int32_t fleet_from_n;
    int32_t parts_style;
    float motion_vx;
    float motion_vy;
    float _position_x;
    float _position_y;
    float _draw_x2;
    float _draw_y2;
    float draw_x3;
    float draw_y3;
    float _draw_x3;
    float _draw_y3;
    uint8_t reserved_604[36];
};

static_assert(sizeof(Item) == 640, "an item slot is 640 bytes on the wire");
static_assert(std::is_trivially_copyable<Item>::value && std::is_standard_layout<Item>::value, "");
#define ORVANE_ITEM_AT(field, offset) static_assert(offsetof(Item, field) == (offset), #field " offset")
ORVANE_ITEM_AT(in_use, 0);
ORVANE_ITEM_AT(n, 4);
ORVANE_ITEM_AT(tick, 8);
ORVANE_ITEM_AT(has_position, 12);
ORVANE_ITEM_AT(has_image, 13);
ORVANE_ITEM_AT(has_user, 14);
ORVANE_ITEM_AT(has_bot, 15);
ORVANE_ITEM_AT(has_player, 16);
ORVANE_ITEM_AT(has_ships, 17);
ORVANE_ITEM_AT(has_label, 18);
ORVANE_ITEM_AT(has_fleet, 19);
ORVANE_ITEM_AT(has_owner, 20);
ORVANE_ITEM_AT(reserved_21, 21);
ORVANE_ITEM_AT(has_title, 22);
ORVANE_ITEM_AT(is_unit, 23);
ORVANE_ITEM_AT(has_planet, 24);
ORVANE_ITEM_AT(has_collide, 25);
ORVANE_ITEM_AT(reserved_flag, 26);
ORVANE_ITEM_AT(is_pickable, 27);
ORVANE_ITEM_AT(has_draw, 28);
ORVANE_ITEM_AT(is_synced, 29);
ORVANE_ITEM_AT(has_button, 30);
ORVANE_ITEM_AT(reserved_31, 31);
ORVANE_ITEM_AT(has_render, 32);
ORVANE_ITEM_AT(has_motion, 33);
ORVANE_ITEM_AT(has_physics, 34);
ORVANE_ITEM_AT(has_xflag, 35);
ORVANE_ITEM_AT(reserved_36, 36);
ORVANE_ITEM_AT(sync_id, 44);
ORVANE_ITEM_AT(sync_full, 48);
ORVANE_ITEM_AT(server_n, 52);
ORVANE_ITEM_AT(predict_id, 56);
ORVANE_ITEM_AT(hold_until, 60);
ORVANE_ITEM_AT(ships_synced, 64);
ORVANE_ITEM_AT(position_x, 68);
ORVANE_ITEM_AT(position_y, 72);
ORVANE_ITEM_AT(collide_r, 76);
ORVANE_ITEM_AT(area, 80);
ORVANE_ITEM_AT(contact_n, 84);
ORVANE_ITEM_AT(collide_category, 88);
ORVANE_ITEM_AT(collide_mask, 92);
ORVANE_ITEM_AT(collide_group, 96);
ORVANE_ITEM_AT(box_x0, 100);
ORVANE_ITEM_AT(box_y0, 104);
ORVANE_ITEM_AT(box_x1, 108);
ORVANE_ITEM_AT(box_y1, 112);
ORVANE_ITEM_AT(render_color, 116);
ORVANE_ITEM_AT(render_alpha, 120);
ORVANE_ITEM_AT(render_zindex, 122);
ORVANE_ITEM_AT(render_blend, 123);
ORVANE_ITEM_AT(image_src, 124);
ORVANE_ITEM_AT(image_w, 140);
ORVANE_ITEM_AT(image_h, 144);
ORVANE_ITEM_AT(image_cx, 148);
ORVANE_ITEM_AT(image_cy, 152);
ORVANE_ITEM_AT(image_scale, 156);
ORVANE_ITEM_AT(image_a, 160);
ORVANE_ITEM_AT(unit_fleet_n, 164);
ORVANE_ITEM_AT(unit_target_n, 168);
ORVANE_ITEM_AT(unit_arrived, 172);
ORVANE_ITEM_AT(unit_speed, 176);
ORVANE_ITEM_AT(move_dir, 180);
ORVANE_ITEM_AT(steer_x, 184);
ORVANE_ITEM_AT(steer_y, 188);
ORVANE_ITEM_AT(move_dir_copy, 192);
ORVANE_ITEM_AT(turn_rate, 196);
ORVANE_ITEM_AT(turn_time, 200);
ORVANE_ITEM_AT(spin, 204);
ORVANE_ITEM_AT(spin_count, 208);
ORVANE_ITEM_AT(ships_value, 212);
ORVANE_ITEM_AT(ships_production, 216);
ORVANE_ITEM_AT(ships_production_enabled, 220);
ORVANE_ITEM_AT(ships_production_factor, 224);
ORVANE_ITEM_AT(ships_value_factor, 228);
ORVANE_ITEM_AT(fleet_units, 232);
ORVANE_ITEM_AT(fleet_ships, 236);
ORVANE_ITEM_AT(fleet_target, 240);
ORVANE_ITEM_AT(fleet_v_factor, 244);
ORVANE_ITEM_AT(fleet_color, 248);
ORVANE_ITEM_AT(fleet_image, 252);
ORVANE_ITEM_AT(fleet_crash, 268);
ORVANE_ITEM_AT(title_value, 272);
ORVANE_ITEM_AT(user_team_n, 288);
ORVANE_ITEM_AT(user_neutral, 292);
ORVANE_ITEM_AT(user_rank, 296);
ORVANE_ITEM_AT(user_uid, 300);
ORVANE_ITEM_AT(user_reveal, 316);
ORVANE_ITEM_AT(ui_ships_show_mask, 320);
ORVANE_ITEM_AT(ui_to_mask, 321);
ORVANE_ITEM_AT(ui_fleet_redirect, 322);
ORVANE_ITEM_AT(reserved_323, 323);
ORVANE_ITEM_AT(fleet_r, 324);
ORVANE_ITEM_AT(owner_n, 328);
ORVANE_ITEM_AT(planet_r, 332);
ORVANE_ITEM_AT(style_seed, 336);
ORVANE_ITEM_AT(planet_color, 340);
ORVANE_ITEM_AT(planet_mask, 344);
ORVANE_ITEM_AT(planet_style, 348);
ORVANE_ITEM_AT(draw_pixart, 348);
ORVANE_ITEM_AT(button_name, 460);
ORVANE_ITEM_AT(label_text, 476);
ORVANE_ITEM_AT(label_font, 516);
ORVANE_ITEM_AT(label_size, 532);
ORVANE_ITEM_AT(label_align, 536);
ORVANE_ITEM_AT(label_valign, 538);
ORVANE_ITEM_AT(draw_type, 540);
ORVANE_ITEM_AT(draw_r, 544);
ORVANE_ITEM_AT(draw_x2, 548);
ORVANE_ITEM_AT(draw_y2, 552);
ORVANE_ITEM_AT(fleet_from_n, 556);
ORVANE_ITEM_AT(parts_style, 560);
ORVANE_ITEM_AT(motion_vx, 564);
ORVANE_ITEM_AT(motion_vy, 568);
ORVANE_ITEM_AT(_position_x, 572);
ORVANE_ITEM_AT(_position_y, 576);
ORVANE_ITEM_AT(_draw_x2, 580);
ORVANE_ITEM_AT(_draw_y2, 584);
ORVANE_ITEM_AT(draw_x3, 588);
ORVANE_ITEM_AT(draw_y3, 592);
ORVANE_ITEM_AT(_draw_x3, 596);
ORVANE_ITEM_AT(_draw_y3, 600);
ORVANE_ITEM_AT(reserved_604, 604);
#undef ORVANE_ITEM_AT

// One spark of the particle ring: start values plus per-second rates.
struct Particle {
    int32_t in_use;
    char image[8];
    int32_t texture;
    float age;
    float life;
    float x, y;
    float size;
    float angle;
    float alpha;
    float vx, vy;
    float size_rate;
    float angle_rate;
    float alpha_rate;
};
static_assert(sizeof(Particle) == 64 && std::is_trivially_copyable<Particle>::value, "particle record is 64 bytes");

// The whole world (about 5.4 MB): keep it on the heap, inside Game.
struct Orvane {
    float time;          // simulated seconds
    float time2;         // second timer: advances only while non-zero
    int32_t start_time;  // wall-clock seconds of the last sys_init
    char bkgr_src[16];
    float bkgr_zoom;
    int32_t bkgr_stars;
    float bkgr_dx, bkgr_dy;
    char status[256];
    float view_x, view_y, view_w, view_h;
    int32_t view_given;
    Item items[ORVANE_ITEMS];
    int32_t free_hint;
    int32_t high_water;  // every item loop runs n = 1 .. high_water - 1
    int32_t live_count;
    Particle parts[ORVANE_PARTS];
    int32_t parts_start;
    int32_t parts_count;
    int32_t sync_counter;  // last sync id handed out; survives sys_init
    int32_t client_map[ORVANE_ITEMS];
    int32_t client_map_count;
    int32_t client_reverse[ORVANE_ITEMS];
    int32_t client_predict[ORVANE_ITEMS];
    Item shadow[ORVANE_ITEMS];
    int32_t destroyed;
    int32_t kazoo_n;
    int32_t lag;
    float bounds_x, bounds_y, bounds_w, bounds_h;
    float clip_x, clip_y, clip_w, clip_h;
    int32_t ext_changed;
    int32_t chat_seen;  // a play chat has been built for this world (it starts shut)
};
static_assert(std::is_trivially_copyable<Orvane>::value && std::is_standard_layout<Orvane>::value, "");

// Empties the world; the sync counter survives so sync ids never repeat within a run.
void sys_init(Orvane& world);
// Allocates a zeroed slot; on a full table returns the zeroed dummy item (in_use 0, n 0).
Item& item_init(Orvane& world);
// Frees a slot (not its dependents); harmless on the dummy or a freed slot.
void item_deinit(Orvane& world, Item& item);
// The zeroed dummy item, handed out for a full table or a slot number outside 1..4095.
Item& _item_dummy_zeroed();
// Slot n when n is 1..4095, else the zeroed dummy; does not check in_use.
inline Item& item_at(Orvane& world, int n) {
    return n >= 1 && n < ORVANE_ITEMS ? world.items[n] : _item_dummy_zeroed();
}
// True when n is 1..4095 and slot n is in use.
inline bool item_live(const Orvane& world, int n) { return n >= 1 && n < ORVANE_ITEMS && world.items[n].in_use == 1; }
// First live user whose user_uid equals uid, or 0.
int _orvane_find_uid(Orvane& world, const std::string& uid);

// The world's random source: uniform over 0..ORVANE_RAND_MAX, seeded through srand().
int orvane_rand();

// Copies text into a fixed field, cut to the field width less one, NUL-terminated.
void item_set_text(char* field, size_t width, const char* text);
#define ITEM_SET_TEXT(field, text) item_set_text((field), sizeof(field), (text))

// True while the clip rectangle is set (w > 0 and h > 0).
bool orvane_clip_set(const Orvane& world);
// True when (x, y) lies inside the clip rectangle, or no clip rectangle is set.
bool orvane_clip_inside(const Orvane& world, float x, float y);

// Creators of the world's bookkeeping items.
Item& user_init(Orvane& world, const char* name, uint32_t color, int team);
Item& team_init(Orvane& world, const char* name, uint32_t color);
