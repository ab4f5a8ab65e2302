// The chat model: reset keeps the keywords and hands out a fresh input box (none headless), the
// line cap keeps the newest lines, and time stamps keep their full width.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "chat.h"
#include "game.h"
#include "ryn_gui.h"

// Tests the chat model on its own, with no widget tree and no drawing. The fixture gives each test
// a new Game, and the tests build a Chat on it: on the stack where the test uses the object
// directly, or through game->chat where the free functions look for it. The lines, the keywords
// and the input box are then compared before and after append and reset.
static_assert(sizeof(ChatLine::time) == 8, "chat times are 64-bit");

namespace {

class ChatModelTest : public ::testing::Test {
protected:
    void SetUp() override { game.reset(new Game()); }
    std::unique_ptr<Game> game;
};

TEST_F(ChatModelTest, HeadlessChatHasNoInputBoxAcrossResets) {
    // Set before the Chat is built, because the input box is already expected or missing right
    // after construction.
    game->headless = 1;
    Chat chat(*game);
    EXPECT_EQ(chat.input, nullptr);
    chat.append(1, 0xFFFFFF, "x", 0);
    chat.reset();
    EXPECT_EQ(chat.input, nullptr);
    EXPECT_TRUE(chat.lines.empty());
}

TEST_F(ChatModelTest, ResetEmptiesLinesKeepsKeywordsAndReplacesTheInputBox) {
    Chat chat(*game);
    ASSERT_NE(chat.input, nullptr);
    EXPECT_STREQ(chat.input->get_value_s(), "");
    // Without text in the old box, the empty value after the reset would prove nothing.
    chat.input->set_value_s("half typed");
    chat.keywords = {"Alpha", "beta"};
    chat.append(10, 0xFF0000, "one", 0);
    chat.append(11, 0x00FF00, "two", 0x202020);

    chat.reset();
    EXPECT_TRUE(chat.lines.empty());
    EXPECT_EQ(chat.keywords, (std::vector<std::string>{"Alpha", "beta"}));
    ASSERT_NE(chat.input, nullptr);
    EXPECT_STREQ(chat.input->get_value_s(), "");
}

TEST_F(ChatModelTest, AppendKeepsFieldsInOrder) {
    Chat chat(*game);
    chat.append(100, 0x123456, "first", 0);
    chat.append(200, 0xABCDEF, "second", -5);
    ASSERT_EQ(chat.lines.size(), 2u);
    EXPECT_EQ(chat.lines[0].time, 100);
    EXPECT_EQ(chat.lines[0].color, 0x123456);
    EXPECT_EQ(chat.lines[0].text, "first");
    EXPECT_EQ(chat.lines[0].bg, 0);
    EXPECT_EQ(chat.lines[1].text, "second");
    EXPECT_EQ(chat.lines[1].bg, -5);
}

// A server that sends without end must not grow the client's history without end.
TEST_F(ChatModelTest, KeepsTheNewestThousandLines) {
    Chat chat(*game);
    // The numbers run from 0 to 1004, five over the cap of 1000, so 0 to 4 go and "5" is in front.
    // Time and text carry the same number, which shows that lines are dropped whole.
    for (int i = 0; i < 1005; i++) chat.append(i, 0xFFFFFF, std::to_string(i), 0);
    ASSERT_EQ(chat.lines.size(), CHAT_LINES_MAX);
    EXPECT_EQ(chat.lines.front().text, "5");
    EXPECT_EQ(chat.lines.front().time, 5);
    EXPECT_EQ(chat.lines.back().text, "1004");
}

// A stamp past 2038 stays whole.
TEST_F(ChatModelTest, TimesPast2038AreNotCut) {
    Chat chat(*game);
    // This is above 2147483647, the largest signed 32-bit value; cut to 32 bits it would come back
    // as -192522496.
    const time_t y2100 = static_cast<time_t>(4102444800LL);
    chat.append(y2100, 0, "later", 0);
    EXPECT_EQ(chat.lines[0].time, y2100);
}

TEST_F(ChatModelTest, ModEntryPointsDoNothingWithoutAChat) {
    chat_append(*game, 0xFFFFFF, "lost", 0);
    chat_keywords_set(*game, {"x"});
    EXPECT_EQ(game->chat, nullptr);

    game->chat = new Chat(*game);  // the Game frees it
    // chat_append takes no time and stamps the line itself. Reading the clock before and after
    // brackets the stamp, so the test holds even when a second ticks over in between.
    const time_t before = time(nullptr);
    chat_append(*game, 0xFFFFFF, "kept", 0);
    chat_keywords_set(*game, {"x", "y"});
    ASSERT_EQ(game->chat->lines.size(), 1u);
    EXPECT_GE(game->chat->lines[0].time, before);
    EXPECT_LE(game->chat->lines[0].time, time(nullptr));
    EXPECT_EQ(game->chat->keywords.size(), 2u);
}

}  // namespace
