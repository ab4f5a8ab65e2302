-- Classic: the player and three bots (the "bots" parameter, 1 to 7) start on a ring around a
-- galaxy of neutral planets; the last one holding planets or ships wins. A player knocked out may
-- watch the bots fight on.
require("mod_common")

local STYLES = {"normal", "aggressive", "expander", "sniper", "turtle", "normal", "aggressive"}
local TIME_LIMIT = 900

-- The state kept over a reload of this file: globals, set only when absent.
game, me = game, me
watching = watching or false

local function new_game()
    local bots = math.floor(tonumber(ov_param_get("bots")) or 3)
    bots = math.max(1, math.min(bots, 7))
    game = common.new_game(900, 660)
    me = common.add_player(game)
    for k = 1, bots do common.add_user(game, "Bot " .. k, STYLES[k]) end
    common.ring_map(game, 6 + 3 * bots, 100)
    watching = false
    ov_param_set("player", me.n)
    ov_param_set("html", "")
    ov_param_set("status", "Classic: take every planet.")
    ov_param_set("state", "play")
end

function init() new_game() end

function loop(t)
    if game.over then return end
    local snap = common.step(game, t)
    if not snap then return end
    if not watching then ov_param_set("status", common.standings(game, snap)) end
    local left = common.last_standing(game, snap)
    if not left and game.time >= TIME_LIMIT then left = common.leader(game, snap) end
    if left then
        common.finish(game, left)
        if left == me then
            common.result_page(game, "Victory!", {"The galaxy is yours."})
        else
            common.result_page(game, left.name .. " wins", {"The galaxy belongs to " .. left.name .. "."})
        end
        return
    end
    if not watching and not common.alive(snap, me) then
        watching = true
        ov_param_set("html", common.page("Knocked out", {"Your last planet fell."},
            {{"Watch", "watch"}, {"Play again", "again"}, {"Menu", "quit"}}))
        ov_param_set("state", "dialog")
    end
end

function event(e)
    if common.handle_event(e) then return end
    if e.type == "onclick" then
        if e.value == "again" then new_game()
        elseif e.value == "watch" then
            ov_param_set("html", "")
            ov_param_set("state", "scene")
        end
    end
end
