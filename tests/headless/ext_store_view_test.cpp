// The store screen: the product list's markup from store replies (rows, positions, the recent/limit rule,
// coin texts, escaping), the screen's buttons and notices, and the store reply creating, reusing and,
// headless, never showing it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ext_store.h"
#include "ext_store_view.h"
#include "game.h"
#include "game_view.h"
#include "gui_fixture.h"
#include "html2gui.h"
#include "html2gui_values.h"
#include "ryn_json.h"
#include "user_folder_fixture.h"

namespace {

// Wraps the decoder so tests can write replies as literal JSON; the byte length goes along as an
// int, as `json_decode` takes it.
var json(const std::string& text) {
    var v;
    json_decode(v, text.c_str(), static_cast<int>(text.size()));
    return v;
}

// A pack's markup as the store page writes it.
std::string pack(const std::string& id, const std::string& price, const std::string& title, const std::string& coins) {
    // The result is compared whole with the real markup, so the unclosed `<tr>` and `<td>` tags
    // and every space count. Arguments go in as they are: pass only texts that need no escaping,
    // and coins already formatted, such as "1,000".
    return "<td><input type='button' onclick='" + id + "' class='xicon1' width=1 height=120><table width=120>" +
           "<tr><td background='white:#444444' height=32><h3>" + price + "</h3>" +
           "<tr><td><img src='blank' width=1 height=5 />" + "<tr><td><div font='font-gui:12'>" + title + "</div>" +
           "<tr><td height=50 valign=center><img src='coin' width=40 height=40 />" +
           "<tr><td background='white:#444444' height=32><table><tr>" + "<td><h3>" + coins + "&nbsp;</h3>" +
           "<td><img src='coin' width=24 height=24 />" + "</table>" + "</table></button>";
}

// `packs` must bring its own `<tr>` for each row of the inner table. Header and footer are
// inserted raw, and the two spaces before `onclick='cancel'` are part of the expected text.
std::string page(const std::string& header, const std::string& packs, const std::string& footer) {
    return "<table><tr><td class='box2'><h4 width=280 align=center>" + header + "</p><tr><td>&nbsp;<tr><td><table>" +
           packs + "</table><tr><td>&nbsp;<tr><td class='box2'><h4 width=280 align=center>" + footer +
           "</p><tr><td>&nbsp;<tr><td><input type='button' class='ibutton1' icon='icon-cancel'  onclick='cancel' "
           "value='Cancel' /></table>";
}

// Positions are ordered as numbers: "10" comes after "2", where text order would put it before.
// Keys "0", "101" and "x" are dropped, being outside 1 to 100 or no number. A row holds two packs,
// so the third opens a second `<tr>`. The values 1, true and "yes" all count as ready.
TEST(ExtStoreMarkup, ThreePacksMakeTwoRowsAndOnlyPositionsAreListed) {
    var data = json(
        "{\"recent\":0,\"limit\":100000,\"header\":\"<b>Top</b>\",\"footer\":\"Foot\",\"data\":{"
        "\"2\":{\"id\":\"b\",\"ready\":1,\"coins\":5000,\"price\":\"$4\",\"title\":\"Bag\"},"
        "\"1\":{\"id\":\"a\",\"ready\":true,\"coins\":1000,\"price\":\"$1\",\"title\":\"Pouch\"},"
        "\"10\":{\"id\":\"c\",\"ready\":\"yes\",\"coins\":25000,\"price\":\"$9\",\"title\":\"Chest\"},"
        "\"101\":{\"id\":\"d\",\"ready\":1,\"coins\":1,\"price\":\"$0\",\"title\":\"Far\"},"
        "\"0\":{\"id\":\"e\",\"ready\":1,\"coins\":1,\"price\":\"$0\",\"title\":\"Zero\"},"
        "\"x\":{\"id\":\"f\",\"ready\":1,\"coins\":1,\"price\":\"$0\",\"title\":\"Key\"}}}");
    EXPECT_EQ(ext_store_view_markup(data),
              page("<b>Top</b>",
                   "<tr>" + pack("a", "$1", "Pouch", "1,000") + pack("b", "$4", "Bag", "5,000") + "<tr>" +
                       pack("c", "$9", "Chest", "25,000"),
                   "Foot"));
}

TEST(ExtStoreMarkup, RecentAndLimitAndReadyDecideWhatIsListed) {
    struct Case {
        std::string data;
        std::vector<std::string> listed;
    };
    // The two packs differ by one coin, so a case can put the limit exactly between them.
    const std::string two = "\"data\":{\"1\":{\"id\":\"p100\",\"ready\":1,\"coins\":100},"
                            "\"2\":{\"id\":\"p101\",\"ready\":1,\"coins\":101}}";
    // A pack is listed while recent plus its coins is at most the limit: 900 + 100 = 1000 passes,
    // 900 + 101 does not. In the second case p101 lands just on the limit, with or without the
    // fractions. A missing limit lists nothing, a missing recent counts as 0. With both at 1e300
    // nothing may be listed, though plain double addition would lose the coins and let both packs
    // through. False, 0, an empty string and no `ready` at all keep a pack out; a non-empty list
    // lets it in. Data that is missing or a list gives an empty page.
    const Case cases[] = {
        {("{\"recent\":900,\"limit\":1000," + two + "}"), {"p100"}},
        {("{\"recent\":900.9,\"limit\":1001.9," + two + "}"), {"p100", "p101"}},
        {("{\"recent\":899,\"limit\":1000," + two + "}"), {"p100", "p101"}},
        {("{\"recent\":0," + two + "}"), {}},
        {("{\"limit\":1e300," + two + "}"), {"p100", "p101"}},
        {("{\"limit\":1e300,\"recent\":1e300," + two + "}"), {}},
        {"{\"limit\":10,\"data\":{\"1\":{\"id\":\"f\",\"ready\":false},\"2\":{\"id\":\"z\",\"ready\":0},"
         "\"3\":{\"id\":\"s\",\"ready\":\"\"},\"4\":{\"id\":\"m\"},\"5\":{\"id\":\"ok\",\"ready\":[1]}}}",
         {"ok"}},
        {"{\"limit\":10}", {}},
        {"{\"limit\":10,\"data\":[{\"id\":\"l\",\"ready\":1}]}", {}},
    };
    for (const Case& c : cases) {
        std::string m = ext_store_view_markup(json(c.data));
        std::vector<std::string> listed;
        // Collects the ids in page order. The search text `onclick='` is 9 characters long, so the
        // id runs from `at + 9` to the next quote; this works because no id in these cases
        // contains a quote.
        for (size_t at = m.find("onclick='"); at != std::string::npos; at = m.find("onclick='", at + 1)) {
            size_t end = m.find('\'', at + 9);
            std::string id = m.substr(at + 9, end - at - 9);
            if (id != "cancel") listed.push_back(id);
        }
        EXPECT_EQ(listed, c.listed) << c.data;
        // The Cancel button has to be there even when no pack is listed, or the player could not
        // leave an empty store by a button.
        EXPECT_NE(m.find("value='Cancel'"), std::string::npos) << c.data;
    }
}

TEST(ExtStoreMarkup, CoinTexts) {
    // Among these values the comma appears for whole thousands, while 1500 stays plain and 0 stays
    // "0". The quoted "2000" checks that a number sent as a string is formatted like a number.
    const struct {
        const char* coins;
        const char* text;
    } cases[] = {{"1000", "1,000"}, {"5000", "5,000"}, {"25000", "25,000"}, {"500", "500"},
                 {"0", "0"},        {"1500", "1500"},  {"\"2000\"", "2,000"}};
    for (const auto& c : cases) {
        // Wrapping the value in an object lets the JSON text decide its type, so "\"2000\""
        // arrives as a string and 1000 as a number.
        EXPECT_EQ(ext_store_view_coins(json(std::string("{\"v\":") + c.coins + "}")["v"]), c.text) << c.coins;
    }
}

TEST(ExtStoreMarkup, ServerTextIsEscapedButHeaderAndFooterAreMarkup) {
    // The ampersands that the escaping itself adds must not be escaped again: `<` becomes `&lt;`,
    // not `&amp;lt;`.
    EXPECT_EQ(ext_store_view_escape("a&b<c>d'e\"f"), "a&amp;b&lt;c&gt;d&apos;e&quot;f");
    // The id tries to end its attribute with a quote and add a second onclick. After escaping, the
    // whole text must stay inside the one attribute, while the tags in header and footer pass
    // through unchanged.
    var data = json("{\"limit\":10,\"header\":\"<b>H</b>\",\"footer\":\"<i>F</i>\",\"data\":{\"1\":{\"id\":\"x' "
                    "onclick='evil\",\"ready\":1,\"coins\":1,\"price\":\"<3 &\",\"title\":\"\\\"T\\\"\"}}}");
    std::string m = ext_store_view_markup(data);
    EXPECT_NE(m.find("onclick='x&apos; onclick=&apos;evil'"), std::string::npos) << m;
    EXPECT_NE(m.find("<h3>&lt;3 &amp;</h3>"), std::string::npos) << m;
    EXPECT_NE(m.find(">&quot;T&quot;</div>"), std::string::npos) << m;
    EXPECT_NE(m.find("align=center><b>H</b></p>"), std::string::npos) << m;
    EXPECT_NE(m.find("align=center><i>F</i></p>"), std::string::npos) << m;
}

// ---------------------------------------------------------------- the screen

// Every widget whose click answers this value.
std::vector<Widget*> clicking(Container& gui, const std::string& value) {
    std::vector<Widget*> out;
    for (Widget* w : gui._list_descendants()) {
        // The order of the conditions matters: the key is looked up only after the type check, and
        // the value is read only when the key exists, so widgets with another kind of onclick are
        // skipped.
        if (w->onclick.__type__() == 4 && w->onclick.__has__(var("value")) && w->onclick["value"].__str__() == value) {
            out.push_back(w);
        }
    }
    return out;
}

// The texts of every label under the widget, joined by "|".
std::string texts(Widget* root) {
    // The bar follows each label, the last one too, so comparing with "Back|" proves that the
    // button holds exactly one label.
    std::string out;
    for (Widget* w : root->_list_descendants()) {
        if (auto* label = dynamic_cast<Label*>(w)) out += label->text + "|";
    }
    return out;
}

// Runs a real `Game` with a plain state named "below" at the bottom of the stack, so closing the
// store shows as "below" being on top again.
class ExtStoreScreen : public testing::Test {
protected:
    void SetUp() override {
        driver_init(0);
        driver_set_gamename("extstoreview");
        gui_fixture_fonts_open();
        game = std::make_unique<Game>();
        game_init(*game);
        game->view.register_state("below", new State(*game));
        game->view.push("below", -1);
    }
    void TearDown() override {
        // Undoes `SetUp` in reverse: the states hold a reference to the game, so they are
        // unregistered while it still exists.
        game->view.unregister_states();
        game.reset();
        gui_fixture_fonts_close();
        driver_deinit();
    }
    // Looks the state up afresh on each call and gives null until a store reply has created the
    // screen.
    ExtStoreView* store() { return dynamic_cast<ExtStoreView*>(game->view.find_state(EXT_STORE_VIEW)); }
    std::string top() { return game->view.stack[0]; }
    // A press and release in the middle of the widget, through the screen.
    void click(Widget* w) {
        // Layout has to run first, or the rectangle would not match where the widget ends up. The
        // click may replace the page's widgets, so fetch pointers again with `clicking` afterwards
        // instead of reusing old ones.
        store()->gui.resize();
        GfxRect r = w->get_abs_rect(true);
        store()->event(gui_at(8, r.x + r.w / 2, r.y + r.h / 2, 1));
        store()->event(gui_at(10, r.x + r.w / 2, r.y + r.h / 2, 0));
    }

    // Declared before `game`, and constructed before `SetUp` runs, so it is in place before the
    // driver starts and outlives the game.
    TempAppData appdata{"extstoreview"};
    std::unique_ptr<Game> game;
};

// The first id decodes to a'"<&>, which holds all five characters that the markup escapes. All
// three packs lie under the limit and are listed.
const char* kReply =
    "{\"limit\":100000,\"header\":\"Buy\",\"footer\":\"\",\"data\":{"
    "\"1\":{\"id\":\"a'\\\"<&>\",\"ready\":1,\"coins\":1000,\"price\":\"$1\",\"title\":\"P\"},"
    "\"2\":{\"id\":\"b\",\"ready\":1,\"coins\":5000,\"price\":\"$4\",\"title\":\"Q\"},"
    "\"3\":{\"id\":\"c\",\"ready\":1,\"coins\":25000,\"price\":\"$9\",\"title\":\"R\"}}}";

TEST_F(ExtStoreScreen, StoreRepliesCreateTheScreenOnceAndShowItWithTheirData) {
    EXPECT_EQ(store(), nullptr);
    ext_store_web_store_callback(json(kReply));
    ExtStoreView* first = store();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(top(), EXT_STORE_VIEW);
    EXPECT_EQ(clicking(first->gui, "b").size(), 1u);
    EXPECT_EQ(clicking(first->gui, "a'\"<&>").size(), 1u) << "a quoted id comes back whole";
    EXPECT_EQ(clicking(first->gui, "cancel").size(), 1u);

    // Popping takes the screen off the stack but keeps it registered, so the next reply can find
    // the same object, fill it with new packs and push it again. The new pack has neither price
    // nor title and is still listed.
    game->view.pop(-1);
    ext_store_web_store_callback(json("{\"limit\":100000,\"data\":{\"1\":{\"id\":\"n\",\"ready\":1,\"coins\":1}}}"));
    EXPECT_EQ(store(), first) << "the second reply reuses the screen";
    EXPECT_EQ(top(), EXT_STORE_VIEW);
    EXPECT_EQ(clicking(first->gui, "n").size(), 1u);
    EXPECT_TRUE(clicking(first->gui, "b").empty());
}

TEST_F(ExtStoreScreen, HeadlessRepliesNeverShowTheStore) {
    // Must be set before the reply arrives. The screen is then not even created, so `store()`
    // stays null as well as the stack staying unchanged.
    game->headless = 1;
    ext_store_web_store_callback(json(kReply));
    EXPECT_EQ(store(), nullptr);
    EXPECT_EQ(top(), "below");
}

TEST_F(ExtStoreScreen, CancelBackAndOkCloseTheScreen) {
    ext_store_web_store_callback(json(kReply));
    ASSERT_NE(store(), nullptr);
    auto cancel = clicking(store()->gui, "cancel");
    ASSERT_EQ(cancel.size(), 1u);
    click(cancel[0]);
    EXPECT_EQ(top(), "below") << "Cancel";

    // A pack: the waiting notice with Back.
    game->view.push(EXT_STORE_VIEW, -1);
    auto pack = clicking(store()->gui, "b");
    ASSERT_EQ(pack.size(), 1u);
    click(pack[0]);
    EXPECT_EQ(top(), EXT_STORE_VIEW);
    // The notice replaces the page inside the same screen, so the stack top does not change while
    // the packs disappear.
    EXPECT_TRUE(clicking(store()->gui, "b").empty());
    // Back, OK and Cancel all answer "cancel", so only the label text tells which page is showing.
    auto back = clicking(store()->gui, "cancel");
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(texts(back[0]), "Back|");
    EXPECT_NE(texts(&store()->gui).find("One moment ..."), std::string::npos) << texts(&store()->gui);
    click(back[0]);
    EXPECT_EQ(top(), "below") << "Back";

    // The thank-you notice with OK, through the purchase service's success.
    game->view.push(EXT_STORE_VIEW, -1);
    // The screen was last left on the waiting notice; finding "c" shows that pushing it again
    // brings back the packs without a new reply.
    click(clicking(store()->gui, "c")[0]);
    EXPECT_EQ(store()->call(var("other")).__type__(), var().__type__());
    EXPECT_EQ(texts(clicking(store()->gui, "cancel")[0]), "Back|") << "any other call changes nothing";
    // Success swaps the waiting notice for the thank-you one while the store is on top; it does
    // not close the screen, which waits for OK.
    _ext_store_callback_success();
    auto ok = clicking(store()->gui, "cancel");
    ASSERT_EQ(ok.size(), 1u);
    EXPECT_EQ(texts(ok[0]), "OK|");
    EXPECT_NE(texts(&store()->gui).find("Thank you for supporting"), std::string::npos) << texts(&store()->gui);
    click(ok[0]);
    EXPECT_EQ(top(), "below") << "OK";
}

// The header, footer and packs come from the web host: a store of all 100 packs is shown, a header past
// the page bounds gets a notice with Back instead of the page.
TEST_F(ExtStoreScreen, AStorePagePastTheBoundsIsANotice) {
    std::string packs;
    // Fills every position from 1 to 100. The comma is left out before the first entry, which
    // keeps the JSON valid.
    for (int i = 1; i <= 100; i++) {
        packs += std::string(i > 1 ? "," : "") + "\"" + std::to_string(i) + "\":{\"id\":\"p" + std::to_string(i) +
                 "\",\"ready\":1,\"coins\":1000,\"price\":\"$1\",\"title\":\"A pack of coins\"}";
    }
    ext_store_web_store_callback(json("{\"limit\":1000000,\"header\":\"<b>Packs</b>\",\"footer\":\"\",\"data\":{" + packs + "}}"));
    ASSERT_NE(store(), nullptr);
    EXPECT_EQ(clicking(store()->gui, "p1").size(), 1u);
    EXPECT_EQ(clicking(store()->gui, "p100").size(), 1u) << "a full store fits";
    // Takes the store off the stack so that finding it on top later proves the oversized reply
    // pushed it.
    game->view.pop(-1);

    std::string tags;
    // 4097 opening tags, 12291 bytes, go into the header. The one pack in that reply could be
    // listed by itself, so its absence below comes from the page being refused.
    for (int i = 0; i < 4097; i++) tags += "<b>";
    // Capturing spans just the callback, because the refusal is also reported as a line on
    // standard output.
    testing::internal::CaptureStdout();
    ext_store_web_store_callback(json("{\"limit\":100000,\"header\":\"" + tags + "\",\"footer\":\"\",\"data\":{"
                                      "\"1\":{\"id\":\"a\",\"ready\":1,\"coins\":1000,\"price\":\"$1\",\"title\":\"P\"}}}"));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("store: a page of"), std::string::npos) << out;
    EXPECT_EQ(top(), EXT_STORE_VIEW);
    EXPECT_TRUE(clicking(store()->gui, "a").empty()) << "no pack of the page";
    EXPECT_NE(texts(&store()->gui).find("The store page is too large to show."), std::string::npos) << texts(&store()->gui);
    auto back = clicking(store()->gui, "cancel");
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(texts(back[0]), "Back|");
    click(back[0]);
    EXPECT_EQ(top(), "below");
}

TEST_F(ExtStoreScreen, FailureClosesOnlyTheStoreOnTop) {
    ext_store_web_store_callback(json(kReply));
    _ext_store_callback_failed();
    EXPECT_EQ(top(), "below");
    // The second failure arrives with "below" on top and must not pop it. An empty name in
    // `stack[1]` confirms that only one state is left.
    _ext_store_callback_failed();
    EXPECT_EQ(top(), "below");
    EXPECT_STREQ(game->view.stack[1], "");
}

}  // namespace
