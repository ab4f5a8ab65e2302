// orvane_online_player: a headless player of the online client, for tests and benchmarks. It logs in
// to a web host as a guest (or takes the server and ticket it is given), runs the program's embedded
// online client as the play menu starts it, and once a second, while a round is on, sends half the
// ships of its strongest planet to the nearest planet it does not own. It tells on stdout what it
// went through, one "player: ..." line each.
//   orvane_online_player (-web HOST:PORT [-udid HEX32] | -join HOST:PORT [-token T] [-uid U])
//                        [-guest NAME] [-seconds N] [-send-every S]
// A headless game keeps no settings: -udid keeps one guest across runs.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "game.h"
#include "game_client.h"
#include "game_server.h"
#include "game_web.h"
#include "game_web_sync.h"
#include "mods_api.h"
#include "mods_misc.h"
#include "orvane.h"
#include "ryn_driver.h"
#include "ryn_social.h"
#include "ryn_web.h"

namespace {

using Clock = std::chrono::steady_clock;

struct PlayerOptions {
    std::string web, join, token, uid, udid, guest = "Bot Player";
    double seconds = 0;     // 0: until SIGTERM or the mod quits
    double send_every = 1;  // seconds between orders
};

bool player_args(int argc, char** argv, PlayerOptions& o) {
    for (int k = 1; k < argc; k += 2) {
        std::string arg = argv[k];
        if (k + 1 >= argc) return false;
        const char* value = argv[k + 1];
        if (arg == "-web") o.web = value;
        else if (arg == "-join") o.join = value;
        else if (arg == "-token") o.token = value;
        else if (arg == "-uid") o.uid = value;
        else if (arg == "-guest") o.guest = value;
        else if (arg == "-udid") o.udid = value;
        else if (arg == "-seconds") o.seconds = atof(value);
        else if (arg == "-send-every") o.send_every = atof(value);
        else return false;
    }
    return o.web.empty() != o.join.empty() && !o.guest.empty();
}

volatile sig_atomic_t player_stop = 0;

// The screens the login reply and the mod move between: placeholders, since nothing is drawn.
const char* const PLAYER_SCREENS[] = {"menus_main", "menus_news", "menus_login", "menus_error", "states_menu",
                                      "states_play", "states_pause", "states_lobby", "states_dialog",
                                      "states_scene", "states_overlay", "states_tabs"};

std::string field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// A guest login at the web host; true once the reply named a game server.
bool player_login(Game& game, const PlayerOptions& o) {
    game_settings_web_arg(game, o.web.c_str());
    settings_set_text(game.settings.guest_name, o.guest.c_str());
    game.settings.name[0] = 0;
    game.do_login();
    Clock::time_point end = Clock::now() + std::chrono::seconds(30);
    while (!web_reqs.empty() && Clock::now() < end && !player_stop) {
        game_web_loop(game);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::string server = field(game.login_server, sizeof(game.login_server));
    printf("player: login %s %s server %s\n", game.settings.user_id, game.settings.display_name, server.c_str());
    return game.settings.logged_in && !server.empty();
}

// Half the ships of my strongest planet to the nearest planet that is not mine; false while the
// world has none of mine.
bool player_order(Game& game, int* from, int* to) {
    Orvane& w = game.world;
    std::string uid = field(game.settings.user_id, sizeof(game.settings.user_id)).substr(0, 15);
    int me = 0;
    for (int n = 1; n < w.high_water && n < ORVANE_ITEMS && !me; n++) {
        const Item& item = w.items[n];
        if (item.in_use == 1 && item.has_user && uid == field(item.user_uid, sizeof(item.user_uid))) me = n;
    }
    *from = *to = 0;
    if (!me) return false;
    for (int n = 1; n < w.high_water && n < ORVANE_ITEMS; n++) {
        const Item& item = w.items[n];
        if (item.in_use == 1 && item.has_planet && item.owner_n == me &&
            (!*from || item.ships_value > w.items[*from].ships_value))
            *from = n;
    }
    if (!*from || w.items[*from].ships_value < 2) return false;
    const Item& home = w.items[*from];
    float best = 1e30f;
    for (int n = 1; n < w.high_water && n < ORVANE_ITEMS; n++) {
        const Item& item = w.items[n];
        if (item.in_use != 1 || !item.has_planet || item.owner_n == me) continue;
        float dx = item.position_x - home.position_x, dy = item.position_y - home.position_y;
        if (dx * dx + dy * dy < best) best = dx * dx + dy * dy, *to = n;
    }
    return *to != 0;
}

}  // namespace

int main(int argc, char** argv) {
    PlayerOptions o;
    if (!player_args(argc, argv, o)) {
        fprintf(stderr, "usage: orvane_online_player (-web HOST:PORT [-udid HEX32] | -join HOST:PORT [-token T] [-uid U]) "
                        "[-guest NAME] [-seconds N] [-send-every S]\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    signal(SIGTERM, [](int) { player_stop = 1; });
    signal(SIGINT, [](int) { player_stop = 1; });
    signal(SIGPIPE, SIG_IGN);

    driver_init(DRIVER_INIT_TIMER | DRIVER_INIT_LOG);
    driver_set_gamename("Orvane 2");
    Game game;
    game.headless = 1;
    game_init(game);
    game.settings.load();
    game.settings.version = SETTINGS_VERSION;
    if (!o.udid.empty()) settings_set_text(game.settings.udid, o.udid.c_str());
    game_settings_sync(game);
    ryn_web_init();
    for (const char* name : PLAYER_SCREENS) game.view.register_state(name, new State(game));
    game.view.next("menus_main", -1);

    int status = 0;
    if (!o.web.empty()) {
        if (!player_login(game, o)) status = 1;
    } else {
        std::string uid = o.uid.empty() ? "p" + std::to_string(getpid()) : o.uid;
        settings_set_text(game.settings.user_id, uid.c_str());
        settings_set_text(game.settings.display_name, o.guest.c_str());
        settings_set_text(game.login_server, sizeof(game.login_server), o.join.c_str());
        settings_set_text(game.login_token, sizeof(game.login_token), o.token.c_str());
    }
    if (status == 0) {
        // As the play menu starts it: the official-mod flag lets the client present the ticket.
        game.mod_select.path = driver_data_fname("mod_play.lua");
        game.mod_select.builtin = 1;
        mods_restart(game, 1, var(4, 0));
        std::string state;
        int sent = 0;
        Clock::time_point start = Clock::now(), next_frame = start, next_order = start;
        while (!player_stop && game.mods && !game.quit) {
            if (o.seconds > 0 && Clock::now() - start > std::chrono::duration<double>(o.seconds)) break;
            game.loop();
            if (!game.mods) break;
            std::string now = game.mods->params["state"].__str__();
            if (now != state) {
                state = now;
                printf("player: state %s\n", state.c_str());
            }
            int from = 0, to = 0;
            if (state == "play" && Clock::now() >= next_order && player_order(game, &from, &to)) {
                game_send(game, 50, from, to);
                if (sent++ == 0) printf("player: sent a fleet from %d to %d\n", from, to);
                next_order = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(o.send_every));
            }
            next_frame += std::chrono::microseconds(16667);
            if (next_frame < Clock::now()) next_frame = Clock::now();
            std::this_thread::sleep_until(next_frame);
        }
        printf("player: %d fleets sent\n", sent);
    }
    mods_deinit(game);
    game_web_sync_stop(game);
    game_client_deinit(game);
    game_server_deinit(game);
    for (WebRequest* r : web_reqs) delete r;
    web_reqs.clear();
    game.view.unregister_states();
    ryn_web_deinit();
    social_deinit();
    driver_deinit();
    printf("player: done\n");
    return status;
}
