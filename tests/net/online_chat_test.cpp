// The online game server's chat at a full server: 64 players chatting at a player's pace get every
// line relayed; beside a crowd whose lines the relay drops, every line a player sends either reaches
// all the others or its sender is told it was not sent, in a few notices and a count of the rest.
// The online client shows its player's own lines with the name the others see.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "chat.h"
#include "game.h"
#include "game_client.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "mods_misc.h"
#include "net_server.h"
#include "online_players_fixture.h"
#include "ryn_driver.h"
#include "ryn_json.h"

namespace {

using namespace online_players;

const std::string NOT_SENT = "Not sent: ";

// A logged-in player that only chats: the transport, and the chat lines and "Not sent" notices it
// heard; the world sync it gets is read and dropped.
struct Chatter {
    Chatter(int port, const std::string& uid, const std::string& name) : uid(uid), name(name) {
        net.init("127.0.0.1", port, uid, name, ticket(uid, name));
        net.open();
    }
    ~Chatter() {
        if (net.opened) net.deinit();
    }
    void step() {
        net.loop(0);
        NetMessage msg;
        while (net.poll(&msg)) {
            if (msg.type == "welcome") {
                welcomed = true;
            } else if (msg.type == "chat") {
                var d;
                if (json_decode(d, msg.data.c_str(), static_cast<int>(msg.data.size())) == 0 && d.__type__() == 4 &&
                    d.__has__(var("value")))
                    heard.insert(d["value"].__str__());
            } else if (msg.type == "message" && msg.data.compare(0, NOT_SENT.size(), NOT_SENT) == 0) {
                notices.push_back(msg.data);
            }
        }
    }
    void say(const std::string& line) {
        net.send("", "message", line, 1);
        said.push_back(line);
    }
    // The line as the others see it.
    std::string shown(const std::string& line) const { return "<" + name + "> " + line; }

    std::string uid, name;
    NetClient net;
    bool welcomed = false;
    std::set<std::string> heard;
    std::vector<std::string> notices, said;
};

void step_all(const std::vector<std::unique_ptr<Chatter>>& chatters) {
    for (auto& c : chatters) c->step();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Joins players of these uids and names a batch at a time (the server holds only so many handshakes
// of one address at once); false when one is not seated in time.
bool seat_all(int port, const std::vector<std::pair<std::string, std::string>>& who,
              std::vector<std::unique_ptr<Chatter>>* out) {
    for (size_t k = 0; k < who.size(); k += NET_PENDING_PER_ADDRESS) {
        for (size_t j = k; j < std::min(who.size(), k + NET_PENDING_PER_ADDRESS); j++)
            out->emplace_back(new Chatter(port, who[j].first, who[j].second));
        Clock::time_point end = Clock::now() + load_proof::hang_guard_s(15);
        bool all = false;
        while (!all && Clock::now() < end) {
            step_all(*out);
            all = true;
            for (auto& c : *out) all = all && c->welcomed;
        }
        if (!all) return false;
    }
    return true;
}

long ms_since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// 64 players, the default cap, each say a short line every 3 s for 12 s, and in the last round a
// quick "gg" half a second after it: every line reaches every other player, and nobody reads "Not sent".
TEST(OnlineChat, AFullServerChattingAtAPlayersPaceHasEveryLineRelayed) {
    // One address holds 32 connections unless told otherwise: all 64 come from here.
    OnlineServer server("chat-full", {"-per-address", "64"});
    ASSERT_TRUE(server.up()) << server.program->output();
    const int players = 64, rounds = 4, every_ms = 3000;
    std::vector<std::pair<std::string, std::string>> who;
    for (int k = 0; k < players; k++) {
        std::string number = (k < 10 ? "0" : "") + std::to_string(k);
        who.push_back({"p" + number, "Player" + number});
    }
    std::vector<std::unique_ptr<Chatter>> all;
    ASSERT_TRUE(seat_all(server.port, who, &all)) << "not all seated\n" << server.program->output();

    // Player k speaks at k / 64 of each 3 s; "due" counts what each has said so far.
    std::vector<int> due(players, 0);
    const int per_player = rounds + 1;
    Clock::time_point start = Clock::now();
    bool done = false;
    while (!done) {
        long ms = ms_since(start);
        done = true;
        for (int k = 0; k < players; k++) {
            int n = due[k];
            if (n >= per_player) continue;
            done = false;
            const long offset = k * every_ms / players;
            long at = n < rounds ? n * every_ms + offset : (rounds - 1) * every_ms + offset + 500;
            if (ms < at) continue;
            Chatter& c = *all[static_cast<size_t>(k)];
            c.say(n < rounds ? "line " + std::to_string(n) + " from " + c.uid : "gg from " + c.uid);
            due[k]++;
        }
        step_all(all);
    }
    const long spoke_ms = ms_since(start);

    // Every other player's lines, or until the time is up.
    auto missing = [&] {
        long count = 0;
        for (auto& reader : all)
            for (auto& sender : all)
                if (sender != reader)
                    for (const std::string& line : sender->said) count += reader->heard.count(sender->shown(line)) == 0;
        return count;
    };
    Clock::time_point end = Clock::now() + load_proof::hang_guard_s(10);
    long left = missing();
    while (left > 0 && Clock::now() < end) {
        for (int k = 0; k < 50; k++) step_all(all);
        left = missing();
    }
    const long deliveries = static_cast<long>(players) * (players - 1) * per_player;
    size_t notices = 0;
    for (auto& c : all) notices += c->notices.size();
    printf("full chat: %d players said %d lines each in %ld ms; %ld of %ld deliveries, %zu notices\n", players,
           per_player, spoke_ms, deliveries - left, deliveries, notices);
    EXPECT_EQ(left, 0) << "deliveries missing";
    EXPECT_EQ(notices, 0u) << all[0]->uid << ": " << (all[0]->notices.empty() ? "" : all[0]->notices[0]);
    EXPECT_EQ(server.program->status, -2) << "the server is still up";
}

// The count in a notice "Not sent: N more line(s) ...", 0 for another notice.
int counted_in(const std::string& notice) {
    const std::string more = " more line";
    size_t at = notice.find(more);
    if (at == std::string::npos || notice.compare(0, NOT_SENT.size(), NOT_SENT) != 0) return 0;
    return atoi(notice.c_str() + NOT_SENT.size());
}

// A crowd of 60 says long lines as fast as one player may for 8 s, beside Ann and Bob, who say a
// line every 3 s, and Cyd, who says 3 a second: the relay drops most of the crowd's lines and some of
// Cyd's. Each line of the three reached every other player, or its sender was told: quoted in a
// notice, or counted in one once a few were quoted. Nobody gets more than a few notices in 5 s. A
// busy machine may hold Cyd's lines back and hand them to the server at once, past the 5 a second
// (10 at once) that the transport takes of one player: those few are in the server's log instead.
TEST(OnlineChat, BesideACrowdEveryLineIsRelayedOrItsSenderIsTold) {
    OnlineServer server("chat-crowd", {"-per-address", "200", "-max-players", "200"});
    ASSERT_TRUE(server.up()) << server.program->output();
    const int crowd_size = 60, seconds = 8;
    std::vector<std::pair<std::string, std::string>> who = {{"u-ann", "Ann"}, {"u-bob", "Bob"}, {"u-cyd", "Cyd"}};
    for (int k = 0; k < crowd_size; k++) who.push_back({"crowd" + std::to_string(k), "crowd" + std::to_string(k)});
    std::vector<std::unique_ptr<Chatter>> all;
    ASSERT_TRUE(seat_all(server.port, who, &all)) << "not all seated\n" << server.program->output();
    Chatter &ann = *all[0], &bob = *all[1], &cyd = *all[2];

    const std::string filler(300, 'x');
    long crowd_sent = 0;
    int paced = 0, eager = 0;
    // All the crowd's lines go out however slow this process's rounds are on a busy machine.
    const long crowd_lines = static_cast<long>(crowd_size) * 49 * seconds / 10;
    Clock::time_point start = Clock::now();
    while (ms_since(start) < seconds * 1000 || crowd_sent < crowd_lines) {
        long ms = ms_since(start);
        // 4.9 lines a second each, under the 5 the server takes of one player, spread over the crowd.
        for (long due = std::min(crowd_lines, ms * crowd_size * 49 / 10000); crowd_sent < due; crowd_sent++)
            all[3 + static_cast<size_t>(crowd_sent % crowd_size)]->say(filler + " " + std::to_string(crowd_sent));
        if (ms >= 1000 + paced * 3000L) {
            ann.say("ann line " + std::to_string(paced));
            bob.say("bob line " + std::to_string(paced));
            paced++;
        }
        // Cyd's lines too go out as they fall due, 3 a second, however slow a round is.
        while (eager < 3 * seconds && ms >= 500 + eager * 1000L / 3) cyd.say("cyd line " + std::to_string(eager++));
        step_all(all);
    }
    const Clock::time_point chat_end = Clock::now();

    // Each line of the three: relayed to how many of the others, quoted to its sender how often.
    struct Tally {
        int relayed_all = 0, relayed_some = 0, quoted = 0, quoted_relayed = 0, told_twice = 0, lost = 0, counted = 0;
        int past_the_rate = 0;
    };
    auto tally = [&](const Chatter& sender, const std::string& server_log) {
        Tally t;
        for (const std::string& line : sender.said) {
            size_t readers = 0;
            for (auto& reader : all)
                if (reader.get() != &sender && reader->heard.count(sender.shown(line))) readers++;
            const std::string quote = NOT_SENT + "\"" + line + "\"";
            int quoted = 0;
            for (const std::string& n : sender.notices) quoted += n.compare(0, quote.size(), quote) == 0;
            if (readers == all.size() - 1) t.relayed_all++;
            else if (readers > 0) t.relayed_some++;
            if (quoted > 1) t.told_twice++;
            if (quoted && readers) t.quoted_relayed++;
            if (quoted && !readers) t.quoted++;
            if (!quoted && !readers) t.lost++;
        }
        for (const std::string& n : sender.notices) t.counted += counted_in(n);
        t.past_the_rate = dropped_in_log(server_log, "chat lines", sender.uid);
        return t;
    };
    // Until every line of the three is relayed or told of (the counts come once their 5 s are
    // over), or the time is up.
    auto settled = [&] {
        const std::string server_log = server.program->output();
        for (Chatter* c : {&ann, &bob, &cyd}) {
            Tally t = tally(*c, server_log);
            if (t.relayed_some || t.lost != t.counted + t.past_the_rate) return false;
        }
        return true;
    };
    Clock::time_point end = Clock::now() + load_proof::hang_guard_s(12);
    while (!settled() && Clock::now() < end)
        for (int k = 0; k < 50; k++) step_all(all);
    // A while more: a late notice or line would show here.
    for (Clock::time_point more = Clock::now() + std::chrono::milliseconds(1500); Clock::now() < more;) step_all(all);

    const std::string server_log = server.program->output();
    for (Chatter* c : {&ann, &bob, &cyd}) {
        Tally t = tally(*c, server_log);
        printf("%s: %zu lines, %d relayed, %d quoted, %d counted and %d past the transport's rate of %d not quoted; "
               "%zu notices\n",
               c->uid.c_str(), c->said.size(), t.relayed_all, t.quoted, t.counted, t.past_the_rate, t.lost,
               c->notices.size());
        EXPECT_EQ(t.relayed_some, 0) << c->uid << ": a line reached only some";
        EXPECT_EQ(t.quoted_relayed, 0) << c->uid << ": a relayed line told as not sent";
        EXPECT_EQ(t.told_twice, 0) << c->uid;
        EXPECT_EQ(t.lost, t.counted + t.past_the_rate) << c->uid << ": lines neither relayed nor told of";
        EXPECT_EQ(static_cast<size_t>(t.relayed_all + t.quoted + t.lost), c->said.size()) << c->uid;
    }
    // Cyd went past the share: a few lines quoted, the rest counted.
    Tally eager_tally = tally(cyd, server_log);
    EXPECT_GT(eager_tally.quoted, 0);
    EXPECT_GT(eager_tally.counted, 0);
    // The drops were many, the notices few: at most 3 quoted and one count in each 5 s of drops.
    const double span = std::chrono::duration<double>(chat_end - start).count();
    const size_t most = 4 * (static_cast<size_t>(span / 5) + 2);
    size_t crowd_notices = 0, crowd_most = 0;
    for (size_t k = 3; k < all.size(); k++) {
        crowd_notices += all[k]->notices.size();
        crowd_most = std::max(crowd_most, all[k]->notices.size());
    }
    printf("crowd: %ld lines sent, %zu notices, at most %zu to one (bound %zu)\n", crowd_sent, crowd_notices, crowd_most,
           most);
    long crowd_relayed = 0;
    for (const std::string& heard : bob.heard) crowd_relayed += heard.compare(0, 6, "<crowd") == 0;
    printf("crowd: %ld of its lines relayed\n", crowd_relayed);
    EXPECT_GT(crowd_sent, 2 * crowd_relayed) << "the relay dropped most of the crowd's lines";
    EXPECT_LE(crowd_most, most);
    EXPECT_LE(cyd.notices.size(), most);
    EXPECT_GT(crowd_notices, 0u);
    EXPECT_EQ(server.program->status, -2) << "the server is still up";
}

// ---------------------------------------------------------------- the client's own lines

const char* const SCREENS[] = {"menus_main",    "states_menu",    "states_play", "states_play2",
                               "states_pause",  "states_lobby",   "states_xlobby", "states_scene",
                               "states_dialog", "states_overlay", "states_tabs", "menus_settings_popup"};

// Bob is in; the online client joins as a second Bob, shown "Bob (2)" to everybody. Its own line
// shows as "<Bob (2)> ...", as the first Bob reads it.
TEST(OnlineChat, TheClientShowsItsOwnLinesWithTheNameTheOthersSee) {
    int port = net_program::free_port();
    Program server("chat-own-name", {"-headless", "-port", std::to_string(port), "-mod", data_file("mod_online.lua")});
    ASSERT_TRUE(server.wait_for("hosting on port " + std::to_string(port), 10000)) << server.output();
    Player bob(port, "", "u-bob", "Bob");
    Clock::time_point end = Clock::now() + load_proof::hang_guard_s(10);
    while (!bob.saw("color ") && Clock::now() < end) bob.run(20);
    ASSERT_TRUE(bob.saw("color ")) << server.output();

    TempAppData appdata("chat-own-name-client");
    driver_init(0);
    driver_set_gamename("chatname");
    std::unique_ptr<Game> game(new Game());
    game_init(*game);
    for (const char* name : SCREENS) game->view.register_state(name, new State(*game));
    game->view.push("menus_main", -1);
    snprintf(game->settings.display_name, sizeof(game->settings.display_name), "%s", "Bob");
    snprintf(game->settings.user_id, sizeof(game->settings.user_id), "%s", "u-bob2");
    // As the play menu starts the online client, pointed at the server.
    game->mod_select.path = driver_data_fname("mod_play.lua");
    game->mod_select.builtin = 1;
    var extra(4, 0);
    extra["host"] = var("127.0.0.1");
    extra["port"] = var(std::to_string(port));
    extra["token"] = var("");
    mods_restart(*game, 1, extra);
    ASSERT_NE(game->runner, nullptr);

    auto frame = [&] {
        game_client_loop(*game);
        if (game->runner) game->runner->loop(1.0f / 60);
        mods_loop(*game);
        bob.run(2);
    };
    auto state = [&] { return game->mods ? game->mods->params["state"].__str__() : std::string(); };
    end = Clock::now() + load_proof::hang_guard_s(15);
    while (state() != "play" && Clock::now() < end) frame();
    ASSERT_EQ(state(), "play") << server.output();

    // As the chat's Return does: the line to the server and to the client mod.
    const std::string line = "hello from the second Bob";
    game->client->send("", "message", line, 1);
    var message(4, 0);
    message["type"] = var("message");
    message["value"] = var(line);
    mods_event(*game, message);
    ASSERT_NE(game->chat, nullptr);
    ASSERT_FALSE(game->chat->lines.empty());
    EXPECT_EQ(game->chat->lines.back().text, "<Bob (2)> " + line);

    end = Clock::now() + load_proof::hang_guard_s(8);
    bool heard = false;
    while (!heard && Clock::now() < end) {
        frame();
        for (const std::string& s : bob.seen)
            heard = heard || (s.compare(0, 5, "chat ") == 0 && s.find("\"<Bob (2)> " + line + "\"") != std::string::npos);
    }
    EXPECT_TRUE(heard) << "the first Bob reads the line with the same name";

    mods_deinit(*game);
    game_client_deinit(*game);
    game->view.unregister_states();
    game.reset();
    driver_deinit();
}

}  // namespace
