// What the player types stays out of the log: a name and password typed into the login screen, an
// e-mail typed into the creation screen and a line typed into the mod console reach their fields
// through the real SDL driver (text events pushed into SDL's queue, polled as the entry point polls
// them); an account is made with them on a real web host and logged in with. Neither "ryncode.log"
// nor stdout then holds the typed text, the password's digest or its masked forms: text events are
// logged by their byte counts only.
#include <SDL.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "display/menus_pages_fixture.h"
#include "menus_login.h"
#include "menus_news.h"
#include "mods_api.h"
#include "mods_misc.h"
#include "ryn_driver_steam.h"
#include "ryn_mask.h"
#include "ryn_md5.h"
#include "web_host_fixture.h"

namespace {

const char* const kName = "Quill Voss";
const char* const kPassword = "Sesame-0pen!";
const char* const kEmail = "quill.voss@example.org";
const char* const kConsoleLine = "local hidden_answer = 4242";

class TypedTextLogTest : public MenusPagesTest {
protected:
    void SetUp() override {
        host = std::make_unique<WebHostProcess>(appdata.root);
        ASSERT_NE(host->port, 0);
        start("OK", {"-web", "127.0.0.1:" + std::to_string(host->port)});
    }
    // Everything SDL has queued goes to the game as the entry point hands it over, then a frame.
    void pump() {
        window_game_events_and_loop(*game, clock);
    }
    // One text event per character, as a keyboard sends them.
    void type(const std::string& text) {
        for (char c : text) {
            ASSERT_NO_FATAL_FAILURE(display_push_text(c));
            pump();
        }
        pump();
    }
    void focus(Container& gui, const char* name) {
        layout();
        Widget* w = gui.find(name);
        ASSERT_NE(w, nullptr) << name;
        w->_focus();
    }
    bool until(const std::function<bool()>& done) {
        auto end = std::chrono::steady_clock::now() + load_proof::hang_guard_s(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    bool on_top(const char* name) {
        return until([&] { return strcmp(game->view.stack[0], name) == 0 && strcmp(game->view.cur, name) == 0; });
    }
    std::string field(Container& gui, const char* name) {
        Widget* w = gui.find(name);
        return w ? w->get_value().__str__() : std::string("(no field)");
    }
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::unique_ptr<WebHostProcess> host;
};

TEST_F(TypedTextLogTest, TypedPasswordEmailAndConsoleLineReachTheirFieldsAndNoLog) {
    // A player with a practice game behind them, so that the account screens are the next ones.
    const char* save = "{\"rank\":2}";
    driver_cloud_save("mod_practice.bin", save, static_cast<int>(strlen(save)));
    testing::internal::CaptureStdout();

    show("menus_login");
    auto* login = screen<MenusLogin>("menus_login");
    ASSERT_NE(login, nullptr);
    focus(login->gui, "name");
    type(kName);
    focus(login->gui, "passwd");
    type(kPassword);
    // A composition in progress (an input method) is typed text too.
    SDL_Event editing{};
    editing.type = SDL_TEXTEDITING;
    snprintf(editing.edit.text, sizeof(editing.edit.text), "%s", kPassword);
    ASSERT_EQ(SDL_PushEvent(&editing), 1);
    pump();
    EXPECT_EQ(field(login->gui, "name"), kName);
    EXPECT_EQ(field(login->gui, "passwd"), kPassword);
    EXPECT_STREQ(game->settings.passwd, kPassword);

    // The creation screen takes the name and password over; the e-mail is typed there.
    press(window_game_by_click(&login->gui, "create"));
    ASSERT_TRUE(on_top("menus_create"));
    auto* create = screen<MenusCreate>("menus_create");
    ASSERT_NE(create, nullptr);
    focus(create->gui, "email");
    type(kEmail);
    EXPECT_EQ(field(create->gui, "email"), kEmail);
    press(window_game_by_click(&create->gui, "create_do"));
    ASSERT_TRUE(on_top("menus_news")) << game->view.stack[0];
    EXPECT_STREQ(game->settings.display_name, kName);
    const std::string passwd_key = game->settings.passwd_key;
    ASSERT_FALSE(passwd_key.empty());
    // A login with the typed name and password, as the next PLAY makes it.
    show("menus_login");
    press(window_game_by_click(&screen<MenusLogin>("menus_login")->gui, "login"));
    ASSERT_TRUE(on_top("menus_news")) << game->view.stack[0];

    // A mod of the player's own in the menu state, its console opened with F1 and a line typed.
    std::ofstream("data/mod_typing.lua") << "function init() ov_param_set('state', 'menu') end\n"
                                             "function loop(t) end\nfunction event(e) end\n";
    game->mod_select.path = driver_data_fname("mod_typing.lua");
    game->mod_select.builtin = 0;
    mods_restart(*game, 1, var(4, 0));
    ASSERT_TRUE(on_top("states_menu")) << game->view.cur;
    SDL_Event f1{};
    f1.type = SDL_KEYDOWN;
    f1.key.keysym.sym = SDLK_F1;
    ASSERT_EQ(SDL_PushEvent(&f1), 1);
    pump();
    ASSERT_TRUE(game->mods && game->mods->console_shown);
    Widget* input = game->mods->console.find("input");
    ASSERT_NE(input, nullptr);
    input->_focus();
    type(kConsoleLine);
    EXPECT_EQ(input->get_value().__str__(), kConsoleLine);

    std::string out = testing::internal::GetCapturedStdout();
    std::string log = read(appdata.root / "Orvane 2" / DRIVER_LOG_FILE);
    EXPECT_NE(log.find("SDL_TEXTINPUT: 1 bytes"), std::string::npos) << "the typing went through this log";
    EXPECT_NE(out.find("SDL_TEXTINPUT: 1 bytes"), std::string::npos);
    // One character at a time leaves no whole word to find: every text line carries a count only.
    for (const std::string* text : {&log, &out}) {
        std::istringstream lines(*text);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("SDL_TEXT") != std::string::npos) {
                EXPECT_TRUE(std::regex_search(line, std::regex("SDL_TEXT(INPUT|EDITING): [0-9]+ bytes( @-?[0-9]+)?$")))
                    << line;
            }
            EXPECT_EQ(line.find("UTF32:"), std::string::npos) << "a code point: " << line;
        }
    }
    const std::string udid = game->settings.udid;
    struct Secret {
        const char* what;
        std::string text;
    } secrets[] = {
        {"password", kPassword},
        {"its first characters", std::string(kPassword).substr(0, 6)},
        {"e-mail", kEmail},
        {"e-mail, URL-encoded", WebRequest::urlencode(kEmail)},
        {"console line", kConsoleLine},
        {"password digest", md5_hex(kPassword)},
        {"password key sent with requests", passwd_key},
        {"password digest masked for the creation", mk_mask(md5_hex(kPassword).c_str(), udid.c_str(), 32)},
    };
    for (const Secret& s : secrets) {
        EXPECT_EQ(log.find(s.text), std::string::npos) << s.what << " in ryncode.log";
        EXPECT_EQ(out.find(s.text), std::string::npos) << s.what << " on stdout";
    }
    screenshot("typed_text_console.png");
}

}  // namespace
