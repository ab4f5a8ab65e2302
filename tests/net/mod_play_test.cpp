// The embedded online client "mod_play.lua" and its galaxy map "mod_map.lua" against scripted
// servers: the engine's own server endpoints on 127.0.0.1, bound to port 0 so that parallel tests
// never share a port, driven from the test. The client runs as the play menu starts it (the
// built-in flag, the main file named in the data folder) in a game with a window flag but
// placeholder screens, so the screen stack, sounds and links are the engine's real ones.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "chat.h"
#include "game.h"
#include "game_client.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "mods_lua_bind.h"
#include "mods_misc.h"
#include "net_client.h"
#include "net_server.h"
#include "orvane.h"
#include "ryn_driver.h"
#include "ryn_driver_steam.h"
#include "user_folder_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// These names become placeholder screens in SetUp. A "state" param of "lobby" brings up
// "states_lobby", and a state with no registered screen leaves view.cur as it was, so a test that
// expects a new screen in view.cur needs its name in this list.
const char* const SCREENS[] = {"menus_main",   "states_menu",  "states_play",    "states_play2",
                               "states_pause", "states_lobby", "states_xlobby",  "states_scene",
                               "states_dialog", "states_overlay", "states_tabs", "menus_settings_popup"};

// One scripted server and everything the client sent it, in order, without the transport's own.
struct FakeServer {
    // Port 0 lets the system pick a free port, so the real number stands in net.port after open().
    // start() and the JSON of the "join" messages read it from there.
    FakeServer() {
        net.init("", 0, "server", "Server", "");
        net.open();
    }
    // This has to run while ENet is still initialised, which is why TearDown resets both servers
    // before it calls enet_deinitialize().
    ~FakeServer() { net.deinit(); }
    // The empty uid names no single player, and the last argument 1 asks for reliable delivery.
    // Reliable packets arrive in the order sent, and several tests lean on that: once a later
    // message has been handled, the ones said before it have been handled too.
    void say(const std::string& type, const std::string& data) { net.send("", type, data, 1); }
    // "type=data" of what arrived, the handshake's join and ping left out.
    std::vector<std::string> said() const {
        std::vector<std::string> out;
        // The filter also drops "rejoin" and types of one character or none. The counts in the
        // tests, such as 4 hellos + 2 frame values = 6, hold for this filtered list; a test that
        // wants the joins themselves has to read got.
        for (const NetMessage& m : got)
            if (m.type != "join" && m.type != "ping" && m.type != "rejoin" && m.type.size() > 1)
                out.push_back(m.type + "=" + m.data);
        return out;
    }
    // This searches the whole history, so a line from an earlier connection counts as heard. To
    // wait for a second arrival of the same line, clear got first or compare said_count() with an
    // earlier value.
    bool heard(const std::string& line) const {
        for (const std::string& s : said())
            if (s == line) return true;
        return false;
    }
    NetServer net;
    std::vector<NetMessage> got;
};

// The driver's hook is filled with a lambda that captures nothing, so it can't hold the fixture.
// This pointer leads it to the running test's urls; SetUp sets it before the hook, and TearDown
// takes the hook away before clearing it.
std::vector<std::string>* opened_urls = nullptr;

// The client and its servers share the test's thread, so network traffic moves only while frame()
// is being called. A test therefore waits with pump() or settle(), which run frames, and a plain
// sleep would leave both ends standing still.
class ModPlayTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(enet_initialize(), 0);
        driver_init(0);
        driver_set_gamename("modplay");
        game.reset(new Game());
        game_init(*game);
        for (const char* name : SCREENS) game->view.register_state(name, new State(*game));
        game->view.push("menus_main", -1);
        // The tests build on this name and the uid below it: "ann" within a chat text sets off the
        // ping, the player's own lines read "<Ann> ...", and a chat line with uid "u-ann" counts
        // as the player's own.
        snprintf(game->settings.display_name, sizeof(game->settings.display_name), "%s", "Ann");
        snprintf(game->settings.user_id, sizeof(game->settings.user_id), "%s", "u-ann");
        game->settings.gsize = 400;
        galaxy.reset(new FakeServer());
        ASSERT_NE(galaxy->net.port, 0);
        opened_urls = &urls;
        _driver_open_url_hook = [](const char* url) { opened_urls->push_back(url); };
    }
    // The order matters. The hook goes before the pointer it writes through, the mod is shut down
    // while the game still exists, and the game goes before the servers its client talks to. ENet
    // comes last because the servers' deinit() still uses it.
    void TearDown() override {
        _driver_open_url_hook = nullptr;
        opened_urls = nullptr;
        mods_deinit(*game);
        delete game->chat;
        game->chat = nullptr;
        game->view.unregister_states();
        game.reset();
        galaxy.reset();
        arena.reset();
        driver_deinit();
        enet_deinitialize();
    }

    // The play menu's start of the online client, pointed at the galaxy server (or at port).
    void start(int port = 0) {
        // start() may run more than once in a test: the tests with a table of cases call it for
        // each case, and mods_restart() then begins again with a fresh client on the same Game.
        game->mod_select.path = driver_data_fname("mod_play.lua");
        game->mod_select.builtin = 1;
        var extra(4, 0);
        extra["host"] = var("127.0.0.1");
        // A port of 0 stands for the galaxy server's own port. The number is handed over as text,
        // like the other start values.
        extra["port"] = var(std::to_string(port ? port : galaxy->net.port));
        extra["token"] = var("");
        mods_restart(*game, 1, extra);
        ASSERT_NE(game->runner, nullptr);
        ASSERT_TRUE(game->runner->is_okay());
    }

    // Frames of the client (network, the mod's frame, its state onto the screens) and service of
    // the servers, until done() or three seconds.
    bool pump(const std::function<bool()>& done) {
        // A frame runs before done() is asked, so done() sees the result of at least one frame,
        // even when it holds from the start. It is called again after each further frame, which
        // lets callers put side work into it, such as serving a second client.
        const auto until = Clock::now() + std::chrono::seconds(3);
        while (Clock::now() < until) {
            frame();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // The client's network comes first, so the mod's frame works on what has just arrived, and
    // mods_loop() then carries the params onto the screens and the world. The servers are served
    // last and can pick up what the client sent in this same frame.
    void frame() {
        game_client_loop(*game);
        if (game->runner) game->runner->loop(1.0f / 60);
        mods_loop(*game);
        // The arena exists only in tests that create it, and it may appear halfway through one. It
        // is looked up afresh on each call, so a server made between two frames is served from the
        // next one on.
        for (FakeServer* s : {galaxy.get(), arena.get()}) {
            if (!s) continue;
            s->net.loop(0);
            NetMessage m;
            while (s->net.poll(&m)) s->got.push_back(m);
        }
    }
    // Lets a few round trips pass, for checking that nothing more arrives.
    void settle() {
        // Thirty rounds with a sleep of 2 ms make at least 60 ms. Tests use this after the
        // expected messages have come, so that an unwanted extra one has time to arrive and spoil
        // the comparison.
        for (int k = 0; k < 30; k++) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // "vinfo" is the last of the four hellos, so once it is heard the other three are in too. The
    // peer count is checked as well because the history keeps the "vinfo" of a connection that has
    // since closed.
    bool connected_to(FakeServer& s) {
        return pump([&] { return s.net.count_peers() > 0 && s.heard("vinfo=" + param("vinfo")); });
    }
    // A message from the server, handled by the client once it arrives.
    bool server_says(FakeServer& s, const std::string& type, const std::string& data, const std::function<bool()>& done) {
        // A done() that is simply true ends the wait after one frame, which need not be enough for
        // the message to be handled. Callers that have nothing to watch for follow up with
        // settle().
        s.say(type, data);
        return pump(done);
    }
    // The event goes straight to the mod without passing the network, so changes to params can be
    // checked on the next line. Only what the client sends to a server as a result needs a pump().
    void send_event(const std::string& type, const std::string& value) {
        var e(4, 0);
        e["type"] = var(type);
        e["value"] = var(value);
        mods_event(*game, e);
    }
    // x and y are world coordinates, the same as the stars' and buttons' positions. The name of
    // the button under the pointer goes into "value", so a test that presses a button passes both
    // its position and its name.
    void pointer(const char* type, float x, float y, float dx = 0, float dy = 0, const char* button = "", int b = 1) {
        var e(4, 0);
        e["type"] = var(type);
        e["value"] = var(button);
        e["x"] = var(x);
        e["y"] = var(y);
        e["dx"] = var(dx);
        e["dy"] = var(dy);
        e["n"] = var(0);
        e["b"] = var(b);
        mods_event(*game, e);
    }
    std::string param(const char* name) { return game->mods ? game->mods->params[name].__str__() : std::string("?"); }
    // The expression is evaluated inside the client's own Lua state, and a failure to compile or
    // run gives "error", not "nil". A check that GAME.retry.wait is "nil" therefore fails if
    // GAME.retry itself is missing, since indexing nil is an error in Lua.
    std::string lua(const std::string& expression) {
        // The cast is unchecked, so this may be called only after start() has put a Lua runner in
        // place.
        lua_State* L = static_cast<ModsLua*>(game->runner)->L;
        std::string code = "return tostring(" + expression + ")";
        std::string out = "error";
        if (luaL_loadbufferx(L, code.data(), code.size(), "test", "t") == 0 && lua_pcallk(L, 0, 1, 0, 0, nullptr) == 0)
            out = lua_tostring(L, -1);
        lua_settop(L, 0);
        return out;
    }
    size_t said_count(FakeServer& s) { return s.said().size(); }
    std::vector<std::string> said_since(FakeServer& s, size_t from) {
        std::vector<std::string> all = s.said();
        // The min() keeps the first iterator inside the list when from is larger than the number
        // of lines, for instance after a test has cleared got. The result is then empty.
        return std::vector<std::string>(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
    }
    // The live planets of the world as "x,y".
    std::vector<std::string> planets() {
        std::vector<std::string> out;
        Orvane& world = game->world;
        // Slot 0 is skipped and high_water is one past the last slot looked at. The names come out
        // in slot order, so the expected lists in the tests depend on the order in which the map
        // creates its stars. Rounding turns a position of -100.0 into "-100".
        for (int n = 1; n < world.high_water && n < ORVANE_ITEMS; n++) {
            const Item& item = world.items[n];
            if (item.in_use == 1 && item.has_planet)
                out.push_back(std::to_string(std::lround(item.position_x)) + "," + std::to_string(std::lround(item.position_y)));
        }
        return out;
    }
    // The pointer leads into the world's own item table and stays meaningful only while that
    // button lives. Read what you need from it before a new focus drops the buttons.
    const Item* button_named(const std::string& name) {
        Orvane& world = game->world;
        for (int n = 1; n < world.high_water && n < ORVANE_ITEMS; n++) {
            const Item& item = world.items[n];
            if (item.in_use == 1 && item.has_button && name == item.button_name) return &item;
        }
        return nullptr;
    }
    std::vector<std::string> chat_lines() {
        std::vector<std::string> out;
        // No chat exists until something has made one, and an empty list lets callers use 0 as the
        // count to start from. Calls of back() on the result need a line to be there already.
        if (!game->chat) return out;
        for (const ChatLine& line : game->chat->lines) {
            // The text colour is written as six hex digits and the background as a decimal number:
            // colour 16711680 on background 255 gives "ff0000/255 " before the text.
            char color[16];
            snprintf(color, sizeof(color), "%06x", static_cast<unsigned>(line.color));
            out.push_back(std::string(color) + "/" + std::to_string(line.bg) + " " + line.text);
        }
        return out;
    }

    // As a member this is built before SetUp() starts the driver, and it is destroyed after
    // TearDown() has shut the driver down.
    TempAppData appdata{"modplay"};
    std::unique_ptr<Game> game;
    std::unique_ptr<FakeServer> galaxy;
    std::unique_ptr<FakeServer> arena;
    std::vector<std::string> urls;
};

// ---------------------------------------------------------------- the start

TEST_F(ModPlayTest, JoinsTheGalaxyWithTheFourHellosThenTheFrameValues) {
    // The tab inside the save shows that the data travels unchanged. It has to be stored before
    // start(), because the cookie goes out among the first hellos.
    const std::string save = "saved\tcookie";
    driver_cloud_save("mod_play.bin", save.data(), static_cast<int>(save.size()));
    start();
    EXPECT_EQ(param("tab"), "play");
    ASSERT_TRUE(connected_to(*galaxy));
    std::vector<std::string> said = galaxy->said();
    ASSERT_GE(said.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(said.begin(), said.begin() + 4),
              (std::vector<std::string>{"opts=standard", "cookie=" + save, "session=", "vinfo=" + param("vinfo")}));
    // "ads:ready" is the second of the two frame values, so waiting for it also covers
    // "chat:enabled". The exact comparison below would fail if either had been sent twice by then.
    ASSERT_TRUE(pump([&] { return galaxy->heard("ads:ready="); }));
    EXPECT_EQ(said_since(*galaxy, 4), (std::vector<std::string>{"chat:enabled=", "ads:ready="}))
        << "both frame values go once, before either changes";

    // Only a change sends them again, both of them.
    settle();
    // Four hellos and two frame values make 6. Each change below adds the pair again, even though
    // one value moved, so the count goes to 8 and then to 10.
    EXPECT_EQ(said_count(*galaxy), 6u);
    game->mods->param_set("chat_enabled", var(1));
    ASSERT_TRUE(pump([&] { return said_count(*galaxy) >= 8; }));
    EXPECT_EQ(said_since(*galaxy, 6), (std::vector<std::string>{"chat:enabled=1", "ads:ready="}));
    game->mods->param_set("ads:ready", var("yes"));
    ASSERT_TRUE(pump([&] { return said_count(*galaxy) >= 10; }));
    EXPECT_EQ(said_since(*galaxy, 8), (std::vector<std::string>{"chat:enabled=1", "ads:ready=yes"}));

    // The save data and the session text go where the server asks.
    ASSERT_TRUE(server_says(*galaxy, "cookie:set", "fresh", [&] { return driver_cloud_load("mod_play.bin") == "fresh"; }));
    // The answer has to carry "fresh", the data of the "cookie:set" just before, and not the save
    // from the start of the test.
    ASSERT_TRUE(server_says(*galaxy, "cookie:get", "", [&] { return galaxy->heard("cookie=fresh"); }));
    galaxy->say("session:set", "s-42");
    ASSERT_TRUE(server_says(*galaxy, "session:get", "", [&] { return galaxy->heard("session=s-42"); }));
}

// ---------------------------------------------------------------- state and markup

TEST_F(ModPlayTest, StateAndMarkupComeFromTheServer) {
    start();
    ASSERT_TRUE(connected_to(*galaxy));
    ASSERT_TRUE(server_says(*galaxy, "state", "lobby", [&] { return param("state") == "lobby"; }));
    EXPECT_STREQ(game->view.cur, "states_lobby");
    struct Case {
        const char* type;
        const char* param;
    } cases[] = {{"html", "html"}, {"xhtml", "xhtml"}, {"status", "status"}, {"tabs", "tabs"}};
    for (const Case& c : cases) {
        std::string markup = std::string("<p>") + c.type + " text</p>";
        EXPECT_TRUE(server_says(*galaxy, c.type, markup, [&] { return param(c.param) == markup; })) << c.type;
    }
    EXPECT_STREQ(game->world.status, "<p>status text</p>") << "the status line reaches the world";

    // A command with the waiting markup and a form field; a "/" line goes as a message.
    ASSERT_TRUE(server_says(*galaxy, "ihtml", "<p>wait</p>", [&] { return true; }));
    // No param shows that the waiting markup has arrived, and the wait above ended after a single
    // frame, so these extra frames give the message time to be handled before the click that needs
    // it.
    settle();
    game->mods->param_set("html", var("<table><tr><td><input type='text' name='who' value='Bob'/></td></tr></table>"));
    ASSERT_EQ(game->mods->gui_get("who").__str__(), "Bob");
    size_t before = said_count(*galaxy);
    // The "*" sends a command to the server, the "!" puts up the waiting markup at once, and the
    // tab parts the message type from its data. Both {$who} are replaced by the field's text, so
    // the server gets type "find" with "name=Bob&again=Bob".
    send_event("onclick", "*!find\tname={$who}&again={$who}");
    EXPECT_EQ(param("html"), "<p>wait</p>");
    // Without "!" and without a tab the command is only a type, and its data is empty.
    send_event("onclick", "*plain");
    ASSERT_TRUE(pump([&] { return said_count(*galaxy) >= before + 2; }));
    EXPECT_EQ(said_since(*galaxy, before), (std::vector<std::string>{"find=name=Bob&again=Bob", "plain="}));

    ASSERT_TRUE(server_says(*galaxy, "state", "play", [&] { return param("state") == "play"; }));
    game->mods->param_set("html", var("<table><tr><td><input type='text' name='who' value='Bob'/></td></tr></table>"));
    // The state is changed on the client's side alone, so that the return to the server's "play"
    // after the line is sent can be seen.
    game->mods->param_set("state", var("tabs"));
    before = said_count(*galaxy);
    // A name with no matching field is replaced by nothing, so "/w {$who} {$nobody}hi" reaches the
    // server as "/w Bob hi". The leading "/" makes it a "message" and not a command type.
    send_event("onchange", "/w {$who} {$nobody}hi");
    EXPECT_EQ(param("state"), "play") << "back to the server's state";
    ASSERT_TRUE(pump([&] { return said_count(*galaxy) > before; }));
    EXPECT_EQ(said_since(*galaxy, before), std::vector<std::string>{"message=/w Bob hi"});
}

// What "back" does depends on the state. In play the server is asked with "stack:back", in the
// pause the client returns to the server's state by itself, and in the lobby nothing is sent.
TEST_F(ModPlayTest, BackPauseAndResume) {
    start();
    ASSERT_TRUE(connected_to(*galaxy));
    ASSERT_TRUE(server_says(*galaxy, "state", "play", [&] { return param("state") == "play"; }));
    size_t before = said_count(*galaxy);
    send_event("back", "");
    ASSERT_TRUE(pump([&] { return said_count(*galaxy) > before; }));
    EXPECT_EQ(said_since(*galaxy, before), std::vector<std::string>{"stack:back="});

    send_event("pause", "");
    EXPECT_EQ(param("state"), "pause");
    EXPECT_STREQ(game->view.cur, "states_pause");
    send_event("back", "");
    EXPECT_EQ(param("state"), "play") << "back from the pause returns to the server's state";
    send_event("pause", "");
    send_event("onclick", "resume");
    EXPECT_EQ(param("state"), "play");

    ASSERT_TRUE(server_says(*galaxy, "state", "lobby", [&] { return param("state") == "lobby"; }));
    before = said_count(*galaxy);
    send_event("back", "");
    send_event("suspend", "");
    send_event("resume", "");
    ASSERT_TRUE(pump([&] { return said_count(*galaxy) >= before + 2; }));
    // The wait above ends with the second message. A "stack:back" still on its way would be missed
    // without these frames, and the comparison is there to show that none comes.
    settle();
    EXPECT_EQ(said_since(*galaxy, before), (std::vector<std::string>{"suspend=", "resume="}))
        << "no stack:back from the lobby";
}

// ---------------------------------------------------------------- chat

TEST_F(ModPlayTest, ChatLinesAndThePingOnThePlayersName) {
    start();
    ASSERT_TRUE(connected_to(*galaxy));
    game->mods->param_set("chat_enabled", var(1));
    struct Case {
        const char* json;
        const char* line;  // as chat_lines() shows it
        bool ping;
    } cases[] = {
        {R"({"uid":"u-bob","value":"hi ANN!","color":16711680,"bgcolor":255})", "ff0000/255 hi ANN!", true},
        {R"({"uid":"u-bob","value":"hi all","color":65280})", "00ff00/0 hi all", false},
        {R"({"uid":"u-ann","value":"I am Ann","color":255})", "0000ff/0 I am Ann", false},
        {R"({"uid":"u-bob","value":"annie?","color":1})", "000001/0 annie?", true},
    };
    for (const Case& c : cases) {
        // Clearing the sounds for each case makes the count below speak of this line alone; a ping
        // from the case before would otherwise still be in the list.
        game->audio.sounds.clear();
        size_t before = chat_lines().size();
        ASSERT_TRUE(server_says(*galaxy, "chat", c.json, [&] { return chat_lines().size() > before; })) << c.json;
        EXPECT_EQ(chat_lines().back(), c.line);
        EXPECT_EQ(game->audio.sounds.count("sfx-ping"), c.ping ? 1u : 0u) << c.json;
    }
    // With the chat hidden there is no ping.
    game->mods->param_set("chat_enabled", var(0));
    game->audio.sounds.clear();
    size_t before = chat_lines().size();
    ASSERT_TRUE(server_says(*galaxy, "chat", R"({"uid":"u-bob","value":"ann","color":1})",
                            [&] { return chat_lines().size() > before; }));
    EXPECT_TRUE(game->audio.sounds.empty());

    // A "message" from the server carries plain text with no colour of its own. It shows in 555555
    // on background 0, and other tests use that exact line to see that a message has been handled.
    ASSERT_TRUE(server_says(*galaxy, "message", "Welcome", [&] { return chat_lines().back() == "555555/0 Welcome"; }));
    ASSERT_TRUE(server_says(*galaxy, "keywords", R"(["glhf","gg"])",
                            [&] { return game->chat->keywords == std::vector<std::string>{"glhf", "gg"}; }));
    ASSERT_TRUE(server_says(*galaxy, "sound", "sfx-hit", [&] { return game->audio.sounds.count("sfx-hit") == 1; }));

    // The player's own lines show only once the colour is known.
    before = chat_lines().size();
    send_event("message", "early");
    EXPECT_EQ(chat_lines().size(), before);
    // 4660 is 0x1234, so the player's own lines below begin with "001234/0".
    ASSERT_TRUE(server_says(*galaxy, "color", "4660", [&] { return lua("GAME.color") == "4660"; }));
    // "/me" and ".me" turn the line into an action, while other lines that begin with "/" or "."
    // show nothing locally. A lone "m" or "T" before a space hides the line as well, but "mbob"
    // has no space there and is ordinary chat. Spaces at the ends are trimmed, and a blank line
    // shows nothing.
    struct Own {
        const char* typed;
        const char* shown;  // null: nothing shown
    } own[] = {
        {"  hello there  ", "001234/0 <Ann> hello there"},
        {"/me waves", "001234/0 Ann waves"},
        {".me nods", "001234/0 Ann nods"},
        {"/kick bob", nullptr},
        {".who", nullptr},
        {"m bob hi", nullptr},
        {"T team only", nullptr},
        {"   ", nullptr},
        {"mbob", "001234/0 <Ann> mbob"},
    };
    for (const Own& o : own) {
        before = chat_lines().size();
        send_event("message", o.typed);
        if (o.shown) {
            // This has to stop the test on failure: back() on the next line would otherwise read
            // an older line, or none.
            ASSERT_EQ(chat_lines().size(), before + 1) << o.typed;
            EXPECT_EQ(chat_lines().back(), o.shown);
        } else {
            EXPECT_EQ(chat_lines().size(), before) << o.typed;
        }
    }
}

// ---------------------------------------------------------------- joining game servers

TEST_F(ModPlayTest, JoinAGameServerAndLeaveBackToTheGalaxy) {
    start();
    ASSERT_TRUE(connected_to(*galaxy));
    ASSERT_TRUE(server_says(*galaxy, "color", "255", [&] { return lua("GAME.color") == "255"; }));
    galaxy->say("status", "galaxy status");
    ASSERT_TRUE(server_says(*galaxy, "html", "<p>galaxy</p>", [&] { return param("html") == "<p>galaxy</p>"; }));

    // The second server is made only now, and frame() serves it from its next call on.
    arena.reset(new FakeServer());
    std::string where = R"({"host":"127.0.0.1","port":)" + std::to_string(arena->net.port) +
                        R"(,"token":"","request":"duel 3"})";
    galaxy->say("join", where);
    ASSERT_TRUE(pump([&] { return arena->heard("ads:ready="); }));
    // The hellos are the same four as for the galaxy. The text of "request" follows them and comes
    // before the two frame values, and a join without a request leaves that line out.
    EXPECT_EQ(arena->said(), (std::vector<std::string>{"opts=standard", "cookie=", "session=", "vinfo=" + param("vinfo"),
                                                       "request=duel 3", "chat:enabled=", "ads:ready="}));
    // A join wipes what the last server had set. Status, markup and colour were all filled above,
    // so finding them empty here shows that they were really cleared.
    EXPECT_EQ(param("status"), "");
    EXPECT_EQ(param("html"), "");
    EXPECT_EQ(lua("GAME.color"), "nil");
    EXPECT_TRUE(pump([&] { return galaxy->net.count_peers() == 0; })) << "the galaxy connection is closed";

    // A click on leave goes back to the galaxy with the four hellos.
    size_t before = said_count(*galaxy);
    send_event("onclick", "leave");
    // The galaxy's history still holds the hellos of the first connection, so four more lines are
    // awaited, counted from before the click.
    ASSERT_TRUE(pump([&] { return said_count(*galaxy) >= before + 4; }));
    EXPECT_EQ(said_since(*galaxy, before)[3], "vinfo=" + param("vinfo"));
    EXPECT_EQ(game->mods->params["quit"].__type__(), 5);
    EXPECT_FALSE(game->mods->params["quit"].__bool__()) << "quit is set false";

    // A join: click with the pieces of its value; then a quit request leaves the game server.
    arena->got.clear();
    // The value is taken apart at the colons into host, port, token and request, here "tok" and
    // "again". The arena's history was cleared just before, so the request heard must belong to
    // this second join.
    send_event("onclick", "join:127.0.0.1:" + std::to_string(arena->net.port) + ":tok:again");
    ASSERT_TRUE(pump([&] { return arena->heard("request=again"); }));
    game->mods->param_set("state", var("play"));
    before = said_count(*galaxy);
    // A quit request is a param and an event together. On a game server the client sets the param
    // back to false and joins the galaxy again; the same request made in the galaxy, further down,
    // ends in the state "quit".
    game->mods->param_set("quit", var(true));
    send_event("quit", "");
    EXPECT_FALSE(game->mods->params["quit"].__bool__()) << "the client takes the request over";
    ASSERT_TRUE(pump([&] { return said_count(*galaxy) >= before + 4; }));

    // In the galaxy a quit request leaves the client.
    game->mods->param_set("quit", var(true));
    send_event("quit", "");
    EXPECT_EQ(param("state"), "quit");
}

// The server's text is shown with its markup characters escaped. After an error a lost connection
// and a click on leave both have to do nothing, so the notice stays until the player takes the way
// back.
TEST_F(ModPlayTest, AnErrorIsShownAsTextAndStopsReconnecting) {
    start();
    ASSERT_TRUE(connected_to(*galaxy));
    ASSERT_TRUE(server_says(*galaxy, "state", "play", [&] { return param("state") == "play"; }));
    ASSERT_TRUE(server_says(*galaxy, "error", "<b>banned</b> & 'gone'", [&] { return param("state") == "menu"; }));
    const std::string shown = param("html");
    EXPECT_NE(shown.find("<p>&lt;b&gt;banned&lt;/b&gt; &amp; &#39;gone&#39;</p>"), std::string::npos) << shown;
    EXPECT_NE(shown.find("onclick='client:back'"), std::string::npos) << "the way back: " << shown;
    size_t before = said_count(*galaxy);
    send_event("disconnect", "");  // not a net: event: nothing
    var e(4, 0);
    e["type"] = var("net:disconnect");
    e["value"] = var("");
    mods_event(*game, e);
    send_event("onclick", "leave");
    settle();
    EXPECT_EQ(param("state"), "menu");
    EXPECT_EQ(param("html"), shown);
    EXPECT_EQ(said_count(*galaxy), before) << "no new hellos";
    send_event("onclick", "client:back");
    EXPECT_EQ(param("state"), "quit");
}

// A server with no room turns the player away before its hellos: the player reads why, and the
// client does not try again.
TEST_F(ModPlayTest, AFullServerIsReadAsFullAndNotTriedAgain) {
    // With a single seat, the first client has to hold it before the client under test starts.
    galaxy->net.limits.players = 1;
    NetClient first;
    first.init("127.0.0.1", galaxy->net.port, "u-first", "First", "");
    first.open();
    // The first client is not part of frame(), so it needs its own service in each round to finish
    // its join and keep its connection alive. What it receives is read and thrown away.
    auto serve_first = [&] {
        first.loop(0);
        NetMessage m;
        while (first.poll(&m)) {
        }
    };
    ASSERT_TRUE(pump([&] {
        serve_first();
        // The server knows the name only once the join has gone through, so this is the sign that
        // the seat is taken. Starting the other client earlier would let the two race for it.
        return galaxy->net.get_name("u-first") == "First";
    }));
    start();
    ASSERT_TRUE(pump([&] {
        serve_first();
        return param("html").find("The server is full.") != std::string::npos;
    })) << param("html");
    EXPECT_EQ(param("state"), "menu");
    // A hundred rounds with a sleep of 5 ms make at least half a second, time for a quick retry to
    // show itself.
    for (int k = 0; k < 100; k++) {
        frame();
        serve_first();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    int joins = 0;
    // This reads got directly because said() leaves the joins out. The comparison adds 1 for each
    // "join" and 0 for the rest.
    for (const NetMessage& m : galaxy->got) joins += m.type == "join";
    EXPECT_EQ(joins, 1) << "only the first player's";
    EXPECT_TRUE(galaxy->said().empty()) << "no hellos from the player turned away";
    EXPECT_NE(param("html").find("The server is full."), std::string::npos) << param("html");
    first.deinit();
}

// A refusal the player can do nothing about, before the handshake (a server of another version
// says goodbye at once) or after it (the address holds all it may), is shown once: nothing joins
// again behind it, so the notice never gives way to another "Connecting".
TEST_F(ModPlayTest, ARefusalIsShownOnceAndNothingJoinsAgain) {
    // old_server chooses who refuses: a bare ENet host that says goodbye at once, or the galaxy
    // server with its limit per address used up. The line is what the player must then read.
    struct Case {
        const char* label;
        bool old_server;
        std::string line;
    } cases[] = {
        {"a server of another version", true,
         "incompatible server v" + std::to_string(NET_PROTOCOL_VERSION - 1) + " (you have v" +
             std::to_string(NET_PROTOCOL_VERSION) + ")"},
        {"the address's cap", false, "Too many connections from your address."},
    };
    for (const Case& c : cases) {
        ENetHost* old = nullptr;
        int connects = 0;
        NetClient first;
        if (c.old_server) {
            ENetAddress any;
            any.host = ENET_HOST_ANY;
            any.port = 0;
            // Port 0 again asks for a free port, and ENet stores the one it got in the host's
            // address, from where start() takes it below.
            old = enet_host_create(&any, 8, 1, 0, 0);
            ASSERT_NE(old, nullptr);
            // ENet throws away a compressed datagram when the receiving host has no coder for it,
            // so this bare host is given the same range coder as the engine's endpoints.
            enet_host_compress_with_range_coder(old);
        } else {
            galaxy->net.limits.per_address = 1;
            first.init("127.0.0.1", galaxy->net.port, "u-first", "First", "");
            first.open();
        }
        // The other servers of the case: the old one's goodbyes, the first player's frames.
        auto serve = [&] {
            ENetEvent event;
            while (old && enet_host_service(old, &event, 0) > 0) {
                if (event.type == ENET_EVENT_TYPE_CONNECT) {
                    connects++;
                    // ENet hands this number to the other side with the disconnect. The client
                    // reads it as the server's version, which is how one less than its own ends up
                    // in the expected line.
                    enet_peer_disconnect(event.peer, NET_PROTOCOL_VERSION - 1);
                }
                // A received packet belongs to whoever serviced the host and has to be destroyed
                // there.
                if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
            }
            if (first.opened) {
                first.loop(0);
                NetMessage m;
                while (first.poll(&m)) {
                }
            }
        };
        if (!c.old_server) {
            ASSERT_TRUE(pump([&] {
                serve();
                return galaxy->net.get_name("u-first") == "First";
            })) << c.label;
        }
        start(old ? old->address.port : 0);
        std::vector<std::string> shown;  // the markup each time it changed
        // This runs after each frame and notes the markup only when it differs from the last one
        // noted. A notice that gave way to "Connecting" and came back would leave extra entries.
        auto watch = [&] {
            serve();
            if (shown.empty() || shown.back() != param("html")) shown.push_back(param("html"));
        };
        ASSERT_TRUE(pump([&] {
            watch();
            return param("html").find(c.line) != std::string::npos;
        })) << c.label << ": " << param("html");
        // Longer than the first two quiet retries would wait.
        const auto until = Clock::now() + std::chrono::milliseconds(1500);
        while (Clock::now() < until) {
            frame();
            watch();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // at is the first entry that holds the notice, and the notice must also be the last entry.
        // With a "Connecting" line and then the notice, at is 1 and the size is 2; a later change
        // would make the size 3.
        size_t at = 0;
        while (at < shown.size() && shown[at].find(c.line) == std::string::npos) at++;
        ASSERT_LT(at, shown.size()) << c.label;
        EXPECT_EQ(shown.size(), at + 1) << c.label << ": the notice stays, last shown " << shown.back();
        EXPECT_EQ(param("state"), "menu") << c.label;
        // An unset wait means that no retry is planned, which covers one that would come after the
        // time watched here.
        EXPECT_EQ(lua("GAME.retry.wait"), "nil") << c.label;
        if (c.old_server) {
            EXPECT_EQ(connects, 1) << c.label;
        } else {
            EXPECT_TRUE(galaxy->said().empty()) << c.label << ": no hellos from the player turned away";
        }
        send_event("onclick", "client:back");
        EXPECT_EQ(param("state"), "quit") << c.label;
        // Both extra endpoints are local to this case and have to be closed here, before the next
        // case opens its own and before TearDown shuts ENet down.
        if (old) enet_host_destroy(old);
        if (first.opened) first.deinit();
    }
}

// While a join is under way the player reads where to; a galaxy that never answered, or a
// connection lost, is said in a line with the way back, and nothing joins again. A join turned away
// at once is tried again behind the same line.
TEST_F(ModPlayTest, JoiningIsSaidAndAFailedOrLostConnectionLeadsBack) {
    // Two clocks measure the join, the frames' time and the wall clock, and 31 s on either is
    // enough to give up: the second case has just 0.5 s of frames. Only the last case is short on
    // both, so it is tried again and no state is expected to change, hence the null.
    struct Case {
        const char* label;
        bool connect;      // the handshake is done before the connection goes
        double waited;     // seconds of frames since the join when it goes
        int wall;          // seconds of the wall clock since the join then
        const char* line;  // what the player reads then, before the server's address
        const char* state;
    } cases[] = {
        {"no answer for 31 s", false, 31, 31, "Could not connect to ", "menu"},
        {"no answer for 31 s of few, slow frames", false, 0.5, 31, "Could not connect to ", "menu"},
        {"lost after the handshake", true, 1, 1, "Lost the connection to ", "menu"},
        {"turned away at once", false, 0.5, 0, "Connecting to ", nullptr},
    };
    for (const Case& c : cases) {
        start();
        const std::string where = "127.0.0.1:" + std::to_string(galaxy->net.port);
        EXPECT_NE(param("html").find("Connecting to " + where + " ..."), std::string::npos) << c.label << param("html");
        if (c.connect) {
            ASSERT_TRUE(connected_to(*galaxy)) << c.label;
            EXPECT_TRUE(pump([&] { return param("html").empty(); })) << c.label << ": the line goes once in";
        }
        // lua() takes an expression, so the two assignments are wrapped in a function that is
        // called on the spot. They move the start of the join into the past, which spares the test
        // a real wait of 31 s.
        lua("(function() GAME.retry.since = " + std::to_string(c.waited) + " GAME.retry.joined_at = os.time() - " +
            std::to_string(c.wall) + " end)()");
        std::string state = param("state");
        // No connection is really dropped. The client is just told that one was, so the outcome
        // depends on the two times set above and on whether its handshake was done.
        send_event("net:disconnect", "");
        EXPECT_NE(param("html").find(c.line + where), std::string::npos) << c.label << ": " << param("html");
        EXPECT_EQ(param("state"), c.state ? c.state : state) << c.label;
        if (!c.state) {
            // One planned retry counts as tries 1. There is no notice to leave in this case, so
            // the way back is not tested for it.
            EXPECT_EQ(lua("GAME.retry.tries"), "1") << c.label;
            continue;
        }
        EXPECT_EQ(lua("GAME.retry.wait"), "nil") << c.label << ": nothing joins again";
        EXPECT_NE(param("html").find("onclick='client:back'"), std::string::npos) << c.label;
        send_event("onclick", "client:back");
        EXPECT_EQ(param("state"), "quit") << c.label;
    }
}

// The screen of the menu state never runs the client's frame, which the retry and the time-out
// need: while a join is under way its line shows in the dialog state, Escape's resume keeps it
// there, and once in, the screen from before the join comes back until the server names another.
TEST_F(ModPlayTest, AJoinUnderWayShowsOnTheDialogScreenAndGivesTheScreenBackOnceIn) {
    start();
    // The state is checked before a single frame has run, so the line has to be up as soon as the
    // client starts.
    EXPECT_EQ(param("state"), "dialog");
    EXPECT_STREQ(game->view.cur, "states_dialog");
    send_event("onclick", "resume");
    EXPECT_EQ(param("state"), "dialog") << "Escape does not hide the join";
    ASSERT_TRUE(connected_to(*galaxy));
    // "menu" is the state from before the join, since the server has named none yet. It comes back
    // together with the clearing of the line.
    EXPECT_TRUE(pump([&] { return param("state") == "menu" && param("html").empty(); })) << param("state");
    ASSERT_TRUE(server_says(*galaxy, "state", "tabs", [&] { return param("state") == "tabs"; }));

    // A join to a game server the galaxy names: the same line, then the galaxy's screen again.
    arena.reset(new FakeServer());
    galaxy->say("join", R"({"host":"127.0.0.1","port":)" + std::to_string(arena->net.port) + R"(,"token":""})");
    ASSERT_TRUE(pump([&] { return param("state") == "dialog"; }));
    EXPECT_NE(param("html").find("Connecting to 127.0.0.1:" + std::to_string(arena->net.port)), std::string::npos);
    ASSERT_TRUE(connected_to(*arena));
    // The arena names no state of its own, so the "tabs" set by the galaxy has to be remembered
    // across the join and put back.
    EXPECT_TRUE(pump([&] { return param("state") == "tabs"; })) << param("state");
}

// ---------------------------------------------------------------- names and links from the server

TEST_F(ModPlayTest, ServerLinksAndNamesGoThroughTheEnginesChecks) {
    start();
    ASSERT_TRUE(connected_to(*galaxy));
    ASSERT_TRUE(server_says(*galaxy, "state", "lobby", [&] { return param("state") == "lobby"; }));
    settle();
    size_t before = said_count(*galaxy);
    testing::internal::CaptureStdout();
    // None of these may change the screen, send anything or reach the browser call. They include a
    // state with no screen, a screen's full name, schemes in upper and lower case, "httpx", which
    // merely begins like a web scheme, and a text with a link further in.
    for (const char* link : {"state:no_such_screen", "state:menus_main", "file:///etc/passwd", "FILE:/tmp/x",
                             "javascript:alert(1)", "httpx://evil", "xdg-open http://a"}) {
        send_event("onclick", link);
        EXPECT_EQ(param("state"), "lobby") << link;
        EXPECT_STREQ(game->view.cur, "states_lobby") << link;
    }
    std::string out = testing::internal::GetCapturedStdout();
    // Two separate signs are checked: the driver's "weblink" output, captured above, and the urls
    // that the hook collects.
    EXPECT_EQ(out.find("weblink"), std::string::npos) << "no link reached the browser call: " << out;
    EXPECT_TRUE(urls.empty());
    settle();
    EXPECT_EQ(said_count(*galaxy), before);

    send_event("onclick", "https://example.org/clan?id=7");
    // The scheme is compared without regard to case, and the address is passed on exactly as the
    // server wrote it.
    send_event("onclick", "HTTP://example.org/");
    EXPECT_EQ(urls, (std::vector<std::string>{"https://example.org/clan?id=7", "HTTP://example.org/"}));

    // A state the engine has no screen for moves no screen.
    ASSERT_TRUE(server_says(*galaxy, "state", "no_such_screen", [&] { return param("state") == "no_such_screen"; }));
    EXPECT_STREQ(game->view.cur, "states_lobby");
}

TEST_F(ModPlayTest, ServerTextNeverRunsAsLua) {
    start();
    ASSERT_TRUE(connected_to(*galaxy));
    game->mods->param_set("chat_enabled", var(1));
    ASSERT_TRUE(server_says(*galaxy, "color", "1", [&] { return lua("GAME.color") == "1"; }));
    const std::string code = "GAME.pwned = true";
    // This one first closes a Lua long string of level 3, so its assignment would run if the text
    // were pasted between [===[ and ]===]. The plain code would run if the text were loaded as it
    // stands.
    const std::string closing = "]===] GAME.pwned = true --";
    for (const char* type : {"state", "html", "xhtml", "status", "tabs", "ihtml", "chat", "message", "keywords",
                             "view", "clip", "join", "module", "map:show", "sound", "music", "session:set"}) {
        for (const std::string& text : {code, closing}) {
            galaxy->say(type, text);
        }
    }
    galaxy->say("message", "last");
    // Messages arrive in order, so once "last" is the newest chat line, the ones before it have
    // been handled. It comes over the galaxy's connection, so the "join" with unreadable data
    // can't have moved the client elsewhere.
    ASSERT_TRUE(pump([&] { return !chat_lines().empty() && chat_lines().back() == "555555/0 last"; }));
    EXPECT_EQ(lua("GAME.pwned"), "nil");
    EXPECT_TRUE(game->runner->is_okay()) << "no message broke the client";
}

TEST_F(ModPlayTest, ViewClipMusicAndThePlatformCalls) {
    start();
    ASSERT_TRUE(connected_to(*galaxy));
    ASSERT_TRUE(server_says(*galaxy, "view", "[10, 20, 300, 200]", [&] { return game->world.view_w == 300.0f; }));
    EXPECT_EQ(game->world.view_x, 10.0f);
    EXPECT_EQ(game->world.view_y, 20.0f);
    EXPECT_EQ(game->world.view_h, 200.0f);
    ASSERT_TRUE(server_says(*galaxy, "clip", "[1, 2, 3, 4]", [&] { return game->world.clip_w == 3.0f; }));
    EXPECT_EQ(game->world.clip_x, 1.0f);
    EXPECT_EQ(game->world.clip_y, 2.0f);
    EXPECT_EQ(game->world.clip_h, 4.0f);
    // Anything but four numbers leaves both alone.
    for (const char* bad : {"[1, 2, 3]", "[1, 2, \"3\", 4]", "{\"x\": 1}", "7", "[1, 2, 3, 1e999]"}) {
        // The bad values are a list that is too short, a text among the numbers, an object, a bare
        // number, and 1e999, which is too large for a double. Both messages get each of them.
        galaxy->say("view", bad);
        galaxy->say("clip", bad);
    }
    // The music is said after the bad values, so its arrival shows that they have been handled and
    // that the two widths checked next are final.
    ASSERT_TRUE(server_says(*galaxy, "music", "mus-galaxy", [&] { return game->audio.music == "mus-galaxy"; }));
    EXPECT_EQ(game->world.view_w, 300.0f);
    EXPECT_EQ(game->world.clip_w, 3.0f);

    testing::internal::CaptureStdout();
    galaxy->say("ext:rank", "3");
    galaxy->say("ads:init", "banner");
    galaxy->say("ads:show", "now");
    galaxy->say("message", "done");
    bool arrived = pump([&] { return !chat_lines().empty() && chat_lines().back() == "555555/0 done"; });
    send_event("onclick", "iap");
    std::string out = testing::internal::GetCapturedStdout();
    // The result is checked only after the capture has ended. Stopping the test earlier would
    // leave standard output captured, and Google Test allows one such capture at a time.
    ASSERT_TRUE(arrived);
    for (const char* line : {"rank: cur = 3", "vevira2:ads:init banner", "vevira2:ads:show now", "IAP:USING_STEAM:BEGIN"})
        EXPECT_NE(out.find(line), std::string::npos) << line << " in " << out;
}

// ---------------------------------------------------------------- the galaxy map

const char* const MAP_DATA =
    R"({"clans_id":"7",)"
    R"("stars":"id,x,y,name,clans_id`1,-100,50,Vega,7`2,300,-200,Rigel,9`3,0,0,Sol,`4,nope,5,Bad,",)"
    R"("wars":"stars_id,attacker_id,defender_id,attacker_color,defender_color,attacker_points,defender_points,name,icon`2,7,9,16711680,255,30,10,Siege,flag1",)"
    R"("users":"id,name`u-ann,Ann",)"
    R"("clans":"id,name,icon`7,Red,flag1`9,Blue,flag2"})";

TEST_F(ModPlayTest, GalaxyMapShowFocusButtonsAndLeave) {
    start();
    ASSERT_TRUE(connected_to(*galaxy));
    ASSERT_TRUE(server_says(*galaxy, "state", "lobby", [&] { return param("state") == "lobby"; }));
    ASSERT_TRUE(server_says(*galaxy, "map:show", MAP_DATA, [&] { return planets().size() == 3; }));
    EXPECT_EQ(planets(), (std::vector<std::string>{"-100,50", "300,-200", "0,0"}))
        << "a star without a number for x is left out";
    EXPECT_EQ(param("state"), "scene");
    EXPECT_STREQ(game->view.cur, "states_scene");
    EXPECT_EQ(param("bkgr_src"), "background04");
    EXPECT_STREQ(game->world.bkgr_src, "background04");
    // The whole galaxy in view, 1.125 times its width.
    EXPECT_FLOAT_EQ(game->world.view_w, 2160.0f);
    // 2160 / 1.125 = 1920, so the galaxy reaches from -960 to 960 and a view of all of it is
    // centred on 0.
    EXPECT_FLOAT_EQ(game->world.view_x + game->world.view_w / 2, 0.0f);

    // A tap on a star focuses it: the view centres there and the server is asked for its view.
    size_t before = said_count(*galaxy);
    // The tap lies 2 units beside Rigel at 300,-200 on both axes, so it needs to be near the star
    // and not exact. The view then centres on the star and not on the tap.
    pointer("ui:down", 302, -198);
    pointer("ui:up", 302, -198);
    ASSERT_TRUE(pump([&] { return said_count(*galaxy) > before; }));
    EXPECT_EQ(said_since(*galaxy, before), std::vector<std::string>{"map:view=2"});
    EXPECT_FLOAT_EQ(game->world.view_x + game->world.view_w / 2, 300.0f);
    EXPECT_FLOAT_EQ(game->world.view_y + game->world.view_h / 2, -200.0f);

    // A drag pans and sends nothing.
    float x0 = game->world.view_x;
    before = said_count(*galaxy);
    // Moving the pointer 40 to the right takes the view 40 to the left, so the map follows the
    // finger. The silence of the drag is proved further down, where the lines counted from before
    // it are just the button's and the focus's.
    pointer("ui:down", 0, 0);
    pointer("ui:motion", 40, 0, 40, 0);
    pointer("ui:up", 40, 0);
    EXPECT_FLOAT_EQ(game->world.view_x, x0 - 40);

    // The server's buttons: an action and an item number.
    ASSERT_TRUE(server_says(*galaxy, "map:buttons", R"([{"value":"attack/2","text":"Attack"},{"value":"much-too-long-value/1"}])",
                            [&] { return button_named("attack/2") != nullptr; }));
    const Item* attack = button_named("attack/2");
    // The button's value is cut at the slash into type and data, so "attack/2" reaches the server
    // as "attack=2".
    pointer("ui:down", attack->position_x, attack->position_y, 0, 0, "attack/2");
    pointer("ui:up", attack->position_x, attack->position_y, 0, 0, "attack/2");
    // A focus named by the server has the same effect as a tap: the client asks for that star's
    // view. The wait is for two lines, the attack and this request.
    ASSERT_TRUE(server_says(*galaxy, "map:focus", "1", [&] { return said_count(*galaxy) >= before + 2; }));
    EXPECT_EQ(said_since(*galaxy, before), (std::vector<std::string>{"attack=2", "map:view=1"}));
    EXPECT_EQ(button_named("attack/2"), nullptr) << "a new focus drops the old buttons";

    // Pause and back inside the map; leaving asks the server.
    send_event("pause", "");
    // The map is a module of its own and pauses in "dialog", where the client module uses "pause".
    // Later checks use this difference to tell which module handles events.
    EXPECT_EQ(param("state"), "dialog");
    send_event("back", "");
    EXPECT_EQ(param("state"), "scene");
    send_event("pause", "");
    send_event("onclick", "resume");
    EXPECT_EQ(param("state"), "scene");
    before = said_count(*galaxy);
    send_event("onclick", "map:leave");
    game->mods->param_set("quit", var(true));
    send_event("quit", "");
    EXPECT_FALSE(game->mods->params["quit"].__bool__());
    ASSERT_TRUE(pump([&] { return said_count(*galaxy) >= before + 2; }));
    // The click and the quit request each ask once. The quit param is taken back to false, so the
    // client stays open while the server decides.
    EXPECT_EQ(said_since(*galaxy, before), (std::vector<std::string>{"map:leave=", "map:leave="}));
    EXPECT_EQ(param("state"), "scene") << "the map stays until the server ends it";

    // The server ends the map: back to the client with its state and a clean world.
    game->mods->param_set("status", var("x"));
    // The return to "lobby" shows that the client kept the server's state while the map had its
    // own. Status and markup left over from the map are wiped.
    ASSERT_TRUE(server_says(*galaxy, "map:cleanup", "", [&] { return param("state") == "lobby"; }));
    EXPECT_TRUE(planets().empty());
    EXPECT_EQ(param("status"), "");
    EXPECT_EQ(param("html"), "");
    send_event("pause", "");
    EXPECT_EQ(param("state"), "pause") << "the client's own pause again";
}

TEST_F(ModPlayTest, MapGotoAndModuleSwitch) {
    start();
    ASSERT_TRUE(connected_to(*galaxy));
    ASSERT_TRUE(server_says(*galaxy, "map:show", MAP_DATA, [&] { return planets().size() == 3; }));
    ASSERT_TRUE(server_says(*galaxy, "map:goto", "[100, 200, 600]", [&] { return game->world.view_w == 600.0f; }));
    // The three numbers are the centre and the width. The left edge is 100 - 600/2 = -200 and the
    // top is 200 - 600/2 = -100, so the view is as high as it is wide.
    EXPECT_FLOAT_EQ(game->world.view_x, 100.0f - 300.0f);
    EXPECT_FLOAT_EQ(game->world.view_y, 200.0f - 300.0f);
    // Out of the galaxy the view stops at its edge, and it never zooms in without bound.
    ASSERT_TRUE(server_says(*galaxy, "map:goto", "[5000, -5000, 1]", [&] { return game->world.view_w == 240.0f; }));
    // The width asked for, 1, is raised to 240, so the centre lies 120 from the edge of the view.
    // It is held at the galaxy's border, 5000 becoming 960 and -5000 becoming -960.
    EXPECT_FLOAT_EQ(game->world.view_x + 120.0f, 960.0f);
    EXPECT_FLOAT_EQ(game->world.view_y + 120.0f, -960.0f);

    // net:module switches to a module that exists and is not current.
    ASSERT_TRUE(server_says(*galaxy, "module", "client", [&] { return lua("GAME.current.name") == "client"; }));
    send_event("pause", "");
    EXPECT_EQ(param("state"), "pause");
    // An unknown module leaves the current one in place. There is nothing to wait for, so settle()
    // gives the message time before the check.
    ASSERT_TRUE(server_says(*galaxy, "module", "nonesuch", [&] { return true; }));
    settle();
    EXPECT_EQ(lua("GAME.current.name"), "client");
    ASSERT_TRUE(server_says(*galaxy, "module", "map", [&] { return lua("GAME.current.name") == "map"; }));
    send_event("pause", "");
    EXPECT_EQ(param("state"), "dialog");
}

// A server turns a join away before its handshake while 8 others from the same address are still
// pending; the client tries that join again shortly, and gets in once there is room.
TEST_F(ModPlayTest, AJoinTurnedAwayBeforeItsHandshakeIsTriedAgain) {
    std::vector<ENetHost*> silent;
    ENetAddress to;
    enet_address_set_host_ip(&to, "127.0.0.1");
    to.port = static_cast<enet_uint16>(galaxy->net.port);
    // These bare ENet hosts use up the pending handshakes that the server allows to one address.
    // They pass the current protocol version when connecting, so it is not the version that turns
    // them away.
    for (int k = 0; k < NET_PENDING_PER_ADDRESS; k++) {
        ENetHost* host = enet_host_create(nullptr, 1, 1, 0, 0);
        enet_host_compress_with_range_coder(host);
        enet_host_connect(host, &to, 1, NET_PROTOCOL_VERSION);
        silent.push_back(host);
    }
    // Each connects and then answers nothing, so its handshake stays pending.
    ASSERT_TRUE(pump([&] {
        // Servicing the hosts lets ENet finish its own connect, so the server counts them as
        // peers. The packets they get are dropped unanswered, and the engine's handshake stays
        // open.
        for (ENetHost* host : silent) {
            ENetEvent event;
            enet_host_service(host, &event, 0);
            if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        }
        return galaxy->net.count_peers() == NET_PENDING_PER_ADDRESS;
    }));
    start();
    // The first join has been refused and a retry is counted. The peer count below still equals
    // the limit, so the client holds no place yet.
    ASSERT_TRUE(pump([&] { return lua("GAME.retry.tries") == "1"; })) << lua("GAME.retry.tries");
    EXPECT_NE(param("state"), "quit");
    EXPECT_EQ(galaxy->net.count_peers(), NET_PENDING_PER_ADDRESS);

    // The server is given a time one full handshake period ahead, so the silent peers look late at
    // once and are dropped without a real wait.
    galaxy->net.drop_late_handshakes(driver_timer_get_ticks() + NET_HANDSHAKE_MS);
    ASSERT_TRUE(connected_to(*galaxy));
    // Getting in sets the count back to 0, so a later refusal starts counting afresh.
    EXPECT_EQ(lua("GAME.retry.tries"), "0");
    std::vector<std::string> said = galaxy->said();
    ASSERT_GE(said.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(said.begin(), said.begin() + 4),
              (std::vector<std::string>{"opts=standard", "cookie=", "session=", "vinfo=" + param("vinfo")}))
        << "the server that let it in hears the four hellos once";
    // The hosts were created by hand and have to go before TearDown shuts ENet down.
    for (ENetHost* host : silent) enet_host_destroy(host);
}

}  // namespace
