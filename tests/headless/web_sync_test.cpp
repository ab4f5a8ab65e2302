// The web host's sync list when the host has no descriptor left to read its folder with: a login then
// carries the last list read, or none before the first, never an empty or short one (the clients
// delete the files a list leaves out).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "ryn_json.h"
#include "user_folder_fixture.h"
#include "web_sync.h"

namespace {

// Every free descriptor taken, but `left`; given back at the end of its scope.
struct Exhausted {
    explicit Exhausted(int left) {
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
        for (int k = 0; k < left && !taken.empty(); k++) {
            close(taken.back());
            taken.pop_back();
        }
    }
    ~Exhausted() {
        for (int fd : taken) close(fd);
    }
    std::vector<int> taken;
};

// The names a reply's list gives, in order; "-" for no list at all.
std::string listed(const std::string& reply) {
    if (reply.empty()) return "-";
    var doc;
    if (json_decode(doc, reply.c_str(), static_cast<int>(reply.size())) != 0 || doc.__type__() != 4) return "?";
    std::string names;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        if (doc["sync"].__has__(var(name))) names += std::string(names.empty() ? "" : " ") + name;
    }
    return names;
}

TEST(WebSync, OutOfDescriptorsALoginCarriesTheLastListOrNone) {
    TempAppData folder("websync");
    std::ofstream(folder.root / "a.txt") << "a";
    std::ofstream(folder.root / "b.txt") << "b";
    // One read beforehand: the sanitizers' first check of a type takes two descriptors of their own.
    WebSync warm;
    warm.dir = folder.root.string();
    ASSERT_EQ(listed(web_sync_reply(warm, "")), "a.txt b.txt");
    WebSync sync;
    sync.dir = folder.root.string();
    // 0 left: the folder cannot be opened; 2 left: it can, but not its files.
    for (int left : {0, 2}) {
        SCOPED_TRACE(left);
        std::string reply;
        {
            Exhausted exhausted(left);
            reply = web_sync_reply(sync, "");
        }
        EXPECT_EQ(listed(reply), "-");
        EXPECT_EQ(listed(web_sync_reply(sync, "")), "a.txt b.txt");

        // A file added, looked for again (the last look made old): the last list stays.
        std::ofstream(folder.root / "c.txt") << "c";
        sync.scanned -= std::chrono::seconds(10);
        {
            Exhausted exhausted(left);
            reply = web_sync_reply(sync, "");
        }
        EXPECT_EQ(listed(reply), "a.txt b.txt");
        EXPECT_EQ(listed(web_sync_reply(sync, "")), "a.txt b.txt c.txt");
        std::filesystem::remove(folder.root / "c.txt");
        sync.files.reset();
    }
}

}  // namespace
