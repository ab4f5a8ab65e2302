// The screens that show a text: the news page and the error box the web client opens, the clans,
// stats and store notices of the tab bar, and the scrolling credits of the about screen.
#pragma once

#include <string>

#include "game_view.h"
#include "ryn_gui.h"

// What a text screen shows in place of a page past the page bounds.
extern const char* const MENUS_PAGE_TOO_LARGE;

// A screen that shows a text it is handed by a {type: "content", value: text} call; a text past the
// page bounds is replaced by MENUS_PAGE_TOO_LARGE.
class MenusText : public GuiState {
public:
    using GuiState::GuiState;
    var call(var request) override;

    std::string markup;
};

class MenusNews : public MenusText {
public:
    using MenusText::MenusText;
    void init() override;
    void paint() override;
    void event(Event e) override;
};

class MenusError : public MenusText {
public:
    using MenusText::MenusText;
    void init() override;
    void paint() override;
    void event(Event e) override;
};

// The news page's markup around the server's page.
std::string menus_news_markup(const std::string& page);
// Acts on a click value of the server's page: "state:<name>" switches screens, http(s) addresses
// open in the browser, anything else is only logged.
void menus_news_follow(Game& game, const std::string& value);

// A tab page that shows one fixed notice above the bottom bar.
class MenusNotice : public GuiState {
public:
    MenusNotice(Game& owner, const char* page, const char* notice) : GuiState(owner), page(page), notice(notice) {}
    void init() override;
    void paint() override;
    void event(Event e) override;

    const char* page;
    const char* notice;  // markup
};

class MenusClans : public MenusNotice {
public:
    explicit MenusClans(Game& owner);
    void event(Event e) override;
};
class MenusStats : public MenusNotice {
public:
    explicit MenusStats(Game& owner);
};
class MenusStore : public MenusNotice {
public:
    explicit MenusStore(Game& owner);
};

// The credits scrolling up over the menu background; closes itself at their end.
class MenusAbout : public GuiState {
public:
    using GuiState::GuiState;
    void init() override;
    void paint() override;
    void event(Event e) override;
    void loop(float dt) override;

    float scroll_y = 0;  // the credits' top on the virtual screen
};

// The credits' markup from the lines of the data file "credits.txt".
std::string menus_about_markup(const std::string& credits);
// The quit icon of the empty news page and the about screen, at (0, 0).
void menus_add_quit_icon(Container& gui);
