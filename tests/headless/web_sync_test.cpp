// The web host's sync folder: a look that fails (no descriptor left, the folder gone) keeps the last
// whole list and never offers a shorter one; and the login reply made from shared pieces reads exactly
// as the reply written whole, for every state a client may send.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "game_web.h"
#include "ryn_json.h"
#include "ryn_md5.h"
#include "test_files.h"
#include "user_folder_fixture.h"
#include "web_api.h"
#include "web_host.h"
#include "web_pages.h"
#include "web_sync.h"

namespace fs = std::filesystem;

namespace {

// Takes every free descriptor but `spare` under a lowered soft limit; all given back at the end.
class DescriptorsTaken {
public:
    explicit DescriptorsTaken(int spare) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 256);
        EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.push_back(fd);
        EXPECT_EQ(errno, EMFILE);
        for (int k = 0; k < spare && !taken_.empty(); k++) {
            close(taken_.back());
            taken_.pop_back();
        }
    }
    ~DescriptorsTaken() {
        for (int fd : taken_) close(fd);
        setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    rlimit saved_;
    std::vector<int> taken_;
};

std::vector<std::string> names_of(const std::shared_ptr<const WebSyncSnapshot>& snapshot) {
    std::vector<std::string> names;
    if (snapshot) {
        for (const auto& file : snapshot->files) names.push_back(file.first);
    }
    return names;
}

class WebSyncFolder : public testing::Test {
protected:
    void SetUp() override {
        dir = folder.root / "offered";
        test_write_text(dir / "a.txt", "hello");
        test_write_text(dir / "b.txt", "world");
        sync.dir = dir.string();
        sync.every = std::chrono::milliseconds(0);  // every call looks again
    }
    TempAppData folder{"websync"};
    fs::path dir;
    WebSync sync;
};

TEST_F(WebSyncFolder, ALookThatFailsKeepsTheLastWholeList) {
    testing::internal::CaptureStdout();
    {
        // Before any look worked there is no list at all: the reply leaves the sync out.
        DescriptorsTaken none(0);
        EXPECT_EQ(web_sync_snapshot(sync), nullptr);
        EXPECT_EQ(web_sync_reply(sync, "{}"), "");
    }
    std::shared_ptr<const WebSyncSnapshot> good = web_sync_snapshot(sync);
    ASSERT_EQ(names_of(good), (std::vector<std::string>{"a.txt", "b.txt"}));
    struct Case {
        const char* what;
        int spare;  // descriptors left: the folder and its listing take two, each file one more
    } cases[] = {{"the folder cannot be opened", 0}, {"its listing cannot be opened", 1}, {"no file can be read", 2}};
    for (const Case& c : cases) {
        DescriptorsTaken taken(c.spare);
        EXPECT_EQ(web_sync_snapshot(sync), good) << c.what;
        std::string reply = web_sync_reply(sync, "{}");
        EXPECT_NE(reply.find("\"a.txt\":\"aGVsbG8\""), std::string::npos) << c.what << ": " << reply;
        EXPECT_NE(reply.find("\"b.txt\":\"d29ybGQ\""), std::string::npos) << c.what << ": " << reply;
    }
    // The folder gone keeps the list too.
    fs::rename(dir, folder.root / "moved");
    EXPECT_EQ(web_sync_snapshot(sync), good);
    fs::rename(folder.root / "moved", dir);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("sync: cannot read the folder '" + dir.string() + "' (Too many open files), the last list stays"),
              std::string::npos)
        << log;
    // The folder lists its files in an order of its own.
    EXPECT_TRUE(log.find("sync: cannot read 'a.txt' (Too many open files), the last list stays") != std::string::npos ||
                log.find("sync: cannot read 'b.txt' (Too many open files), the last list stays") != std::string::npos)
        << log;
    EXPECT_NE(log.find("sync: cannot read the folder '" + dir.string() + "' (No such file or directory)"),
              std::string::npos)
        << log;

    // Only a file the folder really lost leaves the list; one that is back returns.
    fs::remove(dir / "b.txt");
    EXPECT_EQ(names_of(web_sync_snapshot(sync)), std::vector<std::string>{"a.txt"});
    test_write_text(dir / "b.txt", "world");
    EXPECT_EQ(names_of(web_sync_snapshot(sync)), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(WebSyncFolder, AnUnchangedFolderKeepsItsPiecesAndAFailedLookIsNotRepeatedAtOnce) {
    std::shared_ptr<const WebSyncSnapshot> first = web_sync_snapshot(sync);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(web_sync_snapshot(sync), first);
    test_write_text(dir / "a.txt", "hello again");
    std::shared_ptr<const WebSyncSnapshot> changed = web_sync_snapshot(sync);
    EXPECT_NE(changed, first);
    EXPECT_NE(changed->files.at("a.txt").version, first->files.at("a.txt").version);

    // With the usual wait, a failed look is not followed by another until it is over.
    sync.every = std::chrono::milliseconds(60000);
    sync.looked = false;
    fs::rename(dir, folder.root / "moved");
    testing::internal::CaptureStdout();
    for (int k = 0; k < 5; k++) EXPECT_EQ(web_sync_snapshot(sync), changed);
    std::string log = testing::internal::GetCapturedStdout();
    size_t first_line = log.find("sync: cannot read the folder");
    ASSERT_NE(first_line, std::string::npos) << log;
    EXPECT_EQ(log.find("sync: cannot read the folder", first_line + 1), std::string::npos) << log;
}

// The reply text from the pieces, unescaped as the game reads it.
std::string joined(const WebSyncSnapshot& snapshot, const std::string& state) {
    std::vector<WebSyncPiece> pieces;
    web_sync_reply_pieces(snapshot, state, pieces);
    std::string quoted = "[\"";
    for (const WebSyncPiece& piece : pieces) quoted += *piece;
    quoted += "\"]";
    var text;
    if (json_decode(text, quoted.c_str(), static_cast<int>(quoted.size())) != 0 || text.__type__() != 3) return "!";
    return text[0].__str__();
}

std::set<std::string> data_names(const std::string& sync_text) {
    var doc;
    std::set<std::string> names;
    if (json_decode(doc, sync_text.c_str(), static_cast<int>(sync_text.size())) != 0 || doc.__type__() != 4) return names;
    var key, value;
    for (var it(doc["data"].__iter__()); it.__pair__(key, value);) names.insert(key.__str__());
    return names;
}

TEST_F(WebSyncFolder, PiecesMakeTheWholeTextForEveryClientState) {
    // Names a JSON string must escape, a byte beyond ASCII, an empty file and one of every byte; a name
    // with a control character is left out, as the games refuse it, and named in a state only.
    const std::string quote = "say \"hi\".txt", control = "tab\there.txt", accent = "caf\xc3\xa9.txt";
    test_write_text(dir / quote, "q");
    test_write_text(dir / control, "c");
    test_write_text(dir / accent, "");
    std::string bytes;
    for (int b = 0; b < 256; b++) bytes += static_cast<char>(b);
    test_write_text(dir / "bytes.bin.dat", bytes);
    std::shared_ptr<const WebSyncSnapshot> snapshot = web_sync_snapshot(sync);
    ASSERT_NE(snapshot, nullptr);
    ASSERT_EQ(snapshot->files.size(), 5u);
    EXPECT_EQ(snapshot->files.count(control), 0u);
    auto version = [&](const std::string& name) { return std::to_string(snapshot->files.at(name).version); };
    const std::set<std::string> all{"a.txt", "b.txt", quote, accent, "bytes.bin.dat"};
    auto all_but = [&](std::set<std::string> gone) {
        std::set<std::string> left;
        for (const std::string& name : all) {
            if (!gone.count(name)) left.insert(name);
        }
        return left;
    };
    struct Case {
        const char* what;
        std::string state;
        std::set<std::string> data;
    } cases[] = {
        {"no state", "", all},
        {"not JSON", "{\"a.txt\":", all},
        {"a list", "[1,2]", all},
        {"an empty object", "{}", all},
        {"a.txt current", "{\"a.txt\":" + version("a.txt") + "}", all_but({"a.txt"})},
        {"a.txt at another version", "{\"a.txt\":" + std::to_string(snapshot->files.at("a.txt").version % 1000 + 1) + "}",
         all},
        {"a.txt kept as the player's own", "{\"a.txt\":-1}", all_but({"a.txt"})},
        {"everything current",
         "{\"a.txt\":" + version("a.txt") + ",\"b.txt\":" + version("b.txt") + ",\"say \\\"hi\\\".txt\":" + version(quote) +
             ",\"tab\\there.txt\":4,\"caf\xc3\xa9.txt\":" + version(accent) +
             ",\"bytes.bin.dat\":" + version("bytes.bin.dat") + "}",
         {}},
        {"escaped names current, a file the host lacks",
         "{\"say \\\"hi\\\".txt\":" + version(quote) + ",\"tab\\there.txt\":4,\"gone.txt\":4}",
         all_but({quote})},
        {"a version as text, read as its number", "{\"b.txt\":\"" + version("b.txt") + "\"}", all_but({"b.txt"})},
        {"a version as a fraction", "{\"b.txt\":" + version("b.txt") + ".5}", all},
    };
    for (const Case& c : cases) {
        std::string whole = web_sync_reply(sync, c.state);
        EXPECT_EQ(joined(*snapshot, c.state), whole) << c.what;
        EXPECT_EQ(data_names(whole), c.data) << c.what << ": " << whole;
    }
}

// A whole guest login on a host in this process, its reply from body and shared pieces against the
// reply written as one JSON object.
TEST_F(WebSyncFolder, ALoginReplyFromPiecesReadsAsTheReplyWrittenWhole) {
    WebConfig config;
    config.db = (folder.root / "web.db").string();
    config.sync_dir = dir.string();
    WebHost host;
    ASSERT_TRUE(web_host_open(host, config));
    const std::string udid = md5_hex("device"), name = "AbsurdAce~123";
    const std::string query = "_lid=q%3a" + udid + "&_name=AbsurdAce~123&_token=" + md5_hex(udid + "|" + name) +
                              "&_passwd=&_udid=" + udid + "&_action=login";
    const std::string current = "{\"a.txt\":" + std::to_string(web_sync_snapshot(host.sync)->files.at("a.txt").version) + "}";
    for (const std::string& state : {std::string(), std::string("{}"), current, std::string("{\"b.txt\":-1}")}) {
        std::string form = "sync=" + WebRequest::urlencode(state) + "&friends=&rdata=%7b%7d";
        WebApiReply reply = web_api_handle(host, query, form, "127.0.0.1");
        ASSERT_EQ(reply.headers.at(1).second, "login") << state;
        EXPECT_FALSE(reply.tail.empty());
        std::string text = reply.body;
        for (const auto& piece : reply.tail) text += *piece;
        var got;
        ASSERT_EQ(json_decode(got, text.c_str(), static_cast<int>(text.size())), 0) << text;
        var want(4, 0);
        want["html"] = var(web_news_markup(name, 0));
        want["sync"] = var(web_sync_reply(host.sync, state));
        want["rank"] = var(0);
        want["valid"] = var(4, 0);
        EXPECT_EQ(json_encode(got), json_encode(want)) << state;
    }
    // Two logins share the pieces rather than each holding a copy.
    WebApiReply one = web_api_handle(host, query, "sync=", "127.0.0.1");
    WebApiReply two = web_api_handle(host, query, "sync=", "127.0.0.1");
    ASSERT_EQ(one.tail.size(), two.tail.size());
    for (size_t k = 0; k < one.tail.size(); k++) EXPECT_EQ(one.tail[k].get(), two.tail[k].get()) << k;
}

}  // namespace
