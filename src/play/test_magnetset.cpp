// The planet layout screen: four users, 21 planets placed at random, 250 passes of jiggle, clamp and
// settle, the three marked neutral planets burst and restyled; then the world lives on and can be played.
#include "test_magnetset.h"

#include <cstdlib>

#include "game.h"
#include "orvane_loop.h"
#include "orvane_misc.h"
#include "orvane_paint.h"
#include "orvane_parts.h"
#include "orvane_planet.h"
#include "orvane_planet_style.h"
#include "orvane_ui.h"
#include "orvane_ui_event.h"
#include "orvane_ui_paint.h"
#include "ryn_gfx.h"
#include "ryn_log.h"
#include "states.h"
#include "test.h"

static const int _productions[] = {100, 125, 150, 175, 200, 225};

static bool _test_magnetset_marked(int production) {
    return production == 225 || production == 175 || production == 125;
}

static int _test_magnetset_user(Orvane& world, const char* name, uint32_t color, const char* style) {
    Item& user = user_init(world, name, color, 0);
    planet_style_init(world, user.n, color, color, style, "planet-aura");
    return user.n;
}

// rand() mod span, where a screen too small for the margins leaves no room at all.
static int _test_magnetset_spread(int value, int span) { return span > 0 ? value % span : 0; }

static float _test_magnetset_clamp(float v, float low, float high) {
    if (v < low) v = low;
    if (v > high) v = high;
    return v;
}

void test_magnetset_build(Game& game, int seed, int w, int h) {
    Orvane& world = game.world;
    srand(static_cast<unsigned>(seed));
    game.ui.settings = game.settings.ui;
    sys_init(world);

    const int neutral = _test_magnetset_user(world, "neutral", 0x555555, "neutral");
    Item& neutral_user = item_at(world, neutral);
    neutral_user.ships_production_enabled = 0;
    neutral_user.user_neutral = 1;
    const int player = _test_magnetset_user(world, "player", 0x00ff00, "gas");
    item_at(world, player).has_player = 1;
    _test_magnetset_user(world, "enemy", 0xff0000, "lava");
    _test_magnetset_user(world, "enemy", 0x5555ff, "ice");

    const int margin = TEST_MAGNETSET_MARGIN;
    for (int i = 0; i < TEST_MAGNETSET_PLANETS; i++) {
        const int owner = neutral + i % 4;
        int production = _productions[i / 4];
        if (production > 224 && owner != neutral) continue;
        const bool marked = owner == neutral && _test_magnetset_marked(production);
        if (marked) production -= TEST_MAGNETSET_MARK_DROP;
        const int ships = orvane_rand() % 200;
        const int y = margin + _test_magnetset_spread(orvane_rand(), h - 2 * margin);
        const int x = margin + _test_magnetset_spread(orvane_rand(), w - 2 * margin);
        Item& planet = planet_init(world, owner, static_cast<float>(x), static_cast<float>(y),
                                   static_cast<float>(production), static_cast<float>(ships));
        planet.collide_r += marked ? 25 : 15;
        planet.area = 1;
    }

    const float bounds = TEST_MAGNETSET_BOUNDS;
    for (int pass = 0; pass < TEST_MAGNETSET_PASSES; pass++) {
        for (int n = 1; n < world.high_water; n++) {
            Item& item = world.items[n];
            if (item.in_use != 1 || !item.has_planet) continue;
            if (pass < TEST_MAGNETSET_JIGGLE_PASSES) {
                item.position_x += static_cast<float>(orvane_rand()) / ORVANE_RAND_MAX * 20 - 10;
                item.position_y += static_cast<float>(orvane_rand()) / ORVANE_RAND_MAX * 20 - 10;
            }
            const float r = item.planet_r;
            item.position_x = _test_magnetset_clamp(item.position_x, bounds + r, w - bounds - r);
            item.position_y = _test_magnetset_clamp(item.position_y, bounds + r, h - bounds - r);
        }
        ov_settle(world, 0, 0, 0, 0);
    }

    for (int n = 1; n < world.high_water; n++) {
        Item& item = world.items[n];
        if (item.in_use != 1 || !item.has_planet || item.owner_n != neutral) continue;
        const int production = static_cast<int>(item.ships_production + TEST_MAGNETSET_MARK_DROP);
        if (!_test_magnetset_marked(production)) continue;
        parts_planet_explode(world, item.position_x, item.position_y, item.planet_r, 0);
        planet_style_init(world, item.n, 0x555555, 0x000000, "neutral", "planet-aura");
    }

    world.time = 100.0f;
    game.ui.initialised = 0;
}

void TestMagnetSet::init() {
    running = 1;
    seed++;
    ryn_iprintf("seed: %d\n", seed);

    const int sw = game_get_sw(), sh = game_get_sh();
    gui = Container();
    Widget* screen = new Widget();
    screen->style.base().w = static_cast<float>(sw);
    screen->style.base().h = static_cast<float>(sh);
    gui.add(screen, 0, 0);
    screen->style.loop();
    screen->resize();

    Widget* quit = new Widget();
    StyleRecord& s = quit->style.base();
    s.w = 34;
    s.h = 34;
    for (int& p : s.padding) p = 5;
    s.bg_image = gfx_img_load("quit");
    var click(4, 0);
    click["type"] = var("quit");
    quit->onclick = click;
    quit->name = "quit";
    // Only a focusable widget is clicked: the container clicks the focused child on a release.
    quit->focusable = 1;
    gui.add(quit, sw - 44, 0);
    quit->style.loop();
    quit->resize();
    // Laid out now, so that a tap before the first frame finds the icon.
    gui.resize();

    test_magnetset_build(game, seed, sw, sh);
}

void TestMagnetSet::loop(float dt) {
    gui.loop();
    if (running) sys_loop(game.world, dt, 0);
}

void TestMagnetSet::event(Event e) {
    if (e.type == TEST_KEY_DOWN && e.key == TEST_KEY_ESCAPE) game.view.next("menus_splash", 2);
    if (e.type == TEST_KEY_DOWN && e.key == TEST_KEY_SPACE) init();
    // Keys stay with the screen and the world: a Space let through to the focused icon would
    // click it on its release and leave the layout that the press has just built.
    var r = gui_event_no_kb(gui, e);
    if (r.__type__() == 4 && r["type"] == "quit") {
        game.view.next("menus_splash", 2);
        return;
    }
    ui_event(game.world, game.ui, 0, e);
}

void TestMagnetSet::paint() {
    gfx_set_size(game_get_sw(), game_get_sh());
    gfx_clear();
    gfx_ortho();
    sys_paint(game.world, game.ui, 0, 1);
    ui_paint(game.world, game.ui, 0);
    gfx_ortho();
    gui.resize();
    gui.paint();
}
