// Online play end to end on 127.0.0.1: scripts/host starts the web host and a game server of short
// rounds sharing one secret; a windowed game presses PLAY, logs in as a guest, reaches the online
// launcher and joins the server with its ticket; a headless player of the online client joins too;
// the windowed player sees that player and the bots, drags a fleet from its planet, and the round
// ends with a winner; the next login shows the rank the round's report gave. Each step leaves a
// screenshot (online_play_*.png) in the test's working folder. A second game has a player of this
// test beside the windowed one, whose chat goes on across the round's end (online_chat_*.png).
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net_program_fixture.h"
#include "chat.h"
#include "chat_widgets.h"
#include "display/menus_pages_fixture.h"
#include "game_client.h"
#include "menus_login.h"
#include "menus_main.h"
#include "menus_news.h"
#include "mods_api.h"
#include "mods_misc.h"
#include "net_pack.h"
#include "net_ticket_fixture.h"
#include "login_keys.h"
#include "game_settings.h"
#include "ryn_driver.h"
#include "ryn_driver_steam.h"
#include "orvane.h"
#include "ryn_gfx.h"
#include "ryn_gui.h"
#include "states.h"
#include "states_scene.h"

namespace {

using net_program::free_port;

// A program of this test with its own user folder under root (the window's game keeps APPDATA) and
// its output in a file there; SIGTERM and a wait at the end.
struct Child {
    Child(const std::filesystem::path& root, const std::string& bin, std::vector<std::string> args) : folder(root) {
        std::filesystem::create_directories(folder);
        out = folder / "stdout.txt";
        std::string out_path = out.string(), appdata = folder.string();
        pid = fork();
        if (pid == 0) {
            if (!freopen(out_path.c_str(), "w", stdout)) _exit(126);
            dup2(1, 2);
            setenv("APPDATA", appdata.c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(bin.c_str())};
            for (std::string& a : args) argv.push_back(&a[0]);
            argv.push_back(nullptr);
            execv(bin.c_str(), argv.data());
            _exit(127);
        }
    }
    ~Child() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        for (int i = 0; i < 500 && waitpid(pid, nullptr, WNOHANG) != pid; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    std::string output() const {
        std::ifstream in(out, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::filesystem::path folder, out;
    pid_t pid = -1;
};

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class OnlinePlayTest : public MenusPagesTest {
protected:
    // The bounds of the waits below, in seconds. A wait ends once its state comes; the bounds leave room
    // for the sanitized web host and game server on a loaded 2-core machine, where a reply or a join
    // takes seconds and a round (8 s at full speed) several times that.
    static constexpr int kReply = 30, kJoin = 60, kRound = 90;
    // The game server's mod options: rounds of 24 game seconds at three steps a frame, about eight
    // seconds each on a quiet machine.
    virtual std::vector<std::string> server_options() { return {"-seats", "4", "-round", slowed(24, 120), "-pace", "3"}; }
    // Seconds of the server's clock, as much longer as a busy machine slows this test's frames (at most
    // `most`): what the test does within a round or a break then still fits in it. The test waits for
    // a round's end, so a longer one costs only on a machine that needs it.
    std::string slowed(int seconds, int most) const { return std::to_string(std::min(most, int(seconds / share))); }
    double share = 1;
    void SetUp() override {
        share = load_proof::core_share();
        const char* bin = getenv("ORVANE_BIN");
        const char* scripts = getenv("ORVANE_SCRIPTS");
        player_bin = getenv("ORVANE_PLAYER_BIN") ? getenv("ORVANE_PLAYER_BIN") : "";
        ASSERT_TRUE(bin && scripts && !player_bin.empty()) << "ORVANE_BIN, ORVANE_SCRIPTS and ORVANE_PLAYER_BIN";
        // The build folder holds src/orvane.
        std::string build = std::filesystem::path(bin).parent_path().parent_path().string();
        web_port = free_port();
        game_port = free_port();
        hosting = appdata.root / "host";
        std::vector<std::string> args = {"--build", build, "--folder", hosting.string(), "--web-port",
                                         std::to_string(web_port), "--game-port", std::to_string(game_port), "--"};
        for (const std::string& option : server_options()) args.push_back(option);
        host.reset(new Child(appdata.root / "host-run", std::string(scripts) + "/host", args));
        ASSERT_TRUE(wait_text([&] { return host->output(); }, "host: web", kJoin)) << host->output();
        start("OK", {"-web", "127.0.0.1:" + std::to_string(web_port)});
    }
    void TearDown() override {
        beside = nullptr;
        player.reset();
        MenusPagesTest::TearDown();
        host.reset();
    }
    static bool wait_text(const std::function<std::string()>& text, const std::string& what, int seconds) {
        auto end = std::chrono::steady_clock::now() + load_proof::hang_guard_s(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (text().find(what) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Frames, as the entry point runs them, until done holds; false at a deadline only a hang reaches.
    bool until(const std::function<bool()>& done, int seconds = 10) {
        auto end = std::chrono::steady_clock::now() + load_proof::hang_guard_s(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        return true;
    }
    // Whether the text read (a log of a process beside) holds what; read at most four times a second,
    // as reading a growing log in every frame would slow the frames that wait for it.
    static std::function<bool()> says(const std::function<std::string()>& read, const std::string& what) {
        auto next = std::make_shared<std::chrono::steady_clock::time_point>();
        return [=] {
            auto now = std::chrono::steady_clock::now();
            if (now < *next) return false;
            *next = now + std::chrono::milliseconds(250);
            return read().find(what) != std::string::npos;
        };
    }
    // Served in each of the window's frames: a player of this process beside the window.
    std::function<void()> beside;
    void frame() {
        clock.now += 17;
        game->loop();
        if (beside) beside();
    }
    // A screenshot, the window's connection (and a player beside) served from another thread while
    // it paints, then (while the window is in a game) a frame at once: a busy machine may take seconds
    // over a paint of the round (Mesa compiles its shaders in the first), and the server gives up on a
    // connection left unanswered for 5 s. The paint touches neither; the serving thread ends before
    // the frames go on.
    std::vector<unsigned char> screenshot(const char* file) {
        std::atomic<bool> painted{false};
        std::thread serve([&] {
            while (!painted) {
                if (game->client) game->client->loop(0);
                if (beside) beside();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        std::vector<unsigned char> shot = MenusPagesTest::screenshot(file);
        painted = true;
        serve.join();
        if (game->client) frame();
        return shot;
    }
    bool on_top(const char* name) {
        return until([&] { return strcmp(game->view.stack[0], name) == 0; }, kReply);
    }
    std::string param(const char* name) { return game->mods ? game->mods->params[name].__str__() : std::string(); }
    std::string my_uid() { return std::string(game->settings.user_id).substr(0, 15); }
    // The users of the window's world: players (with a uid, no bot) and bots.
    void count_users(int* players, int* bots) {
        *players = *bots = 0;
        const Orvane& w = game->world;
        for (int n = 1; n < w.high_water && n < ORVANE_ITEMS; n++) {
            const Item& item = w.items[n];
            if (item.in_use != 1 || !item.has_user || item.user_neutral) continue;
            if (item.has_bot) ++*bots;
            else if (item.user_uid[0]) ++*players;
        }
    }
    int my_user() {
        const Orvane& w = game->world;
        for (int n = 1; n < w.high_water && n < ORVANE_ITEMS; n++) {
            const Item& item = w.items[n];
            if (item.in_use == 1 && item.has_user && my_uid() == std::string(item.user_uid, strnlen(item.user_uid, 16)))
                return n;
        }
        return 0;
    }
    // My strongest planet and the nearest planet that is not mine.
    bool pick(int* from, int* to) {
        const Orvane& w = game->world;
        int me = my_user();
        *from = *to = 0;
        for (int n = 1; me && n < w.high_water && n < ORVANE_ITEMS; n++) {
            const Item& item = w.items[n];
            if (item.in_use == 1 && item.has_planet && item.owner_n == me &&
                (!*from || item.ships_value > w.items[*from].ships_value))
                *from = n;
        }
        float best = 1e30f;
        for (int n = 1; *from && n < w.high_water && n < ORVANE_ITEMS; n++) {
            const Item& item = w.items[n];
            if (item.in_use != 1 || !item.has_planet || item.owner_n == me) continue;
            float dx = item.position_x - w.items[*from].position_x, dy = item.position_y - w.items[*from].position_y;
            if (dx * dx + dy * dy < best) best = dx * dx + dy * dy, *to = n;
        }
        return *to != 0;
    }
    // A pointer event at a point of the window (8 press, 9 move, 10 release).
    static Event pointer(int type, float x, float y) {
        Event e = gui_event_of(type);
        e.x = x;
        e.y = y;
        e.button = type == 9 ? 0 : 1;
        if (type == 9) e.buttons = 1;
        gfx_event_correct(&e);
        return e;
    }
    // Where a planet is in the window.
    void to_screen(int n, float* sx, float* sy) {
        const Item& p = game->world.items[n];
        Vector3 s = game->ui.inverse * Vector3{p.position_x, p.position_y, 0};
        *sx = s.x;
        *sy = s.y;
    }
    int my_fleets() {
        const Orvane& w = game->world;
        int me = my_user(), count = 0;
        for (int n = 1; me && n < w.high_water && n < ORVANE_ITEMS; n++)
            if (w.items[n].in_use == 1 && w.items[n].has_fleet && w.items[n].owner_n == me) count++;
        return count;
    }
    // From the main menu into a round of the online game as a guest; each step leaves the screenshot
    // shots + its name.
    void join_online(const std::string& shots) {
        settle("menus_main");
        ASSERT_STREQ(game->view.cur, "menus_main");
        auto* menu = screen<MenusMain>("menus_main");
        ASSERT_NE(menu, nullptr);
        // PLAY without a login, practice games behind: the login screen.
        const char* save = "{\"rank\":2}";
        driver_cloud_save("mod_practice.bin", save, static_cast<int>(strlen(save)));
        press(window_game_by_click(&menu->gui, "menus_play"));
        ASSERT_TRUE(on_top("menus_login")) << game->view.cur << " " << game->view.stack[0];
        screenshot((shots + "1_login.png").c_str());

        // Quick Play: a guest, its news page with its rank.
        Widget* quick = nullptr;
        {
            auto* login = dynamic_cast<MenusLogin*>(top());
            ASSERT_NE(login, nullptr);
            quick = window_game_by_click(&login->gui, "qlogin");
        }
        ASSERT_NE(quick, nullptr);
        press(quick);
        ASSERT_TRUE(on_top("menus_news"));
        auto* news = screen<MenusNews>("menus_news");
        ASSERT_NE(news, nullptr);
        EXPECT_NE(news->markup.find("Rank 0"), std::string::npos) << news->markup;
        EXPECT_EQ(std::string(game->login_server), "127.0.0.1:" + std::to_string(game_port));
        EXPECT_EQ(strlen(game->login_token), 15u);
        screenshot((shots + "2_news.png").c_str());

        // The play tab: the online launcher starts the online client, which joins with the ticket.
        Widget* play = window_game_by_click(&news->gui, "tab:play");
        ASSERT_NE(play, nullptr);
        press(play);
        ASSERT_TRUE(until([&] { return game->mods && game->mod_select.builtin == 1; }, kReply));
        screenshot((shots + "3_launcher.png").c_str());
        ASSERT_TRUE(until([&] { return param("state") == "play" && my_user() != 0; }, kJoin))
            << "state " << param("state") << "\n" << read_file(hosting / "game.log");
        ASSERT_TRUE(until([&] { return strcmp(game->view.cur, "states_play") == 0; }, kReply));
        EXPECT_NE(param("status").find("Round"), std::string::npos) << param("status");
        screenshot((shots + "4_joined.png").c_str());
    }
    std::string player_bin;
    int web_port = 0, game_port = 0;
    std::filesystem::path hosting;
    std::unique_ptr<Child> host, player;
};

TEST_F(OnlinePlayTest, PlayLoginJoinARoundWithAnotherPlayerAndBotsAWinnerAndTheRank) {
    ASSERT_NO_FATAL_FAILURE(join_online("online_play_"));

    // The headless player joins the same round, taking a bot's seat.
    player.reset(new Child(appdata.root / "player", player_bin,
                           {"-web", "127.0.0.1:" + std::to_string(web_port), "-guest", "Zed~Bot",
                            "-udid", "00112233445566778899aabbccddeeff"}));
    int players = 0, bots = 0;
    ASSERT_TRUE(until([&] {
        count_users(&players, &bots);
        return players >= 2 && bots >= 1;
    }, kJoin)) << players << " players, " << bots << " bots, state " << param("state") << " " << param("html") << "\n"
               << player->output() << "\n" << read_file(hosting / "game.log");
    EXPECT_TRUE(until([&] { return param("status").find("players 2, bots 2") != std::string::npos; }, kReply))
        << param("status");
    screenshot("online_play_5_players_and_bots.png");

    // A fleet from the strongest planet: a press on it, a drag across, a release on the target.
    int from = 0, to = 0;
    ASSERT_TRUE(until([&] { return pick(&from, &to); }, kReply));
    game->settings.ui.ui_drag_drop = 1;
    float fx, fy, tx, ty;
    to_screen(from, &fx, &fy);
    to_screen(to, &tx, &ty);
    ASSERT_EQ(my_fleets(), 0);
    layout();
    game->view.state_event(pointer(8, fx, fy));
    for (int k = 1; k <= 4; k++) game->view.state_event(pointer(9, fx + (tx - fx) * k / 4, fy + (ty - fy) * k / 4));
    game->view.state_event(pointer(10, tx, ty));
    ASSERT_TRUE(until([&] { return my_fleets() > 0; }, kReply)) << "from " << from << " to " << to;
    screenshot("online_play_6_fleet.png");
    // In frames: the window stays in the round meanwhile.
    EXPECT_TRUE(until(says([&] { return player->output(); }, "player: sent a fleet"), kReply)) << player->output();

    // The round ends with a winner: the result page, with its tabs, beside the chat.
    ASSERT_TRUE(until([&] { return param("state") == "lobby" && param("html").find("</h1>") != std::string::npos; },
                      kRound))
        << read_file(hosting / "game.log");
    std::string result = param("html");
    bool won = result.find("Victory!") != std::string::npos;
    EXPECT_TRUE(won || result.find(" wins</h1>") != std::string::npos) << result;
    screenshot("online_play_7_winner.png");
    // The Players tab: a command to the server, which answers with that page while the result is up
    // (15 s, however slow this machine draws).
    var players_tab(4, 0);
    players_tab["type"] = var("onclick");
    players_tab["value"] = var("*page\tplayers");
    mods_event(*game, players_tab);
    ASSERT_TRUE(until([&] { return param("html").find(">Players</h1>") != std::string::npos; }, 15))
        << param("html") << "\n" << read_file(hosting / "game.log");
    EXPECT_NE(param("html").find("Zed~Bot"), std::string::npos) << param("html");
    screenshot("online_play_7b_players_tab.png");
    ASSERT_TRUE(until(says([&] { return read_file(hosting / "web.log"); }, "report: round"), kReply))
        << read_file(hosting / "web.log") << read_file(hosting / "game.log");

    // Leave, then the next login: every player of the round gained 1, its winner 1 more.
    var leave(4, 0);
    leave["type"] = var("onclick");
    leave["value"] = var("leave");
    mods_event(*game, leave);
    ASSERT_TRUE(until([&] { return !game->client && strncmp(game->view.cur, "states_", 7) != 0; }, kReply))
        << game->view.cur;
    int reports = 0;
    std::string web_log = read_file(hosting / "web.log");
    for (size_t k = web_log.find("report: round"); k != std::string::npos; k = web_log.find("report: round", k + 1))
        reports++;
    MenusNews* again = nullptr;
    {
        show("menus_login");
        auto* login = dynamic_cast<MenusLogin*>(top());
        ASSERT_NE(login, nullptr);
        press(window_game_by_click(&login->gui, "qlogin"));
        ASSERT_TRUE(on_top("menus_news"));
        again = screen<MenusNews>("menus_news");
    }
    ASSERT_NE(again, nullptr);
    // On a slow machine a first round may have ended before the other player came: then the
    // rank lies between one per round and two per round. A player first seated in a round's last
    // quarter gains nothing for it, which a join can meet when the rounds are this short.
    const std::string game_log = read_file(hosting / "game.log");
    const bool late = game_log.find(": " + my_uid() + " joined in its last quarter, no rank") != std::string::npos;
    size_t at = again->markup.find("Rank ");
    ASSERT_NE(at, std::string::npos) << again->markup;
    int rank = atoi(again->markup.c_str() + at + 5);
    if (reports == 1) {
        EXPECT_EQ(rank, late ? 0 : won ? 2 : 1) << again->markup << "\n" << game_log;
    } else {
        EXPECT_GE(rank, late ? 0 : 1) << game_log;
        EXPECT_LE(rank, 2 * reports) << game_log;
    }
    screenshot("online_play_8_rank.png");
}


// A join turned away, with a ticket that has run out (as a login 10 minutes ago got it): the notice's
// Back leads to the main menu, where PLAY logs in again, and the fresh ticket gets in.
TEST_F(OnlinePlayTest, AJoinTurnedAwayLeadsBackToPlayWhichLogsInAgain) {
    settle("menus_main");
    const char* save = "{\"rank\":2}";
    driver_cloud_save("mod_practice.bin", save, static_cast<int>(strlen(save)));
    auto press_play = [&] {
        auto* menu = screen<MenusMain>("menus_main");
        ASSERT_NE(menu, nullptr);
        press(window_game_by_click(&menu->gui, "menus_play"));
    };
    auto play = [&] {
        auto* news = screen<MenusNews>("menus_news");
        ASSERT_NE(news, nullptr);
        press(window_game_by_click(&news->gui, "tab:play"));
    };
    // Never logged in: PLAY shows the login form, whose Quick Play logs in.
    ASSERT_NO_FATAL_FAILURE(press_play());
    ASSERT_TRUE(on_top("menus_login")) << game->view.cur;
    {
        auto* login = dynamic_cast<MenusLogin*>(top());
        ASSERT_NE(login, nullptr);
        press(window_game_by_click(&login->gui, "qlogin"));
    }
    ASSERT_TRUE(on_top("menus_news"));
    std::string secret = read_file(hosting / "secret.txt");
    secret.erase(secret.find_last_not_of(" \r\n") + 1);
    const std::string uid = game->settings.user_id, name = game->settings.display_name, key = game->settings.login_key;
    const std::string stale = login_ticket_mask(login_ticket(secret, uid, name, login_ticket_window(time(nullptr) - 600)), key);
    settings_set_text(game->login_token, sizeof(game->login_token), stale.c_str());
    ASSERT_NO_FATAL_FAILURE(play());
    ASSERT_TRUE(until([&] { return param("state") == "menu" && param("html").find("client:back") != std::string::npos; }, kJoin))
        << param("state") << " " << param("html") << "\n" << read_file(hosting / "game.log");
    EXPECT_NE(read_file(hosting / "game.log").find("its ticket has expired"), std::string::npos);
    screenshot("online_refused_1_notice.png");

    // Logged in before: PLAY logs in at once, with no form to press (a Quick Play pressed there would
    // be a second login racing the first, whose late reply leaves the launcher).
    ASSERT_NO_FATAL_FAILURE(back_from_client());
    ASSERT_EQ(game->settings.logged_in_before, 1);
    ASSERT_NO_FATAL_FAILURE(press_play());
    ASSERT_TRUE(on_top("menus_news")) << game->view.stack[0];
    EXPECT_STRNE(game->login_token, stale.c_str()) << "the new login's ticket";
    ASSERT_NO_FATAL_FAILURE(play());
    ASSERT_TRUE(until([&] { return param("state") == "play" && my_user() != 0; }, kJoin))
        << "state " << param("state") << "\n" << read_file(hosting / "game.log");
    screenshot("online_refused_2_joined.png");
}

// Breaks of 8 s on a quiet machine: long enough for the chat between rounds, short for the test.
class OnlineChatTest : public OnlinePlayTest {
protected:
    std::vector<std::string> server_options() override {
        return {"-seats", "4", "-round", slowed(24, 120), "-pace", "3", "-break", slowed(8, 40)};
    }
    bool has_line(const std::string& text) {
        for (const ChatLine& line : game->chat->lines)
            if (line.text.find(text) != std::string::npos) return true;
        return false;
    }
    static ChatLog* chat_log(Container& gui) { return dynamic_cast<ChatLog*>(gui.find("chat")); }
    static Event key_down(int key, int unicode) {
        Event e = gui_event_of(6);
        e.key = key;
        e.unicode = unicode;
        return e;
    }
    // A press and a release at a point of the window, to the screen on top.
    void click_at(float x, float y) {
        layout();
        game->view.state_event(pointer(8, x, y));
        game->view.state_event(pointer(10, x, y));
    }
};

// The other player's line comes while the windowed player's chat panel is shut; the round ends and
// its result shows beside the chat, where a click at the chat icon's place of the round leaves
// nothing and the two players chat; the panel opened in the next round holds every line.
TEST_F(OnlineChatTest, TheChatGoesOnBetweenRoundsAndKeepsItsLinesIntoTheNextRound) {
    ASSERT_NO_FATAL_FAILURE(join_online("online_chat_"));
    std::string secret = read_file(hosting / "secret.txt");
    secret.erase(secret.find_last_not_of(" \r\n") + 1);
    ASSERT_FALSE(secret.empty());
    net_program::Player ann(game_port, ticket_now(secret, "u-ann", "Ann"), "u-ann", "Ann");
    // Frames of the window's game with the other player's connection served in each.
    beside = [&] { ann.run(1); };
    auto heard = [&](const std::string& text) {
        for (const std::string& s : ann.seen)
            if (s.compare(0, 5, "chat ") == 0 && s.find(text) != std::string::npos) return true;
        return false;
    };
    ASSERT_TRUE(until([&] { return ann.saw("state play"); }, kJoin)) << read_file(hosting / "game.log");

    // During the round the panel is shut: the chat icon at the bottom left.
    auto* play = screen<StatesPlay>("states_play");
    ASSERT_NE(play, nullptr);
    layout();
    ChatLog* log = chat_log(play->gui);
    Widget* icon = play->gui.find("chat_icon");
    ASSERT_TRUE(log && icon);
    ASSERT_LE(log->setting_height(), 1) << "the panel is shut";
    const GfxRect at = icon->get_abs_rect(true);
    const float icon_x = at.x + at.w / 2, icon_y = at.y + at.h / 2;
    EXPECT_LT(icon_x, W / 4);
    EXPECT_GT(icon_y, H * 3 / 4);
    const std::string round = param("status");
    ann.net.send("", "message", "a line in the round", 1);
    ASSERT_TRUE(until([&] { return has_line("<Ann> a line in the round"); }, kReply));
    ASSERT_EQ(param("state"), "play") << "the line came during the round";

    // The round's end: its result and tabs on another screen, the chat's lines all kept.
    ASSERT_TRUE(until([&] {
        return param("state") != "play" && strcmp(game->view.cur, "states_play") != 0 &&
               param("html").find("</h1>") != std::string::npos;
    }, kRound)) << param("state") << "\n" << read_file(hosting / "game.log");
    EXPECT_NE(param("tabs").find("*page\tplayers"), std::string::npos) << param("tabs");
    EXPECT_TRUE(has_line("<Ann> a line in the round"));
    screenshot("online_chat_5_between_rounds.png");

    // A click where the chat icon was during the round stays in the game.
    click_at(icon_x, icon_y);
    const auto later = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    until([&] { return std::chrono::steady_clock::now() > later; }, 5);
    EXPECT_TRUE(game->client != nullptr && game->mods && game->mod_select.builtin == 1);
    EXPECT_EQ(strncmp(game->view.cur, "states_", 7), 0) << game->view.cur;
    EXPECT_NE(param("state"), "quit");

    // The lobby's chat: its icon opens it; a line typed there reaches the other player, whose answer
    // shows, all before the next round.
    ASSERT_STREQ(game->view.cur, "states_lobby");
    EXPECT_EQ(param("state"), "lobby");
    auto* lobby = screen<StatesLobby>("states_lobby");
    ASSERT_NE(lobby, nullptr);
    ChatLog* lobby_log = chat_log(lobby->gui);
    Widget* lobby_icon = lobby->gui.find("chat_icon");
    ASSERT_TRUE(lobby_log && lobby_icon);
    click(lobby_icon);
    ASSERT_TRUE(until([&] { return lobby_log->setting_height() > 1; }, kReply)) << "the lobby's chat opens";
    for (char c : std::string("gg all")) game->view.state_event(key_down(0, c));
    game->view.state_event(key_down(8, 13));
    ASSERT_TRUE(until([&] { return heard("gg all"); }, kReply)) << read_file(hosting / "game.log");
    ann.net.send("", "message", "see you next round", 1);
    ASSERT_TRUE(until([&] { return has_line("<Ann> see you next round"); }, kReply));
    EXPECT_EQ(param("state"), "lobby") << "the two lines went between rounds";
    screenshot("online_chat_6_lobby_chat.png");

    // The next round: the play screen's panel is shut again until its icon opens it, with every line.
    ASSERT_TRUE(until([&] { return strcmp(game->view.cur, "states_play") == 0 && param("status") != round; }, kRound))
        << param("state") << " " << param("status");
    log = chat_log(play->gui);
    ASSERT_NE(log, nullptr);
    EXPECT_LE(log->setting_height(), 1);
    click_at(icon_x, icon_y);
    ASSERT_TRUE(until([&] { return log->setting_height() > 1; }, kReply)) << "the icon opens the panel";
    EXPECT_TRUE(has_line("<Ann> a line in the round"));
    EXPECT_TRUE(has_line("gg all"));
    EXPECT_TRUE(has_line("<Ann> see you next round"));
    screenshot("online_chat_7_next_round.png");
}

}  // namespace
