-- The demo behind the main menu: four bots of different styles fight over a small galaxy; once one
-- of them is left a new galaxy begins. The state stays "demo", which keeps the menus on screen.
require("mod_common")

local STYLES = {"aggressive", "expander", "normal", "sniper"}
local NAMES = {"Vex", "Mira", "Oran", "Tes"}
local AFTER = 4  -- seconds the last galaxy stays on show before the next
local TIME_LIMIT = 240  -- a galaxy that will not end is decided by ships

-- The state kept over a reload of this file: globals, set only when absent.
game = game
ended_at = ended_at or 0

local function new_galaxy()
    game = common.new_game(800, 600)
    for k = 1, #STYLES do common.add_user(game, NAMES[k], STYLES[k]) end
    common.ring_map(game, 12, 60)
    ov_param_set("player", 0)
end

function init()
    ov_param_set("state", "demo")
    new_galaxy()
end

function loop(t)
    if game.over then
        game.time = game.time + t
        if game.time - ended_at >= AFTER then new_galaxy() end
        return
    end
    local snap = common.step(game, t)
    if not snap then return end
    local winner = common.last_standing(game, snap)
    if not winner and game.time >= TIME_LIMIT then winner = common.leader(game, snap) end
    if winner then
        common.finish(game, winner)
        ended_at = game.time
    end
end

function event(e) end
