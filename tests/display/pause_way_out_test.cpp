// Escape during a round in a window brings up the pause, and Escape again is back in the round,
// whatever the mode does with it: a mode that shows no pause page, one whose pause handler fails, and
// the shipped classic mode with its "Paused" page. A mode that answers Escape on its pause with a page
// of its own keeps its pause.
#include <cstring>
#include <fstream>
#include <string>

#include "display/menus_pages_fixture.h"
#include "menus_play.h"
#include "mods_api.h"
#include "states.h"

namespace {

// Each mode starts a round at once and otherwise plays nothing.
const char* const NO_PAGE_MOD = R"lua(
function init() ov_param_set("state", "play") end
function loop(t) end
function event(e) end
)lua";

const char* const FAILING_PAUSE_MOD = R"lua(
function init() ov_param_set("state", "play") end
function loop(t) end
function event(e)
    if e.type == "pause" then error("no pause here") end
end
)lua";

const char* const OWN_BACK_MOD = R"lua(
function init() ov_param_set("state", "play") end
function loop(t) end
function event(e)
    if e.type == "pause" then ov_param_set("html", "<p>Paused</p>")
    elseif e.type == "back" then ov_param_set("html", "<p>Leave the round?</p>") end
end
)lua";

class PauseWayOut : public MenusPagesTest {
protected:
    // A key-down of Escape handed to the screen on top, as the frame loop hands it.
    void escape() {
        Event e{};
        e.type = 6;
        e.key = 5;
        game->view.state_event(e);
    }
    bool current(const char* name) {
        return until([&] { return strcmp(game->view.cur, name) == 0; }, 10);
    }
};

TEST_F(PauseWayOut, EscapeThenEscapeIsBackInTheRound) {
    struct Case {
        const char* file;
        const char* lua;          // null: the shipped mode of that name
        const char* paused_page;  // a text the pause shows; null for none
        const char* kept_page;    // the mod's answer to Escape on its pause; null: back in the round
    } cases[] = {
        {"mod_no_pause_page.lua", NO_PAGE_MOD, nullptr, nullptr},
        {"mod_failing_pause.lua", FAILING_PAUSE_MOD, nullptr, nullptr},
        {"mod_classic.lua", nullptr, "Paused", nullptr},
        {"mod_own_back.lua", OWN_BACK_MOD, "Paused", "Leave the round?"},
    };
    start("OK");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.lua) std::ofstream(std::string("data/") + c.file) << c.lua;
        show("menus_main");
        game->view.push("menus_mods", -1);
        screen<MenusMods>("menus_mods")->act(c.file);
        ASSERT_TRUE(current("states_play")) << game->view.cur;

        escape();
        ASSERT_TRUE(current("states_pause")) << game->view.cur;
        EXPECT_EQ(param("state"), "pause");
        if (c.paused_page) {
            EXPECT_NE(param("html").find(c.paused_page), std::string::npos) << param("html");
        }

        escape();
        if (!c.kept_page) {
            EXPECT_TRUE(current("states_play")) << game->view.cur;
            EXPECT_EQ(param("state"), "play");
            continue;
        }
        // Some frames later the mod's own page is still up.
        const int frames = game->frames;
        until([&] { return game->frames >= frames + 10; });
        EXPECT_STREQ(game->view.cur, "states_pause");
        EXPECT_EQ(param("state"), "pause");
        EXPECT_NE(param("html").find(c.kept_page), std::string::npos) << param("html");
    }
}

}  // namespace
