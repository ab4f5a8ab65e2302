// The settings pages in a started game: the entry screens' forwarding, the tab row with and without
// consent, a connection or the extreme marker, the audio sliders, the video page's options and its
// rebuild after a video change, the More, Control and Extreme pages' values, the world step while
// connected, the save when a page is left, and screenshots of every page checked by properties.
#include <regex>

#include "display/menus_pages_fixture.h"
#include "html2gui_values.h"
#include "mods_api.h"
#include "net.h"

namespace {

// Drives the settings pages through a started game. The tests open a screen, act on widgets found
// by name, run a frame so that the page takes over the widgets' values, then compare the game's
// settings, the markup or the saved block.
class MenusSettingsTest : public MenusPagesTest {
protected:
    void SetUp() override { start("OK"); }
    // Null when the top screen is of another class, as the login screen is. input(), tabs() and
    // options() use the result unchecked, so a settings page must be on top before they are
    // called.
    MenusSettingsPage* page() { return dynamic_cast<MenusSettingsPage*>(top()); }
    Widget* input(const char* name) { return page()->gui.find(name); }
    // One loop of the top screen, about a sixtieth of a second. Tests call it between changing a
    // widget and reading the settings, because the loop is where the new value is stored.
    void frame() { top()->loop(0.016f); }
    // The tab buttons of the current page's row, left to right: their click values.
    std::vector<Widget*> tabs() {
        std::vector<Widget*> out;
        for (Widget* d : page()->gui._list_descendants()) {
            // The type is tested before the key is looked up, since widgets without a click action
            // hold another kind of value here. The rfind from position 0 is a starts-with test, so
            // a click value that has the prefix further in does not count.
            var& c = d->onclick;
            if (c.__type__() == 4 && c.__has__(var("value")) &&
                c["value"].__str__().rfind("tab:settings:", 0) == 0)
                out.push_back(d);
        }
        return out;
    }
    // The options of a radio group in document order.
    std::vector<OptionBox*> options(const char* name) {
        // The name may lead to any button of the group, while the list of members is kept by the
        // group's head. A button without a head pointer is taken as the head itself. An unknown
        // name, or a widget that is no OptionBox, gives an empty list.
        OptionBox* any = dynamic_cast<OptionBox*>(input(name));
        if (!any) return {};
        return (any->head ? any->head : any)->members;
    }
    // A key event with its other fields zeroed. The sliders below take code 2 as one step right
    // and code 4 as one step left.
    Event key(int code) {
        Event e{};
        e.type = 6;
        e.key = code;
        return e;
    }
};

// With consent the plain settings entry goes to the login screen, without it to the audio page.
// The popup entry goes to the audio page in both cases, so consent must not change where it lands.
TEST_F(MenusSettingsTest, EntryScreensForwardByConsent) {
    struct Case {
        int consent;
        const char* entry;
        const char* lands;
    } cases[] = {
        {PREBOARD_GIVEN, "menus_settings", "menus_login"},
        {0, "menus_settings", "menus_settings_audio"},
        {PREBOARD_GIVEN, "menus_settings_popup", "menus_settings_audio"},
        {0, "menus_settings_popup", "menus_settings_audio"},
        {PREBOARD_GIVEN, "menus_settings_account", "menus_login"},
    };
    for (const Case& c : cases) {
        preboard_set(c.consent);
        // Each case starts from the main menu, so the screen reached by the case before cannot
        // pass for the result of this one.
        show("menus_main");
        show(c.entry);
        // The account entry moves with a transition: let it end.
        settle(c.lands);
        EXPECT_STREQ(game->view.cur, c.lands) << c.entry << " consent " << c.consent;
    }
}

// Two rules are combined here: the account tab needs consent and no client connection, and the
// extreme tab needs a name that begins with "!". The audio, video, control and options tabs are
// there in all six cases, and the order stays fixed.
TEST_F(MenusSettingsTest, TabRowFollowsConsentConnectionAndMarker) {
    struct Case {
        int consent;
        bool client;
        const char* name;
        std::vector<std::string> values;
    } cases[] = {
        {PREBOARD_GIVEN, false, "ada",
         {"tab:settings:account", "tab:settings:audio", "tab:settings:video", "tab:settings:controls",
          "tab:settings:options"}},
        {0, false, "ada", {"tab:settings:audio", "tab:settings:video", "tab:settings:controls", "tab:settings:options"}},
        {PREBOARD_GIVEN, true, "ada",
         {"tab:settings:audio", "tab:settings:video", "tab:settings:controls", "tab:settings:options"}},
        {0, false, "!ada",
         {"tab:settings:audio", "tab:settings:video", "tab:settings:extreme", "tab:settings:controls",
          "tab:settings:options"}},
        {PREBOARD_GIVEN, false, "!ada",
         {"tab:settings:account", "tab:settings:audio", "tab:settings:video", "tab:settings:extreme",
          "tab:settings:controls", "tab:settings:options"}},
        // The marker counts only in front.
        {0, false, "ad!a", {"tab:settings:audio", "tab:settings:video", "tab:settings:controls", "tab:settings:options"}},
    };
    for (const Case& c : cases) {
        preboard_set(c.consent);
        // A bare Net object is enough to count as joined. The test owns it, and has to delete it
        // and clear the pointer before the next case, or the game would go on using a freed
        // connection.
        game->client = c.client ? new Net() : nullptr;
        settings_set_text(game->settings.name, c.name);
        show("menus_settings_video");
        std::vector<Widget*> row = tabs();
        std::vector<std::string> values;
        for (Widget* t : row) values.push_back(t->onclick["value"].__str__());
        EXPECT_EQ(values, c.values) << c.name << " consent " << c.consent << " client " << c.client;
        std::string markup = settings_tabs_markup(*game, "video");
        // Each tab is the screen width over the number of tabs (720 / 4 = 180, / 5 = 144, / 6 = 120).
        std::string width = "width=" + std::to_string(W / static_cast<int>(c.values.size())) + " ";
        size_t count = 0;
        for (size_t at = markup.find(width); at != std::string::npos; at = markup.find(width, at + 1)) count++;
        EXPECT_EQ(count, c.values.size()) << markup;
        // The widgets are measured as well as the markup, so a width that is written correctly but
        // laid out differently still fails.
        for (Widget* t : row) EXPECT_EQ(t->w, W / static_cast<int>(c.values.size())) << t->onclick["value"].__str__();
        // The first and last tabs carry their pseudo classes.
        EXPECT_NE(markup.find("name='" + c.values.front() + "'"), std::string::npos);
        // The first pseudo class has to come before the second tab's click value, which places it
        // in the first tab. If it were absent, find would return npos, the largest value, and the
        // comparison would fail.
        EXPECT_LT(markup.find("pseudo='first'"), markup.find("onclick='" + c.values[1] + "'"));
        EXPECT_GT(markup.find("pseudo='last'"), markup.find("onclick='tab:settings:options'"));
        delete game->client;
        game->client = nullptr;
        show("menus_main");
    }
}

// Checks the marking twice for all six tabs: in the markup made for a given tab name, and on the
// live widgets of the page that belongs to that tab.
TEST_F(MenusSettingsTest, CurrentTabHasItsClassAndTheFocus) {
    preboard_set(PREBOARD_GIVEN);
    settings_set_text(game->settings.name, "!ada");
    const char* pages[][2] = {{"menus_settings_audio", "audio"},     {"menus_settings_video", "video"},
                              {"menus_settings_controls", "controls"}, {"menus_settings_options", "options"},
                              {"menus_settings_extreme", "extreme"},   {"menus_login", "account"}};
    for (const auto& p : pages) {
        std::string markup = settings_tabs_markup(*game, p[1]);
        std::string current = std::string("name='tab:settings:") + p[1] + "'";
        EXPECT_NE(markup.find(current + " class='tab0'"), std::string::npos) << markup;
        // The first and the last occurrence are the same one, so exactly one tab has the class.
        // The check before it has already ruled out that there is none.
        EXPECT_EQ(markup.find("class='tab0'"), markup.rfind("class='tab0'"));
        show(p[0]);
        State* s = top();
        // The account tab belongs to the login screen, which is not a MenusSettingsPage, so its
        // widget tree is reached through a second cast.
        Container* gui = dynamic_cast<MenusSettingsPage*>(s) ? &dynamic_cast<MenusSettingsPage*>(s)->gui
                                                              : &dynamic_cast<MenusLogin*>(s)->gui;
        for (Widget* t : gui->_list_descendants()) {
            if (t->name.rfind("tab:settings:", 0) != 0) continue;
            bool is_current = t->name == std::string("tab:settings:") + p[1];
            // Compared in both directions: the current tab must have the focus and the other tabs
            // must not.
            EXPECT_EQ(t->style.focused != 0, is_current) << p[0] << " " << t->name;
        }
    }
}

// The two sliders differ in when they sound: a step of the sound slider asks for the ping, a step
// of the music slider must not. Both volumes reach the settings in the frame that follows.
TEST_F(MenusSettingsTest, AudioSlidersStoreTheVolumesAndSoundThePing) {
    game->settings.music = 30;
    game->settings.sfx = 40;
    show("menus_settings_audio");
    EXPECT_EQ(input("music")->get_value_i(), 30);
    EXPECT_EQ(input("sfx")->get_value_i(), 40);
    // The sound slider, one step right: its new volume is stored and the ping asked for.
    game->audio.sounds.clear();
    input("sfx")->_focus();
    top()->event(key(2));
    // Checked before the frame runs, so the ping has to come from the key event itself and not
    // from the loop that stores the volume.
    EXPECT_EQ(game->audio.sounds.count("sfx-ping"), 1u);
    frame();
    EXPECT_EQ(game->settings.sfx, 41);
    // The music slider plays nothing and applies at once: down to 0 pauses the playing track.
    game->audio.sounds.clear();
    game->audio.play_music("mus-menu");
    input("music")->_focus();
    top()->event(key(4));
    EXPECT_EQ(game->audio.sounds.count("sfx-ping"), 0u);
    frame();
    EXPECT_EQ(game->settings.music, 29);
    // Set directly, since single steps from 29 down to 0 would add nothing. At 0 the volume is
    // stored and the track started above is paused.
    input("music")->set_value(var(0));
    frame();
    EXPECT_EQ(game->settings.music, 0);
    EXPECT_EQ(game->audio.music_pause, 1);
}

// A size is packed into one number as width * 65536 + height, so 1920x1080 is 125829120 + 1080 =
// 125830200. The order goes by area and not by that number: 1024x768 (786432 pixels) comes before
// 1136x640 (727040), although its packed value is smaller.
TEST_F(MenusSettingsTest, ResolutionsComeLargestFirstWithTheirValues) {
    const char* order[] = {"1920x1080", "1600x900", "1280x720", "1024x768", "1136x640",
                           "640x960",   "800x600",  "640x640",  "640x480",  "480x320"};
    const int values[] = {1920 * 65536 + 1080, 1600 * 65536 + 900, 1280 * 65536 + 720, 1024 * 65536 + 768,
                          1136 * 65536 + 640,  640 * 65536 + 960,  800 * 65536 + 600,  640 * 65536 + 640,
                          640 * 65536 + 480,   480 * 65536 + 320};
    int sizes[23];
    // The array has room for 23 sizes and the return value says how many were filled in. Entries
    // from index 10 on are not set and must not be read.
    ASSERT_EQ(settings_vres_sizes(sizes, 23), 10);
    for (int i = 0; i < 10; i++) EXPECT_EQ(sizes[i], values[i]) << order[i];
    EXPECT_EQ(sizes[0], 125830200);
    // The page: "Auto" then the sizes, their titles and values as the markup gives them.
    show("menus_settings_video");
    std::vector<OptionBox*> vres = options("vres");
    ASSERT_EQ(vres.size(), 11u);
    EXPECT_EQ(vres[0]->value.__str__(), "-1");
    // Shifted by one because "Auto", with the value -1, takes place 0 of the group.
    for (int i = 0; i < 10; i++) EXPECT_EQ(vres[i + 1]->value.__str__(), std::to_string(values[i])) << order[i];
    std::string m = settings_video_markup(W, false);
    size_t at = m.find("title='Auto'");
    for (const char* title : order) {
        size_t next = m.find(std::string("title='") + title + "'");
        ASSERT_NE(next, std::string::npos) << title;
        // Each title must lie further into the markup than the one before it, with "Auto" as the
        // starting point, which proves the order as well as the presence.
        EXPECT_GT(next, at) << title;
        at = next;
    }
}

// Works on the markup alone, so widths can be tried without resizing the window. There are 11
// entries, "Auto" and ten sizes: 4 columns give rows of 4, 4 and 3, 7 columns give 7 and 4, and a
// width of 44 still gets one column, so eleven rows.
TEST_F(MenusSettingsTest, VideoRowsFollowTheScreenWidth) {
    struct Case {
        int sw;
        int cols;
    } cases[] = {{480, 4}, {720, 7}, {544, 5}, {634, 6}, {44, 1}, {100, 1}};
    for (const Case& c : cases) {
        std::string m = settings_video_markup(c.sw, false);
        // Font sizes: two rows of three while cols is 5 or less.
        bool split = m.find("title='Medium' /><tr><td>") != std::string::npos;
        EXPECT_EQ(split, c.cols <= 5) << c.sw;
        // Resolutions: "Auto" and cols - 1 sizes in the first row, then cols a row.
        size_t begin = m.find("title='Auto'"), end = m.find("</table>", begin);
        std::string list = m.substr(begin, end - begin);
        std::vector<int> row_lengths;
        std::regex cell("<tr>|<td>");
        // Starts at 1 because the cell holding "Auto" was opened before the point where the
        // cut-out list begins. Later rows start at 0, as their own first cell tag follows the row
        // tag and is counted.
        int n = 1;
        for (auto it = std::sregex_iterator(list.begin(), list.end(), cell); it != std::sregex_iterator(); ++it) {
            if (it->str() == "<tr>") {
                row_lengths.push_back(n);
                n = 0;
            } else {
                n++;
            }
        }
        // A row is stored when the next one begins, so the last row has to be added after the
        // loop.
        row_lengths.push_back(n);
        ASSERT_FALSE(row_lengths.empty());
        EXPECT_EQ(row_lengths[0], std::min(c.cols, 11)) << c.sw;
        int total = 0;
        for (size_t i = 0; i < row_lengths.size(); i++) {
            total += row_lengths[i];
            // The last row is left out of the comparison because it holds only what remains, such
            // as 1 entry after two rows of 5. The total of 11 checked afterwards still covers it.
            if (i + 1 < row_lengths.size()) {
                EXPECT_EQ(row_lengths[i], c.cols) << c.sw << " row " << i;
            }
        }
        EXPECT_EQ(total, 11) << c.sw;
    }
}

// Where the game size is not offered, the stored 640 has to survive a frame of the page: a missing
// widget must neither reset the setting nor be read. Where it is offered, the new choice of 320 is
// stored.
TEST_F(MenusSettingsTest, GameSizeOnlyWithConsentAndNoConnection) {
    struct Case {
        int consent;
        bool client;
        bool game_size;
    } cases[] = {{PREBOARD_GIVEN, false, true}, {0, false, false}, {PREBOARD_GIVEN, true, false}};
    for (const Case& c : cases) {
        preboard_set(c.consent);
        game->client = c.client ? new Net() : nullptr;
        game->settings.gsize = 640;
        show("menus_settings_video");
        EXPECT_EQ(input("gsize") != nullptr, c.game_size);
        if (c.game_size) {
            EXPECT_EQ(input("gsize")->get_value().__num__(), 640);
            options("gsize")[0]->set_value(var(320));
        }
        frame();
        EXPECT_EQ(game->settings.gsize, c.game_size ? 320 : 640);
        delete game->client;
        game->client = nullptr;
        show("menus_main");
    }
}

TEST_F(MenusSettingsTest, VideoOptionsShowTheSettingsAndQualityIsOnlyStored) {
    game->settings.vquality = 2;
    show("menus_settings_video");
    EXPECT_EQ(input("vfull")->get_value().__num__(), -1);
    // The running window's size in packed form: 720 * 65536 + 480 = 47186400.
    EXPECT_EQ(input("vres")->get_value().__num__(), W * 65536 + H);
    EXPECT_EQ(input("vsize")->get_value().__num__(), 480);
    EXPECT_EQ(input("vquality")->get_value().__num__(), 2);
    // Choosing "Battery": stored, and the page is not rebuilt.
    Widget* marker = new Widget();
    marker->name = "marker";
    page()->gui.add(marker, 0, 0);
    std::vector<OptionBox*> quality = options("vquality");
    ASSERT_EQ(quality.size(), 4u);
    // The section lies below the frame's fold: picked as a click would pick it.
    quality[0]->set_value(quality[0]->value);
    frame();
    EXPECT_EQ(game->settings.vquality, -1);
    EXPECT_NE(page()->gui.find("marker"), nullptr);
}

// Changing the resolution replaces the widget tree while the page's own loop is still running. The
// test covers the result within that one frame, the saved block, the frames after it and the way
// back to the first size.
TEST_F(MenusSettingsTest, AVideoChangeRebuildsThePageInsideItsLoop) {
    show("menus_settings_video");
    Widget* marker = new Widget();
    marker->name = "marker";
    page()->gui.add(marker, 0, 0);
    // Picking 640x480 by a click: the window changes and the page is built anew within the frame.
    std::vector<OptionBox*> vres = options("vres");
    OptionBox* pick = nullptr;
    for (OptionBox* o : vres)
        if (o->value.__str__() == std::to_string(640 * 65536 + 480)) pick = o;
    ASSERT_NE(pick, nullptr);
    click(pick);
    frame();
    EXPECT_EQ(game->settings.vres, 640 * 65536 + 480);
    EXPECT_STREQ(game->view.cur, "menus_settings_video");
    // The marker went with the old widgets, so the page was really built anew. The screen name
    // alone would not show this, as it is the same before and after.
    EXPECT_EQ(page()->gui.find("marker"), nullptr);
    EXPECT_EQ(input("vres")->get_value().__num__(), 640 * 65536 + 480);
    int w = 0, h = 0;
    driver_get_size(&w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // The rebuild's deinit saved the block.
    Settings saved{};
    saved.load();
    EXPECT_EQ(saved.vres, 640 * 65536 + 480);
    // The rebuilt page is steady: more frames change nothing and it still takes events.
    for (int i = 0; i < 3; i++) frame();
    layout();
    top()->event(key(2));
    EXPECT_EQ(game->settings.vres, 640 * 65536 + 480);
    // And back.
    input("vres")->set_value(var(W * 65536 + H));
    frame();
    EXPECT_EQ(game->settings.vres, W * 65536 + H);
    EXPECT_EQ(game_get_sw(), W);
}

// These toggles use 1 for on and -1 for off. The table names each setting by a member pointer, so
// one loop can write and read different fields. Two clicks per toggle cover both directions.
TEST_F(MenusSettingsTest, MoreAndControlTogglesStoreOneOrMinusOne) {
    struct Case {
        const char* screen;
        const char* key;
        int32_t SettingsUI::*field;
    } cases[] = {
        {"menus_settings_options", "ui_drag_drop", &SettingsUI::ui_drag_drop},
        {"menus_settings_options", "ui_box", &SettingsUI::ui_box},
        {"menus_settings_options", "ui_double_select", &SettingsUI::ui_double_select},
        {"menus_settings_options", "ui_right_only", &SettingsUI::ui_right_only},
        {"menus_settings_controls", "ui_lefty", &SettingsUI::ui_lefty},
        {"menus_settings_controls", "ui_colorblind", &SettingsUI::ui_colorblind},
        {"menus_settings_controls", "ui_slider", &SettingsUI::ui_slider},
    };
    for (const Case& c : cases) {
        // Has to be set before the page is shown, because the widget is expected to open with the
        // stored value.
        game->settings.ui.*c.field = -1;
        show(c.screen);
        Widget* t = input(c.key);
        ASSERT_NE(t, nullptr) << c.key;
        EXPECT_EQ(t->get_value_i(), -1) << c.key;
        click(t);
        frame();
        EXPECT_EQ(game->settings.ui.*c.field, 1) << c.key;
        click(t);
        frame();
        EXPECT_EQ(game->settings.ui.*c.field, -1) << c.key;
    }
}

// Neither page offers a widget for these seven settings, so running the pages must leave them
// alone. Values such as 7, 9 and 301 would give away a page that writes 1 or -1 back.
TEST_F(MenusSettingsTest, OptionsWithoutAWidgetKeepTheirValues) {
    SettingsUI& ui = game->settings.ui;
    ui.ui_double_reinforce = 7;
    ui.ui_nonplayer_select = -1;
    ui.ui_scroll = 3;
    ui.ui_wheel_invert = 1;
    ui.ui_num_chat = 9;
    ui.ui_multitouch = -1;
    ui.chat_play = 301;
    for (const char* screen : {"menus_settings_options", "menus_settings_controls"}) {
        show(screen);
        for (int i = 0; i < 3; i++) frame();
    }
    EXPECT_EQ(ui.ui_double_reinforce, 7);
    EXPECT_EQ(ui.ui_nonplayer_select, -1);
    EXPECT_EQ(ui.ui_scroll, 3);
    EXPECT_EQ(ui.ui_wheel_invert, 1);
    EXPECT_EQ(ui.ui_num_chat, 9);
    EXPECT_EQ(ui.ui_multitouch, -1);
    EXPECT_EQ(ui.chat_play, 301);
}

// The limits hold however often the key is pressed: from 55, twenty steps right would reach 155
// and stop at 100; from 95, thirty steps left would reach -55 and stop at 5.
TEST_F(MenusSettingsTest, PercentSliderMovesInStepsOfFiveFromFiveToHundred) {
    game->settings.ui.ui_percent = 50;
    show("menus_settings_controls");
    NumSlider* slider = dynamic_cast<NumSlider*>(input("ui_percent"));
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->low, 5);
    EXPECT_EQ(slider->high, 100);
    EXPECT_EQ(slider->step, 5);
    // The key events name no widget, so the slider needs the focus before the presses are sent.
    slider->_focus();
    struct Step {
        int key;  // 2 right, 4 left
        int presses;
        int stored;
    } steps[] = {{2, 1, 55}, {2, 20, 100}, {4, 1, 95}, {4, 30, 5}};
    for (const Step& s : steps) {
        for (int i = 0; i < s.presses; i++) top()->event(key(s.key));
        frame();
        EXPECT_EQ(game->settings.ui.ui_percent, s.stored);
    }
}

// Switching by a tab is another way out of a page than Escape, and must save too. The toggle has
// to be in storage once the next page is up, still be set in memory, and not have touched the next
// page's own setting.
TEST_F(MenusSettingsTest, LeavingMoreByTheControlTabSavesFirst) {
    game->settings.ui.ui_box = -1;
    game->settings.ui.ui_lefty = -1;
    show("menus_settings_options");
    click(input("ui_box"));
    frame();
    Widget* tab = page()->gui.find("tab:settings:controls");
    ASSERT_NE(tab, nullptr);
    click(tab);
    // The tab changes the screen with a transition, so the storage is read only after the new page
    // has arrived.
    settle("menus_settings_controls");
    ASSERT_STREQ(game->view.cur, "menus_settings_controls");
    Settings saved{};
    saved.load();
    EXPECT_EQ(saved.ui.ui_box, 1);
    EXPECT_EQ(game->settings.ui.ui_box, 1);
    EXPECT_EQ(input("ui_lefty")->get_value_i(), -1);
}

TEST_F(MenusSettingsTest, ExtremePageTextsAndFlags) {
    settings_set_text(game->settings.name, "!ada");
    std::string m = settings_extreme_markup();
    // A 720 x 480 window at scale 1.
    EXPECT_NE(m.find("EXTREME INFO:<br/>720x480 (1.000x)<br/>"), std::string::npos) << m;
    EXPECT_NE(m.find("<br/>1.9.6-Desktop-Linux-ZOZ</p>"), std::string::npos) << m;
    EXPECT_NE(m.find("WARNING: FOR EXTREME USERS ONLY."), std::string::npos);
    struct Case {
        const char* key;
        int32_t Settings::*field;
    } cases[] = {{"x_hud", &Settings::x_hud},
                 {"x_retro", &Settings::x_retro},
                 {"x_pause", &Settings::x_pause},
                 {"x_hide", &Settings::x_hide}};
    for (const Case& c : cases) game->settings.*c.field = -1;
    // This flag starts switched on while the other three start off, so the same single click must
    // turn it to -1 and the others to 1.
    game->settings.x_pause = 1;
    show("menus_settings_extreme");
    EXPECT_EQ(input("x_pause")->get_value_i(), 1);
    for (const Case& c : cases) {
        click(input(c.key));
        frame();
        EXPECT_EQ(game->settings.*c.field, strcmp(c.key, "x_pause") == 0 ? -1 : 1) << c.key;
    }
    // Retro graphics off again before the next frames are drawn.
    game->settings.x_retro = -1;
}

// A settings page shown alone leaves the world standing, but with a server or a client present it
// must step the mod once per frame. Otherwise opening the settings would stall a running
// connection.
TEST_F(MenusSettingsTest, ConnectedPagesKeepTheWorldRunning) {
    // The main menu runs the demo mod, which counts its loops.
    show("menus_main");
    ASSERT_NE(game->mods, nullptr);
    const char* pages[] = {"menus_settings_audio", "menus_settings_video", "menus_settings_controls",
                           "menus_settings_options", "menus_settings_extreme"};
    for (const char* p : pages) {
        show(p);
        // Read again for each page, as the counter keeps growing from one page to the next. The
        // checks are relative: unchanged alone, one more while serving, two more after the joined
        // frame.
        double before = game->mods->param_get("loops").__num__();
        frame();
        EXPECT_EQ(game->mods->param_get("loops").__num__(), before) << p << " alone";
        game->server = new Net();
        frame();
        EXPECT_EQ(game->mods->param_get("loops").__num__(), before + 1) << p << " serving";
        // The server is removed before the client is set, so each kind of connection is shown to
        // be enough by itself.
        delete game->server;
        game->server = nullptr;
        game->client = new Net();
        frame();
        EXPECT_EQ(game->mods->param_get("loops").__num__(), before + 2) << p << " joined";
        delete game->client;
        game->client = nullptr;
    }
}

TEST_F(MenusSettingsTest, EscapeLeavesAPageAndSavesIt) {
    show("menus_main");
    // Pushed over the main menu and not shown in its place, so that Escape has a screen to return
    // to.
    game->view.push("menus_settings_audio", -1);
    input("music")->set_value(var(77));
    // Moves the slider's 77 into the settings. Escape follows only after that, so the save on
    // leaving has the new value to write.
    frame();
    top()->event(key(MENUS_KEY_ESCAPE));
    settle("menus_main");
    EXPECT_STREQ(game->view.cur, "menus_main");
    Settings saved{};
    saved.load();
    EXPECT_EQ(saved.music, 77);
}

TEST_F(MenusSettingsTest, ScreenshotsOfEveryPage) {
    preboard_set(PREBOARD_GIVEN);
    settings_set_text(game->settings.name, "!ada");
    // Six tabs of 120 with consent and the marker: account, audio, video, extreme, control, more.
    struct Case {
        const char* screen;
        const char* file;
        int tab;  // the current tab's place
    } cases[] = {
        {"menus_settings_audio", "menus_settings_audio.png", 1},
        {"menus_settings_video", "menus_settings_video.png", 2},
        {"menus_settings_extreme", "menus_settings_extreme.png", 3},
        {"menus_settings_controls", "menus_settings_controls.png", 4},
        {"menus_settings_options", "menus_settings_options.png", 5},
    };
    for (const Case& c : cases) {
        show(c.screen);
        frame();
        std::vector<unsigned char> px = screenshot(c.file);
        // Samples the inside of each tab, 8 units in from both sides (8 + 104 + 8 = 120), so light
        // from a neighbouring tab does not count. A tab that was not drawn leaves its area dark
        // and fails.
        for (int i = 0; i < 6; i++) EXPECT_GT(bright(px, i * 120 + 8, 4, 104, 36), 0.01) << c.file << " tab " << i;
        // The page between the bars carries text and inputs; the bottom bar its label.
        EXPECT_GT(bright(px, 0, 50, W, H - 100), 0.005) << c.file;
        EXPECT_GT(bright(px, 10, H - 40, W - 20, 36), 0.005) << c.file;
        // The current tab's skin differs from its neighbour's.
        int other = c.tab == 5 ? 4 : c.tab + 1;
        // Only the size of the difference matters, not which tab is brighter, hence the absolute
        // value. Both areas have the same size and the same offset within their tab, which keeps
        // the two means comparable.
        EXPECT_GT(std::abs(mean(px, c.tab * 120 + 4, 2, 112, 40) - mean(px, other * 120 + 4, 2, 112, 40)), 2.0)
            << c.file;
    }
}

}  // namespace
