// The chat glue of a screen: Tab completion, digit routing between the world and the chat, the keys
// the chat never takes, the touch-button results, closing, the typed text kept across a rebuild
// of the screen (none of it when headless), a line being typed as a round starts or ends going
// on in the next screen's chat, the player's lines held to the server's chat rate, and a chat left
// behind with its connection.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "chat_fixture.h"
#include "mods_api.h"
#include "net_client.h"

namespace {

// ---------------------------------------------------------------- completion

struct CompletionCase {
    const char* name;
    // The order matters: matches are offered in list order, not sorted, and in the keyword's own
    // spelling.
    std::vector<std::string> keywords;
    const char* start;
    // Each step: "\t" presses Tab, "+" adds keywords from `later`, anything else is typed.
    std::vector<std::pair<std::string, std::string>> steps;  // step, field afterwards
    // Keywords that replace the first list at a "+" step, as when names become known between two
    // presses of Tab.
    std::vector<std::string> later;
};

// Works on a text field that belongs to no screen and hands events straight to _chat_event_input,
// so completion is tested without the routing in front of it.
class Completion : public ChatScreenTest {
protected:
    void SetUp() override {
        ChatScreenTest::SetUp();
        field.font = font_load("font", 20);
        field.latin1 = 1;
    }
    // Sets the text without key events, so the completion state sees nothing typed. _mktxt2
    // follows the direct write to value, and equal anchor and cursor mean that nothing is
    // selected.
    void start(const std::string& text) {
        field.value = text;
        field._mktxt2();
        field.anchor = field.cursor = int(text.size());
    }
    void tab() { _chat_event_input(*game, &field, key_down(26, 9)); }
    // The cast keeps a byte above 127 from turning into a negative character code where char is
    // signed.
    void type_into(const std::string& text) {
        for (char c : text) _chat_event_input(*game, &field, key_down(0, (unsigned char)c));
    }

    TextInput field;
};

TEST_F(Completion, TableOfCases) {
    const std::vector<CompletionCase> cases = {
        {"shared prefix cycles in list order and wraps",
         {"Alpha", "alps", "beta"},
         "say al",
         {{"\t", "say Alpha"}, {"\t", "say alps"}, {"\t", "say Alpha"}},
         {}},
        {"three matches among others",
         {"gamma", "beta", "Game", "gallon"},
         "ga",
         {{"\t", "gamma"}, {"\t", "Game"}, {"\t", "gallon"}, {"\t", "gamma"}},
         {}},
        {"a name right behind an at-sign", {"Bob", "bobby"}, "hi @bo", {{"\t", "hi @Bob"}, {"\t", "hi @bobby"}}, {}},
        {"a trailing space leaves an empty word", {"Alpha"}, "say ", {{"\t", "say "}, {"\t", "say "}}, {}},
        {"no match changes nothing", {"Alpha"}, "zz", {{"\t", "zz"}, {"\t", "zz"}}, {}},
        {"a shorter keyword never matches; an equal one does",
         {"al", "ALP", "alpha"},
         "alp",
         {{"\t", "ALP"}, {"\t", "alpha"}, {"\t", "ALP"}},
         {}},
        {"a letter typed between Tabs starts afresh",
         {"Alpha", "Alpine", "Bravo", "Brazil", "Broad"},
         "a",
         {{"\t", "Alpha"}, {"\t", "Alpine"}, {" b", "Alpine b"}, {"\t", "Alpine Bravo"}, {"\t", "Alpine Brazil"}},
         {}},
        {"the count rises without matches and picks among later keywords",
         {},
         "xy",
         {{"\t", "xy"}, {"\t", "xy"}, {"\t", "xy"}, {"+", "xy"}, {"\t", "xyz"}},
         {"xylophone", "xyz"}},
    };
    // The count of Tabs picks the match, modulo the number of matches. With no keywords three Tabs
    // raise it to 3, so once two match, the fourth Tab takes 3 % 2 = 1, "xyz". Typing sets it back
    // to 0; otherwise the "b" after two Tabs would take entry 2, "Broad", instead of "Bravo".
    for (const CompletionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The completion state is shared and not part of the field, so a count left by the case
        // before would shift the first match.
        chat_completion() = ChatCompletion();
        game->chat->keywords = c.keywords;
        start(c.start);
        for (const auto& step : c.steps) {
            if (step.first == "\t") tab();
            else if (step.first == "+") game->chat->keywords = c.later;
            else type_into(step.first);
            EXPECT_EQ(field.value, step.second) << "after " << (step.first == "\t" ? "Tab" : step.first);
            // After a completion at the end of the line the cursor must follow to the new end, or
            // the next typed letter would land inside the word.
            EXPECT_EQ(field.cursor, int(field.value.size()));
        }
    }
}

// Only the part of the word up to the cursor is replaced. It starts at 4, so with the five letters
// of "Alpha" the cursor ends at 4 + 5 = 9, in front of the untouched " rest".
TEST_F(Completion, CompletesTheWordBeforeTheCursorAndLeavesTheRest) {
    game->chat->keywords = {"Alpha"};
    start("say al rest");
    field.anchor = field.cursor = 6;
    tab();
    EXPECT_EQ(field.value, "say Alpha rest");
    EXPECT_EQ(field.cursor, 9);
}

TEST_F(Completion, WithoutAChatTabDoesNothing) {
    // The pointer is cleared as well as deleted, since null is how the code under test learns that
    // there is no chat.
    delete game->chat;
    game->chat = nullptr;
    start("al");
    tab();
    EXPECT_EQ(field.value, "al");
}

// ---------------------------------------------------------------- routing

class ChatRouting : public ChatScreenTest {
protected:
    // True means the chat took the event; false leaves it for the world. The world flag is 1 on
    // the play screen, where digits are contested, and 0 elsewhere.
    bool send(Event e, int world) { return chat_event_handle(*game, *gui, e, var(), world); }
    bool press_key(int unicode, int world = 1) { return send(key_down(0, unicode), world); }
};

// On the play screen digits are commands until a character has been typed. From then on they
// belong to the line, until the pointer is used.
TEST_F(ChatRouting, PlayScreenDigitsGoToTheWorldUntilALetterIsTyped) {
    build_play_chat();
    open_chat();
    struct Step {
        const char* what;
        Event e;
        bool handled;
        const char* field;
    };
    Event press = gui_event_of(8);
    press.x = 500;
    press.y = 10;
    // The steps build on each other: each starts from the field and the routing the one before
    // left, so their order is part of the test.
    const std::vector<Step> steps = {
        {"digit with the chat open", key_down(0, '5'), false, ""},
        {"a letter", key_down(0, 'a'), true, "a"},
        {"a digit after the letter", key_down(0, '5'), true, "a5"},
        {"another digit", key_down(0, '6'), true, "a56"},
        {"the pointer is pressed", press, false, "a56"},
        {"a digit after the press", key_down(0, '7'), false, "a56"},
        {"a space is a character too", key_down(0, ' '), true, "a56 "},
        {"and digits follow it into the chat", key_down(0, '8'), true, "a56 8"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(send(s.e, 1), s.handled);
        EXPECT_EQ(input()->value, s.field);
    }
}

// The letter gives digits to the chat and the "1" proves it. The second round starts with text
// already in the field, so it is the last action, and not the text, that decides where a digit
// goes.
TEST_F(ChatRouting, ReleaseAndWheelAlsoHandDigitsBackToTheWorld) {
    build_play_chat();
    open_chat();
    for (int type : {10, 14}) {
        SCOPED_TRACE(type);
        EXPECT_TRUE(press_key('q'));
        EXPECT_TRUE(press_key('1'));
        send(gui_event_of(type), 1);
        EXPECT_FALSE(press_key('2'));
    }
}

// A shut chat reports a letter as handled but does not type it, and such a letter must not claim
// the digits that follow.
TEST_F(ChatRouting, ClosedChatNeverTakesDigitsAndTypesNothing) {
    build_play_chat();
    ASSERT_LE(log()->setting_height(), 1);
    EXPECT_FALSE(press_key('3'));
    EXPECT_TRUE(press_key('b')) << "a letter is handled by the closed chat";
    EXPECT_FALSE(press_key('3')) << "a closed chat never takes a digit";
    EXPECT_EQ(input()->value, "");
}

TEST_F(ChatRouting, LobbyTypesDigitsIntoAnOpenChat) {
    // The current name and the bottom of the stack are written directly, and both must say the
    // lobby, as no real screen change takes place here.
    strcpy(game->view.cur, "states_lobby");
    strcpy(game->view.stack[0], "states_lobby");
    chat_init(*game, *gui, 1, 1, 1);
    open_chat();
    // With the world flag at 0 no letter is needed first: nothing else on this screen wants the
    // digits.
    EXPECT_TRUE(press_key('4', 0));
    EXPECT_TRUE(press_key('2', 0));
    EXPECT_EQ(input()->value, "42");
}

TEST_F(ChatRouting, KeysTheChatNeverTakes) {
    build_play_chat();
    open_chat();
    // Puts the routing in the state where the chat takes the most, so a refusal below is about the
    // key itself.
    ASSERT_TRUE(press_key('x'));  // digits would now be typed into the chat
    struct Key {
        const char* name;
        Event e;
    };
    const std::vector<Key> keys = {
        {"Esc", key_down(5, 27)},       {"backquote", key_down(0, '`')}, {"Up", key_down(1, 0)},
        {"Down", key_down(3, 0)},       {"Page Up", key_down(77, 0)},    {"Page Down", key_down(78, 0)},
        {"Esc released", [] { Event e = key_down(5, 27); e.type = 7; return e; }()},
    };
    for (const Key& k : keys) {
        // Both flags are tried because these keys must reach the screen in the lobby as well as in
        // play.
        SCOPED_TRACE(k.name);
        EXPECT_FALSE(send(k.e, 1));
        EXPECT_FALSE(send(k.e, 0));
        EXPECT_EQ(input()->value, "x");
    }
}

// Mod widgets live in a container of their own, so the chat has to look there before it takes a
// key. The final "ab" shows that the first "a", refused, never reached the field.
TEST_F(ChatRouting, AFocusedModFieldKeepsTheKeyboardOffThePlayScreen) {
    game->mods = new ModsAPI(*game);
    build_play_chat();
    open_chat();
    TextInput* own = new TextInput();
    own->name = "answer";
    own->focusable = 1;
    // Focus and hover are set by hand in place of a click on the field.
    own->style.focused = 1;
    own->style.hovered = 1;
    game->mods->gui.add(own, 0, 0);
    EXPECT_FALSE(press_key('a', 0)) << "off the play screen the mod's field has the keyboard";
    EXPECT_TRUE(press_key('a', 1)) << "the play screen's chat takes it";
    // A field whose name starts with an underscore does not count as the mod's text field, so the
    // chat gets the keyboard back.
    own->name = "_private";
    EXPECT_TRUE(press_key('b', 0));
    EXPECT_EQ(input()->value, "ab");
}

TEST_F(ChatRouting, ExpandOpensTheChatAndTheButtonsGoAtClose) {
    build_play_chat();
    ASSERT_LE(log()->setting_height(), 1);
    // Type 4 is the dictionary kind of var. A button reports itself through the "type" entry of
    // such a value, carried along with an event of type 28.
    var expand(4, 0);
    expand["type"] = var("expand");
    EXPECT_TRUE(chat_event_handle(*game, *gui, gui_event_of(28), expand, 1));
    EXPECT_EQ(log()->setting_height(), CHAT_EXPANDED);

    for (const char* name : {"tab", "dismiss", "/"}) {
        Widget* button = new Widget();
        button->name = name;
        gui->add(button, 0, 0);
    }
    // The focus is put on a button that closing removes. It must be cleared along with it, or the
    // container would keep a pointer to a widget that is gone.
    gui->focus = gui->find("dismiss");
    var dismiss(4, 0);
    dismiss["type"] = var("dismiss");
    log()->scroll = 120;
    EXPECT_TRUE(chat_event_handle(*game, *gui, gui_event_of(28), dismiss, 1));
    EXPECT_EQ(gui->find("tab"), nullptr);
    EXPECT_EQ(gui->find("dismiss"), nullptr);
    EXPECT_EQ(gui->find("/"), nullptr);
    EXPECT_EQ(gui->focus, nullptr);
    EXPECT_EQ(log()->scroll, 0) << "closing scrolls to the newest line";
}

// The touch buttons act on the field as keys do: the slash is typed at the cursor, and Tab
// completes only the last word, so "/me al" keeps its command.
TEST_F(ChatRouting, SlashAndTabButtonsTypeIntoTheField) {
    build_play_chat();
    open_chat();
    game->chat->keywords = {"Alpha"};
    var slash(4, 0);
    slash["type"] = var("/");
    EXPECT_TRUE(chat_event_handle(*game, *gui, gui_event_of(28), slash, 1));
    EXPECT_EQ(input()->value, "/");
    type("me al");
    var tab(4, 0);
    tab["type"] = var("tab");
    EXPECT_TRUE(chat_event_handle(*game, *gui, gui_event_of(28), tab, 1));
    EXPECT_EQ(input()->value, "/me Alpha");
}

// There is no client to send to, but Return is still taken and the field emptied, so local play
// does not keep old lines in the input.
TEST_F(ChatRouting, ReturnWithoutANetworkStillReachesTheModAndEmptiesTheField) {
    build_play_chat();
    open_chat();
    type("hi there");
    EXPECT_TRUE(send(key_down(8, 13), 1));
    EXPECT_EQ(input()->value, "");
}

// No chat was built, so the handler must cope with its widgets missing and must not create them on
// the way.
TEST_F(ChatRouting, AScreenWithoutAChatTakesNothing) {
    EXPECT_FALSE(press_key('a'));
    EXPECT_EQ(gui->find("num_catch"), nullptr);
}

// ---------------------------------------------------------------- typed text across screens

TEST_F(ChatScreenTest, TheWholeInputStateSurvivesARebuild) {
    build_play_chat();
    open_chat();
    type("hello wrld");
    TextInput* first = input();
    // The cursor goes behind "hello w", so the "o" lands at 7 and leaves the cursor at 8. The
    // anchor at 2 then makes a selection that has to survive too.
    first->cursor = first->anchor = 7;
    type("o");
    first->anchor = 2;
    first->sx = 3;
    // Copied out now, because the first field is destroyed together with its container below.
    const std::string value = first->value;
    const size_t undo_steps = first->changes.size();
    const int change_pos = first->change_pos;
    ASSERT_EQ(value, "hello world");

    // The order is fixed: chat_deinit saves the typed state from the widget, so it has to run
    // while the old container still exists.
    chat_deinit(*game, *gui);
    gui.reset(new Container());
    build_play_chat();
    TextInput* second = input();
    ASSERT_NE(second, first);
    EXPECT_EQ(second->value, value);
    EXPECT_EQ(second->text, value);
    EXPECT_EQ(second->cursor, 8);
    EXPECT_EQ(second->anchor, 2);
    // The scroll is fitted to the new field: the whole line fits in it, so none of it is scrolled away.
    EXPECT_EQ(second->sx, 0);
    EXPECT_EQ(second->changes.size(), undo_steps);
    EXPECT_EQ(second->change_pos, change_pos);
    // Name, parent and onchange tie the widget to its screen. They must be those of the new field
    // and not come over with the saved text.
    EXPECT_EQ(second->name, "input");
    EXPECT_EQ(second->latin1, 1);
    EXPECT_NE(second->parent, nullptr);
    EXPECT_TRUE(second->onchange.__type__() == 4 && second->onchange["type"] == "input");
    // The undo list came along: undo takes back the last typed letter.
    Event undo = key_down(63, 0);
    undo.mods = 2;
    second->event(&undo);
    EXPECT_EQ(second->value, "hello wrld");
}

TEST_F(ChatScreenTest, AStartResetsTheTypedText) {
    build_play_chat();
    type("half");
    chat_deinit(*game, *gui);
    // The reset has to follow chat_deinit, which saves the text; the other way round "half" would
    // be saved again and come back.
    game->chat->reset();
    gui.reset(new Container());
    build_play_chat();
    EXPECT_EQ(input()->value, "");
}

TEST_F(ChatScreenTest, HeadlessChatHasNoBoxToCopyFromOrInto) {
    // Set before the new Chat is made, because its constructor decides by this flag whether there
    // is a box to keep text in.
    game->headless = 1;
    delete game->chat;
    game->chat = new Chat(*game);
    ASSERT_EQ(game->chat->input, nullptr);
    build_play_chat();
    // The screen still gets its own field; only the copy kept between screens is missing.
    // chat_deinit must then skip the saving and not make a box for it.
    ASSERT_NE(input(), nullptr);
    EXPECT_EQ(input()->value, "");
    type("typed");
    chat_deinit(*game, *gui);
    EXPECT_EQ(game->chat->input, nullptr);
}

// Code that looks up "input" to type into it finds nothing, while the log and the icon are built
// as usual.
TEST_F(ChatScreenTest, WithoutInputTheBoxIsNamedSoItCannotBeFound) {
    chat_init(*game, *gui, 0, 1, 0);
    EXPECT_EQ(gui->find("input"), nullptr);
    ASSERT_NE(gui->find("_input"), nullptr);
    EXPECT_EQ(gui->find("_input")->disabled, 1);
    ASSERT_NE(gui->find("chat_icon"), nullptr);
    ASSERT_NE(gui->find("table"), nullptr);
}

// ---------------------------------------------------------------- a line typed across a screen change

// The screens a round's start and end switch between: the lobby between rounds (world flag 0) and
// the play screen of a new round, whose chat starts shut.
class ChatAcrossScreens : public ChatRouting {
protected:
    void build(const char* screen) {
        if (strcmp(screen, "lobby") == 0) {
            strcpy(game->view.cur, "states_lobby");
            strcpy(game->view.stack[0], "states_lobby");
            chat_init(*game, *gui, 1, 1, 1);
        } else {
            game->world.chat_seen = 0;  // a new round's world
            build_play_chat();
        }
    }
    // Follows the order of a real change: the old chat saves its line, its container goes, and the
    // next screen picks the line up as it is built.
    void switch_to(const char* screen) {
        chat_deinit(*game, *gui);
        gui.reset(new Container());
        build(screen);
    }
    // Key presses as the keyboard sends them to the screen: the key, then its character.
    void keys(const std::string& text, int world) {
        for (char c : text) {
            send(key_down(40, 0), world);
            press_key((unsigned char)c, world);
        }
    }
};

// The claim on digits moves over with the line: "5" and "0" are typed although the letters before
// them came partly from another screen. Sending the line ends that claim.
TEST_F(ChatAcrossScreens, ALineTypedInTheLobbyGoesOnInTheNewRoundsChat) {
    build("lobby");
    open_chat();
    keys("gg w", 0);
    ASSERT_EQ(input()->value, "gg w");
    switch_to("play");
    EXPECT_GT(log()->setting_height(), 1) << "the round's chat opens for the line";
    EXPECT_EQ(input()->value, "gg w");
    EXPECT_TRUE(press_key('p'));
    EXPECT_TRUE(press_key(' '));
    EXPECT_TRUE(press_key('5')) << "digits of the line stay in the chat";
    EXPECT_TRUE(press_key('0'));
    EXPECT_EQ(input()->value, "gg wp 50");
    EXPECT_TRUE(send(key_down(8, 13), 1));
    EXPECT_EQ(input()->value, "");
    EXPECT_FALSE(press_key('7')) << "once the line is sent, digits go to the world";
}

TEST_F(ChatAcrossScreens, ALineTypedInARoundGoesOnInTheLobbysShutChat) {
    build("play");
    open_chat();
    keys("see y", 1);
    EXPECT_TRUE(press_key('3'));
    ASSERT_EQ(input()->value, "see y3");
    // Makes sure the setting alone would leave the lobby's chat shut, so the height checked after
    // the switch can only come from the unfinished line.
    ASSERT_LE(chat_height_of_setting(game->settings.ui.chat_lobby, SH), 1) << "the lobby's chat is shut";
    switch_to("lobby");
    EXPECT_GT(log()->setting_height(), 1);
    keys("ou", 0);
    EXPECT_EQ(input()->value, "see y3ou");
    // And into the round after, still unsent.
    switch_to("play");
    EXPECT_GT(log()->setting_height(), 1);
    EXPECT_TRUE(press_key('4'));
    EXPECT_EQ(input()->value, "see y3ou4");
}

// The next round's chat then opens as any new world's does: shut after a lobby, at two rows after a
// round whose chat was open.
TEST_F(ChatAcrossScreens, ALineNotBeingTypedLeavesTheNewRoundsDigitsToTheWorld) {
    struct Case {
        const char* name;
        const char* from;
        std::function<void()> before;
        const char* draft;  // what the next round's input holds
    };
    Event press = gui_event_of(8);
    press.x = 500;
    press.y = 10;
    const std::vector<Case> cases = {
        {"the pointer was pressed after the line", "play",
         [&] {
             keys("half", 1);
             send(press, 1);
         },
         "half"},
        {"the line was sent", "play",
         [this] {
             keys("sent", 1);
             send(key_down(8, 13), 1);
         },
         ""},
        {"only digits were typed, for the world", "play", [this] { keys("75", 1); }, ""},
        {"the lobby's chat was shut over a kept draft", "lobby",
         [this] {
             // Shutting the chat first means that "xy" is not typed and does not count as typing,
             // so the draft is kept but does not open the next chat.
             log()->change_tabpos(0);
             input()->set_value_s("draft");
             keys("xy", 0);
         },
         "draft"},
        {"the lobby's chat was open and empty", "lobby", [] {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the draft and the typing mark of the case before, and the next line shuts both
        // chats by setting, so that each case starts alike.
        game->chat->reset();
        game->settings.ui.chat_play = game->settings.ui.chat_lobby = -1;
        gui.reset(new Container());
        build(c.from);
        open_chat();
        c.before();
        switch_to("play");
        // Shut is the setting -1: 1000 * (-1 - 1) / 1000 = -2 pixels.
        EXPECT_EQ(log()->setting_height(), strcmp(c.from, "lobby") == 0 ? -2 : CHAT_EXPANDED);
        EXPECT_EQ(input()->value, c.draft);
        // The text may come over, as "half" and "draft" do, but the digits may not follow it when
        // nobody was typing as the screen changed.
        EXPECT_FALSE(press_key('5'));
    }
}

// ---------------------------------------------------------------- the chat rate

// The player's own lines on a connection are held to the server's chat rate, 10 at once, then 5 a
// second (one each 200 ms): a line past it is not sent, stays in the field and the chat says so.
class ChatRate : public ChatRouting {
protected:
    void SetUp() override {
        ChatRouting::SetUp();
        // The game's clock is replaced by a number the test moves, so the rate can be checked to
        // the millisecond without waiting.
        now_ms = 5000;
        game->clock.ticks = [](void*) { return now_ms; };
        // Nothing is connected; messages pile up in outgoing, where the test counts them.
        game->client = new NetClient();
        game->chat->reset();
        build_play_chat();
        open_chat();
    }
    // Return on the field; true when the line went to the server.
    bool enter() {
        // Return is handled whether or not the line is sent, so only growth of the outgoing list
        // tells the two apart.
        const size_t before = game->client->outgoing.size();
        EXPECT_TRUE(send(key_down(8, 13), 1));
        return game->client->outgoing.size() > before;
    }
    bool line(const std::string& text) {
        type(text);
        return enter();
    }
    size_t notices() {
        size_t n = 0;
        // rfind with position 0 can match only at the start, so this counts the chat's own notices
        // and not a line that merely contains the words.
        for (const ChatLine& l : game->chat->lines) n += l.text.rfind("Not sent", 0) == 0 ? 1 : 0;
        return n;
    }
    static int now_ms;
};
int ChatRate::now_ms = 0;

TEST_F(ChatRate, ALinePastTheServersRateIsKeptAndMarkedNotSent) {
    // The clock stands still in this loop, so all ten lines are one burst and use it up.
    for (int k = 0; k < 10; k++) ASSERT_TRUE(line("l" + std::to_string(k))) << k;
    const NetMessage& last = game->client->outgoing.back();
    EXPECT_EQ(last.type, "message");
    EXPECT_EQ(last.data, "l9");
    EXPECT_EQ(notices(), 0u);

    EXPECT_FALSE(line("eleven")) << "the eleventh line at once is past the burst";
    EXPECT_EQ(input()->value, "eleven") << "the line stays to be sent again";
    ASSERT_EQ(notices(), 1u);
    EXPECT_EQ(game->chat->lines.back().color, 0x555555);
    EXPECT_TRUE(press_key('5')) << "a digit still goes on into the kept line";
    EXPECT_EQ(input()->value, "eleven5");
    // Backspace takes the "5" off again, so the kept line is back to "eleven" for the steps below.
    send(key_down(6, 8), 1);

    struct Step {
        const char* name;
        // Counted from the burst, not from the step before. At 200 one line has been earned and
        // spent, so a second try at 200 fails and the next is due at 400.
        int at;       // ms since the burst
        bool sent;
    };
    const std::vector<Step> steps = {
        {"199 ms later: not yet a whole line's worth", 199, false},
        {"200 ms later: one line", 200, true},
        {"and none more at once", 200, false},
        {"400 ms: the next", 400, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        now_ms = 5000 + s.at;
        // A refused line is still in the field and is tried again as it is; new text is needed
        // only after a line went out.
        if (input()->value.empty()) type("again");
        EXPECT_EQ(enter(), s.sent);
        EXPECT_EQ(input()->value.empty(), s.sent);
    }
    // Ten from the burst and one each at 200 and 400 ms.
    EXPECT_EQ(game->client->outgoing.size(), 12u);

    // A reconnect keeps the rate, as the server keeps it for the player.
    game->chat->reset();
    gui.reset(new Container());
    build_play_chat();
    EXPECT_FALSE(line("after")) << "the server would still drop it";
    EXPECT_EQ(game->client->outgoing.size(), 12u);
    // Two seconds fill the burst again, and no more.
    now_ms += 2000;
    // The first Return sends the kept "after". The other nine are empty, and they go out and use
    // up the rate as well: 2000 ms at 200 ms a line is exactly ten.
    for (int k = 0; k < 10; k++) EXPECT_TRUE(enter()) << k;
    type("x");
    EXPECT_FALSE(enter());
}

// An empty Return past the rate is not sent, but there is no text to lose, so no notice is added.
TEST_F(ChatRate, AnEmptyReturnPastTheRateSaysNothing) {
    for (int k = 0; k < 10; k++) ASSERT_TRUE(line("l")) << k;
    EXPECT_FALSE(enter());
    EXPECT_EQ(notices(), 0u);
}

// ---------------------------------------------------------------- a chat left behind

// Online play left (its endpoint gone), the next screen's chat shows none of it: shut, an empty
// field, no completion from the online keywords, and no line going on into it.
TEST_F(ChatRouting, AChatLeftWithItsConnectionStaysOffTheNextScreens) {
    game->client = new NetClient();
    game->chat->reset();
    game->chat->keywords = {"Zed"};
    game->chat->append(1, 0xFF0000, "<Zed> hi", 0);
    build_play_chat();
    open_chat();
    for (char c : std::string("gg Ze")) press_key((unsigned char)c);
    ASSERT_EQ(input()->value, "gg Ze");
    chat_deinit(*game, *gui);
    // Confirms that the line would go on into the next chat, so that its absence below is due to
    // the connection having gone.
    ASSERT_TRUE(game->chat->typing);

    delete game->client;
    game->client = nullptr;
    gui.reset(new Container());
    // A new world, so the chat's height is not carried over from the one before.
    game->world.chat_seen = 0;
    build_play_chat();
    EXPECT_LE(log()->setting_height(), 1) << "shut";
    EXPECT_EQ(input()->value, "");
    EXPECT_FALSE(press_key('5')) << "digits go to the game";
    open_chat();
    // The log counts its lines in loop, so total says nothing about the new screen until that has
    // run.
    log()->loop();
    EXPECT_EQ(log()->total, 0) << "no line to draw";
    type("Ze");
    // The keyword "Zed" from the online chat would turn "Ze" into "Zed" if it were still offered.
    _chat_event_input(*game, input(), key_down(26, 9));
    EXPECT_EQ(input()->value, "Ze") << "no online name to complete";
}

}  // namespace
