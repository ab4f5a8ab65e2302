// A mod's reach beyond its world: hosting and joining, message routing, the world reset, the poke
// client, chat lines and keywords, the Lua functions over them, the client and server starts with
// their secrets, and the per-frame loops that turn messages into "net:" events.
#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <string>
#include <vector>

#include "chat.h"
#include "game_client.h"
#include "game_server.h"
#include "game_web.h"
#include "mods_misc.h"
#include "mods_runner_fixture.h"
#include "net_client.h"
#include "net_server.h"
#include "orvane_client.h"
#include "orvane_server.h"

namespace {

// The mod writes every event it gets into a list of "type|uid|value|name" texts.
const char* const RECORDING_MOD = R"lua(
got = {}
function _init() end
function _loop(dt) end
function _event(e)
    got[#got + 1] = tostring(e.type) .. "|" .. tostring(e.uid) .. "|" .. tostring(e.value) .. "|" .. tostring(e.name)
    if e.type == "net:rehost" then ov_net_host(0) end
    if e.type == "net:rejoin_me" then ov_net_join("127.0.0.1", 9) end
end
)lua";

// Tests on this fixture run one game with the recording mod loaded and mostly put bare Net objects
// in game->server or game->client. Such an endpoint just collects queued messages in outgoing, and
// receive() fills its incoming queue, so routing and loops can be checked without a peer.
class ModsNetTest : public ModsRunnerTest {
protected:
    // The state starts as "menu", one of those in which the client loop sends no ping, so tests
    // that count messages see only their own. The timers are reset because they live outside the
    // fixture and would carry the last test's send times into this one.
    void SetUp() override {
        ModsRunnerTest::SetUp();
        ASSERT_EQ(script(RECORDING_MOD), 0);
        api->params["state"] = var("menu");
        game->headless = 1;  // no screens: the state table is not under test here
        _orvane_client_timer_reset();
        _orvane_server_timer_reset();
    }
    // The mods go first, while the game they act on is still whole. The chat pointer is cleared
    // after the delete so that the base teardown cannot meet a dangling one.
    void TearDown() override {
        mods_deinit(*game);
        delete game->chat;
        game->chat = nullptr;
        ModsRunnerTest::TearDown();
    }
    // Reads the mod's list one entry at a time through eval, with Lua indices from 1 to #got.
    // Reading does not clear it: a test that runs several loops sees the events of all of them
    // added up.
    std::vector<std::string> got() {
        std::vector<std::string> out;
        int count = std::stoi(eval("#got"));
        for (int k = 1; k <= count; k++) out.push_back(eval("got[" + std::to_string(k) + "]"));
        return out;
    }
    // Flattens the unsent queue to "uid:type:data" texts in sending order, so one comparison
    // checks content, order and count. For instance uid "7", type "type" and data "data" give
    // "7:type:data".
    static std::vector<std::string> types(const Net* net) {
        std::vector<std::string> out;
        for (const NetMessage& m : net->outgoing) out.push_back(m.uid + ":" + m.type + ":" + m.data);
        return out;
    }
    // The error a piece of mod code raises; empty when it raises none.
    std::string raised(const std::string& code) {
        // pcall returns true alone on success, so select(2, ...) yields nothing and eval reads
        // "nil"; on failure the second value is the message. The code sits in a function without a
        // return, so the values its calls give back never pass for an error.
        std::string r = eval("select(2, pcall(function() " + code + " end))");
        return r == "nil" ? "" : r;
    }
};

// ---------------------------------------------------------------- routing

TEST_F(ModsNetTest, SendRoutesByEndpointAndTheServersDollar) {
    // A server takes every uid but "$", even with a client beside it. "$" goes to the client, so
    // {true, true, "$"} expects 0 and 1, while {true, false, "$"} expects 0 and 0: a server on its
    // own drops it.
    struct Case {
        bool server, client;
        const char* uid;
        int to_server, to_client;  // messages queued on each
    } cases[] = {
        {true, false, "", 1, 0},  {true, false, "u1", 1, 0}, {true, false, "$", 0, 0}, {true, true, "$", 0, 1},
        {true, true, "u1", 1, 0}, {false, true, "u1", 0, 1}, {false, true, "$", 0, 1}, {false, false, "", 0, 0},
    };
    for (const Case& c : cases) {
        // Each case gets fresh endpoints, so the queue sizes below count this one send.
        game->server = c.server ? new Net() : nullptr;
        game->client = c.client ? new Net() : nullptr;
        api->net_send(c.uid, "chat", "hello");
        int at_server = game->server ? static_cast<int>(game->server->outgoing.size()) : 0;
        int at_client = game->client ? static_cast<int>(game->client->outgoing.size()) : 0;
        EXPECT_EQ(at_server, c.to_server) << c.server << c.client << " uid " << c.uid;
        EXPECT_EQ(at_client, c.to_client) << c.server << c.client << " uid " << c.uid;
        // The counts above already hold each queue to one message at most, so looking at the first
        // entry is enough.
        for (Net* net : {game->server, game->client}) {
            if (!net || net->outgoing.empty()) continue;
            EXPECT_EQ(net->outgoing[0].uid, c.uid) << "the uid is passed on unchanged";
            EXPECT_EQ(net->outgoing[0].flags, 1);
            EXPECT_EQ(net->outgoing[0].data, "hello");
        }
        delete game->server;
        delete game->client;
        // The fixture does not own these endpoints: the test deletes them, and clears the pointers
        // so that neither the next case nor the teardown uses freed memory.
        game->server = game->client = nullptr;
    }
}

TEST_F(ModsNetTest, GameResetClearsTheWorldAndTellsPeersOnlyFromAServer) {
    for (bool hosting : {false, true}) {
        // The reset needs something to clear: a user and a planet of theirs. A planet that failed
        // to start would leave the world check below proving nothing, hence the ASSERT.
        int owner = api->user_init("u", 0xff0000, 0);
        ASSERT_NE(api->planet_init(owner, 10, 10, 1, 5), 0);
        game->ui.initialised = 1;
        game->ui.screen_set = 1;
        Net* net = new Net();
        (hosting ? game->server : game->client) = net;
        api->game_reset();
        EXPECT_LE(game->world.high_water, 1) << hosting;
        EXPECT_EQ(game->ui.initialised, 0);
        EXPECT_EQ(game->ui.screen_set, 0);
        // A server announces the reset with one "R" message. A client must queue nothing at all,
        // since its world follows the server and it has no say over the peers.
        EXPECT_EQ(types(net), hosting ? std::vector<std::string>{":R:"} : std::vector<std::string>{}) << hosting;
        delete net;
        game->server = game->client = nullptr;
    }
}

TEST_F(ModsNetTest, ASecondPokeClosesTheFirstBeforeItsMessagesLeave) {
    api->net_poke("127.0.0.1", 9, "u1", "first", "1");
    api->net_poke("127.0.0.1", 10, "u2", "second", "2");
    // The first poke's message is gone from the queue, not sent to the second address. What
    // remains is the second message and then a disconnect, in that order, so that the connection
    // closes only after its message.
    EXPECT_EQ(types(&api->poke), (std::vector<std::string>{":second:2", ":disconnect:"}));
    EXPECT_EQ(api->poke.uid, "u2");
    EXPECT_EQ(api->poke.name, "*");
    EXPECT_EQ(api->poke.port, 10);
    EXPECT_EQ(api->poke.secret, "");
    EXPECT_EQ(api->poke.opened, 1);
}

// ---------------------------------------------------------------- chat

TEST_F(ModsNetTest, ChatLinesAndKeywordsNeedAChat) {
    api->chat_append(0xff0000, "lost", 0);
    // The first argument picks the kind of var: 3 is a list, as list_append needs, and 4 further
    // down is a dict with text keys.
    var words(3, 0);
    list_append(words, var("a"));
    api->chat_keywords(words);
    EXPECT_EQ(game->chat, nullptr);

    game_chat_reset(*game);
    ASSERT_NE(game->chat, nullptr);
    // The line is stamped inside the call, so the clock is read before and after it: the stamp
    // must lie between the two, even when a second ticks over.
    time_t before = time(nullptr);
    api->chat_append(0x00ff00, "hi", -1);
    time_t after = time(nullptr);
    ASSERT_EQ(game->chat->lines.size(), 1u);
    const ChatLine& line = game->chat->lines[0];
    EXPECT_GE(line.time, before);
    EXPECT_LE(line.time, after);
    EXPECT_EQ(line.color, 0x00ff00);
    EXPECT_EQ(line.text, "hi");
    EXPECT_EQ(line.bg, -1);

    var dict(4, 0);
    dict["zeta"] = var("last");
    // A number is accepted as a keyword and turned to text. The keys go in as zeta, alpha and the
    // values come out as alpha's "1" and then zeta's "last", so insertion order plays no part.
    dict["alpha"] = var(1);
    api->chat_keywords(dict);
    EXPECT_EQ(game->chat->keywords, (std::vector<std::string>{"1", "last"})) << "values in key order";
    // A new set replaces the old one: "1" and "last" are gone, not joined by "a".
    api->chat_keywords(words);
    EXPECT_EQ(game->chat->keywords, std::vector<std::string>{"a"});

    // A new game's start empties the lines and keeps the keywords.
    Chat* chat = game->chat;
    game_chat_reset(*game);
    // The same object is emptied, not replaced, so a pointer to the chat stays valid over a new
    // game.
    EXPECT_EQ(game->chat, chat);
    EXPECT_TRUE(game->chat->lines.empty());
    EXPECT_EQ(game->chat->keywords, std::vector<std::string>{"a"});
    EXPECT_EQ(api->lobby_get("u", "k").__type__(), 0);
}

// ---------------------------------------------------------------- the Lua functions

TEST_F(ModsNetTest, LuaHostJoinAndSendArguments) {
    EXPECT_NE(raised("ov_net_host()").find("incorrect number of arguments"), std::string::npos);
    EXPECT_EQ(raised("ov_net_host(0)"), "");
    ASSERT_NE(game->server, nullptr);
    EXPECT_EQ(game->server->secret, "");
    EXPECT_NE(game->server->port, 0) << "port 0 takes a free one";
    // Hosting while already hosting is allowed and takes the new secret. A number serves as text,
    // so 123 becomes "123", and arguments past the second are ignored rather than refused.
    EXPECT_EQ(raised("ov_net_host(0, 123, 'ignored')"), "");
    EXPECT_EQ(game->server->secret, "123");
    EXPECT_NE(raised("ov_net_host(0, {})").find("bad argument #2 to 'ov_net_host' (text expected, got table)"), std::string::npos);

    EXPECT_NE(raised("ov_net_join('127.0.0.1')").find("incorrect number of arguments"), std::string::npos);
    EXPECT_EQ(raised("ov_net_join('', 9)"), "");
    ASSERT_NE(game->client, nullptr);
    EXPECT_TRUE(game->client->is_local());
    EXPECT_EQ(game->client->host, "localhost");
    EXPECT_EQ(raised("ov_net_join('127.0.0.1', 9, 'abc')"), "");
    EXPECT_FALSE(game->client->is_local());
    EXPECT_EQ(game->client->secret, "") << "only the online client presents a ticket";

    game_client_deinit(*game);
    // A bare client stands beside the server hosted above. With both present a uid other than "$"
    // goes to the server, which is why its queue is the one checked below.
    game->client = new Net();
    EXPECT_EQ(raised("ov_net_send(nil, 'type', 'data')"), "");
    EXPECT_EQ(raised("ov_net_send(7, 'type', 'data')"), "");
    // Only the uid may be nil. Type and data must be text, and a missing argument is a different
    // error from a nil one.
    EXPECT_NE(raised("ov_net_send('u', nil, 'data')").find("bad argument #2 to 'ov_net_send' (text expected, got nil)"), std::string::npos);
    EXPECT_NE(raised("ov_net_send('u', 'type', nil)").find("bad argument #3 to 'ov_net_send' (text expected, got nil)"), std::string::npos);
    EXPECT_NE(raised("ov_net_send('u', 'type')").find("incorrect number of arguments"), std::string::npos);
    // The exact list also shows that the three refused calls queued nothing: an argument error is
    // raised before any sending.
    EXPECT_EQ(types(game->server), (std::vector<std::string>{":type:data", "7:type:data"}));
    EXPECT_NE(raised("ov_game_reset(1)").find("incorrect number of arguments"), std::string::npos);
    EXPECT_EQ(raised("ov_game_reset()"), "");
}

TEST_F(ModsNetTest, LuaChatAppendKeywordsAndOutsideCalls) {
    EXPECT_EQ(raised("ov_chat_append(1, 'before any chat')"), "");
    game_chat_reset(*game);
    // Fractions are cut off, not rounded: colour 1.9 becomes 1 and background 128.9 becomes 128.
    // Without a third argument the background is 0.
    EXPECT_EQ(raised("ov_chat_append(1.9, 'a', 128.9)"), "");
    EXPECT_EQ(raised("ov_chat_append(2, 42)"), "");
    EXPECT_EQ(raised("ov_chat_append(3, nil)"), "");
    EXPECT_NE(raised("ov_chat_append(4, {})").find("bad argument #2 to 'ov_chat_append' (nil, boolean, number or text expected, got table)"), std::string::npos);
    EXPECT_NE(raised("ov_chat_append(4)").find("incorrect number of arguments"), std::string::npos);
    // Three lines come from the three good calls. The call made before there was a chat was
    // dropped rather than held back, and the two that raised errors left no half-made line.
    ASSERT_EQ(game->chat->lines.size(), 3u);
    EXPECT_EQ(game->chat->lines[0].color, 1);
    EXPECT_EQ(game->chat->lines[0].bg, 128);
    EXPECT_EQ(game->chat->lines[1].text, "42");
    EXPECT_EQ(game->chat->lines[1].bg, 0);
    EXPECT_EQ(game->chat->lines[2].text, "");

    EXPECT_EQ(raised("ov_chat_keywords('[\"gg\", \"glhf\"]')"), "");
    EXPECT_EQ(game->chat->keywords, (std::vector<std::string>{"gg", "glhf"}));
    // The text is JSON. An object gives its values in key order, so "a" puts "one" ahead of "two"
    // although "b" is written first.
    EXPECT_EQ(raised("ov_chat_keywords('{\"b\": \"two\", \"a\": \"one\"}')"), "");
    EXPECT_EQ(game->chat->keywords, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(raised("ov_chat_keywords('[\"kept\", ')"), "") << "a syntax error is not the mod's error";
    // What was parsed before the syntax error still counts and replaces the former keywords, so a
    // broken list does not leave the old ones in force.
    EXPECT_EQ(game->chat->keywords, std::vector<std::string>{"kept"});
    EXPECT_NE(raised("ov_chat_keywords(nil)").find("bad argument #1 to 'ov_chat_keywords' (text expected, got nil)"), std::string::npos);

    EXPECT_EQ(eval("ov_ext_call('no-such-request', '')"), "");
    EXPECT_NE(raised("ov_ext_call('x')").find("incorrect number of arguments"), std::string::npos);
    EXPECT_EQ(raised("ov_api_call('news', '{}')"), "");
    ASSERT_EQ(web_reqs.size(), 1u) << "queued for the web client";
    // The data is percent-encoded into the form body with lower-case hex digits: { becomes %7b and
    // } becomes %7d.
    EXPECT_NE(web_reqs[0]->body.find("&data=%7b%7d"), std::string::npos) << web_reqs[0]->body;
    EXPECT_NE(raised("ov_api_call('news', nil)").find("bad argument #2 to 'ov_api_call' (text expected, got nil)"), std::string::npos);
    // Without a web host the request fails at once and leaves the queue.
    for (int k = 0; k < 100 && !web_reqs.empty(); k++) game_web_loop(*game);
    // The loop gives up after 100 passes, so a request that never leaves the queue fails here
    // instead of hanging the test.
    EXPECT_TRUE(web_reqs.empty());
}

// ---------------------------------------------------------------- client and server start

TEST(GameClientSecret, MaskOfTicketAndDigest) {
    // The secret is the exclusive or of ticket and digest, hex digit by hex digit, as long as the
    // shorter of the two and at most 15 digits. Upper and lower case read alike, and a character
    // that is no hex digit counts as 0: "zz1g" with "1111" gives 0^1, 0^1, 1^1, 0^1, which is
    // "1101".
    struct Case {
        const char* ticket;
        const char* digest;
        const char* secret;
    } cases[] = {
        {"0123456789abcdef0123456789abcdef", "ffffffffffffffffffffffffffffffff", "fedcba987654321"},
        {"0123456789ABCDEF0123456789ABCDEF", "ffffffffffffffffffffffffffffffff", "fedcba987654321"},
        {"abcde", "00000000000000000000000000000000", "abcde"},
        {"", "ffffffffffffffffffffffffffffffff", ""},
        {"zz1g", "1111", "1101"},
        {"ffffffffffffffffffff", "0f0f", "f0f0"},
    };
    for (const Case& c : cases) EXPECT_EQ(game_client_secret(c.ticket, c.digest), c.secret) << c.ticket;
}

TEST_F(ModsNetTest, ClientStartDerivesItsSecretOnlyForTheOnlineClient) {
    // The login key plays the digest's part. With f in every place it inverts each digit of the
    // ticket, so the secret expected below is the one in the first row of the table above.
    snprintf(game->settings.login_key, sizeof(game->settings.login_key), "%s", "ffffffffffffffffffffffffffffffff");
    snprintf(game->settings.user_id, sizeof(game->settings.user_id), "%s", "u1");
    snprintf(game->settings.display_name, sizeof(game->settings.display_name), "%s", "Ann");
    game_client_init(*game, "127.0.0.1", 9, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(game->client->secret, "");
    EXPECT_EQ(game->client->uid, "u1");
    EXPECT_EQ(game->client->name, "Ann");
    // This flag alone marks the online client: the same call with the same ticket left the secret
    // unset before it and derives one after it. Starting again over a live client is allowed and
    // replaces its settings.
    game->mod_select.builtin = 1;
    game_client_init(*game, "127.0.0.1", 9, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(game->client->secret, "fedcba987654321");
    EXPECT_EQ(game->client->port, 9);
    ASSERT_NE(game->chat, nullptr);
    // Stopping twice, and stopping a server that was never started, must do nothing, so callers
    // need not check what is running.
    game_client_deinit(*game);
    game_client_deinit(*game);
    game_server_deinit(*game);
    EXPECT_EQ(game->client, nullptr);
}

TEST_F(ModsNetTest, WithoutALoginTheClientPresentsTheDeviceAndItsName) {
    snprintf(game->settings.udid, sizeof(game->settings.udid), "%s", "0123456789abcdef0123456789abcdef");
    game_client_init(*game, "127.0.0.1", 9, "");
    // The device id has 32 characters and the uid keeps the first 15, the same length limit as the
    // secret's.
    EXPECT_EQ(game->client->uid, "0123456789abcde");
    EXPECT_EQ(game->client->name, "Player");
    snprintf(game->settings.name, sizeof(game->settings.name), "%s", "Zed");
    game_client_init(*game, "127.0.0.1", 9, "");
    EXPECT_EQ(game->client->name, "Zed");
}

TEST_F(ModsNetTest, ServerStartTakesTheSecretUnchanged) {
    // Unlike the client's ticket, the secret is not combined with a login key: the server keeps
    // the text it is given, and none of the settings need to be filled in first.
    game_server_init(*game, 0, "s3cr3t");
    ASSERT_NE(game->server, nullptr);
    EXPECT_EQ(game->server->secret, "s3cr3t");
    EXPECT_EQ(game->server->uid, "server");
    EXPECT_EQ(game->server->name, "Server");
    EXPECT_NE(game->chat, nullptr);
}

// ---------------------------------------------------------------- the loops

TEST_F(ModsNetTest, ClientLoopGivesTheModOnlyLongerTypesAndOnlyWithoutItsOwnServer) {
    game->client = new Net();
    // One-letter types belong to the game's own protocol on the client side: "X" is consumed
    // without an event, while "chat" reaches the mod as "net:chat".
    game->client->receive("", "X", "nonsense");
    game->client->receive("srv", "chat", "hi");
    game_client_loop(*game);
    EXPECT_EQ(got(), std::vector<std::string>{"net:chat|srv|hi|"});

    game->server = new Net();
    game->client->receive("", "chat", "again");
    game_client_loop(*game);
    EXPECT_EQ(got().size(), 1u) << "beside its server the client loop makes no events";
    EXPECT_TRUE(game->client->received.empty()) << "but the transport is still serviced";
}

TEST_F(ModsNetTest, ClientPingsOnlyWhileTheModIsInAGame) {
    game->client = new Net();
    // The timer is fresh from SetUp, so a ping would be due at once: an empty queue here is down
    // to the state and not to the interval.
    for (const char* state : {"menu", "tabs", "overlay"}) {
        api->params["state"] = var(state);
        game_client_loop(*game);
        EXPECT_TRUE(game->client->outgoing.empty()) << state;
    }
    for (const char* state : {"play", "pause", "lobby", "xlobby"}) {
        // Without this reset the ping sent for the previous state would hold back the next one,
        // and the test would blame the state for it.
        _orvane_client_timer_reset();
        game->client->outgoing.clear();
        api->params["state"] = var(state);
        game_client_loop(*game);
        ASSERT_EQ(game->client->outgoing.size(), 1u) << state;
        EXPECT_EQ(game->client->outgoing[0].type, "P");
    }
}

TEST_F(ModsNetTest, ServerLoopGivesTheModEveryType) {
    game->server = new Net();
    game->server->receive("u1", "join", "");
    // The client loop keeps this same one-letter type from the mod, but the server loop hands it
    // over, in order of arrival with the rest.
    game->server->receive("u1", "X", "");
    game->server->receive("u1", "hello", "there");
    game_server_loop(*game);
    EXPECT_EQ(got(), (std::vector<std::string>{"net:join|u1||", "net:X|u1||", "net:hello|u1|there|"}));
}

TEST_F(ModsNetTest, HostingAgainInsideANetEventStopsPollingTheOldEndpoint) {
    game_server_init(*game, 0, "");
    Net* old = game->server;
    // On "net:rehost" the mod calls ov_net_host from inside its event handler, while the server
    // loop is still draining this queue. The loop must notice that the endpoint changed and stop,
    // or it would go on reading the old one; "never" is there to show it if it does.
    old->receive("u1", "rehost", "");
    old->receive("u1", "never", "");
    game_server_loop(*game);
    EXPECT_EQ(got(), std::vector<std::string>{"net:rehost|u1||"});
    ASSERT_NE(game->server, nullptr);
    // Messages waiting at the old endpoint are dropped with it, not carried over to the new one.
    EXPECT_TRUE(game->server->received.empty());

    // The same on the client side.
    game_server_deinit(*game);
    // The server had to go first, because beside a server the client loop makes no events. The
    // queue is then cleared of whatever the start put there, so that "rejoin_me" is the first
    // message.
    game_client_init(*game, "127.0.0.1", 9, "");
    game->client->received.clear();
    game->client->receive("", "rejoin_me", "");
    game->client->receive("", "never", "");
    game_client_loop(*game);
    // The list still holds the "net:rehost" event from the first half, so 2 means that just one
    // was added.
    EXPECT_EQ(got().size(), 2u);
}

// ---------------------------------------------------------------- timing past 2^31 ms

TEST(SyncTiming, FullPassesStayOnePerSecondAcrossTheIntWrap) {
    std::unique_ptr<Game> game(new Game());
    game_init(*game);
    _orvane_server_timer_reset();
    Net net;
    // Runs one server pass at a made-up clock time and tells whether it was a full one, which
    // shows as an "A" message. The queue is emptied first so that an earlier pass cannot answer
    // for this one.
    auto full = [&](int now) {
        net.outgoing.clear();
        _orvane_server_loop_at(&net, game->world, now);
        for (const NetMessage& m : net.outgoing)
            if (m.type == "A") return true;
        return false;
    };
    // The clock starts 1500 ms short of the largest int, so the first two sums below still fit,
    // and the wrap falls between the checks at 1400 and 2000.
    int start = INT_MAX - 1500;
    EXPECT_TRUE(full(start));
    EXPECT_FALSE(full(start + 500));
    EXPECT_TRUE(full(start + 1000));
    // Adds as unsigned, where running over is defined, since overflow of a signed int is not. For
    // 2000 ms the result is INT_MIN + 499, a large negative time.
    auto at = [&](int ms) { return static_cast<int>(static_cast<unsigned>(start) + static_cast<unsigned>(ms)); };
    EXPECT_FALSE(full(at(1400)));
    // The last full pass was at 1000, so this one is due by exactly 1000 ms although its clock
    // value is far smaller. Only a difference taken with wrap-around gives that; comparing the two
    // times directly would hold full passes back for weeks.
    EXPECT_TRUE(full(at(2000))) << "past the wrap";
    EXPECT_FALSE(full(at(2500)));
    EXPECT_TRUE(full(at(3000)));
    EXPECT_FALSE(full(at(3900)));
}

}  // namespace
