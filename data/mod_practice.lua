-- The practice game: the player against bots on a small galaxy, offline. The parameter "first"
-- makes it a gentle first game with hints in the status line and one slow bot. Progress is kept
-- in the mod's save data as JSON: "rank" (1 for a new player; each win raises it), "wins" and
-- "games". The main menu reads "rank" to tell a new player from one who has won a game.
require("mod_common")

local TIME_LIMIT = 900  -- a galaxy that will not end is decided by ships
local MAX_RANK = 20

-- The state kept over a reload of this file: globals, set only when absent.
game, me, save = game, me, save
first = first or false
hint = hint or 0

local function load_save()
    local ok, d = pcall(json.decode, ov_param_get("data") or "")
    if not ok or type(d) ~= "table" then d = {} end
    return {rank = tonumber(d.rank) or 1, wins = tonumber(d.wins) or 0, games = tonumber(d.games) or 0}
end

local function store()
    ov_param_set("data", json.encode({rank = save.rank, wins = save.wins, games = save.games}))
end

local HINTS = {
    "Drag from your planet to a grey one to send ships there.",
    "Well done! Every planet you hold makes ships. Take more grey planets.",
    "Bigger planets make ships faster. When you are strong, take Rookie's planets.",
}

local function set_hint(k)
    if not first or hint >= k then return end
    hint = k
    ov_param_set("status", HINTS[k])
end

local function new_game()
    game = common.new_game(800, 600)
    me = common.add_player(game)
    hint = 0
    if first then
        common.add_user(game, "Rookie", "gentle")
        common.ring_map(game, 8, 100)
        -- Rookie starts small and slow; the grey planets near the player are cheap.
        local rookie = game.users[2]
        ov_item_set(rookie.home, "ships_value", 30)
        ov_item_set(rookie.n, "ships_production_factor", 0.6)
        for _, p in ipairs(game.planets) do
            if ov_item_get(p.n, "owner_n") == game.neutral then ov_item_set(p.n, "ships_value", 4) end
        end
        set_hint(1)
    else
        local bots = math.min(1 + math.floor(save.rank / 2), 4)
        local styles = save.rank < 3 and {"normal", "expander", "normal", "turtle"}
                                     or {"aggressive", "expander", "sniper", "normal"}
        for k = 1, bots do common.add_user(game, "Bot " .. k, styles[k]) end
        common.ring_map(game, 8 + 2 * bots, 100)
        ov_param_set("status", "Practice, rank " .. save.rank .. ": take every planet.")
    end
    ov_param_set("player", me.n)
    ov_param_set("html", "")
    ov_param_set("state", "play")
end

function init()
    save = load_save()
    local f = ov_param_get("first")
    first = (f == true or f == 1 or f == "1" or f == "true") and save.rank <= 1
    new_game()
end

local function game_over(snap, won)
    local winner = won and me or common.last_standing(game, snap) or common.leader(game, snap)
    common.finish(game, winner)
    save.games = save.games + 1
    if won then
        save.wins = save.wins + 1
        save.rank = math.min(save.rank + 1, MAX_RANK)
    end
    store()
    if won then
        common.result_page(game, "Victory!", {"You took the galaxy.", "Rank " .. save.rank .. ", " .. save.wins ..
            " wins in " .. save.games .. " games."})
    else
        common.result_page(game, "Defeated", {winner.name .. " took the galaxy.", "Try again: a galaxy is never lost for good."})
    end
end

function loop(t)
    if game.over then return end
    local snap = common.step(game, t)
    if not snap then return end
    local mine = snap.count[me.n] or 0
    if mine >= 2 then set_hint(2) end
    if mine >= 4 then set_hint(3) end
    if not common.alive(snap, me) then return game_over(snap, false) end
    local left = common.last_standing(game, snap)
    if left then return game_over(snap, left == me) end
    if game.time >= TIME_LIMIT then return game_over(snap, common.leader(game, snap) == me) end
end

function event(e)
    if common.handle_event(e) then return end
    if e.type == "onclick" and e.value == "again" then
        first = first and save.rank <= 1
        new_game()
    end
end
