// The web host's SQLite files hold e-mails and password hashes: the host, run as its own program,
// makes the database and its companions readable by their owner only, whatever its umask, and never
// loosens the mode of a file that is there already.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "user_folder_fixture.h"
#include "web_host_fixture.h"

namespace {

int mode_of(const std::filesystem::path& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

struct UmaskFor {
    mode_t saved;
    explicit UmaskFor(mode_t mask) : saved(umask(mask)) {}
    ~UmaskFor() { umask(saved); }
};

TEST(WebHostDbFiles, DatabaseAndCompanionsAreTheOwnersOnly) {
    struct Case {
        const char* name;
        mode_t umask;
        int existing;  // the mode of a file already there, or -1 for none
        int expected;
    };
    const Case cases[] = {
        {"new file, umask 022", 022, -1, 0600},
        {"new file, umask 000", 0, -1, 0600},
        {"existing owner-only file, umask 000", 0, 0600, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempAppData folder{"webdbfiles"};
        std::filesystem::path db = folder.root / "web.db";
        UmaskFor mask(c.umask);
        if (c.existing >= 0) {
            int fd = open(db.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(fchmod(fd, mode_t(c.existing)), 0);
            close(fd);
        }
        WebHostProcess host(folder.root, {}, true, db.string());
        ASSERT_NE(host.port, 0);
        // In WAL mode the log and the shared-memory index stay while the host runs.
        for (const char* suffix : {"", "-wal", "-shm"})
            EXPECT_EQ(mode_of(db.string() + suffix), c.expected) << "web.db" << suffix;
        // A rollback journal, when one is made at all, is no less private.
        int journal = mode_of(db.string() + "-journal");
        if (journal >= 0) {
            EXPECT_EQ(journal, c.expected);
        }
    }
}

}  // namespace
