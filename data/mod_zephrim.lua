-- Zephrim: a great planet in the middle of the galaxy scores a point a second for whoever holds it;
-- the first to "goal" points (60 when not given) wins, as does anybody left alone in the galaxy.
require("mod_common")

local TIME_LIMIT = 900

-- The state kept over a reload of this file: globals, set only when absent.
game, me, zephrim = game, me, zephrim
score = score or {}
goal = goal or 60

local function new_game()
    game = common.new_game(860, 640)
    me = common.add_player(game)
    common.add_user(game, "Zeph", "aggressive")
    common.add_user(game, "Rim", "sniper")
    zephrim = common.add_planet(game, game.neutral, game.w / 2, game.h / 2, 100, 40)
    ov_item_set(zephrim, "title_value", "Zephrim")
    common.ring_map(game, 10, 80)
    score = {}
    goal = tonumber(ov_param_get("goal")) or 60
    ov_param_set("player", me.n)
    ov_param_set("html", "")
    ov_param_set("state", "play")
end

function init() new_game() end

-- The bots want Zephrim above all: while somebody holds it they leave the neutral planets alone.
local function only_zephrim_when_held(to)
    local holder = ov_item_get(zephrim, "owner_n")
    if holder == game.neutral then return true end
    return to.n == zephrim or to.owner ~= game.neutral
end

function loop(t)
    if game.over then return end
    local holder = ov_item_get(zephrim, "owner_n")
    if holder ~= game.neutral then score[holder] = (score[holder] or 0) + t end
    local snap = common.step(game, t, only_zephrim_when_held)
    if not snap then return end
    local winner
    local parts = {}
    for _, user in ipairs(game.users) do
        local points = math.floor(score[user.n] or 0)
        parts[#parts + 1] = user.name .. " " .. points
        if points >= goal then winner = user end
    end
    ov_param_set("status", "Zephrim: " .. table.concat(parts, "  ") .. "  (" .. goal .. " wins)")
    winner = winner or common.last_standing(game, snap)
    if not winner and game.time >= TIME_LIMIT then winner = common.leader(game, snap) end
    if not winner then return end
    common.finish(game, winner)
    common.result_page(game, winner == me and "Victory!" or (winner.name .. " wins"),
        {winner.name .. " rules from Zephrim."})
end

function event(e)
    if common.handle_event(e) then return end
    if e.type == "onclick" and e.value == "again" then new_game() end
end
