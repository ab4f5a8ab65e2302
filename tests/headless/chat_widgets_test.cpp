// The chat widgets without drawing: the height formulas against the screen height, the easing to
// the limits and the slide shut, expand, the first chat of a world, dragging the height, the icon's
// click value, the prompt row shown only while open, time stamps and the brightening of dark colours.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "chat_fixture.h"
#include "mods_api.h"
#include "orvane.h"

namespace {

// Runs the chat widgets frame by frame without drawing, and checks the settings, pixel heights and
// scroll positions they leave behind. A test builds a chat screen, changes a setting or sends
// events, then calls loop() or chat_loop() where a frame would. The height is kept in the settings
// as thousandths of the screen height plus one, and is read back from there, so the rounding of
// one frame feeds the next. Timed steps follow a fake clock that the tests set. The last tests
// check the time stamps and colours as plain functions, with no screen at all.
TEST(ChatHeights, SettingToPixelsAndBack) {
    struct Case {
        int setting, sh, height;
    };
    // h = sh * (s - 1) / 1000 in integers, truncated toward zero.
    for (const Case& c : std::vector<Case>{
             {-1, 1000, -2}, {-1, 720, -1}, {-1, 400, 0}, {0, 1000, -1}, {1, 1000, 0}, {2, 1000, 1},
             {101, 1000, 100}, {101, 720, 72}, {500, 720, 359}, {1001, 1080, 1080}}) {
        // A setting of -1 has no single height: 400 * -2 / 1000 is -0.8, cut to 0, while a screen
        // of 1000 gives -2. Code that asks whether the chat is shut must accept zero and below.
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(chat_height_of_setting(c.setting, c.sh), c.height) << "sh " << c.sh;
    }
    struct Back {
        float h;
        int sh, setting;
    };
    // (int)(h * 1000 / sh + 1.0)
    for (const Back& b : std::vector<Back>{{88, 1000, 89}, {88, 720, 123}, {0, 720, 1}, {359.5f, 720, 500},
                                           {-1.7f, 1000, 0}, {25.5f, 1000, 26}}) {
        // The 1.0 is added before the cut: -1.7 on a screen of 1000 gives -0.7 and so 0. Going
        // there and back can lose a step: setting 500 on 720 is 359 px, which returns as 499.
        SCOPED_TRACE(b.h);
        EXPECT_EQ(chat_setting_of_height(b.h, b.sh), b.setting) << "sh " << b.sh;
    }
}

class ChatLogTest : public ChatScreenTest {
protected:
    void SetUp() override {
        ChatScreenTest::SetUp();
        game->mods = new ModsAPI(*game);
        // The lambda captures nothing, so the time it returns has to be a static member.
        game->clock.ticks = [](void*) { return now_ms; };
        // Being static, the clock outlives each test and would otherwise start at the last one's
        // time.
        now_ms = 0;
    }
    int bottom_edge() { return int(log()->y + log()->h); }
    // The height is read after each loop(), so the first entry is the result of one frame, not the
    // starting height.
    std::vector<int> heights_over(int frames) {
        std::vector<int> seen;
        for (int i = 0; i < frames; i++) {
            log()->loop();
            seen.push_back(log()->setting_height());
        }
        return seen;
    }
    static int now_ms;
};
int ChatLogTest::now_ms = 0;

TEST_F(ChatLogTest, ALowChatSlidesShut) {
    build_play_chat();
    const int bottom = bottom_edge();
    game->settings.ui.chat_play = 31;  // 30 px
    // 0.85 of the height a frame, written back through the setting and read again.
    const std::vector<int> expected = {25, 21, 17, 14, 11, 9, 7, 5, 4, 3, 2, 1, 0, 0};
    // 30 * 0.85 = 25.5 is stored as setting 26 and read back as 25, then 21.25 becomes 21. The cut
    // is what ends the slide: the last pixel becomes 0.85 and so 0.
    EXPECT_EQ(heights_over(int(expected.size())), expected);
    // Setting 1 stands for 0 px.
    EXPECT_EQ(game->settings.ui.chat_play, 1);
    EXPECT_EQ(bottom_edge(), bottom) << "the bottom edge stays put";
}

TEST_F(ChatLogTest, ATallChatEasesDownToTheLimit) {
    build_play_chat();
    const int bottom = bottom_edge();
    game->settings.ui.chat_play = 901;  // 900 px over a limit of sh - 176 = 824
    std::vector<int> first = heights_over(2);
    // 765 + 123.6 = 888.6 is cut to 888, and from there 754.8 + 123.6 = 878.4 to 878.
    EXPECT_EQ(first, (std::vector<int>{888, 878}));  // 0.85 T + 0.15 x 824
    std::vector<int> rest = heights_over(100);
    // The cut also lets the easing land exactly: 825 gives 824.85 and so 824, where it stays.
    EXPECT_EQ(rest.back(), SH - 176);
    EXPECT_EQ(bottom_edge(), bottom);
    // The widget's own height includes the top and bottom padding, so they come off before
    // comparing with the limit.
    EXPECT_EQ(int(log()->h - log()->style.computed().padding[0] - log()->style.computed().padding[2]), SH - 176);
}

TEST_F(ChatLogTest, SceneLayoutLimitIsAThirdOfTheScreen) {
    game->ui.layout = 1;
    build_play_chat();
    game->settings.ui.chat_scene = 501;  // 500 px over sh / 3 = 333
    // 425 + 0.15 * 333 = 474.95, cut to 474.
    EXPECT_EQ(heights_over(1), (std::vector<int>{474}));
    EXPECT_EQ(heights_over(100).back(), SH / 3);
    EXPECT_EQ(game->settings.ui.chat_play, -1) << "the play setting is not the scene's";
}

TEST_F(ChatLogTest, HeightsInRangeStayPut) {
    build_play_chat();
    // These are 0, 44, 200 and 824 px on this screen: fully shut, half the expanded height, a
    // middle value and the limit itself. None of them may drift.
    for (int setting : {1, 45, 201, SH - 175}) {
        game->settings.ui.chat_play = setting;
        heights_over(3);
        EXPECT_EQ(game->settings.ui.chat_play, setting);
    }
}

TEST_F(ChatLogTest, ExpandOpensToTwoRowsAndKeepsATallerChat) {
    build_play_chat();
    const int bottom = bottom_edge();
    log()->do_expand();
    EXPECT_EQ(log()->setting_height(), CHAT_EXPANDED);
    EXPECT_EQ(game->settings.ui.chat_play, 89);
    EXPECT_EQ(bottom_edge(), bottom);
    log()->change_tabpos(300);
    EXPECT_EQ(game->settings.ui.chat_play, 301);
    // Expanding only raises a chat that is lower than CHAT_EXPANDED; at 300 px it changes nothing.
    log()->do_expand();
    EXPECT_EQ(log()->setting_height(), 300);
    EXPECT_EQ(bottom_edge(), bottom);
    EXPECT_EQ(int(log()->ch), 300);
}

TEST_F(ChatLogTest, EachWorldStartsWithTheChatShutOrAtTwoRows) {
    game->settings.ui.chat_play = 201;  // open at 200 px before
    build_play_chat();
    EXPECT_EQ(log()->setting_height(), CHAT_EXPANDED);
    // The mark is kept in the world, not on the screen. A new Container therefore keeps the
    // height, while sys_init makes the next screen count as the first again.
    EXPECT_EQ(game->world.chat_seen, 1);

    game->settings.ui.chat_play = 301;
    gui.reset(new Container());
    build_play_chat();
    EXPECT_EQ(log()->setting_height(), 300) << "a second screen of the same world keeps the height";

    sys_init(game->world);
    game->settings.ui.chat_play = 20;  // 19 px: less than a row
    gui.reset(new Container());
    build_play_chat();
    EXPECT_EQ(game->settings.ui.chat_play, -1);
    EXPECT_LE(log()->setting_height(), 1);
}

TEST_F(ChatLogTest, ThePromptRowAndTheIconFollowTheOpenHeight) {
    build_play_chat();
    ChatTable* table = dynamic_cast<ChatTable*>(gui->find("table"));
    ChatIcon* icon = dynamic_cast<ChatIcon*>(gui->find("chat_icon"));
    ASSERT_TRUE(table && icon);
    // The prompt row and the icon take on the chat's height in their own loop(), so they are
    // stepped by hand after each change.
    table->loop();
    icon->loop();
    EXPECT_EQ(table->shown, 0);
    EXPECT_EQ(icon->onclick["type"].__str__(), "expand");
    chat_loop(*game, *gui);
    // chat_loop passes the open state on to the mod as a parameter.
    EXPECT_EQ(game->mods->params["chat_enabled"].__num__(), 0);

    log()->do_expand();
    table->loop();
    icon->loop();
    chat_loop(*game, *gui);
    EXPECT_EQ(table->shown, 1);
    EXPECT_EQ(icon->onclick["type"].__str__(), "keyboard");
    EXPECT_EQ(game->mods->params["chat_enabled"].__num__(), 1);
    EXPECT_EQ(icon->x, 0);
    EXPECT_EQ(icon->y, SH - CHAT_ROW);
}

TEST_F(ChatLogTest, TheWorldViewEndsOneRowBelowTheChatTop) {
    build_play_chat();
    log()->change_tabpos(300);
    chat_loop(*game, *gui);
    float x, top;
    chat_abs_content(log(), &x, &top);
    EXPECT_EQ(game->ui.screen.w, float(SH));
    EXPECT_EQ(game->ui.screen.h, top + CHAT_ROW);
    EXPECT_GT(top, 0);
    EXPECT_LT(top + 300, float(SH)) << "the text area ends above the input row";
}

TEST_F(ChatLogTest, DraggingTheTabSetsTheHeightAfterAMoment) {
    build_play_chat();
    log()->change_tabpos(100);
    game->ui.controls[1].down = 0;
    // The event numbers used in these tests are 8 for a press, 9 for a move, 10 for a release and
    // 14 for the wheel.
    Event press = gui_event_of(8);
    press.x = 10;
    press.y = 5;
    EXPECT_EQ(log()->event(&press)["type"].__str__(), "chat_scroll");
    Event move = gui_event_of(9);
    move.x = 10;
    move.y = 6;
    // Upward movement is negative and makes the chat taller: 100 + 40 = 140 once the drag counts.
    move.dy = -40;
    move.buttons = 1;
    log()->event(&move);
    now_ms = 100;
    // event() only notes the movement at first; loop() applies it when enough time has passed
    // since the press, somewhere between 100 and 130 ms here.
    log()->loop();
    EXPECT_EQ(log()->setting_height(), 100) << "not yet: a quick touch may still be a tap";
    now_ms = 130;
    log()->loop();
    EXPECT_EQ(log()->setting_height(), 140);
    now_ms = 600;
    log()->loop();
    EXPECT_EQ(log()->dragging, 1);
    move.dy = -5000;
    // With the drag under way, the move changes the height at once, with no loop() in between.
    log()->event(&move);
    // 868 px is more than the 824 that a chat at rest eases down to, so the two limits must not be
    // mixed up.
    EXPECT_EQ(log()->setting_height(), SH - 132) << "a drag stops short of the screen top";
    Event release = gui_event_of(10);
    log()->event(&release);
    EXPECT_EQ(log()->pressed, 0);
}

TEST_F(ChatLogTest, ATouchThatLeavesTheEdgeGoesBackToItsHeight) {
    build_play_chat();
    log()->change_tabpos(100);
    Event press = gui_event_of(8);
    press.x = 10;
    press.y = 5;
    log()->event(&press);
    Event move = gui_event_of(9);
    move.x = 10;
    move.y = 2;
    move.dy = -3;
    log()->event(&move);
    move.x = 200;  // out of the drag column
    // An empty result means the widget did not take the event, unlike the press above. The clock
    // still stands at 0, so the touch never became a drag and the 3 px are dropped.
    EXPECT_EQ(log()->event(&move).__type__(), 0);
    EXPECT_EQ(log()->pressed, 0);
    EXPECT_EQ(log()->setting_height(), 100);
    // The kept press reached the world's input, which now follows the drag on the map.
    EXPECT_EQ(game->ui.controls[1].down, 1);
}

TEST_F(ChatLogTest, WheelScrollsByALine) {
    build_play_chat();
    log()->change_tabpos(200);
    const float line = font_get_height(log()->font, "", 0);
    Event wheel = gui_event_of(14);
    wheel.x = 100;
    wheel.y = 50;
    wheel.dy = 1;
    log()->event(&wheel);
    // Checked before any loop() runs, because the easing would pull the scroll of this empty chat
    // back toward 0.
    EXPECT_EQ(log()->scroll, float(int(line)));
    wheel.dy = -1;
    log()->event(&wheel);
    EXPECT_EQ(log()->scroll, 0);
}

TEST_F(ChatLogTest, ScrollBeyondTheEndsEasesBack) {
    build_play_chat();
    log()->change_tabpos(200);
    log()->scroll = -100;
    log()->loop();
    EXPECT_FLOAT_EQ(log()->scroll, -85);
    log()->scroll = 0;
    log()->velocity = 3;
    log()->loop();
    // The velocity is taken off the scroll first, giving -3, and the easing then leaves -2.55. The
    // velocity itself halves each frame.
    EXPECT_FLOAT_EQ(log()->scroll, 0.85f * -3);
    EXPECT_FLOAT_EQ(log()->velocity, 1.5f);
}

TEST_F(ChatLogTest, LineHeightsAreMeasuredForEveryLine) {
    build_play_chat();
    log()->change_tabpos(200);
    const float line = float(int(font_get_height(log()->font, "", 0)));
    game->chat->append(1, 0xFFFFFF, "short", 0);
    std::string words;
    for (int i = 0; i < 100; i++) words += "word ";
    game->chat->append(2, 0xFFFFFF, words, 0);
    // Appending does not measure anything; the heights and their total are brought up to date
    // here.
    log()->loop();
    ASSERT_EQ(log()->line_heights.size(), 2u);
    EXPECT_EQ(log()->line_heights[0], line);
    EXPECT_GT(log()->line_heights[1], line) << "a long line wraps";
    EXPECT_EQ(log()->total, log()->line_heights[0] + log()->line_heights[1]);
}

TEST_F(ChatLogTest, LinesPushedPastTheCapAreDroppedOldestFirst) {
    build_play_chat();
    // Pushing straight into the list goes around the cap in append, so loop() has to cut the list
    // itself and keep one height for each line left.
    for (int i = 0; i < 1005; i++) game->chat->lines.push_back(ChatLine{i, 0xFFFFFF, std::to_string(i), 0});
    log()->loop();
    ASSERT_EQ(game->chat->lines.size(), CHAT_LINES_MAX);
    EXPECT_EQ(game->chat->lines.front().text, "5");
    EXPECT_EQ(log()->line_heights.size(), CHAT_LINES_MAX);
}

// ---------------------------------------------------------------- stamps and colours

class ChatStamps : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = getenv("TZ");
        // Copied before setenv, which may invalidate the pointer from getenv. The separate flag
        // tells an unset TZ from an empty one, so that TearDown restores the right state.
        saved = tz ? tz : "";
        had = tz != nullptr;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        if (had) setenv("TZ", saved.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    std::string saved;
    bool had = false;
};

TEST_F(ChatStamps, TwelveHourClock) {
    struct Case {
        long long t;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{{5 * 60, "12:05"},
                                           {13 * 3600 + 7 * 60, " 1:07"},
                                           {12 * 3600, "12:00"},
                                           {23 * 3600 + 59 * 60 + 59, "11:59"},
                                           {4102444800LL + 5 * 60, "12:05"}}) {  // 2100-01-01 00:05
        SCOPED_TRACE(c.t);
        // Hours 0 and 12 both show as 12, hour 13 becomes 1 with a leading space to keep the
        // width, and seconds are dropped rather than rounded.
        EXPECT_EQ(chat_time_text(time_t(c.t)), c.text);
    }
}

TEST(ChatColours, DarkColoursAreBrightenedUntilTheLumaReaches85) {
    struct Case {
        int in, out;
    };
    // luma = (int)(0.21 R + 0.71 G + 0.07 B); while below 85, 85 - luma is added to each channel.
    for (const Case& c : std::vector<Case>{{0x0000FF, 0x4949FF},
                                           {0x000000, 0x565656},
                                           {0x400000, 0x894949},
                                           {0xFFFFFF, 0xFFFFFF},
                                           {0x808080, 0x808080},
                                           {0x00FF00, 0x00FF00}}) {
        SCOPED_TRACE(c.in);
        // One pass may not be enough, since a channel stops at 255. Blue has luma 17, so 68 is
        // added and gives 0x4444FF with luma 80; another 5 gives 0x4949FF with luma 85. Black goes
        // to 85 in each channel, whose luma is only 84, and then to 86, which is 0x56.
        EXPECT_EQ(chat_brighten(c.in), c.out);
    }
}

}  // namespace
