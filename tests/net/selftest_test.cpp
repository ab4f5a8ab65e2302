// The network self-test screen: the exchange on port 8399 and its log lines, Space running it again,
// Escape leaving to the splash, and a taken port reported instead of ending the program.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "game.h"
#include "test.h"

namespace {

const int PORT = 8399;

// A UDP socket bound to the port on every address, as the self-test's server binds it; -1 when
// someone else holds the port.
int hold_port(int port) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(s);
        return -1;
    }
    return s;
}

bool port_is_free(int port) {
    int s = hold_port(port);
    if (s < 0) return false;
    close(s);
    return true;
}

int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

class Splash : public State {
public:
    using State::State;
    void init() override { inits++; }
    int inits = 0;
};

Event key_down(int key) {
    Event e{};
    e.type = 6;
    e.key = key;
    return e;
}

class SelfTest : public ::testing::Test {
protected:
    void SetUp() override {
        game.reset(new Game());
        game_init(*game);
        test_init(*game);
        splash = new Splash(*game);
        game->view.register_state("menus_splash", splash);
        screen = game->view.find_state("test");
        ASSERT_NE(screen, nullptr);
    }
    void TearDown() override {
        game->view.unregister_states();
        game.reset();
    }
    // What the screen logs while f runs.
    template <typename F>
    std::string logged(F f) {
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }
    std::unique_ptr<Game> game;
    State* screen = nullptr;
    Splash* splash = nullptr;
};

// The lines of one exchange: the handshake, one message each way, the client's leave.
const char* const EXCHANGE[] = {
    "test ...\n",
    "client: [] connect ''\n",
    "server: [client] join 'Client'\n",  // the join carries the player's name
    "server: [client] ping ''\n",
    "server: [client] message 'hello world'\n",
    "client: [] message 'delta update'\n",
    "server: [client] leave ''\n",
};

TEST_F(SelfTest, ExchangeCompletesAndEachReceiptIsLogged) {
    if (!port_is_free(PORT)) GTEST_SKIP() << "UDP port " << PORT << " is in use on this machine";
    std::string out = logged([&] { screen->init(); });
    size_t at = 0;
    for (const char* line : EXCHANGE) {
        EXPECT_EQ(count(out, line), 1) << line << "in:\n" << out;
        size_t found = out.find(line);
        if (found == std::string::npos) continue;
        EXPECT_GE(found, at) << line << "comes in the exchange's order";
        at = found;
    }
    EXPECT_TRUE(port_is_free(PORT)) << "both ends are closed when init returns";
}

TEST_F(SelfTest, SpaceRunsTheExchangeAgainAndEscapeLeavesForTheSplash) {
    if (!port_is_free(PORT)) GTEST_SKIP() << "UDP port " << PORT << " is in use on this machine";
    std::string out = logged([&] {
        screen->init();
        screen->event(key_down(TEST_KEY_SPACE));
    });
    for (const char* line : EXCHANGE) EXPECT_EQ(count(out, line), 2) << line << "in:\n" << out;

    struct Case {
        int type, key;
        int splash_inits;
    } cases[] = {{7, TEST_KEY_ESCAPE, 0}, {6, 1, 0}, {6, TEST_KEY_ESCAPE, 1}};
    for (const Case& c : cases) {
        Event e{};
        e.type = c.type;
        e.key = c.key;
        out = logged([&] { screen->event(e); });
        EXPECT_EQ(splash->inits, c.splash_inits) << c.type << " " << c.key;
        EXPECT_EQ(count(out, "test ...\n"), 0) << "only Space runs the test";
    }
    EXPECT_STREQ(game->view.cur, "menus_splash");
}

TEST_F(SelfTest, TakenPortIsReportedAndTheProgramGoesOn) {
    int held = hold_port(PORT);
    if (held < 0) GTEST_SKIP() << "UDP port " << PORT << " is in use on this machine";
    std::string out = logged([&] { screen->init(); });
    close(held);
    EXPECT_EQ(count(out, "test ...\n"), 1);
    EXPECT_EQ(count(out, "port 8399 is taken"), 1) << out;
    EXPECT_EQ(count(out, "client: "), 0);
    EXPECT_EQ(count(out, "server: "), 0);
}

}  // namespace
