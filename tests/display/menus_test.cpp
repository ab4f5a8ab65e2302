// The front-end menus in a started game: the registry, the bottom bar, the tab values, the scroll
// frame, the main menu over consent and login states, the launchers and the mods list, the consent
// screen, the news links and the notice pages. Screenshots of the main menu, the consent screen and
// the mods list go into the build folder as PNG.
#include <arpa/inet.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "display/display_support.h"
#include "display/window_game_fixture.h"
#include "game.h"
#include "game_web.h"
#include "html2gui_scroll.h"
#include "html2gui_values.h"
#include "menus.h"
#include "menus_main.h"
#include "menus_news.h"
#include "menus_play.h"
#include "misbehaving_web_host.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "mods_misc.h"
#include "preboard.h"
#include "ryn_driver.h"
#include "ryn_driver_steam.h"
#include "ryn_gfx.h"
#include "user_folder_fixture.h"

namespace {

// 720 x 480 pixels with vsize 480: a 720 x 480 virtual screen, one unit per pixel.
const int W = 720, H = 480;

class FlatScreen : public State {
public:
    using State::State;
};

// Every mod the menus start, as a do-nothing mod in the test's own "./data".
const char* const MODS[] = {"mod_demo.lua",    "mod_play.lua",  "mod_practice.lua", "mod_classic.lua",
                            "mod_turns.lua",   "mod_botwar.lua", "mod_bricks.lua"};

class MenusTest : public testing::Test {
protected:
    void SetUp() override { start("OK"); }
    void start(const char* consent) {
        driver_init(0);
        driver_set_gamename("Orvane 2");
        const char* data = getenv("ORVANE_DATA");
        ASSERT_NE(data, nullptr) << "ORVANE_DATA names the build's data folder";
        driver_set_altdir(data);
        std::vector<std::pair<std::string, std::string>> stand_ins;
        for (const char* mod : MODS)
            stand_ins.emplace_back(mod, "function init() ov_param_set(\"state\", \"idle\") end\nfunction loop(t) end\n"
                                        "function event(e) end\n");
        window_game_run_folder(appdata.root, data, stand_ins);
        game = window_game_start(appdata.root, W, H, consent, &clock);
        ASSERT_EQ(game_get_sw(), W);
        ASSERT_EQ(game_get_sh(), H);
    }
    void TearDown() override {
        std::filesystem::current_path(cwd);
        if (game) {
            // The login requests that PLAY sent fail at once without a web host: let them end.
            for (int i = 0; i < 20; i++) game_web_loop(*game);
            game->deinit();
            game.reset();
        }
        preboard_set(0);
    }
    template <typename T>
    T* screen(const char* name) {
        return dynamic_cast<T*>(game->view.find_state(name));
    }
    // Shows a screen at once, with no transition.
    void show(const char* name) { game->view.next(name, -1); }
    // The main file of the running mod, "" when none runs.
    std::string running_mod() {
        if (!game->mods || game->mods->scripts.empty()) return "";
        return std::filesystem::path(game->mods->scripts[0].path).filename().string();
    }
    var param(const char* name) { return game->mods ? game->mods->param_get(name) : var(); }
    // The click values of every widget under w.
    static std::set<std::string> clicks(Widget* w) {
        std::set<std::string> out;
        std::vector<Widget*> all = w->_list_descendants();
        all.push_back(w);
        for (Widget* d : all) {
            var& c = d->onclick;
            if (c.__type__() == 4 && c.__has__(var("value")) && c["value"].__type__() == 2)
                out.insert(static_cast<std::string>(c["value"]));
        }
        return out;
    }
    static Event key_escape() {
        Event e{};
        e.type = MENUS_EVT_KEYDOWN;
        e.key = MENUS_KEY_ESCAPE;
        return e;
    }
    // Paints the current screen, writes it into the build folder and keeps its pixels, top row first.
    void screenshot(const char* file = nullptr) {
        game->view.state_paint();
        shot = window_game_picture(W, H, file ? cwd / file : std::filesystem::path());
    }
    // The share of the screenshot's pixels inside r that are lit (any channel above level; with
    // every, all three above it), in 0..1.
    double lit(const GfxRect& r, int level = 60, bool every = false) const {
        int x0 = std::max(0, static_cast<int>(r.x)), y0 = std::max(0, static_cast<int>(r.y));
        int x1 = std::min(W, static_cast<int>(r.x + r.w)), y1 = std::min(H, static_cast<int>(r.y + r.h));
        if (x1 <= x0 || y1 <= y0) return 0;
        int count = 0;
        for (int y = y0; y < y1; y++) {
            for (int x = x0; x < x1; x++) {
                const unsigned char* p = &shot[(y * W + x) * 4];
                bool r_on = p[0] > level, g_on = p[1] > level, b_on = p[2] > level;
                if (every ? r_on && g_on && b_on : r_on || g_on || b_on) count++;
            }
        }
        return static_cast<double>(count) / ((x1 - x0) * (y1 - y0));
    }
    // The widget under w whose click value is value, null when none.
    static Widget* by_click(Widget* w, const std::string& value) {
        std::vector<Widget*> all = w->_list_descendants();
        for (Widget* d : all) {
            var& c = d->onclick;
            if (c.__type__() == 4 && c.__has__(var("value")) && c["value"].__type__() == 2 &&
                static_cast<std::string>(c["value"]) == value)
                return d;
        }
        return nullptr;
    }
    static bool inside_screen(const GfxRect& r) {
        return r.x >= 0 && r.y >= 0 && r.x + r.w <= W && r.y + r.h <= H && r.w > 0 && r.h > 0;
    }
    // A press and a release at the middle of w, as the toolkit's generic events.
    void click(Widget* w) {
        ASSERT_NE(w, nullptr);
        GfxRect r = w->get_abs_rect(true);
        Event press{};
        press.type = 8;
        press.x = r.x + r.w / 2;
        press.y = r.y + r.h / 2;
        press.buttons = 1;
        Event release = press;
        release.type = MENUS_EVT_UP;
        release.buttons = 0;
        game->view.state_event(press);
        game->view.state_event(release);
    }
    // The data folder's "policy.txt" as the consent screen shows it offline, stripped by hand.
    static std::string shipped_policy() {
        std::ifstream in(std::string(getenv("ORVANE_DATA")) + "/policy.txt");
        std::stringstream text;
        text << in.rdbuf();
        std::string s = text.str();
        const char* blanks = " \t\r\n";
        size_t first = s.find_first_not_of(blanks);
        if (first == std::string::npos) return "";
        return s.substr(first, s.find_last_not_of(blanks) - first + 1);
    }

    std::filesystem::path cwd = std::filesystem::current_path();
    TempAppData appdata{"menus"};
    WindowTestClock clock;
    std::unique_ptr<Game> game;
    std::vector<unsigned char> shot;  // the last screenshot, RGBA, top row first
};

// One HTTP/1.0 answer on 127.0.0.1: binds port 0 (parallel tests never share a port), takes one
// request, sends the reply as it is (none at all for an empty one) and closes; a silent server
// keeps the connection open without a word until it is destroyed.
class OneReplyServer {
public:
    explicit OneReplyServer(std::string text, bool silent = false) : reply(std::move(text)), silent(silent) {
        listener = loopback_listener(2, &port);
        worker = std::thread([this] { serve(); });
    }
    ~OneReplyServer() {
        stop = true;
        worker.join();
        close(listener);
    }
    std::string request() {
        std::lock_guard<std::mutex> hold(mutex);
        return received;
    }
    int port = 0;

private:
    void serve() {
        while (!stop) {
            pollfd p{listener, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            int peer = accept(listener, nullptr, nullptr);
            if (peer < 0) continue;
            std::string text;
            char buf[2048];
            while (text.find("\r\n\r\n") == std::string::npos) {
                pollfd q{peer, POLLIN, 0};
                if (poll(&q, 1, 3000) <= 0) break;
                ssize_t n = recv(peer, buf, sizeof(buf), 0);
                if (n <= 0) break;
                text.append(buf, static_cast<size_t>(n));
            }
            {
                std::lock_guard<std::mutex> hold(mutex);
                received = text;
            }
            while (silent && !stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (!reply.empty()) send(peer, reply.data(), reply.size(), MSG_NOSIGNAL);
            close(peer);
            return;
        }
    }
    std::string reply;
    bool silent;
    int listener = -1;
    std::atomic<bool> stop{false};
    std::thread worker;
    std::mutex mutex;
    std::string received;
};

using Names = std::vector<std::string>;

TEST_F(MenusTest, RegistryHoldsTheTwentyThreeScreensInOrder) {
    const Names expected = {"menus_preboard", "menus_main", "menus_splash", "menus_login", "menus_create",
                            "menus_play", "menus_stats", "menus_clans", "menus_store", "menus_settings",
                            "menus_settings_account", "menus_settings_audio", "menus_settings_video",
                            "menus_settings_controls", "menus_settings_options", "menus_settings_extreme",
                            "menus_settings_popup", "menus_news", "menus_error", "menus_mods", "menus_lite",
                            "menus_first", "menus_about"};
    EXPECT_EQ(Names(std::begin(MENUS_NAMES), std::end(MENUS_NAMES)), expected);
    for (const std::string& name : expected) EXPECT_NE(game->view.find_state(name.c_str()), nullptr) << name;
    EXPECT_NE(screen<MenusPreboard>("menus_preboard"), nullptr);
    EXPECT_NE(screen<MenusCreate>("menus_create"), nullptr);
    EXPECT_NE(screen<MenusFirst>("menus_first"), nullptr);
    EXPECT_NE(screen<MenusAbout>("menus_about"), nullptr);
    auto* pre = screen<MenusPreboard>("menus_preboard");
    EXPECT_EQ(pre->policy, "Loading\n...");
    EXPECT_EQ(pre->request.path, "/");
    EXPECT_FLOAT_EQ(pre->request.timeout, 30.0f);
}

TEST_F(MenusTest, BottomBarReadsBackOnlyWithAPlayScreenInTheStack) {
    show("menus_stats");
    std::string bar = menus_tabs_bar_markup(*game);
    EXPECT_NE(bar.find("value='Main Menu' onclick='popup:done'"), std::string::npos) << bar;
    EXPECT_NE(bar.find("width=710 "), std::string::npos) << bar;  // the screen width less 10
    EXPECT_NE(bar.find("height=$HEIGHT"), std::string::npos) << bar;
    game->view.register_state("states_pause", new FlatScreen(*game));
    game->view.next("states_pause", -1);
    game->view.push("menus_stats", -1);
    EXPECT_TRUE(menus_in_popup(*game));
    bar = menus_tabs_bar_markup(*game);
    EXPECT_NE(bar.find("value='Back' onclick='popup:done'"), std::string::npos) << bar;

    // The tab screen gets the three-part bar.
    game->view.register_state("states_tabs", new FlatScreen(*game));
    game->view.next("states_tabs", -1);
    EXPECT_TRUE(menus_in_tabs(*game));
    bar = menus_tabs_bar_markup(*game);
    EXPECT_NE(bar.find("MENU</div>"), std::string::npos);
    EXPECT_NE(bar.find("<img src='logo' height=24 />"), std::string::npos);
    EXPECT_NE(bar.find("onclick='popup:help'"), std::string::npos);
}

TEST_F(MenusTest, BarIsPlacedAtTheBottomOverTheBackground) {
    show("menus_store");
    auto* page = screen<MenusNotice>("menus_store");
    ASSERT_GE(page->gui.children.size(), 3u);
    EXPECT_NE(dynamic_cast<MenusBG*>(page->gui.children[0]), nullptr);
    Widget* bar = page->gui.children[1];
    EXPECT_FLOAT_EQ(bar->y, H - 44);
    EXPECT_FLOAT_EQ(bar->style.base().w, W);
    EXPECT_NE(bar->find("popup:done"), nullptr);
}

struct TabCase {
    const char* value;
    bool handled;
    const char* screen_after;  // the current screen afterwards
};

TEST_F(MenusTest, TabValuesSwitchPushPopOrAreIgnored) {
    const TabCase cases[] = {
        {"tab:stats", true, "menus_stats"},
        {"tab:clans", true, "menus_clans"},
        {"tab:store", true, "menus_store"},  // from the store: stays, no change
        {"tab:mods", true, "menus_mods"},
        {"tab:settings:audio", true, "menus_settings_audio"},
        {"popup:settings", true, "menus_settings_audio"},  // pushed, its entry screen forwards to the audio page
        {"popup:done", true, "menus_main"},  // pops back to what lay below
        {"tab:nothing", false, "menus_main"},
        {"menus_mods", false, "menus_main"},
    };
    for (const TabCase& c : cases) {
        show("menus_main");
        game->view.push("menus_store", -1);
        Event none{};
        EXPECT_EQ(menus_tabs_handle(*game, none, menus_result("onclick", c.value)), c.handled) << c.value;
        game->view.state_loop(0);
        EXPECT_STREQ(game->view.stack[0], c.value == std::string("popup:done") || c.handled ? c.screen_after
                                                                                              : "menus_store")
            << c.value;
    }
    // Not a click, or nothing: not handled.
    Event none{};
    EXPECT_FALSE(menus_tabs_handle(*game, none, var()));
    EXPECT_FALSE(menus_tabs_handle(*game, none, menus_result("onchange", "tab:stats")));
    // Escape counts as "popup:done".
    show("menus_main");
    game->view.push("menus_clans", -1);
    EXPECT_TRUE(menus_tabs_handle(*game, key_escape(), var()));
    EXPECT_STREQ(game->view.stack[0], "menus_main");
    // "tab:quit" posts a quit and reports the value as not handled.
    EXPECT_FALSE(menus_tabs_handle(*game, none, menus_result("onclick", "tab:quit")));
    EXPECT_EQ(game->quit, 1);
    game->quit = 0;
    // "tab:legends" without a login goes to the login screen.
    game->settings.logged_in = 0;
    EXPECT_TRUE(menus_tabs_handle(*game, none, menus_result("onclick", "tab:legends")));
    EXPECT_STREQ(game->view.stack[0], "menus_login");
    // Logged in, from the online client's tabs: the ladder mod of the data folder starts.
    game->settings.logged_in = 1;
    game->mod_select.builtin = 1;
    EXPECT_TRUE(menus_tabs_handle(*game, none, menus_result("onclick", "tab:legends")));
    EXPECT_EQ(running_mod(), "OrvaneLegends.lua");
    EXPECT_EQ(game->mod_select.builtin, 0);
    EXPECT_EQ(std::filesystem::path(game->mod_select.path).filename(), "OrvaneLegends.lua");
}

// The frame's natural inner height is the content's plus 10 of padding.
TEST_F(MenusTest, ScrollboxScrollsOnlyContentTallerThanTheFrame) {
    for (int content_h : {382, 383, 1000}) {
        Widget* content = new Widget();
        content->style.base().w = 100;
        content->style.base().h = static_cast<float>(content_h);
        content->style.loop();
        std::unique_ptr<Widget> frame(menus_scrollbox(content, 0, -88));
        frame->style.loop();
        frame->resize();
        EXPECT_FLOAT_EQ(frame->style.base().w, W) << content_h;
        EXPECT_FLOAT_EQ(frame->style.base().h, H - 88) << content_h;
        auto* box = static_cast<Container*>(frame.get());
        bool scrolls = dynamic_cast<ScrollBox2*>(box->children[0]) != nullptr;
        EXPECT_EQ(scrolls, content_h > 382) << content_h;
        if (scrolls) {
            auto* sb2 = static_cast<ScrollBox2*>(box->children[0]);
            EXPECT_FLOAT_EQ(sb2->scroller->style.base().w, W - 11);
            EXPECT_FLOAT_EQ(sb2->slider->style.base().w, 11);
        }
    }
}

struct MainCase {
    const char* consent;  // preboard.txt
    std::set<std::string> buttons;
};

TEST_F(MenusTest, MainMenuOffersTheOnlineButtonsOnlyWithConsent) {
    const std::set<std::string> online = {"menus_play", "news", "menus_lite", "menus_mods", "menus_settings",
                                          "forums", "review", "quit", "menus_about"};
    const std::set<std::string> offline = {"menus_lite", "menus_settings", "quit", "menus_about"};
    const MainCase cases[] = {{"OK", online}, {"FAIL", offline}, {"", offline}};
    for (const MainCase& c : cases) {
        preboard_set(0);  // forgets the cached status (and empties the file)
        driver_doc_save("preboard.txt", c.consent, static_cast<int>(strlen(c.consent)));
        show("menus_main");
        auto* menu = screen<MenusMain>("menus_main");
        ASSERT_EQ(menu->gui.children.size(), 2u);
        EXPECT_EQ(clicks(&menu->gui), c.buttons) << c.consent;
        Widget* about = menu->gui.children[1];
        EXPECT_FLOAT_EQ(about->x, W - 44);
        EXPECT_FLOAT_EQ(about->y, H - 44);
        EXPECT_EQ(running_mod(), "mod_demo.lua");
    }
}

TEST_F(MenusTest, MainMenuSlidesInUntilAReleasePutsItInPlace) {
    show("menus_main");
    auto* menu = screen<MenusMain>("menus_main");
    EXPECT_FLOAT_EQ(menu->slide, 1280.0f);
    game->view.state_loop(1.0f);
    EXPECT_FLOAT_EQ(menu->slide, 1280.0f);  // still for the first two seconds
    game->view.state_loop(1.5f);
    EXPECT_FLOAT_EQ(menu->slide, 1280.0f * 0.95f);
    menu->paint();
    EXPECT_FLOAT_EQ(menu->gui.children[0]->y, 1280.0f * 0.95f);
    EXPECT_EQ(menu->gui.children[1]->style.base().bg_alpha, 0);
    Event up{};
    up.type = MENUS_EVT_UP;
    menu->event(up);
    menu->paint();
    EXPECT_FLOAT_EQ(menu->gui.children[0]->y, 0);
    EXPECT_EQ(menu->gui.children[1]->style.base().bg_alpha, 255);
    // Later shows keep the offset; the release holds for the run.
    show("menus_mods");
    show("menus_main");
    EXPECT_FLOAT_EQ(menu->slide, 1280.0f * 0.95f);
    EXPECT_EQ(menu->skip, 1);
    screenshot("menus_main.png");
    // The column in place: each button on the screen and drawn, one under the other in the
    // markup's order under the large PLAY, the small ones sharing their left edge.
    const char* const column[] = {"menus_play", "menus_lite", "menus_mods", "menus_settings", "forums", "review",
                                  "quit"};
    Widget* practice = by_click(&menu->gui, "menus_lite");
    ASSERT_NE(practice, nullptr);
    float below = 0;
    for (const char* v : column) {
        Widget* b = by_click(&menu->gui, v);
        ASSERT_NE(b, nullptr) << v;
        GfxRect r = b->get_abs_rect(true);
        EXPECT_TRUE(inside_screen(r)) << v;
        EXPECT_GE(r.y, below) << v;
        below = r.y + r.h;
        EXPECT_GT(lit(r), 0.3) << v << " is drawn";
        if (strcmp(v, "menus_play") != 0) {
            EXPECT_FLOAT_EQ(r.x, practice->get_abs_rect(true).x) << v;
        }
    }
    GfxRect play = by_click(&menu->gui, "menus_play")->get_abs_rect(true);
    GfxRect news = by_click(&menu->gui, "news")->get_abs_rect(true);
    EXPECT_GE(news.x, play.x + play.w) << "the news icon right of PLAY";
    EXPECT_LT(news.y, play.y + play.h);
    EXPECT_GT(news.y + news.h, play.y);
    EXPECT_GT(play.h, practice->get_abs_rect(true).h) << "PLAY is the large one";
    // The About icon in the bottom-right corner (its faint outline is not told from the moving
    // sky by pixels).
    GfxRect about = menu->gui.children[1]->get_abs_rect(false);
    EXPECT_FLOAT_EQ(about.x, W - 34);
    EXPECT_FLOAT_EQ(about.y, H - 34);
    // Escape ends the program.
    menu->event(key_escape());
    EXPECT_EQ(game->quit, 1);
}

struct MarkupCase {
    int consent;
    int sh;
    bool logo, online;
};

TEST_F(MenusTest, MainMenuMarkupFollowsConsentAndScreenHeight) {
    const MarkupCase cases[] = {
        {PREBOARD_GIVEN, 480, true, true},     {PREBOARD_GIVEN, 321, true, true},
        {PREBOARD_GIVEN, 320, false, true},    {PREBOARD_REFUSED, 480, true, false},
        {PREBOARD_UNANSWERED, 320, false, false},
    };
    for (const MarkupCase& c : cases) {
        std::string m = menus_main_markup(c.consent, c.sh);
        EXPECT_EQ(m.find("<img src='logo' width=240 />") != std::string::npos, c.logo) << c.consent << " " << c.sh;
        EXPECT_EQ(m.find("onclick='menus_play'") != std::string::npos, c.online) << c.consent << " " << c.sh;
        EXPECT_EQ(m.find("value='Practice'") != std::string::npos, c.online);
        EXPECT_EQ(m.find("icon='icon-play' onclick='menus_lite' value='Play'") != std::string::npos, !c.online);
        EXPECT_NE(m.find("<h4>1.9.6-Desktop-"), std::string::npos) << m;
        EXPECT_EQ(m.find("$VERSION"), std::string::npos);
        // The consent page keeps its logo and drops only its spacer rows on a low screen.
        std::string p = menus_preboard_markup("x", c.sh);
        EXPECT_NE(p.find("<img src='logo' width=240 />"), std::string::npos);
        size_t spacers = 0;
        for (size_t at = p.find("<tr><td>&nbsp;"); at != std::string::npos; at = p.find("<tr><td>&nbsp;", at + 1))
            spacers++;
        EXPECT_EQ(spacers, c.sh > 320 ? 3u : 0u) << c.sh;
    }
}

struct PlayCase {
    const char* web;   // the web host setting
    const char* name;  // settings name
    const char* save;  // practice save, null for none
    const char* target;
    int before = 0;  // a login was accepted before
};

TEST_F(MenusTest, PlayLeadsNewPlayersToTheFirstGameAndOthersToTheLogin) {
    // Port 9 of this machine: nothing answers there, so the login requests fail when polled.
    const char* web = "127.0.0.1:9";
    const PlayCase cases[] = {
        {web, "", nullptr, "menus_first"},
        {web, "", "{\"rank\": 1}", "menus_first"},
        {web, "", "{\"rank\": 2}", "menus_login"},
        {web, "", "{\"level\": 1}", "menus_login"},
        {web, "", "not json", "menus_login"},
        {web, "ada", nullptr, "menus_login"},
        {web, "ada", "{\"rank\": 1}", "menus_login"},
        // A guest who has been online (through the Account page) skips the tutorial and logs in at once.
        {web, "", nullptr, "menus_login", 1},
        {web, "", "{\"rank\": 1}", "menus_login", 1},
        // Without a web host there is no online play: everyone takes the practice path, nothing is sent.
        {"", "", "{\"rank\": 2}", "menus_first"},
        {"", "ada", "{\"rank\": 5}", "menus_first"},
        {"", "", nullptr, "menus_first", 1},
    };
    for (const PlayCase& c : cases) {
        show("menus_main");
        snprintf(game->settings.web_host, sizeof(game->settings.web_host), "%s", c.web);
        snprintf(game->settings.name, sizeof(game->settings.name), "%s", c.name);
        game->settings.logged_in_before = c.before;
        const char* save = c.save ? c.save : "";
        driver_cloud_save("mod_practice.bin", save, static_cast<int>(strlen(save)));
        game->settings.news = 7;
        size_t queued = web_reqs.size();
        screen<MenusMain>("menus_main")->act("news");
        EXPECT_STREQ(game->view.stack[0], c.target) << c.name << " " << (c.save ? c.save : "-") << " " << c.before;
        // A player with a name, or logged in before, is logged in at once; anyone else logs in on the
        // login screen.
        EXPECT_EQ(web_reqs.size() - queued, (c.name[0] || c.before) && c.web[0] ? 1u : 0u)
            << c.name << " " << (c.save ? c.save : "-") << " " << c.before;
        EXPECT_STREQ(game->view.stack[1], "menus_main");
        EXPECT_EQ(game->settings.news_selection, 1);
        EXPECT_EQ(game->settings.news, 0);
    }
    show("menus_main");
    screen<MenusMain>("menus_main")->act("menus_play");
    EXPECT_EQ(game->settings.news_selection, 0);
    show("menus_main");
    screen<MenusMain>("menus_main")->act("menus_mods");
    EXPECT_STREQ(game->view.stack[0], "menus_mods");
    screen<MenusMain>("menus_main")->act("quit");
    EXPECT_EQ(game->quit, 1);
}

struct LaunchCase {
    const char* screen;
    const char* mod;
    int official;
    bool first;
};

TEST_F(MenusTest, LaunchersStartTheirModAndKeepTheRememberedPath) {
    const LaunchCase cases[] = {
        {"menus_play", nullptr, 1, false},  // the online client: the runtime loads no file for it
        {"menus_lite", "mod_practice.lua", 0, false},
        {"menus_first", "mod_practice.lua", 0, true},
    };
    for (const LaunchCase& c : cases) {
        game->mod_select.path = "/home/ada/mymod.lua";
        game->mod_select.builtin = -1;
        show(c.screen);
        if (c.mod) {
            EXPECT_EQ(running_mod(), c.mod) << c.screen;
        }
        EXPECT_EQ(game->mod_select.builtin, c.official) << c.screen;
        var first = param("first");
        EXPECT_EQ(first.__type__() != 0 && static_cast<bool>(first), c.first) << c.screen;
        EXPECT_EQ(game->mod_select.path, "/home/ada/mymod.lua") << c.screen;
    }
}

// Stands in for the settings popup, which a mod asks for from inside its own code: it moves on to
// another screen at once, so that screen opens while the mod's call is still under way.
class MovesOn : public State {
public:
    MovesOn(Game& g, const char* to) : State(g), to(to) {}
    void init() override {
        busy_then = game.runner ? game.runner->busy : -1;
        game.view.next(to, -1);
        runner_then = game.runner;
        request_then = game.runner ? game.runner->request : -1;
    }
    const char* to;
    int busy_then = -1, request_then = -1;
    ModsBase* runner_then = nullptr;
};

struct InsideCallCase {
    const char* screen;
    const char* mod;  // what runs once the mod's call has returned
    bool first;
};

TEST_F(MenusTest, ScreensOpenedInsideAModCallStartTheirModOnceTheCallReturns) {
    const InsideCallCase cases[] = {
        {"menus_main", "mod_demo.lua", false},
        {"menus_lite", "mod_practice.lua", false},
        {"menus_first", "mod_practice.lua", true},
    };
    // The player's mod asks for the settings from inside its event handler.
    std::string own = (appdata.root / "run" / "mine.lua").string();
    std::ofstream(own) << "function init() ov_param_set(\"state\", \"idle\") end\nfunction loop(t) end\n"
                          "function event(e) ov_param_set(\"state\", \"settings\") end\n";
    for (const InsideCallCase& c : cases) {
        MovesOn* popup = new MovesOn(*game, c.screen);
        game->view.register_state("menus_settings_popup", popup);
        show("menus_mods");
        screen<MenusMods>("menus_mods")->gui.find("fname")->set_value_s(own.c_str());
        screen<MenusMods>("menus_mods")->act("open");
        ASSERT_EQ(running_mod(), "mine.lua") << c.screen;
        ModsBase* mine = game->runner;
        mods_event(*game, menus_result("onclick", "x"));
        EXPECT_EQ(popup->busy_then, 1) << c.screen << ": opened inside the call";
        EXPECT_EQ(popup->runner_then, mine) << c.screen << ": inside the call only a request is left";
        EXPECT_EQ(popup->request_then, MODS_REQUEST_RESTART) << c.screen;
        EXPECT_STREQ(game->view.stack[0], c.screen);
        // Once the call has returned: the screen's own mod, with its parameters, and the
        // player's mod still remembered.
        EXPECT_EQ(running_mod(), c.mod) << c.screen;
        ASSERT_NE(game->runner, nullptr);
        EXPECT_EQ(game->runner->busy, 0);
        EXPECT_EQ(game->runner->request, MODS_REQUEST_NONE);
        var first = param("first");
        EXPECT_EQ(first.__type__() != 0 && static_cast<bool>(first), c.first) << c.screen;
        EXPECT_EQ(game->mod_select.path, own) << c.screen;
        EXPECT_EQ(game->mod_select.builtin, 0) << c.screen;
    }
}

TEST_F(MenusTest, ModsListStartsThePickedModAndRemembersIt) {
    game->mod_select.path.clear();
    show("menus_mods");
    auto* mods = screen<MenusMods>("menus_mods");
    Widget* fname = mods->gui.find("fname");
    ASSERT_NE(fname, nullptr);
    EXPECT_STREQ(fname->get_value_s(), driver_get_home_dir());
    EXPECT_EQ(game->mod_select.path, driver_get_home_dir());
    std::set<std::string> buttons = clicks(&mods->gui);
    for (const char* v : {"mod_classic.lua", "mod_turns.lua", "mod_botwar.lua", "mod_bricks.lua", "mod_client.lua",
                          "mod_server.lua", "mod_quennox_frustration.lua", "mod_zephrim.lua", "learn", "open",
                          "popup:done"})
        EXPECT_EQ(buttons.count(v), 1u) << v;
    screenshot("menus_mods.png");
    // The bar across the bottom 44 rows, its button the screen's width less 10; the mod buttons and
    // the file field drawn above it, the example mods two to a row.
    GfxRect back = by_click(&mods->gui, "popup:done")->get_abs_rect(true);
    EXPECT_GE(back.y, H - 44);
    EXPECT_LE(back.y + back.h, H);
    EXPECT_NEAR(back.w, W - 10, 1);
    EXPECT_GT(lit(back), 0.3) << "the bar's button is drawn";
    for (const char* v : {"mod_classic.lua", "mod_turns.lua", "mod_botwar.lua", "mod_bricks.lua", "learn", "open"}) {
        GfxRect r = by_click(&mods->gui, v)->get_abs_rect(true);
        EXPECT_TRUE(inside_screen(r)) << v;
        EXPECT_LE(r.y + r.h, H - 44) << v;
        EXPECT_GT(lit(r), 0.3) << v << " is drawn";
    }
    GfxRect classic = by_click(&mods->gui, "mod_classic.lua")->get_abs_rect(true);
    GfxRect turns = by_click(&mods->gui, "mod_turns.lua")->get_abs_rect(true);
    GfxRect botwar = by_click(&mods->gui, "mod_botwar.lua")->get_abs_rect(true);
    EXPECT_FLOAT_EQ(turns.y, classic.y);
    EXPECT_GT(turns.x, classic.x);
    EXPECT_FLOAT_EQ(botwar.x, classic.x);
    EXPECT_GT(botwar.y, classic.y);
    EXPECT_TRUE(inside_screen(fname->get_abs_rect(true)));

    mods->act("mod_turns.lua");
    EXPECT_EQ(running_mod(), "mod_turns.lua");
    EXPECT_EQ(game->mod_select.builtin, 0);
    EXPECT_EQ(std::filesystem::path(game->mod_select.path).filename(), "mod_turns.lua");

    // Opened again, the field shows the last pick; "open" starts what the field names, untrimmed.
    show("menus_mods");
    fname = mods->gui.find("fname");
    EXPECT_EQ(std::string(fname->get_value_s()), game->mod_select.path);
    std::string own = (appdata.root / "run" / "data" / "mod_bricks.lua").string();
    fname->set_value_s(own.c_str());
    mods->act("open");
    EXPECT_EQ(game->mod_select.path, own);
    EXPECT_EQ(running_mod(), "mod_bricks.lua");
}

TEST_F(MenusTest, SplashMovesOnAfterAQuarterSecond) {
    show("menus_splash");
    game->view.state_loop(0.1f);
    game->view.state_loop(0.1f);
    EXPECT_STREQ(game->view.stack[0], "menus_splash");
    game->view.state_loop(0.05f);
    // On to the online launcher, whose mod then picks the screen.
    EXPECT_STRNE(game->view.stack[0], "menus_splash");
}

TEST_F(MenusTest, ConsentOfflineShowsTheDataFileWithStatusZero) {
    game->settings.web_host[0] = 0;
    show("menus_preboard");
    auto* pre = screen<MenusPreboard>("menus_preboard");
    EXPECT_EQ(pre->request.path, "/ov/preboard.php");
    EXPECT_FLOAT_EQ(pre->request.timeout, 5.0f);
    for (int i = 0; i < 200 && !pre->received; i++) game->view.state_loop(0.016f);
    ASSERT_EQ(pre->received, 1);
    EXPECT_EQ(pre->request.handle, nullptr);
    std::string tail = "\n\nHTTP Error Code 0.";
    ASSERT_GE(pre->policy.size(), tail.size());
    EXPECT_EQ(pre->policy.substr(pre->policy.size() - tail.size()), tail);
    EXPECT_GT(pre->policy.size(), tail.size() + 20) << "policy.txt is shipped";
    EXPECT_NE(pre->gui.find("age"), nullptr);
    screenshot("menus_preboard.png");
    // Top to bottom: the white text box, the two boxes one above the other, then Continue.
    Widget* text = nullptr;
    for (Widget* d : pre->gui._list_descendants()) {
        GfxRect r = d->get_abs_rect(true);
        if (!text && r.w == 280 && r.h == 120) text = d;
    }
    ASSERT_NE(text, nullptr) << "the text box, 280 x 120";
    GfxRect box = text->get_abs_rect(true);
    GfxRect age = pre->gui.find("age")->get_abs_rect(true);
    GfxRect tos = pre->gui.find("tos")->get_abs_rect(true);
    GfxRect next = by_click(&pre->gui, "continue")->get_abs_rect(true);
    for (const GfxRect& r : {box, age, tos, next}) EXPECT_TRUE(inside_screen(r));
    EXPECT_GT(lit(box, 200, true), 0.6) << "a white text box";
    EXPECT_LE(box.y + box.h, age.y);
    EXPECT_LE(age.y + age.h, tos.y);
    EXPECT_FLOAT_EQ(age.x, tos.x);
    EXPECT_LE(tos.y + tos.h, next.y);
    EXPECT_GT(lit(next), 0.3) << "Continue is drawn";
    EXPECT_LT(lit(GfxRect{0, 0, 150, H}), 0.05) << "nothing but black beside the page";
}

// Runs a consent screen's fetch to its end, a few seconds at most.
static void run_fetch(MenusPreboard& pre) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (!pre.received && std::chrono::steady_clock::now() < end) {
        pre.loop(0.016f);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

TEST_F(MenusTest, ConsentFetchesThePolicyFromTheWebHost) {
    const std::string server_text = "  \n Be <kind> & \"fair\".\nNo cheats.\n\n";
    OneReplyServer server("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + server_text);
    snprintf(game->settings.web_host, sizeof(game->settings.web_host), "127.0.0.1:%d", server.port);
    show("menus_preboard");
    auto* pre = screen<MenusPreboard>("menus_preboard");
    EXPECT_EQ(pre->request.host, "127.0.0.1");
    EXPECT_EQ(pre->request.port, server.port);
    EXPECT_EQ(pre->fetch_pending, 0);
    // Loading: only the text, no boxes yet.
    EXPECT_EQ(pre->gui.find("age"), nullptr);
    run_fetch(*pre);
    ASSERT_EQ(pre->received, 1);
    EXPECT_EQ(pre->policy, "Be <kind> & \"fair\".\nNo cheats.");
    EXPECT_EQ(pre->request.handle, nullptr);
    EXPECT_EQ(server.request(), "GET /ov/preboard.php HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.port) +
                                    "\r\n\r\n");
    // Shown again, the screen keeps the text and fetches nothing.
    show("menus_main");
    show("menus_preboard");
    EXPECT_EQ(pre->policy, "Be <kind> & \"fair\".\nNo cheats.");
    EXPECT_EQ(pre->request.handle, nullptr);
    screenshot("menus_preboard_fetched.png");

    // Both boxes ticked by the pointer, then Continue: consent given, on to the main menu.
    preboard_set(0);
    std::filesystem::remove(driver_doc_fname("preboard.txt"));
    click(pre->gui.find("age"));
    click(pre->gui.find("tos"));
    EXPECT_EQ(pre->gui.find("age")->get_value_i(), 1);
    EXPECT_EQ(pre->gui.find("tos")->get_value_i(), 1);
    click(by_click(&pre->gui, "continue"));
    EXPECT_EQ(driver_doc_load("preboard.txt"), "OK");
    EXPECT_STREQ(game->view.stack[0], "menus_main");
}

struct FetchFailure {
    const char* reply;  // the whole answer, "" for a connection closed without one
    const char* line;
};

TEST_F(MenusTest, ConsentFetchFailureShowsTheDataFileAndTheStatus) {
    const FetchFailure cases[] = {
        {"HTTP/1.0 404 Not Found\r\n\r\nNo such page.", "HTTP Error Code 404."},
        {"HTTP/1.0 500 Broken\r\n\r\n", "HTTP Error Code 500."},
        {"", "HTTP Error Code 0."},
    };
    const std::string shipped = shipped_policy();
    ASSERT_GT(shipped.size(), 20u) << "policy.txt is shipped";
    // A web host that never answers: the fetch gives up after its own 5 s, not the default 30 s.
    {
        OneReplyServer server("", true);
        snprintf(game->settings.web_host, sizeof(game->settings.web_host), "127.0.0.1:%d", server.port);
        MenusPreboard pre(*game);
        auto start = std::chrono::steady_clock::now();
        pre.init();
        run_fetch(pre);
        double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_EQ(pre.received, 1) << "given up within 8 s";
        EXPECT_GE(waited, 4.0);
        EXPECT_EQ(pre.policy, shipped + "\n\nHTTP Error Code 0.");
    }
    for (const FetchFailure& c : cases) {
        OneReplyServer server(c.reply);
        snprintf(game->settings.web_host, sizeof(game->settings.web_host), "127.0.0.1:%d", server.port);
        MenusPreboard pre(*game);
        pre.init();
        run_fetch(pre);
        ASSERT_EQ(pre.received, 1) << c.line;
        EXPECT_EQ(pre.policy, shipped + "\n\n" + c.line);
        EXPECT_NE(pre.gui.find("tos"), nullptr) << "the player can still continue";
    }
}

TEST_F(MenusTest, ConsentEscapesTheTextAndPadsAShortOne) {
    EXPECT_EQ(menus_preboard_escape("a<b>&\"c\"\nd"),
              "a&lt;b&gt;&amp;&quot;c&quot;<br/>d<br/><br/><br/><br/><br/><br/><br/><br/>");
    std::string long_text(255, 'x');
    EXPECT_EQ(menus_preboard_escape(long_text), long_text + "<br/><br/><br/><br/><br/><br/><br/><br/>");
    long_text += "y";
    EXPECT_EQ(menus_preboard_escape(long_text), long_text);
}

struct ConsentCase {
    int age, tos;
    int status;
};

TEST_F(MenusTest, ContinueStoresGivenOnlyWithBothBoxes) {
    const ConsentCase cases[] = {{1, 1, PREBOARD_GIVEN}, {1, -1, PREBOARD_REFUSED}, {-1, 1, PREBOARD_REFUSED},
                                 {-1, -1, PREBOARD_REFUSED}};
    auto* pre = screen<MenusPreboard>("menus_preboard");
    for (const ConsentCase& c : cases) {
        preboard_set(PREBOARD_GIVEN);
        pre->received = 1;
        pre->fetch_pending = 0;
        pre->policy = "Be nice.";
        show("menus_preboard");
        pre->gui.find("age")->set_value_i(c.age);
        pre->gui.find("tos")->set_value_i(c.tos);
        pre->proceed();
        EXPECT_EQ(preboard_get(), c.status) << c.age << " " << c.tos;
        EXPECT_EQ(driver_doc_load("preboard.txt"), c.status == PREBOARD_GIVEN ? "OK" : "FAIL");
        EXPECT_STREQ(game->view.stack[0], "menus_main");
    }
    // Escape quits and writes nothing.
    std::filesystem::remove(driver_doc_fname("preboard.txt"));
    preboard_set(0);
    show("menus_preboard");
    pre->event(key_escape());
    EXPECT_EQ(game->quit, 1);
    EXPECT_EQ(preboard_get(), PREBOARD_UNANSWERED);
    EXPECT_EQ(driver_doc_load("preboard.txt"), "");
}

TEST_F(MenusTest, NewsFollowsStateLinksAndWebAddressesOnly) {
    show("menus_main");
    std::vector<std::string> opened;
    static std::vector<std::string>* sink;
    sink = &opened;
    DriverOpenUrlHook saved = _driver_open_url_hook;
    _driver_open_url_hook = [](const char* url) { sink->push_back(url); };
    menus_news_follow(*game, "state:menus_stats");
    EXPECT_STREQ(game->view.stack[0], "menus_stats");
    menus_news_follow(*game, "state:menus_nowhere");
    menus_news_follow(*game, "state:" + std::string(40, 'm'));
    menus_news_follow(*game, "state:");
    menus_news_follow(*game, "plain");
    menus_news_follow(*game, "ftp://example.invalid/x");
    EXPECT_STREQ(game->view.stack[0], "menus_stats");
    menus_news_follow(*game, "https://example.invalid/a:b");
    menus_news_follow(*game, "http://example.invalid/");
    _driver_open_url_hook = saved;
    EXPECT_EQ(opened, (Names{"https://example.invalid/a:b", "http://example.invalid/"}));
}

// What the pages open in the browser: the web host's pages, through the game's opener; without a
// web host nothing opens and each button lays a notice saying why, which its Back button takes away.
TEST_F(MenusTest, PagesOpenTheWebHostsAddresses) {
    static std::vector<std::string>* sink;
    std::vector<std::string> opened;
    sink = &opened;
    DriverOpenUrlHook saved = _driver_open_url_hook;
    _driver_open_url_hook = [](const char* url) { sink->push_back(url); };
    var page(4, 0);
    page["type"] = var("content");
    page["value"] = var("<p>News</p>");
    for (const char* host : {"example.invalid:8080", ""}) {
        snprintf(game->settings.web_host, sizeof(game->settings.web_host), "%s", host);
        opened.clear();
        std::vector<std::string> noticed;
        // Notes the screen when a notice lies over gui, and takes it away with its own Back button.
        auto notice_on = [&](Container& gui, const char* where) {
            Widget* notice = gui.find("notice");
            if (!notice) return;
            noticed.push_back(where);
            std::string text;
            for (Widget* w : notice->_list_descendants())
                if (auto* label = dynamic_cast<Label*>(w)) text += label->text + " ";
            EXPECT_NE(text.find("HOST:PORT"), std::string::npos) << where << ": " << text;
            game->view.state_paint();
            click(by_click(&gui, "notice:close"));
            EXPECT_EQ(gui.find("notice"), nullptr) << where;
        };
        show("menus_main");
        Container& menu = screen<MenusMain>("menus_main")->gui;
        screen<MenusMain>("menus_main")->act("forums");
        notice_on(menu, "forums");
        screen<MenusMain>("menus_main")->act("review");  // no platform overlay here: the browser
        notice_on(menu, "review");
        show("menus_mods");
        screen<MenusMods>("menus_mods")->act("learn");
        notice_on(screen<MenusMods>("menus_mods")->gui, "learn");
        show("menus_clans");
        game->view.state_paint();
        click(by_click(&screen<MenusClans>("menus_clans")->gui, "moustache"));
        notice_on(screen<MenusClans>("menus_clans")->gui, "clans");
        show("menus_login");
        game->view.state_paint();
        {
            // The button lies below the scroll frame's fold: the keyboard presses it.
            Widget* policy = by_click(&screen<MenusLogin>("menus_login")->gui, "policy");
            ASSERT_NE(policy, nullptr);
            policy->_focus();
            Event enter{};
            enter.type = 7;
            enter.key = 8;
            game->view.state_event(enter);
        }
        notice_on(screen<MenusLogin>("menus_login")->gui, "login policy");
        show("menus_main");
        game->settings.news = 1;
        game->view.push("menus_news", -1);
        screen<MenusNews>("menus_news")->call(page);
        game->view.state_paint();
        click(by_click(&screen<MenusNews>("menus_news")->gui, "policy"));
        notice_on(screen<MenusNews>("menus_news")->gui, "news policy");
        EXPECT_STREQ(game->view.stack[0], "menus_news");
        if (host[0]) {
            EXPECT_EQ(opened, (Names{"http://example.invalid:8080/ov/community.php",
                                     "http://example.invalid:8080/ov/store.php",
                                     "http://example.invalid:8080/ov/learn.php",
                                     "http://example.invalid:8080/ov/clans.php",
                                     "http://example.invalid:8080/classic/policy.html",
                                     "http://example.invalid:8080/classic/policy.html"}));
            EXPECT_EQ(noticed, Names{});
        } else {
            EXPECT_EQ(opened, Names{});
            EXPECT_EQ(noticed, (Names{"forums", "review", "learn", "clans", "login policy", "news policy"}));
        }
    }
    _driver_open_url_hook = saved;
}

// A click on a notice outside the bar changes nothing.
TEST_F(MenusTest, NoticeClicksOutsideTheBarDoNothing) {
    for (const char* page : {"menus_stats", "menus_store"}) {
        show("menus_main");
        game->view.push(page, -1);
        game->view.state_paint();
        Widget* logo = nullptr;
        auto* notice = screen<MenusNotice>(page);
        for (Widget* w : notice->gui._list_descendants()) {
            if (!logo && w->get_abs_rect(true).w == 320) logo = w;
        }
        ASSERT_NE(logo, nullptr) << page;
        click(logo);
        EXPECT_STREQ(game->view.stack[0], page);
        EXPECT_STREQ(game->view.stack[1], "menus_main");
        EXPECT_EQ(game->quit, 0);
    }
}

TEST_F(MenusTest, NewsShowsOnlyWhenAskedOrAnnounced) {
    show("menus_main");
    game->settings.news_selection = 0;
    game->settings.news = 0;
    game->view.push("menus_news", -1);
    // Passed on to the online launcher, whose mod then picks the screen.
    EXPECT_STRNE(game->view.stack[0], "menus_news");
    show("menus_main");
    game->settings.news = 3;
    game->view.push("menus_news", -1);
    auto* news = screen<MenusNews>("menus_news");
    EXPECT_NE(news->gui.find("quit"), nullptr);  // empty page: the quit icon
    var content(4, 0);
    content["type"] = var("content");
    content["value"] = var("<p>Hello</p><tr><td><input type='button' onclick='state:menus_mods' value='Mods' />");
    news->call(content);
    EXPECT_EQ(news->gui.find("quit"), nullptr);
    EXPECT_EQ(clicks(&news->gui), (std::set<std::string>{"state:menus_mods", "policy", "back"}));
    var other(4, 0);
    other["type"] = var("other");
    other["value"] = var("x");
    news->call(other);
    EXPECT_EQ(news->markup.find("Hello") != std::string::npos, true);
    news->event(key_escape());
    EXPECT_STREQ(game->view.stack[0], "menus_main");
}

TEST_F(MenusTest, ErrorBoxPopsOnAnyClick) {
    show("menus_main");
    game->view.push("menus_error", -1);
    auto* error = screen<MenusError>("menus_error");
    var content(4, 0);
    content["type"] = var("content");
    content["value"] = var("Wrong password.");
    error->call(content);
    EXPECT_EQ(error->markup, "Wrong password.");
    EXPECT_EQ(clicks(&error->gui), (std::set<std::string>{"continue"}));
    error->paint();
    error->event(key_escape());
    EXPECT_STREQ(game->view.stack[0], "menus_main");
}

// The news page and the error text come from a web host: within the page bounds they are shown as sent,
// past either bound the screen holds a short message and parses nothing of the page.
TEST_F(MenusTest, TextScreensShowAPagePastTheBoundsAsAShortMessage) {
    auto repeat = [](const std::string& unit, size_t n) {
        std::string s;
        for (size_t i = 0; i < n; i++) s += unit;
        return s;
    };
    struct Case {
        const char* label;
        std::string page;
        bool too_large;
    } cases[] = {
        {"4,096 tags", repeat("<tr><td><p>x</p>", 1024), false},
        {"128 KiB", "<p>" + std::string(128 * 1024 - 7, 'x') + "</p>", false},
        {"4,097 tags", repeat("<tr><td><p>x</p>", 1024) + "<p>", true},
        {"a byte past 128 KiB", "<p>" + std::string(128 * 1024 - 6, 'x') + "</p>", true},
        {"1,000,000 paragraphs", repeat("<p>x</p>", 1000000), true},
    };
    auto labels = [](Widget* root) {
        std::string text;
        for (Widget* w : root->_list_descendants())
            if (auto* label = dynamic_cast<Label*>(w)) text += label->text + " ";
        return text;
    };
    show("menus_main");
    game->settings.news = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (const char* name : {"menus_news", "menus_error"}) {
            SCOPED_TRACE(name);
            game->view.push(name, -1);
            auto* text = screen<MenusText>(name);
            var content(4, 0);
            content["type"] = var("content");
            content["value"] = var(c.page);
            testing::internal::CaptureStdout();
            text->call(content);
            std::string out = testing::internal::GetCapturedStdout();
            if (c.too_large) {
                EXPECT_EQ(text->markup, MENUS_PAGE_TOO_LARGE);
                EXPECT_NE(labels(&text->gui).find("This page is too large to show."), std::string::npos);
                EXPECT_NE(out.find("page: " + std::to_string(c.page.size()) + " bytes not shown"), std::string::npos) << out;
            } else {
                EXPECT_EQ(text->markup.size(), c.page.size());
                EXPECT_EQ(out.find("not shown"), std::string::npos) << out;
            }
            game->view.pop(-1);
        }
    }
}

TEST_F(MenusTest, AboutCreditsScrollAndCloseAtTheirEnd) {
    show("menus_main");
    game->view.push("menus_about", -1);
    auto* about = screen<MenusAbout>("menus_about");
    EXPECT_FLOAT_EQ(about->scroll_y, H);
    game->view.state_loop(0.5f);
    EXPECT_FLOAT_EQ(about->scroll_y, H - 17.5f);
    Widget* box = about->gui.find("about");
    ASSERT_NE(box, nullptr);
    EXPECT_FLOAT_EQ(box->y, H - 17.5f);
    ASSERT_GT(box->h, 200) << "credits.txt is shipped";
    float seconds = (H + box->h) / 35.0f;
    for (float t = 0.5f; t < seconds - 0.6f; t += 0.5f) game->view.state_loop(0.5f);
    EXPECT_STREQ(game->view.stack[0], "menus_about");
    game->view.state_loop(0.5f);
    game->view.state_loop(0.5f);
    EXPECT_STREQ(game->view.stack[0], "menus_main");
    EXPECT_NE(menus_about_markup("Line\n<img src='logo' />").find("<tr><td><img src='logo' />"), std::string::npos);
    EXPECT_NE(menus_about_markup("Line\n").find("<p width=280 align=center>Line</p>"), std::string::npos);
}

// The box around the pixels of a top-first RGBA picture (of width stride) inside the rectangle that
// are brighter than 60 and, with alpha, at least half opaque: x0, y0, x1, y1 with x1, y1 past the end.
std::vector<int> ink_box(const unsigned char* px, int stride, int rx, int ry, int rw, int rh) {
    std::vector<int> box = {rx + rw, ry + rh, rx, ry};
    for (int y = ry; y < ry + rh; y++)
        for (int x = rx; x < rx + rw; x++) {
            const unsigned char* p = px + (static_cast<size_t>(y) * stride + x) * 4;
            if (p[3] < 128 || (p[0] + p[1] + p[2]) / 3 <= 60) continue;
            box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1), std::max(box[3], y + 1)};
        }
    return box;
}

// The about screen draws the logo 280 x 67: the picture has that ratio itself, so what is drawn has
// the picture's proportions (its ink box scaled alike in both directions).
TEST_F(MenusTest, AboutDrawsTheLogoAtThePicturesOwnRatio) {
    int pw = 0, ph = 0, channels = 0;
    std::string path = std::string(getenv("ORVANE_DATA")) + "/logo.png";
    unsigned char* picture = stbi_load(path.c_str(), &pw, &ph, &channels, 4);
    ASSERT_NE(picture, nullptr) << path;
    EXPECT_NEAR(double(pw) / ph, 280.0 / 67, 0.01 * 280 / 67) << pw << " x " << ph;
    std::vector<int> own = ink_box(picture, pw, 0, 0, pw, ph);
    stbi_image_free(picture);
    ASSERT_LT(own[0], own[2]);

    show("menus_main");
    game->view.push("menus_about", -1);
    auto* about = screen<MenusAbout>("menus_about");
    about->scroll_y = 20;
    game->view.state_loop(0);
    about->gui.remove(about->gui.children[0]);  // the star field: the logo alone on black
    game->view.state_paint();
    Widget* logo = nullptr;
    for (Widget* w : about->gui.find("about")->_list_descendants()) {
        GfxRect r = w->get_abs_rect(true);
        if (!logo && r.w == 280 && r.h == 67) logo = w;
    }
    ASSERT_NE(logo, nullptr);
    GfxRect r = logo->get_abs_rect(true);
    std::vector<unsigned char> screen_px = window_game_picture(W, H, cwd / "about_logo.png");
    std::vector<int> drawn = ink_box(screen_px.data(), W, int(r.x), int(r.y), int(r.w), int(r.h));
    ASSERT_LT(drawn[0], drawn[2]);
    // Each side of the ink box as the picture's scaled to 280 x 67, give or take two pixels.
    const double sx = 280.0 / pw, sy = 67.0 / ph;
    EXPECT_NEAR(drawn[0] - r.x, own[0] * sx, 2);
    EXPECT_NEAR(drawn[2] - r.x, own[2] * sx, 2);
    EXPECT_NEAR(drawn[1] - r.y, own[1] * sy, 2);
    EXPECT_NEAR(drawn[3] - r.y, own[3] * sy, 2);
    const double own_ratio = double(own[2] - own[0]) / (own[3] - own[1]);
    const double drawn_ratio = double(drawn[2] - drawn[0]) / (drawn[3] - drawn[1]);
    EXPECT_NEAR(drawn_ratio, own_ratio, 0.06 * own_ratio);
}

TEST_F(MenusTest, NoticePagesCloseOnEscape) {
    for (const char* page : {"menus_stats", "menus_clans", "menus_store", "menus_about"}) {
        show("menus_main");
        game->view.push(page, -1);
        game->view.state_event(key_escape());
        EXPECT_STREQ(game->view.stack[0], "menus_main") << page;
    }
}

}  // namespace
