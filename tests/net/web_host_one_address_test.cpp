// What one address can make the real web host do: guest logins over minutes (a LAN party gets in at
// once, then the address waits, and the limit comes back at its rate), and how much of the host's log
// a flood of forged round reports takes (a share per address, the rest counted in a line).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "game_web.h"
#include "ryn_json.h"
#include "ryn_md5.h"
#include "ryn_web.h"
#include "user_folder_fixture.h"
#include "web_host_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kGuestRefusal = "Too many guest logins from this address. Try again later.";

// Guest n's login as the game sends it: a device and a name of its own.
std::string guest_path(int n) {
    std::string udid = md5_hex("guest device " + std::to_string(n)), name = "Guest~" + std::to_string(n);
    return web_host_query(WebHostIdentity{"q:" + udid, name, md5_hex(udid + "|" + name), "", udid}, "login");
}

const std::string kLoginBody = "sync=&friends=&rdata=%7b%7d";

bool is_login(const std::string& reply) { return reply.find("\r\nX-Type: login\r\n") != std::string::npos; }
bool is_guest_refusal(const std::string& reply) {
    return reply.find(std::string("\r\nX-Error: ") + kGuestRefusal + "\r\n") != std::string::npos;
}

// Guest logins one after another from source, each 150 ms after the last (within the 10 a second that logins of any
// kind get): for each, whether it was let in; a reply that is neither a login nor the guest limit's
// refusal fails the test.
std::vector<bool> logins_in_turn(const std::string& source, int port, int first, int count) {
    std::vector<bool> in;
    for (int n = first; n < first + count; n++) {
        // The pause comes first: a burst just before may have spent every login of the general rate.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        std::string reply = web_host_exchange(source, port, guest_path(n), kLoginBody);
        EXPECT_TRUE(is_login(reply) || is_guest_refusal(reply)) << "guest " << n << ": " << reply.substr(0, 300);
        in.push_back(is_login(reply));
    }
    return in;
}

int count_of(const std::vector<bool>& in) {
    int n = 0;
    for (bool b : in) n += b;
    return n;
}

class WebHostOneAddress : public testing::Test {
protected:
    void SetUp() override { ryn_web_init(); }
    void TearDown() override { ryn_web_deinit(); }
    TempAppData folder{"webhostoneaddress"};
};

TEST_F(WebHostOneAddress, ALanPartyGetsInAtOnceThenTheAddressWaits) {
    WebHostProcess host(folder.root);
    ASSERT_NE(host.port, 0);
    Clock::time_point start = Clock::now();
    // Thirty players behind one address, all at once.
    std::vector<std::pair<std::string, std::string>> party;
    for (int n = 0; n < 30; n++) party.push_back({guest_path(n), kLoginBody});
    std::vector<WebHostReply> replies = web_host_fetch_all(host.port, party);
    for (size_t n = 0; n < replies.size(); n++) {
        EXPECT_EQ(replies[n].x_type, "login") << n << ": " << replies[n].x_error;
    }
    // The burst is 40: ten more get in, then the address gets 6 a minute.
    std::vector<bool> more = logins_in_turn("127.0.0.1", host.port, 30, 14);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (int k = 0; k < 10; k++) EXPECT_TRUE(more[k]) << "guest " << 30 + k;
    EXPECT_GE(count_of(more), 10);
    EXPECT_LE(count_of(more), 10 + static_cast<int>(seconds / 10)) << seconds << " s";
    EXPECT_FALSE(more.back());
    // Another address has a limit of its own.
    EXPECT_TRUE(is_login(web_host_exchange("127.0.0.2", host.port, guest_path(99), kLoginBody)));
}

TEST_F(WebHostOneAddress, TheGuestLimitIsAnOptionAndComesBackAtItsRate) {
    for (const char* bad : {"0/20", "5", "5/", "/20", "5/x", "5/0", "-1/20"}) {
        WebHostProcess refused(folder.root, {"-guest-limit", bad}, false);
        EXPECT_EQ(refused.port, 0) << bad;
    }
    // A burst of 5, then one in 3 s.
    WebHostProcess host(folder.root, {"-guest-limit", "5/20"});
    ASSERT_NE(host.port, 0);
    std::vector<bool> first = logins_in_turn("127.0.0.1", host.port, 0, 7);
    for (int k = 0; k < 5; k++) EXPECT_TRUE(first[k]) << k;
    EXPECT_FALSE(first[6]);
    // Past 3 s one more comes back, not a new burst.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    std::vector<bool> later = logins_in_turn("127.0.0.1", host.port, 10, 3);
    EXPECT_TRUE(later[0]);
    EXPECT_LE(count_of(later), 2);
    EXPECT_FALSE(later[2]);
}

// Counts the lines of text that hold what.
int lines_with(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) n++;
    return n;
}

// The lines left out, added up from the host's count lines.
long left_out_in(const std::string& text) {
    const std::string mark = "log: lines that requests caused, left out: ";
    long sum = 0;
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
        sum += atol(text.c_str() + at + mark.size());
    }
    return sum;
}

TEST_F(WebHostOneAddress, AFloodOfForgedReportsTakesLittleOfTheLogAndIsCounted) {
    std::string secret_file = (folder.root / "secret.txt").string();
    std::ofstream(secret_file) << "the game servers' secret\n";
    WebHostProcess host(folder.root, {"-secret-file", secret_file});
    ASSERT_NE(host.port, 0);
    const std::string text = web_host_round_text("r-1", "", {"q1", "q2"});
    var data(4, 0);
    data["report"] = var(text);
    data["sig"] = var(md5_hex("a guessed secret|" + text));
    const std::string path = web_host_query(WebHostIdentity{"", "", "", "", ""}, "report");
    const std::string body = "data=" + WebRequest::urlencode(json_encode(data));
    auto refused = [](const std::string& reply) {
        return reply.find("\r\nX-Error: Report refused: bad signature.\r\n") != std::string::npos;
    };

    // Scaled from 10 s and 1 MB: 3 s of forged reports from four addresses may grow the log by 300 KB.
    const double flood_s = 3;
    size_t log_before = host.output().size();
    std::atomic<long> sent{0}, refusals{0};
    std::vector<std::thread> flood;
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(static_cast<int>(flood_s * 1000));
    for (int a = 0; a < 4; a++) {
        flood.emplace_back([&, a] {
            std::string source = "127.0.0." + std::to_string(2 + a);
            while (Clock::now() < end) {
                sent++;
                refusals += refused(web_host_exchange(source, host.port, path, body));
            }
        });
    }
    for (std::thread& t : flood) t.join();
    // Another address's line still goes in after the flood.
    EXPECT_TRUE(refused(web_host_exchange("127.0.0.9", host.port, path, body)));
    refusals++;
    // The count line comes within a second; the stop tells what is left.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(host.stop(), 0);
    std::string log = host.output();
    size_t grown = log.size() - log_before;
    int written = lines_with(log, "report: refused, bad signature (from ");
    long left_out = left_out_in(log);
    printf("%ld forged reports in %.0f s (%ld refused): %d lines written, %ld left out, the log grew %zu bytes\n",
           sent.load(), flood_s, refusals.load(), written, left_out, grown);

    EXPECT_GT(sent.load(), 200) << "too few to flood";
    EXPECT_EQ(refusals.load(), sent.load() + 1);
    EXPECT_LE(grown, 300u * 1000);
    EXPECT_EQ(lines_with(log, "report: refused, bad signature (from 127.0.0.9)"), 1);
    // Each line is written or counted.
    EXPECT_EQ(written + left_out, refusals.load());
    // Each flooding address had its share: 10 at once, then one in 5 s.
    for (int a = 0; a < 4; a++) {
        std::string from = "report: refused, bad signature (from 127.0.0." + std::to_string(2 + a) + ")";
        EXPECT_GE(lines_with(log, from), 10) << from;
        EXPECT_LE(lines_with(log, from), 10 + 2) << from;
    }
    EXPECT_NE(log.find(" (the last from 127.0.0."), std::string::npos);
}

}  // namespace
