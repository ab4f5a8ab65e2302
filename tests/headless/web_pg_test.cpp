// The web host's layer over libpq against a throwaway PostgreSQL server: statements and their
// refusals, the schema's version table and once-only upgrades, and a server restart.
#include <atomic>
#include <memory>
#include <thread>

#include "pg_server_fixture.h"

namespace {

// Gives each test a fresh database on one shared PostgreSQL server, and a connection open to it. A
// test drives statements, schema upgrades or a pool through that connection, or through more
// opened from the same url, then reads the tables back to see what was really committed. Some
// tests stop, restart or freeze the shared server, so they must leave it running for the next one.
// Without a server SetUp returns without failing, so each body repeats the check and passes having
// tested nothing.
struct WebPgTest : ::testing::Test {
    pg_server::Server* server = nullptr;
    std::string url;
    WebPgConn conn;

    void SetUp() override {
        server = pg_server::shared();
        if (!server) return;
        url = server->create_database();
        ASSERT_FALSE(url.empty()) << server->failure;
        ASSERT_TRUE(web_pg_open(conn, url));
    }
    // Runs even when SetUp returned early, so web_pg_close also meets a connection that was never
    // opened.
    void TearDown() override { web_pg_close(conn); }

    // A refused statement fails the test here, with its SQL and error, but the test goes on with
    // whatever rows came back.
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        WebPgResult r = web_pg_exec(conn, sql);
        EXPECT_EQ(r.status, WebPgStatus::ok) << sql << ": " << r.error;
        return r.rows;
    }
    // The table must hold exactly one row: an upgrade that added a row instead of replacing the
    // number would show as -1.
    int version() {
        auto r = rows("SELECT version FROM schema_version");
        return r.size() == 1 ? atoi(r[0][0].c_str()) : -1;
    }
};

TEST_F(WebPgTest, ParametersTravelApartFromTheStatementAndRefusalsNameTheirCause) {
    if (!server) return;
    rows("CREATE TABLE t (name text PRIMARY KEY, n integer NOT NULL)");
    // Each of these would break or change the statement if pasted into its text, and "$1" would
    // pass for a placeholder. The integer travels as text too.
    const std::vector<std::string> names = {"plain", "o'brien", "x'); DROP TABLE t; --", "back\\slash", "$1", "ünï"};
    for (const std::string& name : names) {
        WebPgResult r = web_pg_exec(conn, "INSERT INTO t (name, n) VALUES ($1, $2)", {name, "7"});
        EXPECT_EQ(r.status, WebPgStatus::ok) << name << ": " << r.error;
        EXPECT_EQ(r.affected, 1);
    }
    for (const std::string& name : names) {
        WebPgResult r = web_pg_exec(conn, "SELECT name, n FROM t WHERE name = $1", {name});
        ASSERT_EQ(r.rows.size(), 1u) << name;
        EXPECT_EQ(r.rows[0], (std::vector<std::string>{name, "7"}));
    }

    // The name is already there, so the primary key refuses it. The caller tells this from other
    // failures by the sqlstate.
    WebPgResult again = web_pg_exec(conn, "INSERT INTO t (name, n) VALUES ($1, 1)", {"plain"});
    EXPECT_EQ(again.status, WebPgStatus::failed);
    EXPECT_EQ(again.sqlstate, WEB_PG_UNIQUE_VIOLATION);
    WebPgResult bad = web_pg_exec(conn, "SELEKT 1");
    EXPECT_EQ(bad.status, WebPgStatus::failed);
    EXPECT_FALSE(bad.error.empty());

    // Six rows hold 7, one for each name; the refused insert added none.
    WebPgResult changed = web_pg_exec(conn, "UPDATE t SET n = n + 1 WHERE n = 7");
    EXPECT_EQ(changed.affected, int64_t(names.size()));
}

// Each step fails when it runs twice, so a step run again shows as a failed upgrade.
const std::vector<std::string> steps_v1 = {"CREATE TABLE a (x integer); INSERT INTO a VALUES (1)"};
// A step's place in the list is its version: a database at 1 needs only the second step here.
// steps_v1 must stay defined above, as its first step is copied from there when the program
// starts.
const std::vector<std::string> steps_v2 = {steps_v1[0], "CREATE TABLE b (y integer); INSERT INTO a VALUES (2)"};

// `found` is the version before the upgrade, 0 for a database with no schema yet.
TEST_F(WebPgTest, SchemaIsCreatedThenUpgradedOnceStepByStep) {
    if (!server) return;
    WebPgSchemaResult first = web_pg_schema_upgrade(conn, steps_v1);
    EXPECT_EQ(first.outcome, WebPgSchema::ready) << first.message;
    EXPECT_EQ(first.found, 0);
    EXPECT_EQ(version(), 1);

    // Nothing is left to do. Running the first step again would fail, since table a exists.
    WebPgSchemaResult same = web_pg_schema_upgrade(conn, steps_v1);
    EXPECT_EQ(same.outcome, WebPgSchema::ready) << same.message;
    EXPECT_EQ(same.found, 1);

    WebPgSchemaResult upgraded = web_pg_schema_upgrade(conn, steps_v2);
    EXPECT_EQ(upgraded.outcome, WebPgSchema::ready) << upgraded.message;
    EXPECT_EQ(upgraded.found, 1);
    EXPECT_EQ(version(), 2);
    // The 1 comes from the first step and the 2 from the second, so the old rows outlived the
    // upgrade.
    EXPECT_EQ(rows("SELECT x FROM a ORDER BY x"), (std::vector<std::vector<std::string>>{{"1"}, {"2"}}));
    EXPECT_EQ(web_pg_schema_upgrade(conn, steps_v2).outcome, WebPgSchema::ready);
    EXPECT_EQ(rows("SELECT count(*) FROM a")[0][0], "2");
}

TEST_F(WebPgTest, OlderHostRefusesNewerSchemaAndLeavesItAlone) {
    if (!server) return;
    ASSERT_EQ(web_pg_schema_upgrade(conn, steps_v2).outcome, WebPgSchema::ready);
    WebPgSchemaResult older = web_pg_schema_upgrade(conn, steps_v1);
    EXPECT_EQ(older.outcome, WebPgSchema::newer);
    EXPECT_EQ(older.found, 2);
    // The message must name both sides, the schema's version and the one this host knows, and the
    // way out.
    EXPECT_NE(older.message.find("version 2"), std::string::npos) << older.message;
    EXPECT_NE(older.message.find("version 1"), std::string::npos) << older.message;
    EXPECT_NE(older.message.find("newer orvane-web"), std::string::npos) << older.message;
    EXPECT_EQ(version(), 2);
    // The connection is usable afterwards: no transaction was left open.
    EXPECT_EQ(rows("SELECT count(*) FROM b")[0][0], "0");
}

TEST_F(WebPgTest, FailedUpgradeStepLeavesTheOldSchemaWhole) {
    if (!server) return;
    ASSERT_EQ(web_pg_schema_upgrade(conn, steps_v1).outcome, WebPgSchema::ready);
    // From version 1, the second and third steps work and the fourth fails for want of its table.
    const std::vector<std::string> broken = {steps_v1[0], "CREATE TABLE c (z integer)", "INSERT INTO a VALUES (3)",
                                             "INSERT INTO missing VALUES (1)"};
    WebPgSchemaResult r = web_pg_schema_upgrade(conn, broken);
    EXPECT_EQ(r.outcome, WebPgSchema::failed);
    EXPECT_NE(r.message.find("missing"), std::string::npos) << r.message;
    // The steps that worked are undone with the one that failed: the version is still 1, the row 3
    // is gone from a, and table c does not exist. PostgreSQL can roll back a CREATE TABLE like a
    // row.
    EXPECT_EQ(version(), 1);
    EXPECT_EQ(rows("SELECT count(*) FROM a")[0][0], "1");
    EXPECT_TRUE(rows("SELECT 1 FROM pg_tables WHERE tablename = 'c'").empty());
}

TEST_F(WebPgTest, HostsStartingTogetherRunEachStepOnce) {
    if (!server) return;
    // The table has no key, so a step run twice would leave a second row of its number instead of
    // being refused.
    const std::vector<std::string> steps = {"CREATE TABLE runs (step integer); INSERT INTO runs VALUES (1)",
                                            "INSERT INTO runs VALUES (2)", "INSERT INTO runs VALUES (3)"};
    std::atomic<int> ready{0};
    std::vector<std::thread> hosts;
    for (int i = 0; i < 6; ++i)
        hosts.emplace_back([&] {
            // One connection for each thread, as a libpq connection must not be used by two at
            // once.
            WebPgConn own;
            web_pg_open(own, url);
            if (web_pg_schema_upgrade(own, steps).outcome == WebPgSchema::ready) ++ready;
            web_pg_close(own);
        });
    for (std::thread& t : hosts) t.join();
    // The hosts that find the work already done must report ready too.
    EXPECT_EQ(ready, 6);
    EXPECT_EQ(rows("SELECT step FROM runs ORDER BY step"), (std::vector<std::vector<std::string>>{{"1"}, {"2"}, {"3"}}));
    EXPECT_EQ(version(), 3);
}

TEST_F(WebPgTest, RestartedServerIsReconnectedAndBrokenTransactionNeverFinishesAlone) {
    if (!server) return;
    rows("CREATE TABLE t (n integer)");
    WebPgConn in_transaction;
    ASSERT_TRUE(web_pg_open(in_transaction, url));
    ASSERT_EQ(web_pg_exec(in_transaction, "BEGIN").status, WebPgStatus::ok);
    ASSERT_EQ(web_pg_exec(in_transaction, "INSERT INTO t VALUES (1)").status, WebPgStatus::ok);

    server->stop();
    // The first statement meets the broken connection, the second a server still down. Both are
    // lost rather than failed: the server never judged the statement.
    EXPECT_EQ(web_pg_exec(conn, "SELECT 1").status, WebPgStatus::lost);
    EXPECT_EQ(web_pg_exec(conn, "SELECT 1").status, WebPgStatus::lost);
    ASSERT_TRUE(server->start()) << server->failure;

    // The idle connection comes back by itself; the one that was inside a transaction refuses the
    // transaction's rest, so its second half cannot commit without its first.
    EXPECT_EQ(rows("SELECT 2"), (std::vector<std::vector<std::string>>{{"2"}}));
    EXPECT_EQ(web_pg_exec(in_transaction, "INSERT INTO t VALUES (2)").status, WebPgStatus::lost);
    EXPECT_EQ(web_pg_exec(in_transaction, "COMMIT").status, WebPgStatus::lost);
    // ROLLBACK ends the refusal, and the next insert commits on its own. Of the three rows only 3
    // remains: 1 died uncommitted with the server and 2 was refused.
    EXPECT_EQ(web_pg_exec(in_transaction, "ROLLBACK").status, WebPgStatus::ok);
    EXPECT_EQ(web_pg_exec(in_transaction, "INSERT INTO t VALUES (3)").status, WebPgStatus::ok);
    web_pg_close(in_transaction);
    EXPECT_EQ(rows("SELECT n FROM t"), (std::vector<std::vector<std::string>>{{"3"}}));
}

// Thaws the server whatever way the test leaves: a frozen server outlives its program.
struct Frozen {
    pg_server::Server& server;
    explicit Frozen(pg_server::Server& s) : server(s) { server.freeze(); }
    ~Frozen() { server.thaw(); }
};

// How long a call took, in seconds.
template <typename Call>
double seconds_of(Call call) {
    // The steady clock is not moved by changes to the system's time.
    auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(WebPgTest, FrozenServerCostsAStatementOrAConnectionAtMostTheWaitThenServesAgain) {
    if (!server) return;
    rows("CREATE TABLE t (n integer)");
    WebPgConn in_transaction, opened_frozen;
    ASSERT_TRUE(web_pg_open(in_transaction, url));
    ASSERT_EQ(web_pg_exec(in_transaction, "BEGIN").status, WebPgStatus::ok);
    ASSERT_EQ(web_pg_exec(in_transaction, "INSERT INTO t VALUES (1)").status, WebPgStatus::ok);
    {
        // The block's end thaws the server, before the statements below that need it to answer.
        Frozen frozen(*server);
        // Nothing answers, not even the socket's other end: only this side's deadline ends each wait.
        WebPgResult r;
        EXPECT_LT(seconds_of([&] { r = web_pg_exec(conn, "SELECT 1"); }), 5.0);
        EXPECT_EQ(r.status, WebPgStatus::lost);
        EXPECT_LT(seconds_of([&] { r = web_pg_exec(in_transaction, "INSERT INTO t VALUES (2)"); }), 5.0);
        EXPECT_EQ(r.status, WebPgStatus::lost);
        // Starts as true, so that the false checked below can only come from the call.
        bool opened = true;
        EXPECT_LT(seconds_of([&] { opened = web_pg_open(opened_frozen, url); }), 5.0);
        EXPECT_FALSE(opened);
        // A pool on the frozen server gives up by the borrower's deadline too.
        WebPgPool pool;
        web_pg_pool_init(pool, url, 1);
        EXPECT_LT(seconds_of([&] {
                      // The lease ends inside the timed call, so giving the connection back counts
                      // towards the five seconds as well.
                      WebPgLease lease(pool);
                      r = web_pg_exec(*lease.conn, "SELECT 1");
                  }),
                  5.0);
        EXPECT_EQ(r.status, WebPgStatus::lost);
        web_pg_pool_close(pool);
    }
    // Once thawed every connection serves again; the transaction that lost its answer never commits.
    EXPECT_EQ(rows("SELECT 2"), (std::vector<std::vector<std::string>>{{"2"}}));
    EXPECT_EQ(web_pg_exec(in_transaction, "COMMIT").status, WebPgStatus::lost);
    EXPECT_EQ(web_pg_exec(in_transaction, "ROLLBACK").status, WebPgStatus::ok);
    EXPECT_EQ(web_pg_exec(in_transaction, "SELECT 3").rows, (std::vector<std::vector<std::string>>{{"3"}}));
    // Its opening failed, yet it connects once the server answers, without a second web_pg_open.
    EXPECT_EQ(web_pg_exec(opened_frozen, "SELECT 4").rows, (std::vector<std::vector<std::string>>{{"4"}}));
    web_pg_close(in_transaction);
    web_pg_close(opened_frozen);
    // Neither insert was committed: the first was rolled back, the second never took effect.
    EXPECT_EQ(rows("SELECT count(*) FROM t")[0][0], "0");
}

TEST_F(WebPgTest, StatementStuckOnALiveServerIsCancelledThereAndTheConnectionServesOn) {
    if (!server) return;
    WebPgResult r;
    EXPECT_LT(seconds_of([&] { r = web_pg_exec(conn, "SELECT pg_sleep(60)"); }), 5.0);
    EXPECT_EQ(r.status, WebPgStatus::failed);
    EXPECT_EQ(r.sqlstate, "57014");  // query_canceled: the server gave up, the connection is intact
    // The server process behind the connection. The same number after the next statement shows
    // that the session went on, rather than a new one being opened quietly.
    int pid = PQbackendPID(conn.conn);
    EXPECT_EQ(rows("SELECT 5"), (std::vector<std::vector<std::string>>{{"5"}}));
    EXPECT_EQ(PQbackendPID(conn.conn), pid);
}

TEST_F(WebPgTest, RestartLeavesNoPooledConnectionToFailItsNextStatement) {
    if (!server) return;
    const size_t size = 4;
    WebPgPool pool;
    web_pg_pool_init(pool, url, size);
    // Borrowed all at once, so that each pooled connection is used in turn.
    auto use_all = [&] {
        // Holds the leases until the lambda returns. Given back one at a time, a single connection
        // could serve all four statements.
        std::vector<std::unique_ptr<WebPgLease>> leases;
        std::vector<WebPgStatus> seen;
        for (size_t k = 0; k < size; ++k) {
            leases.push_back(std::make_unique<WebPgLease>(pool));
            seen.push_back(web_pg_exec(*leases.back()->conn, "SELECT 1").status);
        }
        return seen;
    };
    const std::vector<WebPgStatus> all_ok(size, WebPgStatus::ok);
    ASSERT_EQ(use_all(), all_ok);
    server->stop();
    ASSERT_TRUE(server->start()) << server->failure;
    // The restart broke the sessions used above, yet no borrower may see a lost statement for it.
    EXPECT_EQ(use_all(), all_ok);
    web_pg_pool_close(pool);
}

TEST_F(WebPgTest, PoolGivesEachThreadItsOwnConnectionAndRollsBackWhatWasLeftOpen) {
    if (!server) return;
    rows("CREATE TABLE counter (n integer NOT NULL); INSERT INTO counter VALUES (0)");
    WebPgPool pool;
    web_pg_pool_init(pool, url, 3);
    {
        // The lease ends with its transaction open. Were it not rolled back, its lock on the row
        // would hold up the threads below, or its 1000 would end up in the count.
        WebPgLease lease(pool);
        web_pg_exec(*lease.conn, "BEGIN");
        web_pg_exec(*lease.conn, "UPDATE counter SET n = 1000");
    }
    std::vector<std::thread> threads;
    // Eight threads share three connections, so borrowers have to wait for one another. 8 times 25
    // updates make 200 if none is lost or refused.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int k = 0; k < 25; ++k) {
                WebPgLease lease(pool);
                web_pg_exec(*lease.conn, "UPDATE counter SET n = n + 1");
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(rows("SELECT n FROM counter")[0][0], "200");
    EXPECT_LE(pool.idle.size(), 3u);

    // With every connection lent, a borrower waits until its deadline, then gets a spare that refuses
    // every statement as lost; the pool keeps no more connections than its size.
    {
        std::vector<std::unique_ptr<WebPgLease>> all;
        for (int k = 0; k < 3; ++k) all.push_back(std::make_unique<WebPgLease>(pool));
        for (auto& lease : all) EXPECT_EQ(web_pg_exec(*lease->conn, "SELECT 1").status, WebPgStatus::ok);
        WebPgLease late(pool, std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
        EXPECT_EQ(web_pg_exec(*late.conn, "SELECT 1").status, WebPgStatus::lost);
    }
    // Four leases have ended, but the late one's spare is not kept: the pool is back at its three.
    EXPECT_EQ(pool.idle.size(), 3u);
    {
        // The next borrower must get a working connection, not the spare that refuses everything.
        WebPgLease again(pool);
        EXPECT_EQ(web_pg_exec(*again.conn, "SELECT n FROM counter").rows, (std::vector<std::vector<std::string>>{{"200"}}));
    }
    web_pg_pool_close(pool);
}

}  // namespace
