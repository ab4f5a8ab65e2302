// The HTTP client against a small HTTP/1.0 server on 127.0.0.1 in a helper thread.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "load_proof.h"
#include "ryn_web.h"

namespace {

using Clock = std::chrono::steady_clock;

// One piece of a scripted reply. The pause comes before the send, so the first delay counts from
// the moment the whole request was read. Pauses between pieces are what let them arrive as
// separate receives; with no pause, TCP may join neighbouring pieces into one.
struct Chunk {
    std::string data;
    int delay_ms;  // pause before sending it
};

// Accepts one connection, reads the whole request, sends the reply chunk by chunk, waits, closes.
class LoopbackServer {
public:
    // The socket already listens when the constructor returns, so a client may connect before
    // serve() is called: the kernel completes the connection and keeps it queued until the worker
    // accepts it.
    LoopbackServer() {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address;
        memset(&address, 0, sizeof(address));
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 asks the kernel for a free port; getsockname below reads back the one it chose.
        // Servers living at the same time therefore cannot collide on a port.
        address.sin_port = 0;
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(listener, 4);
        socklen_t size = sizeof(address);
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
    }
    // The flag is raised before the join so that a worker that is sending or holding ends early; a
    // pause before a chunk is still slept out. The listener is closed last because the worker
    // polls and accepts on it. A server that never got a serve() has no thread to join.
    ~LoopbackServer() {
        stop = true;
        if (worker.joinable()) worker.join();
        close(listener);
    }
    // Call it at most once per server: assigning to a std::thread that is still joinable ends the
    // program. The chunks are captured by value, so the caller's vector may go away while the
    // worker runs. An empty reply with no hold means accept, read the request and close.
    void serve(std::vector<Chunk> reply, int hold_ms = 0) {
        worker = std::thread([this, reply, hold_ms] {
            pollfd p{listener, POLLIN, 0};
            // The five seconds bound the join: a client that never connects leaves the worker to
            // return by itself, with nothing received.
            if (poll(&p, 1, 5000) <= 0) return;
            int peer = accept(listener, nullptr, nullptr);
            if (peer < 0) return;
            // The request is read to its end before anything is sent or closed. Closing a TCP
            // socket that still has unread bytes can reset the connection, and the client could
            // then lose a reply that was already sent.
            read_request(peer);
            // The socket is blocking, so a large chunk stays inside send until the client has read
            // enough or is gone. MSG_NOSIGNAL turns a vanished client into an error return;
            // without it SIGPIPE would end the whole test program.
            for (const Chunk& chunk : reply) {
                std::this_thread::sleep_for(std::chrono::milliseconds(chunk.delay_ms));
                // A client gone ends the reply.
                if (stop || send(peer, chunk.data.data(), chunk.data.size(), MSG_NOSIGNAL) < 0) break;
            }
            // The hold is slept in steps of 10 ms so that the destructor's flag is seen quickly. A
            // hold of 20000 ms then costs a test that finishes early about 10 ms, not 20 s.
            for (int waited = 0; waited < hold_ms && !stop; waited += 10) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            close(peer);
        });
    }
    // Joining first makes the read of the received bytes free of a race, since only the worker
    // writes them. It also waits for the reply and any hold to end, so call it after the client
    // has been polled to completion: called earlier, it would block the thread that has to do the
    // polling.
    std::string request() {
        if (worker.joinable()) worker.join();
        return received;
    }
    int port = 0;

private:
    // A request is complete at its blank line plus the stated body length; without a
    // Content-Length, as in a GET, the blank line alone ends it. A peer that closes or stays quiet
    // for 5 s ends the read too, leaving what came so far.
    void read_request(int peer) {
        char buf[4096];
        for (;;) {
            size_t head_end = received.find("\r\n\r\n");
            if (head_end != std::string::npos) {
                size_t length = 0;
                size_t at = received.find("Content-Length: ");
                // 16 is the length of the text searched for, so the number starts right behind it.
                // The position must lie before the header's end, or the same words inside a form
                // body would count as a length.
                if (at != std::string::npos && at < head_end) length = std::stoul(received.substr(at + 16));
                if (received.size() >= head_end + 4 + length) return;
            }
            pollfd p{peer, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) return;
            ssize_t n = recv(peer, buf, sizeof(buf), 0);
            if (n <= 0) return;
            received.append(buf, static_cast<size_t>(n));
        }
    }
    int listener = -1;
    std::thread worker;
    // Atomic because the test's thread sets it while the worker reads it.
    std::atomic<bool> stop{false};
    // Written by the worker alone and read by the test only after the join in request().
    std::string received;
};

// Polls like the frame loop; records the longest single poll call.
struct PollResult {
    // Stays false when the caller's limit ran out first; the request is then still pending and the
    // caller still has to destroy it.
    bool finished = false;
    double longest_ms = 0;
};

// The limit is this loop's own and separate from the request's time-out. A test of the time-out
// must pass a limit above it, as with 4000 ms here against a time-out of 1 s, or the loop gives up
// before the request does. Each poll is timed by the wall clock, without the 2 ms sleep between
// polls.
PollResult run(RynWebRequest* r, int limit_ms = 5000) {
    PollResult result;
    auto start = Clock::now();
    while (std::chrono::duration<double, std::milli>(Clock::now() - start).count() < limit_ms) {
        auto before = Clock::now();
        int done = ryn_web_poll(r);
        double took = std::chrono::duration<double, std::milli>(Clock::now() - before).count();
        if (took > result.longest_ms) result.longest_ms = took;
        if (done) {
            result.finished = true;
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return result;
}

// The buffer starts full of 'z', so an empty result shows that the lookup itself wrote the ending
// zero byte. The size is a parameter so that a test can ask for a value cut to a small buffer.
std::string header(RynWebRequest* r, const char* name, int size = 256) {
    std::vector<char> out(static_cast<size_t>(size), 'z');
    ryn_web_get_header(r, out.data(), size, name);
    return std::string(out.data());
}

// Built from body_len and not from the zero byte, so a wrong length shows up in the comparison
// even when the text before the zero byte is right. A null body reads as empty.
std::string body(RynWebRequest* r) { return std::string(r->body ? r->body : "", static_cast<size_t>(r->body_len)); }

// Every test gets a new fixture object, hence a new server on its own port, between one
// ryn_web_init and one ryn_web_deinit. The server is destroyed after TearDown, so a worker may
// still be holding its connection while the client side shuts down.
class WebTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ryn_web_init(), 0); }
    void TearDown() override { ryn_web_deinit(); }
    LoopbackServer server;
};

// The body is the seven bytes {"a":1}, which is both the stated Content-Length and the 7 taken off
// the total when the header length is checked.
const char* kReply = "HTTP/1.0 200 OK\r\nX-Response: ok\r\nX-Type: json\r\nContent-Length: 7\r\n\r\n{\"a\":1}";

TEST_F(WebTest, GetSendsTheExactRequestAndReadsTheReply) {
    server.serve({{kReply, 0}});
    RynWebRequest* r = ryn_web_create("127.0.0.1", server.port, "/ov/api.php?x=1&_action=news", nullptr, 0, 5);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->error, 0);
    // Creation leaves the request at the connecting stage without an error; the polls in run()
    // carry it to RYN_WEB_DONE.
    EXPECT_EQ(r->state, RYN_WEB_CONNECT);
    PollResult polled = run(r);
    ASSERT_TRUE(polled.finished);
    EXPECT_EQ(server.request(),
              "GET /ov/api.php?x=1&_action=news HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.port) + "\r\n\r\n");
    EXPECT_EQ(r->error, 0);
    EXPECT_EQ(r->state, RYN_WEB_DONE);
    EXPECT_EQ(ryn_web_get_status(r), 200);
    EXPECT_EQ(body(r), "{\"a\":1}");
    EXPECT_EQ(r->body[r->body_len], '\0') << "the body is followed by a zero byte";
    // The header length includes the blank line: all bytes of the reply less the seven of the
    // body.
    EXPECT_EQ(r->header_len, static_cast<int>(strlen(kReply)) - 7);
    ryn_web_destroy(r);
}

TEST_F(WebTest, PostSendsAFormBody) {
    server.serve({{"HTTP/1.0 404 Not Found\r\n\r\n", 0}});
    // 17 characters: 10 for name=a%20b, one for the ampersand and 6 for pass=x. The length passed
    // below leaves out the array's ending zero byte, which must not reach the server.
    const char form[] = "name=a%20b&pass=x";
    RynWebRequest* r = ryn_web_create("127.0.0.1", server.port, "/ov/api.php", form, 17, 5);
    ASSERT_TRUE(run(r).finished);
    EXPECT_EQ(server.request(), "POST /ov/api.php HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.port) +
                                    "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 17\r\n\r\n" +
                                    form);
    // A 404 is a complete reply, so the request itself did not fail. Callers have to look at the
    // status as well as at the error.
    EXPECT_EQ(r->error, 0);
    EXPECT_EQ(ryn_web_get_status(r), 404);
    EXPECT_EQ(r->body_len, 0);
    ryn_web_destroy(r);
}

// The length alone decides the method. The body pointer here is not null, yet with length 0 the
// request is a GET without Content-Type or Content-Length lines.
TEST_F(WebTest, ZeroBodyLengthMakesAGet) {
    server.serve({{"HTTP/1.0 200 OK\r\n\r\n", 0}});
    RynWebRequest* r = ryn_web_create("127.0.0.1", server.port, "/p", "ignored", 0, 5);
    ASSERT_TRUE(run(r).finished);
    EXPECT_EQ(server.request(), "GET /p HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.port) + "\r\n\r\n");
    ryn_web_destroy(r);
}

// The reply holds two false matches for X-Type: a header line that merely contains the name, and a
// body line that starts with it. A lookup that ignored line starts or ran past the header would
// return one of them.
TEST_F(WebTest, HeaderLookupIsCaseSensitiveAndLineAnchored) {
    server.serve({{"HTTP/1.0 200 OK\r\nX-Response: hello world\r\nX-Error:\t 7 \r\nMy-X-Type: no\r\n\r\nX-Type: body\n", 0}});
    RynWebRequest* r = ryn_web_create("127.0.0.1", server.port, "/", nullptr, 0, 5);
    ASSERT_TRUE(run(r).finished);
    struct Case {
        const char* name;
        // The size counts the ending zero byte: 6 leaves room for the five letters of "hello", and
        // 1 for the zero byte alone.
        int size;
        const char* value;
    } cases[] = {
        {"X-Response", 256, "hello world"},
        {"x-response", 256, ""},     // other case
        {"Response", 256, ""},       // not at a line start
        {"X-Type", 256, ""},         // only in the body
        {"X-Error", 256, "7 "},      // blanks after the colon skipped, the rest kept
        {"X-Response", 6, "hello"},  // cut to the buffer
        {"X-Response", 1, ""},
        {"X-Missing", 256, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(header(r, c.name, c.size), c.value) << c.name << " " << c.size;
    ryn_web_destroy(r);
}

TEST_F(WebTest, HeaderSplitOverSeveralReceivesIsStillAHeader) {
    // The cuts fall after a whole header line, between the carriage return and the line feed of
    // the next one, and inside the body. The 150 ms pauses keep the parts in separate receives, so
    // the parser has to carry its state across them.
    server.serve({{"HTTP/1.0 201 Created\r\nX-A: 1\r\n", 0}, {"X-B: 2\r", 150}, {"\n\r\nbo", 150}, {"dy", 150}});
    RynWebRequest* r = ryn_web_create("127.0.0.1", server.port, "/", nullptr, 0, 5);
    ASSERT_TRUE(run(r).finished);
    EXPECT_EQ(r->error, 0);
    EXPECT_EQ(ryn_web_get_status(r), 201);
    EXPECT_EQ(header(r, "X-A"), "1");
    EXPECT_EQ(header(r, "X-B"), "2");
    EXPECT_EQ(body(r), "body");
    ryn_web_destroy(r);
}

// Without a stated length the close is an ordinary end, so even a reply of no bytes finishes
// without an error. Its status of 0 is what tells it from a real answer. The first case brings its
// own server because each server takes one connection only.
TEST_F(WebTest, ServerThatClosesEarly) {
    {
        LoopbackServer silent;
        silent.serve({});
        RynWebRequest* r = ryn_web_create("127.0.0.1", silent.port, "/", nullptr, 0, 5);
        ASSERT_TRUE(run(r).finished);
        EXPECT_EQ(r->error, 0);
        EXPECT_EQ(r->state, RYN_WEB_DONE);
        EXPECT_EQ(ryn_web_get_status(r), 0);
        EXPECT_EQ(r->body_len, 0);
        ryn_web_destroy(r);
    }
    // Cut inside the header: what came counts as header, there is no body.
    server.serve({{"HTTP/1.0 200 OK\r\nX-A: 1\r\nX-B", 0}});
    RynWebRequest* r = ryn_web_create("127.0.0.1", server.port, "/", nullptr, 0, 5);
    ASSERT_TRUE(run(r).finished);
    EXPECT_EQ(r->error, 0);
    EXPECT_EQ(ryn_web_get_status(r), 200);
    EXPECT_EQ(header(r, "X-A"), "1");
    EXPECT_EQ(r->body_len, 0);
    EXPECT_EQ(r->header_len, static_cast<int>(strlen("HTTP/1.0 200 OK\r\nX-A: 1\r\nX-B")));
    ryn_web_destroy(r);
}

TEST_F(WebTest, SilentServerTimesOutWithoutBlocking) {
    // The server takes the connection, reads the request and then says nothing for up to 4 s. That
    // outlasts the time-out of 1 s, so it is the deadline and not a close that ends the request.
    server.serve({}, 4000);
    RynWebRequest* r = ryn_web_create("127.0.0.1", server.port, "/", nullptr, 0, 1);
    testing::internal::CaptureStdout();
    auto start = Clock::now();
    PollResult polled = run(r, 4000);
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    // The captured output is taken back before the first ASSERT. A return with the capture still
    // open would make the next CaptureStdout abort the program.
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(polled.finished);
    EXPECT_EQ(r->error, 1);
    EXPECT_EQ(r->failure, RYN_WEB_FAIL_TIMEOUT) << "the host took the connection: it was reached";
    EXPECT_NE(out.find("timeout :: state = 3\n"), std::string::npos) << out;
    EXPECT_GE(elapsed, 1.0);
    // A poll that waited for the server would take the whole second of the time-out; a busy machine may
    // put off a poll that does not for some tens of ms.
    EXPECT_LT(polled.longest_ms, 500.0) << "a poll never waits for the server";
    EXPECT_EQ(ryn_web_poll(r), 1) << "a failed request stays finished";
    ryn_web_destroy(r);
}

// The time-out is for the whole reply: a byte every 100 ms is progress, yet the request ends at its
// deadline, long before the trickle would.
TEST_F(WebTest, TrickledReplyEndsAtTheDeadlineOfTheWhole) {
    // The header promises 100 body bytes but only 60 follow, at one per 100 ms. The reply can
    // therefore never be complete, and its 6 s lie far beyond the time-out of 1 s.
    std::vector<Chunk> trickle{{"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n", 0}};
    for (int i = 0; i < 60; ++i) trickle.push_back({"x", 100});
    server.serve(trickle);
    RynWebRequest* r = ryn_web_create("127.0.0.1", server.port, "/", nullptr, 0, 1);
    testing::internal::CaptureStdout();
    auto start = Clock::now();
    PollResult polled = run(r, 5000);
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(polled.finished);
    EXPECT_EQ(r->error, 1);
    EXPECT_EQ(r->failure, RYN_WEB_FAIL_TIMEOUT);
    EXPECT_NE(out.find("timeout :: state = 3\n"), std::string::npos) << out;
    EXPECT_GT(r->body_len, 2) << "bytes kept coming until the deadline";
    // time() counts whole seconds: the deadline passes between 1 and 2 s after the start.
    EXPECT_GE(elapsed, 0.9);
    EXPECT_LT(elapsed, 3.5) << "the 6 s trickle is not waited out";
    ryn_web_destroy(r);
}

// A reply of 48 MiB sent as fast as loopback goes: each poll takes at most its share, the buffer stops at
// the default cap and the request fails as too large.
TEST_F(WebTest, HugeReplyIsReadInBoundedPollsUpToItsCap) {
    server.serve({{"HTTP/1.0 200 OK\r\n\r\n" + std::string(48 * 1024 * 1024, 'z'), 0}});
    RynWebRequest* r = ryn_web_create("127.0.0.1", server.port, "/", nullptr, 0, 30);
    testing::internal::CaptureStdout();
    int most = 0, polls = 0;
    double longest_ms = 0;
    auto start = Clock::now();
    // The loop is written out instead of calling run() because it needs the buffer's growth and
    // the CPU time of each single poll. A clock guard takes the place of run()'s limit.
    for (;;) {
        ASSERT_LT(Clock::now() - start, load_proof::hang_guard_s(20));
        int before = r->response.length;
        // A poll's work in this thread's CPU time, which a busy machine does not stretch.
        double t = load_proof::thread_cpu_seconds();
        int done = ryn_web_poll(r);
        longest_ms = std::max(longest_ms, (load_proof::thread_cpu_seconds() - t) * 1000);
        most = std::max(most, r->response.length - before);
        ++polls;
        if (done) break;
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r->failure, RYN_WEB_FAIL_TOO_LARGE);
    EXPECT_NE(out.find("ryn_web: reply larger than 33554432 bytes\n"), std::string::npos) << out.substr(0, 2000);
    EXPECT_LE(most, RYN_WEB_POLL_BYTES + 64 * 1024);
    // This follows from the bound above: if no poll adds more than that many bytes, reaching the
    // cap needs at least the cap divided by it. It would catch a reply swallowed in a few large
    // gulps.
    EXPECT_GE(polls, RYN_WEB_REPLY_MAX / (RYN_WEB_POLL_BYTES + 64 * 1024));
    // The two bytes over the cap are the one that shows the reply is too large and the zero byte
    // kept behind the received data.
    EXPECT_LE(r->response.capacity, RYN_WEB_REPLY_MAX + 2);
    // Generous under the sanitizers; the whole 32 MiB in one poll takes far longer.
    EXPECT_LT(longest_ms, 1000.0) << "ms of CPU";
    ryn_web_destroy(r);
}

// The same early close that is harmless without a length is a failure here, because 50 of the 100
// promised bytes are missing.
TEST_F(WebTest, ConnectionClosedBeforeTheStatedLengthFails) {
    server.serve({{"HTTP/1.0 200 OK\r\nX-Response: OK\r\nContent-Length: 100\r\n\r\n" + std::string(50, 'b'), 0}});
    RynWebRequest* r = ryn_web_create("127.0.0.1", server.port, "/", nullptr, 0, 5);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(run(r).finished);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r->error, 1);
    EXPECT_EQ(r->failure, RYN_WEB_FAIL_BROKEN);
    EXPECT_NE(out.find("ryn_web: reply cut at 50 of 100 body bytes\n"), std::string::npos) << out;
    ryn_web_destroy(r);
}

// A host that keeps the connection open after a reply: the reply is whole once its Content-Length has
// come, however it was split, and the game does not wait for the close; without the whole length, or
// without any length, it waits on.
TEST_F(WebTest, AWholeReplyOnAConnectionKeptOpenEndsAtItsStatedLength) {
    const std::string head = "HTTP/1.0 200 OK\r\nX-Response: OK\r\nContent-Length: 10\r\n\r\n";
    struct Case {
        const char* label;
        std::vector<Chunk> reply;
        bool whole;
    } cases[] = {
        {"at once", {{head + "0123456789", 0}}, true},
        {"the body in parts", {{head, 0}, {"01234", 100}, {"56789", 100}}, true},
        {"the header in parts", {{head.substr(0, 20), 0}, {head.substr(20) + "0123456789", 100}}, true},
        {"one byte short", {{head + "012345678", 0}}, false},
        {"no length", {{"HTTP/1.0 200 OK\r\nX-Response: OK\r\n\r\n0123456789", 0}}, false},
    };
    // A server serves one connection, so each case has its own, destroyed at the end of its round,
    // which also cuts its hold short.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LoopbackServer held;
        // The hold of 20 s is longer than either limit given to run(), and the request's own
        // time-out is 30 s. Within the limits neither a close nor a deadline can finish the
        // request, so only the stated length can. The cases that are not whole must still be
        // receiving, without an error, after 1.5 s.
        held.serve(c.reply, 20000);
        RynWebRequest* r = ryn_web_create("127.0.0.1", held.port, "/", nullptr, 0, 30);
        Clock::time_point start = Clock::now();
        PollResult polled = run(r, c.whole ? 10000 : 1500);
        double took = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_EQ(polled.finished, c.whole) << took << " s";
        EXPECT_EQ(r->error, 0);
        if (c.whole) {
            EXPECT_LT(took, 5.0) << "the whole reply ended the request, not the close";
            EXPECT_EQ(r->state, RYN_WEB_DONE);
            EXPECT_EQ(body(r), "0123456789");
            EXPECT_EQ(r->body[r->body_len], '\0');
            EXPECT_EQ(header(r, "X-Response"), "OK");
        } else {
            EXPECT_EQ(r->state, RYN_WEB_RECEIVE);
        }
        ryn_web_destroy(r);
    }
}

// A time-out far beyond any clock reading means "wait as long as it takes", not "already past".
TEST_F(WebTest, VeryLongTimeOutDoesNotExpireAtOnce) {
    server.serve({{kReply, 0}});
    // The largest int. A deadline made by adding it to the clock in 32 bits would overflow and
    // could land in the past.
    RynWebRequest* r = ryn_web_create("127.0.0.1", server.port, "/", nullptr, 0, 2147483647);
    ASSERT_TRUE(run(r).finished);
    EXPECT_EQ(r->error, 0);
    EXPECT_EQ(ryn_web_get_status(r), 200);
    EXPECT_EQ(body(r), "{\"a\":1}");
    ryn_web_destroy(r);
}

TEST_F(WebTest, UnresolvableHostFailsAtCreation) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        testing::internal::CaptureStdout();
        // The .invalid domain is reserved and does not resolve. The failure comes back as a
        // request object with its error set, not as null, so it can be polled like any other and
        // still has to be destroyed.
        RynWebRequest* r = ryn_web_create("no-such-host.invalid", 80, "/", nullptr, 0, 5);
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->error, 1);
        EXPECT_EQ(r->failure, RYN_WEB_FAIL_UNREACHABLE);
        EXPECT_EQ(r->state, RYN_WEB_NOT_STARTED);
        EXPECT_EQ(ryn_web_poll(r), 1);
        // A failed lookup is not cached: every attempt asks again.
        EXPECT_NE(out.find("gethostbyname ...\n"), std::string::npos) << out;
        EXPECT_NE(out.find("gethostbyname(no-such-host.invalid) == null"), std::string::npos) << out;
        EXPECT_NE(out.find("ryn_gethostbyname == null\n"), std::string::npos) << out;
        ryn_web_destroy(r);
    }
}

// A line break in the host or path would start a header line of its own, and a blank would split
// the request line. The check comes before any connection: the state stays at not started, and the
// fixture's server is never told to serve.
TEST_F(WebTest, HostOrPathThatWouldForgeHeadersIsRefused) {
    struct Case {
        const char* host;
        const char* path;
    } cases[] = {
        {"127.0.0.1", "/a\r\nX-Forged: 1"},
        {"127.0.0.1", "/a b"},
        {"127.0.0.1", "/a\tb"},
        {"127.0.0.1\r\nX-Forged: 1", "/"},
        {"127.0.0.1\x7f", "/"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        RynWebRequest* r = ryn_web_create(c.host, server.port, c.path, nullptr, 0, 5);
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->error, 1) << c.path;
        EXPECT_EQ(r->state, RYN_WEB_NOT_STARTED);
        EXPECT_EQ(ryn_web_poll(r), 1);
        EXPECT_NE(out.find("ryn_web_create: refusing a host or path with blanks or control bytes\n"), std::string::npos)
            << out;
        ryn_web_destroy(r);
    }
}

// The same pointer twice means both calls hand out one stored entry. The count of printed lookups
// must be exactly one, which also requires that localhost was not in the cache when the test
// began.
TEST_F(WebTest, ResolvedHostsAreCached) {
    testing::internal::CaptureStdout();
    const in_addr* first = ryn_gethostbyname("localhost");
    const in_addr* second = ryn_gethostbyname("localhost");
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(ntohl(first->s_addr), 0x7f000001u);
    size_t asked = 0;
    for (size_t at = out.find("gethostbyname ...\n"); at != std::string::npos; at = out.find("gethostbyname ...\n", at + 1)) {
        ++asked;
    }
    EXPECT_EQ(asked, 1u) << out;
    EXPECT_NE(out.find("ryn_gethostbyname('localhost') cached\n"), std::string::npos) << out;
}

TEST_F(WebTest, RefusedConnectionFails) {
    // A bound socket that does not listen keeps the port ours and refuses connections.
    int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    socklen_t size = sizeof(address);
    getsockname(holder, reinterpret_cast<sockaddr*>(&address), &size);
    int port = ntohs(address.sin_port);
    testing::internal::CaptureStdout();
    RynWebRequest* r = ryn_web_create("127.0.0.1", port, "/", nullptr, 0, 5);
    ASSERT_TRUE(run(r).finished);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r->error, 1);
    // Nobody took the connection, so the failure is "unreachable". A host that accepts and then
    // stays silent gives the time-out failure instead; the two tests together keep those apart.
    EXPECT_EQ(r->failure, RYN_WEB_FAIL_UNREACHABLE);
    EXPECT_NE(out.find("connect: "), std::string::npos) << out;
    ryn_web_destroy(r);
    // Closed only after the request has ended: once released, the port could be given to another
    // program that does listen.
    close(holder);
}

TEST_F(WebTest, LargeBodyOverManyReceives) {
    std::string big(100000, 'x');
    // Every seventh byte gets a letter that depends on its position: 'a' at 0, 'h' at 7, 'o' at
    // 14. A block that was lost, doubled or moved then changes the text, which a body of equal
    // letters would show only through its length.
    for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
    server.serve({{"HTTP/1.0 200 OK\r\n\r\n" + big.substr(0, 50000), 0}, {big.substr(50000), 50}});
    RynWebRequest* r = ryn_web_create("127.0.0.1", server.port, "/big", nullptr, 0, 5);
    ASSERT_TRUE(run(r).finished);
    EXPECT_EQ(r->error, 0);
    EXPECT_EQ(body(r), big);
    EXPECT_EQ(r->body[r->body_len], '\0');
    ryn_web_destroy(r);
}

TEST_F(WebTest, LongHostAndPathAreCutInTheRecordButSentWhole) {
    server.serve({{"HTTP/1.0 200 OK\r\n\r\nok", 0}});
    std::string path = "/" + std::string(2000, 'p');
    RynWebRequest* r = ryn_web_create("127.0.0.1", server.port, path.c_str(), nullptr, 0, 5);
    ASSERT_TRUE(run(r).finished);
    // The path has 2001 characters. The record keeps 1023 of them and a zero byte, while the
    // request that the server received carries them all, so the record must not be what the
    // request is built from.
    EXPECT_EQ(std::string(r->path), path.substr(0, 1023));
    EXPECT_EQ(server.request(), "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.port) + "\r\n\r\n");
    EXPECT_EQ(body(r), "ok");
    ryn_web_destroy(r);

    // The host record keeps 255 characters. A single label of 300 letters is longer than DNS
    // allows, so the lookup fails and no connection is tried.
    std::string host(300, 'h');
    r = ryn_web_create(host.c_str(), 80, "/", nullptr, 0, 5);
    EXPECT_EQ(std::string(r->host), host.substr(0, 255));
    EXPECT_EQ(r->error, 1);
    ryn_web_destroy(r);
}

// The same reply cut at every place, and at every pair of places, reads the same.
TEST(WebResponse, ReplySplitAnywhereReadsTheSame) {
    const std::string reply = "HTTP/1.0 302 Found\r\nX-Response: moved\r\nX-Type: json\r\n\r\n{\"k\":\"v\"}\n";
    // Feeds the parts straight into the parser, without a socket, and compares everything a caller
    // can read. Each part must be accepted, the empty ones too: a cut at 0 or at the very end
    // produces them.
    auto check = [](const std::vector<std::string>& parts, const std::string& where) {
        RynWebRequest* r = ryn_web_create("127.0.0.1", 9, "/", nullptr, 0, 5);  // never polled: no traffic
        for (const std::string& part : parts) {
            ASSERT_EQ(_ryn_web_receive_bytes(r, part.data(), static_cast<int>(part.size())), 1);
        }
        EXPECT_EQ(ryn_web_get_status(r), 302) << where;
        EXPECT_EQ(header(r, "X-Response"), "moved") << where;
        EXPECT_EQ(header(r, "X-Type"), "json") << where;
        EXPECT_EQ(body(r), "{\"k\":\"v\"}\n") << where;
        EXPECT_EQ(r->body[r->body_len], '\0') << where;
        ryn_web_destroy(r);
    };
    for (size_t i = 0; i <= reply.size(); ++i) {
        check({reply.substr(0, i), reply.substr(i)}, std::to_string(i));
        // The second cut moves in steps of three from the first. With i at 0 and 65 bytes of
        // reply, j takes the 22 places 0, 3, up to 63; where j equals i the middle part is empty.
        for (size_t j = i; j <= reply.size(); j += 3) {
            check({reply.substr(0, i), reply.substr(i, j - i), reply.substr(j)}, std::to_string(i) + "," + std::to_string(j));
        }
    }
}

TEST(WebResponse, HeaderEndsAtTheFirstBlankLine) {
    struct Case {
        std::string reply;
        int header_len;
    } cases[] = {
        {"HTTP/1.0 200 OK\n\nbody", 17},
        {"HTTP/1.0 200 OK\r\n\r\nbody", 19},
        {"HTTP/1.0 200 OK\r\n\r\r\n\r\nbody", 20},  // carriage returns between the feeds do not count
        {"HTTP/1.0 200 OK\r\nA: 1\r\n", 23},     // no blank line yet: all of it
        {"\n\nrest", 2},
    };
    for (const Case& c : cases) {
        RynWebRequest* r = ryn_web_create("127.0.0.1", 9, "/", nullptr, 0, 5);
        _ryn_web_receive_bytes(r, c.reply.data(), static_cast<int>(c.reply.size()));
        EXPECT_EQ(r->header_len, c.header_len) << c.reply;
        // Each received byte belongs to either the header or the body. In the third case 26 bytes
        // come in and the header takes 20, so the body starts with the leftover line break and has
        // 6.
        EXPECT_EQ(r->body_len, static_cast<int>(c.reply.size()) - c.header_len) << c.reply;
        ryn_web_destroy(r);
    }
}

// Whatever has arrived, the received bytes end in a zero byte: the status line is read as text even
// while the reply is still coming, here a first receive that fills its 4096 bytes with the status digits.
TEST(WebResponse, ReceivedBytesAreAlwaysFollowedByAZeroByte) {
    // The sizes lie around multiples of the 4096-byte block used below: one byte short of it,
    // exactly full, one byte over, then two and three full blocks. The full ones are where no
    // spare byte would be left unless the buffer grew for it.
    for (int total : {4095, 4096, 4097, 8192, 12288}) {
        RynWebRequest* r = ryn_web_create("127.0.0.1", 9, "/", nullptr, 0, 5);  // never polled: no traffic
        std::string reply = "HTTP/1.0 " + std::string(static_cast<size_t>(total) - 9, '0');
        for (int at = 0; at < total; at += 4096) {
            int n = total - at < 4096 ? total - at : 4096;
            ASSERT_EQ(_ryn_web_receive_bytes(r, reply.data() + at, n), 1);
            // Checked with ASSERT because the next line reads the byte at that index, which is
            // inside the buffer only when this holds.
            ASSERT_LT(r->response.length, r->response.capacity) << total << " after " << at + n;
            EXPECT_EQ(r->response.data[r->response.length], '\0') << total << " after " << at + n;
        }
        EXPECT_EQ(ryn_web_get_status(r), 0) << total;  // a number made of zeros
        ryn_web_destroy(r);
    }
}

// A reply is capped, header included: one byte past the cap fails it, and so does a Content-Length that
// would pass it, before its body has come; the buffer never grows past the cap.
TEST(WebResponse, ReplyPastItsCapFails) {
    const std::string head = "HTTP/1.0 200 OK\r\n\r\n";  // 19 bytes
    struct Case {
        const char* label;
        std::string reply;
        int cap;
        int failure;
    } cases[] = {
        {"exactly the cap", head + std::string(81, 'b'), 100, RYN_WEB_FAIL_NONE},
        {"one byte over", head + std::string(82, 'b'), 100, RYN_WEB_FAIL_TOO_LARGE},
        {"a header that never ends", std::string(101, 'h'), 100, RYN_WEB_FAIL_TOO_LARGE},
        // A header of 39 bytes: 61 more make 100.
        {"a stated length that fits", "HTTP/1.0 200 OK\r\nContent-Length: 61\r\n\r\n", 100, RYN_WEB_FAIL_NONE},
        {"a stated length past the cap", "HTTP/1.0 200 OK\r\nContent-Length: 62\r\n\r\n", 100,
         RYN_WEB_FAIL_TOO_LARGE},
        {"a stated length past any int", "HTTP/1.0 200 OK\r\ncontent-length: 99999999999999\r\n\r\n", 100,
         RYN_WEB_FAIL_TOO_LARGE},
    };
    for (const Case& c : cases) {
        RynWebRequest* r = ryn_web_create("127.0.0.1", 9, "/", nullptr, 0, 5);  // never polled: no traffic
        // The cap is set before the first byte is fed, so it governs the whole reply.
        ryn_web_set_reply_max(r, c.cap);
        testing::internal::CaptureStdout();
        int ok = 1;
        // Seven bytes at a time make the cap fall inside a reply already under way. Fourteen
        // pieces bring 98 bytes; the last piece adds 2 and ends exactly at 100, or adds 3 and
        // fails at 101. For the stated lengths the sixth piece completes the 39-byte header, and
        // the decision falls there.
        for (size_t at = 0; at < c.reply.size() && ok; at += 7) {
            ok = _ryn_web_receive_bytes(r, c.reply.data() + at, static_cast<int>(std::min<size_t>(7, c.reply.size() - at)));
        }
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, c.failure == RYN_WEB_FAIL_NONE ? 1 : 0) << c.label;
        EXPECT_EQ(r->error, c.failure == RYN_WEB_FAIL_NONE ? 0 : 1) << c.label;
        EXPECT_EQ(r->failure, c.failure) << c.label;
        EXPECT_LE(r->response.capacity, c.cap + 2) << c.label;
        if (c.failure == RYN_WEB_FAIL_TOO_LARGE) {
            EXPECT_NE(out.find("ryn_web: reply larger than 100 bytes\n"), std::string::npos) << c.label << out;
            EXPECT_EQ(ryn_web_poll(r), 1) << c.label;
        }
        ryn_web_destroy(r);
    }
    // The default cap, fed 40 MiB: it fails at 32 MiB and one byte, its buffer no larger than that.
    RynWebRequest* r = ryn_web_create("127.0.0.1", 9, "/", nullptr, 0, 5);
    // Exactly 1 MiB with the 19 header bytes included. Later blocks have the same size but hold
    // only body bytes.
    std::string block = "HTTP/1.0 200 OK\r\n\r\n" + std::string(1024 * 1024 - 19, 'x');
    testing::internal::CaptureStdout();
    int fed = 0;
    while (fed < 40 && _ryn_web_receive_bytes(r, block.data(), static_cast<int>(block.size()))) {
        ++fed;
        block.assign(block.size(), 'y');
    }
    testing::internal::GetCapturedStdout();
    // Counts accepted blocks: 32 fill the cap exactly, header included, and are still fine. The
    // 33rd is refused, and of it just one byte is kept, as the length below shows.
    EXPECT_EQ(fed, 32);
    EXPECT_EQ(r->failure, RYN_WEB_FAIL_TOO_LARGE);
    EXPECT_EQ(r->response.length, 32 * 1024 * 1024 + 1);
    EXPECT_LE(r->response.capacity, 32 * 1024 * 1024 + 2);
    ryn_web_destroy(r);
}

// The server's close ends the reply: one shorter than its Content-Length was cut and fails; bytes past it
// are no part of the body; without a usable length the close ends it as always.
TEST(WebResponse, ReplyCutBeforeItsStatedLengthFails) {
    // The length line is matched in any letter case and with or without a blank after the colon,
    // unlike ryn_web_get_header, which is case-sensitive. It must stand at a line start inside the
    // header. A value such as "ten" or -3 counts as no length at all.
    struct Case {
        std::string reply;
        int failure;
        std::string body;
    } cases[] = {
        {"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n123456789", RYN_WEB_FAIL_BROKEN, ""},
        {"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n", RYN_WEB_FAIL_BROKEN, ""},
        {"HTTP/1.0 200 OK\r\ncontent-LENGTH:10 \r\n\r\n123456789", RYN_WEB_FAIL_BROKEN, ""},
        {"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n1234567890", RYN_WEB_FAIL_NONE, "1234567890"},
        {"HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n1234567890", RYN_WEB_FAIL_NONE, "1234"},
        {"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", RYN_WEB_FAIL_NONE, ""},
        {"HTTP/1.0 200 OK\r\n\r\n123", RYN_WEB_FAIL_NONE, "123"},
        {"HTTP/1.0 200 OK\r\nContent-Length: ten\r\n\r\n123", RYN_WEB_FAIL_NONE, "123"},
        {"HTTP/1.0 200 OK\r\nContent-Length: -3\r\n\r\n123", RYN_WEB_FAIL_NONE, "123"},
        {"HTTP/1.0 200 OK\r\nX-Content-Length: 10\r\n\r\n123", RYN_WEB_FAIL_NONE, "123"},
        {"HTTP/1.0 200 OK\r\n\r\nContent-Length: 10\r\n", RYN_WEB_FAIL_NONE, "Content-Length: 10\r\n"},
    };
    for (const Case& c : cases) {
        RynWebRequest* r = ryn_web_create("127.0.0.1", 9, "/", nullptr, 0, 5);
        ASSERT_EQ(_ryn_web_receive_bytes(r, c.reply.data(), static_cast<int>(c.reply.size())), 1) << c.reply;
        testing::internal::CaptureStdout();
        // Stands in for the server's close. With 9 of 10 bytes it turns the request into a broken
        // one; with 10 bytes against a stated 4 it succeeds and the body is "1234". Either way the
        // request is finished, so a poll returns 1.
        int ok = _ryn_web_receive_close(r);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, c.failure == RYN_WEB_FAIL_NONE ? 1 : 0) << c.reply;
        EXPECT_EQ(r->error, c.failure == RYN_WEB_FAIL_NONE ? 0 : 1) << c.reply;
        EXPECT_EQ(r->failure, c.failure) << c.reply;
        EXPECT_EQ(ryn_web_poll(r), 1);
        // The expected body is compared only for replies that succeed; the empty strings in the
        // broken rows say nothing about what the buffer holds.
        if (c.failure == RYN_WEB_FAIL_NONE) {
            EXPECT_EQ(body(r), c.body) << c.reply;
            EXPECT_EQ(r->body[r->body_len], '\0') << c.reply;
        }
        ryn_web_destroy(r);
    }
}

// Bytes alone, no close: a reply is whole the moment its stated length is there, bytes after it in the
// same receive or later ones are no part of it, and its body is followed by a zero byte.
TEST(WebResponse, AReplyIsWholeOnceItsStatedLengthHasCome) {
    struct Case {
        std::vector<std::string> parts;
        bool whole;
        std::string body;
    } cases[] = {
        {{"HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc"}, true, "abc"},
        {{"HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nab", "c"}, true, "abc"},
        {{"HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabcdef"}, true, "abc"},
        {{"HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc", "HTTP/1.0 500 No\r\n\r\n"}, true, "abc"},
        {{"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"}, true, ""},
        {{"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", "late"}, true, ""},
        {{"HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nab"}, false, ""},
        {{"HTTP/1.0 200 OK\r\nContent-Length: 3\r\n"}, false, ""},  // the header has not ended
        {{"HTTP/1.0 200 OK\r\n\r\nabc"}, false, ""},
        {{"HTTP/1.0 200 OK\r\nContent-Length: x\r\n\r\nabc"}, false, ""},
    };
    for (const Case& c : cases) {
        const std::string label = c.parts[0] + "|" + (c.parts.size() > 1 ? c.parts[1] : "");
        RynWebRequest* r = ryn_web_create("127.0.0.1", 9, "/", nullptr, 0, 5);  // never polled: no traffic
        for (const std::string& part : c.parts) {
            // Bytes that come after the reply is whole are still accepted with 1, not reported as
            // an error, so a host that sends too much does not spoil a good reply.
            EXPECT_EQ(_ryn_web_receive_bytes(r, part.data(), static_cast<int>(part.size())), 1) << label;
        }
        EXPECT_EQ(r->error, 0) << label;
        EXPECT_EQ(r->state == RYN_WEB_DONE, c.whole) << label;
        if (c.whole) {
            EXPECT_EQ(ryn_web_poll(r), 1) << label;
            EXPECT_EQ(ryn_web_get_status(r), 200) << label;
            EXPECT_EQ(body(r), c.body) << label;
            EXPECT_EQ(r->body[r->body_len], '\0') << label;
            // A close after completion must change nothing: the request stays good and the body
            // keeps its stated length.
            EXPECT_EQ(_ryn_web_receive_close(r), 1) << label;
            EXPECT_EQ(body(r), c.body) << label;
        }
        ryn_web_destroy(r);
    }
}

TEST(WebUrlEncode, EncodesEverythingButLettersAndDigits) {
    // Escapes use lower-case hex, and a blank becomes %20, not a plus sign. The input goes in with
    // its length, so a zero byte is encoded like any other: three bytes of input give nine
    // characters.
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"Az09", "Az09"},
        {"~-_. ", "%7e%2d%5f%2e%20"},
        {std::string("\0\xff/", 3), "%00%ff%2f"},
        {"a=b&c", "a%3db%26c"},
        {"", ""},
    };
    for (const Case& c : cases) {
        const unsigned char* s = reinterpret_cast<const unsigned char*>(c.in.data());
        int n = static_cast<int>(c.in.size());
        int size = ryn_web_urlencode_len(s, n);
        // The reported size includes the ending zero byte: "Az09" needs 5, and the five
        // punctuation characters need 16.
        EXPECT_EQ(size, static_cast<int>(c.out.size()) + 1) << c.out;
        // Four spare bytes of 'z' lie behind the announced size; the first of them must survive
        // the encoding.
        std::vector<char> out(static_cast<size_t>(size) + 4, 'z');
        ryn_web_urlencode(out.data(), size, s, n);
        EXPECT_EQ(std::string(out.data()), c.out);
        EXPECT_EQ(out[static_cast<size_t>(size)], 'z') << "nothing written past the size";
    }
    // With a length of zero or less there is nothing to encode, and the size is 1, for the zero
    // byte alone.
    EXPECT_EQ(ryn_web_urlencode_len(reinterpret_cast<const unsigned char*>("abc"), 0), 1);
    EXPECT_EQ(ryn_web_urlencode_len(reinterpret_cast<const unsigned char*>("abc"), -5), 1);
}

// An escape is written whole or not at all, and the first one that does not fit ends the output.
// After "ab" the blank needs three characters and the zero byte, so sizes 4 and 5 stay at "ab"
// although the letter c alone would fit; size 6 gives "ab%20" and size 8 holds everything.
TEST(WebUrlEncode, StopsBeforeWhatDoesNotFit) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>("ab cd");
    struct Case {
        int size;
        const char* out;
    } cases[] = {{1, ""}, {2, "a"}, {3, "ab"}, {4, "ab"}, {5, "ab"}, {6, "ab%20"}, {7, "ab%20c"}, {8, "ab%20cd"}};
    for (const Case& c : cases) {
        char out[16];
        memset(out, 'z', sizeof(out));
        ryn_web_urlencode(out, c.size, s, 5);
        EXPECT_STREQ(out, c.out) << c.size;
        // Every byte from the given size on must be untouched. What lies between the zero byte and
        // the size is left open.
        for (int i = c.size; i < 16; ++i) EXPECT_EQ(out[i], 'z') << c.size;
    }
}

}  // namespace
