// The real web host's guest limit against honest crowds: the same players behind one address logging
// in again and again get in, new ones past the budget do not and each refusal is logged, a limit
// table filled from many addresses still lets every newcomer in, and addresses that fill the memory
// of recent devices with newcomers get no budget back for it, while a LAN party's devices stay known.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ryn_md5.h"
#include "ryn_web.h"
#include "user_folder_fixture.h"
#include "web_host_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kLoginBody = "sync=&friends=&rdata=%7b%7d";
const char* const kGuestRefusal = "Too many guest logins from this address. Try again later.";
const char* const kRateRefusal = "Too many requests. Try again in a moment.";

// Guest n's login as the game sends it: a device and a name of its own.
std::string guest_path(int n) {
    std::string udid = md5_hex("guest device " + std::to_string(n)), name = "Guest~" + std::to_string(n);
    return web_host_query(WebHostIdentity{"q:" + udid, name, md5_hex(udid + "|" + name), "", udid}, "login");
}

bool is_login(const std::string& reply) { return reply.find("\r\nX-Type: login\r\n") != std::string::npos; }
bool is_refusal(const std::string& reply, const char* text) {
    return reply.find(std::string("\r\nX-Error: ") + text + "\r\n") != std::string::npos;
}

// The logins of guests first..first+count-1 from source, all at once: each reply.
std::vector<std::string> guests_at_once(const std::string& source, int port, int first, int count) {
    std::vector<std::string> replies(static_cast<size_t>(count));
    std::vector<std::thread> players;
    for (int k = 0; k < count; k++) {
        players.emplace_back(
            [&, k] { replies[k] = web_host_exchange(source, port, guest_path(first + k), kLoginBody); });
    }
    for (std::thread& p : players) p.join();
    return replies;
}

int logins_in(const std::vector<std::string>& replies) {
    int n = 0;
    for (const std::string& r : replies) n += is_login(r);
    return n;
}

// One guest's login from source after a pause, so that it keeps within the 10 a second of any kind.
std::string guest_paced(const std::string& source, int port, int n) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return web_host_exchange(source, port, guest_path(n), kLoginBody);
}

int lines_with(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) n++;
    return n;
}

// The host's output once it holds `count` lines with `what`, or after a minute (a hang).
std::string log_with(WebHostProcess& host, const std::string& what, int count) {
    Clock::time_point end = Clock::now() + std::chrono::seconds(60);
    std::string log = host.output();
    while (lines_with(log, what) < count && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        log = host.output();
    }
    return log;
}

// The general rate's burst of 30 is whole again after 3 s at 10 a second.
const auto kRateRefilled = std::chrono::milliseconds(3500);

// Address a of many: 127.<net>.<a / 250>.<1 + a % 250>.
std::string many_address(int net, int a) {
    return "127." + std::to_string(net) + "." + std::to_string(a / 250) + "." + std::to_string(1 + a % 250);
}

// From each of `addresses` addresses of net, `each` new guests one after another (guest first + a * each
// + k), 8 addresses at a time: how many got in from each address.
std::vector<int> guests_from_many(int port, int net, int addresses, int each, int first) {
    const int kThreads = 8;
    std::vector<int> taken(static_cast<size_t>(addresses), 0);
    std::vector<std::thread> flood;
    for (int t = 0; t < kThreads; t++) {
        flood.emplace_back([&, t] {
            for (int a = t; a < addresses; a += kThreads) {
                for (int k = 0; k < each; k++) {
                    taken[a] += is_login(web_host_exchange(many_address(net, a), port, guest_path(first + a * each + k),
                                                           kLoginBody));
                }
            }
        });
    }
    for (std::thread& f : flood) f.join();
    return taken;
}

int sum(const std::vector<int>& counts) {
    int n = 0;
    for (int c : counts) n += c;
    return n;
}

class WebHostGuestLimit : public testing::Test {
protected:
    void SetUp() override { ryn_web_init(); }
    void TearDown() override { ryn_web_deinit(); }
    TempAppData folder{"webhostguestlimit"};
};

TEST_F(WebHostGuestLimit, ALanPartyLogsInAgainAndAgain) {
    WebHostProcess host(folder.root);
    ASSERT_NE(host.port, 0);
    // Thirty players behind one address log in, their game server goes down, and all log in again;
    // twice.
    for (int wave = 0; wave < 3; wave++) {
        if (wave > 0) std::this_thread::sleep_for(kRateRefilled);
        std::vector<std::string> replies = guests_at_once("127.0.0.1", host.port, 0, 30);
        for (size_t n = 0; n < replies.size(); n++) {
            EXPECT_TRUE(is_login(replies[n])) << "wave " << wave << ", guest " << n << ": "
                                              << replies[n].substr(0, 300);
        }
    }
    // The budget was spent on the 30 new devices alone: ten more new ones get in.
    int more = 0;
    for (int n = 30; n < 40; n++) more += is_login(guest_paced("127.0.0.1", host.port, n));
    EXPECT_EQ(more, 10);
}

TEST_F(WebHostGuestLimit, NewGuestsPastTheBudgetAreRefusedAndLogged) {
    // The budget refills one a minute, so that however long the test takes, it lets few more in.
    WebHostProcess host(folder.root, {"-guest-limit", "40/1"});
    ASSERT_NE(host.port, 0);
    // A device let in at another address first.
    ASSERT_TRUE(is_login(guest_paced("127.0.0.2", host.port, 999)));
    Clock::time_point start = Clock::now();
    auto refilled_since = [&] {
        return static_cast<int>(std::chrono::duration<double>(Clock::now() - start).count() / 60);
    };
    // 45 new guests from one address: 30 at once (the general burst), then 15.
    std::vector<std::string> first = guests_at_once("127.0.0.3", host.port, 100, 30);
    std::this_thread::sleep_for(kRateRefilled);
    std::vector<std::string> second = guests_at_once("127.0.0.3", host.port, 130, 15);
    EXPECT_EQ(logins_in(first), 30);
    // 40 at once, and one more each minute since.
    int taken = logins_in(first) + logins_in(second);
    EXPECT_GE(taken, 40);
    EXPECT_LE(taken, 40 + refilled_since());
    int refused = 0;
    for (const std::string& r : second) {
        EXPECT_TRUE(is_login(r) || is_refusal(r, kGuestRefusal)) << r.substr(0, 300);
        refused += is_refusal(r, kGuestRefusal);
    }
    EXPECT_EQ(refused, 45 - taken);
    const std::string guest_line = "login: refused from 127.0.0.3, over the guest login limit";
    EXPECT_EQ(lines_with(log_with(host, guest_line, refused), guest_line), refused);

    // Refused devices are no returning ones, nor is a device let in elsewhere: each is new again and
    // gets in only on what the budget has refilled since. A device let in here returns freely.
    int refused_one = -1, taken_one = -1;
    for (int k = 0; k < 15; k++) (is_login(second[k]) ? taken_one : refused_one) = 130 + k;
    ASSERT_GE(refused_one, 0);
    ASSERT_GE(taken_one, 0);
    taken += is_login(guest_paced("127.0.0.3", host.port, refused_one));
    taken += is_login(guest_paced("127.0.0.3", host.port, 999));
    EXPECT_LE(taken, 40 + refilled_since());
    EXPECT_TRUE(is_login(guest_paced("127.0.0.3", host.port, taken_one)));
    EXPECT_TRUE(is_login(guest_paced("127.0.0.3", host.port, 100)));
}

TEST_F(WebHostGuestLimit, AReturningDeviceIsStillHeldToTheGeneralRateAndItsRefusalsLogged) {
    WebHostProcess host(folder.root);
    ASSERT_NE(host.port, 0);
    ASSERT_TRUE(is_login(guest_paced("127.0.0.4", host.port, 7)));
    std::this_thread::sleep_for(kRateRefilled);
    // One device, 60 logins at once: the burst of 30 of any kind, then 10 a second, the rest told to
    // wait. A machine so slow that the rate refills meanwhile gets another 60 at once, and so on.
    int taken = 0, told_to_wait = 0, sent = 0;
    Clock::time_point start = Clock::now();
    for (int batch = 0; batch < 20 && told_to_wait == 0; batch++) {
        std::vector<std::string> replies(60);
        std::vector<std::thread> clients;
        for (size_t k = 0; k < replies.size(); k++) {
            clients.emplace_back(
                [&, k] { replies[k] = web_host_exchange("127.0.0.4", host.port, guest_path(7), kLoginBody); });
        }
        for (std::thread& c : clients) c.join();
        taken += logins_in(replies);
        for (const std::string& r : replies) told_to_wait += is_refusal(r, kRateRefusal);
        sent += static_cast<int>(replies.size());
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_GE(taken, 30);
    EXPECT_LE(taken, 30 + 1 + static_cast<int>(seconds * 10)) << seconds << " s";
    EXPECT_EQ(taken + told_to_wait, sent);
    ASSERT_GE(told_to_wait, 1);
    const std::string rate_line = "login: refused from 127.0.0.4, over the login and creation rate";
    // Within the address's log share of 10, refilled at one each 5 s.
    int written = lines_with(log_with(host, rate_line, std::min(told_to_wait, 10)), rate_line);
    EXPECT_GE(written, std::min(told_to_wait, 10));
    EXPECT_LE(written, std::min(told_to_wait, 10 + 1 + static_cast<int>(seconds / 5))) << seconds << " s";
}

TEST_F(WebHostGuestLimit, ATableFilledFromManyAddressesStillLetsNewcomersIn) {
    // Each limit keeps 256 addresses here; the guest budget refills one a minute, so no address's
    // bucket is full again (and forgettable as such) during the test.
    setenv("ORVANE_WEB_TEST_LIMIT_TABLE", "256", 1);
    WebHostProcess host(folder.root, {"-guest-limit", "40/1"});
    unsetenv("ORVANE_WEB_TEST_LIMIT_TABLE");
    ASSERT_NE(host.port, 0);
    // 1,000 addresses, a guest each, 8 at a time: four times the table.
    const int kAddresses = 1000, kThreads = 8;
    std::vector<int> taken(kThreads, 0);
    std::vector<std::thread> flood;
    for (int t = 0; t < kThreads; t++) {
        flood.emplace_back([&, t] {
            for (int a = t; a < kAddresses; a += kThreads) {
                std::string source = "127.1." + std::to_string(a / 200) + "." + std::to_string(1 + a % 200);
                taken[t] += is_login(web_host_exchange(source, host.port, guest_path(10000 + a), kLoginBody));
            }
        });
    }
    for (std::thread& f : flood) f.join();
    int flood_taken = 0;
    for (int n : taken) flood_taken += n;
    EXPECT_EQ(flood_taken, kAddresses);
    // Honest newcomers, a LAN party of 3 each, log in and again.
    for (int a = 0; a < 5; a++) {
        std::string source = "127.2.0." + std::to_string(1 + a);
        for (int round = 0; round < 2; round++) {
            std::vector<std::string> replies = guests_at_once(source, host.port, 20000 + 10 * a, 3);
            EXPECT_EQ(logins_in(replies), 3) << source << ", round " << round << ": " << replies[0].substr(0, 300);
        }
    }
}

// Addresses that fill the memory of recent devices with newcomers get no budget back as their own
// devices are pushed out of it: a second pass of new guests from each takes what its budget has left.
TEST_F(WebHostGuestLimit, AFloodFromManyAddressesTwiceGetsNoBudgetBack) {
    // The memory holds 1,024 devices, each pass brings 6,000; a budget of 4 that refills one a minute.
    setenv("ORVANE_WEB_TEST_SEEN_TABLE", "1024", 1);
    WebHostProcess host(folder.root, {"-guest-limit", "4/1"});
    unsetenv("ORVANE_WEB_TEST_SEEN_TABLE");
    ASSERT_NE(host.port, 0);
    const int kAddresses = 2000, kEach = 3;
    Clock::time_point start = Clock::now();
    std::vector<int> first = guests_from_many(host.port, 3, kAddresses, kEach, 100000);
    EXPECT_EQ(sum(first), kAddresses * kEach);
    std::vector<int> second = guests_from_many(host.port, 3, kAddresses, kEach, 200000);
    // Each address had 1 left, and one more for each minute since its first pass began.
    int most = 1 + static_cast<int>(std::chrono::duration<double>(Clock::now() - start).count() / 60);
    int over = 0, under = 0, example = -1;
    for (int a = 0; a < kAddresses; a++) {
        if (second[a] > most || second[a] < 1) example = a;
        over += second[a] > most;
        under += second[a] < 1;
    }
    EXPECT_EQ(over, 0) << "e.g. " << many_address(3, example) << ": " << second[example] << " of at most " << most;
    EXPECT_EQ(under, 0) << "e.g. " << many_address(3, example) << " took none of the one left";
    EXPECT_LE(sum(second), kAddresses * most);
}

// The honest twin: a LAN party's devices stay known through a flood of newcomers from elsewhere that
// the memory holds, and the party logs in again whole.
TEST_F(WebHostGuestLimit, ALanPartyLogsInAgainAfterAFloodFromOtherAddresses) {
    setenv("ORVANE_WEB_TEST_SEEN_TABLE", "4096", 1);
    WebHostProcess host(folder.root);
    unsetenv("ORVANE_WEB_TEST_SEEN_TABLE");
    ASSERT_NE(host.port, 0);
    EXPECT_EQ(logins_in(guests_at_once("127.4.0.1", host.port, 300000, 30)), 30);
    // 100 other addresses, 30 new guests each: all within their budgets.
    EXPECT_EQ(sum(guests_from_many(host.port, 5, 100, 30, 400000)), 3000);
    std::this_thread::sleep_for(kRateRefilled);
    std::vector<std::string> again = guests_at_once("127.4.0.1", host.port, 300000, 30);
    EXPECT_EQ(logins_in(again), 30) << again[0].substr(0, 300);
}

}  // namespace
