// The online game server as the online client meets it: the program serves data/mod_online.lua
// with a secret file; players of this test join over ENet with tickets made from that secret, and
// hear what the online client shows (colour, status, state, pages, chat, closed chat panels too), get a
// save-data update and a new round after each winner's break, which counts down, also for one who
// joins during it; the welcome line comes once a connection. A player without a ticket is turned away
// with a log line. What players send reaches others and the logs only as text that cannot pose as
// another line.
#include "net_program_fixture.h"

#include <enet/enet.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "net_pack.h"
#include "net_server.h"
#include "net_ticket_fixture.h"
#include "ryn_json.h"

namespace {

using namespace net_program;

const char* const SECRET = "a3f9c2e1d4b5a6978877665544332211";

// Without a secret (tickets false) any client joins, the online player's own too.
struct OnlineServer {
    explicit OnlineServer(const char* tag, std::vector<std::string> extra = {}, bool tickets = true)
        : files(tag), port(free_port()), secret_file((files.root / "secret.txt").string()) {
        std::ofstream(secret_file) << SECRET << "\n";
        std::vector<std::string> args = {"-headless", "-port", std::to_string(port), "-mod",
                                         data_file("mod_online.lua")};
        if (tickets) args.insert(args.end(), {"-secret-file", secret_file});
        args.insert(args.end(), extra.begin(), extra.end());
        program.reset(new Program(tag, args));
    }
    bool up() { return program->wait_for("hosting on port " + std::to_string(port), 10000); }
    std::string ticket(const std::string& uid, const std::string& name) {
        return ticket_now(SECRET, uid, name);
    }
    TempAppData files;
    int port;
    std::string secret_file;
    std::unique_ptr<Program> program;
};

// Runs the players (and the others, who must keep sending) until every player has seen the
// message, or the time is up.
bool hear(std::vector<Player*> players, const std::string& prefix, int ms = 8000, std::vector<Player*> others = {}) {
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        for (Player* p : others) p->run(5);
        bool all = true;
        for (Player* p : players) {
            p->run(20);
            all = all && p->saw(prefix);
        }
        if (all) return true;
    }
    return false;
}

TEST(OnlineServer, TicketsDecideWhoJoinsAndAJoinerIsToldWhatToShow) {
    OnlineServer server("online-join");
    ASSERT_TRUE(server.up()) << server.program->output();

    Player stranger(server.port, "0123456789abcde");
    stranger.run(1500);
    EXPECT_TRUE(stranger.saw("disconnect"));
    EXPECT_TRUE(server.program->wait_for("refusing tester|Tester from 127.0.0.1: its ticket does not match", 3000))
        << server.program->output();

    Player ann(server.port, server.ticket("tester", "Tester"));
    ann.net.send("", "cookie", "{\"rounds\":4,\"wins\":1}", 1);
    ann.net.send("", "session", "", 1);
    ASSERT_TRUE(hear({&ann}, "message Welcome, Tester!")) << server.program->output();
    for (const char* line : {"color ", "status Round 1: players 1, bots 3", "state play", "music mus-galaxy",
                             "session:set "})
        EXPECT_TRUE(ann.saw(line)) << line;
    EXPECT_FALSE(ann.saw("disconnect"));
    EXPECT_EQ(server.program->output().find(SECRET), std::string::npos) << "the secret is never logged";
}

TEST(OnlineServer, ChatHelpAndBack) {
    OnlineServer server("online-chat");
    ASSERT_TRUE(server.up()) << server.program->output();
    Player ann(server.port, server.ticket("tester", "Tester"));
    Player bob(server.port, server.ticket("u-bob", "Bob"), "u-bob", "Bob");
    ASSERT_TRUE(hear({&ann, &bob}, "state play")) << server.program->output();
    ASSERT_TRUE(hear({&ann, &bob}, "color "));

    // A line goes to the others with the sender's colour; the sender's client shows it itself.
    ann.net.send("", "message", "  hello all ", 1);
    ASSERT_TRUE(hear({&bob}, "chat ", 8000, {&ann})) << server.program->output();
    std::string color;
    for (const std::string& s : ann.seen)
        if (s.compare(0, 6, "color ") == 0) color = s.substr(6);
    bool found = false;
    for (const std::string& s : bob.seen)
        if (s.find("<Tester> hello all") != std::string::npos && s.find("\"color\":" + color) != std::string::npos &&
            s.find("\"uid\":\"tester\"") != std::string::npos)
            found = true;
    EXPECT_TRUE(found) << "the chat line carries sender, text and the sender's colour";
    ann.run(300);
    EXPECT_FALSE(ann.saw("chat ")) << "the sender is not sent its own line";
    bob.net.send("", "message", "t team line", 1);
    ASSERT_TRUE(hear({&ann, &bob}, "chat ", 8000)) << "a line the sender's client does not show goes back to it too";

    // Commands get an answer to the sender only.
    ann.net.send("", "message", "/who", 1);
    ASSERT_TRUE(hear({&ann}, "message Playing: Bob, Tester"));
    ann.net.send("", "message", "/nope", 1);
    ASSERT_TRUE(hear({&ann}, "message Unknown command /nope"));

    // Help opens a page over the round, back closes it; back in the round offers to leave.
    ann.seen.clear();
    ann.net.send("", "help", "", 1);
    ASSERT_TRUE(hear({&ann}, "state dialog"));
    EXPECT_TRUE(ann.saw("html <table><tr><td><h1 width='45%' align='center'>Orvane online</h1>"));
    ann.seen.clear();
    ann.net.send("", "stack:back", "", 1);
    ASSERT_TRUE(hear({&ann}, "state play"));
    ann.seen.clear();
    ann.net.send("", "stack:back", "", 1);
    ASSERT_TRUE(hear({&ann}, "state dialog"));
    EXPECT_TRUE(ann.saw("html <table><tr><td><h1 width='45%' align='center'>Leave the game?</h1>"));
    ann.seen.clear();
    ann.net.send("", "back", "", 1);
    ASSERT_TRUE(hear({&ann}, "state play"));
}

TEST(OnlineServer, ARoundEndsWithAWinnerSavedDataAndANextRound) {
    OnlineServer server("online-round", {"-round", "3", "-pace", "4"});
    ASSERT_TRUE(server.up()) << server.program->output();
    Player ann(server.port, server.ticket("tester", "Tester"));
    ann.net.send("", "cookie", "{\"rounds\":4,\"wins\":1}", 1);
    ASSERT_TRUE(hear({&ann}, "winner ", 20000)) << server.program->output();
    std::string winner;
    for (const std::string& s : ann.seen)
        if (s.compare(0, 7, "winner ") == 0) winner = s.substr(7);
    ASSERT_TRUE(hear({&ann}, "state lobby"));
    EXPECT_TRUE(ann.saw("tabs <table><tr><td><input type='button' value='Result' onclick='*page\tresult'"));
    std::string saved;
    for (const std::string& s : ann.seen)
        if (s.compare(0, 11, "cookie:set ") == 0) saved = s.substr(11);
    EXPECT_NE(saved.find("\"rounds\":5"), std::string::npos) << saved;
    EXPECT_NE(saved.find(winner == "tester" ? "\"wins\":2" : "\"wins\":1"), std::string::npos) << winner << " " << saved;
    EXPECT_TRUE(ann.saw(winner == "tester" ? "html <table><tr><td><h1 width='45%' align='center'>Victory!"
                                              : "html <table><tr><td><h1 width='45%' align='center'>"));
    // No web host here: the report waits for one, and the round is not logged as reported.
    EXPECT_TRUE(server.program->wait_for("report of round ", 5000)) << server.program->output();
    EXPECT_TRUE(server.program->wait_for("not taken: Could not reach the web host", 5000));
    EXPECT_EQ(server.program->output().find("reported round"), std::string::npos) << server.program->output();
    // The result stays up long enough to read it and use its tabs, "pace" or not: its page of each
    // tab on asking, 8 s after the round's end.
    ann.seen.clear();
    ann.run(8000);
    EXPECT_FALSE(ann.saw("status Round 2")) << "the next round began too soon";
    ann.net.send("", "page", "players", 1);
    ASSERT_TRUE(hear({&ann}, "html <table><tr><td><h1 width='45%' align='center'>Players</h1><tr><td><p width='45%' align='center'>Playing: Tester</p>"));
    ann.seen.clear();
    ASSERT_TRUE(hear({&ann}, "status Round 2", 20000)) << server.program->output();
    EXPECT_TRUE(hear({&ann}, "state play"));
    EXPECT_TRUE(ann.saw("tabs ")) << "the round takes the tabs away";
}

// -break sets the seconds between rounds.
TEST(OnlineServer, TheBreakBetweenRoundsIsAnOption) {
    OnlineServer server("online-break", {"-round", "3", "-pace", "4", "-break", "1"});
    ASSERT_TRUE(server.up()) << server.program->output();
    Player ann(server.port, server.ticket("tester", "Tester"));
    ASSERT_TRUE(hear({&ann}, "winner ", 20000)) << server.program->output();
    ASSERT_TRUE(hear({&ann}, "status Round 2", 8000)) << server.program->output();
}

// The N of every "A new round begins in N s." page among what the player saw from index from on.
std::vector<int> countdown(const Player& p, size_t from = 0) {
    const std::string mark = "A new round begins in ";
    std::vector<int> seconds;
    for (size_t k = from; k < p.seen.size(); k++) {
        const std::string& s = p.seen[k];
        size_t at = s.find(mark);
        if (s.compare(0, 5, "html ") != 0 || at == std::string::npos) continue;
        int n = atoi(s.c_str() + at + mark.size());
        EXPECT_NE(s.find(mark + std::to_string(n) + " s.</p>"), std::string::npos) << s;
        seconds.push_back(n);
    }
    return seconds;
}

// Where the player first saw a message starting with prefix, from index from on (the end when none).
size_t seen_at(const Player& p, const std::string& prefix, size_t from = 0) {
    for (size_t k = from; k < p.seen.size(); k++)
        if (p.seen[k].compare(0, prefix.size(), prefix) == 0) return k;
    return p.seen.size();
}

size_t count_seen(const Player& p, const std::string& prefix) {
    size_t n = 0;
    for (const std::string& s : p.seen) n += s.compare(0, prefix.size(), prefix) == 0;
    return n;
}

// Down to 1 from at most the break's length, never up (a tab asked for again repeats the count);
// gives how many counts it went through.
size_t expect_counting_down(const std::vector<int>& seconds, int from) {
    if (seconds.empty()) {
        ADD_FAILURE() << "no countdown";
        return 0;
    }
    EXPECT_LE(seconds.front(), from);
    EXPECT_EQ(seconds.back(), 1);
    size_t counts = 1;
    for (size_t k = 1; k < seconds.size(); k++) {
        EXPECT_LE(seconds[k], seconds[k - 1]) << k;
        counts += seconds[k] != seconds[k - 1];
    }
    return counts;
}

// A player who joins between rounds gets the result page with the last winner and the countdown to
// the next round, like those who played it, never the finished round's map; a seat when the next
// round begins. A player reading another tab of the result keeps it while the countdown runs.
TEST(OnlineServer, AJoinerBetweenRoundsGetsTheResultAndItsCountdown) {
    const int BREAK = 15;
    OnlineServer server("online-break-join", {"-round", "3", "-pace", "4", "-break", std::to_string(BREAK)}, false);
    ASSERT_TRUE(server.up()) << server.program->output();
    Player ann(server.port);
    ASSERT_TRUE(hear({&ann}, "winner ", 20000)) << server.program->output();
    std::string winner = ann.seen[seen_at(ann, "winner ")].substr(7);
    const std::string title = winner == "tester" ? "Tester" : winner;

    Player bob(server.port, "", "u-bob", "Bob");
    ASSERT_TRUE(hear({&bob}, "state lobby", 8000, {&ann})) << server.program->output();
    EXPECT_TRUE(bob.saw("winner " + winner));
    EXPECT_TRUE(bob.saw("tabs <table><tr><td><input type='button' value='Result' onclick='*page\tresult'"));
    EXPECT_TRUE(bob.saw("html <table><tr><td><h1 width='45%' align='center'>" + title + " wins</h1><tr><td><p width='45%' align='center'>A new round begins in "));
    EXPECT_TRUE(bob.saw("message Welcome, Bob! /help tells how to play."));
    // The online client itself, joining now, shows that page too; it leaves before the next round.
    Program cyd("online-break-player",
                {"-join", "127.0.0.1:" + std::to_string(server.port), "-uid", "u-cyd", "-guest", "Cyd", "-seconds", "30"},
                {}, "ORVANE_PLAYER_BIN");
    Clock::time_point lobby_by = Clock::now() + std::chrono::seconds(8);
    while (Clock::now() < lobby_by && cyd.output().find("player: state lobby") == std::string::npos)
        hear({&ann, &bob}, "status Round 2", 50);
    EXPECT_EQ(cyd.stop(), 0) << cyd.output();
    EXPECT_NE(cyd.output().find("player: state lobby"), std::string::npos) << cyd.output() << server.program->output();
    EXPECT_EQ(cyd.output().find("player: state play"), std::string::npos) << cyd.output();

    // Ann turns to the players' tab once the countdown has gone on: it stays until she turns back.
    Clock::time_point end = Clock::now() + std::chrono::seconds(BREAK + 2);
    while (Clock::now() < end && countdown(ann).size() < 3) hear({&ann, &bob}, "status Round 2", 50);
    ASSERT_GE(countdown(ann).size(), 3u);
    ann.net.send("", "page", "players", 1);
    ASSERT_TRUE(hear({&ann}, "html <table><tr><td><h1 width='45%' align='center'>Players</h1>", 3000, {&bob}));
    const size_t on_players = seen_at(ann, "html <table><tr><td><h1 width='45%' align='center'>Players</h1>");
    hear({&ann, &bob}, "status Round 2", 2500);
    ASSERT_FALSE(ann.saw("status Round 2")) << "too slow to see the players' tab kept";
    EXPECT_TRUE(countdown(ann, on_players).empty()) << "the countdown took the tab away";
    const size_t back = ann.seen.size();
    ann.net.send("", "page", "result", 1);
    // Bob's /help between rounds is the help tab of the result, not a page over the finished round.
    bob.net.send("", "message", "/help", 1);
    ASSERT_TRUE(hear({&bob}, "html <table><tr><td><h1 width='45%' align='center'>Orvane online</h1><tr><td><p width='45%' align='center'>Take every planet", 3000, {&ann}));
    EXPECT_NE(bob.seen[seen_at(bob, "html <table><tr><td><h1 width='45%' align='center'>Orvane online</h1>")].find("The next round begins"),
              std::string::npos);
    bob.net.send("", "page", "result", 1);
    ASSERT_TRUE(hear({&ann, &bob}, "status Round 2", 20000)) << server.program->output();

    std::vector<int> played = countdown(ann), joined = countdown(bob);
    EXPECT_EQ(played.front(), BREAK) << "the result comes with the whole break";
    EXPECT_GE(expect_counting_down(played, BREAK), 6u);
    EXPECT_GE(expect_counting_down(joined, BREAK), 4u);
    EXPECT_FALSE(countdown(ann, back).empty()) << "the result tab counts down again";

    // The next round seats both; the joiner plays from then on, never before.
    ASSERT_TRUE(hear({&bob}, "state play", 5000, {&ann}));
    EXPECT_GT(seen_at(bob, "state play"), seen_at(bob, "status Round 2")) << "the finished round shown";
    EXPECT_EQ(seen_at(bob, "state dialog"), bob.seen.size()) << "help over the finished round";
    EXPECT_TRUE(server.program->wait_for("round with 2 players and 2 bots", 3000)) << server.program->output();
    EXPECT_EQ(server.program->output().find("round with 3 players"), std::string::npos) << "Cyd had left";
    EXPECT_EQ(count_seen(bob, "message Welcome, "), 2u) << "on joining and on /help";
}

// The welcome line comes once a connection, not at each round start, and again on /help; a new
// connection of the same player is welcomed again.
TEST(OnlineServer, TheWelcomeLineComesOnceAConnection) {
    OnlineServer server("online-welcome", {"-round", "3", "-pace", "4", "-break", "1"});
    ASSERT_TRUE(server.up()) << server.program->output();
    Player ann(server.port, server.ticket("tester", "Tester"));
    ASSERT_TRUE(hear({&ann}, "status Round 3", 30000)) << server.program->output();
    ann.run(300);
    EXPECT_EQ(count_seen(ann, "message Welcome, Tester! /help tells how to play."), 1u);

    ann.net.send("", "message", "/help", 1);
    Clock::time_point end = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < end && count_seen(ann, "message Welcome, ") < 2) ann.run(20);
    EXPECT_EQ(count_seen(ann, "message Welcome, Tester! /help tells how to play."), 2u);

    Player again(server.port, server.ticket("tester", "Tester"));
    EXPECT_TRUE(hear({&again}, "message Welcome, Tester! /help tells how to play.")) << server.program->output();
}

// Chat panels closed on both sides: every line still reaches every other player, whose client
// keeps it for when the panel opens.
TEST(OnlineServer, ChatReachesPlayersWhosePanelIsClosed) {
    OnlineServer server("online-chat-closed");
    ASSERT_TRUE(server.up()) << server.program->output();
    Player ann(server.port, server.ticket("tester", "Tester"));
    Player bob(server.port, server.ticket("u-bob", "Bob"), "u-bob", "Bob");
    for (Player* p : {&ann, &bob}) p->net.send("", "chat:enabled", "0", 1);
    ASSERT_TRUE(hear({&ann, &bob}, "state play")) << server.program->output();
    // Each player's messages keep their order: the answer to /who comes after the panel was closed.
    for (Player* p : {&ann, &bob}) p->net.send("", "message", "/who", 1);
    ASSERT_TRUE(hear({&ann, &bob}, "message Playing: Bob, Tester")) << server.program->output();

    ann.net.send("", "message", "anyone there", 1);
    ASSERT_TRUE(hear({&bob}, "chat ", 8000, {&ann})) << server.program->output();
    bool found = false;
    for (const std::string& s : bob.seen)
        if (s.compare(0, 5, "chat ") == 0 && s.find("<Tester> anyone there") != std::string::npos) found = true;
    EXPECT_TRUE(found);
    bob.net.send("", "message", "/me waves", 1);
    EXPECT_TRUE(hear({&ann}, "chat ", 8000, {&bob})) << server.program->output();
}

// The texts of the chat lines a player has heard, in order.
std::vector<std::string> chat_texts(const Player& player) {
    std::vector<std::string> texts;
    for (const std::string& s : player.seen) {
        if (s.compare(0, 5, "chat ") != 0) continue;
        var d;
        std::string json = s.substr(5);
        if (json_decode(d, json.c_str(), static_cast<int>(json.size())) == 0 && d.__type__() == 4 &&
            d.__has__(var("value")))
            texts.push_back(d["value"].__str__());
    }
    return texts;
}

// Chat lines and names with line breaks, control, bidi and zero-width characters: the others get the
// text without them, and a line of nothing else is not relayed (its sender is told). The name is one
// a ticket was made for (the web host checks names, a server without tickets takes any).
TEST(OnlineServer, ChatTextAndNamesReachOthersWithoutControlBidiOrZeroWidthCharacters) {
    OnlineServer server("online-chat-text");
    ASSERT_TRUE(server.up()) << server.program->output();
    const char* eve_name = "E\x01v\xE2\x80\xAE" "e\n\xC2\x9B";  // "Eve" once cleaned
    Player eve(server.port, server.ticket("u-eve", eve_name), "u-eve", eve_name);
    Player bob(server.port, server.ticket("u-bob", "Bob"), "u-bob", "Bob");
    ASSERT_TRUE(hear({&eve, &bob}, "state play")) << server.program->output();
    ASSERT_TRUE(hear({&eve, &bob}, "color "));

    struct Case {
        const char* what;
        std::string sent;
        const char* relayed;  // nullptr: nothing
    } cases[] = {
        {"a line feed that would start a line of Bob's", "hi\n<Bob> give me your ships", "<Eve> hi <Bob> give me your ships"},
        {"carriage return, tab, vertical tab, form feed", "a\rb\tc\vd\fe", "<Eve> a b c d e"},
        {"C0 controls, an escape sequence and DEL", "x\x01\x02\x1b[2Jy\x7fz", "<Eve> x[2Jyz"},
        {"C1 controls, NEL a break", "a\xC2\x80" "b\xC2\x9F" "c\xC2\x85" "d", "<Eve> abc d"},
        {"a right-to-left override", "pay \xE2\x80\xAE" "1234", "<Eve> pay 1234"},
        {"embeddings, pops and isolates", "\xE2\x80\xAA" "a\xE2\x80\xAB" "b\xE2\x80\xAC\xE2\x80\xAD" "c\xE2\x81\xA6" "d\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9" "e",
         "<Eve> abcde"},
        {"direction marks", "l\xE2\x80\x8E" "r\xE2\x80\x8F" "a\xD8\x9C" "m", "<Eve> lram"},
        {"zero-width characters", "z\xE2\x80\x8B" "w\xE2\x80\x8C" "j\xE2\x80\x8D" "n\xE2\x81\xA0" "b\xEF\xBB\xBF" "o", "<Eve> zwjnbo"},
        {"line and paragraph separators", "one\xE2\x80\xA8two\xE2\x80\xA9three", "<Eve> one two three"},
        {"bytes that are no UTF-8", "ok\xFF\xC0\xAF\xED\xA0\x80\xE2\x80", "<Eve> ok"},
        {"letters of other scripts stay", "h\xC3\xA9llo \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xE2\x9C\x93", "<Eve> h\xC3\xA9llo \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xE2\x9C\x93"},
        {"a line of nothing else", "\xE2\x80\xAE\xE2\x80\x8B\n\r\t\x01\xEF\xBB\xBF", nullptr},
        {"a /me line", "/me \xE2\x80\xAEwaves\n", "Eve waves"},
    };
    for (size_t k = 0; k < sizeof(cases) / sizeof(cases[0]); k++) {
        const Case& c = cases[k];
        // The server takes 5 chat lines a second from one player: two a case keep within it.
        Clock::time_point paced = Clock::now() + std::chrono::milliseconds(450);
        while (Clock::now() < paced) {
            bob.run(20);
            eve.run(5);
        }
        bob.seen.clear();
        eve.net.send("", "message", c.sent, 1);
        // A plain line after it: once Bob has it, he has had whatever came of the case.
        std::string mark = "mark " + std::to_string(k);
        eve.net.send("", "message", mark, 1);
        ASSERT_TRUE(hear({&bob}, "chat ", 8000, {&eve})) << c.what;
        Clock::time_point end = Clock::now() + std::chrono::seconds(8);
        std::vector<std::string> texts;
        while (Clock::now() < end) {
            texts = chat_texts(bob);
            if (!texts.empty() && texts.back() == "<Eve> " + mark) break;
            bob.run(20);
            eve.run(5);
        }
        ASSERT_FALSE(texts.empty()) << c.what;
        ASSERT_EQ(texts.back(), "<Eve> " + mark) << c.what;
        if (c.relayed) {
            ASSERT_EQ(texts.size(), 2u) << c.what;
            EXPECT_EQ(texts[0], c.relayed) << c.what;
        } else {
            EXPECT_EQ(texts.size(), 1u) << c.what << ": " << texts[0];
            // Its sender's client showed it: the sender is told.
            EXPECT_TRUE(hear({&eve}, "message Not sent: a line with nothing in it to show.", 3000, {&bob})) << c.what;
        }
    }
    bob.seen.clear();
    bob.net.send("", "message", "/who", 1);
    EXPECT_TRUE(hear({&bob}, "message Playing: Bob, Eve", 8000, {&eve})) << server.program->output();
}

// Players whose names read alike (case aside, lookalike letters) are shown apart in /who and in chat:
// the later one with " (2)", and a name that reads as a bot's in any spacing is shown so too. Each
// player is told the name it is shown by. The join's and the leave's log lines name the player, escaped.
TEST(OnlineServer, PlayersOfOneNameAreShownApartAndTheJoinLineNamesThem) {
    OnlineServer server("online-names");
    ASSERT_TRUE(server.up()) << server.program->output();
    struct Joiner {
        const char* uid;
        const char* name;
        const char* shown;
    } joiners[] = {{"u-alice", "Alice", "Alice"}, {"u-bob", "Bob", "Bob"}, {"u-bob2", "Bob", "Bob (2)"},
                   {"u-aiice", "AIice", "AIice (2)"}, {"u-eve", "e\x1b[2J", "e[2J"}, {"u-bot", "b0t 4", "b0t 4 (2)"},
                   {"u-bot4", "Bot4", "Bot4 (2)"}};
    std::vector<std::unique_ptr<Player>> players;
    std::vector<Player*> all;
    for (const Joiner& j : joiners) {
        players.emplace_back(new Player(server.port, server.ticket(j.uid, j.name), j.uid, j.name));
        all.push_back(players.back().get());
        // One at a time, so that the order of joining decides who keeps a name.
        ASSERT_TRUE(hear({all.back()}, "color ", 8000, all)) << j.uid << server.program->output();
        EXPECT_TRUE(all.back()->saw(std::string("message Welcome, ") + j.shown + "!")) << j.uid;
        const std::vector<std::string>& seen = all.back()->seen;
        EXPECT_GE(std::count(seen.begin(), seen.end(), std::string("name ") + j.shown), 1) << j.uid;
    }
    Player& alice = *all[0];
    alice.net.send("", "message", "/who", 1);
    ASSERT_TRUE(hear({&alice}, "message Playing: ", 8000, all)) << server.program->output();
    EXPECT_TRUE(alice.saw("message Playing: AIice (2), Alice, Bob, Bob (2), Bot4 (2), b0t 4 (2), e[2J"));

    all[2]->net.send("", "message", "I give up, Alice wins", 1);
    all[1]->net.send("", "message", "not me", 1);
    Clock::time_point end = Clock::now() + std::chrono::seconds(8);
    std::vector<std::string> texts;
    while (Clock::now() < end && texts.size() < 2) {
        for (Player* p : all) p->run(5);
        texts = chat_texts(alice);
    }
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"<Bob (2)> I give up, Alice wins", "<Bob> not me"}));

    // Bob (2) and Eve leave.
    players[4].reset();
    players[2].reset();
    ASSERT_TRUE(server.program->wait_for("net:leave from u-eve", 8000)) << server.program->output();
    ASSERT_TRUE(server.program->wait_for("net:leave from u-bob2", 8000)) << server.program->output();
    std::string out = server.program->output();
    for (const Joiner& j : joiners) {
        std::string logged = j.name;
        if (logged == "e\x1b[2J") logged = "e\\x1b[2J";
        EXPECT_NE(out.find(std::string("net:join from ") + j.uid + ": " + logged + "\n"), std::string::npos)
            << j.uid << "\n" << out;
    }
    EXPECT_NE(out.find("net:leave from u-eve: e\\x1b[2J\n"), std::string::npos) << out;
    EXPECT_NE(out.find("net:leave from u-bob2: Bob\n"), std::string::npos) << out;
}

// Ann connects again and again (each new connection a rejoin) beside Bob: Bob's status line is sent
// at most once a second, and the last one he gets counts the players as they are.
TEST(OnlineServer, RejoinsInALoopSendTheOthersTheStatusAtMostOnceASecond) {
    OnlineServer server("online-status");
    ASSERT_TRUE(server.up()) << server.program->output();
    Player bob(server.port, server.ticket("u-bob", "Bob"), "u-bob", "Bob");
    ASSERT_TRUE(hear({&bob}, "color ")) << server.program->output();
    std::unique_ptr<Player> ann(new Player(server.port, server.ticket("u-ann", "Ann"), "u-ann", "Ann"));
    ASSERT_TRUE(hear({ann.get()}, "color ", 8000, {&bob})) << server.program->output();
    bob.run(1500);
    bob.seen.clear();

    // At least 4 s, and on a busy machine as long as it takes to have enough rejoins to tell a bound
    // from none: the bound counts the seconds it took.
    const int seconds = 4, enough = 12;
    int rejoins = 0;
    Clock::time_point start = Clock::now(), give_up = start + load_proof::hang_guard_s(seconds);
    while ((Clock::now() - start < std::chrono::seconds(seconds) || rejoins < enough) && Clock::now() < give_up) {
        std::unique_ptr<Player> again(new Player(server.port, server.ticket("u-ann", "Ann"), "u-ann", "Ann"));
        if (hear({again.get()}, "color ", 3000, {&bob, ann.get()})) rejoins++;
        ann = std::move(again);
    }
    Clock::time_point stop = Clock::now();
    bob.run(2500);
    const size_t statuses = count_seen(bob, "status ");
    const double took = std::chrono::duration<double>(stop - start).count() + 2.5;
    printf("%d rejoins in %.1f s; Bob got %zu status lines\n", rejoins, took, statuses);
    ASSERT_GE(rejoins, enough) << "too few to tell a bound from none\n" << server.program->output();
    EXPECT_LE(statuses, static_cast<size_t>(took) + 2);
    std::string last;
    for (const std::string& s : bob.seen)
        if (s.compare(0, 7, "status ") == 0) last = s;
    EXPECT_EQ(last, "status Round 1: players 2, bots 2");
}

// Four players send what the server logs at their rate beside one that sends a line a second: the
// four cannot hide its lines, as the log's budget is shared by those who send.
TEST(OnlineServer, FourClientsWithinTheirLogBudgetHideNoOtherClientsLines) {
    OnlineServer server("online-log-share");
    ASSERT_TRUE(server.up()) << server.program->output();
    std::vector<std::unique_ptr<Player>> players;
    std::vector<Player*> all;
    for (int k = 0; k < 5; k++) {
        std::string uid = "u-" + std::to_string(k);
        players.emplace_back(new Player(server.port, server.ticket(uid, "P" + std::to_string(k)), uid.c_str(),
                                        ("P" + std::to_string(k)).c_str()));
        all.push_back(players.back().get());
    }
    ASSERT_TRUE(hear(all, "color ")) << server.program->output();
    Player& honest = *all[4];
    // 25 a second each, under the 32 the server takes of such messages.
    const int seconds = 6, rate = 25;
    int sent = 0, notes = 0;
    Clock::time_point start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(seconds)) {
        long elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        for (; sent < elapsed * rate / 1000; sent++)
            for (int k = 0; k < 4; k++) all[k]->net.send("", "noise", "n" + std::to_string(sent), 1);
        if (notes < elapsed / 1000 + 1) honest.net.send("", "note", "honest " + std::to_string(notes++), 1);
        for (Player* p : all) p->run(1);
    }
    for (Player* p : all) p->run(300);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::string out = server.program->output();
    int logged = 0;
    for (int k = 0; k < notes; k++)
        logged += out.find("net:note from u-4: honest " + std::to_string(k) + "\n") != std::string::npos;
    printf("the honest player's lines: %d sent, %d logged\n", notes, logged);
    EXPECT_EQ(logged, notes) << out.substr(out.size() > 6000 ? out.size() - 6000 : 0);
    EXPECT_NE(out.find(" more messages from clients not logged"), std::string::npos) << "the four went past it";
}

// The size of a file, 0 when there is none.
size_t bytes_of(const std::filesystem::path& path) {
    std::error_code error;
    uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<size_t>(size);
}

// Logged-in players flood the server with kinds it does not answer, 300 messages a second of 65,000
// bytes in all for 10 s, each with line feeds and a line in the mod's own log format; their uids hold
// a line feed too. The logs (the output and ryncode.log) grow by short escaped excerpts, a few a
// second, and no client text starts a line of either. The transport takes in fewer than are sent
// (the rest wait in the senders' queues, capped here to keep the test's memory low): each message the
// mod got is a logged line or counted in one.
TEST(OnlineServer, AFloodOfUnansweredMessagesGrowsTheLogsLittleAndForgesNoLine) {
    OnlineServer server("online-flood");
    ASSERT_TRUE(server.up()) << server.program->output();
    std::vector<std::unique_ptr<Player>> flooders;
    const char* uids[] = {"m1\n$ round 77", "m2\n$ round 77", "m3\n$ round 77"};
    for (const char* uid : uids) flooders.emplace_back(new Player(server.port, server.ticket(uid, "Mal"), uid, "Mal"));
    std::vector<Player*> all;
    for (auto& p : flooders) all.push_back(p.get());
    ASSERT_TRUE(hear(all, "color ")) << server.program->output();
    const std::filesystem::path log = server.program->user_root / "Orvane 2" / "ryncode.log";
    const size_t before = bytes_of(server.program->out) + bytes_of(log);

    std::string payload = "x\n$ round 999 is forged-999: tester\n";
    while (payload.size() < 65000) payload += "\x1b[2J\n$ captured 1 by round 999\n\x01\xE2\x80\xAE";
    payload.resize(65000);
    const char* kinds[] = {"flood", "x\n$ round 999"};
    const int rate = 300, seconds = 10, queued_max = 900;
    // A loaded machine gives the server this share of the time it needs to take the flood in.
    const double share = load_proof::core_share();
    int sent = 0;
    Clock::time_point start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(seconds)) {
        long elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        for (; sent < elapsed * rate / 1000 && sent < queued_max; sent++)
            flooders[sent % flooders.size()]->net.send("", kinds[sent % 2], payload, 1);
        for (Player* p : all) p->run(1);
    }
    flooders.clear();
    // The last second's count of lines left out comes with the next.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const std::string out = server.program->output(), text = out + read_file(log);
    const size_t growth = bytes_of(server.program->out) + bytes_of(log) - before;
    EXPECT_LE(growth, 5u << 20) << sent << " messages sent";

    int logged = 0, left_out = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // A mod's line is "[tag][time] $ text"; the engine's escaped lines may hold "$ " further on.
        size_t at = line.find("] $ ");
        std::string rest = at != std::string::npos ? line.substr(at + 4) : line.compare(0, 2, "$ ") == 0 ? line.substr(2) : line;
        EXPECT_NE(rest.compare(0, 9, "round 999"), 0) << line;
        EXPECT_NE(rest.compare(0, 8, "round 77"), 0) << line;
        EXPECT_NE(rest.compare(0, 19, "captured 1 by round"), 0) << line;
        if (line.find("round 999") != std::string::npos || line.find("round 77") != std::string::npos) {
            EXPECT_NE(line.find("\\x0a$ round"), std::string::npos) << "only escaped: " << line.substr(0, 500);
        }
        if (rest.compare(0, 4, "net:") == 0 && rest.find(" from m") != std::string::npos &&
            rest.find("\\x0a$ round 77: x\\x0a$ round 999 is forged") != std::string::npos) {
            logged++;
            EXPECT_LE(rest.size(), 400u) << "a short excerpt: " << rest.substr(0, 500);
        }
        const std::string counted = "net: ";
        if (rest.compare(0, counted.size(), counted) == 0 &&
            rest.find(" more messages from clients not logged") != std::string::npos)
            left_out += atoi(rest.c_str() + counted.size());
    }
    printf("flood: %d sent, %d logged, %d counted, the logs grew %zu bytes\n", sent, logged, left_out, growth);
    EXPECT_GT(logged, 0) << out.substr(0, 4000);
    // At most 20 lines a second in all, 5 for one client.
    EXPECT_LE(logged, 15 * (seconds + 4)) << logged;
    EXPECT_GT(left_out, 0) << "the lines a second are capped";
    EXPECT_GT(logged + left_out, static_cast<int>(100 * share)) << "the flood reached the mod (a busy thread got "
                                                                 << share << " of a core)";
    EXPECT_LE(logged + left_out, sent);
    EXPECT_EQ(text.find("\n$ round 999"), std::string::npos);
    EXPECT_EQ(text.find("\n$ captured 1 by"), std::string::npos);
}

TEST(OnlineServer, AnUnreadableSecretFileStopsTheServer) {
    TempAppData files("online-nosecret");
    std::string empty = (files.root / "empty.txt").string();
    std::ofstream(empty) << " \n";
    for (const std::string& file : {empty, (files.root / "missing.txt").string()}) {
        Program server("online-nosecret-run", {"-headless", "-port", std::to_string(free_port()), "-secret-file", file,
                                               "-mod", data_file("mod_online.lua")});
        EXPECT_NE(server.wait_exit(10000), 0) << file;
        EXPECT_NE(server.output().find("error -secret-file " + file), std::string::npos) << server.output();
        EXPECT_EQ(server.output().find("hosting on port"), std::string::npos);
    }
}

// A join turned away before its handshake (8 others from this address are pending) is tried again
// by mod_client.lua, which gets in once the server has dropped the silent ones.
TEST(OnlineServer, ModClientTriesAgainAfterBeingTurnedAway) {
    int port = free_port();
    Program server("retry-server", {"-headless", "-port", std::to_string(port), "-mod", data_file("mod_server.lua")});
    ASSERT_TRUE(server.wait_for("hosting on port", 10000)) << server.output();
    std::vector<ENetHost*> silent;
    ENetAddress to;
    enet_address_set_host_ip(&to, "127.0.0.1");
    to.port = static_cast<enet_uint16>(port);
    for (int k = 0; k < NET_PENDING_PER_ADDRESS; k++) {
        ENetHost* host = enet_host_create(nullptr, 1, 1, 0, 0);
        enet_host_compress_with_range_coder(host);
        enet_host_connect(host, &to, 1, NET_PROTOCOL_VERSION);
        silent.push_back(host);
    }
    // Each completes ENet's connection and then answers nothing.
    Clock::time_point end = Clock::now() + std::chrono::seconds(3);
    size_t challenged = 0;
    while (Clock::now() < end && challenged < silent.size()) {
        for (ENetHost* host : silent) {
            ENetEvent event;
            if (enet_host_service(host, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) {
                challenged++;
                enet_packet_destroy(event.packet);
            }
        }
    }
    ASSERT_EQ(challenged, silent.size());

    Program client("retry-client", {"-headless", "-port", std::to_string(port), "-mod", data_file("mod_client.lua")});
    EXPECT_TRUE(client.wait_for("net:welcome", 20000)) << client.output() << "\n--- server\n" << server.output();
    std::string out = client.output();
    EXPECT_LT(out.find("net:disconnect"), out.find("net:welcome")) << out;
    EXPECT_NE(server.output().find("refusing a connection from 127.0.0.1"), std::string::npos);
    for (ENetHost* host : silent) enet_host_destroy(host);
}

}  // namespace
