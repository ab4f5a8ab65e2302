// The store's receipt files: web data from no files, verdict replies, what counts as confirmed,
// recording purchases, a damaged receipts file kept aside, atomic writes, and the purchase entry points
// against the screen stack.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ext_store.h"
#include "game.h"
#include "game_view.h"
#include "game_web.h"
#include "ryn_driver.h"
#include "ryn_json.h"
#include "ryn_web.h"
#include "user_folder_fixture.h"

namespace {

// Checks how the store keeps its receipts and the server's verdicts on them, by comparing the
// exact text of the two files, the queued web requests and the calls made on screens. A purchase
// stores its receipt, sets its verdict to 0 and queues a request; a verdict reply rewrites the
// verdicts; the data sent is built from both files and leaves out confirmed receipts. The fixture
// starts the driver, the web layer and the game in that order and takes them down in reverse. The
// request queue and the screen log are global, so cases empty them before the steps they count.
var json(const std::string& text) {
    var v;
    json_decode(v, text.c_str(), static_cast<int>(text.size()));
    return v;
}

// Writes the text as it is, past the store's own saving, so a case can plant damaged content.
void put(const char* name, const std::string& text) { driver_doc_save(name, text.data(), static_cast<int>(text.size())); }
std::string file(const char* name) { return driver_doc_load(name); }

// At file scope, so the screens can write to it without knowing the fixture.
std::vector<std::string> screen_log;

class RecordingScreen : public State {
public:
    RecordingScreen(Game& g, std::string n) : State(g), name(std::move(n)) {}
    void init() override { screen_log.push_back("init " + name); }
    var call(var request) override {
        // The request is logged as JSON, so a text shows up with its quotes.
        screen_log.push_back("call " + name + " " + json_encode(request));
        return var();
    }
    std::string name;
};

class ExtStore : public testing::Test {
protected:
    void SetUp() override {
        driver_init(0);
        driver_set_gamename("extstore");
        ryn_web_init();
        game = std::make_unique<Game>();
        game_init(*game);
        // Cleared after game_init, so nothing logged during the start counts in a case.
        screen_log.clear();
    }
    // Requests go while the web layer is still up, and the screens are unregistered before the
    // game they were built with is destroyed.
    void TearDown() override {
        drop_requests();
        game->view.unregister_states();
        game.reset();
        ryn_web_deinit();
        driver_deinit();
    }
    // The queue holds plain pointers, so each request is deleted before the list is emptied; the
    // next count then starts at 0.
    void drop_requests() {
        for (WebRequest* r : web_reqs) delete r;
        web_reqs.clear();
    }
    // Building the data also prints a line with the counts. The capture keeps that line apart from
    // the returned JSON, and a caller that passes a log gets it, replacing what the log held.
    std::string web_data_logged(std::string* log = nullptr) {
        testing::internal::CaptureStdout();
        std::string text = json_encode(ext_store_web_data());
        std::string out = testing::internal::GetCapturedStdout();
        if (log) *log = out;
        return text;
    }

    TempAppData appdata{"extstore"};
    std::unique_ptr<Game> game;
};

TEST_F(ExtStore, NoFilesGiveEmptyReceiptsAndVerdicts) {
    std::string log;
    EXPECT_EQ(web_data_logged(&log), "{\"receipts\":{},\"valid\":{}}");
    EXPECT_NE(log.find("receipts len: 0, valid len: 0\n"), std::string::npos) << log;
    EXPECT_EQ(json_encode(ext_store_receipts_load()), "{}");
    EXPECT_EQ(json_encode(ext_store_valid_load()), "{}");
    EXPECT_FALSE(driver_doc_exists(EXT_STORE_RECEIPTS_FILE)) << "reading writes nothing";
    EXPECT_FALSE(driver_doc_exists(EXT_STORE_VALID_FILE));
}

TEST_F(ExtStore, AVerdictReplyAddsAZeroForEveryReceiptItOmits) {
    ext_store_receipts_save(json("{\"p1\":\"r1\"}"));
    EXPECT_EQ(file(EXT_STORE_RECEIPTS_FILE), "{\"p1\":\"r1\"}");
    ext_store_web_receipts_callback(json("{\"other\":1}"));
    // The stored receipt p1 is missing from the reply, so it gets a 0. The unknown name "other" is
    // kept although no receipt has it.
    EXPECT_EQ(file(EXT_STORE_VALID_FILE), "{\"other\":1,\"p1\":0}");
    std::string log;
    EXPECT_EQ(web_data_logged(&log), "{\"receipts\":{\"p1\":\"r1\"},\"valid\":{\"other\":1,\"p1\":0}}");
    EXPECT_NE(log.find("receipts len: 1, valid len: 2\n"), std::string::npos) << log;

    // Confirmed: left out of what is sent, still stored.
    ext_store_web_receipts_callback(json("{\"p1\":true}"));
    EXPECT_EQ(web_data_logged(&log), "{\"receipts\":{},\"valid\":{\"p1\":true}}");
    EXPECT_NE(log.find("receipts len: 0, valid len: 1\n"), std::string::npos) << log;
    EXPECT_EQ(file(EXT_STORE_RECEIPTS_FILE), "{\"p1\":\"r1\"}");

    // A later reply that omits it sets it back to 0, so it is sent again.
    ext_store_web_receipts_callback(json("{\"x\":1}"));
    // The reply replaces the old verdicts instead of joining them, so the earlier true for p1 is
    // gone. Members are written in name order, p1 before x, which the exact comparisons rely on.
    EXPECT_EQ(web_data_logged(), "{\"receipts\":{\"p1\":\"r1\"},\"valid\":{\"p1\":0,\"x\":1}}");
}

TEST_F(ExtStore, WhichVerdictValuesConfirm) {
    struct Case {
        const char* verdict;
        bool confirmed;
    };
    // A number confirms when it is not zero, even -1 or 0.5, and the text "1" does while "0" and
    // the empty text do not. A list never confirms, whatever it holds.
    const Case cases[] = {
        {"\"1\"", true}, {"true", true},   {"2", true},  {"-1", true},  {"0.5", true},
        {"\"0\"", false}, {"false", false}, {"0", false}, {"\"\"", false}, {"null", false}, {"[1]", false},
    };
    // p2 never gets a verdict, so it must be sent in each case; this shows that only the confirmed
    // receipt is left out.
    ext_store_receipts_save(json("{\"p1\":\"r1\",\"p2\":\"r2\"}"));
    for (const Case& c : cases) {
        put(EXT_STORE_VALID_FILE, std::string("{\"p1\":") + c.verdict + "}");
        std::string sent = json_encode(ext_store_web_data()["receipts"]);
        EXPECT_EQ(sent, c.confirmed ? "{\"p2\":\"r2\"}" : "{\"p1\":\"r1\",\"p2\":\"r2\"}") << c.verdict;
        EXPECT_EQ(file(EXT_STORE_VALID_FILE), std::string("{\"p1\":") + c.verdict + "}") << "web data writes nothing";
    }
}

// The files map names to plain values: a list or object in them (a damaged file may nest one as
// deep as the reader goes) is not read, so the data sent on stays readable to the server.
TEST_F(ExtStore, NestedMembersOfTheFilesAreNotSentOn) {
    put(EXT_STORE_RECEIPTS_FILE, "{\"p1\":\"r1\",\"p2\":{\"x\":1},\"p3\":[1]}");
    // 40 lists are opened and none is closed, as in a file cut short. The member read before the
    // damage, p9, must survive.
    put(EXT_STORE_VALID_FILE, "{\"p9\":1,\"deep\":" + std::string(40, '[') + "1");
    var sent = ext_store_web_data();
    EXPECT_EQ(json_encode(sent), "{\"receipts\":{\"p1\":\"r1\"},\"valid\":{\"p9\":1}}");
}

TEST_F(ExtStore, RepliesWithoutAUsableValidChangeNothing) {
    ext_store_receipts_save(json("{\"p1\":\"r1\"}"));
    put(EXT_STORE_VALID_FILE, "{\"p1\":1}");
    // Even an empty object is ignored. Taken as a reply that omits p1, it would reset the
    // confirmed verdict to 0 and have the receipt sent again.
    for (const char* valid : {"{}", "[]", "[{\"p1\":0}]", "null", "\"p1\"", "0"}) {
        ext_store_web_receipts_callback(json(valid));
        EXPECT_EQ(file(EXT_STORE_VALID_FILE), "{\"p1\":1}") << valid;
    }
    ext_store_web_receipts_callback(var());
    EXPECT_EQ(file(EXT_STORE_VALID_FILE), "{\"p1\":1}");
}

TEST_F(ExtStore, RecordingAPurchaseKeepsItAndAsksTheServer) {
    testing::internal::CaptureStdout();
    _ext_store_callback_receipt("p1", "first");
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("adding receipt\n"), std::string::npos) << log;
    EXPECT_EQ(file(EXT_STORE_RECEIPTS_FILE), "{\"p1\":\"first\"}");
    // The 0 is stored at once, before any answer, so the receipt counts as unconfirmed from the
    // start.
    EXPECT_EQ(file(EXT_STORE_VALID_FILE), "{\"p1\":0}");
    ASSERT_EQ(web_reqs.size(), 1u);
    // The request carries the same JSON as the web data, encoded for a form field.
    EXPECT_EQ(web_reqs[0]->body, "&rdata=" + WebRequest::urlencode("{\"receipts\":{\"p1\":\"first\"},\"valid\":{\"p1\":0}}"));
    drop_requests();

    // The server confirms it; the same identifier again keeps one member, the newer receipt, verdict reset.
    ext_store_web_receipts_callback(json("{\"p1\":1,\"q\":1}"));
    _ext_store_callback_receipt("p1", "second");
    EXPECT_EQ(file(EXT_STORE_RECEIPTS_FILE), "{\"p1\":\"second\"}");
    // Only the verdict of the purchased name is reset; q keeps its 1.
    EXPECT_EQ(file(EXT_STORE_VALID_FILE), "{\"p1\":0,\"q\":1}");
    EXPECT_EQ(web_data_logged(), "{\"receipts\":{\"p1\":\"second\"},\"valid\":{\"p1\":0,\"q\":1}}");
    EXPECT_EQ(web_reqs.size(), 1u);
}

TEST_F(ExtStore, ADamagedReceiptsFileIsKeptAsideBeforeItIsReplaced) {
    // Cut in the middle of p2's value, so p1 can still be read and p2 cannot.
    const std::string damaged = "{\"p1\":\"r1\",\"p2\":\"r";
    put(EXT_STORE_RECEIPTS_FILE, damaged);
    EXPECT_EQ(json_encode(ext_store_receipts_load()), "{\"p1\":\"r1\"}") << "what could be read";
    EXPECT_FALSE(driver_doc_exists(EXT_STORE_RECEIPTS_BAD_FILE)) << "reading alone changes nothing";

    _ext_store_callback_receipt("p3", "r3");
    EXPECT_EQ(file(EXT_STORE_RECEIPTS_BAD_FILE), damaged);
    // The new file joins what could be read, p1, with the new receipt p3. The unreadable rest
    // exists only in the copy.
    EXPECT_EQ(file(EXT_STORE_RECEIPTS_FILE), "{\"p1\":\"r1\",\"p3\":\"r3\"}");

    // A second, different damage never overwrites the first copy; the same damage again adds none.
    const std::string list = "[\"p4\",\"r4\"]";
    // This is valid JSON but a list, and it is treated as damage just the same, since receipts
    // must be an object.
    put(EXT_STORE_RECEIPTS_FILE, list);
    EXPECT_EQ(json_encode(ext_store_receipts_load()), "{}") << "not an object: nothing to read";
    _ext_store_callback_receipt("p5", "r5");
    EXPECT_EQ(file(EXT_STORE_RECEIPTS_BAD_FILE), damaged);
    EXPECT_EQ(file("receipts.dat.bad.2"), list);
    EXPECT_EQ(file(EXT_STORE_RECEIPTS_FILE), "{\"p5\":\"r5\"}");
    put(EXT_STORE_RECEIPTS_FILE, damaged);
    // The same bytes are already in the first copy, so the file may be replaced without making
    // another.
    ext_store_receipts_save(json("{\"p6\":\"r6\"}"));
    EXPECT_FALSE(driver_doc_exists("receipts.dat.bad.3"));
    EXPECT_EQ(file(EXT_STORE_RECEIPTS_FILE), "{\"p6\":\"r6\"}");
}

TEST_F(ExtStore, ADamagedReceiptsFileThatCannotBeKeptAsideIsLeftAlone) {
    const std::string damaged = "{\"p1\":";
    put(EXT_STORE_RECEIPTS_FILE, damaged);
    // A folder in the copy's place: the copy cannot be written.
    std::filesystem::create_directories(driver_doc_fname(EXT_STORE_RECEIPTS_BAD_FILE));
    // Folders block the numbered names up to 100 as well. The case depends on the store trying no
    // higher number, as it would otherwise find a free name and replace the file.
    for (int i = 2; i <= 100; i++) {
        std::filesystem::create_directories(driver_doc_fname(("receipts.dat.bad." + std::to_string(i)).c_str()));
    }
    ext_store_receipts_save(json("{\"p2\":\"r2\"}"));
    // The new receipt is not written: with no copy made, replacing the file would lose the only
    // record of the old ones.
    EXPECT_EQ(file(EXT_STORE_RECEIPTS_FILE), damaged);
}

std::string seen_at_rename;
// Called when the new file is ready but not yet in place, so reading the final path shows what a
// crash at this moment would leave.
void look_before_rename(const char* temp_path, const char* path) {
    (void)temp_path;
    seen_at_rename += std::string(driver_file_load(path)) + "|";
}

TEST_F(ExtStore, FilesAreReplacedWholeAndReceiptsArePrivate) {
    ext_store_receipts_save(json("{\"p1\":\"r1\"}"));
    ext_store_valid_save(json("{\"p1\":0}"));
    seen_at_rename.clear();
    _driver_file_save_hook = look_before_rename;
    _ext_store_callback_receipt("p2", "r2");
    _driver_file_save_hook = nullptr;
    // Until each new file is complete, the old one stays whole in its place.
    EXPECT_EQ(seen_at_rename, "{\"p1\":\"r1\"}|{\"p1\":0}|");
    EXPECT_EQ(file(EXT_STORE_RECEIPTS_FILE), "{\"p1\":\"r1\",\"p2\":\"r2\"}");
    struct stat st;
    ASSERT_EQ(stat(driver_doc_fname(EXT_STORE_RECEIPTS_FILE), &st), 0);
    // The mask drops the file type bits; what remains is read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ExtStore, PurchaseEntryPointsActOnlyWhenTheStoreIsOnTop) {
    game->view.register_state("a", new RecordingScreen(*game, "a"));
    game->view.register_state(EXT_STORE_VIEW, new RecordingScreen(*game, EXT_STORE_VIEW));
    game->view.push("a", -1);
    // Forgets what pushing the screen logged, so only the store's calls count below.
    screen_log.clear();

    _ext_store_callback_success();
    _ext_store_callback_failed();
    // The store's screen is registered but not on the stack, so neither result may reach or close
    // the screen that is showing.
    EXPECT_TRUE(screen_log.empty());
    EXPECT_STREQ(game->view.stack[0], "a");
    EXPECT_STREQ(game->view.stack[1], "");

    game->view.push(EXT_STORE_VIEW, -1);
    screen_log.clear();
    _ext_store_callback_success();
    // Success is passed to the store's screen as a request and leaves it open.
    EXPECT_EQ(screen_log, std::vector<std::string>({"call ext_store_view \"success\""}));
    _ext_store_callback_failed();
    // Failure closes the store's screen, which brings back the one beneath it.
    EXPECT_STREQ(game->view.stack[0], "a");
    EXPECT_STREQ(game->view.stack[1], "");
}

TEST_F(ExtStore, NoPurchaseServiceAnswers) {
    // Compared with the type of an empty var: the answer carries no value, whether or not the
    // request had an argument.
    EXPECT_EQ(ext_store_call(*game, "store:products", var()).__type__(), var().__type__());
    EXPECT_EQ(ext_store_call(*game, "store:buy", var("pack1")).__type__(), var().__type__());
    ext_store_init(*game);
    ext_store_loop(*game);
    EXPECT_TRUE(web_reqs.empty());
}

}  // namespace
