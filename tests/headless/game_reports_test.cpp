// The dedicated server's outbox of round reports with no web host to reach: what its file keeps (a
// bounded number, none too long), the order after a failed try, and a file it cannot read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "game.h"
#include "game_reports.h"
#include "game_web.h"
#include "net.h"
#include "ryn_driver.h"
#include "ryn_json.h"
#include "ryn_web.h"
#include "user_folder_fixture.h"

namespace {

class GameReportsTest : public testing::Test {
protected:
    void SetUp() override {
        driver_init(0);
        driver_set_gamename("reports");
        ryn_web_init();
        game_reports_reset();
        game = std::make_unique<Game>();
        game_init(*game);
        game->headless = 1;
        game->port = 7123;
        game->settings.web_host[0] = 0;  // no web host: every try fails at once
        game->server = &hosting;         // a dedicated server: it hosts
    }
    void TearDown() override {
        for (WebRequest* r : web_reqs) delete r;
        web_reqs.clear();
        game_reports_reset();
        game->server = nullptr;
        game->view.unregister_states();
        game.reset();
        ryn_web_deinit();
        driver_deinit();
    }
    Net hosting;
    std::filesystem::path file() { return std::string(driver_doc_fname(game_reports_file(7123).c_str())); }
    // The request data in the file, in its order; a failure when it is no list of texts.
    std::vector<std::string> kept() {
        std::ifstream in(file());
        std::stringstream text;
        text << in.rdbuf();
        std::string s = text.str();
        var list;
        std::vector<std::string> out;
        if (json_decode(list, s.c_str(), static_cast<int>(s.size())) != 0 || list.__type__() != 3) {
            ADD_FAILURE() << "not a list: " << s;
            return out;
        }
        for (int k = 0; k < list.__len__(); k++) out.push_back(list[k].__str__());
        return out;
    }
    static std::string data(int k) { return "{\"report\":\"{\\\"round\\\":\\\"r-" + std::to_string(k) + "\\\"}\"}"; }

    TempAppData appdata{"reports"};
    std::unique_ptr<Game> game;
};

TEST_F(GameReportsTest, TheOutboxKeepsTheNewestUpToItsLimitAndNoneTooLong) {
    const int total = static_cast<int>(GAME_REPORTS_MAX) + 1;
    testing::internal::CaptureStdout();
    for (int k = 1; k <= total; k++) game_reports_put(*game, data(k));
    game_reports_put(*game, std::string(GAME_REPORT_BYTES_MAX + 1, 'x'));
    std::string out = testing::internal::GetCapturedStdout();

    // r-1 is on its way and stays; r-2 is the oldest of the others.
    std::vector<std::string> files = kept();
    ASSERT_EQ(files.size(), GAME_REPORTS_MAX);
    EXPECT_EQ(files.front(), data(1));
    EXPECT_EQ(files[1], data(3));
    EXPECT_EQ(files.back(), data(total));
    EXPECT_NE(out.find("round r-2 is dropped"), std::string::npos) << out;
    EXPECT_NE(out.find("65537 bytes, not kept"), std::string::npos) << out;

    // The failed try puts r-1 last, for the next try to begin with r-3.
    testing::internal::CaptureStdout();
    for (int frame = 0; frame < 100 && !web_reqs.empty(); frame++) game_web_loop(*game);
    out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(web_reqs.empty());
    EXPECT_NE(out.find("report of round r-1 not taken: Could not reach the web host at :80.; next try in 1 s"),
              std::string::npos)
        << out;
    files = kept();
    ASSERT_EQ(files.size(), GAME_REPORTS_MAX);
    EXPECT_EQ(files.front(), data(3));
    EXPECT_EQ(files.back(), data(1));
    EXPECT_EQ(game_reports_waiting(), GAME_REPORTS_MAX);
}

TEST_F(GameReportsTest, AStartReadsWhatWaitsAndSurvivesAnUnreadableFile) {
    struct Case {
        const char* what;
        std::string text;
        size_t waiting;
    } cases[] = {
        {"two reports", "[" + json_encode(var(data(1))) + "," + json_encode(var(data(2))) + "]", 2},
        {"a list with other things in it", "[1,{}," + json_encode(var(data(1))) + "]", 1},
        {"no JSON", "[\"r-1\"", 0},
        {"no list", "{\"a\":\"b\"}", 0},
        {"empty", "", 0},
    };
    for (const Case& c : cases) {
        game_reports_reset();
        std::filesystem::create_directories(file().parent_path());
        std::ofstream(file()) << c.text;
        game->settings.web_host[0] = 0;
        game_reports_loop(*game);
        EXPECT_EQ(game_reports_waiting(), c.waiting) << c.what;
        for (WebRequest* r : web_reqs) delete r;
        web_reqs.clear();
    }
}

// A headless client given the server's port shares its user folder and the outbox's name: it leaves
// the server's reports alone.
TEST_F(GameReportsTest, AProcessThatDoesNotHostLeavesTheOutboxAlone) {
    std::filesystem::create_directories(file().parent_path());
    std::string text = "[" + json_encode(var(data(1))) + "]";
    std::ofstream(file()) << text;
    game->server = nullptr;
    for (int frame = 0; frame < 10; frame++) game_reports_loop(*game);
    EXPECT_EQ(game_reports_waiting(), 0u);
    EXPECT_TRUE(web_reqs.empty());
    std::ifstream in(file());
    std::stringstream kept_text;
    kept_text << in.rdbuf();
    EXPECT_EQ(kept_text.str(), text);
    // Once it hosts, the reports are its own.
    game->server = &hosting;
    game_reports_loop(*game);
    EXPECT_EQ(game_reports_waiting(), 1u);
}

}  // namespace
